// The program's automatic backups: one a day, the last fourteen kept, what
// check says of them, and the real program making one at start-up unless
// PROCDESK_BACKUPS=0.
#include "db_tool_support.h"

#include "support/qt_printers.h"

#include "data/auto_backups.h"
#include "data/backups.h"
#include "data/database.h"
#include "data/errors.h"
#include "tools/procdesk-db/db_tool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// File names without their folder, so lists of backups compare regardless of where the files lie.
QStringList namesOf(const QStringList& files) {
    QStringList names;
    for (const QString& f : files)
        names << QFileInfo(f).fileName();
    return names;
}

// The embedded default "tarnex" with the demo data, in a data folder of the
// test's own.
class AutoBackupsTest : public ::testing::Test {
protected:
    // Pointing XDG_DATA_HOME into the test's temporary folder puts the default database and its
    // backups there, away from the user's own. create and demo then fill the database.
    void SetUp() override {
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
        ASSERT_EQ(runTool({QStringLiteral("create")}).code, dbtool::Ok);
        ASSERT_EQ(runTool({QStringLiteral("demo")}).code, dbtool::Ok);
    }
    // Putting the variable back keeps later tests in this program from finding this test's folder.
    void TearDown() override { qputenv("XDG_DATA_HOME", m_oldDataHome); }

    QString dataHome() const { return m_aliases.folder().filePath(QStringLiteral("data")); }
    QString folder() const { return dataHome() + QStringLiteral("/procdesk/backups"); }

    AliasFile m_aliases; // names no alias: "tarnex" is the default file
    QByteArray m_oldDataHome;
    // A fixed time in UTC, so the file name of the first backup is known in advance.
    const QDateTime m_start{QDate(2026, 12, 14), QTime(3, 0), Qt::UTC};
};

TEST_F(AutoBackupsTest, OneADayAndTheFifteenthRemovesTheOldest) {
    data::AutoBackups backups(QStringLiteral("tarnex"));
    // With no backups yet, newest() gives an invalid time.
    EXPECT_FALSE(backups.newest().isValid());
    const QString first = backups.makeIfDue(m_start);
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("tarnex-20261214T030000Z.sqlite"));
    // The backup is private to its owner, and so is the folder it was made in.
    EXPECT_EQ(modeOf(first), 0600);
    EXPECT_EQ(modeOf(folder()), 0700);
    // The backup holds the same rows as the live database it was taken from.
    EXPECT_EQ(clinicRows(*data::Database::openFile(first)),
              clinicRows(*data::Database::forAlias(QStringLiteral("tarnex"))));

    // Another alias's backups and files of other kinds are neither counted nor removed.
    const QStringList others{QStringLiteral("other-20200101T000000Z.sqlite"),
                             QStringLiteral("tarnex-notes.txt"),
                             QStringLiteral("tarnex.replaced-20200101T000000Z.sqlite")};
    for (const QString& name : others) {
        QFile f(QDir(folder()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // Each step counts from the last backup made, not from the previous step. The step one second
    // short of a day shows that a full day must pass: 86399 seconds after is not due, 86400 is.
    const struct {
        const char* name;
        qint64 after; // seconds after the last backup
        bool made;
    } steps[] = {
        {"an hour later", 3600, false},
        {"a second short of a day", 24 * 3600 - 1, false},
        {"a day later", 24 * 3600, true},
    };
    QDateTime last = m_start;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const QDateTime now = last.addSecs(s.after);
        // An empty path from makeIfDue means no backup was due.
        EXPECT_EQ(!backups.makeIfDue(now).isEmpty(), s.made);
        if (s.made)
            last = now;
        EXPECT_EQ(backups.newest(), last);
    }
    // The first backup and the one a day later.
    ASSERT_EQ(backups.files().size(), 2);

    const QStringList before = namesOf(backups.files());
    // Twelve more days bring the count to fourteen, which is still within kKept, so none is
    // removed.
    for (int day = 1; day <= 12; ++day)
        backups.makeIfDue(last.addDays(day));
    const QStringList fourteen = namesOf(backups.files());
    ASSERT_EQ(fourteen.size(), data::AutoBackups::kKept);
    // files() lists the oldest first, so the front is still the first backup made.
    EXPECT_EQ(fourteen.front(), before.front()) << "fourteen made, none removed yet";
    // The fifteenth backup removes the oldest, leaving the thirteen after it and the new one at
    // the end.
    backups.makeIfDue(last.addDays(13));
    const QStringList fifteenth = namesOf(backups.files());
    ASSERT_EQ(fifteenth.size(), data::AutoBackups::kKept);
    EXPECT_EQ(fifteenth, fourteen.mid(1) << QStringLiteral("tarnex-%1.sqlite")
                                                .arg(data::backups::stamp(last.addDays(13))));
    // The files of other names placed earlier are all still there.
    for (const QString& name : others)
        EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(name))) << name.toStdString();
}

TEST_F(AutoBackupsTest, CheckSaysHowOldTheNewestIs) {
    // With no backup yet, check ends by saying there are none.
    const ToolRun none = runTool({QStringLiteral("check")});
    EXPECT_EQ(none.code, dbtool::Ok);
    EXPECT_TRUE(none.out.endsWith(QStringLiteral("в порядке\nАвтоматических копий нет\n"))) << none;

    // Two hours and a minute ago, so the age printed is 2 hours whether it is rounded down or to
    // the nearest hour.
    const QDateTime made = QDateTime::currentDateTimeUtc().addSecs(-2 * 3600 - 60);
    data::AutoBackups(QStringLiteral("tarnex")).makeIfDue(made);
    const ToolRun one = runTool({QStringLiteral("check")});
    EXPECT_EQ(one.code, dbtool::Ok);
    // The time is printed in local time, in the system locale's short format.
    EXPECT_TRUE(one.out.endsWith(
        QStringLiteral("Последняя автоматическая копия: %1 (2 ч назад)\n")
            .arg(QLocale::system().toString(made.toLocalTime(), QLocale::ShortFormat))))
        << one;
}

// The real program, started as the desk starts it; the warning of a file
// others can read comes just before the backup, so once it is said the
// backup is either there or not due.
TEST_F(AutoBackupsTest, TheProgramMakesOneAtStartUpUnlessTurnedOff) {
    // Mode 0640 makes the database readable by its group, which draws the warning the loop below
    // waits for.
    const QString database = dataHome() + QStringLiteral("/procdesk/tarnex.sqlite");
    ::chmod(QFile::encodeName(database).constData(), 0640);
    // Starts the program with PROCDESK_BACKUPS as given and waits until it warns. Then it waits
    // until the expected number of backups appears, kills the program, and returns what it wrote
    // to stderr.
    const auto start = [&](const char* backups, qsizetype expected) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        env.insert(QStringLiteral("PROCDESK_BACKUPS"), QString::fromLatin1(backups));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        auto program = std::make_unique<QProcess>();
        program->setProcessEnvironment(env);
        program->start(QStringLiteral(PROCDESK_BINARY_DIR "/procdesk"), {});
        QString said;
        QElapsedTimer waited;
        waited.start();
        // Reads stderr until the warning appears, 30 seconds pass or the program exits.
        while (!said.contains(QStringLiteral("Предупреждение")) && waited.elapsed() < 30000 &&
               program->state() != QProcess::NotRunning) {
            program->waitForReadyRead(100);
            said += QString::fromLocal8Bit(program->readAllStandardError());
        }
        // The backup, or the line saying it failed, follows straight away.
        waited.restart();
        // Always waits at least half a second, so that a backup that should not be made has time
        // to appear. It then waits up to ten seconds for the expected count.
        while (waited.elapsed() < 500 ||
               (data::AutoBackups(QStringLiteral("tarnex")).files().size() < expected &&
                waited.elapsed() < 10000)) {
            program->waitForReadyRead(50);
            said += QString::fromLocal8Bit(program->readAllStandardError());
        }
        // The program still running shows that it carried on after the warning and the backup.
        EXPECT_EQ(program->state(), QProcess::Running) << said.toStdString();
        program->kill();
        program->waitForFinished();
        return said;
    };

    // With PROCDESK_BACKUPS=0 not even the backup folder is made.
    const QString off = start("0", 0);
    EXPECT_FALSE(QFileInfo::exists(folder())) << off.toStdString();

    const QString on = start("1", 1);
    // No line saying the backup failed.
    EXPECT_FALSE(on.contains(QStringLiteral("не сделана"))) << on.toStdString();
    const QStringList made = data::AutoBackups(QStringLiteral("tarnex")).files();
    ASSERT_EQ(made.size(), 1) << on.toStdString();
    EXPECT_EQ(modeOf(made.front()), 0600);
    EXPECT_EQ(clinicRows(*data::Database::openFile(made.front())),
              clinicRows(*data::Database::forAlias(QStringLiteral("tarnex"))));

    // A second start within the day leaves the list of backups as it was.
    start("1", 1);
    EXPECT_EQ(data::AutoBackups(QStringLiteral("tarnex")).files(), made) << "not a day yet";
}

} // namespace
