#pragma once

#include <QString>

namespace data {

// Where an alias points: an engine and a location.
struct AliasTarget {
    QString engine;   // "sqlite" (the embedded default) or "postgresql"
    QString location; // file path for sqlite, connection string otherwise
};

// The registry of database aliases: an ini file read with QSettings, named
// by PROCDESK_ALIASES, else $XDG_CONFIG_HOME/procdesk/aliases.ini. Each alias
// is a group with the keys "engine" and "path". The alias "tarnex" falls
// back to the embedded SQLite file $XDG_DATA_HOME/procdesk/tarnex.sqlite.
class AliasRegistry {
public:
    static QString defaultAlias() { return QStringLiteral("tarnex"); }
    static QString registryFile();
    static QString defaultDatabaseFile();
    // Throws DatabaseError when the alias is unknown.
    static AliasTarget resolve(const QString& alias);
};

} // namespace data
