#pragma once

#include "support/clinic_fixture.h"

#include "data/database.h"

#include <QDate>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// A clinic database of its own for every test, reached through the alias
// "tarnex" as the program reaches it (see ClinicFixture).
// Templates must be made after SetUp, and destroyed before the next test, so
// that their queries connect to this test's file.
class ClinicDatabaseTest : public testing::Test {
protected:
    void SetUp() override {
        m_clinic.emplace();
        m_path = m_clinic->path();
        m_db = m_clinic->connection();
    }

    void TearDown() override {
        m_db.reset();
        m_clinic.reset();
    }

    void card(double number, const QString& name) { m_clinic->addCard(number, name); }

    // An assignment at the adult rate (adult price set) or at the children's.
    void assign(double number, const QString& name, const QDate& day, std::optional<double> adult,
                std::optional<double> children, const QString& kind) {
        const auto price = [](std::optional<double> v) { return v ? data::Value::real(*v) : data::Value(); };
        m_clinic->addAssignment(number, name, day, price(adult), price(children), kind);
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

    std::optional<ClinicFixture> m_clinic;
    QString m_path;
    std::shared_ptr<data::Database> m_db;
};
