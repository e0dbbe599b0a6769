// The main window driven as the user drives it, offscreen, on a clinic
// database of realistic size (bench/support): 100 000 cards, 2 000 000
// assignments, a price list of 500 items.
//
//   AdultPick      open the adult list with a click, click an item (the list
//                  scrolled to it): the drop-down writes the name, the
//                  close-up handler stores the row, opens the next one and
//                  refreshes the adult total; then the window repaints
//   ChildrensPick  the same with the children's list: the price looked up
//                  by name, both totals refreshed
//   .../durable:0  the same with the database's flush to disk switched off,
//                  which leaves the program's own work (and SQLite's)
//   NextCard       a click on "next" of the cards navigator: the card, its
//                  assignments in the grid and both totals follow; repaint
//   NextCardMemory 10 000 such clicks: the heap in use (glibc's count of
//                  allocated bytes) and the resident memory after the
//                  1 000th and the 10 000th, and the growth between them;
//                  the window should not grow by more than 256 KB over them
//   SearchKey/...  one key typed in "Поиск карты" (Ctrl+F): the list of
//                  matching cards read and shown, the dialog repainted; the
//                  text is typed a key at a time, then again from the start
//                  ("кузнецова а" reaches thousands of cards, then a few;
//                  "4821" a number's start; "и. и." initials)
//   FoundCard      Enter on a card "Поиск карты" lists: the cards cursor
//                  moves there as the navigator moves it, the grid and both
//                  totals follow; repaint. Alternates between two cards far
//                  apart, to compare with NextCard
//
// "statements" is what the window's connection sends to the engine per
// iteration.
//
// The picks go to a card of their own (number -1, twenty assignments to
// begin with), removed again at the end, so the database stays as made.

#include "bench/support/clinic_bench_database.h"
#include "user_clicks.h"

#include "app/application.h"
#include "assign/card_search_dialog.h"
#include "assign/main_window.h"
#include "controls/db_lookup_combo_box.h"
#include "controls/error_box.h"
#include "data/database.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include <malloc.h>
#include <unistd.h>

namespace {

constexpr double kBenchCard = -1;

TForm1* g_form = nullptr;
int g_errors = 0;

void removeBenchRows(data::Database& db) {
    db.exec(QStringLiteral("DELETE FROM oper WHERE N_kurs = %1").arg(kBenchCard));
    db.exec(QStringLiteral("DELETE FROM fam WHERE N_kurs = %1").arg(kBenchCard));
}

void addBenchCard(data::Database& db) {
    removeBenchRows(db);
    db.exec(QStringLiteral("INSERT INTO fam VALUES (%1, 'Замеры')").arg(kBenchCard));
    db.exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                "INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) "
                "SELECT %1, 'Процедура ' || i, '2009-11-01', 100 + i, 'p' FROM n")
                .arg(kBenchCard));
}

void settle() {
    QCoreApplication::processEvents();
}

void press(controls::DBNavigator::Button button) {
    QTest::mouseClick(g_form->DBNavigator1->button(button), Qt::LeftButton);
    settle();
}

void pick(controls::DBLookupComboBox* combo, int row) {
    clickListRow(combo, row);
    settle();
}

// Stands on the bench card, back at its first twenty rows, with both
// drop-downs shown.
void toBenchCard() {
    press(controls::DBNavigator::Button::Last);
    data::Database::forAlias(QStringLiteral("tarnex"))
        ->exec(QStringLiteral("DELETE FROM oper WHERE N_kurs = %1 AND Nomer > "
                              "(SELECT min(Nomer) + 19 FROM oper WHERE N_kurs = %1)")
                   .arg(kBenchCard));
    press(controls::DBNavigator::Button::Refresh);
}

void setDurable(bool on) {
    data::Database::forAlias(QStringLiteral("tarnex"))
        ->exec(on ? QStringLiteral("PRAGMA synchronous=FULL")
                  : QStringLiteral("PRAGMA synchronous=OFF"));
}

std::uint64_t statementsSent() {
    return g_form->Table1->database()->engine().statementsSent();
}

void countStatements(benchmark::State& state, std::uint64_t before) {
    state.counters["statements"] =
        benchmark::Counter(double(statementsSent() - before), benchmark::Counter::kAvgIterations);
}

void picks(benchmark::State& state, controls::DBLookupComboBox* combo, int listSize) {
    toBenchCard();
    setDurable(state.range(0) != 0);
    const int errorsBefore = g_errors;
    const std::uint64_t statementsBefore = statementsSent();
    int row = 0;
    for (auto _ : state) {
        pick(combo, row);
        row = (row + 37) % listSize;
    }
    countStatements(state, statementsBefore);
    setDurable(true);
    if (g_errors != errorsBefore)
        state.SkipWithError("the error box was shown");
    state.counters["rows_on_card"] = double(g_form->Table2->rowCount());
}

void AdultPick(benchmark::State& state) {
    picks(state, g_form->DBLookupComboBox1, bench::kPriceList);
}

void ChildrensPick(benchmark::State& state) {
    picks(state, g_form->DBLookupComboBox2, bench::kChildrensList);
}

void NextCard(benchmark::State& state) {
    press(controls::DBNavigator::Button::First);
    const int errorsBefore = g_errors;
    const std::uint64_t statementsBefore = statementsSent();
    for (auto _ : state)
        press(controls::DBNavigator::Button::Next);
    countStatements(state, statementsBefore);
    if (g_errors != errorsBefore)
        state.SkipWithError("the error box was shown");
}

struct MemoryInUse {
    double heapKB = 0;
    double rssKB = 0;
};

MemoryInUse memoryInUse() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return {double(mallinfo2().uordblks) / 1024.0,
            double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1024.0};
}

// The first thousand moves fill what is filled once (caches, pools); what
// the window still takes after them, it keeps taking.
void NextCardMemory(benchmark::State& state) {
    press(controls::DBNavigator::Button::First);
    const int errorsBefore = g_errors;
    MemoryInUse early;
    std::int64_t moves = 0;
    for (auto _ : state) {
        press(controls::DBNavigator::Button::Next);
        if (++moves == 1000) {
            state.PauseTiming();
            early = memoryInUse();
            state.ResumeTiming();
        }
    }
    const MemoryInUse late = memoryInUse();
    if (g_errors != errorsBefore)
        state.SkipWithError("the error box was shown");
    state.counters["heap_KB_at_1000"] = early.heapKB;
    state.counters["heap_KB_at_10000"] = late.heapKB;
    state.counters["heap_growth_KB"] = late.heapKB - early.heapKB;
    state.counters["rss_KB_at_1000"] = early.rssKB;
    state.counters["rss_KB_at_10000"] = late.rssKB;
    state.counters["rss_growth_KB"] = late.rssKB - early.rssKB;
}

CardSearchDialog* openSearch() {
    const data::FieldDef number =
        g_form->Table1->field(g_form->Table1->findField(QStringLiteral("N_kurs")));
    auto* dialog = new CardSearchDialog(
        g_form->Table1->database(), number,
        [](const data::clinic::CardMatch& card) { return g_form->moveToCard(card.rowId); }, g_form);
    dialog->show();
    settle();
    return dialog;
}

void SearchKey(benchmark::State& state, const QString& text) {
    std::unique_ptr<CardSearchDialog> dialog(openSearch());
    const int errorsBefore = g_errors;
    const qint64 statementsBefore = g_form->Table1->database()->counters().statements;
    int typed = 0;
    double listed = 0;
    for (auto _ : state) {
        typed = typed % int(text.size()) + 1;
        dialog->textBox()->setText(text.left(typed));
        dialog->repaint();
        listed += dialog->list()->topLevelItemCount();
    }
    if (g_errors != errorsBefore)
        state.SkipWithError("the error box was shown");
    state.counters["listed_per_key"] = listed / double(state.iterations());
    state.counters["statements_per_key"] =
        double(g_form->Table1->database()->counters().statements - statementsBefore) /
        double(state.iterations());
}

void FoundCard(benchmark::State& state) {
    press(controls::DBNavigator::Button::First);
    data::clinic::CardSearch search(g_form->Table1->database());
    const std::int64_t cards[] = {search.find(QStringLiteral("25013")).cards.value(0).rowId,
                                  search.find(QStringLiteral("75011")).cards.value(0).rowId};
    const int errorsBefore = g_errors;
    int i = 0;
    for (auto _ : state) {
        g_form->moveToCard(cards[i++ % 2]);
        settle();
    }
    if (g_errors != errorsBefore)
        state.SkipWithError("the error box was shown");
}

} // namespace

BENCHMARK_CAPTURE(SearchKey, surname, QStringLiteral("кузнецова а"))
    ->Iterations(1100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SearchKey, number, QStringLiteral("4821"))
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SearchKey, initials, QStringLiteral("и. и."))
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(FoundCard)->Iterations(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AdultPick)
    ->ArgName("durable")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ChildrensPick)
    ->ArgName("durable")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(NextCard)->Iterations(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NextCardMemory)->Iterations(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // The offscreen platform reports each popup it cannot raise; that is noise here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg &&
            !text.startsWith(QLatin1String("This plugin does not support")))
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    app::prepareApplication();
    benchmark::Initialize(&argc, argv);

    const QString path = bench::clinicBenchDatabase(QStringLiteral(PROCDESK_BENCH_DIR));
    addBenchCard(*data::Database::openFile(path));
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("aliases.ini"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QStringLiteral("[tarnex]\nengine=sqlite\npath=%1\n").arg(path).toUtf8());
    file.close();
    qputenv("PROCDESK_ALIASES", ini.toUtf8());
    controls::ErrorBox::setHandler([](const QString& text) {
        ++g_errors;
        fprintf(stderr, "error box: %s\n", qPrintable(text));
    });

    {
        auto form = std::make_unique<TForm1>();
        g_form = form.get();
        form->showFirstTime();
        if (QTest::qWaitForWindowExposed(form.get()))
            benchmark::RunSpecifiedBenchmarks();
        g_form = nullptr;
    }
    benchmark::Shutdown();
    removeBenchRows(*data::Database::openFile(path));
    return 0;
}
