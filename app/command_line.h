#pragma once

#include <QString>

namespace app {

// What the command line asks before the program starts.
enum class CommandLineRequest { Start, Help, Version };

// --help (or -h) and --version anywhere among the arguments; the first one
// wins. Read from argv itself, before a QApplication exists: they are
// answered on a terminal with no display to open.
CommandLineRequest earlyRequest(int argc, const char* const* argv);

// The Russian usage text of `procdesk --help`.
QString usage();

// "procdesk 1.0.0", the line of `procdesk --version`.
QString versionLine();

} // namespace app
