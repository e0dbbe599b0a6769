/*
 * Keeps a table from the program through a second connection opened from the scratch database. The
 * constructor opens a transaction that takes the lock, and release() or the destructor rolls that
 * transaction back, which frees the lock.
 */
#include "held_table.h"

#include "data/errors.h"

#include <utility>

TableHeldElsewhere::TableHeldElsewhere(const ScratchDatabase& database, const QString& table)
    : m_other(database.open()) {
    if (database.engine() == ScratchDatabase::Engine::SQLite) {
        m_other->exec(QStringLiteral("BEGIN EXCLUSIVE"));
        return;
    }
    m_other->exec(QStringLiteral("BEGIN"));
    m_other->exec(QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(table));
}

TableHeldElsewhere::~TableHeldElsewhere() {
    try {
        release();
    } catch (const data::DatabaseError&) {
        // The connection goes with the object, and its lock with it.
    }
}

void TableHeldElsewhere::release() {
    if (!m_other)
        return;
    // The member is cleared before the rollback runs, so a later release() or the destructor
    // returns at once, even when this ROLLBACK throws.
    const std::shared_ptr<data::Database> other = std::exchange(m_other, nullptr);
    other->exec(QStringLiteral("ROLLBACK"));
}
