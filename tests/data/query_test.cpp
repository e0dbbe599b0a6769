// Queries over a small clinic database: the stored queries of the program
// with known results, parameters and their conversion, reading as a dataset
// and as a row source, and bad input.

#include "support/qt_printers.h"

#include "data/clinic_queries.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/errors.h"
#include "data/query.h"

#include <gtest/gtest.h>

#include <QString>

#include <ostream>

#include "support/scratch_database.h"
#include <QFile>

#include <cmath>
#include <optional>
#include <vector>

using namespace data;
namespace queries = data::clinic::queries;

namespace {

// Cards: 1024 (adult and children's rows, names differing only in case),
// 3 (children's rows only), 7, 12.5 (a fractional number), 99 (no rows).
// The report period is November 2009; rows on 31 October and 1 December
// lie just outside it.
const char* const kFixtureRows[] = {
    "INSERT INTO fam (N_kurs, Fio) VALUES (1024, 'Иванов И. И.'), (3, 'Детская Д. Д.'),"
    " (7, 'Петров П. П.'),"
    " (12.5, 'Сидоров С. С.'), (99, 'Пустая П. П.')",
    "INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) VALUES"
    " (1024, 'Массаж спины', '2009-11-01', 100, NULL, 'p'),"
    " (1024, 'Массаж спины', '2009-11-15', 150, NULL, 'p'),"
    " (1024, 'массаж спины', '2009-11-30', 250.5, NULL, 'p'),"
    " (1024, 'Консультация', '2009-11-10', 500, NULL, 'y'),"
    " (1024, 'Электрофорез', '2009-10-31', 120, NULL, 'p'),"
    " (1024, 'Электрофорез', '2009-12-01', 120, NULL, 'p'),"
    " (1024, 'Ингаляция', '2009-11-20', NULL, 50, 'p'),"
    " (3, 'Ингаляция', '2009-11-05', NULL, 50, 'p'),"
    " (3, 'Массаж спины', '2009-11-06', NULL, 240, 'p'),"
    " (7, 'Массаж спины', '2009-11-15', 300, NULL, 'p'),"
    " (12.5, 'Справка', '2009-11-02', 150, NULL, 'y')",
};

const QDate kFirstDay(2009, 11, 1);
const QDate kLastDay(2009, 11, 30);

// Decodes a UTF-8 literal into a QString; the Cyrillic names compared in these tests go through it
// or through QString::fromUtf8.
QString str(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A row of a result as text, NULL as "-", numbers in their shortest form.
QString rowText(const Dataset::Row& row) {
    // Each value becomes one field. With toText a real 100 prints as "100" and 250.5 as "250.5",
    // and the expected strings in the listings rely on that form.
    QStringList parts;
    for (const Value& v : row)
        parts << (v.isNull() ? QStringLiteral("-") : v.toText());
    return parts.join(QStringLiteral(" | "));
}

// Every row read through the report's interface.
QStringList readAll(RowSource& rows) {
    QStringList out;
    // Walks the rows with first, eof and next only, the interface a report uses, so it checks
    // RowSource and not the Dataset moves. An empty result gives an empty list.
    for (rows.first(); !rows.eof(); rows.next()) {
        Dataset::Row r;
        // Columns are read by position up to columnCount, so the text follows the result's own
        // column order.
        for (int c = 0; c < rows.columnCount(); ++c)
            r << rows.value(c);
        out << rowText(r);
    }
    return out;
}

} // namespace

// Fixture shared by most tests here. QueryOrderTest and QueryLargeResultTest derive from it to
// reuse stored and period with other data.
class QueryTest : public testing::Test {
protected:
    // Each test gets a fresh scratch database with the clinic tables and the fixture rows. A test
    // that inserts or deletes rows therefore cannot change another test's expected counts.
    void SetUp() override {
        m_db = m_scratch.open();
        clinic::createTables(*m_db);
        for (const char* sql : kFixtureRows)
            m_db->exec(QString::fromUtf8(sql));
    }

    // Builds a query from a stored definition against the fixture database. The name given here
    // becomes the prefix of the query's error messages, as in "Query1: Field 'Cena_v' not found".
    std::unique_ptr<Query> stored(const queries::StoredQuery& q, const char* name = "Query") {
        auto query = std::make_unique<Query>(QString::fromLatin1(name));
        query->setDatabase(m_db);
        queries::applyTo(*query, q);
        return query;
    }

    // For the listings whose first two parameters are the period bounds. Both are set by position
    // as dates, by default the whole of November 2009, and the query is left unopened.
    std::unique_ptr<Query> period(const queries::StoredQuery& q, QDate from = kFirstDay,
                                  QDate to = kLastDay) {
        auto query = stored(q);
        query->setParam(0, Value::date(from));
        query->setParam(1, Value::date(to));
        return query;
    }

    // Declared before m_db. Members are destroyed in reverse order, so the connection is released
    // before the scratch database itself goes.
    ScratchDatabase m_scratch;
    std::shared_ptr<Database> m_db;
};

// ------------------------------------------------------------ card totals

TEST_F(QueryTest, CardTotals) {
    struct Case {
        const char* name;
        const char* card; // the card number as the main window shows it
        std::optional<double> adult;
        std::optional<double> children;
    };
    const Case cases[] = {
        {"adult and children's rows", "1024", 1240.5, 50},
        {"children's rows only", "3", std::nullopt, 290},
        {"no rows at all", "99", std::nullopt, std::nullopt},
        {"no such card", "100500", std::nullopt, std::nullopt},
        {"fractional card number", "12.5", 150, std::nullopt},
        {"blanks around the number", " 7 ", 300, std::nullopt},
    };
    // Query1 sums Cena_v and Query2 sums Cena_d over all of a card's rows, whatever the date or
    // mask. Card 1024 gives 100 + 150 + 250.5 + 500 + 120 + 120 = 1240.5, which includes both
    // Электрофорез rows outside November and the 'y' row. Card 3 gives 50 + 240 = 290 of
    // children's prices.
    auto adult = stored(queries::query1(), "Query1");
    auto children = stored(queries::query2(), "Query2");
    // The same two query objects serve every case, so each is closed before its parameter is set.
    // A value set on an open query would only apply at the next open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [query, expected, column] :
             {std::tuple{adult.get(), c.adult, "SUM OF Cena_v"},
              std::tuple{children.get(), c.children, "SUM OF Cena_d"}}) {
            query->close();
            // The card goes in as text, the way the main window passes it. The queries convert it
            // to a number at open, so " 7 " finds card 7 and "12.5" finds the fractional card.
            query->setParam(QStringLiteral("Kurs"), Value::text(str(c.card)));
            query->open();
            const Value total = query->value(QString::fromLatin1(column));
            // An absent expectation means a NULL sum. Card 99 is in fam but has no oper rows, card
            // 100500 is nowhere, and both give the same NULL.
            if (expected)
                EXPECT_EQ(total, Value::real(*expected)) << column;
            else
                EXPECT_TRUE(total.isNull()) << column << " is " << total.toText().toStdString();
            EXPECT_FALSE(query->isEmpty()) << "a sum gives one row even over no rows";
        }
    }
}

TEST_F(QueryTest, TotalColumnIsReadOnlyCurrencyNamedAfterTheSum) {
    auto q = stored(queries::query1(), "Query1");
    // The card is given as a real here rather than as text; the Float parameter accepts both.
    q->setParam(0, Value::real(1024));
    q->open();
    ASSERT_EQ(q->fieldCount(), 1);
    const FieldDef& f = q->field(0);
    EXPECT_EQ(f.name, QStringLiteral("SUM OF Cena_v"));
    EXPECT_EQ(f.type, FieldType::Float);
    EXPECT_TRUE(f.currency);
    EXPECT_TRUE(f.readOnly);
    // findField matches a name without regard to case. columnIndex returns -1 for a name the
    // result lacks, while value by an unknown name throws instead.
    EXPECT_EQ(q->findField(QStringLiteral("sum of cena_v")), 0);
    EXPECT_EQ(q->columnIndex(QStringLiteral("SUM OF Cena_d")), -1);
    // The message starts with the query's name, the one passed to stored.
    try {
        q->value(QStringLiteral("Cena_v"));
        FAIL() << "no such field";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Query1: Field 'Cena_v' not found"));
    }
}

// ----------------------------------------------- parameter conversion at open

TEST_F(QueryTest, CardNumberTextThatIsNoNumberFailsAtOpen) {
    // Empty text, letters and blanks alone all fail, although blanks around digits are accepted in
    // CardTotals.
    const char* const texts[] = {"", "abc", "   "};
    // Query1 and Query3 both take the card number. One query object is reused for all three texts,
    // so each failed open must also leave it closed and ready for another try.
    for (const auto& q : {queries::query1(), queries::query3()}) {
        auto query = stored(q);
        for (const char* text : texts) {
            SCOPED_TRACE(text);
            // The name is written "kurs" here and "KURS" below; parameter names match without
            // regard to case.
            query->setParam(QStringLiteral("kurs"), Value::text(str(text)));
            try {
                query->open();
                FAIL() << "opened";
            } catch (const ConversionError& e) {
                EXPECT_EQ(e.message(),
                          QStringLiteral(
                              "Could not convert variant of type (String) into type (Double)"));
            }
            EXPECT_FALSE(query->isActive());
            EXPECT_FALSE(query->isOpen());
        }
        query->setParam(QStringLiteral("KURS"), Value::text(QStringLiteral("1024")));
        query->open();
        EXPECT_TRUE(query->isActive()) << "a failed open leaves the query usable";
    }
}

TEST_F(QueryTest, ParameterConversionByDeclaredType) {
    struct Case {
        const char* name;
        queries::StoredQuery query;
        const char* param;
        Value value;
        int rows;
    };
    const Case cases[] = {
        {"Float from text", queries::query3(), "Kurs", Value::text(QStringLiteral("1024")), 6},
        {"Float from an integer", queries::query3(), "Kurs", Value::integer(1024), 6},
        {"Date from ISO text", queries::query19(), "one", Value::text(QStringLiteral("2009-11-30")),
         1},
        {"String from a number", queries::query12(), "T", Value::real(5), 0},
        {"NULL stays NULL", queries::query3(), "Kurs", Value(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto q = stored(c.query);
        // Every parameter is first set to a date, the first to 1 November and the rest to 30
        // November, so the period queries get a full range. The parameter under test then
        // overwrites its slot by name. Query3 on card 1024 gives its six adult rows. Query19 from
        // 30 to 30 November gives one group, массаж спины. The name "5" matches nothing, and a
        // NULL Kurs matches no row.
        for (int i = 0; i < q->paramCount(); ++i)
            q->setParam(i, Value::date(i == 0 ? kFirstDay : kLastDay));
        q->setParam(QString::fromLatin1(c.param), c.value);
        q->open();
        EXPECT_EQ(q->rowCount(), c.rows);
    }

    auto dates = stored(queries::query19());
    // A real is not converted to a Date, unlike the ISO text above, so this open throws.
    dates->setParam(0, Value::real(3.5));
    try {
        dates->open();
        FAIL() << "opened";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Could not convert variant of type (Double) into type (Date)"));
    }
}

// --------------------------------------------------- statement and listings

TEST_F(QueryTest, CardStatementListsOnlyAdultRowsOfTheCard) {
    // Query3 lists a card's rows with Fio from fam. For 1024 these are the six rows that have a
    // Cena_v, summing to 1240.5. The Ингаляция row, which has only a Cena_d, is left out.
    auto q = stored(queries::query3());
    q->setParam(QStringLiteral("Kurs"), Value::text(QStringLiteral("1024")));
    q->open();
    QStringList names;
    double sum = 0;
    for (q->first(); !q->eof(); q->next()) {
        EXPECT_EQ(q->value(QStringLiteral("Fio")), Value::text(str("Иванов И. И.")));
        EXPECT_EQ(q->value(QStringLiteral("N_kurs")), Value::real(1024));
        names << q->value(QStringLiteral("Naim")).asText();
        sum += q->value(QStringLiteral("Cena_v")).asFloat();
    }
    EXPECT_EQ(names.size(), 6);
    EXPECT_FALSE(names.contains(str("Ингаляция")));
    EXPECT_DOUBLE_EQ(sum, 1240.5);
    // Column 3 keeps the Date type of the stored Date_p column.
    EXPECT_EQ(q->field(3).type, FieldType::Date);

    q->close();
    q->setParam(QStringLiteral("Kurs"), Value::text(QStringLiteral("3")));
    q->open();
    // Card 3 has only children's prices, so the statement is empty. bof and eof then hold at once,
    // and reading a field gives NULL instead of throwing.
    EXPECT_TRUE(q->isEmpty()) << "children's rows only";
    EXPECT_TRUE(q->eof());
    EXPECT_TRUE(q->bof());
    EXPECT_TRUE(q->value(QStringLiteral("Fio")).isNull());
}

TEST_F(QueryTest, PeriodListings) {
    struct Case {
        const char* name;
        queries::StoredQuery query;
        QDate from;
        QDate to;
        QStringList rows; // Naim | Date_p | price
    };
    // Query9 over November gives the four Массаж/массаж rows that have a Cena_v. Электрофорез
    // falls outside on 31 October and 1 December, and Ингаляция has no Cena_v. Capital М sorts
    // before lower-case м. The two rows of 15 November come as stored, card 1024's 150 before card
    // 7's 300. Query11 keeps Ингаляция of 20 November before that of 5 November. A reversed range
    // gives no rows rather than an error.
    const Case cases[] = {
        {"procedures, both ends included, upper case sorts first",
         queries::query9(),
         kFirstDay,
         kLastDay,
         {str("Массаж спины | 2009-11-01 | 100"), str("Массаж спины | 2009-11-15 | 150"),
          str("Массаж спины | 2009-11-15 | 300"), str("массаж спины | 2009-11-30 | 250.5")}},
        {"services",
         queries::query10(),
         kFirstDay,
         kLastDay,
         {str("Консультация | 2009-11-10 | 500"), str("Справка | 2009-11-02 | 150")}},
        {"children's procedures, one name's rows as stored and not by day",
         queries::query11(),
         kFirstDay,
         kLastDay,
         {str("Ингаляция | 2009-11-20 | 50"), str("Ингаляция | 2009-11-05 | 50"),
          str("Массаж спины | 2009-11-06 | 240")}},
        {"one day",
         queries::query9(),
         QDate(2009, 10, 31),
         QDate(2009, 10, 31),
         {str("Электрофорез | 2009-10-31 | 120")}},
        {"first day after the last", queries::query9(), kLastDay, kFirstDay, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto q = period(c.query, c.from, c.to);
        q->open();
        const int naim = q->fieldIndex(QStringLiteral("Naim"));
        const int day = q->fieldIndex(QStringLiteral("Date_p"));
        const int price = 4; // Cena_v, or Cena_d in the children's listing
        QStringList rows;
        for (q->first(); !q->eof(); q->next())
            rows << rowText({q->value(naim), q->value(day), q->value(price)});
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(QueryTest, OneChosenNameMatchesExactly) {
    struct Case {
        const char* name;
        const char* chosen;
        int rows;
    };
    // Query12 lists the period's adult rows whose name is exactly T. For "Массаж спины" these are
    // card 1024's rows of 1 and 15 November and card 7's of 15 November. The lower-case row of 30
    // November and the children's Ингаляция rows do not match.
    const Case cases[] = {
        {"the name as listed", "Массаж спины", 3},
        {"differing in case", "МАССАЖ СПИНЫ", 0},
        {"quote and OR", "Массаж спины' OR '1'='1", 0},
        {"statement after a quote", "'; DROP TABLE oper; --", 0},
        {"children's rows only", "Ингаляция", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto q = period(queries::query12());
        // The chosen text goes in only as the value of T. Text with quotes, OR or a second
        // statement must match no row and change nothing.
        q->setParam(QStringLiteral("T"), Value::text(str(c.chosen)));
        q->open();
        EXPECT_EQ(q->rowCount(), c.rows);
        for (q->first(); !q->eof(); q->next())
            EXPECT_EQ(q->value(QStringLiteral("Naim")).asText(), str(c.chosen));
    }
    // The fixture inserts 11 oper rows, so the same count after the cases shows that no case wrote
    // to the table.
    Statement count(*m_db, QStringLiteral("SELECT count(*) FROM oper"));
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.columnInt64(0), 11) << "the assignments are untouched";
}

TEST_F(QueryTest, PeriodSummaries) {
    struct Case {
        const char* name;
        queries::StoredQuery query;
        QStringList rows; // Naim | COUNT | SUM v | SUM d
    };
    // Query19 groups procedures by name, with both adult and children's prices. Массаж спины
    // counts 1024's rows of 1 and 15 November, card 3's row of 6 November and card 7's row, giving
    // Cena_v 100 + 150 + 300 = 550 and Cena_d 240. Ингаляция's two Cena_d of 50 sum to 100, while
    // its Cena_v sum is NULL, shown as "-".
    const Case cases[] = {
        {"procedures; names differing in case are separate groups",
         queries::query19(),
         {str("Ингаляция | 2 | - | 100"), str("Массаж спины | 4 | 550 | 240"),
          str("массаж спины | 1 | 250.5 | -")}},
        {"services",
         queries::query20(),
         {str("Консультация | 1 | 500 | -"), str("Справка | 1 | 150 | -")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto q = period(c.query);
        q->open();
        // The rows are read through RowSource. The column names come from the same interface and
        // carry the generated "COUNT OF" and "SUM OF" names.
        EXPECT_EQ(readAll(*q), c.rows);
        QStringList columns;
        for (int i = 0; i < q->columnCount(); ++i)
            columns << q->column(i).name;
        EXPECT_EQ(columns,
                  (QStringList{QStringLiteral("Naim"), QStringLiteral("COUNT OF Naim"),
                               QStringLiteral("SUM OF Cena_v"), QStringLiteral("SUM OF Cena_d")}));
        EXPECT_EQ(q->column(1).type, FieldType::Integer);
        EXPECT_TRUE(q->column(2).currency);
    }
}

// ------------------------------------------------------------- parameters

TEST_F(QueryTest, ParametersByNameAndPosition) {
    // Query12's three parameters are the two period bounds by position, then the chosen name T,
    // declared as String.
    auto q = stored(queries::query12());
    ASSERT_EQ(q->paramCount(), 3);
    EXPECT_EQ(q->paramName(0), QStringLiteral("one"));
    EXPECT_EQ(q->paramName(1), QStringLiteral("two"));
    EXPECT_EQ(q->paramName(2), QStringLiteral("T"));
    EXPECT_EQ(q->paramType(2), ParamType::String);
    EXPECT_EQ(q->paramIndex(QStringLiteral("t")), 2);

    q->setParam(QStringLiteral("ONE"), Value::date(kFirstDay));
    EXPECT_EQ(q->paramValue(0), Value::date(kFirstDay));

    // Each of these throws instead of being ignored: an unknown name, a position past the last, a
    // position below zero, and a type change for a name the query lacks.
    const auto refused = {
        std::function<void()>([&] { q->setParam(QStringLiteral("three"), Value()); }),
        std::function<void()>([&] { q->setParam(3, Value()); }),
        std::function<void()>([&] { q->setParam(-1, Value()); }),
        std::function<void()>([&] { q->setParamType(QStringLiteral("Kurs"), ParamType::Float); }),
    };
    for (const auto& call : refused)
        EXPECT_THROW(call(), DatabaseError);
}

// Values set after open wait for the next open. Open on an open query and refresh both keep the
// values bound at the last open, so only close followed by open picks up card 7.
TEST_F(QueryTest, ParameterValuesApplyAtTheNextOpen) {
    auto q = stored(queries::query1());
    q->setParam(0, Value::text(QStringLiteral("1024")));
    q->open();
    q->setParam(0, Value::text(QStringLiteral("7")));
    q->open(); // already open: nothing happens
    EXPECT_EQ(q->value(0), Value::real(1240.5));
    q->refresh(); // runs again with the values bound at open
    EXPECT_EQ(q->value(0), Value::real(1240.5));
    q->close();
    q->close(); // closing a closed query does nothing
    q->open();
    EXPECT_EQ(q->value(0), Value::real(300));
}

// ---------------------------------------------------------------- dataset

TEST_F(QueryTest, AnnouncesOpenCloseAndMoves) {
    // Query10 gives two rows, so one next moves and a second next would go past the end.
    auto q = period(queries::query10());
    QVector<Dataset::State> states;
    int moves = 0;
    // Records every state announced and counts each rowsChanged.
    QObject::connect(q.get(), &Dataset::stateChanged, [&](Dataset::State s) { states << s; });
    QObject::connect(q.get(), &Dataset::rowsChanged, [&] { ++moves; });

    q->open();
    EXPECT_EQ(states, QVector<Dataset::State>{Dataset::State::Browse});
    // Opening counts as one move, onto the first row.
    EXPECT_EQ(moves, 1);
    q->next();
    EXPECT_EQ(moves, 2);
    q->next(); // past the last: no move
    EXPECT_EQ(moves, 2);
    q->close();
    q->close();
    // The second close announces nothing, so Inactive appears once.
    EXPECT_EQ(states, (QVector<Dataset::State>{Dataset::State::Browse, Dataset::State::Inactive}));
}

TEST_F(QueryTest, MovesLikeADataset) {
    auto q = period(queries::query9());
    q->open();
    // Query9's November listing has four rows, and the first is current right after open.
    EXPECT_TRUE(q->bof());
    EXPECT_FALSE(q->eof());
    EXPECT_EQ(q->rowCount(), 4);
    EXPECT_EQ(q->currentRow(), 0);

    // last already sets eof while row 3 is current, and next then leaves that row current.
    q->last();
    EXPECT_EQ(q->currentRow(), 3);
    EXPECT_TRUE(q->eof());
    EXPECT_EQ(q->value(QStringLiteral("Naim")).asText(), str("массаж спины"));
    q->next();
    EXPECT_TRUE(q->eof());
    EXPECT_EQ(q->currentRow(), 3) << "the last row stays current";

    // prior from the last row clears eof. prior on row 0 sets bof and keeps row 0 current.
    q->prior();
    EXPECT_EQ(q->currentRow(), 2);
    EXPECT_FALSE(q->eof());
    q->moveToRow(0);
    q->prior();
    EXPECT_TRUE(q->bof());
    EXPECT_EQ(q->currentRow(), 0);

    // rows(2, 10) asks past the end and gets the two rows 2 and 3. Reading a block does not move
    // the current row. Column 2 of each row is Naim in this listing.
    const auto rows = q->rows(2, 10);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1][2].asText(), str("массаж спины"));
    EXPECT_EQ(q->currentRow(), 0);
}

TEST_F(QueryTest, IsReadOnly) {
    auto q = period(queries::query9());
    q->open();
    // Every editing call throws, and none takes the query out of browse state.
    const auto refused = {
        std::function<void()>([&] { q->edit(); }),
        std::function<void()>([&] { q->insert(); }),
        std::function<void()>([&] { q->post(); }),
        std::function<void()>([&] { q->remove(); }),
        std::function<void()>([&] { q->setValue(0, Value::real(1)); }),
    };
    for (const auto& call : refused)
        EXPECT_THROW(call(), DatabaseError);
    EXPECT_TRUE(q->isReadOnly());
    EXPECT_EQ(q->state(), Dataset::State::Browse);
}

TEST_F(QueryTest, RefreshSeesNewRows) {
    // Card 99 has no oper rows, so the sum starts as NULL. refresh runs the statement again and
    // sees the new price of 10. The new row has no Date_p and still counts, since Query1 takes all
    // of a card's rows.
    auto q = stored(queries::query1());
    q->setParam(0, Value::text(QStringLiteral("99")));
    q->open();
    EXPECT_TRUE(q->value(0).isNull());
    m_db->exec(
        QStringLiteral("INSERT INTO oper (N_kurs, Naim, Cena_v, Mask) VALUES (99, 'x', 10, 'p')"));
    q->refresh();
    EXPECT_EQ(q->value(0), Value::real(10));
}

// The total queries stay open while the main window is shown; they must not
// keep another program from writing.
TEST_F(QueryTest, OpenSmallResultHoldsNoReadLock) {
    // The total stays open, as in the main window. A second connection with a zero busy timeout
    // turns any lock into an immediate error rather than a wait, so its delete must succeed at
    // once.
    auto q = stored(queries::query1());
    q->setParam(0, Value::text(QStringLiteral("1024")));
    q->open();
    auto other = m_scratch.open();
    other->setBusyTimeout(0);
    EXPECT_NO_THROW(other->exec(QStringLiteral("DELETE FROM oper WHERE N_kurs = 7")));
}

// ------------------------------------------------- order of rows and sums

// Whatever plan an engine picks, the rows come in one order: by the columns
// the query names, NULL first and letter case deciding, then as the rows
// were stored. Stored in an order that no column follows, with an edited row
// (which the server writes anew at the end of the table) and two cards that
// share a number.
class QueryOrderTest : public QueryTest {
protected:
    // Replaces the base fixture entirely. Card 1 has one fam row and card 2 has two, "Вторая" and
    // "Вторая, дубль". The oper rows are inserted in an order no column follows, with one NULL
    // name and names that differ only in case.
    void SetUp() override {
        m_db = m_scratch.open();
        clinic::createTables(*m_db);
        m_db->exec(str("INSERT INTO fam (N_kurs, Fio) VALUES (1, 'Первая'), (2, 'Вторая'),"
                       " (2, 'Вторая, дубль')"));
        m_db->exec(str("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) VALUES"
                       " (2, 'массаж', '2009-11-03', 10, 'p'),"
                       " (1, 'Массаж', '2009-11-20', 30, 'p'),"
                       " (1, NULL, '2009-11-05', 5, 'p'),"
                       " (2, 'Массаж', '2009-11-01', 20, 'p'),"
                       " (1, 'Массаж', '2009-11-20', 30, 'p'),"
                       " (1, 'Душ', '2009-11-02', 40, 'p')"));
        // Nomer 2 is the second row inserted, card 1's Массаж of 20 November priced 30, and it
        // becomes 35. The expected results keep it in its inserted place, second in the unordered
        // listing.
        m_db->exec(QStringLiteral("UPDATE oper SET Cena_v = 35 WHERE Nomer = 2"));
    }

    // Runs free SQL text through a plain Query and reads the result with readAll.
    QStringList rowsOf(const char* sql) {
        Query q(QStringLiteral("Query"));
        q.setDatabase(m_db);
        q.setSql({str(sql)});
        q.open();
        return readAll(q);
    }
};

TEST_F(QueryOrderTest, RowsComeInOneOrderOnEveryEngine) {
    struct Case {
        const char* name;
        const char* sql;
        QStringList rows;
    };
    // For the join, the Массаж rows are the second, fourth and fifth inserted: card 1 at 35, card
    // 2 at 20, card 1 at 30. Card 2 has two fam rows, so the fourth row appears twice, in fam's
    // order, between the card 1 rows. In the grouped cases COUNT(Naim) gives 0 for the NULL group,
    // since a NULL name is not counted.
    const Case cases[] = {
        {"by name: NULL first, capitals first, equal names as stored",
         "SELECT Naim, Date_p, Cena_v FROM \"oper.db\" O ORDER BY Naim",
         {str("- | 2009-11-05 | 5"), str("Душ | 2009-11-02 | 40"), str("Массаж | 2009-11-20 | 35"),
          str("Массаж | 2009-11-01 | 20"), str("Массаж | 2009-11-20 | 30"),
          str("массаж | 2009-11-03 | 10")}},
        {"no order asked: as stored",
         "SELECT Naim, Cena_v FROM \"oper.db\" O",
         {str("массаж | 10"), str("Массаж | 35"), str("- | 5"), str("Массаж | 20"),
          str("Массаж | 30"), str("Душ | 40")}},
        {"joined: the sorted table's rows as stored, then the cards'",
         "SELECT F.Fio, O.Cena_v FROM \"fam.db\" F INNER JOIN \"oper.db\" O "
         "ON F.N_kurs = O.N_kurs WHERE O.Naim = 'Массаж' ORDER BY O.Naim",
         {str("Первая | 35"), str("Вторая | 20"), str("Вторая, дубль | 20"), str("Первая | 30")}},
        {"grouped without an order: by the groups",
         "SELECT Naim, COUNT(Naim) FROM \"oper.db\" O GROUP BY Naim",
         {str("- | 0"), str("Душ | 1"), str("Массаж | 3"), str("массаж | 1")}},
        {"ordered by part of the groups: the other group columns decide",
         "SELECT Naim, Date_p, COUNT(Naim) FROM \"oper.db\" O GROUP BY Naim, Date_p "
         "ORDER BY Naim",
         {str("- | 2009-11-05 | 0"), str("Душ | 2009-11-02 | 1"), str("Массаж | 2009-11-01 | 1"),
          str("Массаж | 2009-11-20 | 2"), str("массаж | 2009-11-03 | 1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowsOf(c.sql), c.rows);
    }
}

// A card's total is the exact sum of its prices as written, whatever order
// the engine adds them in; doubles added one by one can end half a kopeck
// apart in two orders of the same rows.
TEST_F(QueryOrderTest, TotalsDoNotDependOnTheOrderOfRows) {
    struct Case {
        const char* name;
        std::vector<double> prices; // stored in this order
        double total;
    };
    // The check below compares the total exactly, so any rounding that depends on the order of
    // addition fails a case. The second and third cases store the same seven prices in two orders.
    // A running double sum of 1e16 + 1 rounds back to 1e16 and would end at 0, not 1. A running
    // sum of 1e308 + 1e308 overflows to infinity before the last price arrives.
    const Case cases[] = {
        {"0.1 + 0.2", {0.1, 0.2}, 0.3},
        {"half a kopeck, in an order doubles round up",
         {0.01, 0.005, 100, 99999999.99, 0.2, 99999999.99, 99999999.99},
         300000100.185},
        {"the same prices in an order doubles round down",
         {0.005, 100, 99999999.99, 99999999.99, 0.01, 0.2, 99999999.99},
         300000100.185},
        {"refunds cancel to nothing", {0.1, 0.2, -0.3}, 0},
        {"a large price does not swallow a small one", {1e16, 1, -1e16}, 1},
        {"beyond a double's range on the way", {1e308, 1e308, -1e308}, 1e308},
        {"digits past the fifteenth do not count", {0.30000000000000004}, 0.3},
    };
    // One prepared insert is reused for every row. reset before binding readies it to run again,
    // and ?1 and ?2 take the card and the price.
    Statement insert(*m_db, QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) "
                                           "VALUES (?1, 'Массаж', '2009-11-10', ?2, 'p')"));
    // Each case gets its own card, from 101 upward, so the cases' prices never mix in one sum.
    double card = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++card;
        for (double price : c.prices) {
            insert.reset();
            insert.bind(1, Value::real(card));
            insert.bind(2, Value::real(price));
            insert.step();
        }
        auto q = stored(queries::query1());
        q->setParam(0, Value::real(card));
        q->open();
        const Value total = q->value(0);
        // Even totals of 0 and 1 must come back as a Float, not an Integer.
        ASSERT_EQ(total.kind(), Value::Kind::Float);
        EXPECT_EQ(total.asFloat(), c.total);
    }
}

// ----------------------------------------------------------- large results

class QueryLargeResultTest : public QueryTest {
protected:
    // The 3000 rows on 10 November for card 500 join the four fixture rows Query9 lists over
    // November, giving 3004 rows.
    static constexpr int kRows = 3000;
    void SetUp() override {
        QueryTest::SetUp();
        // The inserts run inside one BEGIN and COMMIT, so all of them are committed before any
        // test opens a query.
        m_db->exec(QStringLiteral("BEGIN"));
        Statement ins(*m_db, QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) "
                                            "VALUES (500, ?1, '2009-11-10', ?2, 'p')"));
        for (int i = 0; i < kRows; ++i) {
            ins.reset();
            // The number is padded to five digits, so "Процедура 00007" sorts before "Процедура
            // 00010" and the text order matches the price i.
            ins.bind(1,
                     Value::text(QStringLiteral("Процедура %1").arg(i, 5, 10, QLatin1Char('0'))));
            ins.bind(2, Value::real(i));
            ins.step();
        }
        m_db->exec(QStringLiteral("COMMIT"));
        m_db->exec(QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (500, 'Много П. П.')"));
    }
};

TEST_F(QueryLargeResultTest, ReadsThroughAsRowSourceAndAgainFromFirst) {
    auto q = period(queries::query9());
    q->open();
    RowSource& rows = *q;
    // 3004 is the 3000 added rows plus the four fixture rows of November.
    EXPECT_EQ(rows.rowCount(), kRows + 4) << "counted before the rows are read";
    // The second pass starts over with first, so the whole result must be read again with the same
    // count and sum.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        int count = 0;
        double sum = 0;
        QString previous;
        const int naim = rows.columnIndex(QStringLiteral("Naim"));
        // Names must never decrease in QString order. First come the three "Массаж спины" rows,
        // then Процедура 00000 to 02999, then "массаж спины", since М, П and м rise in UTF-16.
        for (rows.first(); !rows.eof(); rows.next()) {
            const QString name = rows.value(naim).asText();
            EXPECT_LE(previous, name);
            previous = name;
            sum += rows.value(rows.columnIndex(QStringLiteral("Cena_v"))).asFloat();
            ++count;
        }
        EXPECT_EQ(count, kRows + 4);
        // The prices 0 to 2999 sum to 2999 × 3000 / 2 = 4498500, and the fixture rows add 100 +
        // 150 + 300 + 250.5 = 800.5.
        EXPECT_DOUBLE_EQ(sum, (kRows - 1) * kRows / 2.0 + 800.5);
        EXPECT_EQ(rows.rowCount(), kRows + 4);
    }
}

// Another program, as a second connection that does not wait: it can write
// only while nothing of this program holds a read open.
bool otherProgramCanWrite(const ScratchDatabase& scratch) {
    // A zero busy timeout turns a lock held by this program into an immediate EngineError, which
    // counts as "cannot write". The row goes into procd, so oper keeps its rows. Each successful
    // call leaves one more procd row behind.
    auto other = scratch.open();
    other->setBusyTimeout(0);
    try {
        other->exec(QStringLiteral("INSERT INTO procd (Naim) VALUES ('Проверка записи')"));
        return true;
    } catch (const EngineError&) {
        return false;
    }
}

// A report stopped midway lets go of its statement; reading on later gives
// the rows the uninterrupted read gives, wherever the read was let go: in
// the rows read at open, past them, and after the window has moved on.
TEST_F(QueryLargeResultTest, ReleasedReadLetsOthersWriteAndReadsOnFromTheSameRow) {
    // The uninterrupted read gives the reference rows. It is closed before the loop, so its
    // statement holds nothing during the checks.
    auto whole = period(queries::query9());
    whole->open();
    const QStringList expected = readAll(*whole);
    whole->close();
    ASSERT_EQ(expected.size(), kRows + 4);

    for (const int releasedAt : {10, 300, 1500}) {
        SCOPED_TRACE(releasedAt);
        auto q = period(queries::query9());
        q->open();
        RowSource& rows = *q;
        QStringList read;
        auto readRow = [&] {
            Dataset::Row r;
            for (int c = 0; c < rows.columnCount(); ++c)
                r << rows.value(c);
            read << rowText(r);
        };
        rows.first();
        // Reads releasedAt rows and steps once more, leaving row releasedAt current but not yet
        // read. The read after release starts from that row without calling first.
        for (int i = 0; i < releasedAt; ++i, rows.next())
            readRow();
        // On a file an unfinished statement holds a read; a server's readers
        // never keep writers waiting.
        ASSERT_EQ(otherProgramCanWrite(m_scratch), ScratchDatabase::onServer())
            << "the unfinished statement holds a read";

        // After release the query stays open and its count stays 3004. Another connection can then
        // write at once, whether the database is a file or a server.
        rows.release();
        EXPECT_EQ(rows.rowCount(), kRows + 4) << "counting takes no lock either";
        EXPECT_TRUE(otherProgramCanWrite(m_scratch));
        EXPECT_TRUE(q->isOpen());

        for (; !rows.eof(); rows.next())
            readRow();
        // The rows read before and after release must join into exactly the rows of the
        // uninterrupted read, with none lost or repeated at the break.
        EXPECT_EQ(read, expected);
        EXPECT_TRUE(otherProgramCanWrite(m_scratch)) << "read to the end";
    }
}

// The count follows the rows when the query is refreshed or opened anew.
TEST_F(QueryLargeResultTest, CountIsTakenAgainOnRefreshAndReopen) {
    auto q = period(queries::query9());
    q->open();
    RowSource& rows = *q;
    ASSERT_EQ(rows.rowCount(), kRows + 4);
    m_db->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) "
                              "VALUES (500, 'Ещё одна', '2009-11-11', 1, 'p')"));
    // The extra row of 11 November lies inside the period, so refresh must count 3005.
    q->refresh();
    EXPECT_EQ(rows.rowCount(), kRows + 5);
    q->close();
    // A closed query reports -1 through RowSource.
    EXPECT_EQ(rows.rowCount(), -1);
    // Narrowing the period to 10 November leaves only the 3000 added rows. The fixture rows and
    // the 11 November row fall outside it.
    q->setParam(0, Value::date(QDate(2009, 11, 10)));
    q->setParam(1, Value::date(QDate(2009, 11, 10)));
    q->open();
    EXPECT_EQ(rows.rowCount(), kRows) << "counted with the values bound at this open";
}

TEST_F(QueryLargeResultTest, MovesBackAndJumpsAcrossTheWindow) {
    auto q = period(queries::query9());
    q->open();
    Dataset& ds = *q;
    // Reads row i as a block of one, with column 2 being Naim, without moving the current row.
    auto nameAt = [&](int i) { return ds.rows(i, 1).value(0).value(2).asText(); };
    EXPECT_EQ(ds.rowCount(), kRows + 4);
    ds.last();
    EXPECT_EQ(ds.value(QStringLiteral("Naim")).asText(), str("массаж спины"));
    // Rows 0 to 2 are the three "Массаж спины" rows. Row 10 is therefore Процедура 00007, and five
    // priors later row 5 is Процедура 00002.
    ds.moveToRow(10);
    EXPECT_EQ(ds.value(QStringLiteral("Naim")).asText(), nameAt(10));
    EXPECT_EQ(ds.value(QStringLiteral("Naim")).asText(), str("Процедура 00007"));
    for (int i = 0; i < 5; ++i)
        ds.prior();
    EXPECT_EQ(ds.currentRow(), 5);
    EXPECT_EQ(ds.value(QStringLiteral("Naim")).asText(), str("Процедура 00002"));
    // Row 2000 followed by one prior gives row 1999, which is Процедура 01996 (1999 − 3). Reading
    // row 3003 as a block afterwards leaves row 1999 current with its value unchanged.
    ds.moveToRow(2000);
    ds.prior();
    EXPECT_EQ(ds.value(QStringLiteral("Naim")).asText(), str("Процедура 01996"));
    EXPECT_EQ(nameAt(kRows + 3), str("массаж спины"));
    EXPECT_EQ(ds.currentRow(), 1999);
    EXPECT_EQ(ds.value(QStringLiteral("Naim")).asText(), str("Процедура 01996"));
}

// -------------------------------------------------------------- bad input

TEST_F(QueryTest, RefusedTextFailsAtOpenAndLeavesTheQueryClosed) {
    struct Case {
        const char* name;
        QStringList sql;
        const char* message;
    };
    const Case cases[] = {
        {"outside the dialect",
         {QStringLiteral("SELECT Naim FROM \"oper.db\" O;"),
          QStringLiteral("DELETE FROM \"oper.db\"")},
         "Ошибка в тексте запроса (строка 1, позиция 29): ожидалось JOIN, WHERE, GROUP BY, "
         "ORDER BY или конец запроса, найдено: «;»"},
        {"a table the database lacks",
         {QStringLiteral("SELECT Naim FROM \"kassa.db\" K")},
         "Ошибка в тексте запроса (строка 1, позиция 18): таблица «kassa.db» не найдена"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Query q(QStringLiteral("Query5"));
        q.setDatabase(m_db);
        q.setSql(c.sql);
        try {
            q.open();
            FAIL() << "opened";
        } catch (const sql::SqlError& e) {
            EXPECT_EQ(e.message(), str(c.message));
        }
        EXPECT_FALSE(q.isActive());
    }
    // Still 11 oper rows, so no part of the refused text ran.
    Statement count(*m_db, QStringLiteral("SELECT count(*) FROM oper"));
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.columnInt64(0), 11);
}

TEST_F(QueryTest, WithoutDatabaseOrOnClosedQuery) {
    // With no setDatabase call, open must throw with the query's name at the head of the message.
    Query q(QStringLiteral("Query7"));
    q.setSql(queries::query1().sql);
    try {
        q.open();
        FAIL() << "opened";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.message(), str("Query7: не задана база данных"));
    }
    // On a query that was never opened, next throws, while rowCount gives 0 and isEmpty holds.
    EXPECT_THROW(q.next(), DatabaseError);
    EXPECT_EQ(q.rowCount(), 0);
    EXPECT_TRUE(q.isEmpty());
}

TEST_F(QueryTest, AliasIsResolvedAtOpen) {
    // Writes an alias file into the scratch folder, with a section "clinicq" holding the scratch
    // database's entry. PROCDESK_ALIASES then points the program at it.
    const QString ini = m_scratch.folder().filePath(QStringLiteral("aliases.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[clinicq]\n%1").arg(m_scratch.aliasEntry()).toUtf8());
    f.close();
    qputenv("PROCDESK_ALIASES", ini.toUtf8());
    Query q(QStringLiteral("Query1"));
    // The alias is spelled "ClinicQ" while the section is "clinicq", so the test expects the
    // lookup to ignore case.
    q.setAlias(QStringLiteral("ClinicQ"));
    queries::applyTo(q, queries::query1());
    q.setParam(0, Value::text(QStringLiteral("7")));
    q.open();
    // Removed right after open so later tests do not see it. The alias was already resolved at
    // open, so the open query keeps working without it.
    qunsetenv("PROCDESK_ALIASES");
    // Card 7's one Cena_v gives 300.
    EXPECT_EQ(q.value(0), Value::real(300));
}
