// What refusing a damaged database adds to each start of the program and of
// procdesk-report: every page checked, and the schema's version read. On the
// demo database and on one of 100 000 cards and 2 000 000 assignments, its
// pages in the system's cache, as at any start after the first of the day.

#include "bench/support/clinic_bench_database.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "tools/procdesk-db/db_tool.h"
#include "tools/procdesk-db/demo_data.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

void checkAtEachStart(benchmark::State& state, const QString& file) {
    const auto db = data::Database::openFile(file);
    for (auto _ : state)
        data::clinic::requireUsable(*db);
    state.counters["MB"] = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
}

void BM_StartupCheckOfTheDemoDatabase(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tarnex.sqlite"));
    dbtool::createDatabaseFile(file);
    dbtool::fillDemoData(*data::Database::openFile(file));
    checkAtEachStart(state, file);
}
BENCHMARK(BM_StartupCheckOfTheDemoDatabase)->Unit(benchmark::kMillisecond);

void BM_StartupCheckOf100kCards(benchmark::State& state) {
    checkAtEachStart(state, bench::clinicBenchDatabase(QStringLiteral(PROCDESK_BENCH_DIR)));
}
BENCHMARK(BM_StartupCheckOf100kCards)->Unit(benchmark::kMillisecond)->MinTime(5);

} // namespace

BENCHMARK_MAIN();
