#pragma once

#include <QMargins>
#include <QSize>

class QWidget;

// Where the price list's windows stand when they open over the main window.
namespace pricelist {

// The window's frame as the window system reports it; empty until the
// window system has framed the window (and always on headless platforms).
QMargins frameMargins(QWidget* window);

// Sizes the window so that its frame and client together measure outer.
void setOuterSize(QWidget* window, QSize outer);

// Centres the window's frame over the owner's frame, never left of or above
// 0; with no owner, over the screen's free area.
void centreOver(QWidget* window, const QWidget* owner);

} // namespace pricelist
