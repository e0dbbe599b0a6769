#pragma once

#include <QStringList>
#include <QTextStream>

namespace dbtool {

// Exit codes of procdesk-db.
enum ExitCode { Ok = 0, Failed = 1, NoDatabase = 2, Usage = 64 };

// procdesk-db create|demo|check|add-user|copy ...; arguments without the
// program name. Messages go to out and err; returns the exit code. add-user
// asks for the password on the terminal (see readNewPassword).
int run(const QStringList& args, QTextStream& out, QTextStream& err);

// Creates the clinic tables for a new installation at the SQLite file;
// refuses a file that already holds tables.
void createDatabaseFile(const QString& path);

} // namespace dbtool
