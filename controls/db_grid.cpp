#include "db_grid.h"

#include "confirm.h"
#include "error_box.h"
#include "field_input.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QTimer>

namespace controls {

namespace {

// The in-place editor: the first keystroke that changes the text starts the
// edit of the row, and is dropped when the row may not be edited.
class CellEditor : public QLineEdit {
public:
    CellEditor(DBGrid* grid, QWidget* parent) : QLineEdit(parent), m_grid(grid) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (input::changesText(e) && !m_grid->beginEditing())
            return;
        QLineEdit::keyPressEvent(e);
    }

private:
    DBGrid* m_grid;
};

} // namespace

class GridCellDelegate : public QStyledItemDelegate {
public:
    GridCellDelegate(DBGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* e = new CellEditor(m_grid, parent);
        e->setFrame(false);
        auto* model = static_cast<const DBGridModel*>(index.model());
        const int field = model->fieldOf(index.column());
        if (field >= 0)
            input::limitLength(e, model->dataset()->field(field));
        m_grid->editorOpened(e, index.column());
        return e;
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        m_grid->editorClosed();
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* e = static_cast<QLineEdit*>(editor);
        // What the user typed wins over a repaint of the row.
        const QString text = index.data(Qt::EditRole).toString();
        if (!e->isModified() && e->text() != text)
            e->setText(text);
    }

    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        auto* e = static_cast<QLineEdit*>(editor);
        if (!e->isModified())
            return;
        bool written = false;
        guarded([&] {
            m_grid->writeCell(index.column(), e->text());
            e->setModified(false);
            written = true;
        });
        if (!written)
            m_grid->refuseMove();
    }

private:
    DBGrid* m_grid;
};

DBGrid::DBGrid(QWidget* parent)
    : QTableView(parent), m_model(new DBGridModel(this)), m_delegate(new GridCellDelegate(this)) {
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::DoubleClicked);
    setShowGrid(true);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(DBGridModel::browseMark()) +
                                    10);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalHeader()->setHighlightSections(false);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { currentCellChanged(current); });
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* old, QWidget* now) { focusMoved(old, now); });
}

DBGrid::~DBGrid() {
    if (m_writerOf)
        m_writerOf->removeRecordWriter(this);
}

data::Dataset* DBGrid::dataset() const {
    return m_source ? m_source->dataset() : nullptr;
}

void DBGrid::setDataSource(data::DataSource* source) {
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    if (m_writerOf)
        m_writerOf->removeRecordWriter(this);
    m_source = source;
    m_writerOf = dataset();
    if (m_writerOf)
        m_writerOf->addRecordWriter(this);
    if (source) {
        m_links << connect(source, &data::DataSource::rowsChanged, this, [this] {
            datasetChanged();
        }) << connect(source, &data::DataSource::stateChanged, this, [this] {
            datasetChanged();
        }) << connect(source, &data::DataSource::fieldChanged, this, [this] { datasetChanged(); });
    }
    m_model->setDataset(dataset());
    applyDefaultWidths();
    followCurrent(0);
}

void DBGrid::setColumns(const QVector<GridColumn>& columns) {
    m_model->setColumns(columns);
    m_widthSet = QVector<bool>(columns.size(), false);
    applyDefaultWidths();
    followCurrent(0);
}

void DBGrid::setTitleFont(const QFont& font) {
    horizontalHeader()->setFont(font);
}

void DBGrid::setTitleColor(const QColor& color) {
    for (QHeaderView* h : {horizontalHeader(), verticalHeader()}) {
        QPalette p = h->palette();
        p.setColor(QPalette::Button, color);
        p.setColor(QPalette::Window, color);
        h->setPalette(p);
    }
}

void DBGrid::setBackgroundColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

QString DBGrid::cellText(int row, int column) const {
    return m_model->index(row, column).data(Qt::DisplayRole).toString();
}

QString DBGrid::indicatorText(int row) const {
    return m_model->headerData(row, Qt::Vertical, Qt::DisplayRole).toString();
}

// Each column starts at its field's usual width, never narrower than its
// title; once set, a width is the user's to change.
void DBGrid::applyDefaultWidths() {
    data::Dataset* ds = dataset();
    if (!ds || !ds->isActive())
        return;
    const QFontMetrics fm = fontMetrics();
    const QFontMetrics tm(horizontalHeader()->font());
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (c < m_widthSet.size() && m_widthSet[c])
            continue;
        const int field = m_model->fieldOf(c);
        if (field < 0)
            continue;
        const data::FieldDef& def = ds->field(field);
        int chars = 10;
        switch (def.type) {
        case data::FieldType::String:
            chars = def.size > 0 ? std::min(def.size, 40) : 20;
            break;
        case data::FieldType::Date:
            chars = 10;
            break;
        default:
            chars = 10;
            break;
        }
        // A field's default display width: so many average characters, or
        // its title when that is wider, with a small margin.
        const int width = std::max(chars * fm.averageCharWidth(),
                                   tm.horizontalAdvance(m_model->columns()[c].title)) +
                          4;
        setColumnWidth(c, width);
        if (c < m_widthSet.size())
            m_widthSet[c] = true;
    }
}

void DBGrid::datasetChanged() {
    {
        // Rows leaving the model move the view's current cell up to the last
        // row left; that is the view catching up, not the user choosing a
        // row, so the dataset must not follow it.
        const QScopedValueRollback<bool> following(m_following, true);
        m_model->sync();
    }
    applyDefaultWidths();
    followCurrent(currentIndex().isValid() ? currentIndex().column() : 0);
}

// Puts the current cell on the dataset's current row, keeping the column.
void DBGrid::followCurrent(int column) {
    data::Dataset* ds = dataset();
    const int row = ds && ds->isActive() ? ds->currentRow() : -1;
    if (m_model->columnCount() == 0)
        return;
    column = std::clamp(column, 0, m_model->columnCount() - 1);
    const QModelIndex target =
        row >= 0 && row < m_model->rowCount() ? m_model->index(row, column) : QModelIndex();
    if (currentIndex() == target)
        return;
    m_following = true;
    if (target.isValid()) {
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        scrollTo(target);
    } else {
        selectionModel()->clear();
    }
    m_following = false;
}

void DBGrid::currentCellChanged(const QModelIndex& current) {
    if (m_following || !current.isValid())
        return;
    data::Dataset* ds = dataset();
    if (!ds || !ds->isActive())
        return;
    if (current.row() != ds->currentRow()) {
        if (m_refusedWrite)
            m_refusedWrite = false;
        else
            guarded([&] {
                ds->updateRecord();
                ds->moveToRow(current.row());
            });
    }
    followCurrent(current.column());
}

void DBGrid::editorOpened(QLineEdit* editor, int column) {
    m_editor = editor;
    m_editorColumn = column;
}

void DBGrid::editorClosed() {
    m_editor = nullptr;
    m_editorColumn = -1;
}

bool DBGrid::beginEditing() {
    data::Dataset* ds = dataset();
    if (!ds || !ds->isActive() || ds->isReadOnly())
        return false;
    if (ds->isEditing())
        return true;
    if (!m_source->autoEdit())
        return false;
    bool ok = false;
    guarded([&] {
        ds->edit();
        ok = ds->isEditing();
    });
    return ok;
}

void DBGrid::writeCell(int column, const QString& text) {
    data::Dataset* ds = dataset();
    const int field = m_model->fieldOf(column);
    if (!ds || field < 0)
        return;
    const data::Value v = input::parse(ds->field(field), text);
    if (!ds->isEditing())
        ds->edit();
    ds->setValue(field, v);
}

// A cell is committed when the current cell changes, just before the grid
// would move the dataset; a refused value keeps the dataset where it is. The
// refusal only concerns the move under way.
void DBGrid::refuseMove() {
    m_refusedWrite = true;
    QTimer::singleShot(0, this, [this] { m_refusedWrite = false; });
}

// The dataset asks before posting: the open cell's text is written first.
void DBGrid::writeRecord() {
    if (m_editor && m_editor->isModified()) {
        writeCell(m_editorColumn, m_editor->text());
        m_editor->setModified(false);
    }
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
    data::Dataset* ds = dataset();
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (!ds || !ds->isActive()) {
        QTableView::keyPressEvent(event);
        return;
    }
    const bool canModify = !ds->isReadOnly();
    if (event->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
        if (canModify)
            guarded([&] {
                ds->updateRecord();
                ds->insert();
            });
        return;
    }
    if (event->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
        if (canModify && !ds->isEmpty())
            guarded([&] {
                if (DeleteConfirmation::ask(this))
                    ds->remove();
            });
        return;
    }
    if (event->key() == Qt::Key_Down && mods == Qt::NoModifier && !ds->isEmpty() &&
        ds->currentRow() == ds->rowCount() - 1) {
        // An untouched new row at the end stays the only one.
        if (canModify && !(ds->state() == data::Dataset::State::Insert && !ds->isModified()))
            guarded([&] {
                ds->updateRecord();
                ds->append();
            });
        return;
    }
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier && ds->isEditing()) {
        guarded([&] { ds->cancel(); });
        return;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex before = currentIndex();
    QTableView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex clicked = indexAt(event->position().toPoint());
    if (clicked.isValid() && clicked != before && currentIndex() == clicked)
        guarded([&] { emit cellClick(clicked.column()); });
}

bool DBGrid::ownsWidget(const QWidget* w) const {
    return w && (w == this || isAncestorOf(w));
}

// Leaving the grid for another control of the same window drops a new row
// nobody changed; a dialog or another window taking the focus does not.
void DBGrid::focusMoved(QWidget* old, QWidget* now) {
    if (!ownsWidget(old) || !now || ownsWidget(now) || now->window() != window())
        return;
    data::Dataset* ds = dataset();
    if (!ds || ds->state() != data::Dataset::State::Insert)
        return;
    guarded([&] {
        ds->updateRecord();
        if (ds->state() == data::Dataset::State::Insert && !ds->isModified())
            ds->cancel();
    });
}

} // namespace controls
