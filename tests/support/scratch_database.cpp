/*
 * Creates and removes the throwaway database each test works on, and hands out new connections to
 * it. On SQLite the database is a file in the object's temporary folder, made when the object is
 * built. On the server it is a schema named from the process id and a counter. A connection with
 * no search path creates it, and every later connection puts the schema on its search path through
 * libpq's options keyword. The destructor drops the schema and the server-wide roles named after
 * it. The two drop helpers remove optional parts of a clinic schema: triggers one by one on
 * SQLite, trigger functions with CASCADE on the server.
 */
#include "scratch_database.h"

#include "data/errors.h"
#include "data/postgresql/pg_engine.h"

#include <QCoreApplication>

#include <atomic>

namespace {

// Throws when the variable is empty, naming it, so a server run without its environment stops with
// a message instead of connecting with missing keywords.
QString required(const char* variable) {
    const QString v = qEnvironmentVariable(variable);
    if (v.isEmpty())
        throw data::DatabaseError(
            QStringLiteral("Нет сервера PostgreSQL для тестов: переменная %1 не задана (его "
                           "запускает scripts/test.sh)")
                .arg(QLatin1String(variable)));
    return v;
}

// These keywords carry no schema: the connection that creates or drops the schema uses them,
// because the schema does not exist yet, or is about to go.
QMap<QString, QString> serverOnly() {
    return {{QStringLiteral("host"), required("PROCDESK_TEST_PG_HOST")},
            {QStringLiteral("port"), required("PROCDESK_TEST_PG_PORT")},
            {QStringLiteral("user"), required("PROCDESK_TEST_PG_USER")},
            {QStringLiteral("dbname"), required("PROCDESK_TEST_PG_DBNAME")},
            {QStringLiteral("application_name"), QStringLiteral("procdesk-test")}};
}

std::shared_ptr<data::Database> serverConnection(const QMap<QString, QString>& keywords) {
    return data::Database::over(data::postgresql::PgConnection::connect(keywords));
}

} // namespace

bool ScratchDatabase::onServer() {
    return qEnvironmentVariable("PROCDESK_TEST_ENGINE") == QLatin1String("postgresql");
}

QString ScratchDatabase::engineName() {
    return onServer() ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
}

bool ScratchDatabase::serverAvailable() {
    return !qEnvironmentVariableIsEmpty("PROCDESK_TEST_PG_HOST");
}

ScratchDatabase::ScratchDatabase()
    : ScratchDatabase(onServer() ? Engine::PostgreSQL : Engine::SQLite) {}

ScratchDatabase::ScratchDatabase(Engine engine) : m_engine(engine) {
    if (m_engine == Engine::SQLite) {
        m_path = m_dir.filePath(QStringLiteral("clinic.sqlite"));
        // The second argument creates the file. The returned connection is dropped at once, and
        // the file stays for open().
        data::Database::openFile(m_path, true);
        return;
    }
    static std::atomic<int> made{0};
    // The process id keeps the schemas of test programs running side by side apart, and the
    // counter keeps those of one program apart. For example, the third database made by process
    // 4123 is t4123_3.
    m_schema = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
    serverConnection(serverOnly())->exec(QStringLiteral("CREATE SCHEMA %1").arg(m_schema));
}

ScratchDatabase::~ScratchDatabase() {
    // Only server databases have a schema; the SQLite file goes with the temporary folder.
    if (m_schema.isEmpty())
        return;
    try {
        auto server = serverConnection(serverOnly());
        // The schema goes first, then the roles, which live outside any schema and would outlast
        // it. The roles are named after the database and the schema, for example db_t4123_3_desk.
        // The loop over pg_roles drops only those that exist, and DROP OWNED clears what each one
        // owns or holds so that DROP ROLE succeeds.
        server->exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_schema));
        // The clinic's groups belong to the whole server: they go too.
        server->exec(
            QStringLiteral("DO $$DECLARE r text; BEGIN FOR r IN SELECT rolname FROM pg_roles WHERE "
                           "rolname IN (current_database() || '_%1_desk', current_database() || "
                           "'_%1_manager', current_database() || '_%1_users') LOOP EXECUTE "
                           "format('DROP OWNED BY %I; DROP ROLE %I', r, r); END LOOP; END$$")
                .arg(m_schema));
    } catch (const data::DatabaseError&) {
        // The server went with a test that stopped it; the cluster goes too.
    }
}

QMap<QString, QString> ScratchDatabase::serverKeywords() const {
    QMap<QString, QString> k = serverOnly();
    // With this option, unqualified names in every statement of the connection resolve to this
    // test's schema, so the clinic tables of parallel tests never meet.
    k.insert(QStringLiteral("options"), QStringLiteral("-c search_path=%1").arg(m_schema));
    return k;
}

std::shared_ptr<data::Database> ScratchDatabase::open() const {
    if (m_engine == Engine::SQLite)
        return data::Database::openFile(m_path);
    return serverConnection(serverKeywords());
}

QString ScratchDatabase::location() const {
    // On the server the name comes from a fresh connection, so each call connects once.
    return m_engine == Engine::SQLite ? m_path : open()->path();
}

QString ScratchDatabase::aliasEntry() const {
    if (m_engine == Engine::SQLite)
        return QStringLiteral("engine=sqlite\npath=%1\n").arg(m_path);
    QString entry = QStringLiteral("engine=postgresql\n");
    const QMap<QString, QString> k = serverKeywords();
    // QMap iterates in key order, so the entry lists the keywords alphabetically, options among
    // them, one key=value per line.
    for (auto it = k.begin(); it != k.end(); ++it)
        entry += it.key() + u'=' + it.value() + u'\n';
    return entry;
}

void dropCardSearchKeys(data::Database& db) {
    if (ScratchDatabase::onServer()) {
        // CASCADE takes the triggers that call the function. SQLite triggers have no function and
        // go one by one, one each for insert, update and delete.
        db.exec(QStringLiteral("DROP FUNCTION fam_words_kept() CASCADE"));
    } else {
        for (const char* when : {"insert", "update", "delete"})
            db.exec(QStringLiteral("DROP TRIGGER fam_words_kept_%1").arg(QLatin1String(when)));
    }
    // The table goes after the triggers that write to it.
    db.exec(QStringLiteral("DROP TABLE fam_words"));
}

void dropChangeHistory(data::Database& db) {
    for (const char* table : {"fam", "oper", "proc", "procd"}) {
        // Same pattern as above, for each of the four tables whose changes are recorded.
        if (ScratchDatabase::onServer()) {
            db.exec(
                QStringLiteral("DROP FUNCTION history_of_%1() CASCADE").arg(QLatin1String(table)));
            continue;
        }
        for (const char* when : {"insert", "update", "delete"})
            db.exec(QStringLiteral("DROP TRIGGER history_of_%1_%2")
                        .arg(QLatin1String(table), QLatin1String(when)));
    }
    db.exec(QStringLiteral("DROP TABLE history"));
}
