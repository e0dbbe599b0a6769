#pragma once

#include <QString>

namespace reports {

// Files a report is written to. A report's name is the user's to choose, so
// a slip can name the clinic's database; no report is ever written over one.

// True when the file exists and begins as every SQLite database does.
bool isSqliteDatabase(const QString& fileName);

// Throws ReportError when fileName is an existing SQLite database.
void refuseDatabaseFile(const QString& fileName);

} // namespace reports
