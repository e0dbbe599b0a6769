// The SQL dialect, driven by tests/fixtures/sql_statements.txt: each entry is
// a statement and the engine SQL and columns it must give, or the message it
// must be refused with.

#include "support/qt_printers.h"

#include "data/clinic_queries.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/sql_dialect.h"

#include <gtest/gtest.h>

#include <QString>

#include <ostream>

#include "support/scratch_database.h"
#include <QFile>
#include <QTextStream>

#include <functional>
#include <map>
#include <optional>

using namespace data;

namespace {

struct Entry {
    std::string name;
    QString stored;
    QStringList lines;
    std::optional<QString> sql;
    std::optional<QString> server;
    QStringList columns;
    QStringList params;
    std::optional<QString> error;
};

void PrintTo(const Entry& e, std::ostream* os) {
    *os << e.name;
}

// Reads the fixture line by line. A "== " line opens a new entry, and blank or "#" lines are
// skipped. Any other line is added to the last entry opened, by its prefix. Text before the first
// header, or a line with no known prefix, throws; this happens while the suite is instantiated,
// before any test runs.
std::vector<Entry> loadEntries() {
    QFile file(QStringLiteral(PROCDESK_FIXTURES_DIR "/sql_statements.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("cannot read sql_statements.txt");
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    std::vector<Entry> entries;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Cuts the prefix and trims what follows, so "sql:  SELECT 1 " gives "SELECT 1".
        auto after = [&](const char* prefix) { return line.mid(int(qstrlen(prefix))).trimmed(); };
        if (line.startsWith(QLatin1String("== "))) {
            // The header is tested before the blank and "#" skip, and every other field of the new
            // entry starts empty.
            entries.push_back(Entry{after("== ").toStdString(), {}, {}, {}, {}, {}, {}, {}});
            continue;
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (entries.empty())
            throw std::runtime_error("sql_statements.txt: text before the first entry");
        Entry& e = entries.back();
        // A statement line is kept only between its two bars, with its inner blanks intact. A lone
        // "|" starts and ends with a bar but is shorter than two, so it falls through every prefix
        // and throws.
        if (line.startsWith(QLatin1Char('|')) && line.endsWith(QLatin1Char('|')) &&
            line.size() >= 2)
            e.lines << line.mid(1, line.size() - 2);
        else if (line.startsWith(QLatin1String("stored:")))
            e.stored = after("stored:");
        else if (line.startsWith(QLatin1String("sql:")))
            e.sql = after("sql:");
        else if (line.startsWith(QLatin1String("server:")))
            e.server = after("server:");
        else if (line.startsWith(QLatin1String("column:")))
            e.columns << after("column:");
        else if (line.startsWith(QLatin1String("params:")))
            e.params = after("params:").split(QStringLiteral(", "));
        else if (line.startsWith(QLatin1String("error:")))
            e.error = after("error:");
        else
            throw std::runtime_error("sql_statements.txt: cannot read line: " + line.toStdString());
    }
    return entries;
}

// Renders a column type in the fixture's form; for example, a String of size 20 gives "String 20",
// and the currency mark appears only on Float. A type outside the switch gives an empty string.
QString typeText(const FieldDef& f) {
    switch (f.type) {
    case FieldType::String:
        return QStringLiteral("String %1").arg(f.size);
    case FieldType::Integer:
        return QStringLiteral("Integer");
    case FieldType::AutoInc:
        return QStringLiteral("AutoInc");
    case FieldType::Date:
        return QStringLiteral("Date");
    case FieldType::Float:
        return f.currency ? QStringLiteral("Float currency") : QStringLiteral("Float");
    }
    return QString();
}

// Maps a fixture name to the SQL lines its stored query builds. An unknown name gives a one-line
// placeholder instead of throwing, so the comparison with the fixture's lines fails and shows the
// name.
QStringList storedText(const QString& name) {
    namespace q = clinic::queries;
    static const std::map<QString, std::function<q::StoredQuery()>> stored = {
        {QStringLiteral("query1"), q::query1},   {QStringLiteral("query2"), q::query2},
        {QStringLiteral("query3"), q::query3},   {QStringLiteral("query9"), q::query9},
        {QStringLiteral("query10"), q::query10}, {QStringLiteral("query11"), q::query11},
        {QStringLiteral("query12"), q::query12}, {QStringLiteral("query19"), q::query19},
        {QStringLiteral("query20"), q::query20},
    };
    const auto it = stored.find(name);
    return it == stored.end() ? QStringList{QStringLiteral("(no stored query %1)").arg(name)}
                              : it->second().sql;
}

} // namespace

// The whole suite shares one scratch database, whose clinic tables are created once, so each
// translation can resolve real tables and columns. Teardown releases the connection before
// deleting the scratch database that opened it.
class SqlDialectTest : public testing::TestWithParam<Entry> {
protected:
    static void SetUpTestSuite() {
        s_scratch = new ScratchDatabase;
        s_db = s_scratch->open();
        clinic::createTables(*s_db);
    }
    static void TearDownTestSuite() {
        s_db.reset();
        delete s_scratch;
    }
    static inline ScratchDatabase* s_scratch = nullptr;
    static inline std::shared_ptr<Database> s_db;
};

// Each entry is checked in one of three ways: an empty entry reports what it would give, an
// "error:" entry must be refused with that exact message, and a "sql:" entry must translate to the
// expected text, columns and parameters.
TEST_P(SqlDialectTest, TranslatesOrRefuses) {
    const Entry& e = GetParam();
    if (!e.stored.isEmpty()) {
        EXPECT_EQ(storedText(e.stored), e.lines) << "the stored query differs from the fixture";
    }
    // These two checks enforce the fixture's rules: an entry has either sql or error, and sql
    // always comes with its server form.
    ASSERT_FALSE(e.sql && e.error) << "an entry expects either sql or error, not both";
    ASSERT_EQ(e.sql.has_value(), e.server.has_value()) << "sql and server come together";
    if (!e.sql && !e.error) {
        // A new entry: show what it gives, ready to be checked and pasted.
        std::string got;
        try {
            const sql::Translation t = sql::translate(e.lines, *s_db);
            // The prefix follows the engine the scratch database runs on, so the printed line can
            // be pasted into the fixture as it is.
            got = (ScratchDatabase::onServer() ? "server: " : "sql: ") + t.sql.toStdString() + "\n";
            for (const FieldDef& f : t.columns)
                got += "column: " + (f.name + QStringLiteral(" | ") + typeText(f)).toStdString() +
                       "\n";
            if (!t.parameters.isEmpty())
                got += "params: " + t.parameters.join(QStringLiteral(", ")).toStdString() + "\n";
        } catch (const DatabaseError& err) {
            got = std::string("error: ") + err.what() + "\n";
        }
        // Even an entry that translates fine fails here, until its output is checked and written
        // into the fixture.
        FAIL() << "the entry expects nothing; it gives\n" << got;
    }

    // Any accepted translation fails the entry; a refusal must match the message word for word.
    if (e.error) {
        try {
            const sql::Translation t = sql::translate(e.lines, *s_db);
            FAIL() << "accepted as: " << t.sql.toStdString();
        } catch (const sql::SqlError& err) {
            EXPECT_EQ(err.message(), *e.error);
        }
        return;
    }
    sql::Translation t;
    try {
        t = sql::translate(e.lines, *s_db);
    } catch (const DatabaseError& err) {
        // FAIL returns from the test, so the empty translation below is never compared.
        FAIL() << "refused: " << err.what();
    }
    // The expected text depends on the engine: local runs compare against "sql:", server runs
    // against "server:".
    EXPECT_EQ(t.sql, ScratchDatabase::onServer() ? *e.server : *e.sql);
    QStringList columns;
    for (const FieldDef& f : t.columns) {
        columns << f.name + QStringLiteral(" | ") + typeText(f);
        // Every result column of a translation must be marked read-only.
        EXPECT_TRUE(f.readOnly) << f.name.toStdString();
    }
    EXPECT_EQ(columns, e.columns);
    // Both a missing "params:" line and an empty one expect an empty list.
    EXPECT_EQ(t.parameters, e.params.value(0).isEmpty() ? QStringList() : e.params);
    // Prepares the translation on the engine itself, so text that passes the dialect but not the
    // engine still fails.
    EXPECT_NO_THROW(Statement(*s_db, t.sql)) << "the engine refuses the translation";
}

INSTANTIATE_TEST_SUITE_P(Statements, SqlDialectTest, testing::ValuesIn(loadEntries()),
                         [](const testing::TestParamInfo<Entry>& info) { return info.param.name; });

// A NUL between quotes would end the statement early where the engine reads
// it: it is refused where it stands, as outside quotes.
TEST(SqlTokenizerTest, RefusesANulBetweenQuotes) {
    // "~" marks where the NUL goes.
    for (const char* marked : {"SELECT Naim FROM \"oper.db\" O WHERE Naim = 'a~b'",
                               "SELECT Naim FROM \"op~er.db\" O",
                               "SELECT Naim~ FROM \"oper.db\" O"}) {
        // The marker is swapped for a NUL, and the expected column is its index plus one. In the
        // third statement, "~" is at index 11, so the message names column 12.
        QString text = QString::fromUtf8(marked);
        const int at = int(text.indexOf(u'~'));
        text[at] = QChar(0);
        SCOPED_TRACE(marked);
        try {
            sql::tokenize(text);
            FAIL() << "accepted";
        } catch (const sql::SqlError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Ошибка в тексте запроса (строка 1, позиция %1): "
                                                  "недопустимый символ с кодом U+0000")
                                       .arg(at + 1));
        }
    }
}

// The tokenizer on its own: where each token starts, and what a parameter
// glued to its operator becomes.
TEST(SqlTokenizerTest, PositionsAndKinds) {
    // Columns count from 1 on each line. On line two, two blanks put the string at column 3, and
    // the doubled quote yields one. The quoted name starts at column 11, and End falls just past
    // its closing quote, at 17. The parameter's text drops its colon, and ">=" stays one symbol.
    const auto tokens = sql::tokenize(QStringLiteral("a>=:one\n  'it''s' \"x.db\""));
    using K = sql::Token::Kind;
    struct Expected {
        K kind;
        const char* text;
        int line;
        int column;
    };
    const Expected expected[] = {{K::Word, "a", 1, 1},           {K::Symbol, ">=", 1, 2},
                                 {K::Parameter, "one", 1, 4},    {K::String, "it's", 2, 3},
                                 {K::QuotedName, "x.db", 2, 11}, {K::End, "", 2, 17}};
    // The size is asserted first, so the loop never indexes past either array.
    ASSERT_EQ(tokens.size(), std::size(expected));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(tokens[i].kind, expected[i].kind);
        EXPECT_EQ(tokens[i].text, QString::fromUtf8(expected[i].text));
        EXPECT_EQ(tokens[i].line, expected[i].line);
        EXPECT_EQ(tokens[i].column, expected[i].column);
    }
}
