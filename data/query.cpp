/*
 * Runs one SQL text as a read-only dataset. setSql parses its parameter names, and readyToOpen
 * resolves the database, translates the SQL once and converts each parameter value to its declared
 * type. Rows are read through a window, m_buffer, beginning at result row m_bufferStart. fetch
 * reads on from the statement, or runs it again from the start when a row before the window is
 * wanted. m_total holds -1 until the end of the result has been reached, and m_live tells whether
 * the statement is still partway through it. An open query can follow a change feed and refresh
 * itself, and openTogether opens several one-row queries with a single cross join.
 */
#include "query.h"

#include "change_feed.h"
#include "database.h"
#include "errors.h"

#include <algorithm>
#include <climits>

namespace data {

namespace {

// Rows kept around the current one. A result of at most this many rows is
// read whole when the query opens.
constexpr int kWindow = 256;

// Null stays null and Unknown passes through unchanged; Float and Currency both become real.
Value converted(const Value& v, ParamType type) {
    if (v.isNull())
        return v;
    switch (type) {
    case ParamType::Unknown:
        return v;
    case ParamType::String:
        return Value::text(v.toText());
    case ParamType::Float:
    case ParamType::Currency:
        return Value::real(v.toDouble());
    case ParamType::Integer:
        return Value::integer(v.toInt64());
    case ParamType::Date:
        return Value::date(v.toDate());
    }
    return v;
}

} // namespace

Query::Query(QString name, QObject* parent) : QueryDatasetPart(std::move(name), parent) {}

Query::~Query() = default;

// ------------------------------------------------------------- set-up

void Query::dropStatement() {
    // Clears the translation and both statements, so the next open translates again against the
    // current SQL and database.
    m_statement.reset();
    m_countStatement.reset();
    m_translated = false;
    m_translation = sql::Translation();
    m_bound.clear();
}

// Setting a database clears the alias and setting an alias clears the database; readyToOpen
// resolves an alias only when no database is set.
void Query::setDatabase(std::shared_ptr<Database> db) {
    close();
    dropStatement();
    m_db = std::move(db);
    m_alias.clear();
}

void Query::setAlias(const QString& alias) {
    close();
    dropStatement();
    m_db.reset();
    m_alias = alias;
}

// Parameters are rebuilt as Unknown and null, so earlier values are lost. A syntax error is kept
// here and thrown by the next open.
void Query::setSql(const QStringList& lines) {
    close();
    dropStatement();
    m_sql = lines;
    m_params.clear();
    m_syntaxError.reset();
    try {
        for (const QString& name : sql::parse(lines).parameters)
            m_params.push_back(Param{name, ParamType::Unknown, Value()});
    } catch (const sql::SqlError& e) {
        m_syntaxError = e;
    }
}

// ---------------------------------------------------------- parameters

void Query::checkPosition(int position) const {
    if (position < 0 || position >= paramCount())
        throw DatabaseError(
            QStringLiteral("%1: параметра с номером %2 нет").arg(name()).arg(position));
}

// Case-insensitive linear search; the first match wins.
int Query::paramIndex(const QString& paramName) const {
    for (int i = 0; i < paramCount(); ++i)
        if (m_params[i].name.compare(paramName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString Query::paramName(int position) const {
    checkPosition(position);
    return m_params[position].name;
}

ParamType Query::paramType(int position) const {
    checkPosition(position);
    return m_params[position].type;
}

Value Query::paramValue(int position) const {
    checkPosition(position);
    return m_params[position].value;
}

Value Query::paramValue(const QString& paramName) const {
    const int i = paramIndex(paramName);
    if (i < 0)
        throw DatabaseError(QStringLiteral("%1: параметр «%2» не найден").arg(name(), paramName));
    return m_params[i].value;
}

void Query::setParamType(const QString& paramName, ParamType type) {
    const int i = paramIndex(paramName);
    if (i < 0)
        throw DatabaseError(QStringLiteral("%1: параметр «%2» не найден").arg(name(), paramName));
    m_params[i].type = type;
}

// otherProgramWrote compares changes on field with the value bound to this parameter, to skip news
// about other keys.
void Query::setFollowedKey(const QString& field, const QString& paramName) {
    const int i = paramIndex(paramName);
    if (i < 0)
        throw DatabaseError(QStringLiteral("%1: параметр «%2» не найден").arg(name(), paramName));
    m_followedField = field;
    m_followedParam = i;
}

void Query::setParam(const QString& paramName, const Value& value) {
    const int i = paramIndex(paramName);
    if (i < 0)
        throw DatabaseError(QStringLiteral("%1: параметр «%2» не найден").arg(name(), paramName));
    m_params[i].value = value;
}

void Query::setParam(int position, const Value& value) {
    checkPosition(position);
    m_params[position].value = value;
}

// ------------------------------------------------------- open and close

std::vector<Value> Query::readyToOpen() {
    if (!m_db) {
        if (m_alias.isEmpty())
            throw DatabaseError(QStringLiteral("%1: не задана база данных").arg(name()));
        // The resolved database is kept in m_db for later opens.
        m_db = Database::forAlias(m_alias);
    }
    if (m_syntaxError)
        throw *m_syntaxError;
    if (!m_translated) {
        m_translation = sql::translate(m_sql, *m_db);
        m_translated = true;
    }
    // Returned rather than stored, so a failure here leaves m_bound unchanged.
    std::vector<Value> bound;
    bound.reserve(m_params.size());
    for (const Param& p : m_params)
        bound.push_back(converted(p.value, p.type));
    return bound;
}

void Query::open() {
    if (isActive())
        return;
    std::vector<Value> bound = readyToOpen();
    if (!m_statement)
        m_statement = std::make_unique<Statement>(*m_db, m_translation.sql);
    m_bound = std::move(bound);
    try {
        execute();
        // Asking for row 255 reads the first window. A result of 10 rows ends on the 11th step,
        // which sets m_total to 10 and finishes the statement.
        fetch(kWindow - 1, 0);
    } catch (...) {
        // The state is never set to Browse on failure, so the query stays closed.
        finishStatement();
        resetRows();
        throw;
    }
    opened();
}

// With m_live false and m_total at 1, fetch never runs the statement again for this single row;
// m_counted at -2 means not counted yet.
void Query::openWithRow(std::vector<Value> bound, Row row) {
    m_bound = std::move(bound);
    m_buffer = {std::move(row)};
    m_bufferStart = 0;
    m_live = false;
    m_total = 1;
    m_counted = -2;
    opened();
}

void Query::opened() {
    m_pos = 0;
    m_bof = true;
    m_eof = m_buffer.isEmpty();
    // The feed is connected only when following is on and the engine offers one.
    if (m_followChanges)
        if (ChangeFeed* feed = m_db->engine().changeFeed())
            m_feedLink = connect(feed, &ChangeFeed::changed, this,
                                 [this](const TableNews& news) { otherProgramWrote(news); });
    setState(State::Browse);
    emit rowsChanged();
}

// Each query's own SQL as a derived table, side by side: one row of each
// makes one row of all. Any other result opens them one by one, so each
// gives what it gives on its own.
void Query::openTogether(const QVector<Query*>& queries) {
    QVector<Query*> closed;
    for (Query* q : queries)
        if (!q->isActive())
            closed << q;
    std::vector<std::vector<Value>> bound;
    // Together only when at least two queries are closed and all share one Database object.
    bool together = closed.size() > 1;
    for (Query* q : closed) {
        bound.push_back(q->readyToOpen());
        together = together && q->m_db == closed.front()->m_db;
    }
    if (together) {
        Query& lead = *closed.front();
        QStringList parts;
        int offset = 0;
        for (Query* q : closed) {
            parts << QStringLiteral("(%1) AS q%2")
                         .arg(renumberedMarkers(q->m_translation.sql, QStringLiteral("?"), offset,
                                                nullptr))
                         .arg(parts.size() + 1);
            // offset counts the parameters of the queries before, and the binding below follows
            // the same order: after a query with two parameters, the next one's values go to
            // markers 3 onward.
            offset += int(q->m_params.size());
        }
        const QString sql =
            QLatin1String("SELECT * FROM ") + parts.join(QLatin1String(" CROSS JOIN "));
        // The lead's cross-join statement is kept and reused while the composed SQL stays the
        // same.
        if (!lead.m_together || lead.m_togetherSql != sql) {
            lead.m_together = std::make_unique<Statement>(*lead.m_db, sql);
            lead.m_togetherSql = sql;
        }
        Statement& s = *lead.m_together;
        s.reset();
        int at = 1;
        for (const auto& values : bound)
            for (const Value& v : values)
                s.bind(at++, v);
        std::vector<Row> rows(std::size_t(closed.size()));
        bool one = false;
        try {
            if (s.step()) {
                int column = 0;
                for (int i = 0; i < closed.size(); ++i)
                    for (const FieldDef& f : closed[i]->m_translation.columns)
                        rows[std::size_t(i)].push_back(s.column(column++, f.type));
                // True only when the joined result has exactly one row; none or several fall back
                // to opening each query alone.
                one = !s.step();
            }
        } catch (...) {
            // Reset also on failure, so the statement is not left partway through a result.
            s.reset();
            throw;
        }
        s.reset();
        if (one) {
            for (int i = 0; i < closed.size(); ++i)
                closed[i]->openWithRow(std::move(bound[std::size_t(i)]),
                                       std::move(rows[std::size_t(i)]));
            return;
        }
    }
    for (Query* q : closed)
        q->open();
}

// From the event loop, where nothing may throw: a run that fails closes the
// query (as refresh() does), and it shows nothing until it is opened again.
void Query::otherProgramWrote(const TableNews& news) {
    // News about tables the query does not read is ignored.
    if (!isActive() || !m_translation.tables.contains(news.table))
        return;
    if (m_followedParam >= 0 && std::size_t(m_followedParam) < m_bound.size() &&
        !news.concerns(m_followedField, m_bound[std::size_t(m_followedParam)]))
        return;
    try {
        refresh();
    } catch (const DatabaseError&) {
    }
}

void Query::close() {
    if (!isActive())
        return;
    disconnect(m_feedLink);
    finishStatement();
    resetRows();
    setState(State::Inactive);
}

void Query::resetRows() {
    m_buffer.clear();
    m_bufferStart = 0;
    m_live = false;
    m_total = -1;
    m_counted = -2;
    m_pos = 0;
    m_bof = true;
    m_eof = true;
}

// ------------------------------------------------------- reading rows

void Query::execute() const {
    // Sets the members below through a const method; it is called from const readers such as
    // fetch.
    m_live = false;
    // A query opened with others has no statement of its own until it runs again.
    if (!m_statement)
        m_statement = std::make_unique<Statement>(*m_db, m_translation.sql);
    m_statement->reset();
    for (std::size_t i = 0; i < m_bound.size(); ++i)
        m_statement->bind(int(i) + 1, m_bound[i]);
    m_buffer.clear();
    m_bufferStart = 0;
    m_total = -1;
    m_live = true;
}

// Finishing the statement ends its read transaction, so an open query does
// not keep other programs from writing.
void Query::finishStatement() const {
    if (m_statement)
        m_statement->reset();
    m_live = false;
}

// Makes result row `index` available in the window, reading on or running
// the statement again as needed; rows before keepFrom may be let go.
bool Query::fetch(int index, int keepFrom) const {
    // Interrupted means the statement was finished, by release or a failed step, before reaching
    // the end, so it must run again. Asking for a row before the window also runs it again from
    // the start.
    const bool interrupted = !m_live && m_total < 0;
    if (index < m_bufferStart || interrupted)
        execute();
    while (m_bufferStart + int(m_buffer.size()) <= index) {
        if (!m_live)
            return false;
        bool row = false;
        try {
            row = m_statement->step();
        } catch (...) {
            m_live = false;
            throw;
        }
        if (!row) {
            m_total = m_bufferStart + int(m_buffer.size());
            finishStatement();
            return false;
        }
        // While nothing is kept yet, rows before keepFrom are counted but not stored: reaching row
        // 300 with keepFrom 300 skips rows 0 to 299, and the window starts at 300.
        if (m_buffer.isEmpty() && m_bufferStart < keepFrom) {
            ++m_bufferStart;
            continue;
        }
        Row r;
        r.reserve(columnCount());
        for (int c = 0; c < columnCount(); ++c)
            r.push_back(m_statement->column(c, m_translation.columns[c].type));
        m_buffer.push_back(std::move(r));
        // Past 512 rows the oldest are dropped, but none at or after keepFrom and never below 256
        // kept. From a start of 0 with 513 rows and keepFrom 400, drop is min(400, 257) = 257.
        if (m_buffer.size() > 2 * kWindow) {
            const int drop = std::min(keepFrom - m_bufferStart, int(m_buffer.size()) - kWindow);
            if (drop > 0) {
                m_buffer.remove(0, drop);
                m_bufferStart += drop;
            }
        }
    }
    return true;
}

void Query::moveTo(int index) {
    m_pos = index;
    m_bof = false;
    m_eof = false;
    emit rowsChanged();
}

namespace {
// Throws, so callers need no return after it.
[[noreturn]] void closedError(const QString& name) {
    throw DatabaseError(QStringLiteral("%1: запрос не открыт").arg(name));
}
} // namespace

void Query::first() {
    if (!isActive())
        closedError(name());
    const bool any = fetch(0, 0);
    m_pos = 0;
    m_bof = true;
    m_eof = !any;
    emit rowsChanged();
}

void Query::next() {
    if (!isActive())
        closedError(name());
    if (m_total == 0)
        return;
    // keepFrom at the current row keeps it in the window. At the end the position stays and only
    // eof is set, without a signal.
    if (fetch(m_pos + 1, m_pos)) {
        moveTo(m_pos + 1);
        return;
    }
    m_bof = false;
    m_eof = true;
}

void Query::prior() {
    if (!isActive())
        closedError(name());
    if (m_total == 0)
        return;
    // At row 0 the position stays and only bof is set.
    if (m_pos == 0) {
        m_bof = true;
        m_eof = false;
        return;
    }
    // If row m_pos - 1 is before the window, the statement runs again and keeps up to 256 rows
    // before it, so going back step by step does not run the statement at every step.
    fetch(m_pos - 1, std::max(0, m_pos - kWindow));
    moveTo(m_pos - 1);
}

void Query::last() {
    if (!isActive())
        closedError(name());
    // Reads to the end to learn the count. eof is then set while the last row stays current.
    const int count = exactRowCount();
    if (count == 0)
        return;
    fetch(count - 1, count - 1);
    m_pos = count - 1;
    m_bof = false;
    m_eof = true;
    emit rowsChanged();
}

void Query::moveToRow(int index) {
    if (!isActive())
        closedError(name());
    // A bad index leaves the position unchanged. The failed fetch may have run the statement again
    // or read past the window, so the current row is fetched back.
    if (index < 0 || !fetch(index, index)) {
        fetch(m_pos, m_pos);
        return;
    }
    moveTo(index);
}

void Query::refresh() {
    if (!isActive())
        closedError(name());
    int pos = m_pos;
    m_counted = -2;
    try {
        execute();
        // Reads at least the first window, so a short result learns its total. If the result
        // shrank below the old position, the last row becomes current: position 50 with 30 rows
        // left gives position 29.
        fetch(std::max(pos, kWindow - 1), std::max(0, pos - kWindow + 1));
        if (!fetch(pos, pos)) {
            pos = std::max(0, m_total - 1);
            fetch(pos, pos);
        }
    } catch (...) {
        // Any failure closes the query instead of leaving a half-filled window.
        close();
        throw;
    }
    m_pos = pos;
    m_bof = pos == 0;
    m_eof = m_total == 0;
    emit rowsChanged();
}

int Query::exactRowCount() const {
    if (!isActive())
        return 0;
    if (m_total < 0) {
        // INT_MAX reads to the end of the result and sets m_total.
        fetch(INT_MAX, INT_MAX);
        // Going back to the current row may run the statement again, which
        // forgets the count just learnt.
        const int total = m_total;
        fetch(m_pos, m_pos);
        if (m_total < 0)
            m_total = total;
    }
    return m_total;
}

int Query::knownRowCount() const {
    if (m_total >= 0 || !isActive())
        return m_total;
    // Before the end has been reached, the hint is a COUNT(*) query run at most once, until a
    // reopen or refresh sets m_counted back to -2. A closed query gives -1.
    if (m_counted == -2)
        m_counted = countRows();
    return m_counted;
}

// The count is a hint for the progress of a report: a count that fails
// leaves the report without it rather than stopping it.
int Query::countRows() const {
    try {
        if (!m_countStatement)
            m_countStatement = std::make_unique<Statement>(
                *m_db,
                QStringLiteral("SELECT COUNT(*) FROM (%1) AS counted").arg(m_translation.sql));
        // The same values as the query itself, at the same markers.
        for (std::size_t i = 0; i < m_bound.size(); ++i)
            m_countStatement->bind(int(i) + 1, m_bound[i]);
        const int count = m_countStatement->step() ? int(m_countStatement->columnInt64(0)) : -1;
        m_countStatement->reset();
        return count;
    } catch (const DatabaseError&) {
        if (m_countStatement)
            m_countStatement->reset();
        return -1;
    }
}

void Query::release() {
    // Ends the read transaction; if the total is not known yet, the next fetch runs the statement
    // again.
    if (isActive())
        finishStatement();
}

bool Query::isEmpty() const {
    // A total not yet known does not count as empty.
    return !isActive() || m_total == 0;
}

QVector<Dataset::Row> Query::rows(int from, int count) const {
    QVector<Row> out;
    if (!isActive() || from < 0 || count <= 0)
        return out;
    // keepFrom at from lets earlier rows go while reading, and the loop stops at the end of the
    // result. The fetch after it brings the window back to the current row, which may run the
    // statement again.
    for (int i = from; i < from + count && fetch(i, from); ++i)
        out.push_back(m_buffer[i - m_bufferStart]);
    fetch(m_pos, m_pos);
    return out;
}

// ------------------------------------------------------------ columns

const FieldDef& Query::column(int index) const {
    if (index < 0 || index >= columnCount())
        throw DatabaseError(QStringLiteral("%1: поля с номером %2 нет").arg(name()).arg(index));
    return m_translation.columns[index];
}

int Query::findField(const QString& fieldName) const {
    for (int i = 0; i < columnCount(); ++i)
        if (m_translation.columns[i].name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Value Query::value(int field) const {
    // Checks the field index and throws for a bad one; a current row outside the window reads as a
    // null Value.
    column(field);
    const int at = m_pos - m_bufferStart;
    if (!isActive() || at < 0 || at >= int(m_buffer.size()))
        return Value();
    return m_buffer[at][field];
}

void Query::setValue(int, const Value&) {
    // Query rows cannot be written; every write goes to readOnlyError.
    readOnlyError();
}

} // namespace data
