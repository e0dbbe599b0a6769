// procdesk-db on aliases of every kind side by side: SQLite files, the test
// server, a server that is not there; copying a clinic between the engines;
// users of the server, made by the real program from a script and on a
// terminal.
#include "db_tool_support.h"

#include "support/qt_printers.h"
#include "support/scratch_database.h"

#include "data/change_history.h"
#include "data/clinic_roles.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/errors.h"
#include "data/postgresql/pg_engine.h"
#include "data/table_cursor.h"
#include "tools/procdesk-db/db_tool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using data::Value;

// Builds an argument list from a sequence of C strings and skips null pointers, so a fixed array
// padded with nulls gives only the words it holds. For example, {"check", "--force", null, null,
// null} becomes two arguments. An empty string is not null and is kept, as the EmptyUserName case
// needs.
template <class Words> QStringList args(const Words& words) {
    QStringList a;
    for (const char* w : words)
        if (w)
            a << QString::fromUtf8(w);
    return a;
}

// ------------------------------------------------------------ SQLite files

class FileAliasTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file sits in a subfolder named clinic that does not exist yet, so create has to make
        // the folder as well as the file.
        m_path = m_aliases.folder().filePath(QStringLiteral("clinic/tarnex.sqlite"));
        m_aliases.add(QStringLiteral("clinic"), QStringLiteral("path=%1").arg(m_path));
    }
    // Runs one command against the clinic alias in process and returns its exit code and both
    // output streams.
    ToolRun run(const char* command) {
        return runTool(
            {QString::fromUtf8(command), QStringLiteral("--alias"), QStringLiteral("clinic")});
    }

    AliasFile m_aliases;
    // Full path of the SQLite file the alias points at, checked directly on disk by the tests.
    QString m_path;
};

TEST_F(FileAliasTest, SaysThereIsNoDatabaseUntilCreateMakesTheFileAndItsFolder) {
    const ToolRun missing = run("check");
    EXPECT_EQ(missing.code, dbtool::NoDatabase);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("не найдена"))) << missing.err.toStdString();
    // A failed check must not leave an empty database file behind.
    EXPECT_FALSE(QFileInfo::exists(m_path));

    const ToolRun created = run("create");
    ASSERT_EQ(created.code, dbtool::Ok) << created.err.toStdString();
    // Create reports the path of the file it made on standard output.
    EXPECT_TRUE(created.out.contains(m_path)) << created.out.toStdString();
    EXPECT_EQ(run("check").code, dbtool::Ok);
}

TEST_F(FileAliasTest, RefusesAFileThatIsNotADatabase) {
    // The folder is made by hand so that the junk file can be written where the alias points.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile junk(m_path);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 2048 bytes of one letter, which SQLite cannot open as a database.
    junk.write(QByteArray(2048, 'z'));
    junk.close();
    const ToolRun check = run("check");
    EXPECT_EQ(check.code, dbtool::Failed);
    EXPECT_TRUE(check.err.contains(QStringLiteral("не является базой данных")))
        << check.err.toStdString();
    // Create fails too when a file is already at the path.
    EXPECT_EQ(run("create").code, dbtool::Failed);
}

// ------------------------------------------------------------ command lines

struct CommandCase {
    const char* name;
    // Up to five command-line words; unused slots are zero-initialised nulls, which args() drops.
    const char* args[5];
    // Expected exit code of the tool; says is a piece of text that standard error must contain.
    int code;
    const char* says;
};

// Lets gtest show a case by its name instead of dumping the struct's bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// "clinic" is an SQLite file with the tables; "gone" a server nobody answers on.
class CommandLineTest : public ::testing::TestWithParam<CommandCase> {
protected:
    void SetUp() override {
        // addFile returns the path of the SQLite file behind the new alias.
        const QString file = m_aliases.addFile(QStringLiteral("clinic"));
        m_aliases.add(QStringLiteral("gone"),
                      QStringLiteral("engine=postgresql\nhost=127.0.0.1\nport=1\ndbname=clinic\n"
                                     "user=desk\nconnect_timeout=10"));
        // The clinic file is made with its tables, so cases naming it fail for the reason they
        // test and not because the database is missing.
        dbtool::createDatabaseFile(file);
    }
    AliasFile m_aliases;
};

TEST_P(CommandLineTest, RefusesWithTheReason) {
    const ToolRun r = runTool(args(GetParam().args));
    EXPECT_EQ(r.code, GetParam().code);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(GetParam().says))) << r.err.toStdString();
    // A usage error must also print the usage text, not only the reason.
    if (r.code == dbtool::Usage) {
        EXPECT_TRUE(r.err.contains(QStringLiteral("Использование"))) << r.err.toStdString();
    }
}

// The last argument names each instantiated test after its case, so failures read as
// CommandLineTest/UnknownOption and so on.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandCase{"NoCommand", {}, dbtool::Usage, "не указана команда"},
        CommandCase{"UnknownCommand", {"drop"}, dbtool::Usage, "неизвестная команда «drop»"},
        CommandCase{
            "UnknownOption", {"check", "--force"}, dbtool::Usage, "неизвестный аргумент «--force»"},
        CommandCase{"AliasWithoutName",
                    {"check", "--alias"},
                    dbtool::Usage,
                    "у параметра «--alias» нет значения"},
        CommandCase{"OptionOfAnotherCommand",
                    {"create", "--manager"},
                    dbtool::Usage,
                    "параметр «--manager» не относится к команде «create»"},
        CommandCase{"UserWithoutName",
                    {"add-user", "--alias", "clinic"},
                    dbtool::Usage,
                    "команде «add-user» нужен аргумент ПОЛЬЗОВАТЕЛЬ"},
        CommandCase{
            "EmptyUserName", {"add-user", ""}, dbtool::Usage, "пустой аргумент ПОЛЬЗОВАТЕЛЬ"},
        CommandCase{
            "TwoUsers", {"add-user", "desk1", "desk2"}, dbtool::Usage, "лишний аргумент «desk2»"},
        CommandCase{"CopyWithoutTarget",
                    {"copy", "--from", "clinic"},
                    dbtool::Usage,
                    "команде «copy» нужен параметр «--to»"},
        CommandCase{"UnknownAlias",
                    {"check", "--alias", "nowhere"},
                    dbtool::Failed,
                    "Псевдоним базы данных «nowhere» не найден"},
        CommandCase{"CopyOntoItself",
                    {"copy", "--from", "clinic", "--to", "CLINIC"},
                    dbtool::Failed,
                    "Исходная и целевая базы данных совпадают"},
        // Refused before any password is asked for.
        CommandCase{"UserOfAFile",
                    {"add-user", "desk1", "--alias", "clinic"},
                    dbtool::Failed,
                    "Пользователей заводят только в базе данных на сервере PostgreSQL"},
        CommandCase{"ServerNotThere",
                    {"check", "--alias", "gone"},
                    dbtool::Failed,
                    "Сервер базы данных «127.0.0.1:1/clinic» недоступен"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DbToolHelpTest, ListsEveryCommand) {
    const ToolRun help = runTool({QStringLiteral("--help")});
    EXPECT_EQ(help.code, dbtool::Ok);
    // Each command must appear indented by two spaces as a line of the help text; "copy --from"
    // also checks that copy's option is shown.
    for (const char* command : {"create", "demo", "check", "add-user", "copy --from"})
        EXPECT_TRUE(help.out.contains(QStringLiteral("  ") + QString::fromUtf8(command)))
            << command;
}

// ------------------------------------------------------------ the server

// A schema of its own on the server, whatever engine the run names; the
// SQLite databases are files of the alias folder.
class ServerTest : public ::testing::Test {
protected:
    // Runs one command on the named alias.
    ToolRun run(const char* command, const char* alias) {
        return runTool(
            {QString::fromUtf8(command), QStringLiteral("--alias"), QString::fromUtf8(alias)});
    }
    // Builds the full copy command line from the two alias names.
    static ToolRun copy(const char* from, const char* to) {
        const char* words[] = {"copy", "--from", from, "--to", to};
        return runTool(args(words));
    }

    // A throwaway PostgreSQL database for each test; its aliasEntry() gives the text that an alias
    // needs to reach it.
    ScratchDatabase m_server{ScratchDatabase::Engine::PostgreSQL};
    AliasFile m_aliases;
};

using CrossEngineCopyTest = ServerTest;

// Every record of a database's history, oldest first, whole.
QStringList historyOf(data::Database& db) {
    // Each change is flattened into one string of all its fields, so comparing two lists compares
    // ids, times, authors, tables, rows, kinds and both JSON snapshots at once.
    QStringList records;
    // read returns records newest first, so prepending turns the list into oldest first.
    for (const data::clinic::Change& c : data::clinic::ChangeHistory::read(db, {}))
        records.prepend(
            QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                .arg(c.id)
                .arg(c.at.toString(Qt::ISODateWithMs), c.who, c.table)
                .arg(c.rowId)
                .arg(int(c.kind))
                .arg(QString::fromUtf8(QJsonDocument(c.before).toJson(QJsonDocument::Compact)),
                     QString::fromUtf8(QJsonDocument(c.after).toJson(QJsonDocument::Compact))));
    return records;
}

// The history travels with the rows as it was, and one record more says
// where the clinic came from.
void expectHistoryCarried(data::Database& source, data::Database& target) {
    const QStringList from = historyOf(source);
    const QStringList to = historyOf(target);
    // The target holds exactly one record more than the source.
    ASSERT_EQ(to.size(), from.size() + 1);
    // The copied records keep their ids and timestamps, and their order, as the first records of
    // the target.
    for (int i = 0; i < from.size(); ++i)
        ASSERT_EQ(to[i], from[i]) << "record " << i;
    // The newest record of the target is the one the copy added.
    const data::clinic::Change copied = data::clinic::ChangeHistory::read(target, {}).front();
    EXPECT_EQ(copied.kind, data::clinic::Change::Kind::Copy);
    // The copy record stores the source database's path under the key Из.
    EXPECT_EQ(copied.after.value(QStringLiteral("Из")).toString(), source.path());
    EXPECT_FALSE(copied.who.isEmpty());
}

TEST_F(CrossEngineCopyTest, MovesAClinicFromSqliteToTheServerAndBackWithEveryRowInPlace) {
    // Two SQLite aliases, lite as the source and back as the final target, with the scratch server
    // between them.
    const QString lite = m_aliases.addFile(QStringLiteral("lite"));
    m_aliases.add(QStringLiteral("server"), m_server.aliasEntry());
    const QString back = m_aliases.addFile(QStringLiteral("back"));
    ASSERT_EQ(run("create", "lite").code, dbtool::Ok);
    ASSERT_EQ(run("demo", "lite").code, dbtool::Ok);
    // punchGaps is run on the demo rows before the copy, and the later comparisons still expect
    // the rows to match one for one.
    punchGaps(*data::Database::openFile(lite));
    // Every target is created before data is copied into it, here and again with back.
    ASSERT_EQ(run("create", "server").code, dbtool::Ok);

    const ToolRun there = copy("lite", "server");
    ASSERT_EQ(there.code, dbtool::Ok) << there.err.toStdString();
    // clinicRows of the server must equal those of the file after the copy.
    EXPECT_EQ(clinicRows(*m_server.open()), clinicRows(*data::Database::openFile(lite)));
    expectHistoryCarried(*data::Database::openFile(lite), *m_server.open());

    // A desk on the server numbers its next assignment after the last one copied.
    {
        auto db = m_server.open();
        // Reads the highest Nomer among the rows just copied onto the server.
        data::Statement highest(*db, QStringLiteral("SELECT max(Nomer) FROM oper"));
        ASSERT_TRUE(highest.step());
        const std::int64_t last = highest.columnInt64(0);
        data::TableCursor assignments(QStringLiteral("Table2"));
        assignments.setDatabase(db);
        assignments.setTableName(QStringLiteral("oper.db"));
        assignments.open();
        // The new assignment is inserted without setting Nomer, so the server has to assign it.
        assignments.insert();
        assignments.setValue(QStringLiteral("N_kurs"), Value::real(1001));
        assignments.setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Массаж спины")));
        assignments.setValue(QStringLiteral("Date_p"), Value::date(QDate(2010, 2, 1)));
        assignments.setValue(QStringLiteral("Cena_v"), Value::real(300));
        assignments.setValue(QStringLiteral("Mask"), Value::text(QStringLiteral("p")));
        assignments.post();
        // The server's numbering must already stand past the copied rows. If the highest copied
        // Nomer is 57, the new row must get 58 and not a number that clashes with a copied one.
        EXPECT_EQ(assignments.value(QStringLiteral("Nomer")).toInt64(), last + 1);
    }

    // The server, now one assignment longer, is copied back into a fresh SQLite file.
    ASSERT_EQ(run("create", "back").code, dbtool::Ok);
    const ToolRun home = copy("server", "back");
    ASSERT_EQ(home.code, dbtool::Ok) << home.err.toStdString();
    EXPECT_EQ(clinicRows(*data::Database::openFile(back)), clinicRows(*m_server.open()));
    expectHistoryCarried(*m_server.open(), *data::Database::openFile(back));
    // newRowIdProblems must find nothing wrong in the file that came back.
    EXPECT_EQ(newRowIdProblems(*data::Database::openFile(back)), QStringList());
    // The history command prints the copy record as a sentence that names the server database it
    // came from.
    const ToolRun listed =
        runTool({QStringLiteral("history"), QStringLiteral("--alias"), QStringLiteral("back")});
    EXPECT_TRUE(listed.out.contains(
        QStringLiteral("Данные клиники перенесены из «%1»").arg(m_server.open()->path())))
        << listed.out.toStdString();
}

// ------------------------------------------------------------ users

const QString kPassword = QStringLiteral("ключ'; DROP TABLE fam; --");

// A clinic on the server with demo data; users named after this process,
// since roles belong to the whole server, and dropped at the end.
class ServerUsersTest : public ServerTest {
protected:
    void SetUp() override {
        // The clinic alias points at the scratch server, and SetUp creates the clinic and fills it
        // with demo data before each test.
        m_aliases.add(QStringLiteral("clinic"), m_server.aliasEntry());
        ASSERT_EQ(run("create", "clinic").code, dbtool::Ok);
        ASSERT_EQ(run("demo", "clinic").code, dbtool::Ok);
    }
    void TearDown() override {
        // Roles belong to the whole server and outlive the scratch database, so each user a test
        // made is removed here. DROP OWNED goes first because a role that still holds privileges
        // cannot be dropped.
        auto admin = m_server.open();
        for (const QString& role : {m_desk, m_manager})
            if (roleExists(role))
                admin->exec(QStringLiteral("DROP OWNED BY %1; DROP ROLE %1")
                                .arg(data::SqlFlavor::quoted(role)));
    }

    // Path of the built procdesk-db binary, taken from the build's PROCDESK_BINARY_DIR.
    static QString program() { return QStringLiteral(PROCDESK_BINARY_DIR "/procdesk-db"); }

    // Names of the desk and manager groups of this clinic, read from the server on each call.
    data::clinic::Groups groups() { return *data::clinic::groupsOf(*m_server.open()); }

    // The real program, its standard input a pipe as in a script.
    static ToolRun addUser(const QString& name, const QByteArray& input, bool manager = false) {
        // The user is always added to the clinic alias; --manager asks for the manager group.
        QStringList a{QStringLiteral("add-user"), name, QStringLiteral("--alias"),
                      QStringLiteral("clinic")};
        if (manager)
            a << QStringLiteral("--manager");
        QProcess p;
        p.start(program(), a);
        ToolRun r;
        // If the program does not start, the ToolRun is returned as it was default-constructed.
        if (!p.waitForStarted())
            return r;
        p.write(input);
        // Closing the pipe gives the program end of input, which the NoInput case relies on.
        p.closeWriteChannel();
        // Waits up to a minute, then kills the program so that a hung prompt cannot stall the
        // suite.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
        }
        // A crash or kill gives -1 instead of an exit code.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // A connection as the user over TCP, where the server asks for a
    // password, which libpq takes from a password file.
    std::shared_ptr<data::Database> login(const QString& user, const QString& password) {
        // Backslashes are doubled first, then colons escaped, so the backslash added before a
        // colon is not doubled again; ab:c becomes ab\:c.
        auto escaped = [](QString s) {
            return s.replace(u'\\', QLatin1String("\\\\")).replace(u':', QLatin1String("\\:"));
        };
        QFile passfile(m_aliases.folder().filePath(QStringLiteral("pgpass")));
        if (!passfile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw data::DatabaseError(QStringLiteral("cannot write %1").arg(passfile.fileName()));
        // Read and write for the owner only; libpq ignores a password file that others can read.
        passfile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // Wildcards for host, port and database, so the one line matches whatever server keywords
        // are used.
        passfile.write(
            QStringLiteral("*:*:*:%1:%2\n").arg(escaped(user), escaped(password)).toUtf8());
        passfile.close();
        // The server's own connection keywords, with the user and the password file put in place
        // of the admin's login.
        QMap<QString, QString> keywords = m_server.serverKeywords();
        keywords.insert(QStringLiteral("user"), user);
        keywords.insert(QStringLiteral("passfile"), passfile.fileName());
        // Throws data::DatabaseError if the server refuses the login; the tests catch it to check
        // the message.
        return data::Database::over(data::postgresql::PgConnection::connect(keywords));
    }

    // Runs a one-value query as the admin, binding each string as text to ?1, ?2 and so on in
    // order.
    qint64 count(const QString& sql, const QStringList& values = {}) {
        auto admin = m_server.open();
        data::Statement s(*admin, sql);
        for (int i = 0; i < values.size(); ++i)
            s.bind(i + 1, Value::text(values[i]));
        // Gives -1 when the query returns no row.
        return s.step() ? s.columnInt64(0) : -1;
    }
    bool roleExists(const QString& role) {
        return count(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = ?1"), {role}) ==
               1;
    }
    // Looks only at direct membership rows in pg_auth_members, so membership inherited through
    // another group does not count.
    bool isMember(const QString& role, const QString& group) {
        return count(QStringLiteral(
                         "SELECT count(*) FROM pg_auth_members m "
                         "JOIN pg_roles u ON u.oid = m.member JOIN pg_roles g ON g.oid = m.roleid "
                         "WHERE u.rolname = ?1 AND g.rolname = ?2"),
                     {role, group}) == 1;
    }

    // Quotes and Cyrillic letters: the name goes into SQL only as a name.
    const QString m_desk =
        QStringLiteral("Регистратура \"%1\"").arg(QCoreApplication::applicationPid());
    // Both names carry the process id, so tests running at once on one server do not make the same
    // role.
    const QString m_manager = QStringLiteral("manager_%1").arg(QCoreApplication::applicationPid());
};

TEST_F(ServerUsersTest, ANewUserIsInItsGroupAndLogsInWithItsPasswordOnly) {
    // The password is piped with a newline, as a script would send it.
    const ToolRun made = addUser(m_desk, kPassword.toUtf8() + '\n');
    ASSERT_EQ(made.code, dbtool::Ok) << made.err.toStdString();
    // The output names the group the user was put in.
    EXPECT_TRUE(made.out.contains(groups().desk)) << made.out.toStdString();
    // The password must not be echoed on either stream.
    EXPECT_FALSE(made.out.contains(kPassword) || made.err.contains(kPassword));
    EXPECT_TRUE(isMember(m_desk, groups().desk));
    EXPECT_FALSE(isMember(m_desk, groups().manager));

    // The new user can read the clinic's cards with its own password.
    auto desk = login(m_desk, kPassword);
    data::Statement cards(*desk, QStringLiteral("SELECT count(*) FROM fam"));
    ASSERT_TRUE(cards.step());
    EXPECT_GT(cards.columnInt64(0), 0);

    // A wrong password must fail with a message naming the user.
    try {
        login(m_desk, QStringLiteral("ключ"));
        ADD_FAILURE() << "logged in with a wrong password";
    } catch (const data::DatabaseError& e) {
        EXPECT_TRUE(
            e.message().contains(QStringLiteral("отклонил вход пользователя «%1»: неверный или не "
                                                "найденный пароль")
                                     .arg(m_desk)))
            << e.message().toStdString();
    }

    // A second add-user for a taken name fails, here with --manager and another password.
    const ToolRun again = addUser(m_desk, "другой\n", true);
    EXPECT_EQ(again.code, dbtool::Failed);
    EXPECT_TRUE(again.err.contains(QStringLiteral("Пользователь «%1» уже есть на сервере «%2»: "
                                                  "новый не заведён")
                                       .arg(m_desk, m_server.location())))
        << again.err.toStdString();
    // The refused attempt must not touch the existing user: it stays out of the manager group and
    // keeps its password.
    EXPECT_FALSE(isMember(m_desk, groups().manager));
    EXPECT_NO_THROW(login(m_desk, kPassword));
}

TEST_F(ServerUsersTest, ADeskChangesCardsButNotPricesAndAManagerChangesBoth) {
    // The password is piped without a newline; end of input still ends the line.
    ASSERT_EQ(addUser(m_desk, kPassword.toUtf8()).code, dbtool::Ok);
    ASSERT_EQ(addUser(m_manager, kPassword.toUtf8(), true).code, dbtool::Ok);
    EXPECT_TRUE(isMember(m_manager, groups().manager));
    {
        // The connection is made as the desk user, so the server applies that role's rights and
        // not the admin's.
        auto desk = login(m_desk, kPassword);
        data::TableCursor prices(QStringLiteral("Table3"));
        prices.setDatabase(desk);
        prices.setTableName(QStringLiteral("proc.DB"));
        prices.open();
        // Edits the current price row; the refusal only comes when the change is posted.
        prices.edit();
        prices.setValue(QStringLiteral("Cena_v"), Value::real(999));
        // post must throw the permission message and leave the price table unchanged.
        try {
            prices.post();
            ADD_FAILURE() << "a desk changed the price list";
        } catch (const data::DatabaseError& e) {
            EXPECT_EQ(
                e.message(),
                QStringLiteral(
                    "Недостаточно прав: этому пользователю не разрешено изменять таблицу «proc»"));
        }
        // After the refusal the cursor stays in Edit with the typed value, so the user can cancel
        // or correct it.
        EXPECT_EQ(prices.state(), data::Dataset::State::Edit);
        EXPECT_EQ(prices.value(QStringLiteral("Cena_v")), Value::real(999));
        prices.cancel();

        data::TableCursor cards(QStringLiteral("Table1"));
        cards.setDatabase(desk);
        cards.setTableName(QStringLiteral("fam.db"));
        cards.open();
        // The same desk user may add a card.
        cards.insert();
        cards.setValue(QStringLiteral("N_kurs"), Value::real(5001));
        cards.setValue(QStringLiteral("Fio"), Value::text(QStringLiteral("Новикова Н. Н.")));
        EXPECT_NO_THROW(cards.post());
    }
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM fam WHERE N_kurs = 5001")), 1);
    // The new card gets its search row with the name in lower case, although the upgrade test
    // below checks that the desk group holds no INSERT on fam_words.
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(*) FROM fam_words WHERE Folded = 'новикова н. н.'")), 1)
        << "a desk's card is found by name";
    // The refused price of 999 never reached the table.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM proc WHERE Cena_v = 999")), 0);
    {
        // The manager, logged in on its own connection, may change the price list.
        auto manager = login(m_manager, kPassword);
        data::TableCursor prices(QStringLiteral("Table3"));
        prices.setDatabase(manager);
        prices.setTableName(QStringLiteral("proc.DB"));
        prices.open();
        prices.edit();
        prices.setValue(QStringLiteral("Cena_v"), Value::real(777));
        EXPECT_NO_THROW(prices.post());
    }
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM proc WHERE Cena_v = 777")), 1);
}

// A clinic made when every clinic of a server shared the groups
// procdesk_desk and procdesk_manager (whose desks could also write the card
// search's keys) moves onto groups of its own, its users with it.
TEST_F(ServerUsersTest, UpgradeMovesAClinicOffTheSharedGroups) {
    // The clinic's own group names are saved before the groups are dropped, so the upgrade can be
    // checked against them.
    const data::clinic::Groups own = groups();
    {
        auto admin = m_server.open();
        // Removes the clinic's own groups to stand in for a clinic made before they existed; the
        // manager is dropped before the desk.
        admin->exec(
            QStringLiteral("DROP OWNED BY %1, %2; DROP ROLE %2, %1")
                .arg(data::SqlFlavor::quoted(own.desk), data::SqlFlavor::quoted(own.manager)));
        // Other clinics of the server may be making the shared groups too.
        admin->exec(QStringLiteral(
            "DO $$BEGIN CREATE ROLE procdesk_desk NOLOGIN; EXCEPTION WHEN duplicate_object OR "
            "unique_violation THEN NULL; END$$; DO $$BEGIN CREATE ROLE procdesk_manager NOLOGIN "
            "IN ROLE procdesk_desk; EXCEPTION WHEN duplicate_object OR unique_violation THEN "
            "NULL; END$$"));
        // Grants the rights the shared groups held, with the desk group also allowed to write
        // fam_words.
        admin->exec(QStringLiteral(
            "DO $$BEGIN EXECUTE format('GRANT USAGE ON SCHEMA %I TO procdesk_desk, "
            "procdesk_manager', current_schema()); END$$; "
            "GRANT SELECT ON fam, oper, proc, procd, fam_words, history TO procdesk_desk, "
            "procdesk_manager; GRANT INSERT, UPDATE, DELETE ON fam, oper, fam_words TO "
            "procdesk_desk; GRANT INSERT, UPDATE, DELETE ON proc, procd TO procdesk_manager"));
        // A desk user that belongs only to the shared desk group, for the upgrade to carry over.
        admin->exec(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE procdesk_desk")
                        .arg(data::SqlFlavor::quoted(m_desk)));
    }
    // check reports the shared groups as a warning and not as a failure.
    const ToolRun before = run("check", "clinic");
    EXPECT_EQ(before.code, dbtool::Warning);
    EXPECT_TRUE(before.err.contains(QStringLiteral("открыты группам «procdesk_desk», "
                                                   "«procdesk_manager», общим для всех клиник")))
        << before.err.toStdString();

    // upgrade names the groups the clinic moved to and the users it moved along.
    const ToolRun upgraded = run("upgrade", "clinic");
    ASSERT_EQ(upgraded.code, dbtool::Ok) << upgraded.err.toStdString();
    EXPECT_TRUE(upgraded.out.contains(
        QStringLiteral("клиника переведена с общих для всех клиник сервера групп «procdesk_desk», "
                       "«procdesk_manager» на свои: «%1», «%2»")
            .arg(own.desk, own.manager)))
        << upgraded.out.toStdString();
    EXPECT_TRUE(upgraded.out.contains(
        QStringLiteral("в группу «%1» перенесены пользователи группы «procdesk_desk»: %2")
            .arg(own.desk, m_desk)))
        << upgraded.out.toStdString();
    EXPECT_TRUE(isMember(m_desk, own.desk));
    // Asks the server whether a role holds a right on a table of the current schema; the name is
    // quoted and joined with the schema, so fam becomes "schema".fam.
    const auto holds = [&](const QString& role, const char* table, const char* right) {
        return count(QStringLiteral("SELECT count(*) WHERE has_table_privilege(?1, "
                                    "quote_ident(current_schema()) || '.' || ?2, ?3)"),
                     {role, QString::fromLatin1(table), QString::fromLatin1(right)}) == 1;
    };
    // The shared groups lose their rights on this clinic's tables.
    EXPECT_FALSE(holds(QStringLiteral("procdesk_desk"), "fam", "SELECT"));
    EXPECT_FALSE(holds(QStringLiteral("procdesk_manager"), "proc", "UPDATE"));
    EXPECT_TRUE(holds(own.desk, "fam", "UPDATE"));
    // The desk group may read the procdesk_schema table.
    EXPECT_TRUE(holds(own.desk, "procdesk_schema", "SELECT"));
    // The clinic's own desk group does not get the shared group's right to write the card search
    // keys.
    EXPECT_FALSE(holds(own.desk, "fam_words", "INSERT"));
    EXPECT_TRUE(holds(own.manager, "proc", "UPDATE"));
    // check is clean after the upgrade, and running upgrade again finds nothing to do.
    EXPECT_EQ(run("check", "clinic").code, dbtool::Ok);
    EXPECT_TRUE(run("upgrade", "clinic").out.contains(QStringLiteral("не требует обновления")));
}

// A password given on standard input that must be refused; says is a piece of the expected error.
struct ScriptCase {
    const char* name;
    const char* input;
    const char* says;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptPasswordTest : public ServerUsersTest,
                           public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptPasswordTest, RefusesAndMakesNoUser) {
    // Pipes the case's input to the program, then checks that no role was created on the server.
    const ToolRun refused = addUser(m_desk, GetParam().input);
    EXPECT_EQ(refused.code, dbtool::Failed);
    EXPECT_TRUE(refused.err.contains(QString::fromUtf8(GetParam().says)))
        << refused.err.toStdString();
    EXPECT_FALSE(roleExists(m_desk));
}

// EmptyLine has a password on its second line, yet the empty first line is what gets refused.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptPasswordTest,
                         ::testing::Values(ScriptCase{"NoInput", "", "Пароль не введён"},
                                           ScriptCase{"EmptyLine", "\nключ\n",
                                                      "Пустой пароль не допускается"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the program showed on a terminal of its own, and how it ended.
struct TerminalRun {
    // Stays -1 unless the program exited normally and in time.
    int code = -1;
    QByteArray screen;
};

// The real program on a pseudo-terminal, standard input included; each
// answer is typed once the prompt before it has shown, as a person would.
TerminalRun runOnTerminal(const QStringList& arguments,
                          const std::vector<std::pair<QByteArray, QByteArray>>& dialogue) {
    // argv[0] is the binary path; execv needs the strings to live until the call, so they are kept
    // in words.
    std::vector<QByteArray> words{QByteArray(PROCDESK_BINARY_DIR "/procdesk-db")};
    for (const QString& a : arguments)
        words.push_back(a.toUtf8());
    std::vector<char*> argv;
    // The char pointers point into words' buffers, which must not change until execv runs.
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    TerminalRun run;
    int terminal = -1;
    // forkpty gives the child the pseudo-terminal as its standard streams and the parent the
    // master side in terminal.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    if (pid == 0) {
        // execv returns only on failure; _exit(127) then ends the child without running the
        // parent's exit handlers.
        execv(argv[0], argv.data());
        _exit(127);
    }
    bool ended = false;
    bool stuck = false;
    // Reads one chunk of the program's output. A minute with nothing to read marks the run stuck;
    // a read that fails or returns zero marks it ended, once the program's side is closed.
    auto readMore = [&] {
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) {
            stuck = true;
            return;
        }
        char buffer[512];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0)
            ended = true;
        else
            run.screen.append(buffer, n);
    };
    // Offset just past the last prompt answered, so each prompt is looked for only after the one
    // before it.
    qsizetype seen = 0;
    for (const auto& [prompt, answer] : dialogue) {
        while (run.screen.indexOf(prompt, seen) < 0 && !ended && !stuck)
            readMore();
        if (ended || stuck)
            break;
        // If a 20-byte prompt is found at offset 10, the next search starts at 30.
        seen = run.screen.indexOf(prompt, seen) + prompt.size();
        const QByteArray line = answer + '\n';
        // A short or failed write stops the dialogue, and whatever is left of the output is still
        // read.
        if (write(terminal, line.constData(), std::size_t(line.size())) != line.size())
            break;
    }
    // Reads until the program's side closes, so the screen holds the final message.
    while (!ended && !stuck)
        readMore();
    // A program stuck at a prompt is killed, so that waitpid below can return.
    if (stuck)
        kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child before the master is closed.
    waitpid(pid, &status, 0);
    close(terminal);
    if (!stuck && WIFEXITED(status))
        run.code = WEXITSTATUS(status);
    return run;
}

struct TerminalCase {
    const char* name;
    const char* first;
    const char* second; // null: the program asks no more
    // Expected exit code; says is a piece of text the terminal must show.
    int code;
    const char* says;
};

void PrintTo(const TerminalCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminalPasswordTest : public ServerUsersTest,
                             public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalPasswordTest, AsksTwiceWithoutEcho) {
    const TerminalCase& c = GetParam();
    std::vector<std::pair<QByteArray, QByteArray>> dialogue{
        {QStringLiteral("Пароль пользователя «%1»: ").arg(m_desk).toUtf8(), QByteArray(c.first)}};
    // The confirming prompt is expected only when the case gives a second answer.
    if (c.second)
        dialogue.push_back({QByteArray("Повторите пароль: "), QByteArray(c.second)});
    const TerminalRun run = runOnTerminal(
        {QStringLiteral("add-user"), m_desk, QStringLiteral("--alias"), QStringLiteral("clinic")},
        dialogue);
    EXPECT_EQ(run.code, c.code) << run.screen.toStdString();
    EXPECT_TRUE(run.screen.contains(c.says)) << run.screen.toStdString();
    // The typed passwords must not show on the screen; an empty one is skipped, since every screen
    // contains the empty string.
    for (const char* typed : {c.first, c.second}) {
        if (typed && *typed) {
            EXPECT_FALSE(run.screen.contains(typed)) << run.screen.toStdString();
        }
    }
    // A role exists after the run exactly when the program reported success.
    EXPECT_EQ(roleExists(m_desk), c.code == dbtool::Ok);
    if (c.code == dbtool::Ok) {
        // On success the first password, which both answers repeated, logs the new user in.
        EXPECT_NO_THROW(login(m_desk, QString::fromUtf8(c.first)));
    }
}

// Empty gives no second answer, since the program refuses before asking for the password again.
INSTANTIATE_TEST_SUITE_P(Cases, TerminalPasswordTest,
                         ::testing::Values(TerminalCase{"SameTwice", "весна-2009", "весна-2009",
                                                        dbtool::Ok, "заведён в группе"},
                                           TerminalCase{"TwoDifferent", "весна-2009", "весна-2010",
                                                        dbtool::Failed, "Пароли не совпадают"},
                                           TerminalCase{"Empty", "", nullptr, dbtool::Failed,
                                                        "Пустой пароль не допускается"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
