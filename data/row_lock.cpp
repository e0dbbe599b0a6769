#include "row_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace data {

RowLockedError::RowLockedError()
    : DatabaseError(QStringLiteral("Запись занята: её изменяет другой пользователь")) {}

RowLocks::RowLocks(QString lockFilePath) : m_path(std::move(lockFilePath)) {}

RowLocks::~RowLocks() {
    releaseAll();
}

std::int64_t RowLocks::offsetOf(const QString& table, std::int64_t rowId) {
    // FNV-1a over the lower-cased name: stable across runs and programs,
    // unlike qHash, which is seeded per process.
    std::uint32_t h = 2166136261u;
    for (const QChar c : table.toLower()) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    constexpr int kRowBits = 44;
    const std::uint64_t slot = h & 0xFFFFu;
    const std::uint64_t row =
        static_cast<std::uint64_t>(rowId) & ((std::uint64_t(1) << kRowBits) - 1);
    return static_cast<std::int64_t>((slot << kRowBits) | row);
}

void RowLocks::openFile() {
    if (m_fd >= 0)
        return;
    const QByteArray path = m_path.toLocal8Bit();
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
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

void RowLocks::lock(const QString& table, std::int64_t rowId) {
    openFile();
    struct flock fl {};
    fl.l_type = m_readOnly ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offsetOf(table, rowId);
    fl.l_len = 1;
    if (::fcntl(m_fd, F_OFD_SETLK, &fl) == 0)
        return;
    if (errno == EAGAIN || errno == EACCES)
        throw RowLockedError();
    throw DatabaseError(QStringLiteral("Не удаётся заблокировать запись в файле «%1»: %2")
                            .arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
}

void RowLocks::unlock(const QString& table, std::int64_t rowId) {
    if (m_fd < 0)
        return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offsetOf(table, rowId);
    fl.l_len = 1;
    ::fcntl(m_fd, F_OFD_SETLK, &fl);
}

void RowLocks::releaseAll() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace data
