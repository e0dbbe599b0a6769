/*
 * Tests the table cursor against a scratch database: the order it walks, its Browse, Edit and
 * Insert states, how pending rows are finished or dropped, master-detail links, locate and find,
 * how written values are converted, failures on open, delete, and rows seen across cursors. Most
 * tests call openCardsAndAssignments() to get m_table1, over cards, and m_table2, a detail of it
 * holding the current card's rows from oper. The numbers the tests check follow from that data:
 * card 1024 holds Nomer 2, 3, 5, card 2048 holds 1 and 4, and the last card holds none. TypedText
 * stands in for a bound edit control. It joins the dataset's record writers when it is built and
 * leaves them when it is destroyed, so a pending row's finish always reaches it first.
 */
#include "cursor_fixture.h"

#include "data/display_text.h"
#include "data/errors.h"

#include <QLocale>

#include <functional>
#include <optional>

using data::Dataset;
using data::TableCursor;
using data::Value;
using State = data::Dataset::State;

namespace {

// Reads every row the dataset shows, from 0 to rowCount(), and takes the first column. A pending
// new row has no Nomer yet, so it shows as 0, which is how {2, 0, 3, 5} marks where a new row
// stands.
QVector<std::int64_t> nomers(const Dataset& d) {
    QVector<std::int64_t> out;
    for (const auto& row : d.rows(0, d.rowCount()))
        out << (row[0].isNull() ? 0 : row[0].toInt64());
    return out;
}

// A bound control holding text the user typed but has not written yet, as an
// edit box does: asked to write, it writes once, and lets go of the text only
// after the write went through, or when the row is given up.
class TypedText : public data::RecordWriter {
public:
    // Registers with the dataset at once, so the dataset holds a pointer to this object until the
    // destructor removes it. The object must therefore not outlive the dataset.
    TypedText(Dataset& d, const char* field, const QString& text)
        : m_dataset(d), m_field(QString::fromLatin1(field)), text(text) {
        d.addRecordWriter(this);
    }
    ~TypedText() { m_dataset.removeRecordWriter(this); }
    // Counts every call, even one with nothing to write. The text is cleared only after setValue
    // returns, so a refused conversion that throws leaves the text in place and the next round
    // writes it again.
    void writeRecord() override {
        ++writes;
        if (text.isNull())
            return;
        m_dataset.setValue(m_field, Value::text(text));
        text = QString();
    }
    // Drops the text without writing it and without counting a write, so a row that was given up
    // stores nothing from this control.
    void discardRecord() override { text = QString(); }

private:
    Dataset& m_dataset;
    QString m_field;

public:
    // Public so tests can check it or replace it between rounds. A null QString means nothing
    // typed is pending.
    QString text;
    int writes = 0;
};

} // namespace

// ------------------------------------------------------------------ order

using CursorOrderTest = CursorFixture;

// The detail follows its master: card 1024 shows Nomer 2, 3, 5 in index order. next() past the
// last row sets eof but stays on 5. Moving the master re-reads the detail, to 1 and 4, and then to
// no rows, where a value reads as NULL.
TEST_F(CursorOrderTest, DetailHoldsTheCardsRowsInIndexOrderAndMovesWithinThem) {
    openCardsAndAssignments();
    EXPECT_EQ(nomers(*m_table2), (QVector<std::int64_t>{2, 3, 5}));
    EXPECT_TRUE(m_table2->bof());
    EXPECT_EQ(nomer(*m_table2), 2);
    m_table2->next();
    m_table2->next();
    EXPECT_EQ(nomer(*m_table2), 5);
    EXPECT_FALSE(m_table2->eof());
    m_table2->next();
    EXPECT_TRUE(m_table2->eof());
    EXPECT_EQ(nomer(*m_table2), 5);
    m_table2->prior();
    EXPECT_EQ(nomer(*m_table2), 3);
    EXPECT_EQ(m_table2->currentRow(), 1);

    m_table1->next();
    EXPECT_EQ(nomers(*m_table2), (QVector<std::int64_t>{1, 4}));
    m_table1->next();
    EXPECT_TRUE(m_table2->isEmpty());
    EXPECT_EQ(m_table2->rowCount(), 0);
    EXPECT_TRUE(m_table2->value(QStringLiteral("Naim")).isNull());
}

// The inserted row has no card number, and the index kurs_op sorts it before every card. The
// expected order is therefore 6, then card 1024's rows, then card 2048's.
TEST_F(CursorOrderTest, UnrangedIndexOrderPutsNullKeysFirstAndWalksBothWays) {
    m_db->exec(
        QStringLiteral("INSERT INTO oper (N_kurs, Naim) VALUES (NULL, 'Без карты')")); // Nomer 6
    auto oper =
        cursor(QStringLiteral("Table2"), QStringLiteral("oper.db"), {}, QStringLiteral("kurs_op"));
    oper->open();
    const QVector<std::int64_t> order{6, 2, 3, 5, 1, 4};
    EXPECT_EQ(nomers(*oper), order);
    // The first row goes in first because open() leaves the cursor on it. eof turns true only
    // after a next() past the last row, so the loop steps before it checks; the backward walk
    // mirrors this with bof and prepends its rows.
    QVector<std::int64_t> forward{nomer(*oper)}, backward;
    for (oper->next(); !oper->eof(); oper->next())
        forward << nomer(*oper);
    for (oper->last(); !oper->bof(); oper->prior())
        backward.prepend(nomer(*oper));
    EXPECT_EQ(forward, order);
    EXPECT_EQ(backward, order);
}

// ---------------------------------------------------- states and the mark

using CursorStateTest = CursorFixture;

// Any setValue marks the row modified, even one that writes the value already there. A second
// edit() keeps the mark, and post() clears it.
TEST_F(CursorStateTest, WritingMarksChangedEvenWithTheSameValueAndStateChangesClearIt) {
    openCardsAndAssignments();
    m_table2->edit();
    EXPECT_EQ(m_table2->state(), State::Edit);
    EXPECT_FALSE(m_table2->isModified());
    m_table2->setValue(QStringLiteral("Naim"), m_table2->value(QStringLiteral("Naim")));
    EXPECT_TRUE(m_table2->isModified());
    m_table2->edit(); // already editing: nothing
    EXPECT_TRUE(m_table2->isModified());
    m_table2->post();
    EXPECT_EQ(m_table2->state(), State::Browse);
    EXPECT_FALSE(m_table2->isModified());

    // insert() fills the link field from the master's card, and that copy does not count as a
    // change; N_kurs reads back as a real number.
    m_table2->insert();
    EXPECT_EQ(m_table2->state(), State::Insert);
    EXPECT_FALSE(m_table2->isModified()) << "the copied card number is not a change";
    EXPECT_EQ(m_table2->value(QStringLiteral("N_kurs")), Value::real(1024));
    m_table2->cancel();
    EXPECT_EQ(m_table2->state(), State::Browse);
}

// The last card has no assignments. edit() on the empty detail becomes an insert: afterInsert
// fires once and the link takes the card's number.
TEST_F(CursorStateTest, EditOnAnEmptyCursorInserts) {
    openCardsAndAssignments();
    m_table1->last(); // card 4096 has no assignments
    int inserts = 0;
    QObject::connect(m_table2.get(), &TableCursor::afterInsert, [&] { ++inserts; });
    m_table2->edit();
    EXPECT_EQ(m_table2->state(), State::Insert);
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(m_table2->value(QStringLiteral("N_kurs")), Value::real(4096));
}

// ------------------------------------------------- finishing pending rows

struct FinishCase {
    const char* name;
    bool insert;  // the pending row is new (else an edit of Nomer 3)
    bool touched; // a field was written
    // Gets both cursors so a case can finish the detail's pending row from the master.
    std::function<void(TableCursor& table1, TableCursor& table2)> trigger;
    // The state m_table2 must end in; only an insert trigger leaves it in Insert, on a fresh new
    // row.
    State after;
};

void PrintTo(const FinishCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs each trigger against a pending row that is either new or an edit of Nomer 3, and either
// touched or untouched.
class CursorFinishTest : public CursorFixture, public ::testing::WithParamInterface<FinishCase> {
protected:
    // Opens the pending row, changes it by `touch` when the case says so,
    // runs the trigger and checks what was stored.
    void finish(const std::function<void()>& touch) {
        const FinishCase& c = GetParam();
        openCardsAndAssignments();
        m_table2->next(); // Nomer 3, card 1024
        // insert() opens the new row in front of Nomer 3, and edit() edits Nomer 3 itself; both
        // rows belong to card 1024.
        if (c.insert)
            m_table2->insert();
        else
            m_table2->edit();
        if (c.touched)
            touch();

        c.trigger(*m_table1, *m_table2);

        EXPECT_EQ(m_table2->state(), c.after);
        // The three counts show what was stored. For EditChanged: one "Грязи" row on card 1024,
        // still 5 rows, and Nomer 3 no longer "Осмотр". For NewUntouched: no "Грязи" row, 5 rows,
        // and Nomer 3 unchanged.
        EXPECT_EQ(rowsWhere(QStringLiteral("Naim = 'Грязи' AND N_kurs = 1024")), c.touched ? 1 : 0);
        EXPECT_EQ(rowsWhere(QStringLiteral("true")), c.insert && c.touched ? 6 : 5);
        EXPECT_EQ(rowsWhere(QStringLiteral("Nomer = 3 AND Naim = 'Осмотр'")),
                  !c.insert && c.touched ? 0 : 1);
    }
};

TEST_P(CursorFinishTest, ChangedRowIsPostedToItsCardUntouchedRowLeavesNoTrace) {
    // Touches the row by writing the field directly through the cursor.
    finish(
        [&] { m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи"))); });
}

// The same, with the change still only typed into a control: whatever
// finishes the row has the control write it first.
TEST_P(CursorFinishTest, TextTypedIntoAControlIsWrittenBeforeTheRowIsFinished) {
    // Created only when the case touches the row, because construction alone registers a writer.
    // An untouched case thus has no control at all.
    std::optional<TypedText> typed;
    finish([&] { typed.emplace(*m_table2, "Naim", QStringLiteral("Грязи")); });
    // Text that is null again means writeRecord ran and its setValue went through before the row
    // was finished.
    if (typed) {
        EXPECT_TRUE(typed->text.isNull()) << "written";
    }
}

// Moves, a new insert, refresh, locate, a grid click, post, and any master action all post a
// changed row and drop an untouched new one. None of them keeps the row pending.
const FinishCase kFinishCases[] = {
    {"NewUntouched_Next", true, false,
     [](TableCursor& table1, TableCursor& table2) { table2.next(); }, State::Browse},
    {"NewChanged_Next", true, true, [](TableCursor& table1, TableCursor& table2) { table2.next(); },
     State::Browse},
    {"EditUntouched_Prior", false, false,
     [](TableCursor& table1, TableCursor& table2) { table2.prior(); }, State::Browse},
    {"EditChanged_Prior", false, true,
     [](TableCursor& table1, TableCursor& table2) { table2.prior(); }, State::Browse},
    {"NewUntouched_Insert", true, false,
     [](TableCursor& table1, TableCursor& table2) { table2.insert(); }, State::Insert},
    {"NewChanged_Insert", true, true,
     [](TableCursor& table1, TableCursor& table2) { table2.insert(); }, State::Insert},
    {"EditChanged_Refresh", false, true,
     [](TableCursor& table1, TableCursor& table2) { table2.refresh(); }, State::Browse},
    {"NewChanged_Locate", true, true,
     [](TableCursor& table1, TableCursor& table2) {
         // The locate finds nothing, yet the pending row is still finished before the search.
         table2.locate(QStringLiteral("Naim"), Value::text(QStringLiteral("Нет такой")));
     },
     State::Browse},
    {"NewUntouched_GridClick", true, false,
     [](TableCursor& table1, TableCursor& table2) { table2.moveToRow(0); }, State::Browse},
    {"EditChanged_GridClick", false, true,
     [](TableCursor& table1, TableCursor& table2) { table2.moveToRow(0); }, State::Browse},
    {"NewUntouched_OtherCard", true, false,
     [](TableCursor& table1, TableCursor& table2) { table1.next(); }, State::Browse},
    {"NewChanged_OtherCard", true, true,
     [](TableCursor& table1, TableCursor& table2) { table1.next(); }, State::Browse},
    {"NewChanged_MasterEdit", true, true,
     [](TableCursor& table1, TableCursor& table2) { table1.edit(); }, State::Browse},
    {"EditChanged_MasterCancel", false, true,
     [](TableCursor& table1, TableCursor& table2) {
         // Editing the master finishes the detail's row, so cancelling the master afterwards does
         // not undo the posted change.
         table1.edit();
         table1.cancel();
     },
     State::Browse},
    {"NewChanged_Post", true, true, [](TableCursor& table1, TableCursor& table2) { table2.post(); },
     State::Browse},
    // Posting a new row nobody typed into drops it, as a move would.
    {"NewUntouched_Post", true, false,
     [](TableCursor& table1, TableCursor& table2) { table2.post(); }, State::Browse},
    {"EditChanged_Post", false, true,
     [](TableCursor& table1, TableCursor& table2) { table2.post(); }, State::Browse},
    {"NewUntouched_FinishPending", true, false,
     [](TableCursor& table1, TableCursor& table2) { table1.finishPending(); }, State::Browse},
    {"NewChanged_FinishPending", true, true,
     [](TableCursor& table1, TableCursor& table2) { table1.finishPending(); }, State::Browse},
};

INSTANTIATE_TEST_SUITE_P(Triggers, CursorFinishTest, ::testing::ValuesIn(kFinishCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike every trigger above, close and cancel drop a changed row too.
TEST_F(CursorStateTest, CloseAndCancelDropAChangedRow) {
    // Unlike the triggers, close() drops the inserted change. After the reopen, the first row's
    // edit is cancelled, so it reads "Ванна" again and the table still has 5 rows.
    openCardsAndAssignments();
    m_table2->insert();
    m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    m_table2->close();
    m_table2->open();
    m_table2->edit();
    m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    m_table2->cancel();
    EXPECT_EQ(m_table2->value(QStringLiteral("Naim")), Value::text(QStringLiteral("Ванна")));
    EXPECT_EQ(rowsWhere(QStringLiteral("Naim = 'Грязи'")), 0);
    EXPECT_EQ(rowsWhere(QStringLiteral("true")), 5);
}

using CursorTypedTextTest = CursorFixture;

// A write that makes something post (a handler on the field) must not have
// the controls asked again while they are still writing.
TEST_F(CursorTypedTextTest, AWriteThatPostsDoesNotStartAnotherRound) {
    // The fieldChanged handler posts while post() is still asking its writers. The writer must be
    // asked only once, and the row is still stored once.
    openCardsAndAssignments();
    m_table2->insert();
    TypedText typed(*m_table2, "Naim", QStringLiteral("Грязи"));
    // The connection lives only as long as context. It is cut when the test body ends, so the
    // lambda that captures this cannot run later.
    QObject context;
    QObject::connect(m_table2.get(), &Dataset::fieldChanged, &context, [&] { m_table2->post(); });
    m_table2->post();
    EXPECT_EQ(typed.writes, 1);
    EXPECT_EQ(m_table2->state(), State::Browse);
    EXPECT_EQ(rowsWhere(QStringLiteral("Naim = 'Грязи' AND N_kurs = 1024")), 1);
}

// The new row stands in front of "Осмотр" at display row 1. The refused conversion throws out of
// next(), so the row stays in Insert at row 1 and nothing is stored.
TEST_F(CursorTypedTextTest, ARefusedWriteStopsTheMoveAndTheNextWriteStillHappens) {
    openCardsAndAssignments();
    m_table2->next(); // Осмотр
    m_table2->insert();
    TypedText typed(*m_table2, "Cena_v", QStringLiteral("сто"));
    EXPECT_EQ(message([&] { m_table2->next(); }),
              "Could not convert variant of type (String) into type (Double)");
    EXPECT_EQ(m_table2->state(), State::Insert);
    EXPECT_EQ(m_table2->currentRow(), 1);
    EXPECT_EQ(rowsWhere(QStringLiteral("true")), 5);

    // writeRecord kept the refused text. Replacing it lets the next move write again, which is the
    // second write, and store 100.
    typed.text = QStringLiteral("100");
    m_table2->next();
    EXPECT_EQ(typed.writes, 2);
    EXPECT_EQ(rowsWhere(QStringLiteral("Cena_v = 100 AND N_kurs = 1024")), 1);
}

// Text typed for a row that is then given up is dropped with it: nothing
// that finishes a row later, on whatever row is current then, writes it.
TEST_F(CursorTypedTextTest, GivingTheRowUpDropsTheTypedText) {
    const struct {
        const char* what;
        bool newRow;
        std::function<void(TableCursor&)> giveUp;
    } cases[] = {
        {"cancel an edit", false, [](TableCursor& t) { t.cancel(); }},
        {"cancel a new row", true, [](TableCursor& t) { t.cancel(); }},
        {"delete the edited row", false, [](TableCursor& t) { t.remove(); }},
        {"close", true, [](TableCursor& t) { t.close(); }},
    };
    // Each case reopens the cards and assignments before it gives up the row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openCardsAndAssignments();
        c.newRow ? m_table2->insert() : m_table2->edit();
        TypedText typed(*m_table2, "Naim", QStringLiteral("Грязи"));
        c.giveUp(*m_table2);
        EXPECT_TRUE(typed.text.isNull());
        // close() leaves the cursor inactive, so it is reopened before the next edit.
        if (!m_table2->isActive())
            m_table2->open();
        m_table2->edit();
        m_table2->setValue(QStringLiteral("Cena_v"), Value::real(1));
        // This move asks the writer once more. Its text was discarded, so it writes nothing, and
        // no "Грязи" row appears.
        m_table2->next();
        EXPECT_EQ(typed.writes, 1) << "asked once, by the last move";
        EXPECT_EQ(rowsWhere(QStringLiteral("Naim = 'Грязи'")), 0);
    }
}

// The second insert drops the untouched first new row, so the count is 4, not 5. The new row shows
// as 0 in front of Nomer 3, and cancel() returns to 3.
TEST_F(CursorStateTest, InsertingTwiceUntouchedLeavesOneNewRowAndPostsNothing) {
    openCardsAndAssignments();
    m_table2->next(); // Nomer 3
    m_table2->insert();
    m_table2->insert();
    EXPECT_EQ(m_table2->rowCount(), 4);
    EXPECT_EQ(nomers(*m_table2), (QVector<std::int64_t>{2, 0, 3, 5}));
    m_table2->cancel();
    EXPECT_EQ(nomer(*m_table2), 3);
    EXPECT_EQ(rowsWhere(QStringLiteral("true")), 5);
}

TEST_F(CursorStateTest, PostedNewRowTakesItsPlaceInIndexOrderWithTheNextNomer) {
    m_db->exec(QStringLiteral("DELETE FROM oper WHERE Nomer = 5")); // the next Nomer is still 6
    auto oper =
        cursor(QStringLiteral("Table2"), QStringLiteral("oper.db"), {}, QStringLiteral("kurs_op"));
    // Unranged over kurs_op: card 1024's rows, then card 2048's.
    oper->open(); // 2, 3 (1024), 1, 4 (2048)
    oper->insert();
    EXPECT_EQ(oper->currentRow(), 0) << "in front of the current row";
    oper->setValue(QStringLiteral("N_kurs"), Value::real(1500));
    oper->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    // Card 1500 sorts between 1024 and 2048, so after post() the new row sits at index 2 and the
    // cursor stays on it.
    oper->post();
    EXPECT_EQ(nomer(*oper), 6);
    EXPECT_EQ(oper->value(QStringLiteral("Naim")), Value::text(QStringLiteral("Грязи")));
    EXPECT_EQ(oper->currentRow(), 2);
    EXPECT_EQ(nomers(*oper), (QVector<std::int64_t>{2, 3, 6, 1, 4}));
    oper->next();
    EXPECT_EQ(nomer(*oper), 1);
}

// cancel() drops the new row and returns to Nomer 3 at index 1, with the row count back to 3.
TEST_F(CursorStateTest, CancelReturnsToTheRowThatWasCurrent) {
    openCardsAndAssignments();
    m_table2->next(); // Nomer 3
    m_table2->insert();
    m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    m_table2->cancel();
    EXPECT_EQ(nomer(*m_table2), 3);
    EXPECT_EQ(m_table2->currentRow(), 1);
    EXPECT_EQ(m_table2->rowCount(), 3);
}

// ------------------------------------------------------------ master-detail

using CursorMasterDetailTest = CursorFixture;

// Master edits that keep the card number leave the detail on Nomer 5.
TEST_F(CursorMasterDetailTest, DetailGoesToItsFirstRowOnlyWhenTheCardNumberDiffers) {
    openCardsAndAssignments();
    m_table2->last(); // Nomer 5
    m_table1->edit(); // same card: the detail stays
    EXPECT_EQ(nomer(*m_table2), 5);
    m_table1->setValue(QStringLiteral("Fio"), Value::text(QStringLiteral("Иванова И. И.")));
    EXPECT_EQ(nomer(*m_table2), 5);
    m_table1->post();
    EXPECT_EQ(nomer(*m_table2), 5);

    m_table1->edit();
    // A different number re-reads the detail at once, before any post.
    m_table1->setValue(QStringLiteral("N_kurs"), Value::real(2048)); // another number
    EXPECT_EQ(nomers(*m_table2), (QVector<std::int64_t>{1, 4}));
    m_table2->last();
    // Cancelling brings card 1024 back. The detail then held card 2048, so it starts again at its
    // first row, Nomer 2, not at 5.
    m_table1->cancel(); // back to 1024
    EXPECT_EQ(nomer(*m_table2), 2);
}

// A card without a number owns no assignment: not the rows another program
// left without a number, and no new one until the card has its number.
TEST_F(CursorMasterDetailTest, CardWithoutANumberHoldsNoRowsAndRefusesNewOnes) {
    // This row has no card number. A new card without a number must still show none of the rows
    // that have no number.
    openCardsAndAssignments();
    m_db->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) "
                              "VALUES (NULL, 'Ничья', '2009-11-01', 5, 'p')"));
    m_table2->setNoMasterValueMessage(QStringLiteral("Сначала номер"));
    m_table1->insert();
    EXPECT_TRUE(m_table2->isEmpty());
    EXPECT_EQ(m_table2->rowCount(), 0);
    EXPECT_EQ(message([&] { m_table2->insert(); }), "Сначала номер");
    EXPECT_EQ(message([&] { m_table2->append(); }), "Сначала номер");
    EXPECT_EQ(message([&] { m_table2->edit(); }), "Сначала номер");
    EXPECT_EQ(m_table2->state(), State::Browse);

    m_table1->setValue(QStringLiteral("N_kurs"), Value::real(8192));
    m_table2->insert();
    m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    // Posting the master also finishes the detail's pending row, so that row is stored with the
    // card's new number 8192.
    m_table1->post();
    EXPECT_EQ(rowsWhere(QStringLiteral("Naim = 'Грязи' AND N_kurs = 8192")), 1);
    EXPECT_EQ(rowsWhere(QStringLiteral("N_kurs IS NULL")), 1) << "only the other program's row";
}

// A new row's link is written through the cursor like any field; it still
// may not be stored empty.
TEST_F(CursorMasterDetailTest, ADetailRowWithItsLinkClearedIsNotStored) {
    // Clearing the copied link through setValue is allowed, but post() refuses the row. The row
    // stays in Insert and nothing without a number is stored.
    openCardsAndAssignments();
    m_table2->insert();
    m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    m_table2->setValue(QStringLiteral("N_kurs"), Value());
    EXPECT_FALSE(message([&] { m_table2->post(); }).empty());
    EXPECT_EQ(m_table2->state(), State::Insert);
    EXPECT_EQ(rowsWhere(QStringLiteral("N_kurs IS NULL")), 0);
}

// The steps of one pick in the main window, three times on the empty row
// left by the previous pick: three rows added, one empty row left open.
TEST_F(CursorMasterDetailTest, ThreePicksOnTheOpenRowAddThreeRows) {
    // Each round writes Naim on the open row, looks up the price and Mask in proc.DB, and puts the
    // master and detail into edit. Edit leaves the detail's Insert as it is; the round then copies
    // the fields, and insert() posts the row and opens the next empty one.
    openCardsAndAssignments();
    auto table3 = cursor(QStringLiteral("Table3"), QStringLiteral("proc.DB"));
    table3->open();
    int afterInserts = 0;
    QObject::connect(m_table2.get(), &TableCursor::afterInsert, [&] { ++afterInserts; });
    m_table2->insert();
    const QDate day(2009, 11, 20);
    for (const char* item : {"Осмотр", "Ванна", "Массаж"}) {
        const QString name = QString::fromUtf8(item);
        m_table2->setValue(QStringLiteral("Naim"), Value::text(name)); // the drop-down's write
        ASSERT_TRUE(table3->locate(QStringLiteral("Naim"), Value::text(name)));
        m_table1->edit();
        m_table2->edit();
        m_table2->setValue(QStringLiteral("Cena_v"), table3->value(QStringLiteral("Cena_v")));
        m_table2->setValue(QStringLiteral("Date_p"), Value::date(day));
        m_table2->setValue(QStringLiteral("Mask"), table3->value(QStringLiteral("Mask")));
        m_table2->insert();
        EXPECT_EQ(m_table2->state(), State::Insert);
        EXPECT_EQ(m_table1->state(), State::Edit);
    }
    // One insert before the loop and one per pick: 4 in all.
    EXPECT_EQ(afterInserts, 4);
    EXPECT_EQ(rowsWhere(QStringLiteral("N_kurs = 1024 AND Date_p = '2009-11-20'")), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT sum(Cena_v) FROM oper WHERE Date_p = '2009-11-20'")),
              QStringLiteral("550"));
    // Card 1024's 3 rows, plus the 3 posted, plus the open empty row.
    EXPECT_EQ(m_table2->rowCount(), 7);
    m_table1->next(); // the empty row is dropped, the untouched card edit too
    EXPECT_EQ(rowsWhere(QStringLiteral("N_kurs = 1024")), 6);
    EXPECT_EQ(m_table1->state(), State::Browse);
}

// ----------------------------------------------------------------- locate

struct LocateCase {
    const char* name;
    const char* field;
    Value value;
    bool found;
    std::int64_t nomerAfter; // the cursor starts on Nomer 4
};

void PrintTo(const LocateCase& c, std::ostream* os) {
    *os << c.name;
}

class CursorLocateTest : public CursorFixture, public ::testing::WithParamInterface<LocateCase> {};

// Starts on Nomer 4, the last row in kurs_op order. A locate that finds nothing returns false and
// leaves the cursor on 4.
TEST_P(CursorLocateTest, FindsTheFirstExactMatchInCursorOrderOrStaysPut) {
    const LocateCase& c = GetParam();
    auto oper =
        cursor(QStringLiteral("Table2"), QStringLiteral("oper.db"), {}, QStringLiteral("kurs_op"));
    oper->open();
    oper->last();
    EXPECT_EQ(oper->locate(QString::fromLatin1(c.field), c.value), c.found);
    EXPECT_EQ(nomer(*oper), c.nomerAfter);
}

// The search runs in cursor order: "Массаж" finds Nomer 5 before any later row. Text "2048"
// matches the numeric N_kurs, a QDate matches Date_p by its day, and the field name ignores letter
// case.
const LocateCase kLocateCases[] = {
    {"FirstInIndexOrder", "Naim", Value::text(QStringLiteral("Массаж")), true, 5},
    {"LetterCaseCounts", "Naim", Value::text(QStringLiteral("массаж")), false, 4},
    {"NoMatch", "Naim", Value::text(QStringLiteral("Грязи")), false, 4},
    {"NumberAsText", "N_kurs", Value::text(QStringLiteral("2048")), true, 1},
    {"NullFindsNull", "Cena_v", Value::null(), true, 3},
    {"DateAsDay", "Date_p", Value::date(QDate(2009, 11, 3)), true, 2},
    {"FieldNameAnyCase", "naim", Value::text(QStringLiteral("Душ")), true, 4},
};

INSTANTIATE_TEST_SUITE_P(Values, CursorLocateTest, ::testing::ValuesIn(kLocateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The error names the cursor, "Table3", in front of the missing field.
TEST_F(CursorLocateTest, UnknownFieldIsNamedWithTheCursor) {
    auto proc = cursor(QStringLiteral("Table3"), QStringLiteral("proc.DB"));
    proc->open();
    EXPECT_EQ(message([&] { proc->locate(QStringLiteral("Xyz"), Value::null()); }),
              "Table3: Field 'Xyz' not found");
}

// ----------------------------------------------------------------- search

enum class Pending { None, Insert, Edit, Append };

struct FindCase {
    const char* name;
    Pending pending; // a row the grid shows as pending, its Naim written "Грязи"
    bool prefix;     // findPrefix, else findRow
    const char* field;
    Value value;
    int row; // display index; card 1024 shows Ванна, Осмотр (current), Массаж
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

class CursorFindTest : public CursorFixture, public ::testing::WithParamInterface<FindCase> {};

// findRow and findPrefix return a display index within the detail, counting a pending row, or -1
// when nothing matches. Neither moves the cursor nor changes its state.
TEST_P(CursorFindTest, GivesTheDisplayIndexOfTheFirstMatchInTheDetailAndStaysPut) {
    const FindCase& c = GetParam();
    openCardsAndAssignments();
    m_table2->next();
    switch (c.pending) {
    case Pending::None:
        break;
    case Pending::Insert:
        m_table2->insert();
        break;
    case Pending::Edit:
        m_table2->edit();
        break;
    case Pending::Append:
        m_table2->append();
        break;
    }
    // Every pending case writes "Грязи" into Naim, so the pending row matches by its new value.
    if (c.pending != Pending::None)
        m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    const int current = m_table2->currentRow();
    const State state = m_table2->state();

    // For "Xyz" the case expects the find itself to give -1.
    const int field = m_table2->findField(QString::fromLatin1(c.field));
    const int row = c.prefix ? m_table2->findPrefix(field, c.value.asText())
                             : m_table2->findRow(field, c.value);

    EXPECT_EQ(row, c.row);
    EXPECT_EQ(m_table2->currentRow(), current);
    EXPECT_EQ(m_table2->state(), state);
}

// An insert stands at display 1, shifting "Осмотр" to 2 and "Массаж" to 3, while an appended row
// is last, at 3. An edited row matches only its new value. Prefixes ignore letter case in Cyrillic
// and Latin and compare numbers and days as they are shown, and an empty prefix gives row 0.
const FindCase kFindCases[] = {
    {"Exact_FirstInOrder", Pending::None, false, "Naim", Value::text(QStringLiteral("Массаж")), 2},
    {"Exact_LetterCaseCounts", Pending::None, false, "Naim", Value::text(QStringLiteral("массаж")),
     -1},
    {"Exact_OtherCardIsOutside", Pending::None, false, "Naim", Value::text(QStringLiteral("Душ")),
     -1},
    {"Exact_NumberByValue", Pending::None, false, "Cena_v", Value::integer(150), 0},
    {"Exact_TextIsNotANumber", Pending::None, false, "Cena_v", Value::text(QStringLiteral("150")),
     -1},
    {"Exact_NullFindsNull", Pending::None, false, "Cena_v", Value::null(), 1},
    {"Exact_Day", Pending::None, false, "Date_p", Value::date(QDate(2009, 11, 6)), 2},
    {"Exact_NoSuchField", Pending::None, false, "Xyz", Value::null(), -1},
    {"Exact_NewRowInFront", Pending::Insert, false, "Naim", Value::text(QStringLiteral("Грязи")),
     1},
    {"Exact_RowsBeforeTheNewRowStay", Pending::Insert, false, "Naim",
     Value::text(QStringLiteral("Ванна")), 0},
    {"Exact_RowsAfterTheNewRowShift", Pending::Insert, false, "Naim",
     Value::text(QStringLiteral("Массаж")), 3},
    {"Exact_AppendedRowLast", Pending::Append, false, "Naim", Value::text(QStringLiteral("Грязи")),
     3},
    {"Exact_EditedRowByItsNewValue", Pending::Edit, false, "Naim",
     Value::text(QStringLiteral("Грязи")), 1},
    {"Exact_EditedRowNotByItsOldValue", Pending::Edit, false, "Naim",
     Value::text(QStringLiteral("Осмотр")), -1},
    {"Prefix_CyrillicAnyCase", Pending::None, true, "Naim", Value::text(QStringLiteral("мАСС")), 2},
    {"Prefix_WholeName", Pending::None, true, "Naim", Value::text(QStringLiteral("МАССАЖ")), 2},
    {"Prefix_LatinAnyCase", Pending::None, true, "Mask", Value::text(QStringLiteral("Y")), 1},
    {"Prefix_EmptyFindsTheFirst", Pending::None, true, "Naim", Value::text(QString()), 0},
    {"Prefix_NoMatch", Pending::None, true, "Naim", Value::text(QStringLiteral("гряз")), -1},
    {"Prefix_NumberAsShown", Pending::None, true, "Cena_v", Value::text(QStringLiteral("30")), 2},
    {"Prefix_DayAsShown", Pending::None, true, "Date_p",
     Value::text(data::display::shortDate(QDate(2009, 11, 4))), 1},
    {"Prefix_NewRow", Pending::Insert, true, "Naim", Value::text(QStringLiteral("гряз")), 1},
    {"Prefix_AfterTheNewRow", Pending::Insert, true, "Naim", Value::text(QStringLiteral("мас")), 3},
    {"Prefix_EditedRowNotByItsOldValue", Pending::Edit, true, "Naim",
     Value::text(QStringLiteral("осм")), -1},
};

INSTANTIATE_TEST_SUITE_P(Values, CursorFindTest, ::testing::ValuesIn(kFindCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ----------------------------------------------------------------- values

struct ValueCase {
    const char* name;
    const char* field;
    Value written;
    Value stored;      // as read back after the post
    const char* error; // or the error's text
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class CursorValueTest : public CursorFixture, public ::testing::WithParamInterface<ValueCase> {};

// Edits the first row of card 1024. A refused write must leave the old value and the modified flag
// unchanged. Otherwise the value is posted, re-read by refresh(), and compared as stored.
TEST_P(CursorValueTest, WrittenValueIsStoredAsTheFieldTypeSays) {
    const ValueCase& c = GetParam();
    openCardsAndAssignments();
    m_table2->edit();
    const QString field = QString::fromLatin1(c.field);
    const Value before = m_table2->value(field);
    if (c.error) {
        EXPECT_EQ(message([&] { m_table2->setValue(field, c.written); }), c.error);
        EXPECT_EQ(m_table2->value(field), before) << "refused values are not cut or half-written";
        EXPECT_FALSE(m_table2->isModified());
        return;
    }
    m_table2->setValue(field, c.written);
    m_table2->post();
    m_table2->refresh();
    EXPECT_EQ(m_table2->value(field), c.stored);
}

// One character more than the 35 that Naim holds.
const QString kName36 = QString(36, QChar(0x0416));

// Empty text in a number field stores NULL, and a date keeps only its day. Numbers and dates in
// the desktop's short format are accepted, and a number written to a text field becomes its text.
// Overlong text, an unconvertible string and Nomer, which the database assigns, are refused with
// the messages shown.
const ValueCase kValueCases[] = {
    {"NullCopiesAsNull", "Cena_v", Value::null(), Value::null(), nullptr},
    {"EmptyTextIsNull", "Cena_v", Value::text(QString()), Value::null(), nullptr},
    {"DateKeepsTheDayOnly", "Date_p", Value::text(QStringLiteral("2009-11-05T14:30:00")),
     Value::date(QDate(2009, 11, 5)), nullptr},
    {"DateInTheDesktopFormat", "Date_p",
     Value::text(QLocale::system().toString(QDate(2009, 11, 7), QLocale::ShortFormat)),
     Value::date(QDate(2009, 11, 7)), nullptr},
    {"NumberInTheDesktopFormat", "Cena_v", Value::text(QLocale::system().toString(12.5)),
     Value::real(12.5), nullptr},
    {"NumberWithAPoint", "Cena_v", Value::text(QStringLiteral("12.5")), Value::real(12.5), nullptr},
    {"NumberIntoText", "Naim", Value::real(1024), Value::text(QStringLiteral("1024")), nullptr},
    {"ThirtyFiveCharacters", "Naim", Value::text(QString(35, QChar(0x0416))),
     Value::text(QString(35, QChar(0x0416))), nullptr},
    {"BadNumber",
     "Cena_v",
     Value::text(QStringLiteral("сто")),
     {},
     "Could not convert variant of type (String) into type (Double)"},
    {"BadDate",
     "Date_p",
     Value::text(QStringLiteral("31.02.2009x")),
     {},
     "Could not convert variant of type (String) into type (Date)"},
    {"OverlongName",
     "Naim",
     Value::text(kName36),
     {},
     "Значение не помещается в поле «Naim»: в нём не более 35 символов, а введено 36"},
    {"OverlongKind",
     "Mask",
     Value::text(QStringLiteral("py")),
     {},
     "Значение не помещается в поле «Mask»: в нём не более 1 символа, а введено 2"},
    {"ReadOnlyNomer",
     "Nomer",
     Value::integer(99),
     {},
     "Поле «Nomer» только для чтения: его значение назначает база данных"},
};

INSTANTIATE_TEST_SUITE_P(Fields, CursorValueTest, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A write needs Edit or Insert, and the refusal names the cursor.
TEST_F(CursorValueTest, WritingWhileBrowsingIsRefused) {
    openCardsAndAssignments();
    EXPECT_EQ(message([&] { m_table2->setValue(QStringLiteral("Naim"), Value::null()); }),
              "Table2: запись не открыта для изменения");
}

// ------------------------------------------------------- opening failures

struct OpenCase {
    const char* name;
    const char* table;
    QStringList fields;
    const char* index;
    const char* error;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class CursorOpenTest : public CursorFixture, public ::testing::WithParamInterface<OpenCase> {};

// Each bad setting must make open() throw its message and leave the cursor Inactive.
TEST_P(CursorOpenTest, FailsWithAClearMessageAndStaysClosed) {
    const OpenCase& c = GetParam();
    auto t = cursor(QStringLiteral("Table2"), QString::fromLatin1(c.table), c.fields,
                    QString::fromLatin1(c.index));
    EXPECT_EQ(message([&] { t->open(); }), c.error);
    EXPECT_EQ(t->state(), State::Inactive);
}

const OpenCase kOpenCases[] = {
    {"DeclaredFieldMissing",
     "oper.db",
     {QStringLiteral("N_kurs"), QStringLiteral("Xyz")},
     "",
     "Table2: Field 'Xyz' not found"},
    {"TableMissing", "opers.db", {}, "", "Таблица «opers.db» не найдена"},
    {"IndexMissing", "oper.db", {}, "kurs", "Индекс «kurs» таблицы «oper.db» не найден"},
};

INSTANTIATE_TEST_SUITE_P(Settings, CursorOpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A cursor exposes only its declared fields: 2 for m_table1, so any other name is an error naming
// the cursor.
TEST_F(CursorOpenTest, DeclaredFieldsAreAllTheCursorHas) {
    openCardsAndAssignments();
    EXPECT_EQ(m_table1->fieldCount(), 2);
    EXPECT_EQ(message([&] { m_table1->value(QStringLiteral("Xyz")); }),
              "Table1: Field 'Xyz' not found");
    EXPECT_EQ(m_table2->fieldCount(), 7);
}

// ------------------------------------------------------------------ delete

using CursorDeleteTest = CursorFixture;

// remove() moves to the next row when there is one, else to the prior. Removing 3 leads to 5,
// removing 5, the last, leads to 2, and then the detail is empty and a further remove() is
// refused.
TEST_F(CursorDeleteTest, RemovesTheCurrentRowAndMovesToTheNextOrPrior) {
    openCardsAndAssignments();
    m_table2->next(); // Nomer 3
    m_table2->remove();
    EXPECT_EQ(nomer(*m_table2), 5);
    m_table2->remove();
    EXPECT_EQ(nomer(*m_table2), 2);
    m_table2->remove();
    EXPECT_TRUE(m_table2->isEmpty());
    EXPECT_EQ(rowsWhere(QStringLiteral("N_kurs = 1024")), 0);
    EXPECT_EQ(message([&] { m_table2->remove(); }), "Table2: нет записи для удаления");

    m_table1->next();
    m_table2->insert();
    // A new row is only dropped from the cursor; card 2048's two rows are all that remain in the
    // table.
    m_table2->remove(); // a new row is only dropped
    EXPECT_EQ(m_table2->state(), State::Browse);
    EXPECT_EQ(rowsWhere(QStringLiteral("true")), 2);
}

// ------------------------------------------------------------- visibility

TEST_F(CursorFixture, RowPostedByAnotherCursorShowsAtTheNextRead) {
    // Two cursors over one table. Whatever table19 posts shows in table3 only after refresh(): one
    // row more, the changed price on "Осмотр", and "Грязи" right after it.
    auto table3 = cursor(QStringLiteral("Table3"), QStringLiteral("proc.DB"));
    auto table19 = cursor(QStringLiteral("Table19"), QStringLiteral("proc.DB"));
    table3->open();
    table19->open();
    EXPECT_EQ(table3->rowCount(), 3);
    table19->last();
    table19->edit();
    table19->setValue(QStringLiteral("Cena_v"), Value::real(175));
    table19->post();
    table19->insert();
    table19->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    table19->post();
    table3->refresh();
    EXPECT_EQ(table3->rowCount(), 4);
    ASSERT_TRUE(table3->locate(QStringLiteral("Naim"), Value::text(QStringLiteral("Осмотр"))));
    EXPECT_EQ(table3->value(QStringLiteral("Cena_v")), Value::real(175));
    table3->next();
    EXPECT_EQ(table3->value(QStringLiteral("Naim")), Value::text(QStringLiteral("Грязи")));
}
