/*
 * Serves the program's user and group management from a PostgreSQL server's roles, reading answers
 * from pg_roles, pg_tables, pg_proc and pg_auth_members as single text values and comparing them
 * with "t", "1" or "0". Each statement that carries a role or schema name goes through
 * execFormatted, which costs two round trips: one to have format() compose the text and one to run
 * it. installUserMaker builds a SECURITY DEFINER function owned by a role that may make roles, and
 * addUser hashes the password on the client, then calls that function when it is installed or
 * creates the role directly otherwise.
 */
#include "pg_users.h"

#include "pg_engine.h"

#include "data/errors.h"

#include <libpq-fe.h>

#include <cstring>

namespace data::postgresql {

namespace {

// Unquoted and lower case, so the name stored in pg_proc equals this text; makerInstalled compares
// against it and makerFunction qualifies it with the quoted schema.
constexpr char kMakerFunction[] = "procdesk_add_user";

} // namespace

// Statements with names and literals in them are composed by the server's
// own format() from bound parameters, so that nothing a user typed is ever
// spliced into SQL by hand.
namespace {

void execFormatted(PgConnection& db, const QString& format, const QStringList& arguments) {
    QStringList markers;
    for (int i = 0; i < arguments.size(); ++i)
        markers << QStringLiteral("?%1::text").arg(i + 2);
    const QString sql = db.value(
        QStringLiteral("SELECT format(?1::text, %1)").arg(markers.join(QStringLiteral(", "))),
        QStringList{format} << arguments);
    // The composed statement is run as returned, as the second round trip.
    db.exec(sql);
}

} // namespace

QString PgUsers::databaseName() {
    return m_db.value(QStringLiteral("SELECT current_database()"));
}

QString PgUsers::schemaName() {
    return m_db.schema();
}

QString PgUsers::login() {
    return m_db.value(QStringLiteral("SELECT current_user"));
}

// Lowered because the catalog keeps unquoted names folded to lower case.
QString PgUsers::tableOwner(const QString& table) {
    return m_db.value(QStringLiteral("SELECT tableowner FROM pg_tables WHERE schemaname = "
                                     "current_schema() AND tablename = ?1"),
                      {table.toLower()});
}

// Any text other than "t" counts as false.
bool PgUsers::mayMakeRoles() {
    return m_db.value(QStringLiteral("SELECT rolsuper OR rolcreaterole FROM pg_roles "
                                     "WHERE rolname = current_user")) == QLatin1String("t");
}

bool PgUsers::isSuperuser() {
    return m_db.value(QStringLiteral(
               "SELECT rolsuper FROM pg_roles WHERE rolname = current_user")) == QLatin1String("t");
}

bool PgUsers::makesRolesWithoutBeingSuperuser(const QString& login) {
    return m_db.value(QStringLiteral("SELECT rolcreaterole AND NOT rolsuper FROM pg_roles "
                                     "WHERE rolname = ?1"),
                      {login}) == QLatin1String("t");
}

// The existence check comes first so that a missing role gives nullopt, while coalesce turns an
// existing role without a comment into an empty string.
std::optional<QString> PgUsers::roleComment(const QString& role) {
    if (!roleExists(role))
        return std::nullopt;
    return m_db.value(QStringLiteral("SELECT coalesce(shobj_description(oid, 'pg_authid'), '') "
                                     "FROM pg_roles WHERE rolname = ?1"),
                      {role});
}

// Role names are unique in pg_roles, so the count is "1" or "0".
bool PgUsers::roleExists(const QString& role) {
    return m_db.value(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = ?1"), {role}) ==
           QLatin1String("1");
}

// The role must exist before it can be commented or granted. A non-empty within makes the new
// group a member of within, so it inherits within's rights.
void PgUsers::makeGroup(const QString& group, const QString& comment, const QString& within) {
    execFormatted(m_db, QStringLiteral("CREATE ROLE %I NOLOGIN"), {group});
    execFormatted(m_db, QStringLiteral("COMMENT ON ROLE %I IS %L"), {group, comment});
    if (!within.isEmpty())
        execFormatted(m_db, QStringLiteral("GRANT %I TO %I"), {within, group});
}

// Each name is quoted as a name by the connection's flavor and joined into the statement text
// before format() runs.
QStringList PgUsers::tableNames(const QStringList& tables) const {
    QStringList names;
    for (const QString& t : tables)
        names << m_db.flavor().name(t);
    return names;
}

// Schema usage comes first, without which no table right is usable. Writable tables get only
// INSERT, UPDATE and DELETE, so reading them also needs them in tables.
void PgUsers::grant(const QString& group, const QStringList& tables, const QStringList& writable) {
    execFormatted(m_db, QStringLiteral("GRANT USAGE ON SCHEMA %I TO %I"), {m_db.schema(), group});
    // The tables' names are the program's own, quoted as names.
    if (!tables.isEmpty())
        execFormatted(
            m_db, QStringLiteral("GRANT SELECT ON %1 TO %I").arg(tableNames(tables).join(u", ")),
            {group});
    if (!writable.isEmpty())
        execFormatted(m_db,
                      QStringLiteral("GRANT INSERT, UPDATE, DELETE ON %1 TO %I")
                          .arg(tableNames(writable).join(u", ")),
                      {group});
}

// The table rights go first, then schema usage.
void PgUsers::revoke(const QString& group, const QStringList& tables) {
    if (!tables.isEmpty())
        execFormatted(
            m_db, QStringLiteral("REVOKE ALL ON %1 FROM %I").arg(tableNames(tables).join(u", ")),
            {group});
    execFormatted(m_db, QStringLiteral("REVOKE ALL ON SCHEMA %I FROM %I"), {m_db.schema(), group});
}

// has_table_privilege raises an error for an unknown role or table, so the CASE answers false
// unless both exist; to_regclass gives NULL rather than failing for a missing table.
bool PgUsers::holds(const QString& role, const QString& table, const QString& right) {
    return m_db.value(QStringLiteral("SELECT CASE WHEN EXISTS (SELECT FROM pg_roles WHERE "
                                     "rolname = ?1) AND to_regclass(quote_ident(current_schema()) "
                                     "|| '.' || quote_ident(?2)) IS NOT NULL THEN "
                                     "has_table_privilege(?1, quote_ident(current_schema()) || "
                                     "'.' || quote_ident(?2), ?3) ELSE false END"),
                      {role, table.toLower(), right}) == QLatin1String("t");
}

// Only direct members (one level of pg_auth_members), sorted by name.
QStringList PgUsers::members(const QString& group) {
    auto s = m_db.prepare(QStringLiteral(
        "SELECT u.rolname FROM pg_auth_members m JOIN pg_roles u ON u.oid = m.member "
        "JOIN pg_roles g ON g.oid = m.roleid WHERE g.rolname = ?1 ORDER BY 1"));
    s->bind(1, Value::text(group));
    QStringList names;
    while (s->step())
        names << s->column(0, FieldType::String).toText();
    return names;
}

void PgUsers::addMember(const QString& group, const QString& member) {
    execFormatted(m_db, QStringLiteral("GRANT %I TO %I"), {group, member});
}

void PgUsers::stopMakingRoles(const QString& login) {
    execFormatted(m_db, QStringLiteral("ALTER ROLE %I NOCREATEROLE"), {login});
}

QString PgUsers::makerFunction() const {
    return m_db.flavor().name(m_db.schema()) + u'.' + QLatin1String(kMakerFunction);
}

// Only a SECURITY DEFINER function of that name in the current schema counts; a plain one of the
// same name does not.
bool PgUsers::makerInstalled() {
    return m_db.value(QStringLiteral("SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid "
                                     "= p.pronamespace WHERE n.nspname = current_schema() AND "
                                     "p.proname = ?1 AND p.prosecdef"),
                      {QString::fromLatin1(kMakerFunction)}) != QLatin1String("0");
}

// The maker may make roles, which on this server reaches the rights of every
// role but a superuser: nobody logs in as it, and nobody is in it once the
// function is made. The function's body is fixed, makes only logins in the
// clinic's groups, and looks names up only in the system catalog.
void PgUsers::installUserMaker(const QString& maker, const QStringList& groups,
                               const QString& owner) {
    // The ALTER ROLE that follows runs either way, so an existing maker that could log in or was a
    // superuser is brought back to these attributes.
    if (!roleExists(maker))
        execFormatted(m_db, QStringLiteral("CREATE ROLE %I NOLOGIN CREATEROLE"), {maker});
    execFormatted(m_db, QStringLiteral("ALTER ROLE %I NOLOGIN NOSUPERUSER CREATEROLE"), {maker});
    // CREATE on the schema lets the maker own the function made there.
    execFormatted(m_db, QStringLiteral("GRANT USAGE, CREATE ON SCHEMA %I TO %I"),
                  {m_db.schema(), maker});
    // Whoever made it before (or replaced it) may own the function now.
    execFormatted(m_db, QStringLiteral("DROP FUNCTION IF EXISTS %I.%I(text, text, text)"),
                  {m_db.schema(), QString::fromLatin1(kMakerFunction)});
    // Membership lets the current user SET ROLE to the maker, so that the function created next is
    // owned by it.
    execFormatted(m_db, QStringLiteral("GRANT %I TO current_user"), {maker});
    // Not SET LOCAL: outside a transaction that would be ignored, and the
    // function would run with its maker's rights.
    execFormatted(m_db, QStringLiteral("SET ROLE %I"), {maker});
    // One %L per group builds the allowed list: groups {a, b} give "IN (%L, %L)", which format()
    // turns into "IN ('a', 'b')". The doubled %% in the body survive the outer format() as single
    // signs for the function's own format().
    QStringList allowed;
    for (int i = 0; i < groups.size(); ++i)
        allowed << QStringLiteral("%L");
    execFormatted(
        m_db,
        QStringLiteral(
            "CREATE FUNCTION %I.%I(login text, password text, grp text) RETURNS void "
            "LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$BEGIN "
            "IF grp IS NULL OR grp NOT IN (%1) THEN "
            "RAISE EXCEPTION 'Группа «%%» не относится к этой клинике', grp; END IF; "
            "EXECUTE format('CREATE ROLE %%I LOGIN PASSWORD %%L IN ROLE %%I', login, password, "
            "grp); "
            "END$f$")
            .arg(allowed.join(QStringLiteral(", "))),
        QStringList{m_db.schema(), QString::fromLatin1(kMakerFunction)} << groups);
    // Back to the session's own role before granting; no names are involved, so plain exec is
    // enough.
    m_db.exec(QStringLiteral("RESET ROLE"));
    // Functions are executable by PUBLIC by default; after this only owner may call it.
    execFormatted(m_db,
                  QStringLiteral("REVOKE ALL ON FUNCTION %I.%I(text, text, text) FROM PUBLIC"),
                  {m_db.schema(), QString::fromLatin1(kMakerFunction)});
    execFormatted(m_db, QStringLiteral("GRANT EXECUTE ON FUNCTION %I.%I(text, text, text) TO %I"),
                  {m_db.schema(), QString::fromLatin1(kMakerFunction), owner});
    // Ends the current user's membership, so nobody stays in the maker.
    execFormatted(m_db, QStringLiteral("REVOKE %I FROM current_user"), {maker});
}

void PgUsers::addUser(const QString& name, const QString& password, const QString& group) {
    PGconn* c = m_db.live();
    const QByteArray user = name.toUtf8();
    // A null algorithm lets libpq use the server's password_encryption setting. The result is a
    // buffer libpq allocates.
    char* hashed =
        PQencryptPasswordConn(c, password.toUtf8().constData(), user.constData(), nullptr);
    if (!hashed)
        throw DatabaseError(
            QStringLiteral("Не удалось зашифровать пароль пользователя «%1»").arg(name));
    // Copied out before PQfreemem, which must release libpq's buffer.
    const QString secret = QString::fromUtf8(hashed, qsizetype(std::strlen(hashed)));
    PQfreemem(hashed);
    // The hash goes in as the password, and the server keeps an already-hashed password as given.
    // The direct CREATE ROLE path needs the caller's own right to make roles.
    if (makerInstalled())
        m_db.value(QStringLiteral("SELECT %1(?1, ?2, ?3)").arg(makerFunction()),
                   {name, secret, group});
    else
        execFormatted(m_db, QStringLiteral("CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I"),
                      {name, secret, group});
}

} // namespace data::postgresql
