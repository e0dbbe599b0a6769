/*
 * Turns an exception that ended start-up into the program's error text. It writes that text to
 * standard error and, on a platform with a display, shows it in a modal box. A data::DatabaseError
 * supplies its own class name, message and address; any other exception gives "Exception", its
 * what() text and its own address.
 */
#include "startup_error.h"

#include "data/errors.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>
#include <typeinfo>

namespace app {

QString startupErrorText(const std::exception& error, const QString& module) {
    QString className = QStringLiteral("Exception");
    QString message = QString::fromLocal8Bit(error.what());
    const void* address = &error;
    if (const auto* db = dynamic_cast<const data::DatabaseError*>(&error)) {
        className = QString::fromLatin1(db->className());
        message = db->message();
        address = db->address();
    }
    // Adds a full stop only when the message lacks one, so "Нет базы" becomes "Нет базы." but "Нет
    // базы." stays as it is.
    const QString stop = message.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".");
    return QStringLiteral("Exception %1 in module %2 at %3.\r\n%4%5\r\n")
        .arg(className, module,
             QStringLiteral("%1").arg(reinterpret_cast<quintptr>(address), 16, 16, QLatin1Char('0')).toUpper(),
             message, stop);
}

void showStartupError(const std::exception& error, const QString& module) {
    const QString text = startupErrorText(error, module);
    std::fprintf(stderr, "%s", text.toLocal8Bit().constData());
    const QString platform = QGuiApplication::platformName();
    // The text is already on standard error, and no box can be seen on these platforms.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QString shown = text;
    // The box shows plain line breaks, with the trailing break trimmed off.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), shown.trimmed(),
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace app
