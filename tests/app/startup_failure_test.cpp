// Start-up failures of the real binary: one error text, exit code 1, no window.
#include "support/qt_printers.h"

#include "data/database.h"
#include "tools/procdesk-db/db_tool.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

namespace {

struct StartupCase {
    const char* name;
    // Prepares the database file (or leaves it missing); returns the message expected.
    std::function<QString(const QString& path)> prepare;
};

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

QString runProgram(const QString& registry, int& exitCode) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PROCDESK_ALIASES"), registry);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PROCDESK_BINARY_DIR "/procdesk"), {});
    EXPECT_TRUE(p.waitForFinished(30000)) << "the program did not end";
    exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAllStandardError());
}

void execSql(const QString& path, const QString& sql) { data::Database::openFile(path)->exec(sql); }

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

    int exitCode = 0;
    const QString text = runProgram(registry, exitCode);
    EXPECT_EQ(exitCode, 1);
    static const QRegularExpression format(
        QStringLiteral("Exception (\\w+) in module procdesk at [0-9A-F]{16}\\.\r\n(.*)\r\n$"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto m = format.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    EXPECT_EQ(m.captured(2), message) << text.toStdString();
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
                        execSql(created(path), QStringLiteral("ALTER TABLE fam DROP COLUMN Fio"));
                        return QStringLiteral("Table1: Field 'Fio' not found.");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
