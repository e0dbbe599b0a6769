#pragma once

#include "data/dataset.h"

namespace controls {

// The few rows of a dataset a view is painting, read as one slice around the
// row asked for. A grid over thousands of rows thus reads only what it shows
// plus a margin; any change of the dataset drops the slice.
// Rows are read while the view paints, where nothing may throw: rows that
// cannot be read (the server gone a moment, the table dropped) show empty,
// and are not asked for again until the dataset changes; the next action of
// the user reads again and meets the failure, if it lasts.
class RowCache {
public:
    explicit RowCache(int margin = 24) : m_margin(margin) {}

    void setDataset(const data::Dataset* dataset);
    // The row at a display index; an empty row when there is none.
    const data::Dataset::Row& row(int index);
    // NULL when the row or the field is absent.
    data::Value value(int index, int field);
    void clear();

private:
    const data::Dataset* m_dataset = nullptr;
    int m_margin;
    int m_from = 0;
    QVector<data::Dataset::Row> m_rows;
    bool m_failed = false;
    data::Dataset::Row m_empty;
};

} // namespace controls
