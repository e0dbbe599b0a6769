#include "output_file.h"

#include "report_error.h"

#include <QFile>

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

} // namespace reports
