// Desks that see each other: on a server, a cursor or a followed query reads
// again when another desk writes to its table, keeps its place, and leaves a
// pending row alone until it is finished.
#include "cursor_fixture.h"

#include "data/change_feed.h"
#include "data/clinic_queries.h"
#include "data/database.h"
#include "data/query.h"

#include "support/held_table.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <optional>

using data::Query;
using data::TableCursor;
using data::Value;
using State = data::Dataset::State;

namespace {

// Lets the event loop run until the condition holds, or for two seconds.
bool soon(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition())
            return true;
    }
    return condition();
}

class ChangeFeedTest : public CursorFixture {
protected:
    void SetUp() override {
        if (!ScratchDatabase::onServer())
            GTEST_SKIP() << "a file tells no one of its writes: other programs' rows show at "
                            "the next read";
        CursorFixture::SetUp();
        m_other = openAgain()();
    }
    std::shared_ptr<data::Database> m_other; // another desk
};

} // namespace

TEST_F(ChangeFeedTest, ACursorShowsAnotherDesksWritesAndKeepsItsPlace) {
    openCardsAndAssignments();
    m_table2->next(); // Осмотр
    m_other->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) VALUES "
                                 "(1024, 'Грязи', '2009-11-09', 80, 'p')"));
    ASSERT_TRUE(soon([&] { return m_table2->rowCount() == 4; }));
    EXPECT_EQ(m_table2->value(QStringLiteral("Naim")), Value::text(QStringLiteral("Осмотр")));
    m_other->exec(QStringLiteral("UPDATE oper SET Naim = 'Осмотр врача' WHERE Nomer = 3"));
    EXPECT_TRUE(soon([&] {
        return m_table2->value(QStringLiteral("Naim")) ==
               Value::text(QStringLiteral("Осмотр врача"));
    }));
    m_other->exec(QStringLiteral("DELETE FROM fam WHERE N_kurs = 4096"));
    EXPECT_TRUE(soon([&] { return m_table1->rowCount() == 2; }));
}

TEST_F(ChangeFeedTest, APendingRowIsNotDisturbedAndTheViewCatchesUpWhenItIsFinished) {
    openCardsAndAssignments();
    m_table2->insert();
    m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    m_other->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) VALUES "
                                 "(1024, 'Ванна', '2009-11-09', 80, 'p')"));
    m_other->exec(QStringLiteral("UPDATE fam SET Fio = 'Иванова И. И.' WHERE N_kurs = 1024"));
    soon([] { return false; }); // everything the server sent has arrived
    EXPECT_EQ(m_table2->state(), State::Insert);
    EXPECT_EQ(m_table2->value(QStringLiteral("Naim")), Value::text(QStringLiteral("Грязи")));
    EXPECT_EQ(m_table1->value(QStringLiteral("Fio")), Value::text(QStringLiteral("Иванов И. И.")))
        << "the card waits for its assignment row";
    m_table2->post();
    EXPECT_TRUE(soon([&] { return m_table2->rowCount() == 5; }));
    EXPECT_TRUE(soon([&] {
        return m_table1->value(QStringLiteral("Fio")) ==
               Value::text(QStringLiteral("Иванова И. И."));
    }));
}

// Ten desks write far more often than one desk can read again: the news of a
// burst reaches a view once, and after its last write.
TEST_F(ChangeFeedTest, WritesHeardTogetherAreReadOnceAndAllShow) {
    openCardsAndAssignments();
    QObject listener;
    int heard = 0;
    QObject::connect(
        m_db->engine().changeFeed(), &data::ChangeFeed::changed, &listener,
        [&](const data::TableNews& news) { heard += news.table == QLatin1String("oper"); });
    for (int i = 1; i <= 5; ++i)
        m_other->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) "
                                     "VALUES (1024, 'Ванна %1', '2009-11-09', 80, 'p')")
                          .arg(i));
    // The server hands this desk the notifications of writes committed
    // before its statement with that statement's answer, or, when it was told
    // of them while running it, right after: a second statement's answer
    // comes after them all. Until the event loop runs, they gather.
    m_db->exec(QStringLiteral("SELECT 1"));
    m_db->exec(QStringLiteral("SELECT 1"));
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(m_table2->rowCount(), 8);
    m_other->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) VALUES "
                                 "(1024, 'Грязи', '2009-11-09', 80, 'p')"));
    EXPECT_TRUE(soon([&] { return m_table2->rowCount() == 9; })) << "the next write is heard too";
    EXPECT_EQ(heard, 2);
}

TEST_F(ChangeFeedTest, AFollowedTotalFollowsAndAReportQueryDoesNot) {
    auto total = std::make_unique<Query>(QStringLiteral("Query1"));
    total->setDatabase(m_db);
    data::clinic::queries::applyTo(*total, data::clinic::queries::query1());
    total->setFollowChanges(true);
    total->setParam(0, Value::text(QStringLiteral("1024")));
    total->open();
    auto report = std::make_unique<Query>(QStringLiteral("Query3"));
    report->setDatabase(m_db);
    data::clinic::queries::applyTo(*report, data::clinic::queries::query1());
    report->setParam(0, Value::text(QStringLiteral("1024")));
    report->open();
    ASSERT_EQ(total->value(0), Value::real(450));
    m_other->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) VALUES "
                                 "(1024, 'Ванна', '2009-11-09', 50, 'p')"));
    EXPECT_TRUE(soon([&] { return total->value(0) == Value::real(500); }));
    EXPECT_EQ(report->value(0), Value::real(450)) << "a report reads what it read";
}

// Clinics may share a database, each in a schema of its own: a desk hears
// its own clinic's writes, not another's to a table and card of the same name.
TEST_F(ChangeFeedTest, AnotherSchemasWritesPassUnheard) {
    openCardsAndAssignments();
    ScratchDatabase otherClinic;
    const std::shared_ptr<data::Database> there = otherClinic.open();
    data::clinic::createTables(*there);
    QObject listener;
    QStringList heard;
    QObject::connect(m_db->engine().changeFeed(), &data::ChangeFeed::changed, &listener,
                     [&](const data::TableNews& news) { heard << news.table; });
    there->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) VALUES "
                               "(1024, 'Ванна', '2009-11-09', 50, 'p')"));
    // This clinic's news comes after the other's, if that came at all.
    m_other->exec(QStringLiteral("INSERT INTO procd (Naim) VALUES ('Ванна')"));
    ASSERT_TRUE(soon([&] { return heard.contains(QStringLiteral("procd")); }));
    EXPECT_FALSE(heard.contains(QStringLiteral("oper"))) << heard.join(u' ').toStdString();
    EXPECT_EQ(m_table2->rowCount(), 3);
}

// News is read from the event loop, where nothing may throw: a card read
// again whose assignments cannot be (their table gone in the same commit)
// shows none of the rows of the number it had, and the next action meets the
// failure.
TEST_F(ChangeFeedTest, AReadFailingAsTheNewsIsReadLeavesTheViewAndTheNextActionSaysIt) {
    openCardsAndAssignments();
    const Value card = m_table1->value(QStringLiteral("N_kurs"));
    m_other->exec(QStringLiteral("UPDATE fam SET N_kurs = 5000 WHERE N_kurs = %1; "
                                 "DROP TABLE oper CASCADE")
                      .arg(card.toText()));
    EXPECT_NO_THROW(EXPECT_TRUE(
        soon([&] { return m_table1->value(QStringLiteral("N_kurs")) == Value::real(5000); })));
    EXPECT_EQ(m_table2->rowCount(), 0);
    EXPECT_FALSE(m_table2->hasReadRange());
    EXPECT_THROW(m_table2->refresh(), data::DatabaseError);
}

// The card renumbered at another desk while its assignments' table is held:
// the card shows its new number with no rows, never the rows of the number
// it had, refuses to change one, and shows the new number's rows once they
// can be read.
TEST_F(ChangeFeedTest, ACardRenumberedElsewhereWhileItsRowsAreHeldShowsThemOnceRead) {
    openCardsAndAssignments();
    m_db->setBusyTimeout(200);
    std::optional<TableHeldElsewhere> held(std::in_place, m_scratch, QStringLiteral("oper"));
    m_other->exec(QStringLiteral("UPDATE fam SET N_kurs = 2048 WHERE N_kurs = 1024"));
    ASSERT_TRUE(
        soon([&] { return m_table1->value(QStringLiteral("N_kurs")) == Value::real(2048); }));
    EXPECT_EQ(m_table2->rowCount(), 0);
    EXPECT_THROW(m_table2->edit(), data::DatabaseError);
    EXPECT_EQ(m_table2->state(), State::Browse);
    held.reset();
    m_table2->edit();
    EXPECT_EQ(m_table2->rowCount(), 2);
    EXPECT_EQ(m_table2->value(QStringLiteral("N_kurs")), Value::real(2048));
}

// Ten desks each on its own card: a desk reads again only for its card's
// assignments, including a row moved to or from its card.
TEST_F(ChangeFeedTest, OtherCardsWritesPassACardsViewsAndItsOwnReachThem) {
    openCardsAndAssignments();
    Query total(QStringLiteral("Query1"));
    total.setDatabase(m_db);
    data::clinic::queries::applyTo(total, data::clinic::queries::query1());
    total.setFollowChanges(true);
    total.setFollowedKey(QStringLiteral("N_kurs"), QStringLiteral("Kurs"));
    total.setParam(0, Value::text(QStringLiteral("1024")));
    total.open();
    ASSERT_EQ(total.value(0), Value::real(450));
    const auto heardAll = [&] {
        m_db->exec(QStringLiteral("SELECT 1")); // brings the news written so far
        QCoreApplication::processEvents();
    };
    heardAll();
    const qint64 before = m_db->counters().statements;
    m_other->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) VALUES "
                                 "(7777, 'Лазер', '2009-11-09', 50, 'p'), "
                                 "(NULL, 'Ванна', '2009-11-09', 50, 'p'), "
                                 "(1024.5, 'Ванна', '2009-11-09', 50, 'p')"));
    heardAll();
    EXPECT_EQ(m_db->counters().statements, before) << "nothing read again";

    m_other->exec(QStringLiteral("UPDATE oper SET N_kurs = 1024 WHERE N_kurs = 7777"));
    EXPECT_TRUE(soon([&] {
        return m_table2->rowCount() == 4 && total.value(0) == Value::real(500);
    })) << "a row moved to this card";
    m_other->exec(QStringLiteral("UPDATE oper SET N_kurs = 7777 WHERE Naim = 'Лазер'"));
    EXPECT_TRUE(soon([&] {
        return m_table2->rowCount() == 3 && total.value(0) == Value::real(450);
    })) << "a row moved away from this card";
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A name a drop-down looked up is read again once another desk changed the
// list: the news clears what the cursor kept. It is waited for itself: the
// row count may show the new row sooner, read at once when first asked for.
TEST_F(ChangeFeedTest, ANameLookedUpIsReadAgainAfterAnotherDeskChangedTheList) {
    auto table4 = cursor(QStringLiteral("Table4"), QStringLiteral("procd.DB"));
    table4->open();
    const Value bath = Value::text(QStringLiteral("Ванна"));
    EXPECT_FALSE(table4->moveToMatch(0, bath));
    QObject listener;
    bool heard = false;
    QObject::connect(m_db->engine().changeFeed(), &data::ChangeFeed::changed, &listener,
                     [&](const data::TableNews& news) {
                         heard = heard || news.table == QLatin1String("procd");
                     });
    m_other->exec(QStringLiteral("INSERT INTO procd (Naim) VALUES ('Ванна')"));
    ASSERT_TRUE(soon([&] { return heard; }));
    EXPECT_TRUE(table4->moveToMatch(0, bath));
    EXPECT_EQ(table4->rowCount(), 2);
}
