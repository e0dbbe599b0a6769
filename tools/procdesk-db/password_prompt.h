#pragma once

#include <QString>

namespace dbtool {

// The password of a new user. On a terminal it is typed twice without echo
// (through /dev/tty, whatever standard output is); otherwise, for scripts,
// it is the first line of standard input. Throws DatabaseError when it is
// empty or the two entries differ. The password is never shown.
QString readNewPassword(const QString& user);

} // namespace dbtool
