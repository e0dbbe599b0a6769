// A clinic set up on a server as the README's "Several desks" says, each step
// by the login the README gives it: the server's administrator makes the
// clinic's owner, its database and its groups; the owner makes the tables and
// the desks' logins; then a desk and a manager run the real programs, each as
// its own login. Nothing here runs as the owner of the tables but the
// owner's own steps.
#include "desk_process.h"

#include "support/scratch_database.h"

#include "data/card_search.h"
#include "data/database.h"
#include "data/errors.h"
#include "data/postgresql/pg_engine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

const QString kPassword = QStringLiteral("пароль-1'; --");

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

struct ProgramRun {
    int code = -1;
    QString out;
    QString err;
};

// Roles and databases belong to the whole server, which other test processes
// share: every name carries this process's id.
QString own(const char* name) {
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(QCoreApplication::applicationPid());
}

// One clinic: its database, its owner, a desk and a manager, and the alias
// registry of every login the README names.
class Clinic {
public:
    Clinic(const QString& folder, const char* name, bool ownerMakesRoles)
        : m_folder(folder), m_db(own(name)), m_owner(own(name) + QStringLiteral("_admin")),
          m_desk(own(name) + QStringLiteral("_desk1")),
          m_manager(own(name) + QStringLiteral("_manager1")) {
        // 1. The server's administrator: the owner's login and the database.
        QStringList createuser{QStringLiteral("-h"), env("PROCDESK_TEST_PG_SOCKET"),
                               QStringLiteral("-p"), env("PROCDESK_TEST_PG_PORT"),
                               QStringLiteral("-U"), QStringLiteral("postgres")};
        const QStringList server = createuser;
        if (ownerMakesRoles) // as the README said before each clinic had groups of its own
            createuser << QStringLiteral("--createrole");
        expectOk(runProgram(bin("createuser"), createuser << m_owner));
        superuser(QStringLiteral("postgres"))
            ->exec(QStringLiteral("ALTER ROLE %1 PASSWORD '%2'")
                       .arg(m_owner, QString(kPassword).replace(u'\'', QLatin1String("''"))));
        expectOk(runProgram(bin("createdb"), QStringList(server)
                                                 << QStringLiteral("--owner") << m_owner
                                                 << QStringLiteral("--encoding")
                                                 << QStringLiteral("UTF8")
                                                 << QStringLiteral("--template")
                                                 << QStringLiteral("template0") << m_db));
        writeAliases();
        setUp = tool({QStringLiteral("setup-clinic"), QStringLiteral("--owner"), m_owner,
                      QStringLiteral("--alias"), QStringLiteral("server-admin")});
        expectOk(setUp);
        // 2. The owner: the tables and the users.
        for (const char* command : {"create", "demo"})
            expectOk(tool({QString::fromLatin1(command), QStringLiteral("--alias"),
                           QStringLiteral("clinic-admin")}));
        expectOk(tool({QStringLiteral("add-user"), m_desk, QStringLiteral("--alias"),
                       QStringLiteral("clinic-admin")},
                      kPassword.toUtf8() + '\n'));
        expectOk(tool({QStringLiteral("add-user"), m_manager, QStringLiteral("--manager"),
                       QStringLiteral("--alias"), QStringLiteral("clinic-admin")},
                      kPassword.toUtf8() + '\n'));
    }

    ~Clinic() {
        try {
            auto db = superuser(QStringLiteral("postgres"));
            db->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_db));
            for (const QString& role :
                 {m_desk, m_manager, m_db + QStringLiteral("_manager"),
                  m_db + QStringLiteral("_desk"), m_db + QStringLiteral("_users"), m_owner})
                db->exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
        } catch (const data::DatabaseError&) {
            // The server went with the test; the cluster goes too.
        }
    }

    const QString& database() const { return m_db; }
    const QString& owner() const { return m_owner; }
    const QString& desk() const { return m_desk; }
    const QString& manager() const { return m_manager; }
    QString aliases() const { return m_folder + QStringLiteral("/aliases-") + m_db + ".ini"; }

    // The alias entry of a login, over the network with its password file,
    // as a desk connects.
    QString entry(const QString& user, const QString& database = QString()) const {
        return QStringLiteral("engine=postgresql\nhost=%1\nport=%2\ndbname=%3\nuser=%4\n"
                              "passfile=%5\napplication_name=%4\n")
            .arg(env("PROCDESK_TEST_PG_HOST"), env("PROCDESK_TEST_PG_PORT"),
                 database.isEmpty() ? m_db : database, user, passfile());
    }

    // A registry whose "tarnex" is the login's, as on that login's desk.
    QString registryOf(const QString& user) const {
        const QString path = m_folder + u'/' + user + QStringLiteral("-program.ini");
        QFile ini(path);
        if (ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ini.write((QStringLiteral("[tarnex]\n") + entry(user)).toUtf8());
        return path;
    }

    // A connection as a login of the clinic.
    std::shared_ptr<data::Database> login(const QString& user,
                                          const QString& database = QString()) const {
        QMap<QString, QString> k;
        for (const QString& line : entry(user, database).split(u'\n', Qt::SkipEmptyParts))
            if (!line.startsWith(QLatin1String("engine=")))
                k.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        return data::Database::over(data::postgresql::PgConnection::connect(k));
    }

    ProgramRun tool(const QStringList& args, const QByteArray& input = {}) const {
        return runProgram(QStringLiteral(PROCDESK_BINARY_DIR "/procdesk-db"), args, input);
    }
    ProgramRun report(const QString& alias, const QStringList& args) const {
        return runProgram(QStringLiteral(PROCDESK_BINARY_DIR "/procdesk-report"),
                          QStringList{QStringLiteral("--alias"), alias} << args);
    }

    // The whole program as a desk starts it, its alias "tarnex" the login's.
    std::unique_ptr<Desk> desk(const QString& user) const {
        return std::make_unique<Desk>(m_folder, user, entry(user));
    }

    ProgramRun setUp;

    static std::shared_ptr<data::Database> superuser(const QString& database) {
        QMap<QString, QString> k{{QStringLiteral("host"), env("PROCDESK_TEST_PG_SOCKET")},
                                 {QStringLiteral("port"), env("PROCDESK_TEST_PG_PORT")},
                                 {QStringLiteral("user"), QStringLiteral("postgres")},
                                 {QStringLiteral("dbname"), database}};
        return data::Database::over(data::postgresql::PgConnection::connect(k));
    }

    ProgramRun runProgram(const QString& program, const QStringList& args,
                          const QByteArray& input = {}) const {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("PROCDESK_ALIASES"), aliases());
        e.insert(QStringLiteral("PROCDESK_BACKUPS"), QStringLiteral("0"));
        p.setProcessEnvironment(e);
        p.start(program, args);
        ProgramRun r;
        if (!p.waitForStarted())
            return r;
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private:
    static QString bin(const char* program) {
        return env("PROCDESK_TEST_PG_BIN") + u'/' + QLatin1String(program);
    }
    static void expectOk(const ProgramRun& r) {
        ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    }
    QString passfile() const { return m_folder + QStringLiteral("/pgpass"); }

    void writeAliases() const {
        QFile pass(passfile());
        ASSERT_TRUE(pass.open(QIODevice::Append));
        pass.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const QString secret = QString(kPassword).replace(u':', QLatin1String("\\:"));
        for (const QString& user : {m_owner, m_desk, m_manager})
            pass.write(QStringLiteral("*:*:*:%1:%2\n").arg(user, secret).toUtf8());
        QFile ini(aliases());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The server's administrator works on the server itself, through its
        // socket, as the server's superuser.
        ini.write(QStringLiteral("[server-admin]\nengine=postgresql\nhost=%1\nport=%2\n"
                                 "dbname=%3\nuser=postgres\n\n[clinic-admin]\n%4\n"
                                 "[desk]\n%5\n[manager]\n%6\n")
                      .arg(env("PROCDESK_TEST_PG_SOCKET"), env("PROCDESK_TEST_PG_PORT"), m_db,
                           entry(m_owner), entry(m_desk), entry(m_manager))
                      .toUtf8());
    }

    QString m_folder;
    QString m_db;
    QString m_owner;
    QString m_desk;
    QString m_manager;
};

class ClinicLoginsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ScratchDatabase::serverAvailable())
            GTEST_SKIP() << "needs the PostgreSQL server the test command starts";
        clinic = std::make_unique<Clinic>(m_folder.path(), "clinic", false);
    }

    QTemporaryDir m_folder;
    std::unique_ptr<Clinic> clinic;
};

// The real programs, each as the desk and as the manager: start-up, a pick, a
// report, the card search, the command-line report and the check.
TEST_F(ClinicLoginsTest, EachLoginRunsThePrograms) {
    for (const QString& user : {clinic->desk(), clinic->manager()}) {
        SCOPED_TRACE(user.toStdString());
        // The program itself starts and stays up (an error at start-up ends
        // it with a box and exit code 1).
        {
            QProcess program;
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            e.insert(QStringLiteral("PROCDESK_ALIASES"), clinic->registryOf(user));
            e.insert(QStringLiteral("PROCDESK_BACKUPS"), QStringLiteral("0"));
            e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            program.setProcessEnvironment(e);
            program.start(QStringLiteral(PROCDESK_BINARY_DIR "/procdesk"), {});
            ASSERT_TRUE(program.waitForStarted());
            EXPECT_FALSE(program.waitForFinished(4000))
                << "exit " << program.exitCode() << program.readAllStandardError().toStdString();
            program.kill();
            program.waitForFinished();
        }

        auto desk = clinic->desk(user);
        ASSERT_TRUE(desk->started()) << desk->startupOutput().toStdString();
        desk->run(QStringLiteral("card 1001"));
        const int before = desk->show().items.size();
        // Each login's pick changes the row: a pick that writes what the row
        // holds already is no change to record.
        desk->run(QStringLiteral("pick adult ") + (user == clinic->desk()
                                                       ? QStringLiteral("Массаж спины")
                                                       : QStringLiteral("Электрофорез")));
        EXPECT_EQ(desk->takeErrors(), QStringList());
        EXPECT_EQ(desk->show().items.size(), before + 1);

        const QStringList card = desk->run(QStringLiteral("report card"));
        ASSERT_FALSE(card.isEmpty());
        EXPECT_TRUE(card.front().startsWith(QLatin1String("report|1|")))
            << card.front().toStdString();
        EXPECT_TRUE(card.front().contains(QStringLiteral("1001"))) << card.front().toStdString();
        const QStringList listing = desk->run(QStringLiteral("report procedures"));
        ASSERT_FALSE(listing.isEmpty());
        EXPECT_FALSE(listing.front().startsWith(QLatin1String("report|none")));

        desk->run(QStringLiteral("search 1004"));
        EXPECT_EQ(desk->show().number, QStringLiteral("1004"));

        desk->run(QStringLiteral("editor-add Гидромассаж 500"));
        const QStringList refused = desk->takeErrors();
        if (user == clinic->desk())
            EXPECT_EQ(refused, QStringList{QStringLiteral(
                                   "Недостаточно прав: этому пользователю не разрешено изменять "
                                   "таблицу «proc».")});
        else
            EXPECT_EQ(refused, QStringList());
        EXPECT_EQ(desk->takeErrors(), QStringList());
        desk.reset();

        const QString pdf = m_folder.filePath(user + QStringLiteral(".pdf"));
        const ProgramRun printed = clinic->report(
            user == clinic->desk() ? QStringLiteral("desk") : QStringLiteral("manager"),
            {QStringLiteral("--output"), pdf, QStringLiteral("procedures"),
             QStringLiteral("2009-11-01"), QStringLiteral("2009-11-30")});
        EXPECT_EQ(printed.code, 0) << printed.err.toStdString();
        const ProgramRun checked = clinic->tool(
            {QStringLiteral("check"), QStringLiteral("--alias"),
             user == clinic->desk() ? QStringLiteral("desk") : QStringLiteral("manager")});
        EXPECT_EQ(checked.code, 0) << checked.out.toStdString() << checked.err.toStdString();
        EXPECT_TRUE(checked.out.contains(QStringLiteral("в порядке"))) << checked.out.toStdString();
        const ProgramRun history = clinic->tool(
            {QStringLiteral("history"), QStringLiteral("--card"), QStringLiteral("1001"),
             QStringLiteral("--alias"),
             user == clinic->desk() ? QStringLiteral("desk") : QStringLiteral("manager")});
        EXPECT_EQ(history.code, 0) << history.err.toStdString();
        EXPECT_TRUE(history.out.contains(user)) << history.out.toStdString();
    }
}

// What the server refuses every clinic login, the owner's included: the
// rights of the roles that run the server's programs or read its files, the
// role that makes logins, and the right to make roles.
TEST_F(ClinicLoginsTest, NoClinicLoginReachesTheServersProgramsOrFiles) {
    const QString maker = clinic->database() + QStringLiteral("_users");
    const QStringList attempts{
        QStringLiteral("GRANT pg_execute_server_program TO CURRENT_USER"),
        QStringLiteral("GRANT pg_read_server_files TO CURRENT_USER"),
        QStringLiteral("COPY (SELECT 1) TO PROGRAM 'id'"),
        QStringLiteral("ALTER ROLE CURRENT_USER CREATEROLE"),
        QStringLiteral("CREATE ROLE %1_x LOGIN").arg(clinic->database()),
        QStringLiteral("SET ROLE %1").arg(maker),
        QStringLiteral("SELECT procdesk_add_user('%1_x', 'p', 'pg_execute_server_program')")
            .arg(clinic->database()),
        QStringLiteral("SELECT procdesk_add_user('%1_x', 'p', '%2')")
            .arg(clinic->database(), maker),
        QStringLiteral("ALTER FUNCTION procdesk_add_user(text, text, text) OWNER TO CURRENT_USER"),
        QStringLiteral("CREATE OR REPLACE FUNCTION procdesk_add_user(text, text, text) RETURNS "
                       "void LANGUAGE sql AS 'SELECT NULL'"),
    };
    for (const QString& user : {clinic->owner(), clinic->desk(), clinic->manager()}) {
        auto db = clinic->login(user);
        for (const QString& sql : attempts) {
            SCOPED_TRACE((user + u' ' + sql).toStdString());
            EXPECT_THROW(db->exec(sql), data::DatabaseError);
        }
    }
    auto admin = Clinic::superuser(clinic->database());
    for (const QString& user : {clinic->owner(), clinic->desk(), clinic->manager()}) {
        data::Statement s(
            *admin, QStringLiteral("SELECT pg_has_role(?1, 'pg_execute_server_program', "
                                   "'MEMBER') OR pg_has_role(?1, 'pg_read_server_files', "
                                   "'MEMBER') OR pg_has_role(?1, ?2, 'MEMBER') OR rolcreaterole "
                                   "OR rolsuper FROM pg_roles WHERE rolname = ?1"));
        s.bind(1, data::Value::text(user));
        s.bind(2, data::Value::text(maker));
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.rawColumn(0).toInt64(), 0) << user.toStdString();
    }
    data::Statement made(*admin,
                         QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = ?1"));
    made.bind(1, data::Value::text(clinic->database() + QStringLiteral("_x")));
    ASSERT_TRUE(made.step());
    EXPECT_EQ(made.columnInt64(0), 0);
}

// A desk of one clinic is refused every table of another, in another database
// or in another schema of its own database; the other clinic's owner was made
// as the README used to say, with the right to make roles, which the
// server's administrator's step takes away.
TEST_F(ClinicLoginsTest, ADeskOfOneClinicIsRefusedEveryTableOfAnother) {
    Clinic other(m_folder.path(), "other", true);
    EXPECT_TRUE(other.setUp.out.contains(
        QStringLiteral("у пользователя «%1» снято право создавать роли").arg(other.owner())))
        << other.setUp.out.toStdString();
    {
        auto admin = Clinic::superuser(other.database());
        data::Statement s(*admin,
                          QStringLiteral("SELECT rolcreaterole FROM pg_roles WHERE rolname = ?1"));
        s.bind(1, data::Value::text(other.owner()));
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.rawColumn(0).toInt64(), 0);
    }

    // Each table with one of its columns.
    const QMap<QString, QString> tables{
        {QStringLiteral("fam"), QStringLiteral("fio")},
        {QStringLiteral("oper"), QStringLiteral("naim")},
        {QStringLiteral("proc"), QStringLiteral("naim")},
        {QStringLiteral("procd"), QStringLiteral("naim")},
        {QStringLiteral("fam_words"), QStringLiteral("folded")},
        {QStringLiteral("history"), QStringLiteral("who")},
        {QStringLiteral("procdesk_schema"), QStringLiteral("version")},
    };
    const auto refusedEverywhere = [&](data::Database& db, const QString& schema) {
        for (auto t = tables.begin(); t != tables.end(); ++t) {
            const QString name = schema + u'.' + t.key();
            for (const QString& sql : {QStringLiteral("SELECT count(*) FROM %1").arg(name),
                                       QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(name),
                                       QStringLiteral("UPDATE %1 SET %2 = %2").arg(name, t.value()),
                                       QStringLiteral("DELETE FROM %1").arg(name)}) {
                SCOPED_TRACE(sql.toStdString());
                try {
                    db.exec(sql);
                    ADD_FAILURE() << "allowed";
                } catch (const data::DatabaseError& e) {
                    EXPECT_EQ(e.message(),
                              QStringLiteral("Недостаточно прав: этому пользователю не "
                                             "разрешено %1 таблицу «%2»")
                                  .arg(sql.startsWith(QLatin1String("SELECT"))
                                           ? QStringLiteral("читать")
                                           : QStringLiteral("изменять"),
                                       t.key()));
                }
            }
        }
    };
    // The other database, as this clinic's desk.
    refusedEverywhere(*clinic->login(clinic->desk(), other.database()), QStringLiteral("public"));
    // And this clinic's desk is the other's desk's stranger too.
    refusedEverywhere(*other.login(other.desk(), clinic->database()), QStringLiteral("public"));
    // Its own database works.
    EXPECT_NO_THROW(other.login(other.desk())->exec(QStringLiteral("SELECT count(*) FROM fam")));
    // Its owner, made with the right to make roles, has it no longer.
    EXPECT_THROW(other.login(other.owner())
                     ->exec(QStringLiteral("GRANT pg_execute_server_program TO "
                                           "CURRENT_USER")),
                 data::DatabaseError);
}

// The keys of the card search are written by their trigger alone: a desk can
// neither write them nor catch the trigger's writes with a table of its own.
TEST_F(ClinicLoginsTest, DesksOnlyReadTheCardSearchKeys) {
    auto desk = clinic->login(clinic->desk());
    for (const QString& sql :
         {QStringLiteral("INSERT INTO fam_words (Card, Word, Folded) VALUES (1, 0, 'петров')"),
          QStringLiteral("UPDATE fam_words SET Folded = 'петров'"),
          QStringLiteral("DELETE FROM fam_words")}) {
        SCOPED_TRACE(sql.toStdString());
        EXPECT_THROW(desk->exec(sql), data::DatabaseError);
    }
    desk->exec(QStringLiteral("CREATE TEMP TABLE fam_words (row_id bigint, card bigint, word "
                              "bigint, folded text)"));
    desk->exec(QStringLiteral("UPDATE fam SET Fio = 'Ширяев Ш. Ш.' WHERE N_kurs = 1001"));
    auto owner = clinic->login(clinic->owner());
    EXPECT_EQ(data::clinic::CardSearch::staleKeys(*owner), 0);
    data::clinic::CardSearch search(owner);
    const data::clinic::CardMatches found = search.find(QStringLiteral("ширяев"));
    ASSERT_EQ(found.cards.size(), 1);
    EXPECT_EQ(found.cards.front().number.toDouble(), 1001);
}

} // namespace
