#pragma once

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace bench {

// A card's assignments in the order of the kurs_op index.
inline constexpr char kCardRowsQuery[] =
    "SELECT Nomer, N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask FROM oper "
    "WHERE N_kurs = ? ORDER BY N_kurs, Nomer";

// One card's assignments read straight through SQLite, kCardRowsQuery prepared
// once and bound per card: the floor the cursors are measured against.
class RawCardRows {
public:
    // flags: sqlite3_open_v2's, e.g. SQLITE_OPEN_READONLY.
    RawCardRows(const QString& path, int flags);
    ~RawCardRows();
    RawCardRows(const RawCardRows&) = delete;
    RawCardRows& operator=(const RawCardRows&) = delete;

    // Steps through the card's rows reading every column; returns the sum of
    // the numeric ones, for the caller to keep.
    double read(int card);

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace bench
