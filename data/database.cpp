/*
 * Implements the engine-neutral prepared statement, the shared database connection and the write
 * transaction. Statement passes every call on to the engine's own statement and counts runs and
 * rows read on its Database's counters. Database looks up connections by alias, maps file names to
 * stored table names, and caches each table's description the first time it is asked for. It also
 * counts this program's noted writes per table, so tableMark can tell them apart from commits it
 * cannot name the table of. Transaction begins in its constructor and rolls back in its destructor
 * unless commit() has finished.
 */
#include "database.h"

#include "alias_registry.h"
#include "change_history.h"
#include "errors.h"
#include "postgresql/pg_engine.h"
#include "sqlite/sqlite_engine.h"

#include <QMap>

#include <mutex>

namespace data {

// Names compare without regard to letter case, and the first match wins.
int TableInfo::indexOf(const QString& field) const {
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Database& db, const QString& sql)
    : m_db(db), m_impl(db.engine().prepare(sql)) {}

Statement::~Statement() = default;

void Statement::bind(int index, const Value& value) {
    m_impl->bind(index, value);
}

// A statement counts as run only once between resets: the first step after construction or reset()
// adds one to statements, and every step that yields a row adds one to rows.
bool Statement::step() {
    if (!m_running) {
        m_running = true;
        ++m_db.counters().statements;
    }
    const bool row = m_impl->step();
    if (row)
        ++m_db.counters().rows;
    return row;
}

// Clearing the flag lets the next step count as a new run.
void Statement::reset() {
    m_running = false;
    m_impl->reset();
}

int Statement::columnCount() const {
    return m_impl->columnCount();
}

Value Statement::column(int index, FieldType type) const {
    return m_impl->column(index, type);
}

std::int64_t Statement::columnInt64(int index) const {
    return m_impl->columnInt64(index);
}

bool Statement::columnIsNull(int index) const {
    return m_impl->columnIsNull(index);
}

Value Statement::rawColumn(int index) const {
    return m_impl->rawColumn(index);
}

// ----------------------------------------------------------------- Database

Database::Database(std::unique_ptr<EngineConnection> engine) : m_engine(std::move(engine)) {}

Database::~Database() = default;

// Example: an engine data version of 12 with 5 noted writes gives elsewhere 7. Without a data
// version but with a change feed, elsewhere stays 0 and only written can move. A table never
// written keeps written at 0.
std::optional<Database::TableMark> Database::tableMark(const QString& storedTable) const {
    TableMark mark;
    const auto written = m_writes.find(storedTable);
    if (written != m_writes.end())
        mark.written = written->second;
    // Each noted write is one commit of its own; a commit beyond them is one
    // the program cannot name the table of.
    if (const std::optional<std::uint64_t> version = m_engine->dataVersion())
        mark.elsewhere = *version - m_notedWrites;
    else if (!m_engine->changeFeed())
        return std::nullopt;
    return mark;
}

// The total runs over every table, because the engine's data version counts commits to all of
// them.
void Database::noteWrite(const QString& storedTable) {
    ++m_writes[storedTable];
    ++m_notedWrites;
}

std::shared_ptr<Database> Database::over(std::unique_ptr<EngineConnection> engine) {
    return std::shared_ptr<Database>(new Database(std::move(engine)));
}

std::shared_ptr<Database> Database::openFile(const QString& path, bool create) {
    return over(sqlite::SqliteConnection::open(path, create));
}

// Connections are shared per lower-cased alias through weak pointers. A live one is handed out
// again, and one whose last owner let it go is opened anew. The mutex makes the lookup and the
// insertion one step across threads. "postgresql" must match exactly, while "sqlite" matches in
// any letter case.
std::shared_ptr<Database> Database::forAlias(const QString& alias) {
    static std::mutex guard;
    static QMap<QString, std::weak_ptr<Database>> open;
    std::lock_guard lock(guard);
    const QString key = alias.toLower();
    if (auto existing = open.value(key).lock())
        return existing;
    const AliasTarget target = AliasRegistry::resolve(alias);
    std::shared_ptr<Database> db;
    if (target.engine == QLatin1String("postgresql"))
        db = over(postgresql::PgConnection::connect(target.keywords));
    else if (target.engine.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0)
        db = openFile(target.location);
    else
        throw DatabaseError(
            QStringLiteral("Драйвер базы данных «%1» псевдонима «%2» не поддерживается")
                .arg(target.engine, alias));
    // Runs on each newly opened connection before it is registered and returned.
    clinic::ChangeHistory::nameWriter(*db);
    open.insert(key, db);
    return db;
}

// Example: " C:\data/Oper.DB" is trimmed, cut after the last slash or backslash to "Oper.DB",
// loses its extension and gives "oper". A name whose only dot comes first, such as ".db", keeps
// it.
QString Database::storedTableName(const QString& fileName) {
    QString n = fileName.trimmed();
    const int slash = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        n = n.mid(slash + 1);
    const int dot = n.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        n = n.left(dot);
    return n.toLower();
}

bool Database::tableExists(const QString& fileName) {
    return m_engine->readTable(storedTableName(fileName)).has_value();
}

// A missing table is not cached, so each later call asks the engine again. std::map never moves
// its nodes, so the returned reference stays valid as more tables are added.
const TableInfo& Database::table(const QString& fileName) {
    const QString name = storedTableName(fileName);
    if (auto it = m_tables.find(name); it != m_tables.end())
        return it->second;
    std::optional<TableInfo> info = m_engine->readTable(name);
    if (!info)
        throw DatabaseError(QStringLiteral("Таблица «%1» не найдена").arg(fileName));
    return m_tables.emplace(name, std::move(*info)).first->second;
}

QStringList Database::indexColumns(const QString& table, const QString& index) {
    return m_engine->indexColumns(storedTableName(table), index);
}

void Database::exec(const QString& sql) {
    m_engine->exec(sql);
}

// The begin text comes from the engine's flavor. m_open starts true, so the destructor rolls back
// until commit() succeeds.
Transaction::Transaction(Database& db) : m_db(db) {
    db.exec(db.flavor().begin);
}

// A destructor must not throw, so a failing rollback is swallowed.
Transaction::~Transaction() {
    if (!m_open)
        return;
    try {
        m_db.exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
        // A connection lost under the transaction took it with it.
    }
}

// m_open is cleared only after COMMIT returns. If it throws, the destructor still tries a
// rollback.
void Transaction::commit() {
    m_db.exec(QStringLiteral("COMMIT"));
    m_open = false;
}

} // namespace data
