#pragma once

#include <QString>

class QFileDevice;
class QSaveFile;

namespace reports {

// Files a report is written to. A report's name is the user's to choose, so
// a slip can name the clinic's database; no report is ever written over one.

// True when the file exists and begins as every SQLite database does.
bool isSqliteDatabase(const QString& fileName);

// Throws ReportError when fileName is an existing SQLite database.
void refuseDatabaseFile(const QString& fileName);

// Opens the file a report is written to, beside its place until commit(). A
// report holds patient data: a new file is its owner's alone (0600), whatever
// the umask; a file the user chose to replace keeps its mode. False, with
// the file's errorString(), when it cannot be opened.
bool openReportFile(QSaveFile& file);

// Puts a report file written whole in its place; false, with the file's
// errorString(), when its last bytes could not be written or it cannot take
// its place (the earlier file there is then kept).
bool commitReportFile(QSaveFile& file);

// "Не удалось записать файл «…»: …" for a report file that could not be
// opened, written or renamed into place: a missing or read-only folder said
// in words, any other cause as the device tells it.
QString writeFailure(const QFileDevice& file);

} // namespace reports
