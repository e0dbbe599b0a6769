/*
 * Implements the lookup drop-down. It follows a bound field's value by moving the list dataset to
 * the row with that key and showing the row's list field, and it writes a chosen row's key back
 * into the bound field. connectSources wires both data sources' signals to follow and to the list
 * model. openList builds the popup once, filters its key and mouse events through this widget, and
 * makes the list cursor follow the highlight. closeList or popupHidden end an open list and raise
 * closeUp. Handlers that reach the data layer run inside guarded, and m_open is the state the key,
 * mouse and focus paths check first.
 */
#include "db_lookup_combo_box.h"

#include "error_box.h"

#include "data/display_text.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionComboBox>

namespace controls {

namespace {
// Integer and float keys compare by number, so an integer 3 and a float 3.0 count as the same key;
// any other pair uses Value's own equality.
bool sameKey(const data::Value& a, const data::Value& b) {
    using K = data::Value::Kind;
    const bool an = a.kind() == K::Integer || a.kind() == K::Float;
    const bool bn = b.kind() == K::Integer || b.kind() == K::Float;
    if (an && bn)
        return a.number() == b.number();
    return a == b;
}

bool isLetterKey(const QKeyEvent* e) {
    // With Control, Alt or Meta held the key is a shortcut, not search text; Shift alone still
    // types.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString t = e->text();
    // Only a printable first character counts, so keys that carry control characters never start a
    // search.
    return !t.isEmpty() && t.at(0).isPrint();
}

bool isAltArrow(const QKeyEvent* e) {
    // Alt+Up, Alt+Down or a plain F4; F4 with Alt held is left alone.
    return ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) &&
            (e->modifiers() & Qt::AltModifier)) ||
           (e->key() == Qt::Key_F4 && !(e->modifiers() & Qt::AltModifier));
}
} // namespace

DBLookupComboBox::DBLookupComboBox(QWidget* parent)
    : QWidget(parent), m_model(new LookupListModel(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    QPalette p = palette();
    // The window colour is set to the base colour so the whole box shows the field colour.
    p.setColor(QPalette::Window, p.color(QPalette::Base));
    setPalette(p);
}

DBLookupComboBox::~DBLookupComboBox() {
    // The list belongs to this control; no close-up for a control that goes.
    m_open = false;
}

data::Dataset* DBLookupComboBox::boundDataset() const {
    return m_source ? m_source->dataset() : nullptr;
}

data::Dataset* DBLookupComboBox::listDataset() const {
    return m_listSource ? m_listSource->dataset() : nullptr;
}

int DBLookupComboBox::boundField() const {
    data::Dataset* ds = boundDataset();
    // Resolved by name on every call; -1 when there is no dataset or it is inactive, and callers
    // test for that.
    return ds && ds->isActive() ? ds->findField(m_fieldName) : -1;
}

int DBLookupComboBox::keyField() const {
    data::Dataset* ds = listDataset();
    return ds && ds->isActive() ? ds->findField(m_keyFieldName) : -1;
}

int DBLookupComboBox::listField() const {
    data::Dataset* ds = listDataset();
    return ds && ds->isActive() ? ds->findField(m_listFieldName) : -1;
}

bool DBLookupComboBox::listReady() const {
    return keyField() >= 0 && listField() >= 0;
}

void DBLookupComboBox::bind(data::DataSource* source, const QString& fieldName) {
    m_source = source;
    m_fieldName = fieldName;
    connectSources();
}

void DBLookupComboBox::setList(data::DataSource* listSource, const QString& keyField,
                               const QString& listField) {
    m_listSource = listSource;
    m_keyFieldName = keyField;
    m_listFieldName = listField;
    connectSources();
}

void DBLookupComboBox::connectSources() {
    // Old connections go first, so calling bind and setList again never stacks duplicate handlers.
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    if (m_source) {
        m_links << connect(m_source, &data::DataSource::fieldChanged, this, [this](int field) {
            guarded([&] {
                // A negative field index is followed without forcing, so the key is looked up
                // again only if it changed; a change to the bound field always forces the lookup.
                if (field < 0)
                    follow(false);
                else if (field == boundField())
                    follow(true); // every write looks the key up, even an equal one
            });
        });
        m_links << connect(m_source, &data::DataSource::rowsChanged, this,
                           [this] { guarded([&] { follow(false); }); });
        m_links << connect(m_source, &data::DataSource::stateChanged, this,
                           [this] { guarded([&] { follow(false); }); });
    }
    if (m_listSource) {
        m_links << connect(m_listSource, &data::DataSource::rowsChanged, this, [this] {
            // Re-read only while open; a closed list is refreshed and rebound when it next opens.
            if (m_open)
                m_model->sync();
        });
        m_links << connect(m_listSource, &data::DataSource::stateChanged, this,
                           [this](data::Dataset::State s) {
                               // The list field index is -1 while the list dataset is inactive, so
                               // the model is rebound on every state change; back in Browse, the
                               // shown text is looked up again.
                               m_model->setDataset(listDataset(), listField());
                               if (s == data::Dataset::State::Browse && m_source)
                                   guarded([&] { follow(true); });
                           });
    }
    m_model->setDataset(listDataset(), listField());
    // Cleared so that no unforced follow after rebinding can skip on a key equal to the old one.
    m_followed = false;
    if (m_source)
        guarded([&] { follow(true); });
    update();
}

// Looks the bound field's value up in the list, when it changed (or always,
// when forced by a write).
void DBLookupComboBox::follow(bool force) {
    data::Dataset* ds = boundDataset();
    const int f = boundField();
    // With no bound field the value is null, which shows empty text.
    const data::Value v = f >= 0 ? ds->value(f) : data::Value();
    // An unforced follow with the same key returns early and leaves the list cursor where it is.
    if (!force && m_followed && sameKey(v, m_value))
        return;
    m_followed = true;
    m_value = v;
    QString text;
    data::Dataset* list = listDataset();
    // Bound value 7 with a list row whose key is 7 and whose list field is "Red" gives "Red". A
    // null value, an unready list or no match leaves the text empty.
    if (!v.isNull() && listReady() && list->moveToMatch(keyField(), v))
        text = data::display::text(list->field(listField()), list->value(listField()));
    if (text != m_text) {
        m_text = text;
        update();
    }
}

void DBLookupComboBox::choose(int row) {
    data::Dataset* list = listDataset();
    // Rows outside the list, or a list without key and list fields, choose nothing.
    if (!listReady() || row < 0 || row >= list->rowCount())
        return;
    // The list cursor is moved first so it stays on the chosen row; rows(row, 1) then reads that
    // row's values.
    if (list->currentRow() != row)
        list->moveToRow(row);
    const auto found = list->rows(row, 1);
    if (found.isEmpty())
        return;
    const data::Value key = found.first().value(keyField());
    if (m_source) {
        data::Dataset* ds = boundDataset();
        if (!ds)
            return;
        const int f = ds->fieldIndex(m_fieldName);
        // Not editing and no autoEdit means nothing is written and clicked is not raised. An empty
        // dataset gets a new row; otherwise the current row is edited.
        if (!ds->isEditing()) {
            if (!m_source->autoEdit())
                return;
            if (ds->isEmpty())
                ds->insert();
            else
                ds->edit();
        }
        // m_value and m_text are not set here; that is left to follow, which the source's
        // fieldChanged for the bound field forces.
        ds->setValue(f, key);
    } else {
        // Bound to no field, the control keeps the chosen key and its text itself.
        m_value = key;
        m_text = data::display::text(list->field(listField()), found.first().value(listField()));
        update();
    }
    emit clicked();
}

// The list row of the value shown; -1 when it has none.
int DBLookupComboBox::keyRow() const {
    if (m_value.isNull() || !listReady())
        return -1;
    // The list's row for the shown key, found without moving the list cursor.
    return listDataset()->findRow(keyField(), m_value);
}

int DBLookupComboBox::stepTarget(int delta) const {
    const int count = listReady() ? listDataset()->rowCount() : 0;
    if (count == 0)
        return -1;
    // An open list steps from its highlight, otherwise from the shown value's row. With 5 rows and
    // the value on row 3, Down gives 4; on row 4 Down stays 4; with no row found the first row is
    // taken.
    const int from = m_open && listView()->currentIndex().isValid()
                         ? listView()->currentIndex().row()
                         : keyRow();
    if (from < 0)
        return 0;
    return std::clamp(from + delta, 0, count - 1);
}

int DBLookupComboBox::searchRow(const QString& letters) {
    if (!listReady())
        return -1;
    const QString wanted = m_search.next(letters);
    if (wanted.isEmpty())
        return -1;
    const int row = listDataset()->findPrefix(listField(), wanted);
    // The prefix is kept as the search's state only when some row starts with it.
    if (row >= 0)
        m_search.keep(wanted);
    return row;
}

void DBLookupComboBox::typed(const QString& letters) {
    const int row = searchRow(letters);
    if (row < 0)
        return;
    if (m_open) {
        highlight(row);
    } else if (m_closedKeysOpenList) {
        // The letters typed so far go on counting in the list just opened.
        const QString letters = m_search.typed();
        // openList resets the search, which is why the letters are read before it and put back
        // after it.
        openList();
        m_search.keep(letters);
        highlight(row);
    } else {
        // Closed list without the option: the found row is chosen at once.
        choose(row);
    }
}

QListView* DBLookupComboBox::listView() const {
    return m_popup ? m_popup->view() : nullptr;
}

int DBLookupComboBox::visibleListRows() const {
    return m_open ? m_shownRows : 0;
}

void DBLookupComboBox::setDropDownRows(int rows) {
    // At least one row, whatever is asked.
    m_dropDownRows = std::max(1, rows);
}

void DBLookupComboBox::openList() {
    if (m_open || !listReady())
        return;
    // The list shows the rows as they are now: a row another window deleted
    // since the list last read them would shift every row below it, and a
    // click would choose the row under the one it named.
    listDataset()->refresh();
    // Built on the first open and reused. Filters on the view (keys) and on its viewport (mouse
    // releases) route both to eventFilter.
    if (!m_popup) {
        m_popup = new LookupPopup(this);
        m_popup->view()->setModel(m_model);
        m_popup->view()->installEventFilter(this);
        m_popup->view()->viewport()->installEventFilter(this);
        connect(m_popup, &LookupPopup::hidden, this, [this] { popupHidden(); });
        connect(m_popup->view()->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& current) {
                    // m_highlighting suppresses this while highlight sets the index itself;
                    // highlight moves the user makes inside the list go to highlightMoved, which
                    // moves the list cursor.
                    if (!m_highlighting && current.isValid())
                        highlightMoved(current.row());
                });
    }
    // Rebound on each open, since the refresh may change the rows and the field index.
    m_model->setDataset(listDataset(), listField());
    // Font height plus 2, the same row height that placePopup sizes the popup with.
    m_model->setItemHeight(fontMetrics().height() + 2);
    QListView* view = m_popup->view();
    view->setFont(font());
    QPalette pal = view->palette();
    pal.setColor(QPalette::Base, palette().color(QPalette::Base));
    view->setPalette(pal);
    m_search.reset();
    m_open = true;
    placePopup();
    // The list opens on the value shown, not where the highlight was left.
    highlight(keyRow());
    m_popup->show();
    m_popup->raise();
    // PopupFocusReason keeps focusOutEvent from closing the list as the view takes the focus.
    view->setFocus(Qt::PopupFocusReason);
    update();
}

// Below the box when the list fits there, else above it when it fits there;
// when it fits on neither side it takes the side with more room and shows
// as many rows as that room holds, as desktop lists do.
void DBLookupComboBox::placePopup() {
    // With rowHeight 16 and lineWidth 1 the frame is 4. A 20-row list with 7 drop-down rows wants
    // 116. With 100 free below and 300 above it goes up. With 100 below and 80 above it stays
    // below with (100 - 4) / 16 = 6 rows.
    const int rowHeight = fontMetrics().height() + 2;
    const int frame = 2 * (m_popup->lineWidth() + 1);
    int rows = std::max(1, std::min(m_model->rowCount(), m_dropDownRows));
    const QPoint top = mapToGlobal(QPoint(0, 0));
    QPoint at(top.x(), top.y() + height());
    if (const QScreen* screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        const int below = avail.bottom() + 1 - at.y();
        const int above = top.y() - avail.top();
        const int wanted = rows * rowHeight + frame;
        // Up only when below is too small and above either fits or has more room.
        const bool up = wanted > below && (wanted <= above || above > below);
        const int room = up ? above : below;
        if (wanted > room)
            rows = std::max(1, (room - frame) / rowHeight);
        if (up)
            at.setY(top.y() - (rows * rowHeight + frame));
        at.setX(
            std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - width())));
    }
    // Recorded for visibleListRows.
    m_shownRows = rows;
    m_popup->setGeometry(QRect(at, QSize(width(), rows * rowHeight + frame)));
}

void DBLookupComboBox::closeList(bool accept) {
    if (!m_open)
        return;
    // Cleared before hiding, so if the popup's hidden signal fires during hide, popupHidden
    // returns without a second closeUp.
    m_open = false;
    // The letters typed in the list were for it: the next typing starts afresh.
    m_search.reset();
    // The highlighted row is read before the popup hides.
    const QModelIndex current = listView()->currentIndex();
    const int row = accept && current.isValid() ? current.row() : -1;
    m_popup->hide();
    update();
    // choose runs before closeUp, so clicked comes first. closeUp's argument says whether a row
    // was taken, not whether choose wrote anything.
    guarded([&] {
        if (row >= 0)
            choose(row);
        emit closeUp(row >= 0);
    });
}

// Reached when the popup hides without closeList; the list ends here with no choice.
void DBLookupComboBox::popupHidden() {
    if (!m_open)
        return;
    m_open = false;
    m_search.reset();
    update();
    guarded([&] { emit closeUp(false); });
}

// Sets the list's highlight without moving the list cursor (it is there).
void DBLookupComboBox::highlight(int row) {
    QListView* view = listView();
    if (!view)
        return;
    // An out-of-range row, such as -1 from keyRow, clears the highlight with the currentChanged
    // handler held off.
    if (row < 0 || row >= m_model->rowCount()) {
        m_highlighting = true;
        view->selectionModel()->clear();
        m_highlighting = false;
        return;
    }
    const QModelIndex idx = m_model->index(row);
    const bool moves = listDataset() && listDataset()->currentRow() != row;
    // m_highlighting stays false only when the list cursor is on another row, so the
    // currentChanged handler then moves the cursor to this row.
    m_highlighting = !moves;
    view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
    m_highlighting = false;
    view->scrollTo(idx);
}

void DBLookupComboBox::highlightMoved(int row) {
    guarded([&] {
        data::Dataset* list = listDataset();
        // No move when the list cursor is already on the row.
        if (list && list->currentRow() != row)
            list->moveToRow(row);
    });
}

bool DBLookupComboBox::popupKey(QKeyEvent* e) {
    if (isAltArrow(e)) {
        closeList(true);
        return true;
    }
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        closeList(true);
        return true;
    case Qt::Key_Escape:
        // Escape also drops the letters typed, then closes without choosing.
        m_search.reset();
        closeList(false);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab closes without choosing and is consumed, so the focus stays on this control.
        closeList(false);
        return true;
    case Qt::Key_Backspace:
        // Backspace restarts the search rather than removing one letter.
        m_search.reset();
        return true;
    default:
        break;
    }
    if (isLetterKey(e)) {
        guarded([&] { typed(e->text()); });
        return true;
    }
    return false;
}

bool DBLookupComboBox::eventFilter(QObject* watched, QEvent* event) {
    // Keys popupKey does not take, such as the plain arrows, go on to the view and move its
    // highlight.
    if (m_popup && watched == m_popup->view() && event->type() == QEvent::KeyPress)
        return popupKey(static_cast<QKeyEvent*>(event));
    if (m_popup && watched == m_popup->view()->viewport() &&
        event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        // The release of a left click on an item chooses it; a release on empty space below the
        // items does nothing.
        if (me->button() == Qt::LeftButton && m_open) {
            const QModelIndex idx = m_popup->view()->indexAt(me->position().toPoint());
            if (idx.isValid()) {
                // Made current first, because closeList takes the view's current row.
                if (m_popup->view()->currentIndex() != idx)
                    m_popup->view()->setCurrentIndex(idx);
                closeList(true);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DBLookupComboBox::keyPressEvent(QKeyEvent* e) {
    if (isAltArrow(e)) {
        if (m_open)
            closeList(true);
        else
            guarded([&] { openList(); });
        return;
    }
    // The keypad modifier is ignored, so keypad arrows step too.
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && mods == Qt::NoModifier) {
        guarded([&] {
            const int target = stepTarget(e->key() == Qt::Key_Up ? -1 : 1);
            if (target < 0)
                return;
            // With the option set, the list opens with its highlight on the target and nothing is
            // chosen yet.
            if (m_closedKeysOpenList) {
                openList();
                highlight(target);
            } else {
                choose(target);
            }
        });
        return;
    }
    if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Escape) {
        // Either key restarts the search.
        m_search.reset();
        if (e->key() == Qt::Key_Escape)
            e->ignore(); // a dialog still closes on Escape
        return;
    }
    if (isLetterKey(e)) {
        guarded([&] { typed(e->text()); });
        return;
    }
    QWidget::keyPressEvent(e);
}

void DBLookupComboBox::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    // A left click takes the focus, then opens the list or closes it without choosing.
    setFocus(Qt::MouseFocusReason);
    if (m_open)
        closeList(false);
    else
        guarded([&] { openList(); });
}

void DBLookupComboBox::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    update();
}

void DBLookupComboBox::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    // The focus going to the popup's view keeps the list open; any other loss closes it without a
    // choice.
    if (e->reason() != Qt::PopupFocusReason)
        closeList(false);
    update();
}

void DBLookupComboBox::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    closeList(false);
}

void DBLookupComboBox::setBackgroundColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    p.setColor(QPalette::Window, color);
    setPalette(p);
    update();
}

void DBLookupComboBox::setCharHeight(int pixels) {
    QFont f = font();
    // setCharHeight(8) gives an 11-pixel font.
    f.setPixelSize(std::max(pixels, SmallestLegiblePixels));
    setFont(f);
    updateGeometry();
}

QSize DBLookupComboBox::sizeHint() const {
    // 145 wide; the height is the font height plus 8, but at least 21.
    return QSize(145, std::max(21, fontMetrics().height() + 8));
}

QSize DBLookupComboBox::minimumSizeHint() const {
    return QSize(40, fontMetrics().height() + 4);
}

void DBLookupComboBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionComboBox opt;
    opt.initFrom(this);
    opt.editable = true; // drawn as a field, so its background colour shows
    opt.frame = true;
    // No text is given to the style; the text is drawn below, over the edit field.
    opt.currentText = QString();
    if (m_open)
        opt.state |= QStyle::State_On;
    style()->drawComplexControl(QStyle::CC_ComboBox, &opt, &p, this);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // A focused box with the list closed draws its field in the highlight colours.
    const bool selected = hasFocus() && !m_open;
    p.fillRect(field, palette().color(selected ? QPalette::Highlight : QPalette::Base));
    p.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
    p.setFont(font());
    // Elided to the field width minus 3, matching the 2-pixel left and 1-pixel right insets.
    p.drawText(field.adjusted(2, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(m_text, Qt::ElideRight, field.width() - 3));
}

} // namespace controls
