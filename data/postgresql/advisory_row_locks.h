#pragma once

#include "data/engine.h"

#include <set>

namespace data::postgresql {

class PgConnection;

// Row locks as the server's session advisory locks, one bigint key a row
// (RowLocks::keyOf). They hold against every other desk on the server and go
// when this desk's connection does, also when the program dies. The server
// lets one session take its own lock twice, so locks of this program's
// cursors are told apart on the connection (PgConnection::heldLocks).
class AdvisoryRowLocks : public RowLocks {
public:
    explicit AdvisoryRowLocks(PgConnection& db) : m_db(db) {}
    ~AdvisoryRowLocks() override;

    void lock(const QString& table, std::int64_t rowId) override;
    void unlock(const QString& table, std::int64_t rowId) override;
    void releaseAll() override;

private:
    std::int64_t keyOf(const QString& table, std::int64_t rowId) const;
    void release(std::int64_t key);

    PgConnection& m_db;
    std::set<std::int64_t> m_mine;
};

} // namespace data::postgresql
