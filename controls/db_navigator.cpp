/*
 * Builds the record navigator's row of tool buttons and drives a data source's dataset from them.
 * The constructor makes one button per Button value, draws its glyph and routes its click to
 * run(), which performs the dataset operation inside guarded() and then emits click().
 * updateButtons() recomputes every button's enabled state and runs after construction, after each
 * operation and on any rowsChanged, stateChanged or fieldChanged signal of the current source. The
 * buttons are laid out by hand: layoutButtons() splits the width on every resize.
 */
#include "db_navigator.h"

#include "confirm.h"
#include "error_box.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace controls {

namespace {

using B = DBNavigator::Button;

// Small glyphs drawn at run time, so the buttons need no image files.
QIcon glyph(B b) {
    // Every glyph is a 16×16 pixmap on a transparent background, filled in black unless a case
    // sets its own pen or brush.
    const int s = 16;
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0, 0, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // A triangle five pixels wide and ten high (y 3 to 13); a left one has its tip at x, a right
    // one its base at x. For example, triangle(6, false) for Next has its base at 6 and its tip at
    // (11, 8).
    auto triangle = [&](double x, bool left) {
        QPainterPath path;
        if (left) {
            path.moveTo(x + 5, 3);
            path.lineTo(x, 8);
            path.lineTo(x + 5, 13);
        } else {
            path.moveTo(x, 3);
            path.lineTo(x + 5, 8);
            path.lineTo(x, 13);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (b) {
    case B::First:
        // First is a bar at x 3–5 followed by a left triangle; Last mirrors it with the bar at x
        // 11–13.
        p.drawRect(QRectF(3, 3, 2, 10));
        triangle(6, true);
        break;
    case B::Prior:
        triangle(5, true);
        break;
    case B::Next:
        triangle(6, false);
        break;
    case B::Last:
        triangle(5, false);
        p.drawRect(QRectF(11, 3, 2, 10));
        break;
    case B::Insert:
        p.drawRect(QRectF(3, 7, 10, 2));
        p.drawRect(QRectF(7, 3, 2, 10));
        break;
    case B::Delete:
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case B::Edit: {
        QPainterPath path;
        path.moveTo(3, 12);
        path.lineTo(8, 4);
        path.lineTo(13, 12);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case B::Post:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 128, 0), 2));
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 4)}));
        break;
    case B::Cancel:
        p.setPen(QPen(QColor(160, 0, 0), 2));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case B::Refresh: {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 1.6));
        // Qt arc angles are in sixteenths of a degree: the arc starts at the top (90°) and runs
        // 270° anticlockwise, leaving the upper right quarter open for the arrowhead.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        QPainterPath head;
        head.moveTo(8, 1);
        head.lineTo(11, 3);
        head.lineTo(8, 5.5);
        head.closeSubpath();
        p.drawPath(head);
        break;
    }
    }
    return QIcon(pm);
}

} // namespace

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent) {
    // Button values are used as indices, so m_buttons[i] holds the button for Button(i).
    for (int i = 0; i < ButtonCount; ++i) {
        auto* btn = new QToolButton(this);
        const auto b = static_cast<Button>(i);
        btn->setIcon(glyph(b));
        btn->setFocusPolicy(Qt::NoFocus);
        btn->setAutoRaise(false);
        // The value is captured by copy, so each lambda knows its own button.
        connect(btn, &QToolButton::clicked, this, [this, b] { run(b); });
        m_buttons[i] = btn;
    }
    layoutButtons();
    updateButtons();
}

void DBNavigator::setDataSource(data::DataSource* source) {
    // Connections to the previous source are dropped first, so its signals no longer touch these
    // buttons.
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    // m_source is a QPointer: once the source is destroyed it reads as null, and run() and
    // updateButtons() act as if no source were set.
    m_source = source;
    if (source) {
        m_links << connect(source, &data::DataSource::rowsChanged, this, [this] {
            updateButtons();
        }) << connect(source, &data::DataSource::stateChanged, this, [this] {
            updateButtons();
        }) << connect(source, &data::DataSource::fieldChanged, this, [this] { updateButtons(); });
    }
    updateButtons();
}

void DBNavigator::press(Button b) {
    if (button(b)->isEnabled())
        button(b)->click();
}

void DBNavigator::run(Button b) {
    // With no source, or a source with no dataset, a press does nothing and raises no click.
    data::Dataset* ds = m_source ? m_source->dataset() : nullptr;
    if (!ds)
        return;
    // guarded() turns an exception into an error box. It then skips the rest of the lambda,
    // including the click signal.
    guarded([&] {
        switch (b) {
        case Button::First:
            // Moves, Insert, Post and Refresh call updateRecord() first; Delete, Edit and Cancel
            // do not.
            ds->updateRecord();
            ds->first();
            break;
        case Button::Prior:
            ds->updateRecord();
            ds->prior();
            break;
        case Button::Next:
            ds->updateRecord();
            ds->next();
            break;
        case Button::Last:
            ds->updateRecord();
            ds->last();
            break;
        case Button::Insert:
            ds->updateRecord();
            ds->insert();
            break;
        case Button::Delete:
            // A declined confirmation skips remove() but still reaches updateButtons() and click()
            // below.
            if (DeleteConfirmation::ask(window()))
                ds->remove();
            break;
        case Button::Edit:
            ds->claimRow();
            break;
        case Button::Post:
            ds->updateRecord();
            ds->post();
            break;
        case Button::Cancel:
            ds->cancel();
            break;
        case Button::Refresh:
            ds->updateRecord();
            ds->refresh();
            break;
        }
        updateButtons();
        emit click(b);
    });
    // Runs again outside guarded() so the buttons match the dataset's state even when the
    // operation threw.
    updateButtons();
}

void DBNavigator::updateButtons() {
    data::Dataset* ds = m_source ? m_source->dataset() : nullptr;
    // An inactive dataset counts as being at both ends and empty, so every button ends up
    // disabled. On the first row of a non-empty, writable dataset that is not being edited, First
    // and Prior are off; Insert, Delete, Edit and Refresh are on; Post and Cancel are off; Next
    // and Last are on unless that row is also at eof.
    const bool active = ds && ds->isActive();
    const bool canModify = active && !ds->isReadOnly();
    const bool editing = active && ds->isEditing();
    const bool bof = !active || ds->bof();
    const bool eof = !active || ds->eof();
    const bool empty = !active || ds->isEmpty();
    auto set = [&](Button b, bool on) { button(b)->setEnabled(on); };
    set(Button::First, active && !bof);
    set(Button::Prior, active && !bof);
    set(Button::Next, active && !eof);
    set(Button::Last, active && !eof);
    set(Button::Insert, canModify);
    set(Button::Delete, canModify && !empty);
    set(Button::Edit, canModify && !editing);
    set(Button::Post, canModify && editing);
    set(Button::Cancel, canModify && editing);
    set(Button::Refresh, active);
}

void DBNavigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutButtons();
}

// The buttons share the width evenly; the pixels left over go to the first
// ones, so the row always fills the navigator exactly.
void DBNavigator::layoutButtons() {
    // For example, a width of 103 gives base 10 and extra 3: the first three buttons are 11 wide
    // and the other seven 10, which makes 33 + 70 = 103. Below 10 pixels the base is 0 and only
    // the first w buttons get a single pixel.
    const int w = width();
    const int base = w / ButtonCount;
    const int extra = w % ButtonCount;
    int x = 0;
    for (int i = 0; i < ButtonCount; ++i) {
        const int bw = base + (i < extra ? 1 : 0);
        m_buttons[i]->setGeometry(x, 0, bw, height());
        x += bw;
    }
}

} // namespace controls
