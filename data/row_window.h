#pragma once

#include "cursor_sql.h"
#include "value.h"

#include <QVector>

#include <cstdint>
#include <optional>

namespace data {

// A stored row as a cursor reads it: where it stands in the order, and the
// values of the cursor's fields.
struct StoredRow {
    CursorKey key;
    QVector<Value> values;
};

// The stored rows a grid last asked for, as its cursor read them: a run of the
// range's rows from an index on, and the number of rows in the range once that
// is known. The cursor does the reading; the window keeps the rows, finds
// them by index, and takes in a row the cursor wrote where it can tell its
// place. Whatever it cannot follow (a move, a read again) clears it.
class RowWindow {
public:
    // Forgets the rows and the count.
    void clear();
    // Forgets the rows and keeps the count: the grid asks for others.
    void dropRows();

    // The number of rows in the range, once known.
    std::optional<int> count() const { return m_count; }
    void setCount(int n) { m_count = n; }

    // From now on the window holds these rows, the first at index `start`.
    void hold(int start, QVector<StoredRow> rows);
    // Whether the rows from index `from` up to `to` are all held.
    bool holds(int from, int to) const;
    // The row held at an index; nullptr when there is none.
    const StoredRow* at(int index) const;
    // Puts a row read again over the one held at index; false when none is.
    bool replace(int index, StoredRow row);

    // For rows that follow their row ids (a range whose order is the range
    // column alone): takes in a written row, a new one (inserted; the count
    // grows by one) or a held one written again, where its id says it stands.
    // Its index; none when the window cannot tell, and then it is cleared.
    std::optional<int> place(const StoredRow& row, bool inserted);

private:
    // Whether the window tells where a row of this id stands: the count is
    // known, and the id falls among the rows held, or beyond them at an end
    // of the range they reach.
    bool places(std::int64_t rowId) const;

    std::optional<int> m_count;
    int m_start = 0;
    QVector<StoredRow> m_rows;
    bool m_valid = false; // the rows are as read (a window may hold none)
};

} // namespace data
