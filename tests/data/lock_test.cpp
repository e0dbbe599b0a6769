/*
 * Tests row locks and the refusals a cursor meets when another connection writes to the same
 * database file or server. Cursors come from CursorFixture and share one connection. OtherProgram
 * forks a child with its own connection that takes one row lock and reports back over a pipe, so
 * locks held by a separate process can be checked, including after that process is killed. Other
 * tests have a second connection switch writes off, hold the whole database, or change rows
 * directly. Each refused post must leave the cursor in its state with its pending values.
 */
#include "cursor_fixture.h"

#include "data/errors.h"
#include "data/row_lock.h"

#include <QDeadlineTimer>
#include <QThread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

using data::TableCursor;
using data::Value;
using State = data::Dataset::State;

namespace {

// The base refusal text. On a server the holder's desk name is appended to it.
const char kLocked[] = "Запись занята: её изменяет другой пользователь";

// Another program on the same database: a child process that opens the
// database for itself, takes one row lock, reports whether it got it, and
// holds it until it is told to go or is killed.
class OtherProgram {
public:
    using Open = std::function<std::shared_ptr<data::Database>()>;

    // Two pipes connect the processes. up carries the child's one-byte answer, 'y' if it got the
    // lock. The child then blocks reading down until the parent closes its end in finish() or
    // kills it. The constructor waits for that answer, so locked() is settled once it returns. If
    // a pipe cannot be made, no child starts and locked() stays false.
    OtherProgram(const Open& open, const QString& table, std::int64_t rowId) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            // Starting at 'n' means a throw from open or lock still sends an answer from the
            // catch, so the parent never waits forever.
            char got = 'n';
            try {
                const auto db = open();
                const auto locks = db->rowLocks();
                locks->lock(table, rowId);
                got = 'y';
                (void)!::write(up[1], &got, 1);
                // Blocks while holding the lock. When read returns, the child leaves through
                // _exit, which skips destructors of the objects copied from the parent.
                char go;
                (void)!::read(down[0], &go, 1);
            } catch (...) {
                (void)!::write(up[1], &got, 1);
            }
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        m_up = up[0];
        m_down = down[1];
        char got = 'n';
        // A read of 0 bytes, from a child that ended without writing, counts as not locked, just
        // like 'n'.
        m_locked = ::read(m_up, &got, 1) == 1 && got == 'y';
    }
    // Because the destructor reaps the child, a temporary OtherProgram has let its lock go by the
    // end of its full expression.
    ~OtherProgram() { finish(); }
    bool locked() const { return m_locked; }
    // SIGKILL gives the child no chance to unlock, so its lock can go only through the process
    // ending.
    void kill() {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        finish();
    }
    // Closing m_down ends the child's blocking read, and waitpid then reaps it. Resetting m_pid
    // makes a second call, such as kill followed by the destructor, do nothing.
    void finish() {
        if (m_pid <= 0)
            return;
        ::close(m_down);
        ::close(m_up);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_up = -1;
    int m_down = -1;
    bool m_locked = false;
};

} // namespace

// A row is taken when the user starts changing it, not when the cursor merely
// enters Edit: a pick must not hold the card against other desks.
void startChanging(TableCursor& t) {
    t.edit();
    // claimRow is where a held row is refused. startChangingOnceFree catches that refusal as
    // RowLockedError.
    t.claimRow();
}

// A killed program's file lock goes with it at once; its server process ends
// a moment later, and only then do its locks go.
void startChangingOnceFree(TableCursor& t) {
    // Retries every 20 ms for up to 5 s. After the deadline the last RowLockedError is rethrown,
    // so the test fails with the refusal instead of hanging. Any other exception passes straight
    // through.
    QDeadlineTimer deadline(5000);
    for (;;) {
        try {
            startChanging(t);
            return;
        } catch (const data::RowLockedError&) {
            if (deadline.hasExpired())
                throw;
            QThread::msleep(20);
        }
    }
}

struct ReleaseCase {
    const char* name;
    // One way for the editing cursor to give up its row; each case must free the lock on the row
    // it was editing.
    std::function<void(TableCursor&)> release;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) {
    *os << c.name;
}

class RowLockReleaseTest : public CursorFixture,
                           public ::testing::WithParamInterface<ReleaseCase> {};

// Two cursors on the same table and connection. table3 is refused both changing and deleting the
// row table19 holds, yet it can change the next row.
TEST_P(RowLockReleaseTest, EditedRowIsRefusedToAnotherCursorUntilReleased) {
    auto table19 = cursor(QStringLiteral("Table19"), QStringLiteral("proc.DB"));
    auto table3 = cursor(QStringLiteral("Table3"), QStringLiteral("proc.DB"));
    table19->open();
    table3->open();
    table19->edit();
    table19->setValue(QStringLiteral("Cena_v"), Value::real(310));

    EXPECT_EQ(message([&] { startChanging(*table3); }), kLocked);
    EXPECT_EQ(table3->state(), State::Browse);
    EXPECT_EQ(message([&] { table3->remove(); }), kLocked);
    // Still 3 rows: the refused remove left the row in place.
    EXPECT_EQ(table3->rowCount(), 3);
    table3->next();
    startChanging(*table3); // another row is free
    table3->cancel();
    // Cancel lets go of the second row, and first() returns to the contested row.
    table3->first();

    GetParam().release(*table19);
    // Reloads the row set after the release. In the Delete case, table3's current row is then no
    // longer the deleted one.
    table3->refresh();
    startChanging(*table3);
    EXPECT_EQ(table3->state(), State::Edit);
}

const ReleaseCase kReleaseCases[] = {
    {"Post", [](TableCursor& t) { t.post(); }},
    {"Cancel", [](TableCursor& t) { t.cancel(); }},
    {"Close", [](TableCursor& t) { t.close(); }},
    {"Delete", [](TableCursor& t) { t.remove(); }},
};

INSTANTIATE_TEST_SUITE_P(Ways, RowLockReleaseTest, ::testing::ValuesIn(kReleaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

using RowLockProcessTest = CursorFixture;

TEST_F(RowLockProcessTest, RowLockedByAnotherProgramIsRefusedUntilThatProgramDies) {
    auto table19 = cursor(QStringLiteral("Table19"), QStringLiteral("proc.DB"));
    table19->open();
    // The child locks the same row id of table proc that table19 is on.
    OtherProgram other(openAgain(), QStringLiteral("proc"), table19->rowId());
    ASSERT_TRUE(other.locked());
    // A server names the desk that holds the row, by its connection's name.
    const std::string refusal = ScratchDatabase::onServer()
                                    ? std::string(kLocked) + ", рабочее место «procdesk-test»"
                                    : std::string(kLocked);
    EXPECT_EQ(message([&] { startChanging(*table19); }), refusal);
    EXPECT_EQ(table19->state(), State::Browse);
    other.kill();
    // The kill's lock may linger for a moment, so this retries rather than expecting the row to be
    // free at once.
    startChangingOnceFree(*table19);
    EXPECT_EQ(table19->state(), State::Edit);
}

TEST_F(RowLockProcessTest, AnotherProgramCannotLockARowThisOneEdits) {
    auto table19 = cursor(QStringLiteral("Table19"), QStringLiteral("proc.DB"));
    table19->open();
    startChanging(*table19);
    // Refused because this cursor holds the row. Each temporary child is reaped before the next
    // line.
    EXPECT_FALSE(OtherProgram(openAgain(), QStringLiteral("proc"), table19->rowId()).locked());
    EXPECT_TRUE(OtherProgram(openAgain(), QStringLiteral("fam"), table19->rowId()).locked())
        << "the same row id of another table is another row";
    table19->post();
    // After post, the row's lock is gone and another program can take it.
    EXPECT_TRUE(OtherProgram(openAgain(), QStringLiteral("proc"), table19->rowId()).locked());
}

// ------------------------------------------------ refusals by the engine

using CursorRefusedPostTest = CursorFixture;

// What makes a connection refuse writes, and how another program holds the
// whole database for a moment, on the engine the tests run on.
QString readOnly(bool on) {
    if (ScratchDatabase::onServer())
        return on ? QStringLiteral("SET default_transaction_read_only = on")
                  : QStringLiteral("SET default_transaction_read_only = off");
    return on ? QStringLiteral("PRAGMA query_only = 1") : QStringLiteral("PRAGMA query_only = 0");
}

// Both statements leave a transaction open on the other connection until the COMMIT the test
// sends. Until then, this connection's writes to oper have to wait.
QString holdEverything() {
    return ScratchDatabase::onServer()
               ? QStringLiteral("BEGIN; LOCK TABLE oper IN ACCESS EXCLUSIVE MODE")
               : QStringLiteral("BEGIN EXCLUSIVE");
}

TEST_F(CursorRefusedPostTest, ReadOnlyDatabaseKeepsTheRowPendingWithItsValues) {
    openCardsAndAssignments();
    m_db->exec(readOnly(true));
    const std::string refused =
        QStringLiteral("База данных «%1» открыта только для чтения: изменения не сохранены")
            .arg(m_path)
            .toStdString();

    m_table2->edit();
    m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    // The refused post leaves the row in Edit with the value still set.
    EXPECT_EQ(message([&] { m_table2->post(); }), refused);
    EXPECT_EQ(m_table2->state(), State::Edit);
    EXPECT_TRUE(m_table2->isModified());
    EXPECT_EQ(m_table2->value(QStringLiteral("Naim")), Value::text(QStringLiteral("Грязи")));
    m_table2->cancel();

    m_table2->insert();
    m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    // Moving off a changed inserted row posts it. When that post is refused, the cursor stays on
    // the new row in Insert.
    EXPECT_EQ(message([&] { m_table2->next(); }), refused) << "finishing a changed row posts it";
    EXPECT_EQ(m_table2->state(), State::Insert);
    EXPECT_EQ(m_table2->value(QStringLiteral("Naim")), Value::text(QStringLiteral("Грязи")));
    // The new row keeps the N_kurs value it was given on insert through the refusal.
    EXPECT_EQ(m_table2->value(QStringLiteral("N_kurs")), Value::real(1024));

    // Once writes are allowed again, the same pending row posts and is stored exactly once.
    m_db->exec(readOnly(false));
    m_table2->post();
    EXPECT_EQ(rowsWhere(QStringLiteral("Naim = 'Грязи'")), 1);
}

TEST_F(CursorRefusedPostTest, DatabaseHeldByAnotherProgramFailsAfterTheWaitAndKeepsTheRow) {
    openCardsAndAssignments();
    // A 50 ms busy wait makes the refusal arrive quickly instead of blocking the test.
    m_db->setBusyTimeout(50);
    auto other = openAgain()();
    m_table2->edit();
    m_table2->setValue(QStringLiteral("Cena_v"), Value::real(160));
    // The hold is taken after the edit starts, so only the post meets it.
    other->exec(holdEverything());
    EXPECT_EQ(message([&] { m_table2->post(); }),
              QStringLiteral("База данных «%1» занята другой программой, повторите попытку")
                  .arg(m_path)
                  .toStdString());
    EXPECT_EQ(m_table2->state(), State::Edit);
    EXPECT_EQ(m_table2->value(QStringLiteral("Cena_v")), Value::real(160));
    other->exec(QStringLiteral("COMMIT"));
    m_table2->post();
    // After the other connection commits, the same pending value of 160 is stored.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Cena_v FROM oper WHERE Nomer = 2")),
              QStringLiteral("160"));
}

// ------------------------------------------------- another program's writes

// Another program writes without taking the row locks (its own SQL, or a desk
// whose connection was lost and came back): nothing of it is overwritten, and
// nothing is stored that its change would leave without a card.
struct OtherWriterCase {
    const char* name;
    const char* elsewhere; // what the other program does meanwhile
    // The exact message the post must fail with.
    const char* refusal;
};

void PrintTo(const OtherWriterCase& c, std::ostream* os) {
    *os << c.name;
}

class CursorEditOverwriteTest : public CursorFixture,
                                public ::testing::WithParamInterface<OtherWriterCase> {};

TEST_P(CursorEditOverwriteTest, IsRefusedAndTheEditStaysPending) {
    openCardsAndAssignments();
    // The elsewhere SQL targets Nomer 2, so the cursor must be on that row for it to touch the
    // edited row.
    ASSERT_EQ(nomer(*m_table2), 2);
    m_table2->edit();
    m_table2->setValue(QStringLiteral("Cena_v"), Value::real(160));
    openAgain()()->exec(QString::fromUtf8(GetParam().elsewhere));
    EXPECT_EQ(message([&] { m_table2->post(); }), GetParam().refusal);
    EXPECT_EQ(m_table2->state(), State::Edit);
    EXPECT_EQ(m_table2->value(QStringLiteral("Cena_v")), Value::real(160));
    // Nothing was written: no row holds the pending 160.
    EXPECT_EQ(rowsWhere(QStringLiteral("Cena_v = 160")), 0);
    m_table2->cancel();
    // Cancel drops the pending 160.
    EXPECT_NE(m_table2->value(QStringLiteral("Cena_v")), Value::real(160));
}

INSTANTIATE_TEST_SUITE_P(
    Elsewhere, CursorEditOverwriteTest,
    ::testing::Values(
        OtherWriterCase{"Changed", "UPDATE oper SET Cena_v = 999 WHERE Nomer = 2",
                        "Запись изменена на другом рабочем месте, пока вы её правили: ваши "
                        "изменения не записаны. Отмените правку, чтобы увидеть новые значения"},
        OtherWriterCase{"Deleted", "DELETE FROM oper WHERE Nomer = 2",
                        "Запись не найдена: её удалил другой пользователь"}),
    [](const auto& info) { return std::string(info.param.name); });

class CursorOrphanTest : public CursorFixture,
                         public ::testing::WithParamInterface<OtherWriterCase> {};

// The card an assignment is inserted under is renumbered or deleted by another connection before
// the post. The post must fail with the configured message and store nothing.
TEST_P(CursorOrphanTest, AnAssignmentIsNotStoredForACardChangedElsewhere) {
    openCardsAndAssignments();
    // Because the expected text is set here, the test checks that the cursor reports whatever
    // message it was given.
    m_table2->setMasterChangedMessage(QString::fromUtf8(GetParam().refusal));
    m_table2->insert();
    m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    openAgain()()->exec(QString::fromUtf8(GetParam().elsewhere));
    EXPECT_EQ(message([&] { m_table2->post(); }), GetParam().refusal);
    EXPECT_EQ(m_table2->state(), State::Insert);
    EXPECT_EQ(rowsWhere(QStringLiteral("Naim = 'Грязи'")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Elsewhere, CursorOrphanTest,
    ::testing::Values(
        OtherWriterCase{"Renumbered", "UPDATE fam SET N_kurs = 1025 WHERE N_kurs = 1024",
                        "Карту изменили"},
        OtherWriterCase{"Deleted", "DELETE FROM fam WHERE N_kurs = 1024", "Карту удалили"}),
    [](const auto& info) { return std::string(info.param.name); });

// A card this program is changing holds its lock, so no one else changes it:
// its new rows are stored before the card itself.
using CursorOtherWriterTest = CursorFixture;

// Posting a new card 8192 also stores its pending assignment under that card's number.
TEST_F(CursorOtherWriterTest, ANewCardsRowsAreStoredBeforeTheCard) {
    openCardsAndAssignments();
    m_table1->insert();
    m_table1->setValue(QStringLiteral("N_kurs"), Value::real(8192));
    m_table2->insert();
    m_table2->setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Грязи")));
    m_table1->post();
    EXPECT_EQ(rowsWhere(QStringLiteral("Naim = 'Грязи' AND N_kurs = 8192")), 1);
}
