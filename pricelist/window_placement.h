#pragma once

#include <QMargins>
#include <QSize>

class QWidget;

// Where the price list's windows stand when they open over the main window.
namespace pricelist {

// The window's frame as the window system reports it. Until the window has
// been framed once its own is unknown, and the owner's frame, drawn by the
// same window system, stands in for it. Headless platforms draw none.
QMargins frameMargins(const QWidget* window, const QWidget* owner);

// Sizes the window so that its frame and client together measure outer.
void setOuterSize(QWidget* window, QSize outer, const QWidget* owner);

// Centres the window's frame over the owner's frame, never left of or above
// 0; with no owner, over the screen's free area.
void centreOver(QWidget* window, const QWidget* owner);

} // namespace pricelist
