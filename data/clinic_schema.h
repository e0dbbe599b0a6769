#pragma once

#include <QString>
#include <QStringList>

namespace data {

class Database;

// The four tables of the clinic database, their declared fields and the
// index "kurs_op". Only procdesk-db creates them; the program opens them.
namespace clinic {

// The fields as the program spells them: the tables below declare them, and
// whatever names a field (windows, tools, the card search) says it with these.
namespace fields {
inline const QString N_kurs = QStringLiteral("N_kurs");
inline const QString Fio = QStringLiteral("Fio");
inline const QString Nomer = QStringLiteral("Nomer");
inline const QString Naim = QStringLiteral("Naim");
inline const QString Date_p = QStringLiteral("Date_p");
inline const QString Cena_v = QStringLiteral("Cena_v");
inline const QString Cena_d = QStringLiteral("Cena_d");
inline const QString Mask = QStringLiteral("Mask");
inline const QString Nom = QStringLiteral("Nom");
} // namespace fields

// Creates the tables and the indexes in an empty database, in one
// transaction, and on an engine with users the rights of the clinic's groups
// (see clinic_roles.h), made first where this login may. Throws when any of
// the tables exists already, or when the groups are missing and this login
// may not make them.
void createTables(Database& db);

// What is wrong with a database's schema and data; empty when all is well.
// Throws for a database of a newer version, which this one cannot judge.
QStringList check(Database& db);

// Refuses a database the program must not work on: one made by a newer
// version, an empty file, or a file with a damaged page. Reads every page of
// a file, so the programs do it once, before their first read; then lets the
// engine keep the file as it works best with several programs on it.
void requireUsable(Database& db);

// The version of the schema this program makes. A database records its own;
// one made before versions were kept is version 1.
int schemaVersion();

// What upgrade found and did.
struct Upgrade {
    int from = 0;
    int to = 0;
    QStringList done; // in Russian, a step a line; empty when nothing was due
};

// Brings a database of an earlier version up to date, in one transaction:
// indexes are made again where their columns are not the ones this version
// declares, the keys that find cards by name (CardSearch) are made where
// missing and made again where they differ from the cards, and the version
// is recorded. Running it again changes nothing.
// The tables themselves must exist (check says what else is wrong); a
// database of a newer version or with a damaged page is refused, unchanged.
Upgrade upgrade(Database& db);

// The stored tables, in the order they are created.
QStringList tableNames();

// The server administrator's step for a clinic (see clinic_roles.h): its
// groups and the way its owner makes logins, in one transaction; what was
// done, a step a line.
QStringList setUpServer(Database& db, const QString& owner);
// Who may reach the clinic that should not, and who may make roles that
// should not; empty where all is well or the engine has no users.
QStringList accessWarnings(Database& db);

} // namespace clinic
} // namespace data
