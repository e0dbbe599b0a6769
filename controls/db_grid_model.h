#pragma once

#include "dataset_rows_model.h"

#include "row_cache.h"

#include "data/dataset.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QVector>

namespace controls {

// One column of a data grid: the field it shows, its title, and its own
// background (invalid: the grid's).
struct GridColumn {
    QString fieldName;
    QString title;
    QColor background;
};

// The rows of a grid's data source as a table model. Reads rows through a
// small RowCache, so only the rows being painted are read. The row header
// carries the indicator: the current row, and whether it is being edited or
// inserted.
class DBGridModel : public DatasetRowsModel<QAbstractTableModel> {
    Q_OBJECT
public:
    explicit DBGridModel(QObject* parent = nullptr);

    void setDataset(data::Dataset* dataset);
    data::Dataset* dataset() const { return m_dataset; }
    void setColumns(const QVector<GridColumn>& columns);
    const QVector<GridColumn>& columns() const { return m_columns; }
    // The dataset's field shown in a column; -1 when it has no such field.
    int fieldOf(int column) const;
    void setEditable(bool on) { m_editable = on; }

    // Brings the model in line with the dataset after any change.
    void sync();

    // Indicator glyphs: current row browsing, editing, inserting.
    static QString browseMark() { return QStringLiteral("▶"); }
    static QString editMark() { return QStringLiteral("I"); }
    static QString insertMark() { return QStringLiteral("*"); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void resolveFields();
    int currentRow() const;

    QPointer<data::Dataset> m_dataset;
    QVector<GridColumn> m_columns;
    QVector<int> m_fields;
    bool m_editable = true;
    mutable RowCache m_cache;
};

} // namespace controls
