// Start-up failures of the real binary: one error text, exit code 1, no window,
// and the database's files left as they were. A damaged file is refused by
// the tools too, in the same words.
#include "support/qt_printers.h"

#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/postgresql/pg_engine.h"
#include "tools/procdesk-db/db_tool.h"
#include "tools/procdesk-db/demo_data.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One named case. Its prepare sets up the database's place inside a fresh case folder and returns
// the exact text the program must show. If checkSays is left null, procdesk-db check is expected
// to print that same text behind its own prefix.
struct StartupCase {
    const char* name;
    // Prepares the database file (or leaves it missing); returns the message expected.
    std::function<QString(const QString& path)> prepare;
    // A line procdesk-db check says instead, where it lists what the file lacks.
    const char* checkSays = nullptr;
};

// Lets gtest print a parameter by its case name rather than by the raw bytes of the struct.
void PrintTo(const StartupCase& c, std::ostream* os) {
    *os << c.name;
}

// One of the built programs on the alias registry given; its error stream.
// A crash is exit code -1.
QString runProgram(const QString& registry, int& exitCode, const QProcessEnvironment& extra = {},
                   const QString& program = QStringLiteral("procdesk"),
                   const QStringList& arguments = {}) {
    // The environment starts from the test's own. The extra variables go in next, and the alias
    // registry and the offscreen platform go in last, so a caller's extra entries cannot replace
    // those two. The offscreen platform lets the GUI program run with no display.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    env.insert(QStringLiteral("PROCDESK_ALIASES"), registry);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PROCDESK_BINARY_DIR "/") + program, arguments);
    EXPECT_TRUE(p.waitForFinished(30000)) << "the program did not end";
    // A crash maps to -1, so it can never pass for the expected exit code 1. Only the error stream
    // is returned; standard output is dropped.
    exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAllStandardError());
}

// Opens the file through data::Database only to run this one piece of SQL, so later checks see the
// change in the file.
void execSql(const QString& path, const QString& sql) {
    data::Database::openFile(path)->exec(sql);
}

// The program ends with one "Application Error" text naming the reason.
void expectApplicationError(const QString& registry, const QString& message,
                            const QProcessEnvironment& env = {}) {
    int exitCode = 0;
    const QString text = runProgram(registry, exitCode, env);
    EXPECT_EQ(exitCode, 1);
    // The whole error text has to end with the header line, a CRLF, the message and a final CRLF.
    // With DotMatchesEverythingOption the message may span several lines. For example, "Exception
    // X in module procdesk at 0123456789ABCDEF.\r\nmsg\r\n" captures "msg", which must then equal
    // the expected message exactly. The pattern is static, so it is compiled once.
    static const QRegularExpression format(
        QStringLiteral("Exception (\\w+) in module procdesk at [0-9A-F]{16}\\.\r\n(.*)\r\n$"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto m = format.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    EXPECT_EQ(m.captured(2), message) << text.toStdString();
}

// What a refused start-up leaves as it found: every file of the folder (the
// alias registry aside) with a digest of its bytes, a folder with its
// entries. The row locks' file holds no bytes, so an empty one, which the
// program makes before its first read, changes nothing.
QStringList folderContents(const QString& dir) {
    // Entries are sorted by name and hidden files are included. Two snapshots therefore compare in
    // a fixed order, and a side file such as an SQLite -wal, -shm or -journal file shows up as
    // soon as it appears. aliases.ini is skipped because the test itself writes it.
    QStringList found;
    for (const QFileInfo& f : QDir(dir).entryInfoList(
             QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (f.fileName() == QLatin1String("aliases.ini") ||
            (f.fileName().endsWith(QLatin1String("-locks")) && f.size() == 0))
            continue;
        // A subfolder is recorded by the names of its entries, not their bytes. In the
        // FolderInItsPlace case, a file created inside the folder at the database's path would
        // therefore change the snapshot.
        if (f.isDir()) {
            found << f.fileName() + QStringLiteral(": folder of ") +
                         QDir(f.filePath())
                             .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                             .join(u',');
            continue;
        }
        QFile file(f.filePath());
        // A file that cannot be opened is still listed, so it appearing or vanishing still counts
        // as a change.
        if (!file.open(QIODevice::ReadOnly)) {
            found << f.fileName() + QStringLiteral(": unreadable");
            continue;
        }
        // The SHA-256 digest in hex changes with any byte written and with any change of length.
        found << f.fileName() + QStringLiteral(": ") +
                     QString::fromLatin1(
                         QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                             .toHex());
    }
    return found;
}

// A folder of the case's own with the database's place in it and the alias
// registry naming that place.
class CaseFolder {
public:
    // Writes a registry with one alias, tarnex, pointing the sqlite engine at clinic.sqlite inside
    // the folder. The database file itself is not made here; each case's prepare decides what lies
    // at that path.
    CaseFolder() {
        QFile ini(registry());
        if (ini.open(QIODevice::WriteOnly))
            ini.write(
                QStringLiteral("[tarnex]\nengine=sqlite\npath=%1\n").arg(database()).toUtf8());
    }
    QString path() const { return m_dir.path(); }
    QString database() const { return m_dir.filePath(QStringLiteral("clinic.sqlite")); }
    QString registry() const { return m_dir.filePath(QStringLiteral("aliases.ini")); }

private:
    // The folder and everything in it go away together with the CaseFolder.
    QTemporaryDir m_dir;
};

class StartupFailureTest : public ::testing::TestWithParam<StartupCase> {};

// The snapshot is taken after prepare, so only what the program itself does to the folder is
// compared.
TEST_P(StartupFailureTest, ShowsOneApplicationErrorAndExitsWithOne) {
    const CaseFolder folder;
    const QString message = GetParam().prepare(folder.database());
    const QStringList before = folderContents(folder.path());
    expectApplicationError(folder.registry(), message);
    EXPECT_EQ(folderContents(folder.path()), before) << "nothing is written";
}

// Returns the path it was given, so the call can be nested inside execSql or Database::openFile.
QString created(const QString& path) {
    dbtool::createDatabaseFile(path);
    return path;
}

// ------------------------------------------------------------ damaged files

// The clinic's demo database, made once; a case damages a copy of it.
QString demoDatabase() {
    // Both are function-local statics. The demo database is built and filled only on the first
    // call, and its folder lives until the process ends, so every later case copies from the same
    // file.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("demo.sqlite"));
        dbtool::createDatabaseFile(p);
        dbtool::fillDemoData(*data::Database::openFile(p));
        return p;
    }();
    return path;
}

QString demoCopy(const QString& path) {
    // QFile::copy does not overwrite an existing file, so this expects the destination not to
    // exist yet, as is the case in a fresh CaseFolder.
    EXPECT_TRUE(QFile::copy(demoDatabase(), path));
    return path;
}

// Opening with ReadWrite keeps the file's length; the bytes replace what lies at the offset, and
// the file grows only if they run past its end.
void overwrite(const QString& path, qint64 offset, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(offset);
    f.write(bytes);
}

// The WAL another database had not yet brought into its file, with its
// index, left beside this one.
void leaveForeignWal(const QString& path) {
    // The temporary folder is declared before the database, so the connection is destroyed first
    // and the folder after it. The -wal and -shm files are copied while that connection is still
    // open.
    QTemporaryDir elsewhere;
    auto other =
        data::Database::openFile(created(elsewhere.filePath(QStringLiteral("other.sqlite"))));
    // With WAL mode on and automatic checkpoints off, the insert below stays in other.sqlite-wal
    // and is not moved into the main file, so the copied journal really carries changes the main
    // file lacks.
    other->exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0"));
    other->exec(QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (1, 'Чужой Ч. Ч.')"));
    for (const char* side : {"-wal", "-shm"})
        ASSERT_TRUE(QFile::copy(other->path() + QLatin1String(side), path + QLatin1String(side)));
}

const StartupCase kDamagedFiles[] = {
    {"Truncated",
     [](const QString& path) {
         demoCopy(path);
         // Cutting the file to half its byte length leaves a valid header but drops pages that the
         // header still counts on.
         QFile::resize(path, QFileInfo(path).size() / 2);
         return QStringLiteral("Файл базы данных «%1» повреждён.").arg(path);
     }},
    {"ZeroedPageInTheMiddle",
     [](const QString& path) {
         // A page of the change history, which nothing reads at start-up.
         QFile f(demoCopy(path));
         f.open(QIODevice::ReadOnly);
         const QByteArray header = f.read(100);
         // Bytes 16 and 17 of the SQLite header hold the page size, big-endian: 0x10 followed by
         // 0x00 gives 4096.
         const int pageSize = (uchar(header[16]) << 8) | uchar(header[17]);
         // The offset is rounded down to a page boundary near the middle. For a 40960-byte file
         // with 4096-byte pages it is 40960 / 4096 / 2 * 4096 = 20480, which is the start of page
         // index 5.
         overwrite(path, f.size() / pageSize / 2 * pageSize, QByteArray(pageSize, '\0'));
         return QStringLiteral("Файл базы данных «%1» повреждён.").arg(path);
     }},
    {"RandomHeader",
     [](const QString& path) {
         // 100 bytes is the size of the SQLite header. The generator's fixed seed gives the same
         // noise on every run.
         QByteArray noise(100, '\0');
         QRandomGenerator random(13);
         for (char& c : noise)
             c = char(random.bounded(256));
         overwrite(demoCopy(path), 0, noise);
         return QStringLiteral("Файл «%1» не является базой данных или повреждён.").arg(path);
     }},
    {"NotADatabase",
     [](const QString& path) {
         // The path did not exist before, so this makes a 4096-byte file of 'x' characters.
         QFile f(path);
         f.open(QIODevice::WriteOnly);
         f.write(QByteArray(4096, 'x'));
         return QStringLiteral("Файл «%1» не является базой данных или повреждён.").arg(path);
     }},
    // The engine would take it for a new database.
    {"EmptyFile",
     [](const QString& path) {
         // Opening the file for writing creates it empty; the temporary QFile closes it at once.
         QFile(path).open(QIODevice::WriteOnly);
         return QStringLiteral("Файл базы данных «%1» пуст.").arg(path);
     },
     "  - нет таблицы «fam»"},
    {"FolderInItsPlace",
     [](const QString& path) {
         // A folder sits at the database's path; the snapshot lists it as a folder along with its
         // entries.
         QDir().mkdir(path);
         return QStringLiteral("«%1» — каталог, а не файл базы данных.").arg(path);
     }},
    {"AnotherDatabasesWal",
     [](const QString& path) {
         leaveForeignWal(demoCopy(path));
         // The journal is named by its canonical path with -wal appended. That path is only
         // resolved because the copied -wal file now exists next to the database.
         return QStringLiteral("Рядом с базой данных «%1» лежит чужой журнал «%2»: база данных не "
                               "открыта, чтобы не перенести в неё чужие изменения; уберите журнал "
                               "из её каталога.")
             .arg(path, QFileInfo(path).canonicalFilePath() + QStringLiteral("-wal"));
     }},
    {"NewerSchemaVersion",
     [](const QString& path) {
         // The stored version is set one above what this program knows. If the program knows N,
         // the file claims N + 1, and the message quotes both numbers.
         const int newer = data::clinic::schemaVersion() + 1;
         execSql(demoCopy(path),
                 QStringLiteral("UPDATE procdesk_schema SET version = %1").arg(newer));
         return QStringLiteral("База данных «%1» сделана более новой версией программы (версия "
                               "схемы %2, эта программа знает версию %3): обновите программу.")
             .arg(path)
             .arg(newer)
             .arg(data::clinic::schemaVersion());
     }},
};

// Each test gets its case's name as its suffix, for example
// DamagedFile/StartupFailureTest.ShowsOneApplicationErrorAndExitsWithOne/Truncated.
INSTANTIATE_TEST_SUITE_P(DamagedFile, StartupFailureTest, ::testing::ValuesIn(kDamagedFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// procdesk-db check and procdesk-report on the same files: the program's
// words (without the box's full stop) or check's own listing, exit code 1,
// nothing written, no report file.
class DamagedFileToolsTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(DamagedFileToolsTest, RefuseItInTheSameWordsAndWriteNothing) {
    const CaseFolder folder;
    // Every message in kDamagedFiles ends with the full stop that the box shows and the tools
    // leave off, so the last character is dropped.
    const QString message = GetParam().prepare(folder.database()).chopped(1);
    const QStringList before = folderContents(folder.path());
    const QTemporaryDir out;
    const QString report = out.filePath(QStringLiteral("report.pdf"));
    const char* checkSays = GetParam().checkSays;
    // Each run pairs a program and its arguments with one line that must appear on its error
    // stream. For check, a case's checkSays replaces the program's words.
    const struct {
        QString program;
        QStringList arguments;
        QString line;
    } runs[] = {
        {QStringLiteral("procdesk-db"),
         {QStringLiteral("check")},
         checkSays ? QString::fromUtf8(checkSays) : QStringLiteral("procdesk-db: ") + message},
        {QStringLiteral("procdesk-report"),
         {QStringLiteral("--output"), report, QStringLiteral("procedures"),
          QStringLiteral("2009-09-01"), QStringLiteral("2010-01-31")},
         QStringLiteral("procdesk-report: ") + message},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.program.toStdString());
        int exitCode = 0;
        const QString err = runProgram(folder.registry(), exitCode, {}, r.program, r.arguments);
        EXPECT_EQ(exitCode, 1) << err.toStdString();
        // The expected line must stand whole as one line of the output; other lines around it are
        // allowed.
        EXPECT_TRUE(err.split(u'\n').contains(r.line)) << err.toStdString();
        // Checked after each tool, so SCOPED_TRACE names whichever tool wrote to the folder.
        EXPECT_EQ(folderContents(folder.path()), before) << "nothing is written";
    }
    // The report's path lies in a separate folder that the snapshot does not cover, so its absence
    // is checked on its own.
    EXPECT_FALSE(QFileInfo::exists(report));
}

// The same damaged-file cases are run again, this time through the tools.
INSTANTIATE_TEST_SUITE_P(DamagedFile, DamagedFileToolsTest, ::testing::ValuesIn(kDamagedFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------ a database this program lacks

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailureTest,
    ::testing::Values(
        StartupCase{"NoDatabase",
                    [](const QString& path) {
                        // Nothing is made, so the path does not exist.
                        return QStringLiteral("База данных «%1» не найдена.").arg(path);
                    }},
        StartupCase{"MissingTable",
                    [](const QString& path) {
                        // created builds the full schema, so only the dropped table is missing.
                        // The message names that table with its .DB suffix.
                        execSql(created(path), QStringLiteral("DROP TABLE procd"));
                        return QStringLiteral("Таблица «procd.DB» не найдена.");
                    }},
        StartupCase{"MissingIndex",
                    [](const QString& path) {
                        execSql(created(path), QStringLiteral("DROP INDEX kurs_op"));
                        return QStringLiteral("Индекс «kurs_op» таблицы «oper.db» не найден.");
                    }},
        StartupCase{"MissingField",
                    [](const QString& path) {
                        // The triggers of the keys and of the history read the field: they go
                        // first.
                        execSql(created(path), QStringLiteral("DROP TABLE fam_words; "
                                                              "DROP TRIGGER fam_words_kept_insert; "
                                                              "DROP TRIGGER fam_words_kept_update; "
                                                              "DROP TRIGGER fam_words_kept_delete; "
                                                              "DROP TRIGGER history_of_fam_insert; "
                                                              "DROP TRIGGER history_of_fam_update; "
                                                              "DROP TRIGGER history_of_fam_delete; "
                                                              "ALTER TABLE fam DROP COLUMN Fio"));
                        // The expected message names the dataset Table1 rather than the table fam.
                        return QStringLiteral("Table1: Field 'Fio' not found.");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ a server's refusals

// The alias names the test server (or a port nothing listens on); each case
// spoils one thing: the address, the login, the database's name.
struct ServerAlias {
    // Each field starts from the test server's environment; a case then changes one of them before
    // the alias is written.
    QString host = qEnvironmentVariable("PROCDESK_TEST_PG_HOST");
    QString port = qEnvironmentVariable("PROCDESK_TEST_PG_PORT");
    QString dbname = qEnvironmentVariable("PROCDESK_TEST_PG_DBNAME");
    QString user = qEnvironmentVariable("PROCDESK_TEST_PG_USER");

    // No password goes into the alias; libpq looks it up in the file that PGPASSFILE names.
    QString entry() const {
        return QStringLiteral("engine=postgresql\nhost=%1\nport=%2\ndbname=%3\nuser=%4\n")
            .arg(host, port, dbname, user);
    }
    QString location() const { return QStringLiteral("%1:%2/%3").arg(host, port, dbname); }
};

struct ServerCase {
    const char* name;
    // Spoils the alias (and the password file); returns the message expected.
    std::function<QString(ServerAlias&, const QString& passwordFile)> prepare;
};

void PrintTo(const ServerCase& c, std::ostream* os) {
    *os << c.name;
}

// Connects with an alias that no case has changed, for administration such as creating and
// dropping the test role.
std::shared_ptr<data::Database> serverAdmin() {
    const ServerAlias a;
    return data::Database::over(
        data::postgresql::PgConnection::connect({{QStringLiteral("host"), a.host},
                                                 {QStringLiteral("port"), a.port},
                                                 {QStringLiteral("dbname"), a.dbname},
                                                 {QStringLiteral("user"), a.user}}));
}

// A loopback port the system just handed out and took back.
int portNobodyListensOn() {
    // Binding to port 0 on loopback, with the address zero-filled, makes the system pick a free
    // port. getsockname reads that port back, and close frees it without ever listening, so a
    // connection made right after is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A role of its own, whose password the server asks for over TCP.
const QString kRole = QStringLiteral("procdesk_startup_%1").arg(::getpid());

class ServerStartupFailureTest : public ::testing::TestWithParam<ServerCase> {
protected:
    // The whole server suite is skipped when no test server's host is set.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("PROCDESK_TEST_PG_HOST"))
            GTEST_SKIP() << "no test server (the test command starts one)";
    }
    // gtest still calls TearDown after a skip, so the host is checked again before connecting. IF
    // EXISTS covers the cases that made no role.
    void TearDown() override {
        if (!qEnvironmentVariableIsEmpty("PROCDESK_TEST_PG_HOST"))
            serverAdmin()->exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(kRole));
    }
};

TEST_P(ServerStartupFailureTest, ShowsTheServersReasonAndExitsWithOne) {
    // The role's name carries the process id, so concurrent test runs on one server do not share a
    // role.
    QTemporaryDir dir;
    const QString registry = dir.filePath(QStringLiteral("aliases.ini"));
    const QString passwordFile = dir.filePath(QStringLiteral("pgpass"));
    ServerAlias alias;
    // prepare runs before the registry is written because it changes the alias.
    const QString message = GetParam().prepare(alias, passwordFile);
    {
        // The block closes the file, so the registry is complete on disk before the program reads
        // it.
        QFile ini(registry);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write((QStringLiteral("[tarnex]\n") + alias.entry()).toUtf8());
    }
    QProcessEnvironment env;
    // Pointing libpq at the case's own password file, even when none is made, keeps the password
    // file of the account running the tests out of use.
    env.insert(QStringLiteral("PGPASSFILE"), passwordFile);
    expectApplicationError(registry, message, env);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerStartupFailureTest,
    ::testing::Values(
        ServerCase{"Unreachable",
                   [](ServerAlias& a, const QString&) {
                       // A port that nothing listens on gives the refusal meant by the "not
                       // answering" message.
                       a.port = QString::number(portNobodyListensOn());
                       return QStringLiteral("Сервер базы данных «%1» недоступен: он не отвечает "
                                             "на подключение.")
                           .arg(a.location());
                   }},
        ServerCase{
            "WrongPassword",
            [](ServerAlias& a, const QString& passwordFile) {
                // The role gets one password on the server, while the password file below holds a
                // different one.
                serverAdmin()->exec(
                    QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'верный'").arg(kRole));
                a.user = kRole;
                QFile f(passwordFile);
                f.open(QIODevice::WriteOnly);
                // The permissions are narrowed before anything is written, since libpq ignores a
                // password file that group or others can read.
                f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
                f.write(
                    QStringLiteral("%1:%2:*:%3:неверный\n").arg(a.host, a.port, kRole).toUtf8());
                return QStringLiteral("Сервер базы данных «%1» отклонил вход пользователя "
                                      "«%2»: неверный или не найденный пароль (он берётся "
                                      "из файла паролей ~/.pgpass или файла служб).")
                    .arg(a.location(), kRole);
            }},
        ServerCase{"NoSuchDatabase",
                   [](ServerAlias& a, const QString&) {
                       // A database name that does not exist on the test server, while the address
                       // and login stay valid.
                       a.dbname = QStringLiteral("procdesk_nowhere");
                       return QStringLiteral(
                                  "На сервере базы данных «%1» нет базы данных «procdesk_nowhere».")
                           .arg(a.location());
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
