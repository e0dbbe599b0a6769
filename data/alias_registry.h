#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace data {

// Where an alias points: an engine and a location.
struct AliasTarget {
    QString engine;   // "sqlite" (the embedded default) or "postgresql"
    QString location; // the file for sqlite
    // For postgresql: libpq's own connection keywords, as the entry gives them.
    QMap<QString, QString> keywords;
};

// The registry of database aliases: an ini file read with QSettings, named
// by PROCDESK_ALIASES, else $XDG_CONFIG_HOME/procdesk/aliases.ini. Each alias
// is a group. An SQLite alias gives "path" (engine=sqlite may be left out);
// a PostgreSQL alias gives engine=postgresql and libpq's keywords:
//
//     [tarnex]
//     engine=postgresql
//     host=127.0.0.1
//     port=5432
//     dbname=clinic
//     user=desk1
//
// or one "service" of pg_service.conf. A password is refused: libpq takes it
// from its password file (~/.pgpass) or the service file. The alias "tarnex"
// falls back to the embedded SQLite file $XDG_DATA_HOME/procdesk/tarnex.sqlite.
class AliasRegistry {
public:
    static QString defaultAlias() { return QStringLiteral("tarnex"); }
    static QString registryFile();
    static QString defaultDatabaseFile();
    // The program's own data folder, $XDG_DATA_HOME/procdesk.
    static QString dataFolder();
    // Throws DatabaseError when the alias is unknown.
    static AliasTarget resolve(const QString& alias);
    // The SQLite file an alias names; empty for a database on a server.
    static QString sqliteFile(const QString& alias);
    // Every alias the registry names, and the default one.
    static QStringList aliases();
};

} // namespace data
