// Every write to the four tables leaves its record in the same transaction,
// whoever writes; a replaced or deleted row can be put back, never over a
// later change.
#include "cursor_fixture.h"

#include "data/change_history.h"

#include <QJsonValue>

#include <gmock/gmock.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using data::clinic::Change;
using data::clinic::ChangeFilter;
using data::clinic::ChangeHistory;

namespace {

// The history is read through ChangeHistory::read. Unfiltered it lists the newest record first,
// which newest() and the indexes below rely on.
class ChangeHistoryTest : public CursorFixture {
protected:
    QVector<Change> changes(const ChangeFilter& filter = {}) {
        return ChangeHistory::read(*m_db, filter);
    }
    Change newest() { return changes().front(); }
    // Runs a restore that is expected to fail and returns the message that the fixture's message()
    // gives for it.
    std::string restoreError(std::int64_t id) {
        return message([&] { ChangeHistory::restore(*m_db, id); });
    }
    // Writes through the same connection that the fixture's cursors use.
    void exec(const QString& sql) { m_db->exec(sql); }
};

// One table's insert, change and delete, written with plain SQL as any
// other program would.
struct TableCase {
    const char* table;
    const char* insert;
    const char* update;
    const char* remove;
    const char* field; // the field the update changes
    // Value the record holds for field before and after the update: a JSON number for prices, a
    // string for text, and Null where the update sets NULL.
    QJsonValue before;
    QJsonValue after;
};

TEST_F(ChangeHistoryTest, EachTableRecordsItsInsertChangeAndDeleteWithEveryField) {
    const TableCase cases[] = {
        {"fam", "INSERT INTO fam (N_kurs, Fio) VALUES (77, 'Орлов О. О.')",
         "UPDATE fam SET Fio = 'Орлова О. О.' WHERE N_kurs = 77",
         "DELETE FROM fam WHERE N_kurs = 77", "Fio", QStringLiteral("Орлов О. О."),
         QStringLiteral("Орлова О. О.")},
        {"oper",
         "INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) VALUES (77, 'Душ', '2012-02-29', "
         "120.5, 'p')",
         "UPDATE oper SET Cena_v = 130 WHERE N_kurs = 77", "DELETE FROM oper WHERE N_kurs = 77",
         "Cena_v", 120.5, 130},
        {"proc",
         "INSERT INTO proc (Nom, Naim, Cena_v, Cena_d, Mask) VALUES (9, 'Сауна', 1, 2, 'y')",
         "UPDATE proc SET Naim = 'Сауна ''Финская''' WHERE Nom = 9",
         "DELETE FROM proc WHERE Nom = 9", "Naim", QStringLiteral("Сауна"),
         QStringLiteral("Сауна 'Финская'")},
        {"procd", "INSERT INTO procd (Naim) VALUES ('Ванна')",
         "UPDATE procd SET Naim = NULL WHERE Naim = 'Ванна'",
         "DELETE FROM procd WHERE Naim IS NULL", "Naim", QStringLiteral("Ванна"), QJsonValue::Null},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QString::fromLatin1(c.table);
        // Id of the newest record so far; the insert's record must come after it.
        const std::int64_t before = changes().front().id;
        exec(QString::fromUtf8(c.insert));
        exec(QString::fromUtf8(c.update));
        // Repeating the update with unchanged values must leave no record. Otherwise the top three
        // of the filtered list would not be delete, update and insert.
        exec(QString::fromUtf8(c.update)); // the same values again: no change
        exec(QString::fromUtf8(c.remove));

        ChangeFilter filter;
        filter.table = table;
        const QVector<Change> found = changes(filter);
        // ASSERT guards the indexing just below.
        ASSERT_GE(found.size(), 3);
        const Change& removed = found[0];
        const Change& changed = found[1];
        const Change& inserted = found[2];
        EXPECT_GT(inserted.id, before);
        EXPECT_EQ(removed.kind, Change::Kind::Delete);
        EXPECT_EQ(changed.kind, Change::Kind::Update);
        EXPECT_EQ(inserted.kind, Change::Kind::Insert);
        for (const Change* ch : {&removed, &changed, &inserted}) {
            EXPECT_EQ(ch->table, table);
            // All three records name the row id that the insert got.
            EXPECT_EQ(ch->rowId, inserted.rowId);
            // The time is compared with UTC now and must lie within a minute of it.
            EXPECT_LE(qAbs(ch->at.secsTo(QDateTime::currentDateTimeUtc())), 60);
        }
        EXPECT_TRUE(inserted.before.isEmpty());
        EXPECT_TRUE(removed.after.isEmpty());
        EXPECT_EQ(inserted.after.value(QString::fromLatin1(c.field)), c.before);
        EXPECT_EQ(changed.before.value(QString::fromLatin1(c.field)), c.before);
        EXPECT_EQ(changed.after.value(QString::fromLatin1(c.field)), c.after);
        // The delete record keeps the whole row as it was, equal to what the update left.
        EXPECT_EQ(removed.before, changed.after) << "the deleted row, every field";
        // An insert records one key for each field of the table, not only the fields it set.
        EXPECT_EQ(inserted.after.size(), m_db->table(table).fields.size());
    }
    ChangeFilter oper;
    oper.table = QStringLiteral("oper");
    // The third oper record is the insert, and its leap-day date comes back as the ISO text
    // "2012-02-29".
    EXPECT_EQ(changes(oper)[2].after.value(QStringLiteral("Date_p")),
              QJsonValue(QStringLiteral("2012-02-29")));
}

// On a file, a program of ours names its user and machine; another program
// writing the same file (sqlite3) keeps working and is recorded unnamed. A
// server names its login and the desk's application_name whoever writes.
TEST_F(ChangeHistoryTest, TheWriterIsNamedByTheProgramOrByTheServer) {
    // Only this connection is named; the second connection opened below never calls nameWriter.
    ChangeHistory::nameWriter(*m_db);
    exec(QStringLiteral("UPDATE fam SET Fio = 'Иванов И. И. (ред.)' WHERE N_kurs = 1024"));
    const Change ours = newest();
    openAgain()()->exec(QStringLiteral("DELETE FROM procd"));
    const Change other = newest();
    EXPECT_EQ(other.kind, Change::Kind::Delete);
    // On a server both records carry the same name, a login followed by " (" and the application
    // name.
    if (ScratchDatabase::onServer()) {
        EXPECT_TRUE(ours.who.contains(QStringLiteral(" ("))) << ours.who.toStdString();
        EXPECT_EQ(other.who, ours.who);
    } else {
        // On a file only our program's write carries writerName(); the other writer's record has
        // an empty name.
        EXPECT_EQ(ours.who, ChangeHistory::writerName());
        EXPECT_EQ(other.who, QString());
    }
}

TEST_F(ChangeHistoryTest, FiltersByCardTableAndLocalDays) {
    // Moves the Душ row from card 2048 to card 4096. The card filter below still finds this move
    // because the row was on 2048 before it.
    exec(QStringLiteral("UPDATE oper SET N_kurs = 4096 WHERE Naim = 'Душ'")); // moved from 2048
    ChangeFilter card;
    card.card = 2048;
    QStringList seen;
    for (const Change& c : changes(card))
        seen << QStringLiteral("%1 %2").arg(c.table).arg(int(c.kind));
    // Newest first: the move, then the fixture's three records for card 2048, two oper rows and
    // the card itself, all of one kind number.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("oper 1"), QStringLiteral("oper 0"),
                                 QStringLiteral("oper 0"), QStringLiteral("fam 0")}));

    ChangeFilter today;
    // With from and to both set to today's local date, every record written during the test must
    // fall inside.
    today.from = today.to = QDate::currentDate();
    EXPECT_EQ(changes(today).size(), changes().size());
    ChangeFilter yesterday;
    // When only one end is set, the other stays open: nothing lies on or before yesterday, and
    // nothing from tomorrow on.
    yesterday.to = QDate::currentDate().addDays(-1);
    EXPECT_TRUE(changes(yesterday).isEmpty());
    ChangeFilter tomorrow;
    tomorrow.from = QDate::currentDate().addDays(1);
    EXPECT_TRUE(changes(tomorrow).isEmpty());
}

// A pick that replaced a stored assignment, undone; the undoing is itself
// recorded, and the row cannot be put back twice over itself.
TEST_F(ChangeHistoryTest, AReplacedAssignmentIsPutBackAndTheRestoreIsRecorded) {
    openCardsAndAssignments(); // card 1024: Ванна, Осмотр, Массаж
    m_table2->edit();
    m_table2->setValue(QStringLiteral("Naim"), data::Value::text(QStringLiteral("Душ")));
    m_table2->setValue(QStringLiteral("Cena_v"), data::Value::real(120));
    m_table2->post();
    const Change replaced = newest();
    ASSERT_EQ(replaced.kind, Change::Kind::Update);
    const std::int64_t row = replaced.rowId;

    // Restoring an update writes its before values back into the same row.
    ChangeHistory::restore(*m_db, replaced.id);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Naim FROM oper WHERE Nomer = %1").arg(row)),
              replaced.before.value(QStringLiteral("Naim")).toString());
    const Change restore = newest();
    EXPECT_EQ(restore.kind, Change::Kind::Update);
    // The restore is recorded as an update that mirrors the replaced one.
    EXPECT_EQ(restore.before, replaced.after);
    EXPECT_EQ(restore.after, replaced.before);
    // A second restore of the same record is refused because the restore itself changed the row
    // after it.
    EXPECT_THAT(restoreError(replaced.id), ::testing::HasSubstr("изменена после него"));
}

TEST_F(ChangeHistoryTest, ADeletedRowComesBackUnderItsOwnIdAndNewRowsTakeTheNext) {
    exec(QStringLiteral("DELETE FROM oper WHERE Nomer = 5"));
    exec(QStringLiteral("DELETE FROM fam WHERE N_kurs = 4096"));
    const Change card = newest();
    // The assignment's delete is the record just before the card's.
    const Change assignment = changes()[1];
    ChangeHistory::restore(*m_db, assignment.id);
    ChangeHistory::restore(*m_db, card.id);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Naim FROM oper WHERE Nomer = 5")),
              QStringLiteral("Массаж"));
    EXPECT_EQ(rowsWhere(QStringLiteral("N_kurs = 1024")), 3);
    EXPECT_EQ(newest().after, card.before);
    // The card comes back under its old row id.
    EXPECT_EQ(newest().rowId, card.rowId);
    exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim) VALUES (1024, 'Ванна')"));
    // Nomer 5 is back, so the next insert takes 6 and collides with no restored row.
    EXPECT_EQ(scalar(QStringLiteral("SELECT max(Nomer) FROM oper")).toInt(), 6);
    // Restoring the same delete again is refused because the row exists again.
    EXPECT_THAT(restoreError(assignment.id), ::testing::HasSubstr("уже есть снова"));
}

TEST_F(ChangeHistoryTest, RestoresThatWouldClashAreRefusedAndChangeNothing) {
    exec(QStringLiteral("UPDATE proc SET Cena_v = 350 WHERE Nom = 1"));
    const Change first = newest();
    exec(QStringLiteral("UPDATE proc SET Cena_v = 400 WHERE Nom = 1"));
    const Change second = newest();
    exec(QStringLiteral("UPDATE fam SET Fio = 'Петров П. П. (ред.)' WHERE N_kurs = 2048"));
    const Change renamed = newest();
    exec(QStringLiteral("DELETE FROM fam WHERE N_kurs = 2048"));
    const Change removed = newest();
    const std::int64_t last = removed.id;

    // The first price change is refused because a later one exists, and the message names that
    // later record.
    EXPECT_THAT(restoreError(first.id),
                ::testing::HasSubstr(
                    QStringLiteral("(последнее изменение №%1)").arg(second.id).toStdString()));
    // The rename is refused because the row has been deleted since, and the message names the
    // delete.
    EXPECT_THAT(restoreError(renamed.id),
                ::testing::HasSubstr(
                    QStringLiteral("удалена изменением №%1").arg(removed.id).toStdString()));
    EXPECT_THAT(restoreError(removed.id - 100000), ::testing::HasSubstr("В журнале нет изменения"));
    exec(QStringLiteral("INSERT INTO procd (Naim) VALUES ('Сауна')"));
    // An insert's record has no earlier row to put back.
    EXPECT_THAT(restoreError(newest().id), ::testing::HasSubstr("возвращать нечего"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Cena_v FROM proc WHERE Nom = 1")).toDouble(), 400);
    // Only the procd insert added a record, so none of the refused restores wrote anything.
    EXPECT_EQ(newest().id, last + 1) << "nothing written but the insert";
}

// A desk changing the row holds its lock: the restore does not write under it.
TEST_F(ChangeHistoryTest, ARowADeskIsChangingIsNotRestoredUnderIt) {
    exec(QStringLiteral("UPDATE fam SET Fio = 'Сидоров С.' WHERE N_kurs = 4096"));
    const Change renamed = newest();
    openCardsAndAssignments();
    m_table1->last();
    m_table1->edit();
    // claimRow holds the row's lock while the cursor edits; cancel releases it, and only then does
    // the restore go through.
    m_table1->claimRow();
    EXPECT_THAT(restoreError(renamed.id), ::testing::HasSubstr("Запись занята"));
    m_table1->cancel();
    ChangeHistory::restore(*m_db, renamed.id);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Fio FROM fam WHERE N_kurs = 4096")),
              QStringLiteral("Сидоров С. С."));
}

// A program killed between its writes leaves every acknowledged row with its
// record, and no record of a row that is not there.
TEST_F(ChangeHistoryTest, NoChangeWithoutItsRecordAcrossAKill) {
    // The child writes one byte after each post returns, so every byte the parent reads stands for
    // a committed row.
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child inserts without end on its own connection. _exit leaves without running atexit
    // handlers or static destructors inherited from the parent.
    if (child == 0) {
        ::close(acks[0]);
        auto db = openAgain()();
        data::TableCursor oper(QStringLiteral("Table2"));
        oper.setDatabase(db);
        oper.setTableName(QStringLiteral("oper.db"));
        try {
            oper.open();
            for (int i = 0;; ++i) {
                oper.insert();
                oper.setValue(QStringLiteral("N_kurs"), data::Value::real(1024));
                oper.setValue(QStringLiteral("Naim"),
                              data::Value::text(QStringLiteral("Душ %1").arg(i)));
                oper.post();
                const char ack = 'a';
                if (::write(acks[1], &ack, 1) != 1)
                    ::_exit(1);
            }
        } catch (...) {
            ::_exit(2);
        }
    }
    ::close(acks[1]);
    char ack = 0;
    int acknowledged = 0;
    // After forty acknowledgements, SIGKILL stops the child, which cannot catch it, most likely in
    // the middle of another insert.
    while (acknowledged < 40 && ::read(acks[0], &ack, 1) == 1)
        ++acknowledged;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(acks[0]);

    // Counts are read on a fresh connection after the child is gone.
    auto db = openAgain()();
    const auto count = [&](const QString& sql) {
        data::Statement s(*db, sql);
        // Returns -1 if the statement yields no row.
        return s.step() ? s.columnInt64(0) : -1;
    };
    const std::int64_t rows =
        count(QStringLiteral("SELECT count(*) FROM oper WHERE Naim LIKE 'Душ %'"));
    // The rows may outnumber the acknowledgements by an insert that committed before its byte was
    // read.
    EXPECT_GE(rows, acknowledged);
    // RowNo above 5 leaves out the fixture's assignments. Each surviving row must have exactly one
    // insert record, so no record is left for a row that is not there.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM history WHERE TableName = 'oper' AND "
                                   "Op = 'insert' AND RowNo > 5")),
              rows);
    // No surviving row is without its record.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM oper o WHERE Naim LIKE 'Душ %' AND NOT "
                                   "EXISTS (SELECT 1 FROM history h WHERE h.TableName = 'oper' "
                                   "AND h.RowNo = o.Nomer)")),
              0);
}

// Upgrade brings the history to a database made before it, and makes again
// the triggers of a table that lost them or the table its triggers write to,
// which check reports.
TEST_F(ChangeHistoryTest, UpgradeAddsTheHistoryAndCheckFindsATableNoLongerRecorded) {
    dropChangeHistory(*m_db);
    EXPECT_FALSE(ChangeHistory::present(*m_db));
    // A database without the history counts as older, not broken, so check reports nothing.
    EXPECT_TRUE(data::clinic::check(*m_db).isEmpty());
    EXPECT_THAT(data::clinic::upgrade(*m_db).done.join(u'\n').toStdString(),
                ::testing::HasSubstr("создан журнал изменений"));
    exec(QStringLiteral("DELETE FROM procd"));
    EXPECT_EQ(newest().table, QStringLiteral("procd"));

    // On a server, dropping the trigger function with CASCADE drops its triggers. On a file only
    // the update trigger goes, and check must still notice it.
    if (ScratchDatabase::onServer())
        exec(QStringLiteral("DROP FUNCTION history_of_oper() CASCADE"));
    else
        exec(QStringLiteral("DROP TRIGGER history_of_oper_update"));
    EXPECT_THAT(data::clinic::check(*m_db).join(u'\n').toStdString(),
                ::testing::HasSubstr("изменения таблицы «oper» не записываются в журнал"));
    EXPECT_THAT(data::clinic::upgrade(*m_db).done.join(u'\n').toStdString(),
                ::testing::HasSubstr("восстановлена запись изменений таблиц «oper»"));
    EXPECT_TRUE(data::clinic::check(*m_db).isEmpty());
    exec(QStringLiteral("UPDATE oper SET Cena_v = 1 WHERE Nomer = 1"));
    EXPECT_EQ(newest().kind, Change::Kind::Update);

    // With the history table gone, the triggers still write to it. Check reports this, and upgrade
    // makes the table again so deletes are recorded once more.
    exec(QStringLiteral("DROP TABLE history"));
    EXPECT_THAT(data::clinic::check(*m_db).join(u'\n').toStdString(),
                ::testing::HasSubstr("нет таблицы журнала изменений «history», в которую пишут"));
    data::clinic::upgrade(*m_db);
    exec(QStringLiteral("DELETE FROM fam WHERE N_kurs = 4096"));
    EXPECT_EQ(newest().kind, Change::Kind::Delete);
}

} // namespace
