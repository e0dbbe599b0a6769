#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// The server's own client programs (pg_dump, pg_restore), run for backups.
namespace data::postgresql {

// libpq's connection string of an alias's keywords, each value quoted. An
// alias never holds a password (the registry refuses one), so neither does
// this string: the programs read it from ~/.pgpass or the service file, as
// the desks do.
QString connectionString(const QMap<QString, QString>& keywords);

// Runs a client program of the server to its end and returns what it wrote
// on its standard output. Throws DatabaseError, starting with `failure`,
// when it is not installed (naming the package to install), cannot start or
// fails (with what it wrote on its error stream).
QByteArray runClientTool(const QString& program, const QStringList& arguments,
                         const QString& failure);

} // namespace data::postgresql
