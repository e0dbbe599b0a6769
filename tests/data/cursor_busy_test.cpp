// The cards and their assignments while another session holds the
// assignments' table (on a file: the whole file). The card shown and the rows
// shown always belong together: a move whose rows cannot be read does not
// happen, and a card that changes for good meanwhile shows no rows and lets
// none be changed until they are read.
#include "cursor_fixture.h"

#include "support/held_table.h"

#include <optional>

using data::TableCursor;
using data::Value;
using State = data::Dataset::State;

namespace {

struct MoveCase {
    const char* name;
    std::function<void(TableCursor& cards)> move;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

class CursorBusyTest : public CursorFixture {
protected:
    void SetUp() override {
        CursorFixture::SetUp();
        // The program waits 3 s; a fifth of a second shows the same.
        m_db->setBusyTimeout(200);
        openCardsAndAssignments();
    }

    std::string busy() const {
        return QStringLiteral("База данных «%1» занята другой программой, повторите попытку")
            .arg(m_path)
            .toStdString();
    }

    // The card the cards cursor shows, and the cards of the rows the detail
    // shows, with their Nomer.
    QString shown() const {
        QStringList rows;
        const int card = m_table2->fieldIndex(QStringLiteral("N_kurs"));
        for (const auto& row : m_table2->rows(0, m_table2->rowCount()))
            rows << QStringLiteral("%1:%2").arg(row[card].toText(), row[0].toText());
        return m_table1->value(QStringLiteral("N_kurs")).toText() + QStringLiteral(" [") +
               rows.join(u' ') + u']';
    }

    void hold() { m_held.emplace(m_scratch, QStringLiteral("oper")); }
    void release() { m_held.reset(); }

    std::optional<TableHeldElsewhere> m_held;
};

// ------------------------------------------------------ the master goes back

class CursorBusyMoveTest : public CursorBusyTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(CursorBusyMoveTest, AMoveTheRowsCannotFollowStaysOnTheCardItLeft) {
    const QString before = shown();
    int announced = 0;
    QObject context;
    for (TableCursor* c : {m_table1.get(), m_table2.get()})
        QObject::connect(c, &data::Dataset::rowsChanged, &context, [&] { ++announced; });

    hold();
    EXPECT_EQ(message([&] { GetParam().move(*m_table1); }), busy());
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(announced, 0) << "nothing moved, so nobody hears of a move";
    EXPECT_EQ(m_table1->rowId(), 1);

    release();
    GetParam().move(*m_table1);
    EXPECT_EQ(shown(), QStringLiteral("2048 [2048:1 2048:4]")) << "the same move works now";
}

INSTANTIATE_TEST_SUITE_P(
    Moves, CursorBusyMoveTest,
    ::testing::Values(MoveCase{"Next", [](TableCursor& cards) { cards.next(); }},
                      MoveCase{"LocateRow", [](TableCursor& cards) { cards.locateRow(2); }},
                      MoveCase{"Locate",
                               [](TableCursor& cards) {
                                   cards.locate(QStringLiteral("N_kurs"), Value::real(2048));
                               }},
                      MoveCase{"GridClick", [](TableCursor& cards) { cards.moveToRow(1); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A refresh that finds the card renumbered elsewhere goes back to the card as
// it was read, with its rows, until the rows of the new number can be read.
TEST_F(CursorBusyTest, ARefreshTheRowsCannotFollowKeepsTheCardAsItWas) {
    auto other = m_scratch.open();
    other->exec(QStringLiteral("UPDATE fam SET N_kurs = 2048 WHERE N_kurs = 1024"));
    const QString before = shown();
    hold();
    EXPECT_EQ(message([&] { m_table1->refresh(); }), busy());
    EXPECT_EQ(shown(), before);
    release();
    m_table1->refresh();
    EXPECT_EQ(shown(), QStringLiteral("2048 [2048:1 2048:4]"));
}

// ------------------------------------------ the rows are shown once read

// A card number written while the rows cannot be read: the card keeps the
// number, its rows are not shown, and the detail refuses to change any row
// until it has read them. Then a change reaches only a row of that number.
TEST_F(CursorBusyTest, ACardChangedForGoodShowsNoRowsAndRefusesEditsUntilItReadsThem) {
    m_table1->claimRow();
    hold();
    EXPECT_EQ(message([&] { m_table1->setValue(QStringLiteral("N_kurs"), Value::real(2048)); }),
              busy());
    EXPECT_EQ(m_table1->value(QStringLiteral("N_kurs")), Value::real(2048));
    EXPECT_EQ(shown(), QStringLiteral("2048 []"));
    EXPECT_TRUE(m_table2->isEmpty());
    EXPECT_FALSE(m_table2->hasReadRange());
    EXPECT_EQ(m_table2->findRow(m_table2->fieldIndex(QStringLiteral("Naim")),
                                Value::text(QStringLiteral("Ванна"))),
              -1)
        << "the rows not shown are found neither";
    for (const auto& refused :
         std::vector<std::function<void()>>{[&] { m_table2->edit(); }, [&] { m_table2->insert(); },
                                            [&] { m_table2->append(); }, [&] { m_table2->next(); }})
        EXPECT_EQ(message(refused), busy());
    EXPECT_EQ(m_table2->state(), State::Browse);
    EXPECT_EQ(shown(), QStringLiteral("2048 []"));

    release();
    m_table2->edit();
    EXPECT_TRUE(m_table2->hasReadRange());
    EXPECT_EQ(shown(), QStringLiteral("2048 [2048:1 2048:4]"));
    m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    m_table2->post();
    EXPECT_EQ(rowsWhere(QStringLiteral("Naim = 'Грязи'")), 1);
    EXPECT_EQ(rowsWhere(QStringLiteral("Naim = 'Грязи' AND N_kurs = 2048")), 1);
}

// Whatever ends the card's edit for good (a post, a cancel, a delete) cannot
// go back: the rows that do not follow are not shown until read.
TEST_F(CursorBusyTest, ACardPostedOrCancelledWhileTheRowsAreHeldShowsThemOnceRead) {
    m_table1->claimRow();
    m_table1->setValue(QStringLiteral("N_kurs"), Value::real(2048));
    ASSERT_EQ(shown(), QStringLiteral("2048 [2048:1 2048:4]"));
    hold();
    // On a file the cancel cannot read the card either: it stays pending.
    const std::string cancelled = message([&] { m_table1->cancel(); });
    EXPECT_EQ(cancelled, busy());
    if (m_table1->state() == State::Browse) {
        EXPECT_EQ(shown(), QStringLiteral("1024 []"));
    } else {
        EXPECT_EQ(shown(), QStringLiteral("2048 [2048:1 2048:4]"));
    }
    release();
    m_table1->cancel();
    m_table2->refresh();
    EXPECT_EQ(shown(), QStringLiteral("1024 [1024:2 1024:3 1024:5]"));
}
