#pragma once

#include "field.h"
#include "value.h"

namespace data {

// A forward-readable set of rows with named, typed columns: what a report
// reads. A query is one; the report engine knows nothing else of the database.
class RowSource {
public:
    virtual ~RowSource() = default;

    virtual int columnCount() const = 0;
    virtual const FieldDef& column(int index) const = 0;
    // Column names compare without regard to letter case; -1 when absent.
    virtual int columnIndex(const QString& name) const = 0;

    virtual bool isOpen() const = 0;
    // Back to the first row (reads the rows again from the start).
    virtual void first() = 0;
    // True when there is no current row (no rows, or past the last).
    virtual bool eof() const = 0;
    virtual void next() = 0;
    virtual Value value(int column) const = 0;
    // Number of rows when known cheaply, else -1; reports show progress by it.
    virtual int rowCount() const { return -1; }
    // Lets go of what a read in progress holds in the engine (an unfinished
    // statement keeps a read lock that stops other programs from writing),
    // keeping the position and the current row; reading on takes up again
    // at the next row. A report calls it whenever it stops reading early.
    virtual void release() {}
};

} // namespace data
