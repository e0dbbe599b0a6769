// A desk killed at any moment loses no row it was told was stored, and leaves
// no row half-written. A child process posts assignments through the real
// cursor and appends each acknowledged post to a side file; the test kills it
// with SIGKILL at a random moment, many times over, and after every kill
// checks the database against the side file.
#include "cursor_fixture.h"

#include "data/change_history.h"

#include <QFile>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// PROCDESK_CRASH_KILLS changes the number of kills (the README's figures are
// from the default).
int killsToRun() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PROCDESK_CRASH_KILLS", &ok);
    return ok && n > 0 ? n : 1000;
}

// What post i of run k stores: every field follows from the name, so a row
// whose fields disagree with its name was half-written.
struct Posted {
    int run = 0;
    int index = 0;

    QString name() const { return QStringLiteral("Крах %1.%2").arg(run).arg(index); }
    double card() const { return index % 2 ? 2048 : 1024; }
    double price() const { return 100 + index + 0.25; }
    QString day() const { return QDate(2009, 11, 1).addDays(index % 60).toString(Qt::ISODate); }
};

class CrashTest : public CursorFixture {
protected:
    void SetUp() override {
        CursorFixture::SetUp();
        m_acks = m_scratch.folder().filePath(QStringLiteral("acknowledged.txt"));
    }

    // The child: its own connection, then posts until it is killed. An ack
    // goes to the side file only after post() has returned; a byte on the
    // pipe tells the test it was opened, then one more each ack.
    [[noreturn]] void postUntilKilled(int run, int progressFd) {
        try {
            auto db = openAgain()();
            // Kept as a desk keeps the file once it has started (on a file,
            // its write-ahead log): the kills land there.
            db->engine().openForWork();
            data::TableCursor oper(QStringLiteral("Table2"));
            oper.setDatabase(db);
            oper.setTableName(QStringLiteral("oper.db"));
            oper.open();
            const int acks = ::open(QFile::encodeName(m_acks).constData(),
                                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
            if (acks < 0)
                ::_exit(3);
            const char ready = 'r';
            if (::write(progressFd, &ready, 1) != 1)
                ::_exit(4);
            for (int i = 0;; ++i) {
                const Posted p{run, i};
                oper.insert();
                oper.setValue(QStringLiteral("N_kurs"), data::Value::real(p.card()));
                oper.setValue(QStringLiteral("Naim"), data::Value::text(p.name()));
                oper.setValue(QStringLiteral("Date_p"),
                              data::Value::date(QDate::fromString(p.day(), Qt::ISODate)));
                oper.setValue(QStringLiteral("Cena_v"), data::Value::real(p.price()));
                oper.setValue(QStringLiteral("Mask"), data::Value::text(QStringLiteral("p")));
                oper.post();
                const QByteArray line =
                    QByteArray::number(run) + ' ' + QByteArray::number(i) + '\n';
                if (::write(acks, line.constData(), size_t(line.size())) != line.size() ||
                    ::write(progressFd, &ready, 1) != 1)
                    ::_exit(5);
            }
        } catch (const data::DatabaseError& e) {
            std::fprintf(stderr, "child %d: %s\n", run, e.message().toUtf8().constData());
            ::_exit(2);
        } catch (...) {
            ::_exit(2);
        }
    }

    // Starts run k and kills it once it has acknowledged the given number of
    // posts (-1: before it has even opened the database) and the given time
    // has passed. Moments measured from the child's progress rather than
    // from the clock hold on a slow machine too. Returns false when the child
    // ended on its own.
    bool killAfter(int run, int acks, std::chrono::microseconds more) {
        int progress[2];
        if (::pipe2(progress, O_CLOEXEC) != 0)
            return false;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(progress[0]);
            postUntilKilled(run, progress[1]);
        }
        ::close(progress[1]);
        bool reached = true;
        char byte = 0;
        for (int seen = -1; seen < acks && reached; ++seen)
            reached = ::read(progress[0], &byte, 1) == 1;
        ::usleep(useconds_t(more.count()));
        ::kill(child, SIGKILL);
        ::close(progress[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!reached || !WIFSIGNALED(status)) {
            ADD_FAILURE() << "run " << run << " ended before it was killed, status " << status;
            return false;
        }
        return true;
    }

    // The acknowledged posts in the side file.
    std::set<std::pair<int, int>> acknowledged() const {
        std::set<std::pair<int, int>> posts;
        QFile f(m_acks);
        if (!f.open(QIODevice::ReadOnly))
            return posts;
        while (!f.atEnd()) {
            const QList<QByteArray> parts = f.readLine().trimmed().split(' ');
            if (parts.size() == 2)
                posts.emplace(parts[0].toInt(), parts[1].toInt());
        }
        return posts;
    }

    QString m_acks;
};

TEST_F(CrashTest, AKilledDeskLosesNoAcknowledgedRowAndLeavesNoneHalfWritten) {
    const int kills = killsToRun();
    // Random moments, reproducible from the seed a failure prints.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Kills land while opening, inside a post's transaction and between
    // posts: after up to three acknowledged posts, then up to about a post's
    // time more.
    std::uniform_int_distribution<int> acksFirst(-1, 3);
    std::uniform_int_distribution<int> moreMicroseconds(0, 3000);
    std::size_t acksWaitedFor = 0;

    auto db = openAgain()();
    // Kept as the desks keep it: each kill lands on a file with its
    // write-ahead log.
    db->engine().openForWork();
    if (!ScratchDatabase::onServer()) {
        data::Statement mode(*db, QStringLiteral("PRAGMA journal_mode"));
        ASSERT_TRUE(mode.step());
        ASSERT_EQ(mode.column(0, data::FieldType::String).toText(), QStringLiteral("wal"));
    }
    std::size_t lastAcknowledged = 0;
    for (int run = 1; run <= kills; ++run) {
        const int waitFor = acksFirst(random);
        ASSERT_TRUE(killAfter(run, waitFor, std::chrono::microseconds(moreMicroseconds(random))));
        acksWaitedFor += std::size_t(std::max(waitFor, 0));

        ASSERT_EQ(db->engine().integrityProblems(), QStringList()) << "after kill " << run;

        // Every row of ours matches its name and no name is stored twice.
        std::set<std::pair<int, int>> stored;
        data::Statement rows(*db, QStringLiteral("SELECT Naim, N_kurs, Date_p, Cena_v, Mask FROM "
                                                 "oper WHERE Naim LIKE 'Крах %'"));
        while (rows.step()) {
            const QString name = rows.column(0, data::FieldType::String).toText();
            const QStringList parts = name.mid(5).split(u'.');
            ASSERT_EQ(parts.size(), 2) << name.toStdString();
            const Posted p{parts[0].toInt(), parts[1].toInt()};
            ASSERT_EQ(p.name(), name);
            ASSERT_TRUE(stored.emplace(p.run, p.index).second)
                << "stored twice: " << name.toStdString();
            ASSERT_EQ(rows.column(1, data::FieldType::Float).toDouble(), p.card())
                << name.toStdString();
            ASSERT_EQ(rows.column(2, data::FieldType::Date).toDate().toString(Qt::ISODate), p.day())
                << name.toStdString();
            ASSERT_EQ(rows.column(3, data::FieldType::Float).toDouble(), p.price())
                << name.toStdString();
            ASSERT_EQ(rows.column(4, data::FieldType::String).toText(), QStringLiteral("p"))
                << name.toStdString();
        }
        const auto acks = acknowledged();
        for (const auto& ack : acks)
            ASSERT_TRUE(stored.count(ack)) << "acknowledged but lost after kill " << run << ": "
                                           << ack.first << '.' << ack.second;
        // An unacknowledged row is one killed between its commit and its ack:
        // at most one a run, and only the run's next post.
        for (const auto& row : stored)
            if (!acks.count(row))
                ASSERT_TRUE(row.second == 0 || acks.count({row.first, row.second - 1}))
                    << "a row after one that was never acknowledged: " << row.first << '.'
                    << row.second;
        lastAcknowledged = acks.size();
    }
    ASSERT_TRUE(data::clinic::ChangeHistory::present(*db));
    data::Statement unrecorded(
        *db, QStringLiteral("SELECT count(*) FROM oper o WHERE Naim LIKE 'Крах %' AND NOT EXISTS "
                            "(SELECT 1 FROM history h WHERE h.TableName = 'oper' AND h.Op = "
                            "'insert' AND h.RowNo = o.Nomer)"));
    ASSERT_TRUE(unrecorded.step());
    EXPECT_EQ(unrecorded.columnInt64(0), 0) << "rows stored without their history record";
    // The figures the README quotes.
    std::printf("%s: %d kills, %zu rows acknowledged, 0 lost\n",
                ScratchDatabase::engineName().toUtf8().constData(), kills, lastAcknowledged);
    EXPECT_GE(lastAcknowledged, acksWaitedFor) << "the side file misses acks the test saw";
}

} // namespace
