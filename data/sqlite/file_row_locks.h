#pragma once

#include "data/engine.h"

#include <memory>

namespace data::sqlite {

// Row locks over a lock file next to the database. Each row of each table
// owns one byte of the file; holding a write lock on that byte means "this row
// is being changed". The locks are Linux open-file-description locks, so they
// belong to this object's own descriptor: two cursors of one program exclude
// each other just as two programs do, and the kernel drops every lock when
// the descriptor closes or the program dies. The file is opened on the first
// lock, so cursors that only read never touch it; made then, it takes the
// mode given (the database's own), whatever the umask.
class FileRowLocks : public RowLocks {
public:
    FileRowLocks(QString lockFilePath, int mode);
    ~FileRowLocks() override;

    void lock(const QString& table, std::int64_t rowId) override;
    void unlock(const QString& table, std::int64_t rowId) override;
    void releaseAll() override;

private:
    // Opens the lock file, again when the one open was removed or replaced.
    void openFile();
    bool fileStillThere() const;
    QString m_path;
    int m_mode;
    int m_fd = -1;
    bool m_readOnly = false; // the file could be opened for reading only
};

// Who has a database file open. SQLite keeps no list of its readers, so every
// connection of this system's programs holds a read lock on one byte of the
// database's lock file, past every row's byte; whoever must be alone with the
// database (a restore) takes that byte with a write lock. Like the row locks
// these are open-file-description locks: a program that dies lets go.
class FilePresence {
public:
    ~FilePresence();
    FilePresence(const FilePresence&) = delete;
    FilePresence& operator=(const FilePresence&) = delete;

    // Marks the database as open here. Throws DatabaseError while someone is
    // alone with it. Null where the lock file can neither be made nor opened
    // (a folder the user may only read): such a reader cannot be seen, and
    // cannot write the database either.
    static std::unique_ptr<FilePresence> join(const QString& databaseFile);
    // The database to this object alone, without waiting; null while any
    // other program or connection has it open. Throws DatabaseError when the
    // lock file cannot be opened for writing.
    static std::unique_ptr<FilePresence> takeAlone(const QString& databaseFile);
    // Whether any program has the database open now; makes no lock file.
    static bool inUse(const QString& databaseFile);

private:
    explicit FilePresence(int fd) : m_fd(fd) {}
    int m_fd;
};

} // namespace data::sqlite
