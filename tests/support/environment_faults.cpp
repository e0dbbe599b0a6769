/*
 * Sets up the hostile conditions that database tests need on Linux. These are a sqlite3 shell
 * child holding an exclusive lock, root's powers to bypass file modes dropped from the calling
 * thread or from children, a file's mode changed for a scope, an integrity check on a fresh
 * connection, and a small tmpfs mounted over a folder and filled. Each condition is a scoped
 * object whose destructor undoes it: the shell is killed, powers and modes come back, and the
 * tmpfs's files are copied back once it is detached. The mount relies on ownMountNamespace having
 * run first, so that it stays inside this process.
 */
#include "environment_faults.h"

#include "data/database.h"
#include "data/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// ------------------------------------------------ another program's lock

OtherProgramHoldingTheDatabase::OtherProgramHoldingTheDatabase(const QString& databaseFile,
                                                               int seconds)
    : m_shell(std::make_unique<QProcess>()) {
    // Merged channels put the "held" marker and any error text on one stream, and both collect in
    // m_said.
    m_shell->setProcessChannelMode(QProcess::MergedChannels);
    m_shell->start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), databaseFile});
    // If sqlite3 cannot be started, said() reports the error string and holding() stays false.
    if (!m_shell->waitForStarted()) {
        m_said = m_shell->errorString();
        return;
    }
    m_shell->write("BEGIN EXCLUSIVE;\n.print held\n");
    // With seconds of zero or more, the shell sleeps and then commits, freeing the file by itself;
    // a negative value holds it until release().
    if (seconds >= 0)
        m_shell->write(QStringLiteral(".system sleep %1\nCOMMIT;\n").arg(seconds).toUtf8());
    // Reads until "held" shows up, or until 10 s pass with no output.
    while (!m_said.contains(QLatin1String("held")) && m_shell->waitForReadyRead(10000))
        m_said += QString::fromUtf8(m_shell->readAll());
    // An exact match: any text before the marker, such as a refused BEGIN, makes holding false
    // while it stays readable in said().
    m_holding = m_said.trimmed() == QLatin1String("held");
}

OtherProgramHoldingTheDatabase::~OtherProgramHoldingTheDatabase() {
    release();
}

void OtherProgramHoldingTheDatabase::release() {
    // Calling release again, or from the destructor after an explicit release, does nothing.
    if (m_shell->state() == QProcess::NotRunning)
        return;
    // The kernel lets its locks go with the process.
    m_shell->kill();
    // Waits, so that the lock is gone by the time release returns.
    m_shell->waitForFinished();
    m_holding = false;
}

// ------------------------------------------------------------ file modes

namespace {

// The powers that let the superuser past a file's mode.
constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

} // namespace

// Capabilities belong to a thread: capset() changes the calling one alone,
// and the effective set can take back what the permitted set still holds.
ModesBindThisThread::ModesBindThisThread() {
    // Version 3 uses two data words for the capability bits; both powers sit below bit 32, so only
    // caps[0] is touched.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    // If the call fails or neither power is effective, m_dropped stays false and the destructor
    // does nothing.
    if (::syscall(SYS_capget, &header, caps) != 0 || !(caps[0].effective & kOverrides))
        return;
    caps[0].effective &= ~kOverrides;
    // Only the effective set is cleared; the permitted set keeps both powers so that the
    // destructor can take them back.
    m_dropped = ::syscall(SYS_capset, &header, caps) == 0;
}

ModesBindThisThread::~ModesBindThisThread() {
    if (!m_dropped)
        return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    if (::syscall(SYS_capget, &header, caps) != 0)
        return;
    // Restores only the powers still permitted.
    caps[0].effective |= kOverrides & caps[0].permitted;
    ::syscall(SYS_capset, &header, caps);
}

// A program run by root gets its powers afresh from the bounding set.
void bindModesInChild() {
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

// An m_old of -1 means nothing to restore, as when the file could not be examined.
ModeFor::ModeFor(const QString& path, int mode) : m_path(path), m_old(-1) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0)
        return;
    // Keeps the permission, setuid, setgid and sticky bits, without the file type.
    m_old = int(st.st_mode & 07777);
    ::chmod(name.constData(), mode_t(mode));
}

ModeFor::~ModeFor() {
    if (m_old >= 0)
        ::chmod(QFile::encodeName(m_path).constData(), mode_t(m_old));
}

// ------------------------------------------------------------- integrity

QString integrityOf(const QString& databaseFile) {
    try {
        // A connection of its own, so the test's open connections do not colour the result.
        auto db = data::Database::openFile(databaseFile);
        const QStringList problems = db->engine().integrityProblems();
        return problems.isEmpty() ? QStringLiteral("ok") : problems.join(u'\n');
    } catch (const data::DatabaseError& e) {
        // A failure to open or to check is returned as text rather than thrown.
        return e.message();
    }
}

// ------------------------------------------------------------ full disk

bool ownMountNamespace() {
    // Mounts made here must not travel back to the machine's namespace.
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

namespace {

// Copies a folder's files and subfolders into another, modes kept; the
// filler of a full disk is left behind.
bool copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        // Skipped at any depth of the tree.
        if (entry.fileName() == QLatin1String(".filler"))
            continue;
        // The target is the entry's path relative to the source, appended to the destination.
        const QString target = to + u'/' + QDir(from).relativeFilePath(entry.filePath());
        if (entry.isDir()) {
            if (!QDir().mkpath(target) || !QFile::setPermissions(target, entry.permissions()))
                return false;
        } else if (!QFile::copy(entry.filePath(), target)) {
            return false;
        }
    }
    return true;
}

void emptyFolder(const QString& folder) {
    QDir dir(folder);
    for (const QFileInfo& e :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        e.isDir() ? QDir(e.filePath()).removeRecursively() : QFile::remove(e.filePath());
}

// Writes until the disk refuses.
void fill(const QString& folder) {
    QFile filler(folder + QStringLiteral("/.filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return;
    // The loop ends at the first short write or failed flush, which on the 1 MiB tmpfs means the
    // space is used up.
    const QByteArray block(4096, '\0');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
}

} // namespace

FullDisk::FullDisk(const QString& folder) : m_folder(folder) {
    // The aside folder is deleted when the constructor returns, after its files have gone onto the
    // tmpfs.
    QTemporaryDir aside;
    if (!copyTree(folder, aside.path())) {
        m_failure = QStringLiteral("cannot copy %1 aside").arg(folder);
        return;
    }
    const QByteArray where = QFile::encodeName(folder);
    // If the mount fails, m_mounted stays false and the destructor leaves the folder alone.
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
        m_failure = QStringLiteral("cannot mount a small filesystem on %1: %2")
                        .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Set before the copy, so the destructor unmounts even if carrying the files over fails.
    m_mounted = true;
    if (!copyTree(aside.path(), folder))
        m_failure = QStringLiteral("cannot copy the files onto the small filesystem");
    // The filling runs even when the copy above failed.
    fill(folder);
}

FullDisk::~FullDisk() {
    if (!m_mounted)
        return;
    QTemporaryDir aside;
    // Saves the files as the test left them; the filler is skipped.
    copyTree(m_folder, aside.path());
    ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    // Emptied first, because QFile::copy will not overwrite an existing file. This also keeps
    // files the test deleted from coming back.
    emptyFolder(m_folder);
    copyTree(aside.path(), m_folder);
}
