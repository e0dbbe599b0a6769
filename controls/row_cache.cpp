/*
 * Serves the rows RowCache keeps and reads a new slice on a miss; a dataset that throws marks the
 * cache failed, and it returns the empty row until setDataset or clear.
 */
#include "row_cache.h"

#include "data/errors.h"

#include <algorithm>

namespace controls {

void RowCache::setDataset(const data::Dataset* dataset) {
    m_dataset = dataset;
    clear();
}

void RowCache::clear() {
    m_from = 0;
    m_rows.clear();
    m_failed = false;
}

const data::Dataset::Row& RowCache::row(int index) {
    if (!m_dataset || index < 0 || m_failed || !m_dataset->isActive())
        return m_empty;
    if (index < m_from || index >= m_from + m_rows.size()) {
        m_from = std::max(0, index - m_margin);
        try {
            // A miss at index 100 with margin 24 reads 49 rows starting at row 76, so the margin
            // lies on both sides of the row asked for.
            m_rows = m_dataset->rows(m_from, index - m_from + m_margin + 1);
        } catch (const data::DatabaseError&) {
            m_rows.clear();
            m_failed = true;
        }
    }
    const int at = index - m_from;
    return at < m_rows.size() ? m_rows[at] : m_empty;
}

data::Value RowCache::value(int index, int field) {
    const auto& r = row(index);
    return field >= 0 && field < r.size() ? r[field] : data::Value();
}

} // namespace controls
