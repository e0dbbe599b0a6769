/*
 * Manages the server roles through which a clinic's users reach its tables. Each clinic gets a
 * desk group and a manager group, named from its database and schema and marked as its own by a
 * role comment, plus a maker role for adding users. setUpGroups needs the right to make roles: it
 * creates the groups, grants the tables, moves the clinic off the two shared groups and installs
 * the user maker for an owner. upgradeGroups does what the current login is able to do and reports
 * the rest, while groupWarnings only reports. Each entry point returns early or throws when the
 * engine has no users, as with a database file.
 */
#include "clinic_roles.h"

#include "database.h"
#include "errors.h"

namespace data::clinic {

namespace {

// The server keeps at most this many bytes of a role's name and cuts the
// rest silently, which could make two clinics' groups one.
constexpr int kRoleNameBytes = 63;

// Role names shared by every clinic on the server; sharedGroups gives them no maker.
const char kSharedDesk[] = "procdesk_desk";
const char kSharedManager[] = "procdesk_manager";

// Users exist only for an engine that provides them. A null pointer becomes an error that names
// the PostgreSQL server.
Users& usersOf(Database& db) {
    Users* users = db.engine().users();
    if (!users)
        throw DatabaseError(QStringLiteral("Пользователей заводят только в базе данных на "
                                           "сервере PostgreSQL: у файла базы данных их нет"));
    return *users;
}

// "clinic", or "clinic.schema" for a clinic kept in a schema of its own.
QString clinicName(Users& users) {
    // Example: database clinic in schema public gives "clinic"; in schema north it gives
    // "clinic.north".
    const QString schema = users.schemaName();
    return schema == QLatin1String("public") ? users.databaseName()
                                             : users.databaseName() + u'.' + schema;
}

// A group is the clinic's when its comment says so: a role of that name that
// someone else made is never handed the clinic's tables.
QString commentOf(const QString& clinic, const QString& kind) {
    // The clinic's name is part of the comment, so the same kind of group belonging to another
    // clinic does not match.
    return QStringLiteral("procdesk: %1 клиники «%2»").arg(kind, clinic);
}

// Pairs a Groups member with its kind word so that desk and manager go through one loop. maker is
// not listed, so refuseForeign and makeMissing never check or make it.
struct GroupKind {
    QString Groups::*member;
    const char* kind;
};

const GroupKind kKinds[] = {
    {&Groups::desk, "регистратура"},
    {&Groups::manager, "управляющие"},
};

// Example: {a, b} gives «a», «b».
QString quotedList(const QStringList& names) {
    return QStringLiteral("«%1»").arg(names.join(QStringLiteral("», «")));
}

// Both groups must exist; one of them alone counts as not made.
bool exists(Users& users, const Groups& g) {
    return users.roleExists(g.desk) && users.roleExists(g.manager);
}

// Throws for a role of a group's name that is not that group of this clinic.
void refuseForeign(Users& users, const Groups& g) {
    const QString clinic = clinicName(users);
    for (const GroupKind& k : kKinds) {
        const QString& name = g.*k.member;
        // A name for which roleComment gives no value passes. Only a comment that differs from
        // this clinic's text for that kind refuses.
        const std::optional<QString> comment = users.roleComment(name);
        if (comment && *comment != commentOf(clinic, QString::fromUtf8(k.kind)))
            throw DatabaseError(
                QStringLiteral("Роль «%1» уже есть на сервере и не принадлежит клинике «%2»: "
                               "группы клиники не заведены, чтобы не открыть её таблицы чужой "
                               "роли; переименуйте или удалите эту роль")
                    .arg(name, clinic));
    }
}

// Checks for foreign roles before making anything, so a refusal changes nothing. Desk comes before
// manager in kKinds, so the desk group already exists when the manager is made with it. Groups
// that already exist are left as they are; one line is returned for each group made.
QStringList makeMissing(Users& users, const Groups& g) {
    refuseForeign(users, g);
    const QString clinic = clinicName(users);
    QStringList done;
    for (const GroupKind& k : kKinds) {
        const QString& name = g.*k.member;
        if (users.roleExists(name))
            continue;
        users.makeGroup(name, commentOf(clinic, QString::fromUtf8(k.kind)),
                        k.member == &Groups::manager ? g.desk : QString());
        done << QStringLiteral("заведена группа «%1» (%2 клиники «%3»)")
                    .arg(name, QString::fromUtf8(k.kind), clinic);
    }
    return done;
}

// The suggested command names the current login as the owner.
QString notMadeYet(Users& users, const Groups& g) {
    return QStringLiteral("Группы пользователей клиники «%1» (%2) не заведены: их заводит "
                          "администратор сервера командой procdesk-db setup-clinic --owner %3")
        .arg(clinicName(users), quotedList({g.desk, g.manager}), users.login());
}

// A group writes only what it should: a right to write a table that only
// triggers write (the keys of the card search) is taken back.
QStringList exactWrites(Users& users, const QString& group, const QStringList& read,
                        const QStringList& writes) {
    // For each read table outside the writes list, the first write right found leads to a revoke
    // of the table and a grant back with no written tables. The break keeps this to one revoke per
    // table.
    QStringList mended;
    for (const QString& table : read) {
        if (writes.contains(table))
            continue;
        for (const char* right : {"INSERT", "UPDATE", "DELETE"}) {
            if (!users.holds(group, table, QString::fromLatin1(right)))
                continue;
            users.revoke(group, {table});
            users.grant(group, {table}, {});
            mended << table;
            break;
        }
    }
    // Nothing is reported when no table needed mending.
    if (mended.isEmpty())
        return {};
    return {QStringLiteral("группа «%1» больше не может изменять таблицы %2: их пишут только "
                           "триггеры")
                .arg(group, quotedList(mended))};
}

// The desk group gets the read list and its writes; the manager group is given only the manager
// writes.
void grantOwn(Users& users, const Groups& g, const Rights& rights) {
    users.grant(g.desk, rights.read, rights.deskWrites);
    users.grant(g.manager, {}, rights.managerWrites);
}

// The clinic counts as on the shared groups when either shared group can SELECT any of its read
// tables. An empty read list never counts.
bool onShared(Users& users, const Rights& rights) {
    const Groups shared = sharedGroups();
    for (const QString& table : rights.read)
        if (users.holds(shared.desk, table, QStringLiteral("SELECT")) ||
            users.holds(shared.manager, table, QStringLiteral("SELECT")))
            return true;
    return false;
}

// The members of the shared groups could reach this clinic's tables through
// them: they keep that in the clinic's own groups, and get nothing more.
QStringList moveOffShared(Users& users, const Groups& g, const Rights& rights) {
    const Groups shared = sharedGroups();
    QStringList done;
    // The clinic's groups get their rights first, so members moved in keep access when the shared
    // groups lose the tables below.
    grantOwn(users, g, rights);
    // Each shared group is left out of the other's member list, so it is not moved as if it were a
    // user.
    const auto logins = [&](const QString& group) {
        QStringList names = users.members(group);
        names.removeAll(shared.desk);
        names.removeAll(shared.manager);
        return names;
    };
    const QStringList desks = users.roleExists(shared.desk) ? logins(shared.desk) : QStringList();
    const QStringList managers =
        users.roleExists(shared.manager) ? logins(shared.manager) : QStringList();
    // Moving members needs the right to make roles. Without it the members are only named in the
    // report, yet the shared groups still lose the clinic's tables below.
    if (users.mayMakeRoles()) {
        for (const QString& m : desks)
            users.addMember(g.desk, m);
        for (const QString& m : managers)
            users.addMember(g.manager, m);
        if (!desks.isEmpty())
            done << QStringLiteral("в группу «%1» перенесены пользователи группы «%2»: %3")
                        .arg(g.desk, shared.desk, desks.join(QStringLiteral(", ")));
        if (!managers.isEmpty())
            done << QStringLiteral("в группу «%1» перенесены пользователи группы «%2»: %3")
                        .arg(g.manager, shared.manager, managers.join(QStringLiteral(", ")));
        if (!desks.isEmpty() || !managers.isEmpty())
            done << QStringLiteral("кто из них работает только в другой клинике, того уберите "
                                   "из групп этой: REVOKE «группа» FROM «пользователь»");
    } else if (!desks.isEmpty() || !managers.isEmpty()) {
        done << QStringLiteral("пользователи общих групп (%1) в группы клиники не перенесены: "
                               "это сделает администратор сервера командой procdesk-db "
                               "setup-clinic --owner %2")
                    .arg(QStringList(desks + managers).join(QStringLiteral(", ")), users.login());
    }
    // Only the clinic's read tables are revoked from the shared groups; their other rights stay.
    for (const QString& group : {shared.desk, shared.manager})
        if (users.roleExists(group))
            users.revoke(group, rights.read);
    done << QStringLiteral("клиника переведена с общих для всех клиник сервера групп %1 на свои: "
                           "%2")
                .arg(quotedList({shared.desk, shared.manager}), quotedList({g.desk, g.manager}));
    return done;
}

} // namespace

// Example: database clinic in schema public gives clinic_desk, clinic_manager and clinic_users;
// schema north gives clinic_north_desk and so on. The limit counts UTF-8 bytes, so a Cyrillic name
// reaches it in about half as many characters.
std::optional<Groups> groupsOf(Database& db) {
    Users* users = db.engine().users();
    if (!users)
        return std::nullopt;
    QString scope = users->databaseName();
    const QString schema = users->schemaName();
    if (schema != QLatin1String("public"))
        scope += u'_' + schema;
    const Groups g{scope + QStringLiteral("_desk"), scope + QStringLiteral("_manager"),
                   scope + QStringLiteral("_users")};
    for (const QString& name : {g.desk, g.manager, g.maker})
        if (name.toUtf8().size() > kRoleNameBytes)
            throw DatabaseError(QStringLiteral("Имя группы «%1» длиннее %2 байт, которые сервер "
                                               "хранит в имени роли: дайте базе данных или схеме "
                                               "клиники имя покороче")
                                    .arg(name)
                                    .arg(kRoleNameBytes));
    return g;
}

// The shared groups have no maker, so that name is left empty.
Groups sharedGroups() {
    return {QString::fromLatin1(kSharedDesk), QString::fromLatin1(kSharedManager), QString()};
}

// Passes on a database file, when both groups exist, or when the login may make them later. Throws
// for a foreign role under a group name, or when the groups are missing and cannot be made.
void requireGroups(Database& db) {
    const std::optional<Groups> g = groupsOf(db);
    if (!g)
        return;
    Users& users = usersOf(db);
    refuseForeign(users, *g);
    if (!exists(users, *g) && !users.mayMakeRoles())
        throw DatabaseError(notMadeYet(users, *g));
}

// Makes any missing group before granting; the report lines from makeMissing are dropped here.
void grantRights(Database& db, const Rights& rights) {
    const std::optional<Groups> g = groupsOf(db);
    if (!g)
        return;
    Users& users = usersOf(db);
    makeMissing(users, *g);
    grantOwn(users, *g, rights);
}

// Refuses a login that cannot make roles and an owner unknown to the server. Then it makes the
// groups, grants the tables or moves the clinic off the shared groups, mends the desk's writes,
// installs the maker, and finally takes CREATEROLE from an owner who is not a superuser. An empty
// read list skips granting and mending.
QStringList setUpGroups(Database& db, const Rights& rights, const QString& owner) {
    const std::optional<Groups> g = groupsOf(db);
    if (!g)
        throw DatabaseError(QStringLiteral("Команда setup-clinic нужна только базе данных на "
                                           "сервере PostgreSQL: у файла базы данных нет "
                                           "пользователей"));
    Users& users = usersOf(db);
    if (!users.mayMakeRoles())
        throw DatabaseError(QStringLiteral("Группы клиники заводит администратор сервера: у "
                                           "пользователя «%1» нет права создавать роли")
                                .arg(users.login()));
    if (!users.roleExists(owner))
        throw DatabaseError(QStringLiteral("Пользователя «%1» нет на сервере: сначала его заводит "
                                           "администратор сервера (createuser)")
                                .arg(owner));
    QStringList done = makeMissing(users, *g);
    if (!rights.read.isEmpty()) {
        if (onShared(users, rights))
            done << moveOffShared(users, *g, rights);
        else
            grantOwn(users, *g, rights);
        done << exactWrites(users, g->desk, rights.read, rights.deskWrites);
    }
    // Runs after makeMissing, since it is given both groups.
    users.installUserMaker(g->maker, {g->desk, g->manager}, owner);
    done << QStringLiteral("пользователей клиники заводит «%1» командой procdesk-db add-user "
                           "(через функцию роли «%2», в которую никто не входит)")
                .arg(owner, g->maker);
    if (users.makesRolesWithoutBeingSuperuser(owner)) {
        users.stopMakingRoles(owner);
        done << QStringLiteral("у пользователя «%1» снято право создавать роли (CREATEROLE): с "
                               "ним он мог бы получить права любой роли сервера, кроме "
                               "суперпользователя, и запускать программы сервера")
                    .arg(owner);
    }
    return done;
}

// When its own groups are missing and the login may make roles, the current login becomes the
// owner of a full setup.
QStringList upgradeGroups(Database& db, const Rights& rights) {
    const std::optional<Groups> g = groupsOf(db);
    if (!g)
        return {};
    Users& users = usersOf(db);
    refuseForeign(users, *g);
    if (!exists(users, *g) && users.mayMakeRoles())
        return setUpGroups(db, rights, users.login());
    QStringList done;
    // With both groups present, this runs the same grant, move and mend steps as setUpGroups, but
    // makes no roles and installs no maker.
    if (exists(users, *g)) {
        if (onShared(users, rights))
            done << moveOffShared(users, *g, rights);
        else
            grantOwn(users, *g, rights);
        done << exactWrites(users, g->desk, rights.read, rights.deskWrites);
        return done;
    }
    // The shared groups stay until the server's administrator makes the
    // clinic's own; what they may write is mended meanwhile.
    const Groups shared = sharedGroups();
    // The shared manager group may keep both the desk's and the manager's writes; only the desk
    // group is held to the desk's list.
    for (const QString& group : {shared.desk, shared.manager})
        if (users.roleExists(group))
            done << exactWrites(users, group, rights.read,
                                group == shared.desk ? rights.deskWrites
                                                     : rights.deskWrites + rights.managerWrites);
    done << notMadeYet(users, *g);
    return done;
}

// Reports without changing anything. Only INSERT is checked on the tables written by triggers, for
// the clinic's desk group and the shared desk group.
QStringList groupWarnings(Database& db, const Rights& rights) {
    const std::optional<Groups> g = groupsOf(db);
    if (!g)
        return {};
    Users& users = usersOf(db);
    QStringList said;
    if (!exists(users, *g))
        said << notMadeYet(users, *g);
    if (onShared(users, rights))
        said << QStringLiteral("Таблицы клиники открыты группам %1, общим для всех клиник "
                               "сервера: её переведёт на свои группы команда upgrade")
                    .arg(quotedList({sharedGroups().desk, sharedGroups().manager}));
    for (const QString& group : {g->desk, sharedGroups().desk})
        for (const QString& table : rights.read)
            if (!rights.deskWrites.contains(table) &&
                users.holds(group, table, QStringLiteral("INSERT")))
                said << QStringLiteral("Группа «%1» может изменять таблицу «%2», которую пишут "
                                       "только триггеры: это исправит команда upgrade")
                            .arg(group, table);
    if (!rights.read.isEmpty()) {
        // The owner of the first read table is taken as the owner of all the clinic's tables. An
        // empty owner skips the check.
        const QString owner = users.tableOwner(rights.read.front());
        if (!owner.isEmpty() && users.makesRolesWithoutBeingSuperuser(owner))
            said << QStringLiteral("У владельца таблиц клиники «%1» есть право создавать роли "
                                   "(CREATEROLE), а с ним права любой роли сервера, кроме "
                                   "суперпользователя: его снимет администратор сервера командой "
                                   "procdesk-db setup-clinic --owner %1")
                        .arg(owner);
    }
    return said;
}

// usersOf runs first, so a database file throws before the empty result of groupsOf could be
// dereferenced.
void requireNewUser(Database& db, const QString& name) {
    Users& users = usersOf(db);
    const std::optional<Groups> g = groupsOf(db);
    if (!exists(users, *g))
        throw DatabaseError(notMadeYet(users, *g));
    if (users.roleExists(name))
        throw DatabaseError(QStringLiteral("Пользователь «%1» уже есть на сервере «%2»: новый не "
                                           "заведён")
                                .arg(name, db.path()));
}

// Returns the group the new user joined: the manager group when manager is set, otherwise the desk
// group.
QString addUser(Database& db, const QString& name, const QString& password, bool manager) {
    requireNewUser(db, name);
    // requireNewUser has already thrown for a database file, so the groups are present here.
    const Groups g = *groupsOf(db);
    const QString group = manager ? g.manager : g.desk;
    usersOf(db).addUser(name, password, group);
    return group;
}

} // namespace data::clinic
