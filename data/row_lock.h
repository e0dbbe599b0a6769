#pragma once

#include "errors.h"

#include <QString>

#include <cstdint>

namespace data {

// Raised when a row is being changed elsewhere: by another cursor of this
// program or by another program on the same database.
class RowLockedError : public DatabaseError {
public:
    RowLockedError();
    const char* className() const override { return "RowLockedError"; }
};

// The row locks one cursor holds. Each row of each table owns one byte of the
// database's lock file; holding a write lock on that byte means "this row is
// being changed". The locks are Linux open-file-description locks, so they
// belong to this object's own descriptor: two cursors of one program exclude
// each other just as two programs do, and the kernel drops every lock when
// the descriptor closes or the program dies. The file is opened on the first
// lock, so cursors that only read never touch it.
class RowLocks {
public:
    explicit RowLocks(QString lockFilePath);
    ~RowLocks();
    RowLocks(const RowLocks&) = delete;
    RowLocks& operator=(const RowLocks&) = delete;

    // Takes the row's lock without waiting; throws RowLockedError when
    // someone else holds it, DatabaseError when the lock file cannot be used.
    // Locking a row this object already holds succeeds.
    void lock(const QString& table, std::int64_t rowId);
    void unlock(const QString& table, std::int64_t rowId);
    // Drops every lock (closes the descriptor).
    void releaseAll();

    // Where a row's byte lies: the table's slot in the high bits, the row id
    // in the low ones, the same in every program.
    static std::int64_t offsetOf(const QString& table, std::int64_t rowId);

private:
    void openFile();
    QString m_path;
    int m_fd = -1;
    bool m_readOnly = false; // the file could be opened for reading only
};

} // namespace data
