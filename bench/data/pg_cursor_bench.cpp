// Table cursors on a PostgreSQL server over loopback, on the clinic database
// of realistic size (bench/support: 100 000 cards, 2 000 000 assignments, a
// price list of 500 items) kept in a schema of the server, next to raw libpq
// running the very statements the cursor runs, prepared, with the same
// parameters. Each iteration does both, in turn, so that both meet the same
// load of the shared machine. The time reported is the cursor's mean; the
// counters give the medians of both (cursor_p50_us, raw_p50_us), their ratio
// and the statements the cursors ran per iteration.
//
//   NextCard        Table1.next() with the assignments detail following it
//                   raw: the next card by row id, then its first assignment
//   PostAssignment  insert, four writes, post of a new assignment (to a card
//                   of its own, removed at the end)
//                   raw: the same INSERT, then the new row read back by its
//                   number, as the cursor reads it to learn its place
//   SearchKey       one key typed in the card search, "кузнецова а" a key at
//                   a time and again from the start: the cards listed (no
//                   raw counterpart; the statements per key are counted)
//
// The server is the one PROCDESK_TEST_PG_* name (scripts/pg-test-server.sh).

#include "bench/support/clinic_bench_server.h"
#include "bench/support/window_cursors.h"

#include "data/card_search.h"
#include "data/database.h"
#include "data/errors.h"
#include "data/postgresql/pg_engine.h"

#include <benchmark/benchmark.h>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using bench::WindowCursors;
using data::Database;
using data::Value;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBenchCard = -1;

QMap<QString, QString> g_keywords;

// What the cursors run, as the server's log shows them ($N: the parameters).
constexpr char kNextCard[] = "SELECT \"row_id\", \"n_kurs\", \"fio\" FROM \"fam\" "
                             "WHERE \"row_id\" > $1 ORDER BY \"row_id\" LIMIT $2";
constexpr char kFirstAssignment[] =
    "SELECT \"nomer\", \"n_kurs\", \"nomer\", \"n_kurs\", \"naim\", \"date_p\", \"cena_v\", "
    "\"cena_d\", \"mask\" FROM \"oper\" WHERE \"n_kurs\" = $1 "
    "ORDER BY \"n_kurs\" NULLS FIRST, \"nomer\" LIMIT $2";
constexpr char kInsertAssignment[] =
    "INSERT INTO \"oper\" (\"n_kurs\", \"naim\", \"date_p\", \"cena_v\", \"cena_d\", \"mask\") "
    "SELECT $1, $2, $3, $4, $5, $6 WHERE EXISTS (SELECT 1 FROM \"fam\" WHERE \"row_id\" = $7 "
    "AND \"n_kurs\" = $8 FOR SHARE) RETURNING \"nomer\"";
constexpr char kAssignmentById[] =
    "SELECT \"nomer\", \"n_kurs\", \"nomer\", \"n_kurs\", \"naim\", \"date_p\", \"cena_v\", "
    "\"cena_d\", \"mask\" FROM \"oper\" WHERE \"n_kurs\" = $1 AND \"nomer\" = $2";

std::shared_ptr<Database> connect() {
    return Database::over(data::postgresql::PgConnection::connect(g_keywords));
}

// A connection of libpq's own, set up as the cursors' session is (dates as
// ISO text, floats with every digit).
class Raw {
public:
    Raw() {
        std::vector<QByteArray> names, values;
        for (auto it = g_keywords.begin(); it != g_keywords.end(); ++it) {
            names.push_back(it.key().toUtf8());
            values.push_back(it.value().toUtf8());
        }
        std::vector<const char*> k, v;
        for (std::size_t i = 0; i < names.size(); ++i) {
            k.push_back(names[i].constData());
            v.push_back(values[i].constData());
        }
        k.push_back("client_encoding");
        v.push_back("UTF8");
        k.push_back(nullptr);
        v.push_back(nullptr);
        m_conn = PQconnectdbParams(k.data(), v.data(), 0);
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw data::DatabaseError(QString::fromUtf8(PQerrorMessage(m_conn)));
        check(PQexec(m_conn, "SET DateStyle = ISO, YMD; SET extra_float_digits = 3"));
    }
    ~Raw() { PQfinish(m_conn); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    void prepare(const char* name, const char* sql) {
        check(PQprepare(m_conn, name, sql, 0, nullptr));
    }
    // The caller clears the result.
    PGresult* run(const char* name, std::initializer_list<const char*> params) {
        PGresult* r =
            PQexecPrepared(m_conn, name, int(params.size()), params.begin(), nullptr, nullptr, 0);
        const ExecStatusType s = PQresultStatus(r);
        if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) {
            const QString message = QString::fromUtf8(PQresultErrorMessage(r));
            PQclear(r);
            throw data::DatabaseError(message);
        }
        return r;
    }

private:
    void check(PGresult* r) {
        const ExecStatusType s = PQresultStatus(r);
        const QString message = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
            throw data::DatabaseError(message);
    }
    PGconn* m_conn = nullptr;
};

// Times the cursor's and the raw work of one iteration, in alternating order.
// The counters compare medians: on a shared machine a few iterations wait
// for the processor, and they would decide a ratio of means.
class Pair {
public:
    template <class Cursor, class Bare>
    void run(benchmark::State& state, Cursor&& cursor, Bare&& bare) {
        const bool cursorFirst = m_cursor.size() % 2 == 0;
        double c = 0, r = 0;
        if (cursorFirst) {
            c = timed(cursor);
            r = timed(bare);
        } else {
            r = timed(bare);
            c = timed(cursor);
        }
        m_cursor.push_back(c);
        m_raw.push_back(r);
        state.SetIterationTime(c);
    }
    // statements: what the cursors ran meanwhile, counted by the database;
    // rawStatements: what the raw side runs an iteration. When the cursors
    // run other statements than the raw side copies, the ratio compares
    // different work, and the run says so instead.
    void report(benchmark::State& state, qint64 statements, int rawStatements) {
        if (m_cursor.empty())
            return;
        const double cursor = median(m_cursor);
        const double raw = median(m_raw);
        const double perIteration = double(statements) / double(m_cursor.size());
        state.counters["cursor_p50_us"] = cursor * 1e6;
        state.counters["raw_p50_us"] = raw * 1e6;
        state.counters["ratio"] = cursor / raw;
        state.counters["statements"] = perIteration;
        if (std::lround(perIteration) != rawStatements)
            state.SkipWithError("the cursors ran other statements than the raw side: "
                                "bring the raw side up to date");
    }

private:
    template <class F> static double timed(F&& f) {
        const auto start = Clock::now();
        f();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    static double median(std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    }
    std::vector<double> m_cursor;
    std::vector<double> m_raw;
};

void NextCard(benchmark::State& state) {
    auto db = connect();
    WindowCursors cursors(db);
    Raw raw;
    raw.prepare("next_card", kNextCard);
    raw.prepare("first_assignment", kFirstAssignment);
    // The raw walk starts half-way, so that neither walk reads rows the other
    // has just brought in.
    QByteArray rawRowId("50000");
    double sum = 0;
    Pair pair;
    const qint64 before = db->counters().statements;
    for (auto _ : state) {
        pair.run(
            state,
            [&] {
                cursors.nextCard();
                benchmark::DoNotOptimize(cursors.table2.value(4));
            },
            [&] {
                PGresult* card = raw.run("next_card", {rawRowId.constData(), "1"});
                if (PQntuples(card) == 0) {
                    PQclear(card);
                    card = raw.run("next_card", {"0", "1"});
                }
                rawRowId = QByteArray(PQgetvalue(card, 0, 0));
                const QByteArray key(PQgetvalue(card, 0, 1));
                benchmark::DoNotOptimize(PQgetvalue(card, 0, 2));
                PQclear(card);
                PGresult* first = raw.run("first_assignment", {key.constData(), "1"});
                for (int c = 0; c < PQnfields(first) && PQntuples(first) > 0; ++c)
                    benchmark::DoNotOptimize(PQgetvalue(first, 0, c));
                sum += PQntuples(first);
                PQclear(first);
            });
    }
    benchmark::DoNotOptimize(sum);
    pair.report(state, db->counters().statements - before, 2);
}

void SearchKey(benchmark::State& state) {
    auto db = connect();
    data::clinic::CardSearch search(db);
    const QString text = QStringLiteral("кузнецова а");
    int typed = 0;
    double listed = 0;
    const qint64 before = db->counters().statements;
    for (auto _ : state) {
        typed = typed % int(text.size()) + 1;
        listed += double(search.find(text.left(typed)).cards.size());
    }
    const double keys = double(state.iterations());
    state.counters["listed_per_key"] = listed / keys;
    state.counters["statements_per_key"] = double(db->counters().statements - before) / keys;
}

void removeBenchRows(Database& db) {
    db.exec(QStringLiteral("DELETE FROM oper WHERE n_kurs = %1").arg(kBenchCard));
    db.exec(QStringLiteral("DELETE FROM fam WHERE n_kurs = %1").arg(kBenchCard));
}

void PostAssignment(benchmark::State& state) {
    auto db = connect();
    removeBenchRows(*db);
    db->exec(QStringLiteral("INSERT INTO fam (n_kurs, fio) VALUES (%1, 'Замеры')").arg(kBenchCard));
    {
        WindowCursors cursors(db);
        if (!cursors.table1.locate(QStringLiteral("N_kurs"), Value::real(kBenchCard))) {
            state.SkipWithError("no bench card");
            return;
        }
        const QByteArray cardRowId = QByteArray::number(qlonglong(cursors.table1.rowId()));
        Raw raw;
        raw.prepare("insert_assignment", kInsertAssignment);
        raw.prepare("assignment_by_id", kAssignmentById);
        const QDate day(2009, 11, 20);
        Pair pair;
        const qint64 before = db->counters().statements;
        for (auto _ : state) {
            pair.run(
                state,
                [&] {
                    cursors.table2.insert();
                    cursors.table2.setValue(QStringLiteral("Naim"),
                                            Value::text(QStringLiteral("Процедура 7")));
                    cursors.table2.setValue(QStringLiteral("Date_p"), Value::date(day));
                    cursors.table2.setValue(QStringLiteral("Cena_v"), Value::real(250));
                    cursors.table2.setValue(QStringLiteral("Mask"),
                                            Value::text(QStringLiteral("p")));
                    cursors.table2.post();
                },
                [&] {
                    PGresult* r =
                        raw.run("insert_assignment", {"-1", "Процедура 7", "2009-11-20", "250",
                                                      nullptr, "p", cardRowId.constData(), "-1"});
                    if (PQntuples(r) != 1) {
                        PQclear(r);
                        state.SkipWithError("the raw insert wrote nothing");
                        return;
                    }
                    const QByteArray nomer(PQgetvalue(r, 0, 0));
                    PQclear(r);
                    PGresult* row = raw.run("assignment_by_id", {"-1", nomer.constData()});
                    for (int c = 0; c < PQnfields(row) && PQntuples(row) > 0; ++c)
                        benchmark::DoNotOptimize(PQgetvalue(row, 0, c));
                    PQclear(row);
                });
        }
        pair.report(state, db->counters().statements - before, 2);
    }
    removeBenchRows(*db);
}

} // namespace

BENCHMARK(NextCard)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PostAssignment)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SearchKey)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    try {
        g_keywords = bench::clinicBenchServerDatabase(QStringLiteral(PROCDESK_BENCH_DIR));
    } catch (const data::DatabaseError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
