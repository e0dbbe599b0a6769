/*
 * Adapts a dataset's rows to a Qt table model for the grid. Each column's field name is resolved
 * to a field index when the dataset or the columns change, or on sync. Cell values are read
 * through the row cache: display text for painting, input text for editing. The row header shows a
 * mark only on the dataset's current row, chosen by the dataset's state. The model keeps its own
 * row count and field indexes, so sync must run after the dataset changes.
 */
#include "db_grid_model.h"

#include "field_input.h"

#include "data/display_text.h"
#include "data/errors.h"

namespace controls {

DBGridModel::DBGridModel(QObject* parent) : DatasetRowsModel(parent) {}

void DBGridModel::setDataset(data::Dataset* dataset) {
    beginResetModel();
    m_dataset = dataset;
    m_cache.setDataset(dataset);
    resolveFields();
    // A null or inactive dataset gives zero rows.
    m_rows = m_dataset && m_dataset->isActive() ? m_dataset->rowCount() : 0;
    endResetModel();
}

void DBGridModel::setColumns(const QVector<GridColumn>& columns) {
    beginResetModel();
    m_columns = columns;
    resolveFields();
    endResetModel();
}

void DBGridModel::resolveFields() {
    m_fields.clear();
    for (const auto& c : m_columns)
        m_fields << (m_dataset && m_dataset->isActive() ? m_dataset->findField(c.fieldName) : -1);
}

int DBGridModel::fieldOf(int column) const {
    return column >= 0 && column < m_fields.size() ? m_fields[column] : -1;
}

void DBGridModel::sync() {
    // Emptying the cache first means no row read before the change keeps its old values.
    m_cache.clear();
    resolveFields();
    const int rows = m_dataset && m_dataset->isActive() ? m_dataset->rowCount() : 0;
    resizeRows(rows);
    if (m_rows > 0) {
        // The whole table is reported changed because any row's values may differ; std::max keeps
        // the column valid when there are no columns (5 rows, 0 columns gives index(4, 0)).
        emit dataChanged(index(0, 0), index(m_rows - 1, std::max(0, columnCount() - 1)));
        // The indicator follows the current row, so every row header is refreshed, not only the
        // old and new current rows.
        emit headerDataChanged(Qt::Vertical, 0, m_rows - 1);
    }
}

int DBGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int DBGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DBGridModel::data(const QModelIndex& index, int role) const {
    // A row past the model's own count, or a missing dataset, yields an empty variant rather than
    // reading the cache.
    if (!index.isValid() || index.row() >= m_rows || !m_dataset)
        return {};
    const int field = fieldOf(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        if (field < 0)
            return QString();
        const data::FieldDef& def = m_dataset->field(field);
        const data::Value v = m_cache.value(index.row(), field);
        // Painting gets the field's display text, while an opening editor gets the text from
        // input::editText for the same value.
        return role == Qt::DisplayRole ? data::display::text(def, v) : input::editText(def, v);
    }
    case Qt::BackgroundRole: {
        const QColor& c = m_columns[index.column()].background;
        // An invalid colour returns no value, so the view's own background shows.
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case Qt::TextAlignmentRole:
        if (field >= 0 && m_dataset->field(field).isNumeric())
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? m_columns[section].title : QString();
    // Only the current row gets a mark; currentRow gives -1 on a read error, so then no row
    // matches.
    if (!m_dataset || section != currentRow())
        return QString();
    switch (m_dataset->state()) {
    case data::Dataset::State::Edit:
        return editMark();
    case data::Dataset::State::Insert:
        return insertMark();
    default:
        return browseMark();
    }
}

// Asked while the header paints, where nothing may throw: a row whose place
// cannot be read has no mark, as the rows the cache cannot read show empty.
int DBGridModel::currentRow() const {
    try {
        return m_dataset->currentRow();
    } catch (const data::DatabaseError&) {
        return -1;
    }
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int field = fieldOf(index.column());
    // A cell is editable only when the model allows editing, the column has a field, and neither
    // the dataset nor the field is read-only.
    if (m_editable && m_dataset && field >= 0 && !m_dataset->isReadOnly() &&
        !m_dataset->field(field).readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

} // namespace controls
