#pragma once

#include "data/database.h"
#include "tools/procdesk-db/db_tool.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// A clinic database of its own for every test, reached through the alias
// "tarnex" as the program reaches it: the alias registry named by
// PROCDESK_ALIASES points the alias at a file in a temporary directory.
// Templates must be made after SetUp, and destroyed before the next test, so
// that their queries connect to this test's file.
class ClinicDatabaseTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("tarnex.sqlite"));
        dbtool::createDatabaseFile(m_path);
        QFile ini(m_dir.filePath(QStringLiteral("aliases.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[tarnex]\nengine=sqlite\npath=" + m_path.toUtf8() + "\n");
        ini.close();
        m_previousAliases = qgetenv("PROCDESK_ALIASES");
        qputenv("PROCDESK_ALIASES", ini.fileName().toUtf8());
        m_db = data::Database::openFile(m_path);
    }

    void TearDown() override {
        m_db.reset();
        qputenv("PROCDESK_ALIASES", m_previousAliases);
    }

    void card(double number, const QString& name) {
        data::Statement s(*m_db, QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (?1, ?2)"));
        s.bind(1, data::Value::real(number));
        s.bind(2, data::Value::text(name));
        s.step();
    }

    // An assignment at the adult rate (adult price set) or at the children's.
    void assign(double number, const QString& name, const QDate& day, std::optional<double> adult,
                std::optional<double> children, const QString& kind) {
        data::Statement s(
            *m_db, QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
        s.bind(1, data::Value::real(number));
        s.bind(2, data::Value::text(name));
        s.bind(3, data::Value::date(day));
        s.bind(4, adult ? data::Value::real(*adult) : data::Value());
        s.bind(5, children ? data::Value::real(*children) : data::Value());
        s.bind(6, data::Value::text(kind));
        s.step();
    }
    void adultProcedure(double number, const QString& name, const QDate& day, double price) {
        assign(number, name, day, price, std::nullopt, QStringLiteral("p"));
    }
    void childrensProcedure(double number, const QString& name, const QDate& day, double price) {
        assign(number, name, day, std::nullopt, price, QStringLiteral("p"));
    }
    void adultService(double number, const QString& name, const QDate& day, double price) {
        assign(number, name, day, price, std::nullopt, QStringLiteral("y"));
    }
    void childrensService(double number, const QString& name, const QDate& day, double price) {
        assign(number, name, day, std::nullopt, price, QStringLiteral("y"));
    }

    void transaction(const std::function<void()>& inserts) {
        m_db->exec(QStringLiteral("BEGIN"));
        inserts();
        m_db->exec(QStringLiteral("COMMIT"));
    }

    static QDate day(int d) { return QDate(2009, 11, d); }

    QTemporaryDir m_dir;
    QString m_path;
    std::shared_ptr<data::Database> m_db;
    QByteArray m_previousAliases;
};
