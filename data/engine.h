#pragma once

#include "field.h"
#include "value.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <memory>
#include <optional>

// What the layer needs of a database engine, and nothing more. The cursors,
// queries and the dialect's translation write one SQL for every engine and
// reach the engine only through these interfaces; what differs between
// engines is data (SqlFlavor), read where the SQL is written, never an `if`
// on which engine runs. Two implementations live in sqlite/ and postgresql/.
namespace data {

// A stored table as the schema declares it. The declared SQL type of each
// column carries the field's type (see each engine's schema reading).
struct TableInfo {
    QString name; // stored name, e.g. "oper"
    QVector<FieldDef> fields;
    QString keyField; // the auto-increment row number, if the table has one
    // The SQL that names a row's id in this table: every cursor orders,
    // seeks and writes by it. SQLite's own "rowid"; a key column elsewhere.
    QString rowIdSql = QStringLiteral("rowid");

    // Case-insensitive; -1 when absent.
    int indexOf(const QString& field) const;
};

// The pieces of SQL that differ between engines. Everything else the layer
// writes is the same text for all of them. Placeholders are always written
// "?" (numbered in order) or "?N"; an engine whose own marker differs
// rewrites them when it prepares a statement.
struct SqlFlavor {
    // Equality that holds between two NULLs: SQLite "IS", standard SQL
    // "IS NOT DISTINCT FROM"; and its negation.
    QString nullSafeEqual;
    QString nullSafeNotEqual;
    // Appended to an ascending / descending ORDER BY term so that NULLs come
    // first in ascending order on every engine, as SQLite orders them.
    QString ascending;
    QString descending;
    // SUM over a floating-point column, "%1" the column: the exact sum of the
    // values to 15 significant digits, rounded once, so that the total does
    // not depend on the order the engine's plan reads the rows in. Doubles
    // added in two orders can end half a kopeck apart.
    QString floatSum;
    // Appended to a sub-select that checks a row before a write, so that the
    // row cannot change until the write commits ("" where writes are serial).
    QString shareLock;
    // The name of a function prefixMatch(cell, prefix, fieldType, currency)
    // that tells whether the cell's text as shown starts with the prefix in
    // any letter case; empty when the engine has none.
    QString prefixFunction;
    // Without such a function: a collation whose lower() folds every
    // alphabet, so that a text column can be searched by its start in any
    // letter case; empty when there is none either, and the layer compares
    // on its side.
    QString foldingCollation;
    // The function that finds text in text, 1-based, 0 when it is absent:
    // "%1" the text, "%2" what is sought. Standard SQL has no common name.
    QString textPosition = QStringLiteral("instr(%1, %2)");
    // For the history of changes, kept by triggers: the present moment as
    // ISO text in UTC ("2026-12-14T09:30:00.125Z"), which sorts as time; who
    // writes, where the engine knows it (a server's login and its
    // application_name), else NULL and the program names itself
    // (EngineConnection::writerSql); an object of names and values as JSON
    // text, "%1" the list "'name', value, ...".
    QString utcNow = QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', 'now')");
    QString writer = QStringLiteral("NULL");
    QString jsonObject = QStringLiteral("json_object(%1)");
    // Starts a transaction that writes: SQLite takes its write lock at once
    // ("BEGIN IMMEDIATE"), so the transaction cannot fail half-way for it.
    QString begin;
    // Whether tables and columns are stored under lower-case names, as
    // PostgreSQL keeps unquoted ones: the layer's names ("N_kurs") then name
    // "n_kurs", and a user's own SQL can leave them unquoted.
    bool lowerCaseNames = false;

    // A table or column name as this engine's SQL writes it.
    QString name(const QString& identifier) const {
        return quoted(lowerCaseNames ? identifier.toLower() : identifier);
    }
    // Any other name (a correlation name, a result column's label), as written.
    static QString quoted(const QString& identifier) {
        QString q = identifier;
        q.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + q + QLatin1Char('"');
    }
};

class ChangeFeed;

// What a table's triggers run after each row is written, in the same
// transaction, by whatever program writes it. The written row's values read
// as "old.Field" and "new.Field", its id as "old." or "new." followed by the
// table's rowIdSql.
struct RowTrigger {
    QStringList onInsert;
    QStringList onUpdate;
    QStringList onDelete;
    // Run with the rights of the schema's owner rather than the writer's,
    // where the engine has users: the writer then needs no right to what
    // the trigger writes (and cannot write it by hand).
    bool ownersRights = false;
};

// One prepared statement; values go in only as bound parameters.
class EngineStatement {
public:
    virtual ~EngineStatement() = default;
    // 1-based. Dates are bound as ISO text (yyyy-MM-dd).
    virtual void bind(int index, const Value& value) = 0;
    // Runs the statement on the first call after binding and moves to the
    // next result row; false when there is none.
    virtual bool step() = 0;
    // Lets go of the result (and of any read it holds) and of the bindings.
    virtual void reset() = 0;
    virtual int columnCount() const = 0;
    virtual Value column(int index, FieldType type) const = 0;
    virtual std::int64_t columnInt64(int index) const = 0;
    virtual bool columnIsNull(int index) const = 0;
    // The value as stored (integer, real or text), for keys that must compare
    // exactly as the engine keeps them.
    virtual Value rawColumn(int index) const = 0;
};

// The row locks one cursor holds: held while a row is being changed, against
// other cursors of this program and other programs on the same database, and
// gone when the program dies.
class RowLocks {
public:
    virtual ~RowLocks() = default;
    // Takes the row's lock without waiting; throws RowLockedError when
    // someone else holds it. Locking a row this object holds succeeds.
    virtual void lock(const QString& table, std::int64_t rowId) = 0;
    virtual void unlock(const QString& table, std::int64_t rowId) = 0;
    virtual void releaseAll() = 0;

    // A row's lock key: the table's slot in the high bits, the row id in the
    // low ones, the same in every program.
    static std::int64_t keyOf(const QString& table, std::int64_t rowId);
};

// The logins and groups of a server, and what they may do with the tables of
// the schema the connection works in. Roles belong to the whole server;
// rights to one database's objects.
class Users {
public:
    virtual ~Users() = default;
    // Where the connection works: they name the groups of what is kept there.
    virtual QString databaseName() = 0;
    virtual QString schemaName() = 0;
    // The login the connection works as.
    virtual QString login() = 0;
    // Who owns a table of the connection's schema; empty when there is none.
    virtual QString tableOwner(const QString& table) = 0;
    // Whether the connection's login may make and change roles.
    virtual bool mayMakeRoles() = 0;
    virtual bool isSuperuser() = 0;
    // Whether a login (not a group) may make roles without being a superuser:
    // on this server that reaches every role's rights but a superuser's.
    virtual bool makesRolesWithoutBeingSuperuser(const QString& login) = 0;
    // A role's comment, empty when it has none; nullopt when there is no
    // such role.
    virtual std::optional<QString> roleComment(const QString& role) = 0;
    // A role no one logs in as, with a comment, inside a wider group when
    // one is named.
    virtual void makeGroup(const QString& group, const QString& comment, const QString& within) = 0;
    // The group reads every table named and writes the writable ones (both
    // in the connection's schema); grants nothing else.
    virtual void grant(const QString& group, const QStringList& tables,
                       const QStringList& writable) = 0;
    // Takes back every right the group has on the tables and the schema.
    virtual void revoke(const QString& group, const QStringList& tables) = 0;
    // Whether the role holds a right on the table (SELECT, INSERT...).
    virtual bool holds(const QString& role, const QString& table, const QString& right) = 0;
    // The logins and groups directly in a group.
    virtual QStringList members(const QString& group) = 0;
    virtual void addMember(const QString& group, const QString& member) = 0;
    // Takes the right to make roles away from a login.
    virtual void stopMakingRoles(const QString& login) = 0;
    // A role of its own, which makes roles, owns the function through which
    // owner makes logins in one of the groups (and nothing else); owner
    // cannot become it. Made again when it is there.
    virtual void installUserMaker(const QString& maker, const QStringList& groups,
                                  const QString& owner) = 0;
    // Whether a role of that name exists.
    virtual bool roleExists(const QString& role) = 0;
    // A login in a group, with its password (sent only hashed), through the
    // user maker where one is installed.
    virtual void addUser(const QString& name, const QString& password, const QString& group) = 0;
};

// The layer writes parameters as "?" (numbered in order) and "?N". Writes
// each as marker followed by its number plus offset: "$N" for a server,
// "?N" moved on for a statement put after another's. Quoted text and names
// are left alone. count, when given, receives the highest number before the
// offset.
QString renumberedMarkers(const QString& sql, const QString& marker, int offset, int* count);

// One connection to a database.
class EngineConnection {
public:
    virtual ~EngineConnection() = default;
    virtual const SqlFlavor& flavor() const = 0;
    // The database as messages name it: a file, or a server and a database.
    virtual QString location() const = 0;
    virtual std::unique_ptr<EngineStatement> prepare(const QString& sql) = 0;
    // Runs statements that return no rows (schema, transactions).
    virtual void exec(const QString& sql) = 0;
    // The table as stored; none when there is no such table.
    virtual std::optional<TableInfo> readTable(const QString& storedName) = 0;
    // The columns of a named index of a table, without the row id a
    // cursor's order always ends with; empty when there is no such index.
    virtual QStringList indexColumns(const QString& storedTable, const QString& index) = 0;
    virtual std::unique_ptr<RowLocks> rowLocks() = 0;
    // How long a statement waits for another program's lock before failing.
    virtual void setWaitTimeout(int milliseconds) = 0;
    // Tells of changes other programs make, where the engine can; null where
    // a program learns of them only when it reads again.
    virtual ChangeFeed* changeFeed() { return nullptr; }
    // Statements this connection has sent to the engine, the statements of
    // triggers not counted; on a server each is a round trip, preparing one
    // included. What an action costs is the difference across it.
    std::uint64_t statementsSent() const { return m_statementsSent; }
    // A number that changes with every commit to the database, this
    // connection's own and other programs' alike, read without a statement
    // (as of this connection's last statement); none where the engine cannot
    // tell without asking.
    virtual std::optional<std::uint64_t> dataVersion() const { return std::nullopt; }

    // Writing a schema (the tool that creates a database does). A table's
    // fields as declared; an AutoInc field is its row number. newsKey names
    // the field whose values the news of writes carries (see TableNews);
    // empty, the news names the whole table.
    virtual QStringList createTableSql(const QString& table, const QVector<FieldDef>& fields,
                                       const QString& newsKey) const = 0;
    // An index in the given column order, serving a cursor's order.
    virtual QString createIndexSql(const QString& index, const TableInfo& table,
                                   const QStringList& columns) const = 0;
    // The triggers named after name that run the statements on a table.
    virtual QStringList rowTriggerSql(const QString& name, const TableInfo& table,
                                      const RowTrigger& trigger) const = 0;
    // Whether the triggers rowTriggerSql made under name are all there.
    virtual bool rowTriggerExists(const QString& name, const TableInfo& table) = 0;
    // Whether they run with the owner's rights, where the engine has users.
    virtual bool rowTriggerRunsAsOwner(const QString& name) { return true; }
    // Names who writes on this connection in the column of the table rows
    // that triggers add with the flavor's writer, where that is NULL: lasts
    // as long as the connection, and only this program's writes carry it.
    virtual QStringList writerSql(const QString& table, const QString& column,
                                  const QString& who) const {
        return {};
    }
    // Takes back what writerSql did, on this connection.
    virtual QStringList unnamedWriterSql(const QString& table) const { return {}; }
    // What must exist before any table, and what follows them all.
    virtual QStringList beforeTablesSql() const { return {}; }
    virtual QStringList afterTablesSql(const QStringList& tables) const { return {}; }
    // The users and groups of an engine that has them (a server); null where
    // there are none (a file is guarded by its folder's rights).
    virtual Users* users() { return nullptr; }
    // What is wrong with the stored pages themselves; empty when nothing.
    virtual QStringList integrityProblems() { return {}; }
    // Throws when the stored pages cannot be worked on: one is damaged, or
    // there are none (an empty file); reads every page of a file.
    virtual void verifyPages() {}
    // Once a program has found the database fit to work on: the engine may
    // now change how it keeps it, which it must not do to a file it was about
    // to refuse (SQLite takes up its write-ahead log, see SqliteConnection).
    virtual void openForWork() {}
    // After rows were written with their own row ids: the next new row takes
    // the id after the highest.
    virtual void rowIdsWritten(const TableInfo& table) {}

protected:
    void countStatement() { ++m_statementsSent; }

private:
    std::uint64_t m_statementsSent = 0;
};

} // namespace data
