// Start-up failures of the real binary: one error text, exit code 1, no window.
#include "support/qt_printers.h"

#include "data/database.h"
#include "data/postgresql/pg_engine.h"
#include "tools/procdesk-db/db_tool.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct StartupCase {
    const char* name;
    // Prepares the database file (or leaves it missing); returns the message expected.
    std::function<QString(const QString& path)> prepare;
};

void PrintTo(const StartupCase& c, std::ostream* os) {
    *os << c.name;
}

QString runProgram(const QString& registry, int& exitCode, const QProcessEnvironment& extra = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    env.insert(QStringLiteral("PROCDESK_ALIASES"), registry);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PROCDESK_BINARY_DIR "/procdesk"), {});
    EXPECT_TRUE(p.waitForFinished(30000)) << "the program did not end";
    exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAllStandardError());
}

void execSql(const QString& path, const QString& sql) {
    data::Database::openFile(path)->exec(sql);
}

// The program ends with one "Application Error" text naming the reason.
void expectApplicationError(const QString& registry, const QString& message,
                            const QProcessEnvironment& env = {}) {
    int exitCode = 0;
    const QString text = runProgram(registry, exitCode, env);
    EXPECT_EQ(exitCode, 1);
    static const QRegularExpression format(
        QStringLiteral("Exception (\\w+) in module procdesk at [0-9A-F]{16}\\.\r\n(.*)\r\n$"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto m = format.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    EXPECT_EQ(m.captured(2), message) << text.toStdString();
}

class StartupFailureTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupFailureTest, ShowsOneApplicationErrorAndExitsWithOne) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("clinic.sqlite"));
    const QString registry = dir.filePath(QStringLiteral("aliases.ini"));
    {
        QFile ini(registry);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[tarnex]\nengine=sqlite\npath=%1\n").arg(db).toUtf8());
    }
    const QString message = GetParam().prepare(db);
    expectApplicationError(registry, message);
}

QString created(const QString& path) {
    dbtool::createDatabaseFile(path);
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailureTest,
    ::testing::Values(
        StartupCase{"NoDatabase",
                    [](const QString& path) {
                        return QStringLiteral("База данных «%1» не найдена.").arg(path);
                    }},
        StartupCase{"NotADatabase",
                    [](const QString& path) {
                        QFile f(path);
                        f.open(QIODevice::WriteOnly);
                        f.write(QByteArray(4096, 'x'));
                        return QStringLiteral("Файл «%1» не является базой данных.").arg(path);
                    }},
        StartupCase{"MissingTable",
                    [](const QString& path) {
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
                        return QStringLiteral("Table1: Field 'Fio' not found.");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ a server's refusals

// The alias names the test server (or a port nothing listens on); each case
// spoils one thing: the address, the login, the database's name.
struct ServerAlias {
    QString host = qEnvironmentVariable("PROCDESK_TEST_PG_HOST");
    QString port = qEnvironmentVariable("PROCDESK_TEST_PG_PORT");
    QString dbname = qEnvironmentVariable("PROCDESK_TEST_PG_DBNAME");
    QString user = qEnvironmentVariable("PROCDESK_TEST_PG_USER");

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
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("PROCDESK_TEST_PG_HOST"))
            GTEST_SKIP() << "no test server (the test command starts one)";
    }
    void TearDown() override {
        if (!qEnvironmentVariableIsEmpty("PROCDESK_TEST_PG_HOST"))
            serverAdmin()->exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(kRole));
    }
};

TEST_P(ServerStartupFailureTest, ShowsTheServersReasonAndExitsWithOne) {
    QTemporaryDir dir;
    const QString registry = dir.filePath(QStringLiteral("aliases.ini"));
    const QString passwordFile = dir.filePath(QStringLiteral("pgpass"));
    ServerAlias alias;
    const QString message = GetParam().prepare(alias, passwordFile);
    {
        QFile ini(registry);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write((QStringLiteral("[tarnex]\n") + alias.entry()).toUtf8());
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("PGPASSFILE"), passwordFile);
    expectApplicationError(registry, message, env);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerStartupFailureTest,
    ::testing::Values(
        ServerCase{"Unreachable",
                   [](ServerAlias& a, const QString&) {
                       a.port = QString::number(portNobodyListensOn());
                       return QStringLiteral("Сервер базы данных «%1» недоступен: он не отвечает "
                                             "на подключение.")
                           .arg(a.location());
                   }},
        ServerCase{
            "WrongPassword",
            [](ServerAlias& a, const QString& passwordFile) {
                serverAdmin()->exec(
                    QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'верный'").arg(kRole));
                a.user = kRole;
                QFile f(passwordFile);
                f.open(QIODevice::WriteOnly);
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
                       a.dbname = QStringLiteral("procdesk_nowhere");
                       return QStringLiteral(
                                  "На сервере базы данных «%1» нет базы данных «procdesk_nowhere».")
                           .arg(a.location());
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
