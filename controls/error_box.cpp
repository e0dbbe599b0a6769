#include "error_box.h"

#include "data/errors.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

namespace controls {

namespace {
ErrorBox::Handler& installedHandler() {
    static ErrorBox::Handler handler;
    return handler;
}

// With no display a person could answer (headless runs), a modal box would
// wait forever: the text goes to the error stream instead.
bool headless() {
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}
} // namespace

QString ErrorBox::textFor(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void ErrorBox::show(const QString& message) {
    const QString text = textFor(message);
    if (auto& h = installedHandler()) {
        h(text);
        return;
    }
    if (headless()) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void ErrorBox::show(const std::exception& error) {
    if (const auto* db = dynamic_cast<const data::DatabaseError*>(&error))
        show(db->message());
    else
        show(QString::fromUtf8(error.what())); // the program's own errors say it in UTF-8
}

ErrorBox::Handler ErrorBox::setHandler(Handler handler) {
    Handler old = std::move(installedHandler());
    installedHandler() = std::move(handler);
    return old;
}

} // namespace controls
