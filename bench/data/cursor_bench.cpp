// Table cursors on a clinic database of realistic size: 100 000 cards,
// 2 000 000 assignments (20 per card), a price list of 500 items.
//
//   OpenFourCursors      open fam, oper (detail via kurs_op), proc, procd and
//                        stand on the first card; counters give the process's
//                        memory growth for this database and for an empty one
//   NextCard             Table1.next() with the detail following it
//   NextCardWithGrid     the same plus what the assignments grid reads
//   RawCardQuery         a prepared SQLite query reading one card's rows
//   PostAssignment       insert, four writes, post (synchronous=FULL)
//   RawInsert            a prepared INSERT of the same row, same durability
//
// The database is generated once and kept next to the benchmark binary.

#include "bench/support/raw_card_rows.h"
#include "bench/support/window_cursors.h"

#include "data/clinic_schema.h"
#include "data/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "data/sqlite/sqlite_engine.h"
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using bench::WindowCursors;
using data::Database;
using data::Value;

namespace {

// Sizes of the generated database: kAssignments / kCards gives 20 rows per card.
constexpr int kCards = 100000;
constexpr int kAssignments = 2000000;
constexpr int kPriceList = 500;
// Rows the benchmarks post go to this card and are removed afterwards.
constexpr double kBenchCard = -1;

QString benchDir() {
    return QStringLiteral(PROCDESK_BENCH_DIR);
}

// Resident memory from /proc/self/statm, whose second field counts resident pages: e.g. 25 600
// pages of 4096 bytes give 100 MiB. If the file can't be read, resident stays 0.
double rssMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Builds into a side file and renames it into place only when it is complete, so a run stopped
// half-way leaves nothing at path for database() to take as finished.
void generate(const QString& path, bool withRows) {
    const QString building = path + QStringLiteral(".building");
    QFile::remove(building);
    {
        auto db = Database::openFile(building, true);
        data::clinic::createTables(*db);
        if (withRows) {
            // Flushing is off and every insert below runs in one transaction, which costs nothing
            // here because a failed build is removed by the next one. In the assignments insert,
            // 7919 shares no factor with kCards, so each block of 100 000 consecutive i reaches
            // every card once: 2 000 000 rows give each card exactly 20. i / 2000 spreads the
            // dates over 1000 days from 2009-01-01.
            db->exec(QStringLiteral("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY; BEGIN"));
            // Items i = 1..500; e.g. i = 3 gives 103, 53 and mask 'y', as every third item does.
            db->exec(
                QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO proc SELECT i, 'Процедура ' || i, 100 + i % 400, 50 + i % 200, "
                    "CASE WHEN i % 3 = 0 THEN 'y' ELSE 'p' END FROM n")
                    .arg(kPriceList));
            db->exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                "INSERT INTO procd SELECT 'Процедура ' || i FROM n"));
            // Cards numbered 1..kCards, the numbers the assignments below point at.
            db->exec(
                QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO fam SELECT i, 'Пациент ' || i FROM n")
                    .arg(kCards));
            // Assignments arrive over time, the cards interleaved.
            db->exec(
                QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) "
                    "SELECT (i * 7919) % %2 + 1, 'Процедура ' || (i % %3 + 1), "
                    "date('2009-01-01', '+' || (i / 2000) || ' days'), "
                    "CASE WHEN i % 5 THEN 100 + i % 400 END, CASE WHEN i % 5 = 0 THEN 50 + i % 200 "
                    "END, "
                    "CASE WHEN i % 3 = 0 THEN 'y' ELSE 'p' END FROM n")
                    .arg(kAssignments)
                    .arg(kCards)
                    .arg(kPriceList));
            db->exec(QStringLiteral("COMMIT"));
        }
    }
    // QFile::rename does not overwrite an existing file, so the old one goes first.
    QFile::remove(path);
    QFile::rename(building, path);
}

// Path of the shared file, generated on first use. Existence is the only check, so a file left by
// a build with other sizes is used as it stands until it is deleted.
QString database(bool withRows) {
    QDir().mkpath(benchDir());
    const QString path = benchDir() + (withRows ? QStringLiteral("/clinic-100k-cards.sqlite")
                                                : QStringLiteral("/clinic-empty.sqlite"));
    if (!QFileInfo::exists(path))
        generate(path, withRows);
    return path;
}

// All four cursors of the main window, the lists too.
constexpr WindowCursors::Options kFourCursors{.lists = true};

// Growth in MiB between just before and just after one open of the four cursors.
struct Growth {
    double rss = 0;        // the process's resident memory
    double sqliteHeap = 0; // what SQLite holds, page cache included
};

// Samples both gauges, opens the file, stands the cursors on the first card, then samples again.
// db and cursors are still alive when the return value is computed, so the growth includes
// everything they hold open.
Growth growthOfOpening(const QString& path) {
    const double rssBefore = rssMegabytes();
    const double heapBefore = double(sqlite3_memory_used());
    auto db = Database::openFile(path);
    WindowCursors cursors(db, kFourCursors);
    // DoNotOptimize keeps this read from being optimised away.
    benchmark::DoNotOptimize(cursors.table2.value(QStringLiteral("Naim")));
    return {rssMegabytes() - rssBefore,
            (double(sqlite3_memory_used()) - heapBefore) / (1024.0 * 1024.0)};
}

void OpenFourCursors(benchmark::State& state) {
    // Both files are made, if missing, before any sample, so building them never counts as growth.
    const QString empty = database(false);
    const QString full = database(true);
    // Memory first, in a process that has not yet touched the large file.
    const Growth emptyGrowth = growthOfOpening(empty);
    const Growth fullGrowth = growthOfOpening(full);
    // The timed loop opens from scratch on each iteration; the memory counters come only from the
    // two measured opens above.
    for (auto _ : state) {
        auto db = Database::openFile(full);
        WindowCursors cursors(db, kFourCursors);
        benchmark::DoNotOptimize(cursors.table2.value(QStringLiteral("Naim")));
    }
    state.counters["rss_growth_MB"] = fullGrowth.rss;
    state.counters["rss_growth_empty_MB"] = emptyGrowth.rss;
    // What the rows add beyond the schema alone, since the empty file has only the tables.
    state.counters["above_empty_MB"] = fullGrowth.rss - emptyGrowth.rss;
    state.counters["sqlite_heap_MB"] = fullGrowth.sqliteHeap;
    state.counters["sqlite_heap_empty_MB"] = emptyGrowth.sqliteHeap;
}

// One connection for the whole run. Each iteration steps Table1 to the next card and reads a field
// of Table2, which follows it. With the grid, up to 25 rows are read as well, and their tally goes
// to DoNotOptimize so those reads are kept.
void moveCards(benchmark::State& state, bool withGrid) {
    auto db = Database::openFile(database(true));
    WindowCursors cursors(db, kFourCursors);
    int rows = 0;
    for (auto _ : state) {
        cursors.nextCard();
        if (withGrid) {
            const bench::GridRead grid = cursors.readGrid(25);
            rows += grid.currentRow + grid.rowsRead;
        }
        benchmark::DoNotOptimize(cursors.table2.value(4));
    }
    benchmark::DoNotOptimize(rows);
}

void NextCard(benchmark::State& state) {
    moveCards(state, false);
}
void NextCardWithGrid(benchmark::State& state) {
    moveCards(state, true);
}

// The same card reads through one prepared SQLite statement, with no cursor layer. card runs 1, 2,
// …, kCards, then back to 1: from 100 000, 100000 % 100000 + 1 = 1.
void RawCardQuery(benchmark::State& state) {
    bench::RawCardRows raw(database(true), SQLITE_OPEN_READWRITE);
    int card = 0;
    double sum = 0;
    for (auto _ : state) {
        card = card % kCards + 1;
        sum += raw.read(card);
    }
    benchmark::DoNotOptimize(sum);
}

// Assignments first, then the card itself, both matched on N_kurs = -1, so rows left by a stopped
// run are cleared by the next one.
void removeBenchRows(Database& db) {
    db.exec(QStringLiteral("DELETE FROM oper WHERE N_kurs = %1").arg(kBenchCard));
    db.exec(QStringLiteral("DELETE FROM fam WHERE N_kurs = %1").arg(kBenchCard));
}

// Each iteration appends one assignment to the bench card through the detail cursor. Leftovers are
// removed first, and the cursors are closed before the rows they show are deleted.
void PostAssignment(benchmark::State& state) {
    auto db = Database::openFile(database(true));
    removeBenchRows(*db);
    db->exec(QStringLiteral("INSERT INTO fam VALUES (%1, 'Замеры')").arg(kBenchCard));
    WindowCursors cursors(db, kFourCursors);
    // Standing Table1 on the bench card makes the posted rows part of that card's detail.
    cursors.table1.locate(QStringLiteral("N_kurs"), Value::real(kBenchCard));
    const QDate day(2009, 11, 20);
    for (auto _ : state) {
        cursors.table2.insert();
        cursors.table2.setValue(QStringLiteral("Naim"), Value::text(QStringLiteral("Процедура 7")));
        cursors.table2.setValue(QStringLiteral("Date_p"), Value::date(day));
        cursors.table2.setValue(QStringLiteral("Cena_v"), Value::real(250));
        cursors.table2.setValue(QStringLiteral("Mask"), Value::text(QStringLiteral("p")));
        cursors.table2.post();
    }
    cursors.table1.close();
    cursors.table2.close();
    removeBenchRows(*db);
}

// A second connection to the same file inserts the row PostAssignment posts, using only SQLite's
// API. The Database owner only removes the rows before and after.
void RawInsert(benchmark::State& state) {
    auto owner = Database::openFile(database(true));
    removeBenchRows(*owner);
    // synchronous=FULL, as the cursor's connection
    const auto raw = data::sqlite::SqliteConnection::open(database(true), false);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        raw->handle(),
        "INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) VALUES (?, ?, ?, ?, ?, ?)",
        -1, &stmt, nullptr);
    for (auto _ : state) {
        // All six parameters are bound on each iteration. Column 5, Cena_d, is NULL because the
        // cursor's row never sets it. SQLITE_STATIC is enough, since the literals outlive the
        // statement.
        sqlite3_bind_double(stmt, 1, kBenchCard);
        sqlite3_bind_text(stmt, 2, "Процедура 7", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 3, "2009-11-20", -1, SQLITE_STATIC);
        sqlite3_bind_double(stmt, 4, 250);
        sqlite3_bind_null(stmt, 5);
        sqlite3_bind_text(stmt, 6, "p", -1, SQLITE_STATIC);
        // An insert finishes with SQLITE_DONE. On any other code the run is marked failed, and the
        // loop stops at its next check.
        if (sqlite3_step(stmt) != SQLITE_DONE)
            state.SkipWithError("insert failed");
        // The reset returns the statement to its start for the next iteration.
        sqlite3_reset(stmt);
    }
    // The statement is finalized before the rows it wrote are removed through the other
    // connection.
    sqlite3_finalize(stmt);
    removeBenchRows(*owner);
}

} // namespace

// Registered in microseconds; the library chooses the iteration counts.
BENCHMARK(OpenFourCursors)->Unit(benchmark::kMicrosecond);
BENCHMARK(NextCard)->Unit(benchmark::kMicrosecond);
BENCHMARK(NextCardWithGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawCardQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(PostAssignment)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawInsert)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
