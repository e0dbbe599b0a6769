#include "db_grid.h"

#include "confirm.h"
#include "error_box.h"
#include "field_input.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTimer>

#include <utility>

namespace controls {

namespace {

bool isBackward(const QKeyEvent* e) {
    return e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
}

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

// The cells' texts as laid out once: a grid repaints the same few names,
// dates and prices on every move, and laying text out is most of a repaint.
// The texts of the last repaints are kept, two generations of them, so that
// what is kept stays small however many rows go by.
class ShapedTexts {
public:
    const QStaticText& of(const QString& text, const QFont& font) {
        if (font != m_font) {
            m_recent.clear();
            m_older.clear();
            m_font = font;
        }
        if (const auto it = m_recent.constFind(text); it != m_recent.cend())
            return *it;
        if (m_recent.size() >= kGeneration) {
            m_older = std::exchange(m_recent, {});
        }
        QStaticText shaped = m_older.take(text);
        if (shaped.text().isNull()) {
            shaped.setText(text);
            shaped.setTextFormat(Qt::PlainText);
            shaped.prepare(QTransform(), font);
        }
        return *m_recent.insert(text, shaped);
    }

private:
    // More than the cells of one repaint (20 rows of 7 columns in the main
    // window).
    static constexpr qsizetype kGeneration = 160;
    QFont m_font;
    QHash<QString, QStaticText> m_recent;
    QHash<QString, QStaticText> m_older;
};

class GridCellDelegate : public QStyledItemDelegate {
public:
    GridCellDelegate(DBGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // A cell of one line of text that fits is drawn as the style draws it,
    // its text from the layout kept; anything else the style draws whole.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const auto plain = QStyleOptionViewItem::HasDecoration |
                           QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::WrapText;
        // Light text on the highlight is blended otherwise by the kept layout
        // than by the style's: the selected cells (a row at most) are the style's.
        if (opt.text.isEmpty() || (opt.features & plain) ||
            (opt.state & (QStyle::State_Editing | QStyle::State_Selected)) ||
            opt.text.contains(QChar::LineFeed) || opt.text.contains(QChar::LineSeparator)) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            return;
        }
        // The cell's text takes the cell, as it has no decoration or check;
        // asked with the text, the style would lay it out to size it.
        const QString text = std::exchange(opt.text, QString());
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                                   .adjusted(margin, 0, -margin, 0);
        const QStaticText& shaped = m_texts.of(text, opt.font);
        const QSizeF size = shaped.size();
        if (size.width() > textRect.width()) {
            opt.text = text;
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            return;
        }
        QPalette::ColorGroup group =
            opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
            group = QPalette::Inactive;
        const QColor pen = opt.palette.color(group, QPalette::Text);
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const Qt::Alignment align = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
        qreal x = textRect.left();
        if (align & Qt::AlignRight)
            x = textRect.left() + textRect.width() - size.width();
        else if (align & Qt::AlignHCenter)
            x = textRect.left() + (textRect.width() - size.width()) / 2;
        const QRect lines =
            QStyle::alignedRect(opt.direction, align & Qt::AlignVertical_Mask,
                                QSize(textRect.width(), int(size.height())), textRect);
        painter->save();
        painter->setPen(pen);
        painter->setFont(opt.font);
        painter->drawStaticText(QPointF(x, lines.top()), shaped);
        painter->restore();
    }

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
        // An editor whose row went away is hidden with the focus still in it;
        // the focus goes back to the grid, so typing never lands in an editor
        // the grid has let go.
        const bool hadFocus = QApplication::focusWidget() == editor;
        QStyledItemDelegate::destroyEditor(editor, index);
        if (hadFocus)
            m_grid->setFocus(Qt::OtherFocusReason);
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
        if (!commit(static_cast<QLineEdit*>(editor), index.column()))
            m_grid->refuseMove();
    }

protected:
    // Tab that leaves the grid from the editor: the typed text is written
    // first, and a refused text keeps the editor open.
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* editor = qobject_cast<QLineEdit*>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (m_grid->leavesByTab(key)) {
                if (commit(editor, m_grid->m_editorColumn)) {
                    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                    m_grid->leave(!isBackward(key));
                }
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    // Writes what the editor holds; false when the field refused it.
    bool commit(QLineEdit* e, int column) const {
        if (!e->isModified())
            return true;
        bool written = false;
        guarded([&] {
            m_grid->writeCell(column, e->text());
            e->setModified(false);
            written = true;
        });
        return written;
    }

    DBGrid* m_grid;
    mutable ShapedTexts m_texts;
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
    bool moved = true;
    if (current.row() != ds->currentRow()) {
        moved = false;
        if (m_refusedWrite)
            m_refusedWrite = false;
        else
            guarded([&] {
                ds->updateRecord();
                ds->moveToRow(current.row());
                moved = true;
            });
    }
    if (moved)
        ++m_cellMoves;
    followCurrent(current.column());
}

// The base class selects the cell at the place pressed, or the one the key
// moved to, after the dataset has moved; when a pending row was dropped on
// the way the rows shifted, and that place holds another row.
void DBGrid::highlightCurrent() {
    QItemSelectionModel* selection = selectionModel();
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        if (selection->hasSelection())
            selection->clearSelection();
        return;
    }
    if (selection->selectedIndexes() != QModelIndexList{current})
        selection->select(current, QItemSelectionModel::ClearAndSelect);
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
    if (!ds->isEditing() && !m_source->autoEdit())
        return false;
    return input::claimRow(ds);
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

// The row was cancelled: the open editor goes without writing, as Escape in
// it would, so its text can never reach the row that is current later.
void DBGrid::discardRecord() {
    if (!m_editor)
        return;
    QLineEdit* editor = m_editor;
    editor->setModified(false);
    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

bool DBGrid::leavesByTab(const QKeyEvent* event) const {
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (!tab || (event->modifiers() & (Qt::AltModifier | Qt::MetaModifier)))
        return false;
    if (event->modifiers() & Qt::ControlModifier)
        return true;
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return true;
    const int lastRow = m_model->rowCount() - 1;
    const int lastColumn = m_model->columnCount() - 1;
    if (isBackward(event))
        return current.row() == 0 && current.column() == 0;
    return current.row() == lastRow && current.column() == lastColumn;
}

void DBGrid::leave(bool forward) {
    QWidget::focusNextPrevChild(forward);
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
    data::Dataset* ds = dataset();
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (leavesByTab(event)) {
        leave(!isBackward(event));
        return;
    }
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
    highlightCurrent();
}

void DBGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex clicked = indexAt(event->position().toPoint());
    const int movesBefore = m_cellMoves;
    QTableView::mousePressEvent(event);
    highlightCurrent();
    if (event->button() == Qt::LeftButton && clicked.isValid() && m_cellMoves != movesBefore)
        guarded([&] { emit cellClick(clicked.column()); });
}

void DBGrid::mouseMoveEvent(QMouseEvent* event) {
    QTableView::mouseMoveEvent(event);
    highlightCurrent();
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
