#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// Who may read a clinic's database on one machine. A database lives private:
// its folder 0700 and its files (the database, SQLite's journal, -wal and
// -shm, the row locks' -locks) 0600, whatever the umask. A folder its group
// shares on purpose, setgid and writable by the group, keeps the group's
// access: files there are 0660, and the kernel gives them the folder's group.
//
//   ~/.local/share/procdesk/           drwx------   private
//   ~/.local/share/procdesk/tarnex.sqlite -rw-------
//   /srv/clinic/                        drwxrws---   shared with group "clinic"
//   /srv/clinic/tarnex.sqlite           -rw-rw----
namespace data::sqlite {

// Makes a folder for a database, with its missing parents; the folder itself,
// when new, is private (or shared, inside a shared parent). An existing one is
// left as it is.
void makeFolder(const QString& dir);

// Creates an empty database file with the mode its folder gives, whatever the
// umask; nothing when the file exists.
void createFile(const QString& path);

// Makes a new, empty file for a copy of a clinic's database: 0600 whatever
// the umask and the folder. False, making nothing, when the file exists;
// throws DatabaseError when it cannot be made.
bool createPrivateFile(const QString& path);

// The mode a side file of this database takes when it is made: the
// database's own (as SQLite gives its journals).
int sideFileMode(const QString& databaseFile);

// A file or folder of a database that others can reach.
struct Exposure {
    QString path;
    bool folder = false;
    int mode = 0;   // as it is
    int wanted = 0; // as it should be

    // In Russian, with the mode and the command that mends it (fixCommand,
    // e.g. "procdesk-db fix-permissions").
    QString warning(const QString& fixCommand) const;
};

// The database file, its side files that exist and its folder, where other
// users (or, outside a shared folder, its group) can read or write them. The
// folder counts only when it is the user's own and not a common one (sticky,
// as /tmp).
QVector<Exposure> exposures(const QString& databaseFile);

// What the program says at start-up and procdesk-db check says, a line each,
// about the files of an alias's database that others can reach; empty when
// none can or the database is on a server.
QStringList exposureWarnings(const QString& alias);

// Takes the access away and gives the mode set; throws DatabaseError when the
// mode cannot be set.
int mend(const Exposure& e);

// A mode as chmod takes it: "0600".
QString octal(int mode);

} // namespace data::sqlite
