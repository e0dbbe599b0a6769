/*
 * Drives the desk program as a child process over a line protocol. The constructor writes an alias
 * registry file, starts the binary offscreen with PROCDESK_ALIASES pointing at that file, and
 * waits for "ready". Each run writes one command line and reads stdout up to "ok": every "error|"
 * line goes into m_errors, and the other lines are returned. show and showWhen turn those lines
 * into a Screen. A desk that falls silent or exits becomes an exception carrying how it ended and
 * its stderr.
 */
#include "desk_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <stdexcept>

namespace {
// Long enough for a loaded machine, short enough that a hung desk fails the
// test instead of the whole run.
constexpr int kAnswerMs = 30000;
// Bounds all of showWhen's polling, while kAnswerMs bounds each single read.
constexpr int kSettleMs = 15000;
} // namespace

Desk::Desk(const QString& folder, const QString& workplace, const QString& entry) {
    const QString registry = QStringLiteral("%1/%2.ini").arg(folder, workplace);
    QFile ini(registry);
    if (!ini.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the alias registry");
    ini.write(QStringLiteral("[tarnex]\n%1").arg(entry).toUtf8());
    ini.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PROCDESK_ALIASES"), registry);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral(PROCDESK_DESK_BINARY), {});
    if (!m_process.waitForStarted(kAnswerMs))
        throw std::runtime_error("the desk did not start");
    // A missing "ready" does not throw out of the constructor: m_started stays false and the
    // desk's stderr becomes startupOutput, so the test can print why it failed.
    try {
        const QStringList before = readUntil(QStringLiteral("ready"));
        m_started = true;
        m_startup = before.join(u'\n');
    } catch (const std::exception&) {
        m_process.waitForFinished(kAnswerMs);
        m_startup = QString::fromUtf8(m_process.readAllStandardError());
    }
}

Desk::~Desk() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing stdin makes the desk's read return 0, and the desk then quits by itself; a desk that
    // does not end in time is killed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kAnswerMs))
        m_process.kill();
    m_process.waitForFinished(kAnswerMs);
}

// What a desk that stopped answering left behind: how it ended, what it said.
QString Desk::stoppedAnswering() {
    QString why = QStringLiteral("the desk stopped answering");
    if (m_process.state() == QProcess::NotRunning)
        why += m_process.exitStatus() == QProcess::CrashExit
                   ? QStringLiteral(" (it crashed)")
                   : QStringLiteral(" (it exited with %1)").arg(m_process.exitCode());
    const QString said = QString::fromUtf8(m_process.readAllStandardError()).trimmed();
    if (!said.isEmpty())
        why += QStringLiteral(": ") + said;
    return why;
}

QStringList Desk::readUntil(const QString& last) {
    QStringList lines;
    QDeadlineTimer deadline(kAnswerMs);
    for (;;) {
        // Buffered whole lines are drained before any wait, because one waitForReadyRead can bring
        // several lines; chopped(1) drops the newline.
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
            if (line == last)
                return lines;
            if (line.startsWith(QLatin1String("error|")))
                m_errors << line.mid(6);
            else
                lines << line;
        }
        // The throw happens only when no whole line is buffered, so lines that arrived just before
        // the process ended or the deadline passed are still read on the next pass.
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired() ||
            !m_process.waitForReadyRead(int(deadline.remainingTime())))
            if (!m_process.canReadLine())
                throw std::runtime_error(stoppedAnswering().toStdString());
    }
}

QStringList Desk::run(const QString& command) {
    m_process.write((command + u'\n').toUtf8());
    return readUntil(QStringLiteral("ok"));
}

Desk::Screen Desk::show() {
    Screen s;
    for (const QString& line : run(QStringLiteral("show"))) {
        // Lines split on '|', and p.value gives an empty string for a missing field:
        // "totals|200,00|" gives adultTotal "200,00" and childTotal "". An item's fields are
        // joined back so items keep the full "Naim|Date_p|Cena_v|Cena_d" text.
        const QStringList p = line.split(u'|');
        const QString& kind = p.first();
        if (kind == u"card") {
            s.number = p.value(1);
            s.name = p.value(2);
            s.state = p.value(3).toInt();
        } else if (kind == u"item") {
            s.items << p.mid(1).join(u'|');
        } else if (kind == u"totals") {
            s.adultTotal = p.value(1);
            s.childTotal = p.value(2);
        } else if (kind == u"prices") {
            // SkipEmptyParts turns a bare "prices|" into an empty list rather than a list holding
            // one empty string.
            s.prices = p.value(1).split(u',', Qt::SkipEmptyParts);
        } else if (kind == u"editor") {
            s.editor = p.value(1).split(u',', Qt::SkipEmptyParts);
        }
    }
    return s;
}

Desk::Screen Desk::showWhen(const std::function<bool(const Screen&)>& ready) {
    QDeadlineTimer deadline(kSettleMs);
    Screen s = show();
    // A screen that is already ready costs one show. Each retry lets the desk's loop run 50 ms.
    // After the deadline the last screen is returned even if it is not ready, so callers check it
    // themselves.
    while (!ready(s) && !deadline.hasExpired()) {
        run(QStringLiteral("wait 50"));
        s = show();
    }
    return s;
}

QStringList Desk::takeErrors() {
    QStringList e;
    // The swap empties m_errors, so each error box is reported once only.
    e.swap(m_errors);
    return e;
}

void Desk::kill() {
    m_process.kill();
    m_process.waitForFinished(kAnswerMs);
}
