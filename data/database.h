#pragma once

#include "field.h"
#include "value.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <map>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace data {

class Database;

// A stored table as the schema declares it. The declared SQL type of each
// column carries the field's type: FLOAT, FLOAT CURRENCY, DATE, VARCHAR(n),
// INTEGER (an INTEGER PRIMARY KEY AUTOINCREMENT is the read-only row number).
struct TableInfo {
    QString name; // stored name, e.g. "oper"
    QVector<FieldDef> fields;
    QString keyField; // the auto-increment row number, if the table has one

    // Case-insensitive; -1 when absent.
    int indexOf(const QString& field) const;
};

// One prepared SQL statement. Values go in only as bound parameters.
class Statement {
public:
    Statement(Database& db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // 1-based, as SQLite counts. Dates are bound as ISO text (yyyy-MM-dd),
    // which sorts and compares as days.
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
    sqlite3_stmt* m_stmt = nullptr;
};

// A connection to one database: the SQLite file an alias names. One is
// shared by every cursor and query of the program on that alias.
class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The shared connection for an alias; throws when the alias or its
    // database cannot be reached.
    static std::shared_ptr<Database> forAlias(const QString& alias);
    // Opens an existing database file (never creates one unless asked).
    static std::shared_ptr<Database> openFile(const QString& path, bool create = false);

    const QString& path() const { return m_path; }
    sqlite3* handle() const { return m_db; }

    // "oper.db", "Oper.DB" and "oper" name the stored table "oper".
    static QString storedTableName(const QString& fileName);
    // Throws when the table does not exist.
    const TableInfo& table(const QString& fileName);
    bool tableExists(const QString& fileName);
    // The columns of a named index of a table; empty when there is no such index.
    QStringList indexColumns(const QString& table, const QString& index);

    void exec(const QString& sql);
    // How long a statement waits for another program's lock before failing.
    void setBusyTimeout(int milliseconds);
    // Throws the layer's error for an engine result code, in Russian: the
    // engine's own English texts are translated with the names they quote,
    // others give the code ("Ошибка базы данных (код 1)"). Without any engine
    // text the message stays "Database engine error $xxxx".
    [[noreturn]] void fail(int rc) const;
    [[noreturn]] void fail(int rc, const QString& engineText) const;

    // File used for row locks shared with other programs on this database.
    QString lockFilePath() const { return m_path + QStringLiteral("-locks"); }

private:
    Database(QString path, sqlite3* db);
    QString m_path;
    sqlite3* m_db = nullptr;
    std::map<QString, TableInfo> m_tables; // references into it stay valid
};

// Declared SQL type of a column -> field definition.
FieldDef fieldFromDeclaredType(const QString& name, const QString& declType, bool autoIncKey);

} // namespace data
