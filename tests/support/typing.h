#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

// Types text as key presses carrying that text (QTest's own helpers take
// Latin-1 only), Cyrillic included. Each key goes to the widget that has the
// focus then, as it would from the keyboard; fallback when none has it.
inline void typeKey(QWidget* target, QChar ch) {
    const int key = ch.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &release);
}

inline void typeText(QWidget* fallback, const QString& text) {
    for (const QChar ch : text)
        typeKey(QApplication::focusWidget() ? QApplication::focusWidget() : fallback, ch);
}

// The same, each key to one widget, whichever window is active.
inline void typeInto(QWidget* target, const QString& text) {
    for (const QChar ch : text)
        typeKey(target, ch);
}
