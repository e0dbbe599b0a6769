#include "window_key.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>

namespace controls {

WindowKey::WindowKey(const QKeySequence& key, QWidget* window)
    : QObject(window), m_key(key), m_window(window) {
    auto* shortcut = new QShortcut(key, window);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &WindowKey::activated);
    qApp->installEventFilter(this);
}

WindowKey::~WindowKey() {
    qApp->removeEventFilter(this);
}

// A control claims a key by accepting its override event; left unaccepted,
// the key goes to the shortcut.
bool WindowKey::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != m_window)
        return false;
    if (QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()) != m_key)
        return false;
    event->ignore();
    return true;
}

} // namespace controls
