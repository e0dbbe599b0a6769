// The real program on an X server, driven through the X test extension as a
// user's keyboard and mouse would: Ctrl+F, a card number typed, Enter.

#include "data/clinic_schema.h"
#include "data/database.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace {

bool eventually(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

// A virtual X server on the first free display, gone with the object.
class XServer {
public:
    XServer() {
        for (int n = 91; n < 140 && m_display.isEmpty(); ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_server.start(QStringLiteral("Xvfb"),
                           {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("1024x768x24"),
                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!m_server.waitForStarted())
                return;
            // Another server may take the display first: this one then ends.
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (eventually([&] { return QFile::exists(socket) || m_server.waitForFinished(0); }) &&
                m_server.state() == QProcess::Running)
                m_display = QStringLiteral(":%1").arg(n);
            else
                stop();
        }
    }
    ~XServer() { stop(); }
    const QString& display() const { return m_display; }

private:
    // Asked to end, the server takes its lock and socket with it.
    void stop() {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }

    QProcess m_server;
    QString m_display;
};

class CardSearchOnXTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                << tool << " is installed by scripts/install-deps.sh";
        ASSERT_FALSE(m_x.display().isEmpty()) << "no X server started";
        m_path = m_dir.filePath(QStringLiteral("clinic.sqlite"));
        auto db = data::Database::openFile(m_path, true);
        data::clinic::createTables(*db);
        db->exec(QStringLiteral("INSERT INTO fam VALUES (1024, 'Иванов И. И.'), "
                                "(2048, 'Петров П. П.'), (4096, 'Сидоров С. С.')"));
        const QString registry = m_dir.filePath(QStringLiteral("aliases.ini"));
        QFile ini(registry);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[tarnex]\nengine=sqlite\npath=%1\n").arg(m_path).toUtf8());
        ini.close();

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), m_x.display());
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("PROCDESK_ALIASES"), registry);
        m_env.remove(QStringLiteral("XAUTHORITY"));
        m_program.setProcessEnvironment(m_env);
        m_program.start(QStringLiteral(PROCDESK_BINARY_DIR "/procdesk"), {});
        ASSERT_TRUE(m_program.waitForStarted());
    }

    void TearDown() override {
        m_program.kill();
        m_program.waitForFinished();
    }

    QStringList xdotool(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The program's windows on the screen.
    QStringList windows() {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--pid"), QString::number(m_program.processId())});
    }

    QString fio(int card) {
        auto db = data::Database::openFile(m_path);
        data::Statement s(*db, QStringLiteral("SELECT Fio FROM fam WHERE N_kurs = %1").arg(card));
        return s.step() ? s.column(0, data::FieldType::String).toText() : QString();
    }

    // Ctrl+F, the number typed, Enter; the dialog opens and closes, and the
    // main window has the keyboard again (a window manager's work, and there
    // is none here).
    void findCard(const QString& number) {
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+f")});
        ASSERT_TRUE(eventually([&] { return windows().size() == 2; })) << "no search dialog";
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), number});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        ASSERT_TRUE(eventually([&] { return windows().size() == 1; })) << "the dialog stayed";
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows().front()});
    }

    XServer m_x;
    QTemporaryDir m_dir;
    QString m_path;
    QProcessEnvironment m_env;
    QProcess m_program;
};

// The card found takes the name typed into its edit box, and the next
// search's move stores it: the move finished the row as a navigator's would.
TEST_F(CardSearchOnXTest, CtrlFTypeEnterMovesToTheCard) {
    ASSERT_TRUE(eventually([&] { return windows().size() == 1; })) << "no main window";
    const QString window = windows().front();
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    // The name's edit box (DBEdit2), at its place in the window.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("170"),
             QStringLiteral("90"), QStringLiteral("click"), QStringLiteral("1")});

    findCard(QStringLiteral("2048"));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"),
             QStringLiteral("Petrova")});
    findCard(QStringLiteral("1024"));

    EXPECT_TRUE(eventually([&] { return fio(2048) == QStringLiteral("Petrova"); }))
        << fio(2048).toStdString();
    EXPECT_EQ(fio(1024), QStringLiteral("Иванов И. И."));
}

} // namespace
