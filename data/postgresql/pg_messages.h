#pragma once

#include <QMap>
#include <QString>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// What the user reads when the server refuses: Russian texts by the error's
// SQLSTATE code and the names the server reports, never the server's own
// words (which may be in any language, or in none the user reads).
namespace data::postgresql {

struct Failure {
    QString message;
    bool connectionLost = false;
};

// A failed statement's result.
Failure describe(const PGresult* result, const QString& location, bool reading = false);

// A connection that did not come up: the server cannot be reached, refuses
// the login, or has no such database.
QString connectionRefused(PGconn* conn, const QString& location,
                          const QMap<QString, QString>& keywords);

// The connection was lost under a statement; the next one connects again.
QString serverGone(const QString& location);

} // namespace data::postgresql
