#include "window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace pricelist {

QMargins frameMargins(QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

void setOuterSize(QWidget* window, QSize outer) {
    const QMargins m = frameMargins(window);
    window->resize(outer.width() - m.left() - m.right(), outer.height() - m.top() - m.bottom());
}

void centreOver(QWidget* window, const QWidget* owner) {
    const QMargins m = frameMargins(window);
    const QSize outer = window->size().grownBy(m);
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
