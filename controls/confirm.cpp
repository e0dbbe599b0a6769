#include "confirm.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace controls {

namespace {
DeleteConfirmation::Handler& installed() {
    static DeleteConfirmation::Handler handler;
    return handler;
}
} // namespace

bool DeleteConfirmation::ask(QWidget* parent) {
    if (auto& h = installed())
        return h(caption(), text());
    // With no display a person could answer (headless runs) a modal box
    // would wait forever; nothing is deleted unasked.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    QMessageBox box(QMessageBox::Question, caption(), text(), QMessageBox::NoButton, parent);
    // The texts are fixed; Qt's translations must not rename the buttons.
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == ok;
}

DeleteConfirmation::Handler DeleteConfirmation::setHandler(Handler handler) {
    Handler old = std::move(installed());
    installed() = std::move(handler);
    return old;
}

} // namespace controls
