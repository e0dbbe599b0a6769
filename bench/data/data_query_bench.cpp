// What the queries cost: translating a stored text, refreshing a card's
// total (done on every pick in the main window), and reading a period
// listing of 200 000 rows through the report interface.

#include "data/clinic_queries.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/query.h"
#include "data/sql_dialect.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

using namespace data;
namespace queries = data::clinic::queries;

namespace {

// 2000 × 100 gives 200 000 assignment rows, all of them inside the November period read below.
constexpr int kCards = 2000;
constexpr int kRowsPerCard = 100;

// One database for all benchmarks: kCards cards with kRowsPerCard
// assignments each, spread over November 2009.
struct ClinicFixture {
    // The fixture is a function-local static, so this directory and its file live until the
    // program exits.
    QTemporaryDir dir;
    std::shared_ptr<Database> db;

    // All 202 000 inserts run in one transaction through two statements that are prepared once and
    // rebound for each row. The fixture is built on the first instance() call, before any timed
    // loop starts.
    ClinicFixture() {
        db = Database::openFile(dir.filePath(QStringLiteral("bench.sqlite")), true);
        clinic::createTables(*db);
        db->exec(QStringLiteral("BEGIN"));
        Statement card(*db, QStringLiteral("INSERT INTO fam VALUES (?1, ?2)"));
        Statement row(*db, QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) "
                                          "VALUES (?1, ?2, ?3, ?4, 'p')"));
        for (int c = 1; c <= kCards; ++c) {
            card.reset();
            card.bind(1, Value::real(c));
            card.bind(2, Value::text(QStringLiteral("Пациент %1").arg(c)));
            card.step();
            for (int r = 0; r < kRowsPerCard; ++r) {
                row.reset();
                row.bind(1, Value::real(c));
                // 40 item names and days 1..30: e.g. r = 45 gives 'Процедура 5' on 16 November
                // with price 145.
                row.bind(2, Value::text(QStringLiteral("Процедура %1").arg(r % 40)));
                row.bind(3, Value::date(QDate(2009, 11, 1 + r % 30)));
                row.bind(4, Value::real(100 + r));
                row.step();
            }
        }
        db->exec(QStringLiteral("COMMIT"));
    }

    static ClinicFixture& instance() {
        static ClinicFixture f;
        return f;
    }
};

void TranslateStoredQuery(benchmark::State& state) {
    auto& f = ClinicFixture::instance();
    const QStringList text = queries::query9().sql;
    for (auto _ : state)
        benchmark::DoNotOptimize(sql::translate(text, *f.db));
}
BENCHMARK(TranslateStoredQuery);

void RefreshCardTotal(benchmark::State& state) {
    auto& f = ClinicFixture::instance();
    Query q(QStringLiteral("Query1"));
    q.setDatabase(f.db);
    queries::applyTo(q, queries::query1());
    int card = 1;
    for (auto _ : state) {
        q.close();
        // The card number goes in as text. card runs 1..kCards and then wraps, so each close/open
        // totals the next card in turn.
        q.setParam(QStringLiteral("Kurs"), Value::text(QString::number(card)));
        q.open();
        benchmark::DoNotOptimize(q.value(0));
        card = card % kCards + 1;
    }
}
BENCHMARK(RefreshCardTotal);

void ReadPeriodListing(benchmark::State& state) {
    auto& f = ClinicFixture::instance();
    Query q(QStringLiteral("Query9"));
    q.setDatabase(f.db);
    queries::applyTo(q, queries::query9());
    // The period spans all of November, so each open returns all 200 000 rows.
    q.setParam(0, Value::date(QDate(2009, 11, 1)));
    q.setParam(1, Value::date(QDate(2009, 11, 30)));
    std::int64_t rows = 0;
    for (auto _ : state) {
        q.close();
        q.open();
        // Reads go through the RowSource base, taking value(4) from each row.
        RowSource& source = q;
        for (source.first(); !source.eof(); source.next()) {
            benchmark::DoNotOptimize(source.value(4));
            ++rows;
        }
    }
    // rows counts every row over all iterations, so the library reports rows per second.
    state.SetItemsProcessed(rows);
}
BENCHMARK(ReadPeriodListing)->Unit(benchmark::kMillisecond);

} // namespace
