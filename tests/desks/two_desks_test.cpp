// Two desks, each a program process of its own, over one database: what one
// desk does to a row another desk is changing, and what each sees of the
// other's work.
#include "desk_process.h"

#include "support/qt_printers.h"
#include "support/scratch_database.h"

#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/postgresql/pg_engine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

const QString kBrowse = QString::number(1);
// Screen.state values the tests compare against: browsing after a post or a refusal, and editing
// while a change is pending.
constexpr int kBrowseState = 1;
constexpr int kEditState = 2;

// Start of the box shown for a row another desk holds; lockedBy adds the holder and the final
// period.
const char kLocked[] = "Запись занята: её изменяет другой пользователь";

// Creates the clinic tables and seeds cards 1024 and 2048, two priced procedures, their drop-down
// names, and one assignment on card 1024 with no child price. The tests refer to these rows by
// number and name.
void fill(data::Database& db) {
    data::clinic::createTables(db);
    for (const char* sql :
         {"INSERT INTO fam (N_kurs, Fio) VALUES (1024, 'Иванов И. И.'), (2048, 'Петров П. П.')",
          "INSERT INTO proc (Nom, Naim, Cena_v, Cena_d, Mask) VALUES (1, 'Массаж', 150, 75, 'p'), "
          "(2, 'Ванна', 200, 100, 'p')",
          "INSERT INTO procd (Naim) VALUES ('Ванна'), ('Массаж')",
          "INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) VALUES "
          "(1024, 'Массаж', '2026-12-01', 150, NULL, 'p')"})
        db.exec(QString::fromUtf8(sql));
}

// The alias entry with the desk's own name, which the server shows other
// desks as the holder of a row.
QString entryFor(const QString& entry, const QString& workplace) {
    // With MultilineOption, ^ matches at every line start, so any application_name line, newline
    // included, is dropped. On a server the desk's own name is then the only one; over a file the
    // entry goes without it.
    QString e = entry;
    e.remove(QRegularExpression(QStringLiteral("^application_name=.*\n"),
                                QRegularExpression::MultilineOption));
    return ScratchDatabase::onServer() ? e + QStringLiteral("application_name=%1\n").arg(workplace)
                                       : e;
}

// Every key typed into a row another desk holds is refused with the same box.
void expectRefusals(const QStringList& errors, const QString& text) {
    // An empty list fails too, because the edit must be refused at least once; typing may give one
    // box per key, and every box must match.
    EXPECT_FALSE(errors.isEmpty());
    for (const QString& e : errors)
        EXPECT_EQ(e, text);
}

// On a server the message ends with the holding desk's name in quotes, for example desk1-4242 for
// process 4242. Over a file it is the bare message with a period.
QString lockedBy(const QString& workplace) {
    return ScratchDatabase::onServer() ? QStringLiteral("%1, рабочее место «%2».")
                                             .arg(QString::fromUtf8(kLocked), workplace)
                                       : QString::fromUtf8(kLocked) + u'.';
}

// Each test gets a fresh scratch database filled by fill and two desks over it. Each desk has a
// registry file named after it in one temporary folder.
class TwoDesksTest : public ::testing::Test {
protected:
    void SetUp() override {
        fill(*m_db.open());
        a = std::make_unique<Desk>(m_desks.path(), m_desk1, entryFor(m_db.aliasEntry(), m_desk1));
        b = std::make_unique<Desk>(m_desks.path(), m_desk2, entryFor(m_db.aliasEntry(), m_desk2));
        // Both checks come after both constructors, since a failed start does not throw; the
        // failing desk's startup output is printed.
        ASSERT_TRUE(a->started()) << a->startupOutput().toStdString();
        ASSERT_TRUE(b->started()) << b->startupOutput().toStdString();
    }

    // Reads through a connection of its own, not through either desk, so it sees only what was
    // committed; a missing card yields the placeholder text.
    QString storedName(int card) const {
        auto db = m_db.open();
        data::Statement s(*db, QStringLiteral("SELECT Fio FROM fam WHERE N_kurs = %1").arg(card));
        return s.step() ? s.rawColumn(0).toText() : QStringLiteral("<нет карты>");
    }

    // A killed desk's server process (or one the server was told to end)
    // ends a moment later; its locks go with it.
    void waitUntilServerLetsGo(const QString& desk) const {
        if (!ScratchDatabase::onServer())
            return;
        auto db = m_db.open();
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            // Polls every 20 ms for up to 5 s until no session carries the desk's
            // application_name, which entryFor set. A session still listed may still hold the
            // row's lock.
            data::Statement s(*db, QStringLiteral("SELECT count(*) FROM pg_stat_activity "
                                                  "WHERE application_name = '%1'")
                                       .arg(desk));
            if (s.step() && s.rawColumn(0).toText() == u"0")
                return;
            QThread::msleep(20);
        }
        ADD_FAILURE() << "the server still serves " << desk.toStdString();
    }

    // On a server the other desk's view follows by itself; over a file it
    // follows at the next move, as the user makes it.
    void letFollow(Desk& desk) {
        // Over a file, refreshing the cards is the move that rereads what the other desk stored.
        if (!ScratchDatabase::onServer())
            desk.run(QStringLiteral("cards refresh"));
    }

    // Names of their own: tests of other processes share the server.
    const QString m_desk1 = QStringLiteral("desk1-%1").arg(QCoreApplication::applicationPid());
    const QString m_desk2 = QStringLiteral("desk2-%1").arg(QCoreApplication::applicationPid());
    ScratchDatabase m_db;
    QTemporaryDir m_desks;
    std::unique_ptr<Desk> a;
    std::unique_ptr<Desk> b;
};

// a's edit holds card 1024, so b's keystrokes are refused with a's message and b keeps the stored
// name. After a posts, b sees the new name, and b's own edit then goes through.
TEST_F(TwoDesksTest, AnEditRefusesTheOtherDesksEditUntilItIsPosted) {
    a->run(QStringLiteral("card 1024"));
    a->run(QStringLiteral("name Иванова А. А."));
    b->run(QStringLiteral("card 1024"));
    b->run(QStringLiteral("name Сидорова"));
    expectRefusals(b->takeErrors(), lockedBy(m_desk1));
    EXPECT_EQ(b->show().name, QStringLiteral("Иванов И. И.")) << "the refused desk stays browsing";
    EXPECT_EQ(b->show().state, kBrowseState);

    a->run(QStringLiteral("cards post"));
    EXPECT_EQ(a->takeErrors(), QStringList());
    letFollow(*b);
    // showWhen because on a server the change reaches b asynchronously.
    EXPECT_EQ(b->showWhen([](const Desk::Screen& s) { return s.name == u"Иванова А. А."; }).name,
              QStringLiteral("Иванова А. А."));

    b->run(QStringLiteral("name Сидорова"));
    b->run(QStringLiteral("cards post"));
    EXPECT_EQ(b->takeErrors(), QStringList());
    EXPECT_EQ(storedName(1024), QStringLiteral("Сидорова"));
}

// While a edits card 2048, b's delete is refused once and the card stays. After a posts, the
// delete removes it, and a, still showing the card, is then put right.
TEST_F(TwoDesksTest, ARowBeingEditedCannotBeDeletedAndADeletedRowCannotBeEdited) {
    a->run(QStringLiteral("card 2048"));
    a->run(QStringLiteral("name Петрова"));
    b->run(QStringLiteral("card 2048"));
    b->run(QStringLiteral("cards delete"));
    EXPECT_EQ(b->takeErrors(), QStringList{lockedBy(m_desk1)});
    EXPECT_EQ(storedName(2048), QStringLiteral("Петров П. П."));

    a->run(QStringLiteral("cards post"));
    b->run(QStringLiteral("cards delete"));
    EXPECT_EQ(b->takeErrors(), QStringList());
    EXPECT_EQ(storedName(2048), QStringLiteral("<нет карты>"));

    // The first desk still shows the card where nothing tells it otherwise:
    // its edit is refused, and what it shows is put right.
    a->run(QStringLiteral("name Петрова-Водкина"));
    const QStringList errors = a->takeErrors();
    // On a server the deletion reaches a by itself, so nothing is refused; over a file the edit
    // finds the row gone.
    if (ScratchDatabase::onServer())
        EXPECT_TRUE(errors.isEmpty()) << "the card left the screen when it was deleted";
    else
        EXPECT_EQ(errors,
                  QStringList{QStringLiteral("Запись не найдена: её удалил другой пользователь.")});
    // Either way, a no longer shows card 2048.
    EXPECT_NE(a->show().number, QStringLiteral("2048"));
}

// Killing a ends it without a post or a cancel, so only the process's end can release the lock
// that b's later edit needs.
TEST_F(TwoDesksTest, TheHoldersLockGoesWithItsProcess) {
    a->run(QStringLiteral("card 1024"));
    a->run(QStringLiteral("name Иванова"));
    b->run(QStringLiteral("card 1024"));
    b->run(QStringLiteral("name Сидорова"));
    expectRefusals(b->takeErrors(), lockedBy(m_desk1));

    a->kill();
    waitUntilServerLetsGo(m_desk1);
    b->run(QStringLiteral("name Сидорова"));
    b->run(QStringLiteral("cards post"));
    EXPECT_EQ(b->takeErrors(), QStringList());
    EXPECT_EQ(storedName(1024), QStringLiteral("Сидорова"));
}

TEST_F(TwoDesksTest, EachDeskSeesTheOthersPicksAndPriceList) {
    a->run(QStringLiteral("card 2048"));
    b->run(QStringLiteral("card 2048"));
    a->run(QStringLiteral("pick adult Ванна"));
    EXPECT_EQ(a->takeErrors(), QStringList());
    letFollow(*b);
    // The picking desk shows its next empty row besides the stored one; the
    // other desk shows what is stored.
    const QString stored =
        QStringLiteral("Ванна|%1|200|").arg(QDate::currentDate().toString(Qt::ISODate));
    const bool server = ScratchDatabase::onServer();
    const QString total = a->show().adultTotal;
    // The total is taken from a itself, and only its start is checked, so b is compared with
    // whatever form a shows.
    ASSERT_TRUE(total.startsWith(u"200,00")) << total.toStdString();
    // Over a file only the items must match here, since b's totals follow only at the next card
    // move.
    const Desk::Screen seen = b->showWhen([&](const Desk::Screen& s) {
        return s.items == QStringList{stored} && (!server || s.adultTotal == total);
    });
    EXPECT_EQ(seen.items, QStringList{stored}) << seen.items.join(u' ').toStdString();
    if (server) // over a file the totals follow the next card move
        EXPECT_EQ(seen.adultTotal, total);

    // Adds a new adult item through a's price list editor; b must see it both in its drop-down and
    // in its own editor.
    a->run(QStringLiteral("editor-add Гидромассаж 500"));
    EXPECT_EQ(a->takeErrors(), QStringList());
    letFollow(*b);
    if (!ScratchDatabase::onServer())
        return; // over a file the drop-down reads the list again when it opens
    const Desk::Screen list = b->showWhen([](const Desk::Screen& s) {
        return s.prices.contains(u"Гидромассаж") && s.editor.contains(u"Гидромассаж");
    });
    EXPECT_TRUE(list.prices.contains(u"Гидромассаж")) << list.prices.join(u',').toStdString();
    EXPECT_TRUE(list.editor.contains(u"Гидромассаж")) << list.editor.join(u',').toStdString();
    // b can pick the item the other desk added without an error box.
    b->run(QStringLiteral("pick adult Гидромассаж"));
    EXPECT_EQ(b->takeErrors(), QStringList());
}

// Terminating a's server session drops its lock while a's edit stays pending inside the desk. b
// then stores its own name, and a's later post must not overwrite it.
TEST_F(TwoDesksTest, AnEditWhoseConnectionDiedDoesNotOverwriteWhatAnotherDeskStored) {
    if (!ScratchDatabase::onServer())
        GTEST_SKIP() << "over a file every program holds its own row locks to the end";
    a->run(QStringLiteral("card 1024"));
    a->run(QStringLiteral("name Иванова"));
    // The first desk's connection dies with its lock, as a dropped network
    // would have it; the second desk edits the card meanwhile.
    m_db.open()->exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                     "WHERE application_name = '%1'")
                          .arg(m_desk1));
    // b's edit would be refused while a's session, and so its lock, still exists.
    waitUntilServerLetsGo(m_desk1);
    b->run(QStringLiteral("card 1024"));
    b->run(QStringLiteral("name Сидорова"));
    b->run(QStringLiteral("cards post"));
    ASSERT_EQ(b->takeErrors(), QStringList());

    // The first post meets the dead connection, as the restart test below shows for a restarted
    // server; the second reaches the server again, so only the last box is checked.
    a->run(QStringLiteral("cards post"));
    a->run(QStringLiteral("cards post"));
    const QStringList errors = a->takeErrors();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(
        errors.last(),
        QStringLiteral("Запись изменена на другом рабочем месте, пока вы её правили: ваши "
                       "изменения не записаны. Отмените правку, чтобы увидеть новые значения."));
    EXPECT_EQ(a->show().name, QStringLiteral("Иванова")) << "the edit stays pending";
    EXPECT_EQ(a->show().state, kEditState);
    EXPECT_EQ(storedName(1024), QStringLiteral("Сидорова"));

    // Cancelling drops the pending edit, and the card shows what b stored.
    a->run(QStringLiteral("cards cancel"));
    EXPECT_EQ(a->show().name, QStringLiteral("Сидорова"));
}

// ------------------------------------------------- a server that restarts

// A server of the test's own, since restarting the shared one would cut every
// other test's connections.
class PrivateServer {
public:
    // Runs the script's start in a pid-named folder, waiting up to two minutes, and keeps stderr
    // as the log. Each "export PROCDESK_TEST_PG_X=value" line of stdout is stored under X.
    PrivateServer()
        : m_dir(
              QStringLiteral("/tmp/procdesk-restart-%1").arg(QCoreApplication::applicationPid())) {
        QProcess start;
        start.start(script(), {QStringLiteral("start"), m_dir});
        start.waitForFinished(120000);
        m_log = QString::fromUtf8(start.readAllStandardError());
        static const QRegularExpression line(
            QStringLiteral("^export PROCDESK_TEST_PG_(\\w+)=(.*)$"),
            QRegularExpression::MultilineOption);
        auto it = line.globalMatch(QString::fromUtf8(start.readAllStandardOutput()));
        while (it.hasNext()) {
            const auto m = it.next();
            QString value = m.captured(2);
            value.replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1"));
            m_settings.insert(m.captured(1), value);
        }
    }
    // Runs the stop even when the start printed no settings.
    ~PrivateServer() { QProcess::execute(script(), {QStringLiteral("stop"), m_dir}); }

    // The PORT setting is taken as the sign that the start succeeded.
    bool started() const { return m_settings.contains(QStringLiteral("PORT")); }
    QString log() const { return m_log; }
    // The connection keywords serve both the test's own PgConnection and the desk's alias entry.
    QMap<QString, QString> keywords() const {
        return {{QStringLiteral("host"), m_settings.value(QStringLiteral("HOST"))},
                {QStringLiteral("port"), m_settings.value(QStringLiteral("PORT"))},
                {QStringLiteral("dbname"), m_settings.value(QStringLiteral("DBNAME"))},
                {QStringLiteral("user"), m_settings.value(QStringLiteral("USER"))}};
    }
    // The form the lost-connection box names the server in: host, port and dbname, such as
    // localhost:5433/test.
    QString location() const {
        const auto k = keywords();
        return QStringLiteral("%1:%2/%3")
            .arg(k[QStringLiteral("host")], k[QStringLiteral("port")], k[QStringLiteral("dbname")]);
    }

    // Stops the server and starts it again, cutting every connection.
    bool restart() const {
        // CTL is a command line split on spaces; the restart arguments are added after it. Only
        // exit code 0 counts as success.
        QStringList command = m_settings.value(QStringLiteral("CTL")).split(u' ');
        const QString program = command.takeFirst();
        command << QStringLiteral("-w") << QStringLiteral("restart") << QStringLiteral("-m")
                << QStringLiteral("fast");
        return QProcess::execute(program, command) == 0;
    }

private:
    static QString script() {
        return QStringLiteral(PROCDESK_SOURCE_DIR "/scripts/pg-test-server.sh");
    }

    QString m_dir;
    QString m_log;
    QMap<QString, QString> m_settings;
};

// A desk with a pending edit outlives a server restart: the first post reports the lost link and
// keeps the edit, and the second reconnects and stores it.
TEST(ServerRestartTest, TheNextActionSaysTheLinkWasLostThenReconnectsWithThePendingRow) {
    if (!ScratchDatabase::onServer())
        GTEST_SKIP() << "a file has no server to restart";
    PrivateServer server;
    ASSERT_TRUE(server.started()) << server.log().toStdString();
    const QMap<QString, QString> k = server.keywords();
    // Seeded over a direct connection, since the private server starts empty.
    fill(*data::Database::over(data::postgresql::PgConnection::connect(k)));

    QTemporaryDir folder;
    // An "engine=postgresql" line comes first, then one key=value line per keyword in QMap key
    // order, with no application_name.
    QString entry = QStringLiteral("engine=postgresql\n");
    for (auto it = k.begin(); it != k.end(); ++it)
        entry += QStringLiteral("%1=%2\n").arg(it.key(), it.value());
    Desk desk(folder.path(), QStringLiteral("desk1"), entry);
    ASSERT_TRUE(desk.started()) << desk.startupOutput().toStdString();
    desk.run(QStringLiteral("card 1024"));
    desk.run(QStringLiteral("name Иванова"));

    // The restart cuts the desk's connection while its edit is pending.
    ASSERT_TRUE(server.restart());
    desk.run(QStringLiteral("cards post"));
    EXPECT_EQ(desk.takeErrors(),
              QStringList{QStringLiteral("Связь с сервером базы данных «%1» потеряна: действие не "
                                         "выполнено. Повторите его: программа подключится заново.")
                              .arg(server.location())});
    EXPECT_EQ(desk.show().name, QStringLiteral("Иванова")) << "the edit stays pending";
    EXPECT_EQ(desk.show().state, kEditState);

    // The same post again reconnects and writes the pending row; the stored name is read back over
    // a fresh connection.
    desk.run(QStringLiteral("cards post"));
    EXPECT_EQ(desk.takeErrors(), QStringList());
    EXPECT_EQ(desk.show().state, kBrowseState);
    auto db = data::Database::over(data::postgresql::PgConnection::connect(k));
    data::Statement stored(*db, QStringLiteral("SELECT Fio FROM fam WHERE N_kurs = 1024"));
    ASSERT_TRUE(stored.step());
    EXPECT_EQ(stored.rawColumn(0).toText(), QStringLiteral("Иванова"));
}

} // namespace
