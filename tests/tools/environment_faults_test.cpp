// procdesk-db and procdesk-report, the real programs, when the machine fails
// them: a full disk (injected into SQLite's writes, or a small filesystem
// filled up), failing reads and writes, a read-only database file and
// folder, another program holding the database past the wait, the row
// locks' file removed or closed. A program the fault stands in the way of
// says why in Russian and exits with 1, never by a signal; the database is
// whole and as it was, nothing half-written is left where the output goes,
// and the same command works once the fault is gone.
#include "db_tool_support.h"

#include "support/environment_faults.h"
#include "support/qt_printers.h"

#include "data/database.h"
#include "tools/procdesk-db/db_tool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

bool g_ownMounts = false;

using Token = std::shared_ptr<void>;

// A folder of the test's own: the alias registry and, on the "disk", the
// database (db/) and the folder the programs write their files into (out/).
class Workplace {
public:
    Workplace() {
        // Private, as the database's folder should be: check says nothing else.
        for (const QString& folder : {disk(), this->folder(), out()}) {
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QFile ini(m_dir.filePath(QStringLiteral("aliases.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(
                QStringLiteral("[tarnex]\nengine=sqlite\npath=%1\n").arg(database()).toUtf8());
        dbtool::createDatabaseFile(database());
    }

    QString disk() const { return m_dir.filePath(QStringLiteral("disk")); }
    QString folder() const { return disk() + QStringLiteral("/db"); }
    QString database() const { return folder() + QStringLiteral("/clinic.sqlite"); }
    QString out() const { return disk() + QStringLiteral("/out"); }
    QStringList outputs() const {
        return QDir(out()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    // "{db}" and "{out}" in a message are the places of this workplace.
    QString placed(QString text) const {
        return text.replace(QLatin1String("{db}"), database())
            .replace(QLatin1String("{out}"), out());
    }

    // The program as a user runs it, in a process of its own, with the
    // environment given added.
    ToolRun run(const QString& program, const QStringList& args,
                const QProcessEnvironment& added) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The report tool needs no display and picks its own platform.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        for (const char* name : {"LANG", "LC_ALL"})
            env.insert(QString::fromLatin1(name), QStringLiteral("ru_RU.UTF-8"));
        env.insert(QStringLiteral("PROCDESK_ALIASES"),
                   m_dir.filePath(QStringLiteral("aliases.ini")));
        env.insert(QStringLiteral("PROCDESK_BACKUPS"), QStringLiteral("0"));
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            env.insert(QString::fromLatin1(name), m_dir.path());
        env.insert(added);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setChildProcessModifier(bindModesInChild);
        p.start(QStringLiteral(PROCDESK_BINARY_DIR "/") + program, args);
        ToolRun r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        // A program ended by a signal (a crash) reads as -1.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private:
    QTemporaryDir m_dir;
};

// ---------------------------------------------------------------- commands

struct Command {
    const char* name;
    const char* program;
    QStringList args;   // "{out}" is the folder written into
    QString output;     // the file it makes in out/, if any
    bool fillsDatabase; // it writes the database, which stays empty otherwise
};

const std::vector<Command>& commands() {
    static const std::vector<Command> all = {
        {"check", "procdesk-db", {"check"}, {}, false},
        {"demo", "procdesk-db", {"demo"}, {}, true},
        {"backup", "procdesk-db", {"backup", "{out}/copy.sqlite"}, "copy.sqlite", false},
        {"pdf",
         "procdesk-report",
         {"--output", "{out}/report.pdf", "procedures", "2009-09-01", "2010-01-31"},
         "report.pdf",
         false},
        {"csv",
         "procdesk-report",
         {"--csv", "{out}/report.csv", "services", "2009-09-01", "2010-01-31"},
         "report.csv",
         false},
    };
    return all;
}

// ------------------------------------------------------------------ faults

struct ToolFault {
    const char* name;
    // Puts the fault in place; what the programs need in their environment
    // for it goes into env.
    std::function<Token(const Workplace&, QProcessEnvironment& env)> apply;
    // The commands it stands in the way of, with their message ("{db}",
    // "{out}" placed); every other command works as without it.
    std::map<std::string, QString> refused;
    bool needsOwnMounts = false;
};

// The failing file layer preloaded into the programs.
std::function<Token(const Workplace&, QProcessEnvironment&)> injected(const char* setting) {
    return [setting](const Workplace&, QProcessEnvironment& env) -> Token {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PROCDESK_FAULT_VFS_PRELOAD));
        env.insert(QStringLiteral("PROCDESK_FAULT_VFS"), QString::fromLatin1(setting));
        // A sanitized build wants its runtime first among the libraries.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
        return nullptr;
    };
}

Token modes(const QString& file, const QString& folder) {
    return std::make_shared<std::pair<ModeFor, ModeFor>>(std::piecewise_construct,
                                                         std::forward_as_tuple(file, 0400),
                                                         std::forward_as_tuple(folder, 0500));
}

const QString kFull = QStringLiteral("Недостаточно места на диске для записи в базу данных «{db}»");
const QString kIo = QStringLiteral("Ошибка ввода-вывода при работе с базой данных «{db}»");
const QString kBusy =
    QStringLiteral("База данных «{db}» занята другой программой, повторите попытку");

QString copyFailed(const char* reason) {
    return QStringLiteral("Не удаётся скопировать базу данных «{db}» в «{out}/copy.sqlite»: ") +
           QString::fromUtf8(reason);
}

const std::vector<ToolFault>& faults() {
    static const std::vector<ToolFault> all = {
        {"DiskFullOnTheJournal",
         injected("full,journals"),
         {{"demo", kFull}, {"backup", copyFailed("недостаточно места на диске")}}},
        // The journal whole, the database half written: rolled back.
        {"DiskFullOnTheDatabase",
         injected("full,after=1"),
         {{"demo", kFull}, {"backup", copyFailed("недостаточно места на диске")}}},
        {"WriteError",
         injected("write-error,after=1"),
         {{"demo", kIo}, {"backup", copyFailed("ошибка ввода-вывода")}}},
        {"ReadError",
         injected("read-error"),
         {{"check", kIo},
          {"demo", kIo},
          {"backup", QStringLiteral("Не удаётся открыть базу данных «{db}»: ошибка ввода-вывода")},
          {"pdf", kIo},
          {"csv", kIo}}},
        {"ReadOnlyFileAndFolder",
         [](const Workplace& w, QProcessEnvironment&) { return modes(w.database(), w.folder()); },
         {{"demo", QStringLiteral("База данных «{db}» открыта только для чтения: изменения не "
                                  "сохранены")}}},
        // Past the programs' 3 s wait, within the backup's own 30 s.
        {"HeldByAnotherProgramPastTheWait",
         [](const Workplace& w, QProcessEnvironment&) -> Token {
             auto other = std::make_shared<OtherProgramHoldingTheDatabase>(w.database(), 5);
             EXPECT_TRUE(other->holding()) << other->said().toStdString();
             return other;
         },
         {{"check", kBusy}, {"demo", kBusy}, {"pdf", kBusy}, {"csv", kBusy}}},
        {"LockFileRemoved",
         [](const Workplace& w, QProcessEnvironment&) -> Token {
             EXPECT_TRUE(QFile::remove(w.database() + QStringLiteral("-locks")));
             return nullptr;
         },
         {}},
        {"LockFileReadOnly",
         [](const Workplace& w, QProcessEnvironment&) -> Token {
             return std::make_shared<ModeFor>(w.database() + QStringLiteral("-locks"), 0400);
         },
         {}},
        {"LockFileUnreadable",
         [](const Workplace& w, QProcessEnvironment&) -> Token {
             return std::make_shared<ModeFor>(w.database() + QStringLiteral("-locks"), 0);
         },
         {}},
        // A real one: the database and the output folder on a small
        // filesystem with no room left.
        {"SmallFilesystemFull",
         [](const Workplace& w, QProcessEnvironment&) -> Token {
             auto disk = std::make_shared<FullDisk>(w.disk());
             EXPECT_EQ(disk->failure(), QString());
             return disk;
         },
         {{"demo", kFull},
          {"backup", copyFailed("недостаточно места на диске")},
          {"pdf",
           QStringLiteral("Не удалось записать файл «{out}/report.pdf»: Нет свободного места на "
                          "устройстве")},
          {"csv",
           QStringLiteral("Не удалось записать файл «{out}/report.csv»: Нет свободного места на "
                          "устройстве")}},
         true},
    };
    return all;
}

struct Case {
    const ToolFault* fault;
    const Command* command;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.fault->name << "_" << c.command->name;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const ToolFault& f : faults())
        for (const Command& c : commands())
            all.push_back({&f, &c});
    return all;
}

QStringList placedArgs(const Workplace& w, const Command& c) {
    QStringList args;
    for (const QString& a : c.args)
        args << w.placed(a);
    return args;
}

class ToolUnderFault : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(ToolUnderFault, SaysWhyLeavesTheDatabaseWholeAndWorksOnceTheFaultIsGone) {
    const ToolFault& fault = *GetParam().fault;
    const Command& command = *GetParam().command;
    if (fault.needsOwnMounts && !g_ownMounts)
        GTEST_SKIP() << "a small filesystem is mounted in a mount namespace of the test's own, "
                        "which only root may have";
    // Root passes file modes by; the programs are run without that power,
    // and so is the test while it reads files back.
    const ModesBindThisThread binding;
    Workplace w;
    const QString program = QString::fromLatin1(command.program);
    const QStringList args = placedArgs(w, command);
    const auto refusal = fault.refused.find(command.name);
    const bool refused = refusal != fault.refused.end();

    ToolRun run;
    {
        QProcessEnvironment env;
        const Token applied = fault.apply(w, env);
        run = w.run(program, args, env);
    }
    if (refused) {
        EXPECT_EQ(run.code, dbtool::Failed) << run;
        EXPECT_TRUE(run.err.split(u'\n').contains(program + QStringLiteral(": ") +
                                                  w.placed(refusal->second)))
            << run;
        EXPECT_EQ(w.outputs(), QStringList()) << "nothing half-written is left";
    } else {
        EXPECT_EQ(run.code, dbtool::Ok) << run;
    }
    EXPECT_EQ(integrityOf(w.database()), QStringLiteral("ok"));
    const bool filled = command.fillsDatabase && !refused;
    {
        auto db = data::Database::openFile(w.database());
        EXPECT_EQ(data::Statement(*db, QStringLiteral("SELECT 1 FROM fam")).step(), filled)
            << "a failed command leaves the database as it was";
    }

    if (refused) {
        const ToolRun again = w.run(program, args, {});
        EXPECT_EQ(again.code, dbtool::Ok) << again;
    }
    if (!command.output.isEmpty()) {
        EXPECT_EQ(w.outputs(), QStringList{command.output});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolUnderFault, ::testing::ValuesIn(cases()), [](const auto& info) {
    return std::string(info.param.fault->name) + "_" + info.param.command->name;
});

int main(int argc, char** argv) {
    // Before any thread starts: the small filesystems are mounted where
    // only this process and the programs it starts see them.
    g_ownMounts = ownMountNamespace();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
