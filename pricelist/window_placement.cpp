/*
 * Measures a window's frame as the gap between its frame geometry and its client geometry,
 * borrowing a visible owner's frame while its own is still zero. With those margins it sizes a
 * window by its outer size or centres its frame over the owner or the primary screen.
 */
#include "window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace pricelist {

namespace {
QMargins drawnFrame(const QWidget* w) {
    const QRect outer = w->frameGeometry();
    const QRect inner = w->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}
} // namespace

QMargins frameMargins(const QWidget* window, const QWidget* owner) {
    const QMargins own = drawnFrame(window);
    // An all-zero frame counts as unknown; with no visible owner to borrow from, the zeros stand.
    if (!own.isNull() || !owner || !owner->isVisible())
        return own;
    return drawnFrame(owner);
}

void setOuterSize(QWidget* window, QSize outer, const QWidget* owner) {
    window->resize(outer.shrunkBy(frameMargins(window, owner)));
}

void centreOver(QWidget* window, const QWidget* owner) {
    const QSize outer = window->size().grownBy(frameMargins(window, owner));
    QRect over;
    if (owner)
        over = owner->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        over = screen->availableGeometry();
    else
        return;
    // move() places the frame's top-left corner.
    window->move(std::max(0, over.left() + (over.width() - outer.width()) / 2),
                 std::max(0, over.top() + (over.height() - outer.height()) / 2));
}

} // namespace pricelist
