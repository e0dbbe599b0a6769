#pragma once

#include <QString>

namespace data::sqlite {

// Copies the database in the file `from` into the existing file `to` (empty,
// or a database whose contents it replaces) with SQLite's online backup, while
// other programs go on reading and writing `from`. The copy goes a chunk of
// pages at a time, so a writer waits no longer than one chunk takes; a write
// that lands between chunks starts the copy over, and each start over doubles
// the chunk, so a desk that writes all the time cannot keep the copy from
// ending. What `to` holds at the end is `from` as one committed state; on
// failure `to` is as it was. `to` keeps its inode and its mode. Throws
// DatabaseError, naming `to` as shownTo when given (a file written beside
// the one the user named).
void onlineCopy(const QString& from, const QString& to, const QString& shownTo = QString());

} // namespace data::sqlite
