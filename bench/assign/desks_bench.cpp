// Ten desks picking at once on one PostgreSQL server, over loopback, on the
// clinic database of realistic size (bench/support: 100 000 cards, 2 000 000
// assignments, a price list of 500 items) kept in a schema of the server.
//
// The program starts ten copies of itself (--desk N). Each opens the real
// main window offscreen over a postgresql alias of its own registry and
// makes its picks in the adult drop-down, as main_window_bench drives one:
// a click opens the list, a click on an item stores the row and opens the
// next one. Three picks in four go to the desk's own two cards, three at a
// time, the fourth to one of three cards all desks share. Before each pick
// the desk is on the card, with a new row opened by the assignments
// navigator's "insert" (so that a pick never writes over a stored row), and
// idles for the pause, handling what the other desks' writes tell it;
// moving between cards is not timed. Should the program refuse a pick (its
// error box: a row another desk holds, the server gone a moment), the desk
// cancels the row and tries again after the next pause; refusals are timed
// and counted apart, with what the box said.
//
// Each desk picks on its own day (the calendar), so that every stored row
// names its desk. The parent starts all desks at once, gathers the time of
// every pick, prints p50/p99/max, and compares the rows on the bench's cards
// with what the desks say they stored, desk by desk: the rows made
// beforehand unchanged, no stored row lost, none doubled, no other row. It
// also counts the statements a pick runs and those an idle desk runs to read
// again what the others wrote: figures no machine's speed changes.
// Exit code: 0 all rows as stored, 1 rows lost, doubled or unexpected, 2 the
// run itself failed.
//
//   desks_bench [--desks 10] [--picks 60] [--pause-ms 100] [--durable 1]
//
// --durable 0 has the server answer a commit before its log is on the disk.
//
// The server is the one PROCDESK_TEST_PG_* name (scripts/pg-test-server.sh).
// The bench's cards (numbers -1001 and below) are made afresh at each run and
// removed at the end of a run whose rows were all in order.

#include "bench/support/clinic_bench_server.h"
#include "user_clicks.h"

#include "app/application.h"
#include "assign/main_window.h"
#include "controls/db_lookup_combo_box.h"
#include "controls/db_navigator.h"
#include "controls/error_box.h"
#include "controls/month_calendar.h"
#include "data/database.h"
#include "data/errors.h"
#include "data/postgresql/pg_engine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace {

constexpr int kSharedCards = 3;
constexpr int kOwnCards = 2;
// Assignments on each bench card before the run, on a day no desk picks on.
constexpr int kRowsBefore = 20;
const QDate kDayBefore(2009, 11, 1);
// Gives up a pick refused this many times in a row.
constexpr int kAttempts = 50;
constexpr int kStartMs = 300000;

double sharedCard(int s) {
    return -1001 - s;
}
double ownCard(int desk, int k) {
    return -2000 - 10 * desk - k;
}
QDate dayOf(int desk) {
    return QDate(2030, 1, 1).addDays(desk);
}
QString cardText(double card) {
    return QString::number(card, 'g', 17);
}

// ------------------------------------------------------------------- desk

TForm1* g_form = nullptr;
QStringList g_errors;

void settle() {
    QCoreApplication::processEvents();
}

// Idles as a desk does between picks: the event loop waits, and whatever
// arrives is handled (a loop that polls would keep a processor busy for
// each desk and measure that instead).
void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void press(controls::DBNavigator* navigator, controls::DBNavigator::Button button) {
    QTest::mouseClick(navigator->button(button), Qt::LeftButton);
    settle();
}

void pick(controls::DBLookupComboBox* combo, int row) {
    clickListRow(combo, row);
    settle();
}

void say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// Stands on the card with a new assignment row open. A pick on a stored
// row would write over it, so an edit left open is cancelled first.
void toCard(double card) {
    if (g_form->Table1->value(QStringLiteral("N_kurs")) != data::Value::real(card)) {
        controls::guarded([card] {
            if (!g_form->Table1->locate(QStringLiteral("N_kurs"), data::Value::real(card)))
                throw data::DatabaseError(QStringLiteral("no card %1").arg(cardText(card)));
        });
        settle();
    }
    if (g_form->Table2->state() == data::Dataset::State::Edit)
        press(g_form->DBNavigator2, controls::DBNavigator::Button::Cancel);
    if (g_form->Table2->state() != data::Dataset::State::Insert)
        press(g_form->DBNavigator2, controls::DBNavigator::Button::Insert);
}

int runDesk(int desk, int picks, int pauseMs) {
    controls::ErrorBox::setHandler([](const QString& text) { g_errors << text; });
    auto form = std::make_unique<TForm1>();
    g_form = form.get();
    form->showFirstTime();
    if (!QTest::qWaitForWindowExposed(form.get())) {
        std::fprintf(stderr, "desk %d: the window was not shown\n", desk);
        return 2;
    }
    if (!g_errors.isEmpty()) {
        std::fprintf(stderr, "desk %d: %s\n", desk, qPrintable(g_errors.join(u'\n')));
        return 2;
    }
    const QDate day = dayOf(desk);
    form->MonthCalendar1->setDate(day);
    // The window opens with the focus in the assignments grid, and the grid
    // drops a new row nobody has typed into when the focus leaves it: the
    // first click into the drop-down would leave the pick on a stored row.
    // The desk starts with the focus in the drop-down, as after any pick.
    form->activateWindow();
    form->DBLookupComboBox1->setFocus(Qt::OtherFocusReason);
    settle();
    data::TableCursor* prices = form->Table3;
    const int listSize = prices->rowCount();
    const int naim = prices->fieldIndex(QStringLiteral("Naim"));
    QRandomGenerator jitter(quint32(desk + 1));
    // Statements the window's connection runs: in a pick, and while idling,
    // when it reads again what other desks wrote.
    const std::shared_ptr<data::Database> db = form->Table2->database();
    qint64 idleStatements = 0;
    qint64 idleMs = 0;

    say(QStringLiteral("ready"));
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 2;

    for (int i = 0; i < picks; ++i) {
        const bool shared = i % 4 == 3;
        const double card =
            shared ? sharedCard((i / 4 + desk) % kSharedCards) : ownCard(desk, (i / 4) % kOwnCards);
        const int row = (desk * 53 + i * 37) % listSize;
        const QString name = prices->rows(row, 1).value(0).value(naim).toText();
        for (int attempt = 1;; ++attempt) {
            toCard(card);
            const int pause = pauseMs / 2 + int(jitter.bounded(pauseMs + 1));
            const qint64 beforeIdle = db->counters().statements;
            idle(pause);
            idleStatements += db->counters().statements - beforeIdle;
            idleMs += pause;
            const qsizetype errorsBefore = g_errors.size();
            const qint64 beforePick = db->counters().statements;
            QElapsedTimer timer;
            timer.start();
            pick(form->DBLookupComboBox1, row);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            const QString where = QStringLiteral("%1|%2|%3|%4|%5|%6")
                                      .arg(cardText(card), name, day.toString(Qt::ISODate))
                                      .arg(ms, 0, 'f', 3)
                                      .arg(shared ? 1 : 0)
                                      .arg(db->counters().statements - beforePick);
            if (g_errors.size() == errorsBefore) {
                say(QStringLiteral("stored|") + where);
                break;
            }
            const QString why = g_errors.mid(errorsBefore).join(u' ').simplified();
            say(QStringLiteral("refused|") + where + u'|' + why);
            if (form->Table2->isEditing())
                press(form->DBNavigator2, controls::DBNavigator::Button::Cancel);
            if (attempt == kAttempts) {
                say(QStringLiteral("gave up|") + where);
                break;
            }
        }
    }
    say(QStringLiteral("idle|%1|%2").arg(idleStatements).arg(idleMs));
    form->close();
    settle();
    g_form = nullptr;
    say(QStringLiteral("done"));
    return 0;
}

// ----------------------------------------------------------------- parent

struct Pick {
    int desk = 0;
    double ms = 0;
    bool shared = false;
    int statements = 0;
};

// A stored row as the check compares it.
using RowKey = std::tuple<double, QString, QDate>;

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t rank = std::size_t(std::ceil(p / 100.0 * double(v.size())));
    return v[std::max<std::size_t>(rank, 1) - 1];
}

QString range() {
    return QStringLiteral("n_kurs BETWEEN %1 AND %2").arg(ownCard(99, 9)).arg(sharedCard(0));
}

void removeBenchRows(data::Database& db) {
    db.exec(QStringLiteral("DELETE FROM oper WHERE ") + range());
    db.exec(QStringLiteral("DELETE FROM fam WHERE ") + range());
}

void makeBenchCards(data::Database& db, int desks) {
    removeBenchRows(db);
    std::vector<double> cards;
    for (int s = 0; s < kSharedCards; ++s)
        cards.push_back(sharedCard(s));
    for (int d = 0; d < desks; ++d)
        for (int k = 0; k < kOwnCards; ++k)
            cards.push_back(ownCard(d, k));
    QStringList fam, oper;
    for (const double card : cards) {
        fam << QStringLiteral("(%1, 'Замеры %1')").arg(cardText(card));
        for (int i = 1; i <= kRowsBefore; ++i)
            oper << QStringLiteral("(%1, 'Процедура %2', '%3', %4, 'p')")
                        .arg(cardText(card))
                        .arg(i)
                        .arg(kDayBefore.toString(Qt::ISODate))
                        .arg(100 + i);
    }
    db.exec(QStringLiteral("INSERT INTO fam (n_kurs, fio) VALUES ") + fam.join(u", "));
    db.exec(QStringLiteral("INSERT INTO oper (n_kurs, naim, date_p, cena_v, mask) VALUES ") +
            oper.join(u", "));
}

int runParent(int desks, int picks, int pauseMs, bool durable) {
    QMap<QString, QString> keywords;
    std::shared_ptr<data::Database> db;
    try {
        keywords = bench::clinicBenchServerDatabase(QStringLiteral(PROCDESK_BENCH_DIR));
        db = data::Database::over(data::postgresql::PgConnection::connect(keywords));
        makeBenchCards(*db, desks);
    } catch (const data::DatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 2;
    }
    keywords.remove(QStringLiteral("application_name"));
    // Not durable: the server answers a commit before its log reaches the
    // disk, which leaves the program's own work and the server's.
    if (!durable)
        keywords.insert(QStringLiteral("options"),
                        keywords.value(QStringLiteral("options")) +
                            QStringLiteral(" -c synchronous_commit=off"));

    QTemporaryDir folder;
    std::vector<std::unique_ptr<QProcess>> children;
    for (int d = 0; d < desks; ++d) {
        // A registry of its own: the desk's name is what another desk's
        // "row locked" message names.
        const QString registry = folder.filePath(QStringLiteral("desk%1.ini").arg(d));
        QFile ini(registry);
        if (!ini.open(QIODevice::WriteOnly))
            return 2;
        QString entry =
            QStringLiteral("[tarnex]\nengine=postgresql\napplication_name=desk %1\n").arg(d);
        for (auto it = keywords.begin(); it != keywords.end(); ++it)
            entry += it.key() + u'=' + it.value() + u'\n';
        ini.write(entry.toUtf8());
        ini.close();

        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PROCDESK_ALIASES"), registry);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--desk"), QString::number(d), QStringLiteral("--picks"),
                      QString::number(picks), QStringLiteral("--pause-ms"),
                      QString::number(pauseMs)});
        children.push_back(std::move(child));
    }
    auto stopAll = [&] {
        for (auto& c : children)
            if (c->state() != QProcess::NotRunning) {
                c->kill();
                c->waitForFinished(5000);
            }
    };
    // Every desk has its window open before any picks.
    for (int d = 0; d < desks; ++d) {
        QProcess& c = *children[std::size_t(d)];
        QDeadlineTimer deadline(kStartMs);
        while (!c.canReadLine())
            if (c.state() == QProcess::NotRunning || deadline.hasExpired() ||
                !c.waitForReadyRead(int(deadline.remainingTime()))) {
                if (c.canReadLine())
                    break;
                std::fprintf(stderr, "desk %d did not open its window\n", d);
                stopAll();
                return 2;
            }
        if (c.readLine().trimmed() != "ready") {
            std::fprintf(stderr, "desk %d: unexpected answer\n", d);
            stopAll();
            return 2;
        }
    }
    QElapsedTimer wall;
    wall.start();
    for (auto& c : children) {
        c->write("go\n");
        c->waitForBytesWritten(5000);
    }

    std::vector<Pick> stored, refused;
    std::map<int, std::map<RowKey, int>> expected; // desk -> row -> times stored
    QStringList reasons;
    int gaveUp = 0;
    qint64 idleStatements = 0, idleMs = 0;
    bool failed = false;
    for (int d = 0; d < desks; ++d) {
        QProcess& c = *children[std::size_t(d)];
        if (!c.waitForFinished(-1) || c.exitStatus() != QProcess::NormalExit || c.exitCode() != 0) {
            std::fprintf(stderr, "desk %d ended badly (exit code %d)\n", d, c.exitCode());
            failed = true;
        }
        bool done = false;
        for (const QByteArray& raw : c.readAllStandardOutput().split('\n')) {
            const QStringList p = QString::fromUtf8(raw).split(u'|');
            if (p.first() == QLatin1String("done"))
                done = true;
            if (p.first() == QLatin1String("idle") && p.size() == 3) {
                idleStatements += p[1].toLongLong();
                idleMs += p[2].toLongLong();
            }
            if (p.size() < 7)
                continue;
            const Pick pk{d, p[4].toDouble(), p[5] == QLatin1String("1"), p[6].toInt()};
            if (p[0] == QLatin1String("stored")) {
                stored.push_back(pk);
                ++expected[d][{p[1].toDouble(), p[2], QDate::fromString(p[3], Qt::ISODate)}];
            } else if (p[0] == QLatin1String("refused")) {
                refused.push_back(pk);
                if (p.size() > 7 && !reasons.contains(p[7]))
                    reasons << p[7];
            } else if (p[0] == QLatin1String("gave up")) {
                ++gaveUp;
            }
        }
        failed = failed || !done;
    }
    const double seconds = double(wall.elapsed()) / 1000.0;
    if (failed) {
        std::fprintf(stderr, "a desk did not finish its picks: the rows are left for a look\n");
        return 2;
    }

    std::vector<double> all, storedMs, ownMs, sharedMs, refusedMs, statements;
    for (const Pick& p : stored) {
        statements.push_back(p.statements);
        storedMs.push_back(p.ms);
        (p.shared ? sharedMs : ownMs).push_back(p.ms);
        all.push_back(p.ms);
    }
    for (const Pick& p : refused) {
        refusedMs.push_back(p.ms);
        all.push_back(p.ms);
    }
    auto line = [](const char* what, const std::vector<double>& v) {
        std::printf("  %-26s %6zu  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", what, v.size(),
                    percentile(v, 50), percentile(v, 99),
                    v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
    };
    std::printf("%d desks, %d picks each (one in four on %d shared cards), pause %d ms "
                "(+-50%%) before each, commits %s; %.1f s\n",
                desks, picks, kSharedCards, pauseMs,
                durable ? "flushed to disk" : "not waiting for the disk", seconds);
    line("pick, stored", storedMs);
    line("  on the desk's own cards", ownMs);
    line("  on a shared card", sharedMs);
    line("pick, refused", refusedMs);
    line("every pick", all);
    for (const QString& r : reasons)
        std::printf("  refused with: %s\n", qPrintable(r));
    if (gaveUp)
        std::printf("  picks given up after %d refusals: %d\n", kAttempts, gaveUp);
    // What does not depend on the machine: the round trips a pick makes, and
    // what each desk reads again while idle because others wrote.
    if (!statements.empty())
        std::printf("statements a stored pick runs: p50 %.0f, max %.0f; while idle each desk "
                    "ran %.0f a second\n",
                    percentile(statements, 50),
                    *std::max_element(statements.begin(), statements.end()),
                    idleMs > 0 ? double(idleStatements) * 1000.0 / double(idleMs) : 0.0);

    // The rows as stored, desk by desk (the day names the desk).
    std::map<int, std::map<RowKey, int>> found;
    int before = 0, foreign = 0, total = 0;
    try {
        data::Statement s(*db, QStringLiteral("SELECT n_kurs, naim, date_p, count(*) FROM oper "
                                              "WHERE ") +
                                   range() + QStringLiteral(" GROUP BY 1, 2, 3"));
        while (s.step()) {
            const double card = s.column(0, data::FieldType::Float).toDouble();
            const QString name = s.column(1, data::FieldType::String).toText();
            const data::Value dayValue = s.column(2, data::FieldType::Date);
            const int n = int(s.columnInt64(3));
            total += n;
            const QDate day = dayValue.isNull() ? QDate() : dayValue.asDate();
            const int desk = int(dayOf(0).daysTo(day));
            if (day == kDayBefore)
                before += n;
            else if (day.isValid() && desk >= 0 && desk < desks)
                found[desk][{card, name, day}] += n;
            else
                foreign += n;
        }
    } catch (const data::DatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 2;
    }
    int lost = 0, doubled = 0, unexpected = foreign, storedRows = 0;
    for (int d = 0; d < desks; ++d) {
        int deskLost = 0, deskDoubled = 0, deskUnexpected = 0;
        const auto& want = expected[d];
        const auto& have = found[d];
        for (const auto& [row, n] : want) {
            storedRows += n;
            const auto it = have.find(row);
            const int got = it == have.end() ? 0 : it->second;
            deskLost += std::max(0, n - got);
            deskDoubled += std::max(0, got - n);
        }
        for (const auto& [row, n] : have)
            if (!want.count(row))
                deskUnexpected += n;
        if (deskLost || deskDoubled || deskUnexpected)
            std::printf("  desk %d: %d lost, %d doubled, %d not stored by it\n", d, deskLost,
                        deskDoubled, deskUnexpected);
        lost += deskLost;
        doubled += deskDoubled;
        unexpected += deskUnexpected;
    }
    const int cards = kSharedCards + desks * kOwnCards;
    const int lostBefore = std::max(0, cards * kRowsBefore - before);
    std::printf("rows: desks stored %d, the table holds %d on the bench's cards (%d made "
                "beforehand, %d expected); lost %d, doubled %d, unexpected %d\n",
                storedRows, total, before, cards * kRowsBefore, lost + lostBefore, doubled,
                unexpected);
    const bool inOrder = lost == 0 && doubled == 0 && unexpected == 0 &&
                         before == cards * kRowsBefore && total == storedRows + before;
    if (!inOrder) {
        std::printf("ROWS NOT AS STORED: the bench's rows are left for a look\n");
        return 1;
    }
    std::printf("rows: exactly as stored\n");
    removeBenchRows(*db);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool child = false;
    for (int i = 1; i < argc; ++i)
        child = child || std::strcmp(argv[i], "--desk") == 0;
    std::unique_ptr<QCoreApplication> application;
    if (child) {
        // The offscreen platform reports each popup it cannot raise; noise here.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg &&
                !text.startsWith(QLatin1String("This plugin does not support")))
                std::fprintf(stderr, "%s\n", qPrintable(text));
        });
        application = std::make_unique<QApplication>(argc, argv);
        app::prepareApplication();
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCommandLineParser options;
    const QCommandLineOption desk(QStringLiteral("desk"), QStringLiteral("run as desk N"),
                                  QStringLiteral("N"));
    const QCommandLineOption desks(QStringLiteral("desks"), QStringLiteral("desks at once"),
                                   QStringLiteral("count"), QStringLiteral("10"));
    const QCommandLineOption picks(QStringLiteral("picks"), QStringLiteral("picks per desk"),
                                   QStringLiteral("count"), QStringLiteral("60"));
    const QCommandLineOption pause(QStringLiteral("pause-ms"),
                                   QStringLiteral("idle time before each pick"),
                                   QStringLiteral("ms"), QStringLiteral("100"));
    const QCommandLineOption durable(QStringLiteral("durable"),
                                     QStringLiteral("1: each commit waits for the disk, as "
                                                    "the server is set up; 0: it does not"),
                                     QStringLiteral("0|1"), QStringLiteral("1"));
    options.addOptions({desk, desks, picks, pause, durable});
    options.addHelpOption();
    options.process(*application);
    const int pickCount = std::max(1, options.value(picks).toInt());
    const int pauseMs = std::max(0, options.value(pause).toInt());
    if (child)
        return runDesk(options.value(desk).toInt(), pickCount, pauseMs);
    return runParent(std::clamp(options.value(desks).toInt(), 1, 99), pickCount, pauseMs,
                     options.value(durable) != QLatin1String("0"));
}
