#pragma once

#include "data/change_feed.h"
#include "data/engine.h"

#include <QMap>

#include <map>
#include <memory>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

class QSocketNotifier;

// A PostgreSQL server, reached through libpq: the engine of a clinic whose
// desks share one database.
//
// Names. Tables and columns are stored under lower-case names, as the server
// keeps unquoted ones, so a user's own SQL needs no quotes; each column's
// comment holds the name the program declares ("N_kurs"), which the layer
// goes on using. Text columns compare byte by byte (COLLATE "C"), so names
// order and group exactly as on SQLite, letter case deciding.
//
// Rows. Every table has an identity key: the row number where the table
// declares one ("Nomer"), else a hidden "row_id". It plays the part of
// SQLite's rowid for the cursors.
//
// Connection. Lost connections are taken up again at the next statement: the
// statement that met the loss fails with a clear message, the next one
// reconnects, prepares its statements again and takes the row locks it held
// back. Other programs' writes arrive as notifications (LISTEN/NOTIFY), sent
// by a trigger on every table.
namespace data::postgresql {

class PgStatement;
class AdvisoryRowLocks;
class PgUsers;

class PgConnection : public EngineConnection {
public:
    // Connects with libpq's own keywords (host, port, dbname, user, sslmode,
    // ... or service). A password is never among them: libpq reads it from
    // its password file or the service file. Throws with the reason in
    // Russian when the server cannot be reached or refuses.
    static std::unique_ptr<PgConnection> connect(const QMap<QString, QString>& keywords);
    ~PgConnection() override;

    const SqlFlavor& flavor() const override;
    QString location() const override { return m_location; }
    std::unique_ptr<EngineStatement> prepare(const QString& sql) override;
    void exec(const QString& sql) override;
    std::optional<TableInfo> readTable(const QString& storedName) override;
    QStringList indexColumns(const QString& storedTable, const QString& index) override;
    std::unique_ptr<RowLocks> rowLocks() override;
    void setWaitTimeout(int milliseconds) override;
    ChangeFeed* changeFeed() override;

    QStringList createTableSql(const QString& table, const QVector<FieldDef>& fields,
                               const QString& newsKey) const override;
    QString createIndexSql(const QString& index, const TableInfo& table,
                           const QStringList& columns) const override;
    QStringList rowTriggerSql(const QString& name, const TableInfo& table,
                              const RowTrigger& trigger) const override;
    bool rowTriggerExists(const QString& name, const TableInfo& table) override;
    bool rowTriggerRunsAsOwner(const QString& name) override;
    QStringList beforeTablesSql() const override;
    QStringList afterTablesSql(const QStringList& tables) const override;
    Users* users() override;
    void rowIdsWritten(const TableInfo& table) override;

    // The live connection, connected again when it was lost.
    PGconn* live();
    // The connection while it is up, else null (never connects again).
    PGconn* liveOrNull() const;
    // Passes on the notifications other programs' writes sent.
    void noticeNotifications();
    // Counts connections made: a statement prepared on an earlier one is
    // prepared again.
    int generation() const { return m_generation; }
    QString nextStatementName();
    void countSent() { countStatement(); }
    // Throws the layer's error for a failed result (which it clears) of a
    // statement; marks a lost connection so that the next statement connects
    // again.
    [[noreturn]] void fail(PGresult* result, const QByteArray& statement = {});
    // Runs a statement with text parameters and returns its first column's
    // first value, for the engine's own bookkeeping; throws on failure.
    QString value(const QString& sql, const QStringList& parameters = {});

    // Row locks this program holds, by lock key, and which cursor holds each.
    std::map<std::int64_t, const AdvisoryRowLocks*>& heldLocks() { return m_heldLocks; }
    // The schema the tables live in: locks of one clinic's rows never meet
    // those of another's kept in the same database.
    const QString& schema() const { return m_schema; }

private:
    PgConnection(QMap<QString, QString> keywords, QString location);
    void open();
    void setUpSession();
    SqlFlavor flavorOfServer();
    void readNotifications();
    void gather(const QString& payload);

    QMap<QString, QString> m_keywords;
    QString m_location;
    QString m_schema;
    SqlFlavor m_flavor;
    PGconn* m_conn = nullptr;
    int m_generation = 0;
    int m_statements = 0;
    bool m_lost = false;
    // Lost while the program waited: the next action is told before it
    // reconnects, as one whose statement failed would be.
    bool m_lossUntold = false;
    int m_waitTimeout = 3000;
    std::map<std::int64_t, const AdvisoryRowLocks*> m_heldLocks;
    ChangeFeed* m_feed = nullptr;
    // What other programs wrote, not yet passed on to the feed, by table.
    QMap<QString, TableNews> m_news;
    bool m_changesPosted = false;
    QSocketNotifier* m_notifier = nullptr;
    std::unique_ptr<PgUsers> m_users;
};

// The libpq keywords an alias may give; anything else in its entry is refused.
const QStringList& aliasKeywords();

} // namespace data::postgresql
