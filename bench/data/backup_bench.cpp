// What the automatic backup adds to the program's start-up: a copy of the
// demo database, the old ones beyond the fourteen kept deleted.

#include "data/auto_backups.h"
#include "data/database.h"
#include "tools/procdesk-db/db_tool.h"
#include "tools/procdesk-db/demo_data.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

void BM_AutomaticBackupOfTheDemoDatabase(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tarnex.sqlite"));
    dbtool::createDatabaseFile(file);
    dbtool::fillDemoData(*data::Database::openFile(file));
    qputenv("PROCDESK_ALIASES", QFile::encodeName(dir.filePath(QStringLiteral("aliases.ini"))));
    QFile aliases(dir.filePath(QStringLiteral("aliases.ini")));
    aliases.open(QIODevice::WriteOnly);
    aliases.write(QStringLiteral("[tarnex]\npath=%1\n").arg(file).toUtf8());
    aliases.close();

    data::AutoBackups backups(QStringLiteral("tarnex"), dir.filePath(QStringLiteral("backups")));
    QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        // Each start-up a day after the last: one is always due.
        now = now.addDays(1);
        benchmark::DoNotOptimize(backups.makeIfDue(now));
    }
    state.counters["kept"] = double(backups.files().size());
}
BENCHMARK(BM_AutomaticBackupOfTheDemoDatabase)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
