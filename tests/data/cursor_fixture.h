#pragma once

#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/errors.h"
#include "data/table_cursor.h"

#include "support/scratch_database.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

// The message of the layer's error a call raises; "<no error>" when none.
inline std::string message(const std::function<void()>& f) {
    try {
        f();
    } catch (const data::DatabaseError& e) {
        return e.message().toStdString();
    }
    return "<no error>";
}

// A small clinic database in a temporary directory:
//   cards 1024, 2048, 4096 (the last without assignments);
//   assignments, by Nomer: 1 (2048), 2 (1024), 3 (1024), 4 (2048), 5 (1024),
//   so that the order of "kurs_op" differs from the order of Nomer;
//   a price list of three items.
class CursorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_db = m_scratch.open();
        m_path = m_scratch.location();
        data::clinic::createTables(*m_db);
        m_db->exec(QStringLiteral(
            "INSERT INTO fam (N_kurs, Fio) VALUES (1024, 'Иванов И. И.'), (2048, 'Петров П. П.'), "
            "(4096, 'Сидоров С. С.');"
            "INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) VALUES"
            " (2048, 'Массаж', '2009-11-02', 300, NULL, 'p'),"
            " (1024, 'Ванна', '2009-11-03', 150, NULL, 'p'),"
            " (1024, 'Осмотр', '2009-11-04', NULL, 90, 'y'),"
            " (2048, 'Душ', '2009-11-05', 120, NULL, 'p'),"
            " (1024, 'Массаж', '2009-11-06', 300, NULL, 'p');"
            "INSERT INTO proc (Nom, Naim, Cena_v, Cena_d, Mask) VALUES (1, 'Массаж', 300, 200, "
            "'p'), (2, 'Ванна', 150, 100, 'p'), (3, 'Осмотр', 100, 90, 'y');"
            "INSERT INTO procd (Naim) VALUES ('Массаж');"));
    }

    std::unique_ptr<data::TableCursor> cursor(const QString& name, const QString& table,
                                              const QStringList& fields = {},
                                              const QString& index = {}) {
        auto c = std::make_unique<data::TableCursor>(name);
        c->setDatabase(m_db);
        c->setTableName(table);
        c->setFieldNames(fields);
        c->setIndexName(index);
        return c;
    }

    // The cards and their assignments, as the main window has them.
    void openCardsAndAssignments() {
        m_table1 = cursor(QStringLiteral("Table1"), QStringLiteral("fam.db"),
                          {QStringLiteral("N_kurs"), QStringLiteral("Fio")});
        m_table2 = cursor(QStringLiteral("Table2"), QStringLiteral("oper.db"), {},
                          QStringLiteral("kurs_op"));
        m_table2->setMaster(m_table1.get(), QStringLiteral("N_kurs"), QStringLiteral("N_kurs"));
        m_table1->open();
        m_table2->open();
    }

    // Opens the fixture's database once more, as another program would.
    std::function<std::shared_ptr<data::Database>()> openAgain() const {
        return [this] { return m_scratch.open(); };
    }

    // One value of the stored data, as text ("" for NULL).
    QString scalar(const QString& sql) {
        data::Statement s(*m_db, sql);
        return s.step() ? s.rawColumn(0).toText() : QStringLiteral("<no row>");
    }
    int rowsWhere(const QString& condition) {
        return scalar(QStringLiteral("SELECT count(*) FROM oper WHERE ") + condition).toInt();
    }
    static std::int64_t nomer(const data::Dataset& d) {
        return d.value(QStringLiteral("Nomer")).toInt64();
    }

    ScratchDatabase m_scratch;
    QString m_path; // as the engine's messages name the database
    std::shared_ptr<data::Database> m_db;
    std::unique_ptr<data::TableCursor> m_table1;
    std::unique_ptr<data::TableCursor> m_table2;
};
