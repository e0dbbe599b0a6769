#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace controls {

// The application's error box: an error that escapes a handler is shown
// here (caption: the application title, stop icon, OK) and the program goes
// on. Every handler runs through guarded(), so no exception ever unwinds
// through Qt's event loop.
//
// One action, one box for one failure: what is raised while a handler runs,
// by the handlers its work sets off too (a cursor's signals reach the totals,
// the drop-downs, the grid), is shown when that handler ends, each text once,
// and no box opens in the middle of its work. A dialog the handler opens runs
// its own handlers, whose boxes show as they end.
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

    // While the outermost of these lives (in one event loop), boxes wait for
    // its end.
    class Batch {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        bool m_outermost;
    };
};

// Runs a handler; any exception it raises goes to the error box, with
// whatever the handlers it sets off raised, when it ends.
template <class F> void guarded(F&& handler) {
    const ErrorBox::Batch batch;
    try {
        handler();
    } catch (const std::exception& e) {
        ErrorBox::show(e);
    } catch (...) {
        ErrorBox::show(QStringLiteral("Непредвиденная ошибка"));
    }
}

} // namespace controls
