#pragma once

#include "scratch_database.h"

#include <QString>

#include <memory>

// Another session keeping a table from the program, reads and writes alike,
// from construction until release() or the end of the object: on the server
// it holds LOCK TABLE … IN ACCESS EXCLUSIVE MODE, as a desk's own lock,
// VACUUM FULL or an index rebuild do, and the rest of the database stays
// free; an SQLite file has no lock of a table, so another connection holds
// the whole file (BEGIN EXCLUSIVE).
class TableHeldElsewhere {
public:
    TableHeldElsewhere(const ScratchDatabase& database, const QString& table);
    ~TableHeldElsewhere();
    TableHeldElsewhere(const TableHeldElsewhere&) = delete;
    TableHeldElsewhere& operator=(const TableHeldElsewhere&) = delete;

    // Ends the other session's transaction; the table is free when it returns.
    void release();

private:
    std::shared_ptr<data::Database> m_other;
};
