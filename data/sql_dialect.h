#pragma once

#include "database.h"
#include "errors.h"
#include "field.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The SQL the program's queries are written in, and its translation into the
// engine's SQL. The dialect is deliberately small: one SELECT over quoted
// table file names with correlation names, inner joins, a WHERE made of
// comparisons joined by AND, SUM and COUNT over one column, GROUP BY and
// ORDER BY. Everything else is refused before the engine sees it, so a query
// can neither do more than read nor depend on what the engine happens to
// accept. Values never enter the produced SQL: parameters become numbered
// placeholders ("?1") bound when the query opens. The same data give the
// same rows on every engine: the order of the rows is always complete, and a
// floating-point SUM does not depend on the order rows are added in.
//
// For example
//     SELECT sum(Cena_v) FROM "oper.DB" Oper WHERE oper.N_kurs =:Kurs
// becomes on SQLite
//     SELECT procdesk_decimal_sum("Oper"."Cena_v") AS "SUM OF Cena_v"
//     FROM "oper" AS "Oper" WHERE "Oper"."N_kurs" = ?1
// with one column "SUM OF Cena_v" (floating point, currency) and the
// parameter Kurs at position 0.
namespace data::sql {

// Query text outside the dialect, or naming what the database does not have.
// The message says what was unexpected and at which line and column.
class SqlError : public DatabaseError {
public:
    SqlError(const QString& what, int line, int column);
    const char* className() const override { return "SqlError"; }
    int line() const { return m_line; }
    int column() const { return m_column; }

private:
    int m_line;
    int m_column;
};

struct Token {
    enum class Kind { End, Word, QuotedName, String, Number, Parameter, Symbol };
    Kind kind = Kind::End;
    QString text; // a word as written, a name or string without its quotes,
                  // a parameter without its colon, a symbol
    int line = 1;
    int column = 1;
};

// Splits query text into tokens; the last one is End. Throws SqlError on an
// unterminated string or name, a colon without a name and characters that
// have no meaning in the dialect.
std::vector<Token> tokenize(const QString& text);

// The parsed statement, before names are resolved against the database.
struct ColumnRef {
    QString qualifier; // correlation name as written; empty when none
    QString name;
    int line = 1;
    int column = 1;
};

struct Operand {
    enum class Kind { Column, Parameter, String };
    Kind kind = Kind::Column;
    ColumnRef column;
    QString text; // parameter name or string value
};

struct Condition {
    enum class Kind { And, Parenthesised, IsNotNull, Compare };
    Kind kind = Kind::Compare;
    QString op; // "=", ">=", "<=" for Compare
    Operand left;
    Operand right;
    std::vector<Condition> parts; // And: the terms; Parenthesised: the one inside
};

struct SelectItem {
    enum class Aggregate { None, Sum, Count };
    Aggregate aggregate = Aggregate::None;
    ColumnRef column;
};

struct TableRef {
    QString fileName; // as written between the double quotes
    QString alias;    // empty when the statement gives none
    int line = 1;
    int column = 1;
};

struct Join {
    TableRef table;
    std::optional<Condition> on; // none for the first table
};

struct SelectStatement {
    std::vector<SelectItem> items;
    std::vector<Join> tables;
    std::optional<Condition> where;
    std::vector<ColumnRef> groupBy;
    std::vector<ColumnRef> orderBy;
    // In order of first appearance; a name used twice is one parameter.
    // Names compare without regard to letter case.
    QStringList parameters;
};

// Syntax only; no database needed. Throws SqlError.
SelectStatement parse(const QString& text);
// The lines of a stored query, joined with line breaks.
SelectStatement parse(const QStringList& lines);

// What the engine runs and what the rows look like.
struct Translation {
    QString sql;
    QVector<FieldDef> columns; // all read-only
    QStringList parameters;    // position i is bound as ?(i+1)
    QStringList tables;        // the stored tables it reads
};

// The declared table for a table file name ("oper.DB"); none when absent.
using TableLookup = std::function<std::optional<TableInfo>(const QString& fileName)>;

// Resolves tables and columns and writes the engine's SQL. Throws SqlError.
Translation translate(const SelectStatement& statement, const TableLookup& lookup,
                      const SqlFlavor& flavor);
Translation translate(const QStringList& lines, Database& db);

} // namespace data::sql
