#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace controls {

// The application's error box: an error that escapes a handler is shown
// here (caption: the application title, stop icon, OK) and the program goes
// on. Every handler runs through guarded(), so no exception ever unwinds
// through Qt's event loop.
class ErrorBox {
public:
    using Handler = std::function<void(const QString& text)>;

    // The text shown: the message, with a full stop appended when it is not
    // empty and its last character sorts above "." (letters, digits, "?").
    static QString textFor(const QString& message);

    // Shows the box (or hands the text to the installed handler).
    static void show(const QString& message);
    static void show(const std::exception& error);

    // Tests install a handler to see what would be shown; returns the old one.
    static Handler setHandler(Handler handler);
};

// Runs a handler; any exception it raises goes to the error box.
template <class F>
void guarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ErrorBox::show(e);
    } catch (...) {
        ErrorBox::show(QStringLiteral("Непредвиденная ошибка"));
    }
}

} // namespace controls
