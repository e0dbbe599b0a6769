// A card move on a PostgreSQL server as a desk across a network meets it:
// the server reached over loopback directly (delay_us:0) and through a relay
// on this machine that holds every chunk of bytes back by the delay in each
// way (bench/support/delaying_relay.h), so that each round trip costs two
// delays. The database is the clinic of realistic size (bench/support:
// 100 000 cards, 2 000 000 assignments) kept in a schema of the server.
// Wall time; round_trips is what the connection sent the server per move
// (EngineConnection::statementsSent(), preparing included), the figure no
// machine's speed changes.
//
//   RoundTrip   one "SELECT 1": what a single round trip costs on the route
//   CursorMove  Table1.next() with the assignments cursor Table2 following
//               it, as the main window has them, and what the window's grid
//               reads then: rowCount(), currentRow(), the first 20 rows
//   WindowMove  the real main window offscreen on an alias that reaches the
//               server by the route, a click on "next" of the cards
//               navigator: the card, its grid and both totals follow
//
// Each benchmark first makes a few moves untimed, so that the statements a
// first move prepares do not count against the moves after it.
//
//   pg_relay_bench [--delays_us=0,1000] [benchmark's own flags]
//
// The server is the one PROCDESK_TEST_PG_* name (scripts/pg-test-server.sh).

#include "bench/support/clinic_bench_server.h"
#include "bench/support/delaying_relay.h"
#include "bench/support/window_cursors.h"

#include "app/application.h"
#include "assign/main_window.h"
#include "controls/db_navigator.h"
#include "controls/error_box.h"
#include "data/database.h"
#include "data/errors.h"
#include "data/postgresql/pg_engine.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kWarmUpMoves = 5;

QMap<QString, QString> g_keywords;
int g_errors = 0;

// The keywords that reach the server: directly, or through a relay of the
// delay that lives as long as the route.
struct Route {
    explicit Route(int delayUs) : keywords(g_keywords) {
        if (delayUs <= 0)
            return;
        relay.emplace(keywords.value(QStringLiteral("host")),
                      keywords.value(QStringLiteral("port")).toInt(),
                      std::chrono::microseconds(delayUs));
        keywords = relay->route(keywords);
    }
    // A connection meant for the relay that went around it would measure
    // loopback under the relay's name.
    bool wentAround() const { return relay && relay->connectionsAccepted() == 0; }

    QMap<QString, QString> keywords;
    std::optional<bench::DelayingRelay> relay;
};

std::uint64_t sent(const std::shared_ptr<data::Database>& db) {
    return db->engine().statementsSent();
}

void report(benchmark::State& state, std::uint64_t statements) {
    state.counters["round_trips"] = double(statements) / double(state.iterations());
}

void RoundTrip(benchmark::State& state, int delayUs) {
    Route route(delayUs);
    const auto db = data::Database::over(data::postgresql::PgConnection::connect(route.keywords));
    const std::uint64_t before = sent(db);
    for (auto _ : state)
        db->exec(QStringLiteral("SELECT 1"));
    report(state, sent(db) - before);
    if (route.wentAround())
        state.SkipWithError("the connection did not go through the relay");
}

// The next card, and what the window's grid reads of its assignments.
void move(bench::WindowCursors& cursors) {
    cursors.nextCard();
    benchmark::DoNotOptimize(cursors.readGrid(20));
}

void CursorMove(benchmark::State& state, int delayUs) {
    Route route(delayUs);
    const auto db = data::Database::over(data::postgresql::PgConnection::connect(route.keywords));
    bench::WindowCursors cursors(db);
    for (int i = 0; i < kWarmUpMoves; ++i)
        move(cursors);
    const std::uint64_t before = sent(db);
    for (auto _ : state)
        move(cursors);
    report(state, sent(db) - before);
    if (route.wentAround())
        state.SkipWithError("the connection did not go through the relay");
}

void press(TForm1& form, controls::DBNavigator::Button button) {
    QTest::mouseClick(form.DBNavigator1->button(button), Qt::LeftButton);
    QCoreApplication::processEvents();
}

void WindowMove(benchmark::State& state, int delayUs) {
    Route route(delayUs);
    // The window opens the alias of the program's registry, as at a desk.
    QTemporaryDir folder;
    const QString registry = folder.filePath(QStringLiteral("aliases.ini"));
    QFile ini(registry);
    QString entry = QStringLiteral("[tarnex]\nengine=postgresql\n");
    for (auto it = route.keywords.begin(); it != route.keywords.end(); ++it)
        entry += it.key() + u'=' + it.value() + u'\n';
    if (!ini.open(QIODevice::WriteOnly) || ini.write(entry.toUtf8()) < 0) {
        state.SkipWithError("cannot write the alias registry");
        return;
    }
    ini.close();
    qputenv("PROCDESK_ALIASES", QFile::encodeName(registry));

    const int errorsBefore = g_errors;
    auto form = std::make_unique<TForm1>();
    form->showFirstTime();
    if (!QTest::qWaitForWindowExposed(form.get())) {
        state.SkipWithError("the window was not shown");
        return;
    }
    const std::shared_ptr<data::Database> db = form->Table1->database();
    using Button = controls::DBNavigator::Button;
    press(*form, Button::First);
    for (int i = 0; i < kWarmUpMoves; ++i)
        press(*form, Button::Next);
    const std::uint64_t before = sent(db);
    for (auto _ : state)
        press(*form, Button::Next);
    report(state, sent(db) - before);
    form.reset();
    if (g_errors != errorsBefore)
        state.SkipWithError("the error box was shown");
    else if (route.wentAround())
        state.SkipWithError("the window's connection did not go through the relay");
}

// --delays_us=0,1000: the routes to measure, taken out of the arguments
// before the benchmark library reads them.
std::vector<int> takeDelays(int& argc, char** argv) {
    std::vector<int> delays{0, 1000};
    const char flag[] = "--delays_us=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, sizeof flag - 1) != 0)
            continue;
        delays.clear();
        for (const QString& d : QString::fromLocal8Bit(argv[i] + sizeof flag - 1).split(u','))
            delays.push_back(d.toInt());
        for (int j = i; j < argc - 1; ++j)
            argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    return delays;
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform reports each popup it cannot raise; that is noise here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg &&
            !text.startsWith(QLatin1String("This plugin does not support")))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::vector<int> delays = takeDelays(argc, argv);
    QApplication application(argc, argv);
    app::prepareApplication();
    benchmark::Initialize(&argc, argv);
    controls::ErrorBox::setHandler([](const QString& text) {
        ++g_errors;
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
    });
    try {
        g_keywords = bench::clinicBenchServerDatabase(QStringLiteral(PROCDESK_BENCH_DIR));
    } catch (const data::DatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }

    const struct {
        const char* name;
        void (*run)(benchmark::State&, int);
        int iterations;
    } kinds[] = {{"RoundTrip", RoundTrip, 1000},
                 {"CursorMove", CursorMove, 500},
                 {"WindowMove", WindowMove, 300}};
    for (const auto& kind : kinds)
        for (const int delay : delays)
            benchmark::RegisterBenchmark(
                (std::string(kind.name) + "/delay_us:" + std::to_string(delay)).c_str(),
                [run = kind.run, delay](benchmark::State& state) { run(state, delay); })
                ->Iterations(kind.iterations)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
