// procdesk-db: creating, filling and checking the database of an alias.
#include "support/qt_printers.h"

#include "data/database.h"
#include "tools/procdesk-db/db_tool.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

class DbToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir.filePath(QStringLiteral("clinic/tarnex.sqlite"));
        QFile ini(m_dir.filePath(QStringLiteral("aliases.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[clinic]\nengine=sqlite\npath=%1\n").arg(m_path).toUtf8());
        m_oldRegistry = qgetenv("PROCDESK_ALIASES");
        qputenv("PROCDESK_ALIASES", ini.fileName().toLocal8Bit());
    }
    void TearDown() override { qputenv("PROCDESK_ALIASES", m_oldRegistry); }

    int run(const QString& command) {
        m_out.clear();
        m_err.clear();
        QTextStream out(&m_out);
        QTextStream err(&m_err);
        return dbtool::run({command, QStringLiteral("--alias"), QStringLiteral("clinic")}, out, err);
    }
    qint64 count(const QString& sql) {
        auto db = data::Database::openFile(m_path);
        data::Statement s(*db, sql);
        return s.step() ? s.columnInt64(0) : -1;
    }

    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_oldRegistry;
    QString m_out;
    QString m_err;
};

TEST_F(DbToolTest, CreatesFillsAndChecksANewDatabaseAndNeverTouchesAnExistingOne) {
    EXPECT_EQ(run(QStringLiteral("check")), dbtool::NoDatabase);
    EXPECT_TRUE(m_err.contains(QStringLiteral("не найдена"))) << m_err.toStdString();

    ASSERT_EQ(run(QStringLiteral("create")), dbtool::Ok) << m_err.toStdString();
    EXPECT_EQ(run(QStringLiteral("check")), dbtool::Ok) << m_err.toStdString();
    ASSERT_EQ(run(QStringLiteral("demo")), dbtool::Ok) << m_err.toStdString();
    EXPECT_EQ(run(QStringLiteral("check")), dbtool::Ok) << m_err.toStdString();

    EXPECT_GE(count(QStringLiteral("SELECT count(*) FROM fam")), 24);
    EXPECT_GE(count(QStringLiteral("SELECT count(*) FROM proc WHERE Mask = 'p'")), 5);
    EXPECT_GE(count(QStringLiteral("SELECT count(*) FROM proc WHERE Mask = 'y'")), 5);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM procd WHERE Naim NOT IN (SELECT Naim FROM proc)")), 0);
    EXPECT_GT(count(QStringLiteral("SELECT count(*) FROM oper WHERE Date_p BETWEEN '2009-11-01' AND '2009-11-30' "
                                   "AND Cena_d IS NOT NULL AND Mask = 'p'")),
              0)
        << "the default report period shows children's procedures too";
    EXPECT_GE(count(QStringLiteral("SELECT count(DISTINCT substr(Date_p, 1, 7)) FROM oper")), 3);

    const qint64 rows = count(QStringLiteral("SELECT count(*) FROM oper"));
    EXPECT_EQ(run(QStringLiteral("create")), dbtool::Failed);
    EXPECT_TRUE(m_err.contains(QStringLiteral("уже существует"))) << m_err.toStdString();
    EXPECT_EQ(run(QStringLiteral("demo")), dbtool::Failed);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM oper")), rows);
}

struct BrokenCase {
    const char* name;
    const char* sql;
    const char* problem;
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

class DbToolCheckTest : public DbToolTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(DbToolCheckTest, SaysWhatIsWrong) {
    ASSERT_EQ(run(QStringLiteral("create")), dbtool::Ok) << m_err.toStdString();
    data::Database::openFile(m_path)->exec(QString::fromUtf8(GetParam().sql));
    EXPECT_EQ(run(QStringLiteral("check")), dbtool::Failed);
    EXPECT_TRUE(m_err.contains(QString::fromUtf8(GetParam().problem))) << m_err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DbToolCheckTest,
    ::testing::Values(BrokenCase{"MissingTable", "DROP TABLE procd", "нет таблицы «procd»"},
                      BrokenCase{"MissingIndex", "DROP INDEX kurs_op", "нет индекса «kurs_op»"},
                      BrokenCase{"MissingField", "ALTER TABLE fam DROP COLUMN Fio", "нет поля Fio"},
                      BrokenCase{"BadDate",
                                 "INSERT INTO oper (N_kurs, Naim, Date_p) VALUES (1, 'x', '31.11.2009')",
                                 "с неверной датой"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DbToolTest, RefusesAFileThatIsNotADatabase) {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile junk(m_path);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(2048, 'z'));
    junk.close();
    EXPECT_EQ(run(QStringLiteral("check")), dbtool::Failed);
    EXPECT_TRUE(m_err.contains(QStringLiteral("не является базой данных"))) << m_err.toStdString();
    EXPECT_EQ(run(QStringLiteral("create")), dbtool::Failed);
}

TEST_F(DbToolTest, RefusesUnknownCommandsAndAliases) {
    EXPECT_EQ(run(QStringLiteral("drop")), dbtool::Usage);
    QString out, err;
    QTextStream o(&out), e(&err);
    EXPECT_EQ(dbtool::run({QStringLiteral("check"), QStringLiteral("--alias"), QStringLiteral("nowhere")}, o, e),
              dbtool::Failed);
    EXPECT_TRUE(err.contains(QStringLiteral("«nowhere» не найден"))) << err.toStdString();
}

} // namespace
