#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace data {

class Database;

namespace clinic {

// Who may do what with one clinic's tables on a server. Each clinic (a
// database and a schema) has groups of its own, named after it: a desk group
// reads everything and writes cards and assignments, a manager group also
// writes the price lists. Logins are made only in those groups, by a
// function whose maker role nobody logs in as, so that the clinic's own
// administrator needs no right to make roles (which on this server reaches
// every right but a superuser's: the server's programs and files included).
struct Groups {
    QString desk;
    QString manager;
    QString maker; // owns the function that makes logins
};

// What the groups may do, with the clinic's tables that exist.
struct Rights {
    QStringList read;          // the desk group reads them (and so the managers)
    QStringList deskWrites;    // cards and assignments
    QStringList managerWrites; // the price lists
};

// The clinic's groups; none where the engine has no users. Throws when the
// names would be too long for the server.
std::optional<Groups> groupsOf(Database& db);

// The groups every clinic of a server shared before each had its own.
Groups sharedGroups();

// For create: the clinic's groups get their rights, made first where this
// login may make roles. Throws, before anything is written, when the groups
// are not there and this login may not make them.
void requireGroups(Database& db);
void grantRights(Database& db, const Rights& rights);

// The server administrator's step for a clinic whose tables owner will own
// (setup-clinic): the groups, the function through which owner makes
// logins, the clinic moved off the shared groups when its tables exist, and
// owner's right to make roles taken away. Returns what was done, a step a
// line. Idempotent; the caller holds the transaction.
QStringList setUpGroups(Database& db, const Rights& rights, const QString& owner);

// For upgrade: moves a clinic still on the shared groups onto its own, and
// gives its groups the rights of tables it gained. Says what it did, or what
// is left to the server's administrator.
QStringList upgradeGroups(Database& db, const Rights& rights);

// What check warns of: a clinic without its groups, one still open to the
// shared groups, an owner who may make roles. Empty where all is well.
QStringList groupWarnings(Database& db, const Rights& rights);

// Makes a login in the clinic's desk group (or manager group); returns the
// group. Throws, before asking anything, when the name is taken.
void requireNewUser(Database& db, const QString& name);
QString addUser(Database& db, const QString& name, const QString& password, bool manager);

} // namespace clinic
} // namespace data
