/*
 * Keeps column definitions and rows in vectors and walks them with one integer position. first()
 * rewinds to row 0, next() advances until the position equals the row count (which is eof), and
 * value() reads the current row. The open flag is only what setOpen last set, true from the start,
 * and it does not limit reading.
 */
#pragma once

#include "data/row_source.h"

#include <vector>

namespace reports {

// Rows held in memory: for reports made from data the program computes
// itself, and for trying templates without a database.
class MemoryRowSource : public data::RowSource {
public:
    using Row = std::vector<data::Value>;

    explicit MemoryRowSource(std::vector<data::FieldDef> columns, std::vector<Row> rows = {})
        : m_columns(std::move(columns)), m_rows(std::move(rows)) {}

    void append(Row row) { m_rows.push_back(std::move(row)); }
    void setOpen(bool open) { m_open = open; }
    // How many times next() was called since the last first().
    int reads() const { return m_position; }

    int columnCount() const override { return static_cast<int>(m_columns.size()); }
    const data::FieldDef& column(int index) const override {
        // No bounds check: index must be in 0..columnCount()-1.
        return m_columns[static_cast<std::size_t>(index)];
    }
    int columnIndex(const QString& name) const override {
        // Names match ignoring case; with duplicate names the first wins, and an unknown name
        // gives -1.
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        return -1;
    }
    bool isOpen() const override { return m_open; }
    // The position also starts at 0, so a new source can be read without calling first().
    void first() override { m_position = 0; }
    bool eof() const override { return m_position >= static_cast<int>(m_rows.size()); }
    void next() override {
        if (!eof())
            ++m_position;
    }
    data::Value value(int column) const override {
        // Past the last row, or for a negative column, the value is null. A row shorter than the
        // column list also gives null for its missing columns, so rows may be ragged.
        if (eof() || column < 0)
            return data::Value();
        const Row& row = m_rows[static_cast<std::size_t>(m_position)];
        return static_cast<std::size_t>(column) < row.size() ? row[static_cast<std::size_t>(column)]
                                                             : data::Value();
    }
    int rowCount() const override { return static_cast<int>(m_rows.size()); }

private:
    std::vector<data::FieldDef> m_columns;
    std::vector<Row> m_rows;
    int m_position = 0;
    bool m_open = true;
};

} // namespace reports
