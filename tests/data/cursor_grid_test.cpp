#include "cursor_fixture.h"

using data::Dataset;
using data::TableCursor;
using data::Value;
using State = data::Dataset::State;

namespace {

// Every signal of a dataset, in order, as short words.
struct SignalRecorder {
    explicit SignalRecorder(TableCursor& d) {
        QObject::connect(&d, &Dataset::stateChanged, &m_context, [this](State s) {
            static const char* names[] = {"closed", "browse", "edit", "insert"};
            log << QStringLiteral("state:") + QLatin1String(names[int(s)]);
        });
        QObject::connect(&d, &Dataset::fieldChanged, &m_context,
                         [this](int f) { log << QStringLiteral("field:%1").arg(f); });
        QObject::connect(&d, &Dataset::rowsChanged, &m_context,
                         [this] { log << QStringLiteral("rows"); });
        QObject::connect(&d, &TableCursor::afterInsert, &m_context,
                         [this] { log << QStringLiteral("afterInsert"); });
    }
    QStringList take() { return std::exchange(log, {}); }
    QStringList log;
    QObject m_context; // disconnects when the recorder goes
};

QStringList names(const Dataset& d, int from, int count) {
    QStringList out;
    const int naim = d.findField(QStringLiteral("Naim"));
    for (const auto& row : d.rows(from, count))
        out << (row[naim].isNull() ? QStringLiteral("<new>") : row[naim].toText());
    return out;
}

} // namespace

using CursorSignalTest = CursorFixture;

TEST_F(CursorSignalTest, EveryStateChangeWriteAndMoveIsAnnounced) {
    openCardsAndAssignments();
    SignalRecorder detail(*m_table2);
    SignalRecorder master(*m_table1);

    m_table2->insert();
    EXPECT_EQ(detail.take(), (QStringList{"state:insert", "rows", "afterInsert"}));
    m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    EXPECT_EQ(detail.take(), (QStringList{"field:2"}));
    m_table2->post();
    EXPECT_EQ(detail.take(), (QStringList{"state:browse", "rows"}));
    m_table2->next();
    EXPECT_EQ(detail.take(), (QStringList{"rows"}));
    m_table2->edit();
    EXPECT_EQ(detail.take(), (QStringList{"state:edit", "rows"}));
    m_table2->cancel();
    EXPECT_EQ(detail.take(), (QStringList{"state:browse", "rows"}));

    m_table1->next();
    EXPECT_EQ(master.take(), (QStringList{"rows"}));
    EXPECT_EQ(detail.take(), (QStringList{"rows"})) << "the detail follows its master";
    m_table1->edit();
    m_table1->setValue(QStringLiteral("N_kurs"), Value::real(1024));
    EXPECT_EQ(master.take(), (QStringList{"state:edit", "rows", "field:0"}));
    EXPECT_EQ(detail.take(), (QStringList{"rows", "rows"}));
    m_table2->close();
    EXPECT_EQ(detail.take(), (QStringList{"state:closed", "rows"}));
}

class CursorGridTest : public CursorFixture {
protected:
    // "Процедура 1" .. "Процедура 5000" after the fixture's children's list.
    void fillLongChildrensList() {
        m_db->exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
            "INSERT INTO procd (Naim) SELECT 'Процедура ' || i FROM n"));
    }
};

TEST_F(CursorGridTest, PendingRowIsShownInFrontOfTheCurrentRow) {
    openCardsAndAssignments();
    m_table2->next(); // Осмотр
    EXPECT_EQ(names(*m_table2, 0, 10), (QStringList{"Ванна", "Осмотр", "Массаж"}));
    m_table2->insert();
    EXPECT_EQ(m_table2->rowCount(), 4);
    EXPECT_EQ(m_table2->currentRow(), 1);
    EXPECT_EQ(names(*m_table2, 0, 10), (QStringList{"Ванна", "<new>", "Осмотр", "Массаж"}));
    EXPECT_EQ(names(*m_table2, 2, 1), (QStringList{"Осмотр"}));
    m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    EXPECT_EQ(names(*m_table2, 1, 1), (QStringList{"Грязи"}));

    m_table2->moveToRow(1); // the new row itself: nothing happens
    EXPECT_EQ(m_table2->state(), State::Insert);
    m_table2->moveToRow(3); // Массаж, after the new row is posted
    EXPECT_EQ(m_table2->value(QStringLiteral("Naim")), Value::text(QStringLiteral("Массаж")));
    EXPECT_EQ(names(*m_table2, 0, 10), (QStringList{"Ванна", "Осмотр", "Массаж", "Грязи"}));
    EXPECT_EQ(m_table2->currentRow(), 2);

    m_table2->edit();
    m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Душ")));
    EXPECT_EQ(names(*m_table2, 2, 1), (QStringList{"Душ"}));

    m_table1->last(); // no assignments
    m_table2->insert();
    EXPECT_EQ(m_table2->rowCount(), 1);
    EXPECT_EQ(m_table2->currentRow(), 0);
    EXPECT_EQ(names(*m_table2, 0, 5), (QStringList{"<new>"}));
}

TEST_F(CursorGridTest, AppendedRowIsShownLastAndPostedIntoItsPlace) {
    openCardsAndAssignments();
    m_table2->next(); // Осмотр
    SignalRecorder detail(*m_table2);
    m_table2->append();
    EXPECT_EQ(detail.take(), (QStringList{"state:insert", "rows", "afterInsert"}));
    EXPECT_EQ(m_table2->rowCount(), 4);
    EXPECT_EQ(m_table2->currentRow(), 3);
    EXPECT_EQ(names(*m_table2, 0, 10), (QStringList{"Ванна", "Осмотр", "Массаж", "<new>"}));
    EXPECT_EQ(names(*m_table2, 3, 1), (QStringList{"<new>"}));
    EXPECT_FALSE(m_table2->isModified()) << "the copied card number is not a change";
    EXPECT_EQ(m_table2->value(QStringLiteral("N_kurs")), Value::real(1024));

    m_table2->moveToRow(0); // untouched: dropped
    EXPECT_EQ(m_table2->state(), State::Browse);
    EXPECT_EQ(m_table2->value(QStringLiteral("Naim")), Value::text(QStringLiteral("Ванна")));
    EXPECT_EQ(m_table2->rowCount(), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM oper")), QStringLiteral("5"));

    m_table2->append();
    m_table2->cancel(); // back to the last stored row, just above where it stood
    EXPECT_EQ(m_table2->currentRow(), 2);

    m_table1->last(); // no assignments
    m_table2->append();
    EXPECT_EQ(m_table2->rowCount(), 1);
    EXPECT_EQ(m_table2->currentRow(), 0);
    EXPECT_EQ(m_table2->value(QStringLiteral("N_kurs")), Value::real(4096));

    // Without a range the posted row leaves the end for its place in the index.
    auto oper =
        cursor(QStringLiteral("Oper"), QStringLiteral("oper.db"), {}, QStringLiteral("kurs_op"));
    oper->open(); // 2, 3, 5 (1024), 1, 4 (2048)
    oper->append();
    EXPECT_EQ(oper->currentRow(), 5);
    oper->setValue(QStringLiteral("N_kurs"), Value::real(1500));
    oper->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    oper->post();
    EXPECT_EQ(oper->value(QStringLiteral("Naim")), Value::text(QStringLiteral("Грязи")));
    EXPECT_EQ(oper->currentRow(), 3);
    EXPECT_EQ(names(*oper, 0, 10),
              (QStringList{"Ванна", "Осмотр", "Массаж", "Грязи", "Массаж", "Душ"}));
}

// A grid over a large table reads the rows it shows, not the table: the
// engine hands out only a window around what is asked for.
// Counts the rows the engine hands out on a connection while it lives.
struct RowsRead {
    explicit RowsRead(data::Database& db) : m_db(db), m_before(db.counters().rows) {}
    int count() const { return int(m_db.counters().rows - m_before); }
    void restart() { m_before = m_db.counters().rows; }

private:
    data::Database& m_db;
    qint64 m_before;
};

TEST_F(CursorGridTest, ReadsOnlyTheWindowItIsAskedFor) {
    fillLongChildrensList();
    auto table4 = cursor(QStringLiteral("Table4"), QStringLiteral("procd.DB"));
    RowsRead rowsRead(*m_db);
    table4->open();
    rowsRead.restart();
    table4->next();
    EXPECT_EQ(rowsRead.count(), 1);

    rowsRead.restart();
    EXPECT_EQ(table4->rowCount(), 5001);
    EXPECT_EQ(table4->currentRow(), 1);
    EXPECT_EQ(names(*table4, 3000, 3),
              (QStringList{"Процедура 3000", "Процедура 3001", "Процедура 3002"}));
    EXPECT_EQ(names(*table4, 2, 2), (QStringList{"Процедура 2", "Процедура 3"}));
    EXPECT_LE(rowsRead.count(), 100);

    rowsRead.restart();
    table4->moveToRow(4000);
    EXPECT_EQ(table4->value(QStringLiteral("Naim")), Value::text(QStringLiteral("Процедура 4000")));
    EXPECT_EQ(names(*table4, 3999, 3),
              (QStringList{"Процедура 3999", "Процедура 4000", "Процедура 4001"}));
    EXPECT_EQ(table4->currentRow(), 4000);
    EXPECT_LE(rowsRead.count(), 100);
}

// Finding a row in a long list (a drop-down looking up its value, or typing
// its first letters) is the engine's work: only the row found is read.
TEST_F(CursorGridTest, SearchesReadOnlyTheRowFound) {
    fillLongChildrensList();
    auto table4 = cursor(QStringLiteral("Table4"), QStringLiteral("procd.DB"));
    table4->open();
    RowsRead rowsRead(*m_db);
    EXPECT_EQ(table4->findRow(0, Value::text(QStringLiteral("Процедура 4999"))), 4999);
    EXPECT_EQ(table4->findPrefix(0, QStringLiteral("процедура 4999")), 4999);
    EXPECT_EQ(table4->currentRow(), 0);
    EXPECT_LE(rowsRead.count(), 10);
}

// A drop-down following the grid looks the same few names up again and
// again. While the list is as it was, a name is read once, found or not; a
// write to the list, by this program or (on a file, as of this connection's
// next read) another, has it read again.
TEST_F(CursorGridTest, ANameLookedUpAgainIsReadOnceWhileTheListIsAsItWas) {
    auto table4 = cursor(QStringLiteral("Table4"), QStringLiteral("procd.DB"));
    table4->open();
    const Value massage = Value::text(QStringLiteral("Массаж"));
    const Value bath = Value::text(QStringLiteral("Ванна"));
    const auto statementsOf = [&](const std::function<void()>& lookUps) {
        const qint64 before = m_db->counters().statements;
        lookUps();
        return m_db->counters().statements - before;
    };
    const auto lookUpBoth = [&] {
        EXPECT_TRUE(table4->moveToMatch(0, massage));
        EXPECT_FALSE(table4->moveToMatch(0, bath));
    };
    EXPECT_EQ(statementsOf(lookUpBoth), 2);
    EXPECT_EQ(statementsOf(lookUpBoth), 0) << "asked again, the list unchanged";

    // This program adds the name through another cursor on the connection.
    auto editor = cursor(QStringLiteral("Editor"), QStringLiteral("procd.DB"));
    editor->open();
    editor->insert();
    editor->setValue(QStringLiteral("Naim"), bath);
    editor->post();
    EXPECT_TRUE(table4->moveToMatch(0, bath));
    EXPECT_EQ(table4->value(QStringLiteral("Naim")), bath);

    if (ScratchDatabase::onServer())
        return; // another desk's writes arrive as news: see ChangeFeedTest
    openAgain()()->exec(QStringLiteral("DELETE FROM procd WHERE Naim = 'Ванна'"));
    table4->first(); // the connection's next read
    EXPECT_FALSE(table4->moveToMatch(0, bath)) << "another program deleted it";
}

// A row posted takes its place among the rows the grid holds, without a read,
// when they tell where it stands: a short card's rows read whole, or the last
// rows of a card too long to be read whole. What the grid then shows is what
// a fresh read shows.
TEST_F(CursorGridTest, APostedRowTakesItsPlaceInTheGridsRowsWithoutARead) {
    m_db->exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
        "INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) "
        "SELECT 4096, 'Процедура ' || i, '2009-11-02', 100, 'p' FROM n"));
    openCardsAndAssignments();
    for (const double card : {1024.0, 4096.0}) {
        SCOPED_TRACE(card);
        ASSERT_TRUE(m_table1->locate(QStringLiteral("N_kurs"), Value::real(card)));
        m_table2->last();
        const int stored = m_table2->rowCount();
        names(*m_table2, std::max(0, stored - 20), 20); // what the grid shows
        m_table2->insert(); // as a pick opens the next row
        m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
        m_table2->post();
        const qint64 before = m_db->counters().statements;
        EXPECT_EQ(m_table2->rowCount(), stored + 1);
        EXPECT_EQ(m_table2->currentRow(), stored);
        const QStringList shown = names(*m_table2, stored - 19, 20);
        EXPECT_EQ(m_db->counters().statements, before) << "no read after the post";
        EXPECT_EQ(shown.last(), QStringLiteral("Грязи"));

        auto fresh = cursor(QStringLiteral("Fresh"), QStringLiteral("oper.db"), {},
                            QStringLiteral("kurs_op"));
        fresh->setMaster(m_table1.get(), QStringLiteral("N_kurs"), QStringLiteral("N_kurs"));
        fresh->open();
        EXPECT_EQ(names(*fresh, stored - 19, 20), shown);
    }
}
