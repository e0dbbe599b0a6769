#include "file_row_locks.h"

#include "data/row_lock.h"
#include "file_access.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace data::sqlite {

namespace {

// Row keys stay below 2^60 (RowLocks::keyOf), so this byte is nobody's row.
constexpr off_t kPresenceByte = off_t(1) << 62;

QString lockFileOf(const QString& databaseFile) {
    return databaseFile + QStringLiteral("-locks");
}

QString reason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Opens the lock file, making it with the mode given (past the umask) when it
// is missing; for reading only where the user may not write it. -1 with errno
// set when it cannot be opened at all.
int openLockFile(const QString& path, int mode, bool& readOnly) {
    const QByteArray name = QFile::encodeName(path);
    readOnly = false;
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
        ::fchmod(fd, mode_t(mode)); // the file works either way
        return fd;
    }
    fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    // A database the user may only read: a read lock still collides with the
    // write lock of whoever is changing the row.
    fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    readOnly = fd >= 0;
    return fd;
}

bool setLock(int fd, short type, off_t start) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool heldElsewhere() {
    return errno == EAGAIN || errno == EACCES;
}

} // namespace

FileRowLocks::FileRowLocks(QString lockFilePath, int mode)
    : m_path(std::move(lockFilePath)), m_mode(mode) {}

FileRowLocks::~FileRowLocks() {
    releaseAll();
}

// Whether the lock file at the path is still the one open here: once it is
// removed (or another put in its place) other programs lock in the new one.
bool FileRowLocks::fileStillThere() const {
    struct stat open {};
    struct stat named {};
    return ::fstat(m_fd, &open) == 0 &&
           ::stat(QFile::encodeName(m_path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void FileRowLocks::openFile() {
    if (m_fd >= 0 && fileStillThere())
        return;
    // The locks held in a file nobody else opens any more guard nothing.
    releaseAll();
    m_fd = openLockFile(m_path, m_mode, m_readOnly);
    if (m_fd < 0)
        throw DatabaseError(
            QStringLiteral("Не удаётся открыть файл блокировок «%1»: %2").arg(m_path, reason()));
}

void FileRowLocks::lock(const QString& table, std::int64_t rowId) {
    openFile();
    if (setLock(m_fd, m_readOnly ? F_RDLCK : F_WRLCK, keyOf(table, rowId)))
        return;
    if (heldElsewhere())
        throw RowLockedError();
    throw DatabaseError(
        QStringLiteral("Не удаётся заблокировать запись в файле «%1»: %2").arg(m_path, reason()));
}

void FileRowLocks::unlock(const QString& table, std::int64_t rowId) {
    if (m_fd < 0)
        return;
    setLock(m_fd, F_UNLCK, keyOf(table, rowId));
}

void FileRowLocks::releaseAll() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

FilePresence::~FilePresence() {
    ::close(m_fd);
}

std::unique_ptr<FilePresence> FilePresence::join(const QString& databaseFile) {
    bool readOnly = false;
    const int fd = openLockFile(lockFileOf(databaseFile), sideFileMode(databaseFile), readOnly);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<FilePresence> presence(new FilePresence(fd));
    if (setLock(fd, F_RDLCK, kPresenceByte))
        return presence;
    if (heldElsewhere())
        throw DatabaseError(QStringLiteral("База данных «%1» восстанавливается из резервной "
                                           "копии: повторите, когда восстановление закончится")
                                .arg(databaseFile));
    throw DatabaseError(QStringLiteral("Не удаётся заблокировать файл «%1»: %2")
                            .arg(lockFileOf(databaseFile), reason()));
}

std::unique_ptr<FilePresence> FilePresence::takeAlone(const QString& databaseFile) {
    const QString path = lockFileOf(databaseFile);
    bool readOnly = false;
    const int fd = openLockFile(path, sideFileMode(databaseFile), readOnly);
    if (fd < 0 || readOnly) {
        const QString why = fd < 0 ? reason() : QString::fromLocal8Bit(std::strerror(EACCES));
        if (fd >= 0)
            ::close(fd);
        throw DatabaseError(
            QStringLiteral("Не удаётся открыть файл блокировок «%1»: %2").arg(path, why));
    }
    std::unique_ptr<FilePresence> presence(new FilePresence(fd));
    if (setLock(fd, F_WRLCK, kPresenceByte))
        return presence;
    if (heldElsewhere())
        return nullptr;
    throw DatabaseError(
        QStringLiteral("Не удаётся заблокировать файл «%1»: %2").arg(path, reason()));
}

bool FilePresence::inUse(const QString& databaseFile) {
    const int fd =
        ::open(QFile::encodeName(lockFileOf(databaseFile)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kPresenceByte;
    fl.l_len = 1;
    const bool asked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0;
    ::close(fd);
    return asked && fl.l_type != F_UNLCK;
}

} // namespace data::sqlite
