#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace controls {

// A key combination that acts wherever the focus is in one window. A plain
// window shortcut gives way to a control that claims the key for itself (a
// line edit takes Ctrl+F as "forward one character" on X11); here no control
// of the window may claim it. The shortcut itself matches the key under any
// keyboard layout, Russian included; other windows (a drop-down's open list,
// a dialog) keep their keys.
class WindowKey : public QObject {
    Q_OBJECT
public:
    WindowKey(const QKeySequence& key, QWidget* window);
    ~WindowKey() override;

signals:
    void activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QKeySequence m_key;
    QPointer<QWidget> m_window;
};

} // namespace controls
