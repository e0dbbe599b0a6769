// The statements a table cursor reads with (CursorSql), run on the engine
// against the order worked out here by brute force: a small table with equal
// values and NULLs in every column, every kind of step, from every key, for
// each order and range.

#include "data/cursor_sql.h"
#include "data/database.h"

#include "support/scratch_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <vector>

using data::CursorKey;
using data::CursorSql;
using data::FieldDef;
using data::FieldType;
using data::Statement;
using data::Value;
using Ids = std::vector<std::int64_t>;

namespace {

// The table's fields; rows hold their values in this order.
const QStringList kFields{QStringLiteral("K"), QStringLiteral("A"), QStringLiteral("B"),
                          QStringLiteral("D")};
const FieldType kTypes[] = {FieldType::Integer, FieldType::String, FieldType::Float,
                            FieldType::Date};

// Equal values and NULLs in every column, in no order of the row ids; "Ab"
// sorts before "a" as the engines compare text.
struct Seed {
    std::optional<int> k;
    const char* a;
    std::optional<double> b;
    const char* d;
};
const Seed kSeeds[] = {
    {1, "b", 2.5, "2009-11-03"},          {2, "a", std::nullopt, nullptr},
    {1, nullptr, 1.0, "2009-11-02"},      {std::nullopt, "b", 2.5, "2009-11-03"},
    {1, "a", std::nullopt, "2009-11-01"}, {2, "b", 1.0, nullptr},
    {1, "b", 2.5, "2009-11-02"},          {1, nullptr, std::nullopt, nullptr},
    {2, "c", -3.0, "2009-11-04"},         {std::nullopt, nullptr, 1.0, "2009-11-01"},
    {1, "Ab", 2.5, "2009-11-03"},         {1, "a", 1.0, "2009-11-04"},
};

QVector<Value> valuesOf(const Seed& s) {
    return {s.k ? Value::integer(*s.k) : Value::null(),
            s.a ? Value::text(QString::fromLatin1(s.a)) : Value::null(),
            s.b ? Value::real(*s.b) : Value::null(),
            s.d ? Value::date(QDate::fromString(QString::fromLatin1(s.d), Qt::ISODate))
                : Value::null()};
}

struct Row {
    std::int64_t id = 0;
    QVector<Value> values;
};

// NULL first, then by value; text by its characters, as both engines order
// the table's text here.
int compareCells(const Value& x, const Value& y) {
    if (x.isNull() || y.isNull())
        return int(!x.isNull()) - int(!y.isNull());
    if (x.kind() == Value::Kind::Text)
        return x.asText().compare(y.asText());
    if (x.kind() == Value::Kind::Date)
        return x.asDate() < y.asDate() ? -1 : (y.asDate() < x.asDate() ? 1 : 0);
    return x.toDouble() < y.toDouble() ? -1 : (y.toDouble() < x.toDouble() ? 1 : 0);
}

bool sameCell(const Value& x, const Value& y) {
    return x.isNull() == y.isNull() && compareCells(x, y) == 0;
}

// One order and range of the cursor.
struct OrderCase {
    const char* name;
    QStringList order;
    bool ranged = false;
    Value rangeValue = Value::null(); // of K
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

class CursorSqlTest : public ::testing::TestWithParam<OrderCase> {
protected:
    void SetUp() override {
        m_db = m_scratch.open();
        data::EngineConnection& engine = m_db->engine();
        QVector<FieldDef> fields;
        for (int f = 0; f < kFields.size(); ++f) {
            FieldDef def;
            def.name = kFields[f];
            def.type = kTypes[f];
            def.size = def.type == FieldType::String ? 8 : 0;
            fields << def;
        }
        for (const QString& sql : engine.beforeTablesSql())
            m_db->exec(sql);
        for (const QString& sql : engine.createTableSql(QStringLiteral("seeks"), fields, {}))
            m_db->exec(sql);
        Statement insert(*m_db,
                         QStringLiteral("INSERT INTO seeks (K, A, B, D) VALUES (?, ?, ?, ?)"));
        for (const Seed& seed : kSeeds) {
            const QVector<Value> values = valuesOf(seed);
            for (int f = 0; f < values.size(); ++f)
                insert.bind(f + 1, values[f]);
            while (insert.step()) {
            }
            insert.reset();
        }
        const OrderCase& c = GetParam();
        const data::TableInfo& info = m_db->table(QStringLiteral("seeks"));
        m_sql = CursorSql(m_db->flavor(), info.name, info.rowIdSql, kFields,
                          QVector<bool>(kFields.size(), true), c.order,
                          c.ranged ? QStringLiteral("K") : QString());
        m_sql.setRangeValue(c.rangeValue);
        for (const QString& column : c.order)
            m_orderFields << int(kFields.indexOf(column));

        // Every row as stored, and its key as the cursor reads it: the order's
        // columns as stored.
        QStringList columns{info.rowIdSql};
        columns << kFields << c.order;
        Statement all(*m_db, QStringLiteral("SELECT %1 FROM seeks").arg(columns.join(u", ")));
        while (all.step()) {
            Row r;
            r.id = all.columnInt64(0);
            for (int f = 0; f < kFields.size(); ++f)
                r.values << all.column(1 + f, kTypes[f]);
            CursorKey key;
            key.rowId = r.id;
            for (int k = 0; k < c.order.size(); ++k)
                key.columns << all.rawColumn(1 + int(kFields.size()) + k);
            m_table.push_back(r);
            m_keys.push_back(key);
        }
        ASSERT_EQ(m_table.size(), std::size(kSeeds));
    }

    // --------------------------------------------------------- brute force

    // Whether row a comes before row b in the order: its columns, then its id.
    bool before(const Row& a, const Row& b) const {
        for (const int f : m_orderFields)
            if (const int c = compareCells(a.values[f], b.values[f]))
                return c < 0;
        return a.id < b.id;
    }

    // The range's rows in the order; a NULL range value holds none.
    std::vector<Row> inOrder(bool descending = false) const {
        std::vector<Row> rows;
        const OrderCase& c = GetParam();
        for (const Row& r : m_table)
            if (!c.ranged || (!c.rangeValue.isNull() && sameCell(r.values[0], c.rangeValue)))
                rows.push_back(r);
        std::sort(rows.begin(), rows.end(),
                  [this](const Row& a, const Row& b) { return before(a, b); });
        if (descending)
            std::reverse(rows.begin(), rows.end());
        return rows;
    }

    template <class Keep>
    static Ids ids(const std::vector<Row>& rows, Keep keep, std::size_t limit = 1000) {
        Ids out;
        for (const Row& r : rows)
            if (out.size() < limit && keep(r))
                out.push_back(r.id);
        return out;
    }

    // ---------------------------------------------------------- the engine

    // A read step as the cursor runs it: its values, then the LIMIT, then the
    // OFFSET when it has one.
    Ids run(const CursorSql::Step& step, int limit) const {
        Statement s(*m_db, m_sql.sql(step.code));
        const bool offset = CursorSql::takesOffset(step.code);
        int i = 1;
        for (int b = 0; b < step.binds.size() - (offset ? 1 : 0); ++b)
            s.bind(i++, step.binds[b]);
        if (CursorSql::takesLimit(step.code))
            s.bind(i++, Value::integer(limit));
        if (offset)
            s.bind(i++, step.binds.back());
        Ids out;
        while (out.size() < std::size_t(limit) && s.step())
            out.push_back(s.columnInt64(0));
        return out;
    }

    // The steps of a seek one after another, as the cursor reads a window.
    Ids seek(CursorSql::Seek how, const CursorKey& key, int limit) const {
        Ids out;
        for (const CursorSql::Step& step : m_sql.seek(how, key)) {
            if (out.size() >= std::size_t(limit))
                break;
            const Ids more = run(step, limit - int(out.size()));
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    }

    std::int64_t count(const CursorSql::Step& step) const {
        Statement s(*m_db, m_sql.sql(step.code));
        for (int b = 0; b < step.binds.size(); ++b)
            s.bind(b + 1, step.binds[b]);
        return s.step() ? s.columnInt64(0) : -1;
    }

    // The keys a seek starts from: every row's, but where the range column
    // leads the order, only the range's rows' (a cursor stands on no other,
    // and its steps take the range's value for that column).
    std::vector<std::size_t> startKeys() const {
        const OrderCase& c = GetParam();
        const bool leads = c.ranged && !c.order.isEmpty() && c.order.front() == QLatin1String("K");
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < m_table.size(); ++i)
            if (!leads || (!c.rangeValue.isNull() && sameCell(m_table[i].values[0], c.rangeValue)))
                out.push_back(i);
        return out;
    }

    ScratchDatabase m_scratch;
    std::shared_ptr<data::Database> m_db;
    CursorSql m_sql;
    QVector<int> m_orderFields;
    std::vector<Row> m_table;
    std::vector<CursorKey> m_keys; // m_keys[i] is m_table[i]'s
};

TEST_P(CursorSqlTest, ReadsFromTheEndsAndByOffsetInTheOrder) {
    const int n = int(std::size(kSeeds));
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        const std::vector<Row> rows = inOrder(descending);
        const auto any = [](const Row&) { return true; };
        EXPECT_EQ(run(m_sql.first(descending), n + 1), ids(rows, any));
        EXPECT_EQ(run(m_sql.first(descending), 1), ids(rows, any, 1));
        for (int offset = 0; offset <= int(rows.size()); ++offset) {
            std::size_t at = 0;
            const auto fromOffset = [&](const Row&) { return at++ >= std::size_t(offset); };
            EXPECT_EQ(run(m_sql.withOffset(descending, offset), 3), ids(rows, fromOffset, 3))
                << "offset " << offset;
        }
    }
    EXPECT_EQ(count(m_sql.countAll()), std::int64_t(inOrder().size()));
}

TEST_P(CursorSqlTest, SeeksAndCountsFromEveryKey) {
    const std::vector<Row> ascending = inOrder();
    const std::vector<Row> descending = inOrder(true);
    for (const std::size_t k : startKeys()) {
        const Row& key = m_table[k];
        SCOPED_TRACE(testing::Message() << "from the key of row " << key.id);
        const auto after = [&](const Row& r) { return before(key, r); };
        const auto atOrAfter = [&](const Row& r) { return !before(r, key); };
        const auto beforeKey = [&](const Row& r) { return before(r, key); };
        for (const int limit : {2, 1000}) {
            SCOPED_TRACE(testing::Message() << "at most " << limit);
            EXPECT_EQ(seek(CursorSql::Seek::After, m_keys[k], limit), ids(ascending, after, limit));
            EXPECT_EQ(seek(CursorSql::Seek::AtOrAfter, m_keys[k], limit),
                      ids(ascending, atOrAfter, limit));
            EXPECT_EQ(seek(CursorSql::Seek::Before, m_keys[k], limit),
                      ids(descending, beforeKey, limit));
        }
        std::int64_t counted = 0;
        for (const CursorSql::Step& step : m_sql.countBefore(m_keys[k]))
            counted += count(step);
        EXPECT_EQ(counted, std::int64_t(ids(ascending, beforeKey).size()));
    }
}

TEST_P(CursorSqlTest, FindsTheFirstMatchInTheOrder) {
    const std::vector<Row> rows = inOrder();
    // Every value of every field, NULL among them, and one held by no row.
    const Value absent[] = {Value::integer(7), Value::text(QStringLiteral("zz")), Value::real(9.5),
                            Value::date(QDate(2010, 1, 1))};
    for (int f = 0; f < kFields.size(); ++f) {
        QVector<Value> wanted{Value::null(), absent[f]};
        for (const Row& r : m_table)
            wanted << r.values[f];
        for (const Value& v : wanted) {
            SCOPED_TRACE(testing::Message()
                         << kFields[f].toStdString() << " = "
                         << (v.isNull() ? std::string("NULL") : v.toText().toStdString()));
            const auto matches = [&](const Row& r) { return sameCell(r.values[f], v); };
            const Ids first = ids(rows, matches, 1);
            EXPECT_EQ(run(m_sql.locate(f, v), 1), first);
            EXPECT_EQ(run(m_sql.find(f, v, Value::null()), 1), first);
            if (!first.empty()) {
                // The pending row the grid shows in place of the first match
                // is left out: the next one is found.
                const std::int64_t pending = first.front();
                const auto other = [&](const Row& r) { return r.id != pending && matches(r); };
                EXPECT_EQ(run(m_sql.find(f, v, Value::integer(pending)), 1), ids(rows, other, 1));
            }
        }
    }
}

TEST_P(CursorSqlTest, ReadsARowByItsIdWithinTheRangeOrAnywhere) {
    const std::vector<Row> rows = inOrder();
    for (const Row& r : m_table) {
        SCOPED_TRACE(testing::Message() << "row " << r.id);
        const auto same = [&](const Row& x) { return x.id == r.id; };
        EXPECT_EQ(run(m_sql.byRowId(r.id, true), 1), ids(rows, same));
        EXPECT_EQ(run(m_sql.byRowId(r.id, false), 1), Ids{r.id});
    }
    EXPECT_EQ(run(m_sql.byRowId(1000, false), 1), Ids{});
}

TEST_P(CursorSqlTest, FindsTheFirstTextStartingWithAPrefixInAnyLetterCase) {
    if (!m_sql.searchesPrefixes(FieldType::String))
        GTEST_SKIP() << "the engine cannot search text by its start";
    const std::vector<Row> rows = inOrder();
    const int a = int(kFields.indexOf(QStringLiteral("A")));
    for (const char* typed : {"a", "A", "ab", "B", "c", "x"}) {
        const QString prefix = QString::fromLatin1(typed);
        SCOPED_TRACE(typed);
        const auto starts = [&](const Row& r) {
            return !r.values[a].isNull() &&
                   r.values[a].asText().startsWith(prefix, Qt::CaseInsensitive);
        };
        EXPECT_EQ(run(m_sql.findPrefix(a, prefix, FieldType::String, false, Value::null()), 1),
                  ids(rows, starts, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, CursorSqlTest,
    ::testing::Values(
        OrderCase{"RowId", {}}, OrderCase{"Text", {QStringLiteral("A")}},
        OrderCase{"TextNumber", {QStringLiteral("A"), QStringLiteral("B")}},
        OrderCase{"NumberDayText", {QStringLiteral("B"), QStringLiteral("D"), QStringLiteral("A")}},
        OrderCase{"Day", {QStringLiteral("D")}},
        // A detail's range: its column leading the order, alone in it, after
        // another column, or not in the order at all.
        OrderCase{"RowId_Range", {}, true, Value::integer(1)},
        OrderCase{
            "RangeText_Range", {QStringLiteral("K"), QStringLiteral("A")}, true, Value::integer(1)},
        OrderCase{"Range_Range", {QStringLiteral("K")}, true, Value::integer(2)},
        OrderCase{
            "TextRange_Range", {QStringLiteral("A"), QStringLiteral("K")}, true, Value::integer(2)},
        OrderCase{"NumberText_Range",
                  {QStringLiteral("B"), QStringLiteral("A")},
                  true,
                  Value::integer(1)},
        // A master row without a key holds no rows, nor does a key no row has.
        OrderCase{
            "RangeText_NullRange", {QStringLiteral("K"), QStringLiteral("A")}, true, Value::null()},
        OrderCase{"Text_NullRange", {QStringLiteral("A")}, true, Value::null()},
        OrderCase{"Day_AbsentRange", {QStringLiteral("D")}, true, Value::integer(7)}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });
