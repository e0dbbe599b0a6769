#pragma once

#include <QMap>
#include <QString>

// The clinic database of bench/support (clinic_bench_database.h) on a
// PostgreSQL server, for the benchmarks that measure the program against a
// server over loopback.
//
// The server is the one the throwaway script started:
//
//     eval "$(scripts/pg-test-server.sh start /tmp/pgbench)"
//
// exports PROCDESK_TEST_PG_HOST, _PORT, _USER and _DBNAME, which name it.
namespace bench {

// libpq's keywords for that server over TCP; throws with what to do when the
// variables are not set.
QMap<QString, QString> benchServerKeywords();

// The schema holding the database, kept on the server between runs.
QString clinicBenchSchemaName();

// Keywords that open the database in its schema (search_path set). The rows
// are copied, with their row numbers, from the SQLite file
// clinicBenchDatabase(sqliteDir) makes; the first run loads them (COPY, the
// indexes built afterwards) into a schema of a temporary name, renamed when
// complete, so that an interrupted load is never taken for the database.
QMap<QString, QString> clinicBenchServerDatabase(const QString& sqliteDir);

} // namespace bench
