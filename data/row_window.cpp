/*
 * Keeps a run of stored rows from a start index, plus the range's row count once it is known.
 * Lookups go by offset from the start. place() slots a written row in by row id and clears the
 * whole window whenever that row's position cannot be told.
 */
#include "row_window.h"

#include <algorithm>

namespace data {

void RowWindow::clear() {
    m_count.reset();
    dropRows();
}

void RowWindow::dropRows() {
    m_valid = false;
    m_rows.clear();
}

void RowWindow::hold(int start, QVector<StoredRow> rows) {
    m_start = start;
    m_rows = std::move(rows);
    m_valid = true;
}

// An empty span counts as held: with rows held at s, holds(s, s) is true even when no rows are
// held.
bool RowWindow::holds(int from, int to) const {
    return m_valid && from >= m_start && to <= m_start + int(m_rows.size());
}

const StoredRow* RowWindow::at(int index) const {
    const int i = index - m_start;
    if (!m_valid || i < 0 || i >= int(m_rows.size()))
        return nullptr;
    return &m_rows[i];
}

bool RowWindow::replace(int index, StoredRow row) {
    if (!at(index))
        return false;
    m_rows[index - m_start] = std::move(row);
    return true;
}

bool RowWindow::places(std::int64_t rowId) const {
    if (!m_count)
        return false;
    // An empty range takes any row. That row becomes the only row of a new window at index 0.
    if (*m_count == 0)
        return true;
    if (!m_valid || m_rows.isEmpty())
        return false;
    // An id before the first held row is placed only when the window starts at index 0, and an id
    // after the last only when it reaches the count. E.g. rows 0–9 of 20 with ids 5..50: id 3
    // places, id 60 does not.
    const bool fromStart = m_start == 0;
    const bool toEnd = m_start + int(m_rows.size()) == *m_count;
    return (fromStart || rowId > m_rows.front().key.rowId) &&
           (toEnd || rowId < m_rows.back().key.rowId);
}

std::optional<int> RowWindow::place(const StoredRow& row, bool inserted) {
    if (!places(row.key.rowId)) {
        clear();
        return std::nullopt;
    }
    if (*m_count == 0)
        hold(0, {});
    // The binary search relies on the held rows being sorted by ascending row id. index is where
    // the id stands or would go.
    const auto at =
        std::lower_bound(m_rows.begin(), m_rows.end(), row.key.rowId,
                         [](const StoredRow& r, std::int64_t id) { return r.key.rowId < id; });
    const int index = int(at - m_rows.begin());
    if (inserted) {
        m_rows.insert(index, row);
        m_count = *m_count + 1;
    } else if (at != m_rows.end() && at->key.rowId == row.key.rowId) {
        *at = row;
    } else {
        // Not inserted and no held row has that id, so where it went cannot be told.
        clear();
        return std::nullopt;
    }
    return m_start + index;
}

} // namespace data
