#include "output_file.h"

#include "report_error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace reports {

bool isSqliteDatabase(const QString& fileName) {
    static const QByteArray header("SQLite format 3\0", 16);
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) && file.read(header.size()) == header;
}

void refuseDatabaseFile(const QString& fileName) {
    if (isSqliteDatabase(fileName))
        throw ReportError(
            QStringLiteral("Файл «%1» — база данных; отчёт не записан поверх неё.").arg(fileName));
}

bool openReportFile(QSaveFile& file) {
    const QFileInfo target(file.fileName());
    const bool existed = target.exists();
    const QFileDevice::Permissions kept =
        existed ? target.permissions() : QFileDevice::Permissions();
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.setPermissions(existed ? kept : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// QSaveFile flushes what it still holds inside commit() and takes no notice
// when that fails: a small report on a full disk would take its place empty.
// Flushed first, the failure is seen and the file is never put in place.
bool commitReportFile(QSaveFile& file) {
    return file.flush() && file.commit();
}

QString writeFailure(const QFileDevice& file) {
    const QString name = file.fileName();
    const QFileInfo folder(QFileInfo(name).absolutePath());
    QString reason;
    if (!folder.exists())
        reason = QStringLiteral("папки «%1» нет").arg(folder.filePath());
    else if (!folder.isDir())
        reason = QStringLiteral("«%1» — не папка").arg(folder.filePath());
    else if (!folder.isWritable())
        reason = QStringLiteral("нет права записи в папку «%1»").arg(folder.filePath());
    else
        reason = file.errorString();
    return QStringLiteral("Не удалось записать файл «%1»: %2").arg(name, reason);
}

} // namespace reports
