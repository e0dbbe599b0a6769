/*
 * Reads one card's assignments directly through the SQLite C API, with the query prepared once in
 * the constructor and rebound on each read call. Each call binds the card, steps every row,
 * touches all seven columns and resets the statement for the next call.
 */
#include "bench/support/raw_card_rows.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

namespace bench {

RawCardRows::RawCardRows(const QString& path, int flags) {
    sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    sqlite3_prepare_v2(m_db, kCardRowsQuery, -1, &m_stmt, nullptr);
}

RawCardRows::~RawCardRows() {
    sqlite3_finalize(m_stmt);
    sqlite3_close(m_db);
}

// A NULL price reads as 0.0, so the sum depends only on which rows exist.
double RawCardRows::read(int card) {
    double sum = 0;
    sqlite3_bind_double(m_stmt, 1, card);
    while (sqlite3_step(m_stmt) == SQLITE_ROW) {
        sum += sqlite3_column_int64(m_stmt, 0) + sqlite3_column_double(m_stmt, 1) +
               sqlite3_column_double(m_stmt, 4) + sqlite3_column_double(m_stmt, 5);
        // Text columns are fetched and passed to DoNotOptimize so their conversion is not dropped
        // as unused.
        benchmark::DoNotOptimize(sqlite3_column_text(m_stmt, 2));
        benchmark::DoNotOptimize(sqlite3_column_text(m_stmt, 3));
        benchmark::DoNotOptimize(sqlite3_column_text(m_stmt, 6));
    }
    // The reset lets the next call bind a new card to the same statement.
    sqlite3_reset(m_stmt);
    return sum;
}

} // namespace bench
