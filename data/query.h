#pragma once

#include "dataset.h"
#include "row_source.h"
#include "sql_dialect.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace data {

class Database;
class Statement;
struct TableNews;

// The type a parameter declares. A value set on the parameter keeps its own
// type until the query opens; only then is it converted, so a card number
// handed over as text fails at open, not when it is set.
enum class ParamType { Unknown, String, Float, Currency, Date, Integer };

namespace detail {

// Dataset and RowSource both ask for rowCount(): a grid needs the exact
// number, a report only a count it can have without reading ahead. These two
// give each interface its own answer.
class QueryDatasetPart : public Dataset {
public:
    using Dataset::Dataset;
    int rowCount() const final { return exactRowCount(); }
    virtual int exactRowCount() const = 0;
};

class QueryRowSourcePart : public RowSource {
public:
    int rowCount() const final { return knownRowCount(); }
    virtual int knownRowCount() const = 0;
};

} // namespace detail

// A read-only parameterised SELECT written in the program's SQL dialect
// (sql_dialect.h). It is what the main window's totals and every report read.
//
//     Query q(QStringLiteral("Query1"));
//     q.setAlias(QStringLiteral("tarnex"));          // or setDatabase(db)
//     q.setSql({"SELECT sum(Cena_v)", "FROM \"oper.DB\" Oper",
//               "WHERE oper.N_kurs =:Kurs"});
//     q.setParamType(QStringLiteral("Kurs"), ParamType::Currency);
//     q.setParam(QStringLiteral("Kurs"), Value::text(QStringLiteral("1024")));
//     q.open();                                      // converts, binds, runs
//     Value total = q.value(QStringLiteral("SUM OF Cena_v"));
//     q.close();
//
// Rows are read from the engine as they are asked for, so a report over a
// large result holds only a window of rows. A result that fits the window
// is read completely when the query opens and the engine statement is then
// finished at once, so an open total query holds no read lock on the
// database. Moving back beyond the window runs the statement again.
// A larger result keeps its statement unfinished, and with it a read lock,
// until the last row is read or release() lets it go; reading on after
// release() runs the statement again and skips to the current row.
//
// Positioning follows both interfaces: after next() past the last row eof()
// is true and the last row stays current (a report stops there, a bound
// control keeps showing it). Opening an open query does nothing; refresh()
// runs it again with the values bound at open.
class Query : public detail::QueryDatasetPart, public detail::QueryRowSourcePart {
    Q_OBJECT
public:
    explicit Query(QString name, QObject* parent = nullptr);
    ~Query() override;

    // The database, given directly or by alias (resolved when the query
    // opens). Either closes the query.
    void setDatabase(std::shared_ptr<Database> db);
    void setAlias(const QString& alias);
    const std::shared_ptr<Database>& database() const { return m_db; }

    // The SQL lines as stored; they are joined with line breaks. Closes the
    // query and replaces the parameters by those the text names, untyped and
    // NULL. Text outside the dialect is reported when the query opens.
    void setSql(const QStringList& lines);
    const QStringList& sql() const { return m_sql; }

    // Parameters in order of first appearance in the text. Names compare
    // without regard to letter case; an unknown name or position throws.
    int paramCount() const { return int(m_params.size()); }
    QString paramName(int position) const;
    int paramIndex(const QString& name) const; // -1 when absent
    ParamType paramType(int position) const;
    Value paramValue(int position) const;
    Value paramValue(const QString& name) const;
    void setParamType(const QString& name, ParamType type);
    void setParam(const QString& name, const Value& value);
    void setParam(int position, const Value& value);

    // Converts each parameter to its declared type, binds it and runs the
    // statement. On any failure the query stays closed.
    void open();
    // Opens the queries not yet open, as open() does, with one statement
    // where each gives one row (a total) from the same database; otherwise,
    // or when a query gives more rows or none, one by one.
    static void openTogether(const QVector<Query*>& queries);
    // Runs again, with the values bound at open, whenever another program
    // writes to a table it reads (where the engine tells of such writes): a
    // total on the screen follows the other desks. Off by default: a report
    // reads its query once.
    void setFollowChanges(bool on) { m_followChanges = on; }
    // The query reads only rows whose field equals the parameter (a card's
    // total): news of other values' rows leaves it as it is.
    void setFollowedKey(const QString& field, const QString& paramName);
    void close();
    bool isOpen() const override { return isActive(); }
    // The engine SQL the query last translated to (for diagnostics).
    const QString& translatedSql() const { return m_translation.sql; }

    // RowSource
    int columnCount() const override { return int(m_translation.columns.size()); }
    const FieldDef& column(int index) const override;
    int columnIndex(const QString& name) const override { return findField(name); }
    // The number of rows: known once the whole result has been read, else
    // counted by the engine once per open (a statement of its own, finished
    // at once); -1 on a closed query or when the count fails.
    int knownRowCount() const override;
    // Finishes the engine statement, keeping the position and the current row.
    void release() override;

    // Dataset and RowSource
    using Dataset::value;
    Value value(int field) const override;
    bool eof() const override { return m_eof; }
    void first() override;
    void next() override;

    // Dataset
    int fieldCount() const override { return columnCount(); }
    const FieldDef& field(int index) const override { return column(index); }
    int findField(const QString& name) const override;
    void setValue(int field, const Value& v) override;
    bool isEmpty() const override;
    bool bof() const override { return m_bof; }
    void prior() override;
    void last() override;
    void refresh() override;
    // Reads to the end of the result when it is not known yet. rowCount()
    // called on a Query is this one.
    using detail::QueryDatasetPart::rowCount;
    int exactRowCount() const override;
    int currentRow() const override { return isActive() && m_total != 0 ? m_pos : -1; }
    QVector<Row> rows(int from, int count) const override;
    void moveToRow(int index) override;

private:
    struct Param {
        QString name;
        ParamType type = ParamType::Unknown;
        Value value;
    };

    // Resolves the database and the translation; the parameters as bound.
    std::vector<Value> readyToOpen();
    void openWithRow(std::vector<Value> bound, Row row);
    void opened();
    void checkPosition(int position) const;
    int countRows() const;
    void dropStatement();
    void execute() const;
    bool fetch(int index, int keepFrom) const;
    void finishStatement() const;
    void moveTo(int index);
    void resetRows();

    void otherProgramWrote(const TableNews& news);

    QStringList m_sql;
    std::vector<Param> m_params;
    bool m_followChanges = false;
    QString m_followedField;
    int m_followedParam = -1;
    QMetaObject::Connection m_feedLink;
    std::optional<sql::SqlError> m_syntaxError;
    std::shared_ptr<Database> m_db;
    QString m_alias;

    // Valid from the first open with the current SQL and database on.
    bool m_translated = false;
    sql::Translation m_translation;
    // Declared after m_db, so it is finalised before the connection goes.
    mutable std::unique_ptr<Statement> m_statement;
    // The statement this query leads when opened with others (openTogether).
    std::unique_ptr<Statement> m_together;
    QString m_togetherSql;
    mutable std::unique_ptr<Statement> m_countStatement; // SELECT COUNT(*) over the result
    std::vector<Value> m_bound;

    // The window of rows read so far: result rows m_bufferStart and on. The
    // engine's next row is m_bufferStart + m_buffer.size() while m_live.
    mutable QVector<Row> m_buffer;
    mutable int m_bufferStart = 0;
    mutable bool m_live = false;
    mutable int m_total = -1;
    mutable int m_counted = -2; // -2: not counted since the query opened
    int m_pos = 0;
    bool m_bof = true;
    bool m_eof = true;
};

} // namespace data
