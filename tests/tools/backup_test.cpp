// procdesk-db backup and restore: a copy made while another program writes,
// a restore that waits for every program to close the database, keeps what
// it replaces and refuses a bad copy with nothing replaced; the same round
// trip on the test server through pg_dump and pg_restore.
#include "db_tool_support.h"

#include "support/qt_printers.h"
#include "support/scratch_database.h"

#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/errors.h"
#include "data/postgresql/pg_engine.h"
#include "data/sqlite/file_row_locks.h"
#include "tools/procdesk-db/db_tool.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Inode number of the file, or 0 when stat fails. A restore that keeps the inode wrote into the
// existing file instead of putting a new one in its place.
ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// SHA-256 of the whole file, or an empty array when it cannot be opened, so a target that does not
// exist compares equal before and after as well.
QByteArray digestOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The first column of the first row as an integer, or -1 when the query gives no row.
qint64 count(data::Database& db, const QString& sql) {
    data::Statement s(db, sql);
    return s.step() ? s.columnInt64(0) : -1;
}

// Another program on the database: a child process that opens it with the
// data layer, as the desk does, and keeps it open until it is killed; with
// `write` it also posts a card and its assignment in one transaction, over
// and over, numbered 1, 2, 3...
class OtherProgram {
public:
    // The pipe lets the parent wait until the child has the database open: the child writes one
    // byte only after openFile returns. ready() is false when the pipe or the fork failed, or when
    // the child ended before writing.
    OtherProgram(const QString& file, bool write) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            // Opened after the fork, so the connection belongs to the child alone.
            auto db = data::Database::openFile(file);
            if (::write(ready[1], "!", 1) != 1)
                ::_exit(1);
            // With write false the loop never runs, and the child only pauses with the database
            // open. With write true it loops until it is killed.
            for (qint64 i = 1; write; ++i) {
                data::Transaction t(*db);
                data::Statement card(
                    *db, QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (?1, 'Писатель')"));
                // Both rows of a transaction get N_kurs 1000000 + i, so writerNumbers recovers i
                // from either table and the two lists can be compared.
                card.bind(1, data::Value::real(double(1000000 + i)));
                card.step();
                data::Statement item(
                    *db, QStringLiteral("INSERT INTO oper (N_kurs, Naim) VALUES (?1, 'запись')"));
                item.bind(1, data::Value::real(double(1000000 + i)));
                item.step();
                // Both inserts commit together, so any copy holds either both rows for a given i
                // or neither.
                t.commit();
            }
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        // read returns 0 when the child ends before writing, which leaves m_ready false.
        m_ready = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~OtherProgram() { stop(); }

    bool ready() const { return m_pid > 0 && m_ready; }
    // SIGKILL gives the child no chance to close the database, and waitpid reaps it. Setting m_pid
    // to -1 makes a second stop(), such as the destructor's, do nothing.
    void stop() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

// The writer's cards in a database, as the numbers it gave them.
QList<qint64> writerNumbers(data::Database& db, const QString& table) {
    // N_kurs above 1000000 marks the writer's rows; subtracting 1000000 gives back 1, 2, 3 and so
    // on, in order.
    data::Statement s(db, QStringLiteral("SELECT N_kurs - 1000000 FROM %1 WHERE N_kurs > 1000000 "
                                         "ORDER BY N_kurs")
                              .arg(table));
    QList<qint64> numbers;
    while (s.step())
        numbers << s.columnInt64(0);
    return numbers;
}

class BackupTest : public ::testing::Test {
protected:
    // Each test gets an alias "clinic" for a file in its own folder, filled with the demo data,
    // and an empty backups folder beside it.
    void SetUp() override {
        m_file = m_aliases.addFile(QStringLiteral("clinic"));
        ASSERT_EQ(run({QStringLiteral("create")}).code, dbtool::Ok);
        ASSERT_EQ(run({QStringLiteral("demo")}).code, dbtool::Ok);
        ASSERT_TRUE(QDir().mkpath(backupDir()));
    }
    // The arguments are taken by value, so appending the alias changes only this copy.
    ToolRun run(QStringList args) {
        return runTool(args << QStringLiteral("--alias") << QStringLiteral("clinic"));
    }
    QString backupDir() const { return m_aliases.folder().filePath(QStringLiteral("backups")); }
    QString backupFile() const { return backupDir() + QStringLiteral("/yesterday.sqlite"); }
    // A restore keeps what it replaced in the folder of the copy it restored from, under the name
    // clinic.replaced- followed by a stamp.
    QStringList replacedFiles() const {
        return QDir(backupDir()).entryList({QStringLiteral("clinic.replaced-*")}, QDir::Files);
    }
    std::shared_ptr<data::Database> live() const { return data::Database::openFile(m_file); }
    // A reader beside a writer that commits in a tight loop: on a loaded
    // machine it may wait longer than a desk's few seconds for its turn.
    std::shared_ptr<data::Database> patient() const {
        // Tries to open the database again for up to a minute. Each attempt that throws
        // EngineError while the writer holds the file is repeated, and the last error is rethrown
        // once the deadline has passed.
        QDeadlineTimer deadline(60000);
        for (;;) {
            try {
                auto db = live(); // reads the schema within a desk's wait
                // Later statements on this connection wait up to a minute for the writer instead
                // of failing.
                db->setBusyTimeout(60000);
                return db;
            } catch (const data::EngineError&) {
                if (deadline.hasExpired())
                    throw;
            }
        }
    }

    AliasFile m_aliases;
    QString m_file;
};

// Big enough (several megabytes) for the copy to take several chunks, each of
// which the writer may get in between.
TEST_F(BackupTest, ACopyMadeWhileAnotherProgramWritesIsWholeAndHoldsAPrefixOfItsWrites) {
    {
        // 30000 rows, each with a 35-character string, make the file several megabytes before the
        // writer starts.
        auto db = live();
        // One transaction, so the 30000 inserts commit once.
        db->exec(QStringLiteral("BEGIN"));
        data::Statement pad(*db, QStringLiteral("INSERT INTO oper (N_kurs, Naim) VALUES "
                                                "(?1, printf('%.35c', 'w'))"));
        for (int i = 0; i < 30000; ++i) {
            pad.bind(1, data::Value::real(500000 + i));
            pad.step();
            // reset lets the statement run again with the next bound number.
            pad.reset();
        }
        db->exec(QStringLiteral("COMMIT"));
    }
    OtherProgram writer(m_file, true);
    ASSERT_TRUE(writer.ready());
    qint64 before = 0;
    // Waits up to 500 rounds of 10 ms for the writer to commit 20 cards, so the backup surely
    // starts while the writer is writing.
    for (int i = 0; i < 500 && before < 20; ++i) {
        ::usleep(10000);
        before = writerNumbers(*patient(), QStringLiteral("fam")).size();
    }
    ASSERT_GE(before, 20) << "the writer is writing";

    // The backup runs while the child is still committing.
    const ToolRun made = run({QStringLiteral("backup"), backupFile()});
    // Counted straight after the backup, before the writer stops, so the copy can hold no more
    // cards than this.
    const qint64 after = writerNumbers(*patient(), QStringLiteral("fam")).size();
    writer.stop();
    ASSERT_EQ(made.code, dbtool::Ok) << made;
    EXPECT_EQ(made.out, QStringLiteral("Резервная копия базы данных «%1» (псевдоним «clinic») "
                                       "записана в «%2»\n")
                            .arg(m_file, backupFile()));
    EXPECT_EQ(modeOf(backupFile()), 0600);
    // Only the copy is left in the folder: no hidden or temporary file remains from making it.
    EXPECT_TRUE(QDir(backupDir()).entryList(QDir::Hidden | QDir::Files).size() == 1)
        << "nothing but the copy is left: "
        << QDir(backupDir()).entryList(QDir::Hidden | QDir::Files).join(u' ').toStdString();

    auto copy = data::Database::openFile(backupFile());
    // check returns no complaints for a copy that is whole and has the clinic schema.
    EXPECT_EQ(data::clinic::check(*copy), QStringList()) << "integrity and schema";
    const QList<qint64> cards = writerNumbers(*copy, QStringLiteral("fam"));
    // The assignments match the cards number for number, so no transaction was split by the copy.
    EXPECT_EQ(writerNumbers(*copy, QStringLiteral("oper")), cards) << "whole transactions only";
    ASSERT_FALSE(cards.isEmpty());
    EXPECT_EQ(cards.front(), 1);
    // The numbers start at 1 and the last equals the count, so none is missing; for example, 57
    // cards numbered 1 to 57.
    EXPECT_EQ(cards.back(), cards.size()) << "no gaps: a prefix of what the writer committed";
    // The copy holds at least what was committed before the backup started, and at most what was
    // committed by the time it ended.
    EXPECT_GE(cards.size(), before);
    EXPECT_LE(cards.size(), after);
    // All the padding rows made before the writer started are in the copy.
    EXPECT_EQ(count(*copy, QStringLiteral("SELECT count(*) FROM oper WHERE N_kurs >= 500000 "
                                          "AND N_kurs < 530000")),
              30000);
}

// Never over a database somebody works on; an earlier copy of the same name
// is replaced, private whatever it was.
TEST_F(BackupTest, NeverWritesOverADatabaseButReplacesAnEarlierCopy) {
    // A second alias with a database of its own, which the tool must also refuse to write over.
    const QString other = m_aliases.addFile(QStringLiteral("other"));
    ASSERT_EQ(
        runTool({QStringLiteral("create"), QStringLiteral("--alias"), QStringLiteral("other")})
            .code,
        dbtool::Ok);
    // A file no alias names, kept open by this program: the tool must still see it as a database
    // in use.
    const QString unlisted = m_aliases.folder().filePath(QStringLiteral("unlisted.sqlite"));
    data::Database::openFile(unlisted, true);
    const auto held = data::Database::openFile(unlisted);
    auto holder = live(); // the alias's lock file exists while a program has it open

    const struct {
        const char* name;
        QString target;
        QString said;
    } refused[] = {
        {"its own database", m_file, QStringLiteral("база данных псевдонима «clinic»")},
        {"its lock file", m_file + QStringLiteral("-locks"),
         QStringLiteral("база данных псевдонима «clinic»")},
        {"another alias's database", other, QStringLiteral("база данных псевдонима «other»")},
        {"a database a program has open", unlisted,
         QStringLiteral("открыт программой как база данных")},
        {"a folder", backupDir(), QStringLiteral("каталог")},
    };
    // Each refusal fails with its message and leaves the target exactly as it was, byte for byte.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const QByteArray digest = digestOf(c.target);
        const ToolRun r = run({QStringLiteral("backup"), c.target});
        EXPECT_EQ(r.code, dbtool::Failed) << r;
        EXPECT_TRUE(r.err.contains(c.said)) << r;
        EXPECT_EQ(digestOf(c.target), digest);
    }

    // An earlier file under the copy's name, readable by others, is replaced by the copy and comes
    // out with mode 0600.
    QFile earlier(backupFile());
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier copy");
    earlier.close();
    ::chmod(QFile::encodeName(backupFile()).constData(), 0644);
    const ToolRun r = run({QStringLiteral("backup"), backupFile()});
    ASSERT_EQ(r.code, dbtool::Ok) << r;
    EXPECT_EQ(modeOf(backupFile()), 0600);
    EXPECT_EQ(clinicRows(*data::Database::openFile(backupFile())), clinicRows(*holder));
}

TEST_F(BackupTest, RestoreBringsBackTheRowsAndKeepsWhatItReplacedBeside) {
    ASSERT_EQ(run({QStringLiteral("backup"), backupFile()}).code, dbtool::Ok);
    // The rows at the time of the backup.
    const auto yesterday = clinicRows(*live());
    {
        auto db = live();
        // Half the assignments deleted and one card added, so today's rows differ from the copy's.
        db->exec(QStringLiteral("DELETE FROM oper WHERE Nomer % 2 = 0"));
        db->exec(
            QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (9999, 'Сегодняшний С. С.')"));
    }
    const auto today = clinicRows(*live());
    ASSERT_NE(today, yesterday);
    // The inode before the restore, so the check after it can tell that the file itself was not
    // replaced.
    const ino_t inode = inodeOf(m_file);

    const ToolRun r = run({QStringLiteral("restore"), backupFile()});
    ASSERT_EQ(r.code, dbtool::Ok) << r;
    EXPECT_EQ(clinicRows(*live()), yesterday);
    EXPECT_EQ(inodeOf(m_file), inode) << "the file every desk opens stays the same file";
    EXPECT_EQ(modeOf(m_file), 0600);

    const QStringList replaced = replacedFiles();
    ASSERT_EQ(replaced.size(), 1) << r;
    // The stamp is a UTC time: eight digits for the date, T, six for the time, then Z.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^clinic\\.replaced-\\d{8}T\\d{6}Z\\.sqlite$"))
                    .match(replaced.front())
                    .hasMatch())
        << replaced.front().toStdString();
    const QString kept = QDir(backupDir()).filePath(replaced.front());
    EXPECT_EQ(modeOf(kept), 0600);
    // The kept file holds today's rows, the ones the restore replaced.
    EXPECT_EQ(clinicRows(*data::Database::openFile(kept)), today);
    EXPECT_EQ(r.out, QStringLiteral("База данных «%1» (псевдоним «clinic») восстановлена из копии "
                                    "«%2»\nПрежнее содержимое базы данных сохранено в «%3»\n")
                         .arg(m_file, backupFile(), kept));
    EXPECT_EQ(run({QStringLiteral("check")}).code, dbtool::Ok);
}

TEST_F(BackupTest, RestoreIsRefusedWhileAnyProgramHasTheDatabaseOpen) {
    ASSERT_EQ(run({QStringLiteral("backup"), backupFile()}).code, dbtool::Ok);
    live()->exec(QStringLiteral("DELETE FROM oper"));
    const auto today = clinicRows(*live());
    // The exact message for both kinds of holder below.
    const QString refusal =
        QStringLiteral("procdesk-db: База данных «%1» открыта другой программой: закройте её и "
                       "повторите\n")
            .arg(m_file);

    // Two kinds of holder: a separate process, and a connection within this one. Each holds the
    // database for one pass and lets go when holding goes out of scope.
    const struct {
        const char* name;
        std::function<std::shared_ptr<void>()> hold;
    } holders[] = {
        {"another program", [&] { return std::make_shared<OtherProgram>(m_file, false); }},
        {"a connection of this program", [&] { return std::shared_ptr<void>(live()); }},
    };
    for (const auto& h : holders) {
        SCOPED_TRACE(h.name);
        auto holding = h.hold();
        const ToolRun r = run({QStringLiteral("restore"), backupFile()});
        EXPECT_EQ(r.code, dbtool::Failed) << r;
        EXPECT_EQ(r.err, refusal);
        // The refused restore leaves the rows as they were.
        EXPECT_EQ(clinicRows(*live()), today);
    }
    // Neither refusal left a replaced file behind.
    EXPECT_EQ(replacedFiles(), QStringList());
    const ToolRun closed = run({QStringLiteral("restore"), backupFile()});
    // Once both holders are gone, the same restore goes through.
    EXPECT_EQ(closed.code, dbtool::Ok) << closed << "once every program has closed it";
}

// A restore under way keeps new programs out as well: they are told why.
TEST_F(BackupTest, AProgramOpeningTheDatabaseDuringARestoreIsToldToWait) {
    // takeAlone stands for a restore under way. It succeeds because nothing has the file open, and
    // while it is held, opening the database throws with the message below.
    auto alone = data::sqlite::FilePresence::takeAlone(m_file);
    ASSERT_TRUE(alone);
    try {
        live();
        FAIL() << "opened during a restore";
    } catch (const data::DatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("База данных «%1» восстанавливается из резервной "
                                              "копии: повторите, когда восстановление закончится")
                                   .arg(m_file));
    }
}

TEST_F(BackupTest, RestoreRefusesABadCopyAndReplacesNothing) {
    ASSERT_EQ(run({QStringLiteral("backup"), backupFile()}).code, dbtool::Ok);
    const QString dir = backupDir();
    // Writes the bytes to a file of that name in the backups folder and returns its path.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(QDir(dir).filePath(QString::fromUtf8(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    QFile good(backupFile());
    good.open(QIODevice::ReadOnly);
    QByteArray damagedBytes = good.readAll();
    // Every page past the first few scribbled over: the schema reads, the
    // tables do not.
    for (qsizetype i = 4 * 4096; i < damagedBytes.size(); i += 97)
        damagedBytes[i] = char(0x5a);
    // The first four 4096-byte pages stay whole, so the file opens as a database, and the restore
    // has to find the damage past them.
    const QString damaged = write("damaged.sqlite", damagedBytes);
    const QString text = write("notes.txt", "не база данных\n");
    const QString foreign = QDir(dir).filePath(QStringLiteral("foreign.sqlite"));
    // A sound SQLite database with a table of its own, but none of the clinic's tables.
    data::Database::openFile(foreign, true)->exec(QStringLiteral("CREATE TABLE t (x)"));

    // Rows and digest of the live file before the attempts, to show that no refused restore
    // touched it.
    const auto before = clinicRows(*live());
    const QByteArray digest = digestOf(m_file);
    const struct {
        const char* name;
        QString file;
        QString said;
    } cases[] = {
        {"not a database", text, QStringLiteral("не является базой данных")},
        {"damaged", damaged, QStringLiteral("не годится для восстановления")},
        {"another program's database", foreign, QStringLiteral("нет таблицы «fam»")},
        {"missing", QDir(dir).filePath(QStringLiteral("none.sqlite")),
         QStringLiteral("Файл резервной копии «%1» не найден")
             .arg(QDir(dir).filePath(QStringLiteral("none.sqlite")))},
    };
    // Each bad copy is refused with its own message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = run({QStringLiteral("restore"), c.file});
        EXPECT_EQ(r.code, dbtool::Failed) << r;
        EXPECT_TRUE(r.err.contains(c.said)) << r;
    }
    EXPECT_EQ(digestOf(m_file), digest);
    EXPECT_EQ(clinicRows(*live()), before);
    EXPECT_EQ(replacedFiles(), QStringList());
}

// ---------------------------------------------------------------- the server

// A database of its own on the test server: a restore looks at every session
// on its database, and the other tests' schemas share the usual one.
class ServerBackupTest : public ::testing::Test {
protected:
    // Skipped when the test command started no server. Otherwise a database named after the
    // process is created through the admin connection, and an alias is added for it.
    void SetUp() override {
        if (!ScratchDatabase::serverAvailable())
            GTEST_SKIP() << "no test server (scripts/test.sh starts one)";
        m_name = QStringLiteral("procdesk_backup_%1").arg(QCoreApplication::applicationPid());
        admin()->exec(QStringLiteral("CREATE DATABASE %1").arg(m_name));
        m_aliases.add(QStringLiteral("server"),
                      QStringLiteral("engine=postgresql\nhost=%1\nport=%2\nuser=%3\ndbname=%4")
                          .arg(qEnvironmentVariable("PROCDESK_TEST_PG_HOST"),
                               qEnvironmentVariable("PROCDESK_TEST_PG_PORT"),
                               qEnvironmentVariable("PROCDESK_TEST_PG_USER"), m_name));
    }
    void TearDown() override {
        // WITH (FORCE) ends any session still on the database, so a connection left open by a
        // failed test cannot keep it from being dropped.
        if (!m_name.isEmpty())
            admin()->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    }
    // Connects to the run's usual database, not the test's own, because a session cannot create or
    // drop the database it is connected to.
    std::shared_ptr<data::Database> admin() {
        return data::Database::over(data::postgresql::PgConnection::connect(
            {{QStringLiteral("host"), qEnvironmentVariable("PROCDESK_TEST_PG_HOST")},
             {QStringLiteral("port"), qEnvironmentVariable("PROCDESK_TEST_PG_PORT")},
             {QStringLiteral("user"), qEnvironmentVariable("PROCDESK_TEST_PG_USER")},
             {QStringLiteral("dbname"), qEnvironmentVariable("PROCDESK_TEST_PG_DBNAME")}}));
    }
    ToolRun run(QStringList args) {
        return runTool(args << QStringLiteral("--alias") << QStringLiteral("server"));
    }

    AliasFile m_aliases;
    QString m_name;
};

TEST_F(ServerBackupTest, BackupAndRestoreThroughTheServersOwnTools) {
    ASSERT_EQ(run({QStringLiteral("create")}).code, dbtool::Ok);
    ASSERT_EQ(run({QStringLiteral("demo")}).code, dbtool::Ok);
    const QString file = m_aliases.folder().filePath(QStringLiteral("clinic.dump"));
    const ToolRun made = run({QStringLiteral("backup"), file});
    ASSERT_EQ(made.code, dbtool::Ok) << made;
    EXPECT_EQ(modeOf(file), 0600);
    const auto yesterday = clinicRows(*data::Database::forAlias(QStringLiteral("server")));

    {
        auto db = data::Database::forAlias(QStringLiteral("server"));
        db->exec(QStringLiteral("DELETE FROM oper"));
        db->exec(
            QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (9999, 'Сегодняшний С. С.')"));
        // The connection db is still open within this block, so the restore is refused; the
        // connection closes at the end of the block, before the next restore.
        const ToolRun busy = run({QStringLiteral("restore"), file});
        EXPECT_EQ(busy.code, dbtool::Failed) << busy;
        EXPECT_TRUE(busy.err.contains(QStringLiteral("открыта другой программой: закройте её и "
                                                     "повторите")))
            << busy;
    }
    const auto today = clinicRows(*data::Database::forAlias(QStringLiteral("server")));
    const ToolRun restored = run({QStringLiteral("restore"), file});
    ASSERT_EQ(restored.code, dbtool::Ok) << restored;
    EXPECT_EQ(clinicRows(*data::Database::forAlias(QStringLiteral("server"))), yesterday);
    EXPECT_EQ(run({QStringLiteral("check")}).code, dbtool::Ok);

    // On the server the replaced contents are kept as a dump named after the database, in the
    // folder of the dump restored from.
    const QStringList kept =
        QDir(m_aliases.folder().path())
            .entryList({QStringLiteral("%1.replaced-*.dump").arg(m_name)}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << restored;
    const QString keptFile = m_aliases.folder().filePath(kept.front());
    EXPECT_EQ(modeOf(keptFile), 0600);
    // Restoring the kept dump brings back the rows the first restore replaced.
    const ToolRun back = run({QStringLiteral("restore"), keptFile});
    ASSERT_EQ(back.code, dbtool::Ok) << back;
    EXPECT_EQ(clinicRows(*data::Database::forAlias(QStringLiteral("server"))), today)
        << "what was replaced is a backup like any other";

    QFile text(m_aliases.folder().filePath(QStringLiteral("notes.txt")));
    text.open(QIODevice::WriteOnly);
    text.write("не копия\n");
    text.close();
    // A text file is refused as not being a PostgreSQL backup, and the rows stay as they were.
    const ToolRun bad = run({QStringLiteral("restore"), text.fileName()});
    EXPECT_EQ(bad.code, dbtool::Failed) << bad;
    EXPECT_TRUE(bad.err.contains(QStringLiteral("не является резервной копией базы данных "
                                                "PostgreSQL")))
        << bad;
    EXPECT_EQ(clinicRows(*data::Database::forAlias(QStringLiteral("server"))), today);
}

TEST_F(ServerBackupTest, SaysWhatToInstallWithoutTheServersClientTools) {
    ASSERT_EQ(run({QStringLiteral("create")}).code, dbtool::Ok);
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    // A PATH holding only an empty folder hides pg_dump; it is put back straight after the run,
    // before any check.
    qputenv("PATH", QFile::encodeName(empty.path()));
    const QString file = m_aliases.folder().filePath(QStringLiteral("clinic.dump"));
    const ToolRun r = run({QStringLiteral("backup"), file});
    qputenv("PATH", path);
    EXPECT_EQ(r.code, dbtool::Failed) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("программа pg_dump не найдена; установите пакет "
                                              "postgresql-client")))
        << r;
    // The failed backup leaves no file behind.
    EXPECT_FALSE(QFileInfo::exists(file));
}

} // namespace
