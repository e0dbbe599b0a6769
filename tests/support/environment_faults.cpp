#include "environment_faults.h"

#include "data/database.h"
#include "data/errors.h"
#include "data/sqlite/sqlite_engine.h"

#include <QFile>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// ------------------------------------------------ another program's lock

OtherProgramHoldingTheDatabase::OtherProgramHoldingTheDatabase(const QString& databaseFile)
    : m_shell(std::make_unique<QProcess>()) {
    m_shell->setProcessChannelMode(QProcess::MergedChannels);
    m_shell->start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), databaseFile});
    if (!m_shell->waitForStarted()) {
        m_said = m_shell->errorString();
        return;
    }
    m_shell->write("BEGIN EXCLUSIVE;\n.print held\n");
    while (!m_said.contains(QLatin1String("held")) && m_shell->waitForReadyRead(10000))
        m_said += QString::fromUtf8(m_shell->readAll());
    m_holding = m_said.trimmed() == QLatin1String("held");
}

OtherProgramHoldingTheDatabase::~OtherProgramHoldingTheDatabase() {
    release();
}

void OtherProgramHoldingTheDatabase::release() {
    if (m_shell->state() == QProcess::NotRunning)
        return;
    m_shell->write("COMMIT;\n.quit\n");
    m_shell->closeWriteChannel();
    if (!m_shell->waitForFinished(10000)) {
        m_shell->kill();
        m_shell->waitForFinished();
    }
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
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    if (::syscall(SYS_capget, &header, caps) != 0 || !(caps[0].effective & kOverrides))
        return;
    caps[0].effective &= ~kOverrides;
    m_dropped = ::syscall(SYS_capset, &header, caps) == 0;
}

ModesBindThisThread::~ModesBindThisThread() {
    if (!m_dropped)
        return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    if (::syscall(SYS_capget, &header, caps) != 0)
        return;
    caps[0].effective |= kOverrides & caps[0].permitted;
    ::syscall(SYS_capset, &header, caps);
}

// A program run by root gets its powers afresh from the bounding set.
void bindModesInChild() {
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

ModeFor::ModeFor(const QString& path, int mode) : m_path(path), m_old(-1) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0)
        return;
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
        auto db = data::Database::over(data::sqlite::SqliteConnection::openReadOnly(databaseFile));
        const QStringList problems = db->engine().integrityProblems();
        return problems.isEmpty() ? QStringLiteral("ok") : problems.join(u'\n');
    } catch (const data::DatabaseError& e) {
        return e.message();
    }
}
