#pragma once

#include "engine.h"
#include "field.h"
#include "value.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace data {

class Database;

// One prepared SQL statement on a database, whatever its engine. Values go
// in only as bound parameters, written "?" or "?N" in the text.
class Statement {
public:
    Statement(Database& db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // 1-based. Dates are bound as ISO text (yyyy-MM-dd), which sorts and
    // compares as days.
    void bind(int index, const Value& value);
    // True while there is a row.
    bool step();
    void reset();
    int columnCount() const;
    // Reads a column as the declared type says.
    Value column(int index, FieldType type) const;
    std::int64_t columnInt64(int index) const;
    bool columnIsNull(int index) const;
    // Reads a column as stored (integer, real or text), for keys that must
    // compare exactly as the engine keeps them.
    Value rawColumn(int index) const;

private:
    Database& m_db;
    std::unique_ptr<EngineStatement> m_impl;
    bool m_running = false;
};

// A connection to one database: the SQLite file or the server an alias
// names. One is shared by every cursor and query of the program on that
// alias.
class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The shared connection for an alias; throws when the alias or its
    // database cannot be reached.
    static std::shared_ptr<Database> forAlias(const QString& alias);
    // Opens an existing SQLite database file (never creates one unless asked).
    static std::shared_ptr<Database> openFile(const QString& path, bool create = false);
    // A database on an engine of the caller's own making.
    static std::shared_ptr<Database> over(std::unique_ptr<EngineConnection> engine);

    // The database as messages name it: its file, or its server and name.
    QString path() const { return m_engine->location(); }
    EngineConnection& engine() const { return *m_engine; }
    const SqlFlavor& flavor() const { return m_engine->flavor(); }

    // "oper.db", "Oper.DB" and "oper" name the stored table "oper".
    static QString storedTableName(const QString& fileName);
    // Throws when the table does not exist.
    const TableInfo& table(const QString& fileName);
    bool tableExists(const QString& fileName);
    // The columns of a named index of a table; empty when there is no such index.
    QStringList indexColumns(const QString& table, const QString& index);

    void exec(const QString& sql);
    // How long a statement waits for another program's lock before failing.
    void setBusyTimeout(int milliseconds) { m_engine->setWaitTimeout(milliseconds); }
    // A new set of row locks, shared with other programs on this database.
    std::unique_ptr<RowLocks> rowLocks() { return m_engine->rowLocks(); }

    // What the program has asked of the engine on this connection: statements
    // run and result rows read. Benchmarks and tests count work by them. What
    // the engine was sent, schema statements, preparations and row locks
    // included, is the engine's own count (EngineConnection::statementsSent).
    struct Counters {
        qint64 statements = 0;
        qint64 rows = 0;
    };
    Counters& counters() { return m_counters; }

    // Rows of a table read under one mark are as stored while the mark stays
    // the same. It moves with every write of this program's cursors to the
    // table (noteWrite) and with any commit the program cannot name the table
    // of: another program's, or its own made otherwise. Where the engine
    // cannot tell of commits without a statement, other programs' writes are
    // told by its change feed, which whoever keeps rows must watch; with
    // neither there is no mark.
    struct TableMark {
        std::uint64_t elsewhere = 0;
        std::uint64_t written = 0;
        bool operator==(const TableMark&) const = default;
    };
    std::optional<TableMark> tableMark(const QString& storedTable) const;
    // A cursor's write to the table, once it is committed.
    void noteWrite(const QString& storedTable);

private:
    explicit Database(std::unique_ptr<EngineConnection> engine);
    std::unique_ptr<EngineConnection> m_engine;
    std::map<QString, TableInfo> m_tables; // references into it stay valid
    Counters m_counters;
    std::map<QString, std::uint64_t> m_writes; // by stored table
    std::uint64_t m_notedWrites = 0;
};

// A transaction that writes: committed by commit(), rolled back when it goes
// out of scope without (an error on the way).
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& m_db;
    bool m_open = true;
};

} // namespace data
