#pragma once

#include "data/engine.h"

struct sqlite3;

namespace data::sqlite {
class FilePresence;
}

// The embedded engine: one SQLite file on this machine.
namespace data::sqlite {

class SqliteConnection : public EngineConnection {
public:
    // Opens an existing database file (creates one only when asked). Throws
    // when the file is missing or is not a database.
    // Such a connection counts as the database being open (FilePresence).
    static std::unique_ptr<SqliteConnection> open(const QString& path, bool create);
    // Opens a database file for reading only, unseen by a restore: a backup
    // being looked at is nobody's live database.
    static std::unique_ptr<SqliteConnection> openReadOnly(const QString& path);
    ~SqliteConnection() override;

    const SqlFlavor& flavor() const override;
    QString location() const override { return m_path; }
    std::unique_ptr<EngineStatement> prepare(const QString& sql) override;
    void exec(const QString& sql) override;
    std::optional<TableInfo> readTable(const QString& storedName) override;
    QStringList indexColumns(const QString& storedTable, const QString& index) override;
    std::unique_ptr<RowLocks> rowLocks() override;
    void setWaitTimeout(int milliseconds) override;
    QStringList createTableSql(const QString& table, const QVector<FieldDef>& fields,
                               const QString& newsKey) const override;
    QString createIndexSql(const QString& index, const TableInfo& table,
                           const QStringList& columns) const override;
    QStringList rowTriggerSql(const QString& name, const TableInfo& table,
                              const RowTrigger& trigger) const override;
    bool rowTriggerExists(const QString& name, const TableInfo& table) override;
    QStringList writerSql(const QString& table, const QString& column,
                          const QString& who) const override;
    QStringList unnamedWriterSql(const QString& table) const override;
    QStringList integrityProblems() override;
    void verifyPages() override;
    void openForWork() override;
    std::optional<std::uint64_t> dataVersion() const override;

    sqlite3* handle() const { return m_db; }
    // Throws the layer's error for an engine result code.
    [[noreturn]] void fail(int rc) const;
    [[noreturn]] void fail(int rc, const QString& engineText) const;

private:
    SqliteConnection(QString path, sqlite3* db);
    static std::unique_ptr<SqliteConnection> openWith(const QString& path, int flags);
    static int traced(unsigned type, void* connection, void* statement, void* text);
    QString m_path;
    sqlite3* m_db = nullptr;
    std::unique_ptr<FilePresence> m_presence;
    bool m_writeAheadLog = false;
    int m_waitMs = 3000;
};

// Declared SQL type of a column -> field definition: FLOAT, FLOAT CURRENCY,
// DATE, VARCHAR(n), INTEGER; an INTEGER PRIMARY KEY AUTOINCREMENT is the
// read-only row number.
FieldDef fieldFromDeclaredType(const QString& name, const QString& declType, bool autoIncKey);

} // namespace data::sqlite
