#include "file_row_locks.h"

#include "data/row_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace data::sqlite {

FileRowLocks::FileRowLocks(QString lockFilePath, int mode)
    : m_path(std::move(lockFilePath)), m_mode(mode) {}

FileRowLocks::~FileRowLocks() {
    releaseAll();
}

void FileRowLocks::openFile() {
    if (m_fd >= 0)
        return;
    const QByteArray path = m_path.toLocal8Bit();
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, m_mode);
    if (m_fd >= 0)
        ::fchmod(m_fd, mode_t(m_mode)); // past the umask; the file works either way
    else
        m_fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    m_readOnly = false;
    if (m_fd < 0) {
        // A database the user may only read: a read lock still collides with
        // the write lock of whoever is changing the row.
        m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        m_readOnly = true;
    }
    if (m_fd < 0)
        throw DatabaseError(QStringLiteral("Не удаётся открыть файл блокировок «%1»: %2")
                                .arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
}

void FileRowLocks::lock(const QString& table, std::int64_t rowId) {
    openFile();
    struct flock fl {};
    fl.l_type = m_readOnly ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = keyOf(table, rowId);
    fl.l_len = 1;
    if (::fcntl(m_fd, F_OFD_SETLK, &fl) == 0)
        return;
    if (errno == EAGAIN || errno == EACCES)
        throw RowLockedError();
    throw DatabaseError(QStringLiteral("Не удаётся заблокировать запись в файле «%1»: %2")
                            .arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
}

void FileRowLocks::unlock(const QString& table, std::int64_t rowId) {
    if (m_fd < 0)
        return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = keyOf(table, rowId);
    fl.l_len = 1;
    ::fcntl(m_fd, F_OFD_SETLK, &fl);
}

void FileRowLocks::releaseAll() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace data::sqlite
