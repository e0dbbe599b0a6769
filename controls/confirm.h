#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace controls {

// The question asked before a grid or a navigator deletes a row: "Delete
// record?" in a box captioned "Confirm" with the buttons OK and Cancel.
// Tests install an answer so no modal box blocks them; headless, with none
// installed, the answer is Cancel.
class DeleteConfirmation {
public:
    using Handler = std::function<bool(const QString& caption, const QString& text)>;

    static QString caption() { return QStringLiteral("Confirm"); }
    static QString text() { return QStringLiteral("Delete record?"); }

    // True when the user pressed OK.
    static bool ask(QWidget* parent);
    // Returns the handler it replaces; an empty handler restores the box.
    static Handler setHandler(Handler handler);
};

} // namespace controls
