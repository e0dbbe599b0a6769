#pragma once

#include <QStringList>
#include <QTextStream>

namespace reporttool {

// Exit codes of procdesk-report.
enum ExitCode { Ok = 0, Failed = 1, Usage = 64 };

// procdesk-report [--alias NAME] (--output FILE.pdf | --csv FILE.csv) REPORT
// ARGS...; arguments without the program name. Builds the report with the
// program's own template and query and writes it as PDF, or its rows and
// totals as CSV for spreadsheets, in one piece: the file appears only when
// complete. An output naming the alias's database, a file the
// engine keeps beside it, or any SQLite database is refused as a usage
// error and left untouched. Needs a QGuiApplication.
// Messages go to out and err; returns the exit code.
int run(const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace reporttool
