#pragma once

#include "data/engine.h"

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
    void openFile();
    QString m_path;
    int m_mode;
    int m_fd = -1;
    bool m_readOnly = false; // the file could be opened for reading only
};

} // namespace data::sqlite
