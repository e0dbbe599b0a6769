// Prices another program stored, on either engine: the assignments cursor,
// the card's total, its statement and the statement's CSV show each as the
// engine holds it, a total over a price that is no number says so, and an
// edit of the row's day writes the price back unchanged.
#include "csv_reading.h"
#include "document_texts.h"

#include "data/clinic_queries.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/display_text.h"
#include "data/query.h"
#include "data/table_cursor.h"
#include "reports/templates/card_statement.h"

#include "support/qt_printers.h"
#include "support/scratch_database.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using data::Value;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct StoredPrice {
    const char* name;
    // The price as another program writes it in SQL, on the server and in
    // an SQLite file, where no NaN can be stored: the engine makes one NULL.
    const char* serverSql;
    const char* sqliteSql;
    // What the engine holds then (NaN for NaN; nullopt for NULL).
    std::optional<double> server;
    std::optional<double> sqlite;
};

void PrintTo(const StoredPrice& c, std::ostream* os) {
    *os << c.name;
}

QString money(std::optional<double> v) {
    return v ? data::display::currency(*v) : QString();
}

// A total with two decimals and no group separators, as the CSV holds it;
// "inf", "nan" for no finite number.
QString figure(double v) {
    if (!std::isfinite(v))
        return data::display::general(v);
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'f', 2);
}

// The statement's total line prints with the mask "00.00 руб".
QString maskTotal(double v) {
    return figure(v) + QStringLiteral(" руб");
}

bool same(const Value& a, std::optional<double> b) {
    if (!b)
        return a.isNull();
    if (a.kind() != Value::Kind::Float)
        return false;
    return std::isnan(*b) ? std::isnan(a.asFloat()) : a.asFloat() == *b;
}

class StoredPrices : public testing::TestWithParam<StoredPrice> {
protected:
    void SetUp() override {
        m_db = m_scratch.open();
        data::clinic::createTables(*m_db);
        const StoredPrice& c = GetParam();
        m_db->exec(QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (1024, 'Иванов И. И.')"));
        m_db->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) "
                                  "VALUES (1024, 'Массаж', '2009-11-10', %1, NULL, 'p'), "
                                  "(1024, 'Ванна', '2009-11-11', 300, NULL, 'p')")
                       .arg(QString::fromLatin1(onServer() ? c.serverSql : c.sqliteSql)));
    }

    static bool onServer() { return ScratchDatabase::onServer(); }
    std::optional<double> held() const {
        return onServer() ? GetParam().server : GetParam().sqlite;
    }
    // The card's rows and their adult total.
    std::optional<double> total() const {
        const std::optional<double> price = held();
        return price ? *price + 300 : 300;
    }

    std::unique_ptr<data::TableCursor> assignments() {
        auto cursor = std::make_unique<data::TableCursor>(QStringLiteral("Table2"));
        cursor->setDatabase(m_db);
        cursor->setTableName(QStringLiteral("oper.db"));
        cursor->open();
        return cursor;
    }

    ScratchDatabase m_scratch;
    std::shared_ptr<data::Database> m_db;
};

TEST_P(StoredPrices, AreShownAsHeldAndTotalledWithoutLosingOne) {
    if (onServer() && !ScratchDatabase::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for the tests";

    // The row, as the grid reads and shows it.
    const auto cursor = assignments();
    const Value price = cursor->value(QStringLiteral("Cena_v"));
    EXPECT_TRUE(same(price, held())) << price.toText().toStdString();
    EXPECT_EQ(
        data::display::text(cursor->field(cursor->fieldIndex(QStringLiteral("Cena_v"))), price),
        money(held()));

    // The card's total under the grid.
    data::Query query(QStringLiteral("Query1"));
    data::clinic::queries::applyTo(query, data::clinic::queries::query1());
    query.setDatabase(m_db);
    query.setParam(QStringLiteral("Kurs"), Value::text(QStringLiteral("1024")));
    query.open();
    EXPECT_TRUE(same(query.value(QStringLiteral("SUM OF Cena_v")), total()))
        << query.value(QStringLiteral("SUM OF Cena_v")).toText().toStdString();
    query.close();

    // The statement's pages and its CSV.
    TQuickReport2 statement;
    statement.query()->setDatabase(m_db);
    statement.openFor(QStringLiteral("1024"));
    const std::vector<QString> printed = allTexts(statement.build());
    if (held())
        EXPECT_NE(std::find(printed.begin(), printed.end(), money(held())), printed.end());
    EXPECT_NE(std::find(printed.begin(), printed.end(), maskTotal(*total())), printed.end())
        << QStringList(printed.begin(), printed.end()).join(u'|').toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("карта.csv"));
    statement.exportCsv(file);
    QStringList cells;
    for (const QStringList& row : readCsv(file))
        cells << row;
    EXPECT_TRUE(cells.contains(figure(*total()))) << cells.join(u'|').toStdString();

    // A new day for the row: its price is written back as it was held.
    cursor->edit();
    cursor->setValue(QStringLiteral("Date_p"), Value::date(QDate(2009, 11, 12)));
    cursor->post();
    cursor->close();
    EXPECT_TRUE(same(assignments()->value(QStringLiteral("Cena_v")), held()));
}

INSTANTIATE_TEST_SUITE_P(
    , StoredPrices,
    testing::Values(StoredPrice{"zero", "0", "0", 0.0, 0.0},
                    StoredPrice{"negative", "-150", "-150", -150.0, -150.0},
                    StoredPrice{"1e15", "1e15", "1e15", 1e15, 1e15},
                    StoredPrice{"nan", "'NaN'", "9e999 - 9e999", kNaN, std::nullopt},
                    StoredPrice{"infinity", "'Infinity'", "9e999", kInf, kInf},
                    StoredPrice{"minus_infinity", "'-Infinity'", "-9e999", -kInf, -kInf}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
