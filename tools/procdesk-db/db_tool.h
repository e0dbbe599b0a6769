#pragma once

#include <QStringList>
#include <QTextStream>

namespace dbtool {

// Exit codes of procdesk-db.
// Warning: all is well but for files other users can read (check).
enum ExitCode { Ok = 0, Failed = 1, NoDatabase = 2, Warning = 3, Usage = 64 };

// procdesk-db create|demo|check|fix-permissions|upgrade|add-user|copy|backup|restore ...; arguments
// without the program name. Messages go to out and err; returns the exit code. add-user asks for
// the password on the terminal (see readNewPassword).
int run(const QStringList& args, QTextStream& out, QTextStream& err);

// Creates the clinic tables for a new installation at the SQLite file, the
// file and a new folder private (see data/sqlite/file_access.h); refuses a
// file that already holds tables.
void createDatabaseFile(const QString& path);

} // namespace dbtool
