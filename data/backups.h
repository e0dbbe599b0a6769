#pragma once

#include <QDateTime>
#include <QString>

// Backups of an alias's database, made while the desks work and put back
// when they do not. On SQLite a backup is a database file of its own (see
// sqlite/online_copy.h); on PostgreSQL an archive of pg_dump's custom format.
// Every file made here holds patient data and is 0600.
namespace data::backups {

// Writes a backup of the alias's database to `file`, through a file beside it
// renamed into place when complete, so a failure leaves an earlier file at
// that name as it was. Refuses a file that is a database of an alias or one
// of its side files, or that a program has open as its database. Throws
// DatabaseError. Returns the database as messages name it.
QString make(const QString& alias, const QString& file);

struct Restored {
    QString database; // as messages name it
    QString replaced; // the copy of what was replaced; empty when there was no database
};

// Replaces the contents of the alias's database with the backup in `file`.
// The backup is checked first (SQLite: integrity and the clinic's schema;
// PostgreSQL: pg_restore can read it and it holds the four tables), and the
// database must not be open in any other program; then what it held is kept
// beside the backup as "<name>.replaced-<UTC time>" before it is replaced.
// On SQLite the file keeps its inode and mode; a missing database is made.
// Throws DatabaseError, with nothing replaced, when any of that refuses.
Restored restore(const QString& alias, const QString& file);

// A UTC time as backups are named by it, so that names sort by time:
// "20261214T030000Z".
QString stamp(const QDateTime& time);
// The time of a stamp; invalid when the text is not one.
QDateTime fromStamp(const QString& text);

} // namespace data::backups
