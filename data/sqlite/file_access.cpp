#include "file_access.h"

#include "data/alias_registry.h"
#include "data/errors.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace data::sqlite {

namespace {

constexpr int kPrivateFile = 0600;
constexpr int kSharedFile = 0660;
constexpr int kPrivateFolder = 0700;
constexpr int kSharedFolder = 02770;

// The side files a database may have next to it.
const char* const kSideFiles[] = {"-journal", "-wal", "-shm", "-locks"};

std::optional<struct stat> statOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

// A folder its group shares on purpose.
bool shared(const struct stat& folder) {
    return (folder.st_mode & S_ISGID) && (folder.st_mode & S_IWGRP);
}

QString reason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The bits of the group and of others that the wanted mode does not give: of
// a file its reading and writing, of a folder also listing and entering it.
int forbidden(int wanted, bool folder) {
    return (folder ? 0077 : 0066) & ~wanted;
}

std::optional<Exposure> exposed(const QString& path, bool folder, int wanted) {
    const auto st = statOf(path);
    if (!st)
        return std::nullopt;
    const int mode = int(st->st_mode & 07777);
    if ((mode & forbidden(wanted, folder)) == 0)
        return std::nullopt;
    return Exposure{path, folder, mode, wanted};
}

} // namespace

void makeFolder(const QString& dir) {
    const QString absolute = QDir(dir).absolutePath();
    if (QFileInfo(absolute).isDir())
        return;
    const QString parent = QFileInfo(absolute).absolutePath();
    if (!QDir().mkpath(parent))
        throw DatabaseError(QStringLiteral("Не удаётся создать каталог «%1»").arg(parent));
    const auto parentStat = statOf(parent);
    const int mode = parentStat && shared(*parentStat) ? kSharedFolder : kPrivateFolder;
    const QByteArray name = QFile::encodeName(absolute);
    if (::mkdir(name.constData(), mode & 0777) != 0 && errno != EEXIST)
        throw DatabaseError(
            QStringLiteral("Не удаётся создать каталог «%1»: %2").arg(absolute, reason()));
    // The umask took its bits; setgid is not given by mkdir everywhere.
    if (::chmod(name.constData(), mode) != 0)
        throw DatabaseError(
            QStringLiteral("Не удаётся задать права каталога «%1»: %2").arg(absolute, reason()));
}

namespace {

// A new file with exactly this mode (the umask took its bits at open); false
// when the file exists. "what" names the file in the message.
bool createWithMode(const QString& path, int mode, const QString& what) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw DatabaseError(
            QStringLiteral("Не удаётся создать %1 «%2»: %3").arg(what, path, reason()));
    }
    const bool set = ::fchmod(fd, mode) == 0;
    ::close(fd);
    if (!set)
        throw DatabaseError(
            QStringLiteral("Не удаётся задать права файла «%1»: %2").arg(path, reason()));
    return true;
}

} // namespace

void createFile(const QString& path) {
    const auto folder = statOf(QFileInfo(path).absolutePath());
    createWithMode(path, folder && shared(*folder) ? kSharedFile : kPrivateFile,
                   QStringLiteral("файл базы данных"));
}

bool createPrivateFile(const QString& path) {
    return createWithMode(path, kPrivateFile, QStringLiteral("файл"));
}

int sideFileMode(const QString& databaseFile) {
    const auto st = statOf(databaseFile);
    return st ? int(st->st_mode & 0777) : kPrivateFile;
}

QVector<Exposure> exposures(const QString& databaseFile) {
    QVector<Exposure> found;
    const QString folder = QFileInfo(databaseFile).absolutePath();
    const auto folderStat = statOf(folder);
    const bool isShared = folderStat && shared(*folderStat);
    const int fileMode = isShared ? kSharedFile : kPrivateFile;
    if (auto e = exposed(databaseFile, false, fileMode))
        found << *e;
    for (const char* side : kSideFiles)
        if (auto e = exposed(databaseFile + QLatin1String(side), false, fileMode))
            found << *e;
    // A folder of the database's own; one for everybody's files (/tmp, sticky)
    // or someone else's is theirs to keep.
    if (folderStat && folderStat->st_uid == ::geteuid() && !(folderStat->st_mode & S_ISVTX))
        if (auto e = exposed(folder, true, isShared ? kSharedFolder : kPrivateFolder))
            found << *e;
    return found;
}

QString Exposure::warning(const QString& fixCommand) const {
    return QStringLiteral("Предупреждение: %1 «%2» %3 другим пользователям (права %4, нужны %5); "
                          "исправляет команда «%6»")
        .arg(folder ? QStringLiteral("каталог базы данных") : QStringLiteral("файл базы данных"),
             path, folder ? QStringLiteral("открыт") : QStringLiteral("доступен"), octal(mode),
             octal(wanted), fixCommand);
}

QStringList exposureWarnings(const QString& alias) {
    const QString file = AliasRegistry::sqliteFile(alias);
    if (file.isEmpty())
        return {};
    QString fix = QStringLiteral("procdesk-db fix-permissions");
    if (alias != AliasRegistry::defaultAlias())
        fix += QStringLiteral(" --alias ") + alias;
    QStringList warnings;
    for (const Exposure& e : exposures(file))
        warnings << e.warning(fix);
    return warnings;
}

QString octal(int mode) {
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

int mend(const Exposure& e) {
    const int mode =
        e.folder ? (e.mode & ~forbidden(e.wanted, true)) | (e.wanted & 07000) : e.wanted;
    if (::chmod(QFile::encodeName(e.path).constData(), mode) != 0)
        throw DatabaseError(
            QStringLiteral("Не удаётся задать права «%1»: %2").arg(e.path, reason()));
    return mode;
}

} // namespace data::sqlite
