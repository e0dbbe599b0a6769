#pragma once

#include "db_grid_model.h"

#include "data/dataset.h"

#include <QPointer>
#include <QTableView>

class QLineEdit;

namespace controls {

class GridCellDelegate;

// The data grid: the rows of a data source in columns, the current row
// marked in the indicator column, cells edited in place.
//
// Keys: Insert opens a new row; the down arrow on the last row appends one;
// Ctrl+Delete deletes the current row once DeleteConfirmation agrees; Escape
// cancels the row being edited; Tab moves between cells, and from the last
// cell (Shift+Tab from the first) on to the next control, as Ctrl+Tab always
// does. Typing into a cell starts editing its row when the data source allows
// autoEdit. Leaving the grid drops a new row nobody changed; cancelling the
// row, by whatever means, drops the text of an open cell editor with it.
//
// The current cell and the dataset's current row follow each other, and the
// highlighted cell is always the current one: a move that drops a pending
// row shifts the rows under the mouse or the arrow key, and the highlight
// follows the row that became current, not the place that was pressed.
class DBGrid : public QTableView, private data::RecordWriter {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void setDataSource(data::DataSource* source);
    data::DataSource* dataSource() const { return m_source; }
    void setColumns(const QVector<GridColumn>& columns);
    const QVector<GridColumn>& columns() const { return m_model->columns(); }

    void setTitleFont(const QFont& font);
    void setTitleColor(const QColor& color);
    void setBackgroundColor(const QColor& color);

    // What a cell and the indicator show (tests read the grid through these).
    QString cellText(int row, int column) const;
    QString indicatorText(int row) const;

    // Writes typed text into the field of a column of the current row,
    // starting an edit when needed. Throws when the field cannot take it.
    void writeCell(int column, const QString& text);
    // Puts the dataset into edit state for typing; false when it may not.
    bool beginEditing();

signals:
    // A data cell was clicked and the grid moved to it from another cell.
    void cellClick(int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    friend class GridCellDelegate;
    void refuseMove();
    void editorOpened(QLineEdit* editor, int column);
    void editorClosed();
    // Tab or Ctrl+Tab that leaves the grid for the next (or previous)
    // control; false when the key stays inside.
    bool leavesByTab(const QKeyEvent* event) const;
    void leave(bool forward);
    void highlightCurrent();
    void writeRecord() override;
    void discardRecord() override;
    void datasetChanged();
    void followCurrent(int column);
    void currentCellChanged(const QModelIndex& current);
    void focusMoved(QWidget* old, QWidget* now);
    bool ownsWidget(const QWidget* w) const;
    void applyDefaultWidths();
    data::Dataset* dataset() const;

    DBGridModel* m_model;
    GridCellDelegate* m_delegate;
    QPointer<data::DataSource> m_source;
    QPointer<data::Dataset> m_writerOf;
    QVector<QMetaObject::Connection> m_links;
    QPointer<QLineEdit> m_editor;
    int m_editorColumn = -1;
    // Counts the moves to another cell the user made; a click raises
    // cellClick when it made one.
    int m_cellMoves = 0;
    bool m_following = false;
    bool m_refusedWrite = false;
    QVector<bool> m_widthSet;
};

} // namespace controls
