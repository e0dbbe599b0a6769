/*
 * Builds libpq connection strings and runs the server's command-line clients to their end, turning
 * a missing, unstartable or failing program into a DatabaseError.
 */
#include "pg_client_tools.h"

#include "data/errors.h"

#include <QProcess>
#include <QStandardPaths>

namespace data::postgresql {

QString connectionString(const QMap<QString, QString>& keywords) {
    QStringList parts;
    for (auto it = keywords.begin(); it != keywords.end(); ++it) {
        QString value = it.value();
        // The backslash is escaped first, then the quote, so the quote's added backslash is not
        // doubled again: a'b becomes 'a\'b'.
        value.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        parts << QStringLiteral("%1='%2'").arg(it.key(), value);
    }
    return parts.join(u' ');
}

QByteArray runClientTool(const QString& program, const QStringList& arguments,
                         const QString& failure) {
    const QString found = QStandardPaths::findExecutable(program);
    // findExecutable looks only through PATH.
    if (found.isEmpty())
        throw DatabaseError(
            QStringLiteral("%1: программа %2 не найдена; установите пакет postgresql-client "
                           "(sudo apt-get install postgresql-client)")
                .arg(failure, program));
    QProcess tool;
    tool.setProgram(found);
    tool.setArguments(arguments);
    tool.start();
    if (!tool.waitForStarted(-1))
        throw DatabaseError(QStringLiteral("%1: программа %2 не запускается: %3")
                                .arg(failure, found, tool.errorString()));
    // A copy of a large database takes as long as it takes; the tool is
    // waited for, never cut short.
    tool.closeWriteChannel();
    // The write channel was closed just before this, so a tool that reads standard input sees its
    // end instead of waiting.
    tool.waitForFinished(-1);
    const QByteArray out = tool.readAllStandardOutput();
    const QString said = QString::fromLocal8Bit(tool.readAllStandardError()).trimmed();
    // A crash counts as failure whatever the exit code, and the error output is decoded in the
    // local 8-bit encoding.
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        throw DatabaseError(
            QStringLiteral("%1: программа %2 завершилась с ошибкой%3")
                .arg(failure, program, said.isEmpty() ? QString() : QStringLiteral(":\n") + said));
    return out;
}

} // namespace data::postgresql
