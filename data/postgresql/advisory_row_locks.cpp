/*
 * Row locks kept as the server's session advisory locks, plus a per-connection map of which object
 * holds each key, so this program's own cursors also exclude one another.
 */
#include "advisory_row_locks.h"

#include "pg_engine.h"

#include "data/row_lock.h"

namespace data::postgresql {

AdvisoryRowLocks::~AdvisoryRowLocks() {
    try {
        releaseAll();
    } catch (...) {
        // The connection is gone, and the server dropped the locks with it.
    }
}

std::int64_t AdvisoryRowLocks::keyOf(const QString& table, std::int64_t rowId) const {
    // The schema goes into the hashed name, so one table name in two schemas gets two keys.
    return RowLocks::keyOf(m_db.schema() + u'.' + table, rowId);
}

void AdvisoryRowLocks::lock(const QString& table, std::int64_t rowId) {
    const std::int64_t key = keyOf(table, rowId);
    auto& held = m_db.heldLocks();
    // The server would grant this session a lock it already holds, so the map decides first; only
    // the object that took the lock may take it again.
    if (const auto it = held.find(key); it != held.end()) {
        if (it->second == this)
            return;
        throw RowLockedError();
    }
    const QString k = QString::number(key);
    if (m_db.value(QStringLiteral("SELECT pg_try_advisory_lock(?1::bigint)"), {k}) !=
        QLatin1String("t")) {
        // The desk that holds it, by the name its connection gave.
        const QString holder = m_db.value(
            QStringLiteral("SELECT coalesce(nullif(a.application_name, ''), a.usename::text) "
                           "FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                           "WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 1 "
                           "AND l.classid::bigint = (?1::bigint >> 32) "
                           "AND l.objid::bigint = (?1::bigint & 4294967295) "
                           "AND l.pid <> pg_backend_pid() LIMIT 1"),
            {k});
        // The look-up splits the key the way pg_locks shows a bigint advisory lock: the high half
        // in classid, the low half in objid. holder is empty if the lock went before the look-up
        // ran.
        throw RowLockedError(holder);
    }
    held[key] = this;
    m_mine.insert(key);
}

void AdvisoryRowLocks::release(std::int64_t key) {
    // The local records go first, and a dead connection is not asked, since its locks went with
    // it.
    m_mine.erase(key);
    m_db.heldLocks().erase(key);
    if (m_db.liveOrNull())
        m_db.value(QStringLiteral("SELECT pg_advisory_unlock(?1::bigint)"), {QString::number(key)});
}

void AdvisoryRowLocks::unlock(const QString& table, std::int64_t rowId) {
    const std::int64_t key = keyOf(table, rowId);
    if (m_mine.count(key))
        release(key);
}

void AdvisoryRowLocks::releaseAll() {
    // Iterates over a copy because release erases from m_mine.
    const auto mine = m_mine;
    for (const std::int64_t key : mine)
        release(key);
}

} // namespace data::postgresql
