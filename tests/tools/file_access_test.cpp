// Who can read a clinic's files on a shared computer: what create and a write
// make under any umask, a group's shared folder, and check's warning with
// fix-permissions mending it.

#include "db_tool_support.h"

#include "data/database.h"
#include "data/row_lock.h"
#include "tools/procdesk-db/db_tool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string octal(int mode) {
    return QString::number(mode, 8).toStdString();
}

// The umask for as long as the object lives.
class Umask {
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// XDG_DATA_HOME in a folder of the test's own, so that the alias "tarnex"
// without an entry names the embedded default there.
class DataHome {
public:
    DataHome() : m_old(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    }
    ~DataHome() { qputenv("XDG_DATA_HOME", m_old); }
    QString folder() const { return m_dir.filePath(QStringLiteral("data/procdesk")); }
    QString file() const { return folder() + QStringLiteral("/tarnex.sqlite"); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// What a desk writes makes SQLite's side files and the row locks' file, each
// while it is there: the journal of a write, the -wal and -shm of a database
// in that mode, the lock file of a row being changed. Their modes, by file.
std::map<std::string, int> sideFileModes(const QString& file) {
    std::map<std::string, int> modes;
    auto db = data::Database::openFile(file);
    db->exec(QStringLiteral("BEGIN IMMEDIATE; INSERT INTO fam VALUES (1, 'Иванов И. И.')"));
    modes["-journal"] = modeOf(file + QStringLiteral("-journal"));
    db->exec(QStringLiteral("ROLLBACK; PRAGMA journal_mode=WAL"));
    db->exec(QStringLiteral("INSERT INTO fam VALUES (2, 'Петров П. П.')"));
    modes["-wal"] = modeOf(file + QStringLiteral("-wal"));
    modes["-shm"] = modeOf(file + QStringLiteral("-shm"));
    auto locks = db->rowLocks();
    locks->lock(QStringLiteral("fam"), 1);
    modes["-locks"] = modeOf(file + QStringLiteral("-locks"));
    locks->releaseAll();
    db->exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    return modes;
}

class PrivateByDefaultTest : public ::testing::TestWithParam<mode_t> {};

TEST_P(PrivateByDefaultTest, TheFolderAndEveryFileAreTheOwnersAloneWhateverTheUmask) {
    const Umask umask(GetParam());
    const DataHome home;
    const AliasFile aliases; // no entry: the embedded default
    ASSERT_EQ(runTool({QStringLiteral("create")}).code, dbtool::Ok);
    ASSERT_EQ(runTool({QStringLiteral("demo")}).code, dbtool::Ok);
    EXPECT_EQ(octal(modeOf(home.folder())), "700");
    EXPECT_EQ(octal(modeOf(home.file())), "600");
    for (const auto& [side, mode] : sideFileModes(home.file()))
        EXPECT_EQ(octal(mode), "600") << side;
    const ToolRun check = runTool({QStringLiteral("check")});
    EXPECT_EQ(check.code, dbtool::Ok) << check.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Umasks, PrivateByDefaultTest, ::testing::Values(022, 077, 0),
                         [](const auto& info) { return "umask_" + octal(int(info.param)); });

// A folder its group shares on purpose keeps the group's access: files 0660
// with the folder's group. Others still get nothing, and check says so when
// they do.
TEST(SharedFolderTest, FilesInTheGroupsSetgidFolderAreTheGroups) {
    const Umask umask(022);
    AliasFile aliases;
    const QString folder = aliases.folder().filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 02770), 0);
    const QString file = folder + QStringLiteral("/clinic.sqlite");
    aliases.add(QStringLiteral("clinic"), QStringLiteral("path=%1").arg(file));
    const QStringList alias{QStringLiteral("--alias"), QStringLiteral("clinic")};

    ASSERT_EQ(runTool(QStringList{QStringLiteral("create")} + alias).code, dbtool::Ok);
    EXPECT_EQ(octal(modeOf(file)), "660");
    struct stat folderStat {
    }, fileStat{};
    ::stat(QFile::encodeName(folder).constData(), &folderStat);
    ::stat(QFile::encodeName(file).constData(), &fileStat);
    EXPECT_EQ(fileStat.st_gid, folderStat.st_gid);
    for (const auto& [side, mode] : sideFileModes(file))
        EXPECT_EQ(octal(mode), "660") << side;
    EXPECT_EQ(runTool(QStringList{QStringLiteral("check")} + alias).code, dbtool::Ok);

    ::chmod(QFile::encodeName(file).constData(), 0664);
    const ToolRun check = runTool(QStringList{QStringLiteral("check")} + alias);
    EXPECT_EQ(check.code, dbtool::Warning);
    EXPECT_TRUE(check.err.contains(QStringLiteral("(права 0664, нужны 0660)")))
        << check.err.toStdString();
    ASSERT_EQ(runTool(QStringList{QStringLiteral("fix-permissions")} + alias).code, dbtool::Ok);
    EXPECT_EQ(octal(modeOf(file)), "660");
    EXPECT_EQ(octal(modeOf(folder)), "2770");
}

// A database made before, or copied in with the umask's modes: check names
// each file and the folder, their modes and the command; fix-permissions
// mends them and check is content. A fault of the database itself still
// counts first.
TEST(ExposedFilesTest, CheckWarnsAndFixPermissionsMends) {
    const Umask umask(022);
    AliasFile aliases;
    const QString file = aliases.addFile(QStringLiteral("clinic"));
    const QString folder = aliases.folder().path();
    const QStringList alias{QStringLiteral("--alias"), QStringLiteral("clinic")};
    ASSERT_EQ(runTool(QStringList{QStringLiteral("create")} + alias).code, dbtool::Ok);
    ::chmod(QFile::encodeName(file).constData(), 0644);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QFile locks(file + QStringLiteral("-locks"));
    ASSERT_TRUE(locks.open(QIODevice::WriteOnly));
    locks.close();
    ::chmod(QFile::encodeName(locks.fileName()).constData(), 0666);

    const ToolRun check = runTool(QStringList{QStringLiteral("check")} + alias);
    EXPECT_EQ(check.code, dbtool::Warning);
    const QString fix =
        QStringLiteral("исправляет команда «procdesk-db fix-permissions --alias clinic»");
    for (const QString& expected :
         {QStringLiteral("Предупреждение: файл базы данных «%1» доступен другим пользователям "
                         "(права 0644, нужны 0600); %2")
              .arg(file, fix),
          QStringLiteral("Предупреждение: файл базы данных «%1-locks» доступен другим "
                         "пользователям (права 0666, нужны 0600); %2")
              .arg(file, fix),
          QStringLiteral("Предупреждение: каталог базы данных «%1» открыт другим пользователям "
                         "(права 0755, нужны 0700); %2")
              .arg(folder, fix)})
        EXPECT_TRUE(check.err.contains(expected)) << check.err.toStdString();

    const ToolRun mended = runTool(QStringList{QStringLiteral("fix-permissions")} + alias);
    EXPECT_EQ(mended.code, dbtool::Ok) << mended.err.toStdString();
    EXPECT_EQ(octal(modeOf(file)), "600");
    EXPECT_EQ(octal(modeOf(locks.fileName())), "600");
    EXPECT_EQ(octal(modeOf(folder)), "700");
    EXPECT_EQ(runTool(QStringList{QStringLiteral("check")} + alias).code, dbtool::Ok);

    data::Database::openFile(file)->exec(QStringLiteral("DROP TABLE procd"));
    ::chmod(QFile::encodeName(file).constData(), 0644);
    EXPECT_EQ(runTool(QStringList{QStringLiteral("check")} + alias).code, dbtool::Failed);
}

// A database in a folder everybody shares (/tmp is sticky) is warned of, but
// the folder is left as it is: it is not the database's to close.
TEST(ExposedFilesTest, ACommonFolderIsNotTheDatabasesToClose) {
    const Umask umask(022);
    AliasFile aliases;
    const QString folder = aliases.folder().filePath(QStringLiteral("common"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 01777);
    aliases.add(QStringLiteral("clinic"), QStringLiteral("path=%1/clinic.sqlite").arg(folder));
    const QStringList alias{QStringLiteral("--alias"), QStringLiteral("clinic")};
    ASSERT_EQ(runTool(QStringList{QStringLiteral("create")} + alias).code, dbtool::Ok);
    EXPECT_EQ(runTool(QStringList{QStringLiteral("check")} + alias).code, dbtool::Ok);
    EXPECT_EQ(runTool(QStringList{QStringLiteral("fix-permissions")} + alias).code, dbtool::Ok);
    EXPECT_EQ(octal(modeOf(folder)), "1777");
}

// The tools and the program as a user runs them, in processes of their own
// under the usual umask: what the README's run command does leaves nothing
// for other users, and the program says once at start-up when something is.
TEST(RealToolsTest, MakePrivateFilesAndTheProgramWarnsAtStartUp) {
    const Umask umask(022);
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.remove(QStringLiteral("PROCDESK_ALIASES"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const auto tool = [&](const QString& command) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PROCDESK_BINARY_DIR "/procdesk-db"), {command});
        p.waitForFinished(60000);
        return std::make_pair(p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError()));
    };
    ASSERT_EQ(tool(QStringLiteral("create")).first, dbtool::Ok);
    ASSERT_EQ(tool(QStringLiteral("demo")).first, dbtool::Ok);
    const QString folder = home.filePath(QStringLiteral("data/procdesk"));
    const QString file = folder + QStringLiteral("/tarnex.sqlite");
    EXPECT_EQ(octal(modeOf(folder)), "700");
    EXPECT_EQ(octal(modeOf(file)), "600");
    EXPECT_EQ(tool(QStringLiteral("check")).first, dbtool::Ok);

    ::chmod(QFile::encodeName(file).constData(), 0644);
    const auto [code, said] = tool(QStringLiteral("check"));
    EXPECT_EQ(code, dbtool::Warning);
    const QString warning =
        QStringLiteral("Предупреждение: файл базы данных «%1» доступен другим пользователям (права "
                       "0644, нужны "
                       "0600); исправляет команда «procdesk-db fix-permissions»")
            .arg(file);
    EXPECT_EQ(said.count(warning), 1) << said.toStdString();

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PROCDESK_BINARY_DIR "/procdesk"), {});
    QString stderrText;
    for (int i = 0; i < 100 && !stderrText.contains(warning); ++i) {
        program.waitForReadyRead(100);
        stderrText += QString::fromLocal8Bit(program.readAllStandardError());
    }
    EXPECT_EQ(program.state(), QProcess::Running) << "the program starts all the same";
    program.kill();
    program.waitForFinished();
    stderrText += QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(stderrText.count(warning), 1) << stderrText.toStdString();
}

} // namespace
