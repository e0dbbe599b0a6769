/*
 * Puts the benchmark clinic database on a PostgreSQL server named by environment variables and
 * returns libpq keywords that open it. clinicBenchServerDatabase checks whether the final schema
 * exists and, if not, runs load. load builds the SQLite file if needed, creates the tables in a
 * temporary schema, drops their secondary indexes, and streams every table through COPY using
 * copyTable and appendCopyText. It then rebuilds the indexes, runs ANALYZE and renames the schema.
 * The final name therefore appears only once the load has completed.
 */
#include "clinic_bench_server.h"

#include "clinic_bench_database.h"

#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/errors.h"
#include "data/postgresql/pg_engine.h"

#include <QElapsedTimer>

#include <libpq-fe.h>

#include <cstdio>
#include <vector>

namespace bench {

namespace {

// Named after the schema version it is made with, as the file it comes from.
const char kSchema[] = "bench_clinic_100k_v4";
// load drops any schema left under this name by an interrupted load before starting again.
const char kLoading[] = "bench_clinic_100k_v4_loading";

// An empty variable counts as unset, and the thrown message tells how to start the server.
QString required(const char* variable) {
    const QString v = qEnvironmentVariable(variable);
    if (v.isEmpty())
        throw data::DatabaseError(
            QStringLiteral("%1 is not set: start a server with "
                           "eval \"$(scripts/pg-test-server.sh start /tmp/pgbench)\"")
                .arg(QLatin1String(variable)));
    return v;
}

QMap<QString, QString> inSchema(const QString& schema) {
    QMap<QString, QString> k = benchServerKeywords();
    // The options keyword passes a server setting at connect time, so unqualified table names on
    // this connection resolve in that schema.
    k.insert(QStringLiteral("options"), QStringLiteral("-c search_path=%1").arg(schema));
    return k;
}

// A value as COPY's text format writes it.
void appendCopyText(QByteArray& line, const data::Value& v) {
    using Kind = data::Value::Kind;
    // Tab, newline and backslash are COPY's separators and escape, so only Text needs escaping; a
    // NULL is the \N marker.
    switch (v.kind()) {
    case Kind::Null:
        line += "\\N";
        return;
    case Kind::Integer:
        line += QByteArray::number(qlonglong(v.asInteger()));
        return;
    case Kind::Float:
        // 17 significant digits are enough for any double to read back as the same value.
        line += QByteArray::number(v.asFloat(), 'g', 17);
        return;
    case Kind::Date:
        line += v.asDate().toString(Qt::ISODate).toLatin1();
        return;
    case Kind::Text:
        // Walking UTF-8 bytes is enough because multi-byte sequences never contain these ASCII
        // bytes.
        for (const char c : v.asText().toUtf8()) {
            switch (c) {
            case '\\':
                line += "\\\\";
                break;
            case '\t':
                line += "\\t";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            default:
                line += c;
            }
        }
        return;
    }
}

// The result is cleared before the status is compared, so it is freed on both the success and the
// throwing path. A COPY start expects PGRES_COPY_IN instead of the default.
void check(PGresult* r, const char* what, ExecStatusType expected = PGRES_COMMAND_OK) {
    const ExecStatusType s = PQresultStatus(r);
    const QString message = QString::fromUtf8(PQresultErrorMessage(r));
    PQclear(r);
    if (s != expected)
        throw data::DatabaseError(QStringLiteral("%1: %2").arg(QLatin1String(what), message));
}

// Copies one table's rows, row ids included, from the SQLite file.
void copyTable(data::Database& from, data::Database& to, PGconn* conn, const QString& table) {
    // Columns are listed from the target's fields in one order for both sides, with the row id
    // first; the key field is skipped in that list.
    const data::TableInfo& source = from.table(table);
    const data::TableInfo& target = to.table(table);
    QStringList read{source.rowIdSql};
    QStringList written{target.rowIdSql};
    std::vector<data::FieldType> types;
    for (const data::FieldDef& f : target.fields) {
        if (f.name == target.keyField)
            continue;
        read << from.flavor().name(f.name);
        written << to.flavor().name(f.name);
        types.push_back(f.type);
    }
    // Rows are read in row id order.
    data::Statement rows(
        from, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                  .arg(read.join(u", "), from.flavor().name(source.name), source.rowIdSql));
    // The connection enters COPY IN mode; from here until PQputCopyEnd only copy data may be sent
    // on it.
    check(PQexec(conn, QStringLiteral("COPY %1 (%2) FROM STDIN")
                           .arg(to.flavor().name(target.name), written.join(u", "))
                           .toUtf8()
                           .constData()),
          "COPY", PGRES_COPY_IN);
    QByteArray chunk;
    // PQputCopyData returns 1 when the data is queued; any other value is turned into an
    // exception.
    auto flush = [&] {
        if (PQputCopyData(conn, chunk.constData(), int(chunk.size())) != 1)
            throw data::DatabaseError(QString::fromUtf8(PQerrorMessage(conn)));
        chunk.clear();
    };
    while (rows.step()) {
        chunk += QByteArray::number(qlonglong(rows.columnInt64(0)));
        for (std::size_t c = 0; c < types.size(); ++c) {
            chunk += '\t';
            appendCopyText(chunk, rows.column(int(c) + 1, types[c]));
        }
        chunk += '\n';
        // Data goes out in pieces of a little over 1 MiB (1 << 20 bytes) rather than row by row or
        // all at once.
        if (chunk.size() > (1 << 20))
            flush();
    }
    // Sends whatever is left after the last row; this also runs, with an empty chunk, when the
    // table has no rows.
    flush();
    if (PQputCopyEnd(conn, nullptr) != 1)
        throw data::DatabaseError(QString::fromUtf8(PQerrorMessage(conn)));
    // The COPY's outcome arrives as results after the end marker, and they are read until none
    // remain so the connection is free for the next command.
    while (PGresult* r = PQgetResult(conn))
        check(r, "COPY");
    to.engine().rowIdsWritten(target);
}

void load(const QString& sqliteDir) {
    QElapsedTimer timer;
    timer.start();
    // Building the SQLite file, if needed, happens here, before the server is touched.
    const auto source = data::Database::openFile(clinicBenchDatabase(sqliteDir));
    std::fprintf(stderr, "loading the clinic database into schema %s...\n", kSchema);
    {
        // Uses a connection without search_path, since the schema it creates does not exist yet;
        // the scope closes it before the schema is used.
        auto server =
            data::Database::over(data::postgresql::PgConnection::connect(benchServerKeywords()));
        server->exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1")
                         .arg(QLatin1String(kLoading)));
    }
    auto connection = data::postgresql::PgConnection::connect(inSchema(QLatin1String(kLoading)));
    // The raw connection is kept before ownership moves into the Database, because COPY needs the
    // libpq handle from pg->live().
    data::postgresql::PgConnection* pg = connection.get();
    const auto db = data::Database::over(std::move(connection));
    // Tables go into the loading schema through its search_path.
    data::clinic::createTables(*db);
    // The memory setting speeds up the index builds below; the commit setting skips waiting for
    // each commit to reach disk.
    db->exec(QStringLiteral("SET maintenance_work_mem = '256MB'; SET synchronous_commit = off"));

    // Indexes are built once the rows are in: far quicker than keeping them
    // up to date row by row.
    QStringList indexes;
    {
        // Gets the full CREATE INDEX text and quoted name of every index on tables in the current
        // schema except primary keys, which stay in place during the copy.
        data::Statement s(*db,
                          QStringLiteral("SELECT pg_get_indexdef(x.indexrelid), "
                                         "quote_ident(i.relname) FROM pg_index x "
                                         "JOIN pg_class i ON i.oid = x.indexrelid "
                                         "JOIN pg_class t ON t.oid = x.indrelid "
                                         "WHERE t.relnamespace = current_schema()::regnamespace "
                                         "AND NOT x.indisprimary"));
        QStringList drops;
        while (s.step()) {
            indexes << s.column(0, data::FieldType::String).toText();
            drops << s.column(1, data::FieldType::String).toText();
        }
        // The statement is reset before DROP INDEX runs on the same database.
        s.reset();
        if (!drops.isEmpty())
            db->exec(QStringLiteral("DROP INDEX %1").arg(drops.join(u", ")));
    }
    for (const QString& table : data::clinic::tableNames())
        copyTable(*source, *db, pg->live(), table);
    // Empties history after the copy, whatever the copy put there.
    db->exec(QStringLiteral("TRUNCATE history"));
    for (const QString& index : indexes)
        db->exec(index);
    // Table statistics are gathered for the planner before any benchmark queries.
    db->exec(QStringLiteral("ANALYZE"));
    // The rename comes last: until this line clinicBenchServerDatabase does not see the schema and
    // will load again.
    db->exec(QStringLiteral("ALTER SCHEMA %1 RENAME TO %2")
                 .arg(QLatin1String(kLoading), QLatin1String(kSchema)));
    std::fprintf(stderr, "loaded in %.1f s\n", double(timer.elapsed()) / 1000.0);
}

} // namespace

// Each required() call throws at the first variable found missing.
QMap<QString, QString> benchServerKeywords() {
    return {{QStringLiteral("host"), required("PROCDESK_TEST_PG_HOST")},
            {QStringLiteral("port"), required("PROCDESK_TEST_PG_PORT")},
            {QStringLiteral("user"), required("PROCDESK_TEST_PG_USER")},
            {QStringLiteral("dbname"), required("PROCDESK_TEST_PG_DBNAME")},
            {QStringLiteral("application_name"), QStringLiteral("procdesk-bench")}};
}

QString clinicBenchSchemaName() {
    return QLatin1String(kSchema);
}

// The existence check uses its own connection, closed before any load starts.
QMap<QString, QString> clinicBenchServerDatabase(const QString& sqliteDir) {
    bool present = false;
    {
        auto server = data::postgresql::PgConnection::connect(benchServerKeywords());
        present =
            !server
                 ->value(QStringLiteral("SELECT nspname FROM pg_namespace WHERE nspname = ?1"),
                         {QLatin1String(kSchema)})
                 .isEmpty();
    }
    // Only the schema's name is checked, not its contents.
    if (!present)
        load(sqliteDir);
    return inSchema(QLatin1String(kSchema));
}

} // namespace bench
