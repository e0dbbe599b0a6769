/*
 * Puts the engine interfaces on a PostgreSQL server through libpq. PgConnection opens a session
 * from an alias's keywords, sets it up (ISO dates, full float digits, lock timeout, LISTEN) and
 * builds its SqlFlavor. Every call to the server goes through live(), which reconnects once a loss
 * has been reported; reconnecting raises a generation number, which makes each PgStatement prepare
 * itself again, and takes this program's advisory locks again. PgStatement turns "?" markers into
 * "$N", binds values as text and steps through a result held in memory. Notifications read after
 * each result are merged per table by gather() and posted to the ChangeFeed later; the schema half
 * writes DDL text and reads tables back from the catalogs.
 */
#include "pg_engine.h"

#include "advisory_row_locks.h"
#include "pg_messages.h"
#include "pg_users.h"

#include "data/change_feed.h"
#include "data/errors.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QSysInfo>

#include <libpq-fe.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace data::postgresql {

namespace {

// The channel that setUpSession LISTENs on and that procdesk_notify_change sends on.
constexpr char kChannel[] = "procdesk_changes";
// The domain that marks money columns: createTableSql declares them with it, and readTable
// recognises it as the column's own type.
constexpr char kCurrency[] = "procdesk_currency";
// The identity column that createTableSql adds to a table with no AutoInc field; readTable takes
// it as the row id and keeps it out of the fields.
constexpr char kHiddenRowId[] = "row_id";

// Type OIDs of the server's built-in types, as results report them.
enum : Oid {
    kBool = 16,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kFloat4 = 700,
    kFloat8 = 701,
    kNumeric = 1700
};

// Parameters are sent as text: integers in decimal, floats with 17 significant digits so they read
// back as the same double, dates as yyyy-MM-dd. NULL never comes here, because bind stores nullopt
// for it.
QByteArray textOf(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Integer:
        return QByteArray::number(qlonglong(v.asInteger()));
    case Value::Kind::Float:
        return QByteArray::number(v.asFloat(), 'g', 17);
    case Value::Kind::Text:
        return v.asText().toUtf8();
    case Value::Kind::Date:
        return v.asDate().toString(Qt::ISODate).toLatin1();
    case Value::Kind::Null:
        break;
    }
    return QByteArray();
}

// Clears the result on leaving scope; a result handed elsewhere must have r set to null first.
struct Result {
    PGresult* r = nullptr;
    ~Result() { PQclear(r); }
};

bool succeeded(const PGresult* r) {
    const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

QString textAt(EngineStatement& s, int column) {
    return s.column(column, FieldType::String).toText();
}

// The server's notices ("role is already a member") are for whoever reads
// its log, not for the user.
void ignoreNotice(void*, const char*) {}

// An SQL string literal with its quotes doubled, for DDL text where nothing can be bound: it's
// becomes 'it''s'.
QString quotedLiteral(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

} // namespace

// ------------------------------------------------------------- statement

class PgStatement : public EngineStatement {
public:
    // The highest marker number sets how many parameters there are, so "?3" alone needs three.
    // Preparing at once makes bad SQL fail here rather than at the first step.
    PgStatement(PgConnection& db, const QString& sql) : m_db(db) {
        int count = 0;
        m_sql = renumberedMarkers(sql, QStringLiteral("$"), 0, &count).toUtf8();
        m_values.resize(std::size_t(count));
        prepareOnce();
    }

    ~PgStatement() override {
        PQclear(m_result);
        // A statement of a connection since lost is gone with it.
        if (m_generation == m_db.generation() && !m_name.isEmpty()) {
            if (PGconn* c = m_db.liveOrNull()) {
                m_db.countSent();
                PQclear(PQexec(c, "DEALLOCATE \"" + m_name + '"'));
            }
        }
    }

    void bind(int index, const Value& value) override {
        if (index < 1 || index > int(m_values.size()))
            throw DatabaseError(QStringLiteral("Неверный номер параметра запроса: %1").arg(index));
        m_values[std::size_t(index - 1)] =
            value.isNull() ? std::nullopt : std::optional<QByteArray>(textOf(value));
    }

    bool step() override {
        // The whole result is fetched on the first step and kept; later steps only move through
        // its rows until reset.
        if (!m_result) {
            // Prepares again if the connection was reset since, because the new session does not
            // know the old name.
            prepareOnce();
            std::vector<const char*> params;
            params.reserve(m_values.size());
            for (const auto& v : m_values)
                params.push_back(v ? v->constData() : nullptr);
            m_db.countSent();
            // Text format is used for every parameter and for the result; a null pointer in params
            // sends SQL NULL.
            PGresult* r = PQexecPrepared(m_db.live(), m_name.constData(), int(params.size()),
                                         params.data(), nullptr, nullptr, 0);
            // Notifications arrive along with results, so they are gathered after every execution.
            m_db.noticeNotifications();
            // fail clears r and throws, so a failed result is never kept.
            if (!succeeded(r))
                m_db.fail(r, m_sql);
            m_result = r;
            m_row = -1;
            m_rows = PQntuples(r);
        }
        return ++m_row < m_rows;
    }

    void reset() override {
        // After reset, the next step runs the statement again; parameters left unbound are NULL.
        PQclear(m_result);
        m_result = nullptr;
        m_row = -1;
        m_rows = 0;
        for (auto& v : m_values)
            v.reset();
    }

    int columnCount() const override { return m_result ? PQnfields(m_result) : 0; }

    bool columnIsNull(int index) const override {
        return !m_result || PQgetisnull(m_result, m_row, index);
    }

    std::int64_t columnInt64(int index) const override { return raw(index).toLongLong(); }

    // The server spells a float that is no finite number "NaN", "Infinity",
    // "-Infinity", which QByteArray::toDouble would read as 0.
    double realColumn(int index) const {
        const QByteArray text = raw(index);
        if (text == "NaN")
            return std::numeric_limits<double>::quiet_NaN();
        if (text == "Infinity")
            return std::numeric_limits<double>::infinity();
        if (text == "-Infinity")
            return -std::numeric_limits<double>::infinity();
        return text.toDouble();
    }

    // The conversion follows the server's type for the result column, not a field type: a bool
    // becomes 1 or 0, and numeric becomes a double.
    Value rawColumn(int index) const override {
        if (columnIsNull(index))
            return Value::null();
        switch (PQftype(m_result, index)) {
        case kInt2:
        case kInt4:
        case kInt8:
            return Value::integer(raw(index).toLongLong());
        case kFloat4:
        case kFloat8:
        case kNumeric:
            return Value::real(realColumn(index));
        case kBool:
            return Value::integer(raw(index) == "t" ? 1 : 0);
        default:
            return Value::text(QString::fromUtf8(raw(index)));
        }
    }

    Value column(int index, FieldType type) const override {
        if (columnIsNull(index))
            return Value::null();
        switch (type) {
        case FieldType::Integer:
        case FieldType::AutoInc:
            return Value::integer(raw(index).toLongLong());
        case FieldType::Float:
            return Value::real(realColumn(index));
        case FieldType::Date: {
            // This relies on the session's ISO DateStyle; text that is not a valid date reads as
            // NULL.
            const QDate d = QDate::fromString(QString::fromLatin1(raw(index)), Qt::ISODate);
            return d.isValid() ? Value::date(d) : Value::null();
        }
        case FieldType::String:
            break;
        }
        return Value::text(QString::fromUtf8(raw(index)));
    }

private:
    QByteArray raw(int index) const {
        return QByteArray(PQgetvalue(m_result, m_row, index), PQgetlength(m_result, m_row, index));
    }

    // Prepared on the current connection; again after a reconnection.
    void prepareOnce() {
        // live() comes first because it may reconnect and raise the generation, which the check
        // below must see.
        PGconn* c = m_db.live();
        if (m_generation == m_db.generation())
            return;
        // Each preparation gets a fresh name (procdesk_1, procdesk_2, ...), and the counter never
        // restarts on one connection object.
        m_name = m_db.nextStatementName().toLatin1();
        m_db.countSent();
        PGresult* r = PQprepare(c, m_name.constData(), m_sql.constData(), 0, nullptr);
        if (!succeeded(r))
            m_db.fail(r, m_sql);
        PQclear(r);
        m_generation = m_db.generation();
    }

    PgConnection& m_db;
    QByteArray m_sql;
    QByteArray m_name;
    int m_generation = -1;
    std::vector<std::optional<QByteArray>> m_values;
    PGresult* m_result = nullptr;
    int m_row = -1;
    int m_rows = 0;
};

// ------------------------------------------------------------- connection

const QStringList& aliasKeywords() {
    // The libpq keywords an alias may carry; the list has no password keyword.
    static const QStringList keywords{
        QStringLiteral("host"),
        QStringLiteral("hostaddr"),
        QStringLiteral("port"),
        QStringLiteral("dbname"),
        QStringLiteral("user"),
        QStringLiteral("sslmode"),
        QStringLiteral("sslrootcert"),
        QStringLiteral("sslcert"),
        QStringLiteral("sslkey"),
        QStringLiteral("sslcrl"),
        QStringLiteral("application_name"),
        QStringLiteral("service"),
        QStringLiteral("connect_timeout"),
        QStringLiteral("passfile"),
        QStringLiteral("options"),
    };
    return keywords;
}

PgConnection::PgConnection(QMap<QString, QString> keywords, QString location)
    : m_keywords(std::move(keywords)), m_location(std::move(location)) {}

PgConnection::~PgConnection() {
    // The notifier watches the connection's socket, and its handler uses the feed and the
    // connection, so it is deleted first and the connection last.
    delete m_notifier;
    delete m_feed;
    PQfinish(m_conn);
}

std::unique_ptr<PgConnection> PgConnection::connect(const QMap<QString, QString>& keywords) {
    // The name used in messages: "service=x" for a service, otherwise host:port/dbname, with
    // localhost, 5432 and the user name filling in what the alias leaves out. Host db1 with user
    // clerk gives "db1:5432/clerk".
    QString location;
    if (keywords.contains(QStringLiteral("service")))
        location = QStringLiteral("service=%1").arg(keywords.value(QStringLiteral("service")));
    else
        location = QStringLiteral("%1:%2/%3")
                       .arg(keywords.value(QStringLiteral("host"), QStringLiteral("localhost")),
                            keywords.value(QStringLiteral("port"), QStringLiteral("5432")),
                            keywords.value(QStringLiteral("dbname"),
                                           keywords.value(QStringLiteral("user"))));
    std::unique_ptr<PgConnection> c(new PgConnection(keywords, location));
    c->open();
    return c;
}

void PgConnection::open() {
    // These vectors keep the byte arrays alive while libpq reads the pointers taken from them
    // below.
    std::vector<QByteArray> names;
    std::vector<QByteArray> values;
    for (auto it = m_keywords.begin(); it != m_keywords.end(); ++it) {
        names.push_back(it.key().toUtf8());
        values.push_back(it.value().toUtf8());
    }
    // Another desk holding a row names this one by it, unless the alias does.
    names.push_back("fallback_application_name");
    values.push_back(QStringLiteral("procdesk %1").arg(QSysInfo::machineHostName()).toUtf8());
    names.push_back("client_encoding");
    values.push_back("UTF8");
    std::vector<const char*> keys;
    std::vector<const char*> vals;
    for (std::size_t i = 0; i < names.size(); ++i) {
        keys.push_back(names[i].constData());
        vals.push_back(values[i].constData());
    }
    keys.push_back(nullptr);
    vals.push_back(nullptr);
    m_conn = PQconnectdbParams(keys.data(), vals.data(), 0);
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The message is built while the failed connection still exists; only then is the
        // connection freed and the error thrown.
        const QString message = connectionRefused(m_conn, m_location, m_keywords);
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DatabaseError(message);
    }
    // The generation rises before the session is set up, and flavorOfServer and current_schema()
    // both run queries on the session once it is ready.
    ++m_generation;
    setUpSession();
    m_flavor = flavorOfServer();
    m_schema = value(QStringLiteral("SELECT current_schema()"));
}

// Dates come back as ISO text and floats with every digit they have, so that
// what was read compares equal to what is stored.
void PgConnection::setUpSession() {
    // Several statements go in one simple query. lock_timeout comes from m_waitTimeout, so a
    // reconnection keeps what setWaitTimeout set, and LISTEN, which lasts only as long as the
    // session, is issued again each time.
    Result r{PQexec(m_conn, QStringLiteral("SET DateStyle = ISO, YMD; SET extra_float_digits = 3; "
                                           "SET lock_timeout = %1; LISTEN %2")
                                .arg(m_waitTimeout)
                                .arg(QLatin1String(kChannel))
                                .toUtf8()
                                .constData())};
    if (!succeeded(r.r)) {
        // The result is taken out of r before fail clears it, so it is not cleared twice.
        PGresult* failed = r.r;
        r.r = nullptr;
        fail(failed);
    }
    // After a reset the socket may be a new one, so a notifier made earlier is replaced through
    // changeFeed().
    if (m_notifier) {
        delete m_notifier;
        m_notifier = nullptr;
        changeFeed();
    }
}

PGconn* PgConnection::liveOrNull() const {
    // Returns null once fail or the notifier has marked the connection lost, even if libpq still
    // reports it open.
    return m_conn && !m_lost && PQstatus(m_conn) == CONNECTION_OK ? m_conn : nullptr;
}

PGconn* PgConnection::live() {
    if (liveOrNull())
        return m_conn;
    // A loss the notifier saw is reported once, without reconnecting; only the next call tries
    // PQreset.
    if (std::exchange(m_lossUntold, false))
        throw EngineError(serverGone(m_location), -1);
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw EngineError(serverGone(m_location), -1);
    m_lost = false;
    // The new generation makes every PgStatement prepare again, since the old statement names died
    // with the session.
    ++m_generation;
    setUpSession();
    // The server dropped this program's row locks with the old session.
    for (const auto& held : m_heldLocks)
        PQclear(PQexec(m_conn, QByteArray("SELECT pg_try_advisory_lock(") +
                                   QByteArray::number(qlonglong(held.first)) + ')'));
    return m_conn;
}

QString PgConnection::nextStatementName() {
    return QStringLiteral("procdesk_%1").arg(++m_statements);
}

void PgConnection::fail(PGresult* result, const QByteArray& statement) {
    // A refused read says so: the server's message names only the table.
    const QByteArray head = statement.trimmed().left(6).toUpper();
    const QByteArray upper = statement.toUpper();
    // A statement counts as a read when it starts with SELECT and takes no row lock: "select *
    // from oper" is a read, "SELECT ... FOR UPDATE" is not.
    const bool reading =
        head == "SELECT" && !upper.contains(" FOR UPDATE") && !upper.contains(" FOR SHARE");
    const Failure failure = describe(result, m_location, reading);
    PQclear(result);
    // A loss seen either by describe or by libpq gives the server-gone message and makes the next
    // live() reset the connection.
    if (failure.connectionLost || !m_conn || PQstatus(m_conn) != CONNECTION_OK)
        m_lost = true;
    throw EngineError(m_lost ? serverGone(m_location) : failure.message, -1);
}

// Runs one query and returns the first column of its first row as text; no row and NULL both give
// an empty string. Parameters go as text for the server to convert, as in "?1::bigint" with "42".
QString PgConnection::value(const QString& sql, const QStringList& parameters) {
    int count = 0;
    const QByteArray text = renumberedMarkers(sql, QStringLiteral("$"), 0, &count).toUtf8();
    std::vector<QByteArray> values;
    std::vector<const char*> params;
    for (const QString& p : parameters)
        values.push_back(p.toUtf8());
    for (const QByteArray& v : values)
        params.push_back(v.constData());
    PGconn* c = live();
    countSent();
    PGresult* r = PQexecParams(c, text.constData(), int(params.size()), nullptr, params.data(),
                               nullptr, nullptr, 0);
    if (!succeeded(r))
        fail(r, text);
    const QString v = PQntuples(r) > 0 && !PQgetisnull(r, 0, 0)
                          ? QString::fromUtf8(PQgetvalue(r, 0, 0))
                          : QString();
    PQclear(r);
    noticeNotifications();
    return v;
}

const SqlFlavor& PgConnection::flavor() const {
    return m_flavor;
}

// The same SQL pieces for every server; only the folding collation depends on
// how the server was built (with ICU or without).
SqlFlavor PgConnection::flavorOfServer() {
    SqlFlavor f;
    f.nullSafeEqual = QStringLiteral("IS NOT DISTINCT FROM");
    f.nullSafeNotEqual = QStringLiteral("IS DISTINCT FROM");
    // NULLS FIRST when ascending and NULLS LAST when descending put NULLs where SQLite puts them.
    f.ascending = QStringLiteral(" NULLS FIRST");
    f.descending = QStringLiteral(" NULLS LAST");
    // A float's cast to numeric keeps 15 significant digits; numeric adds
    // exactly.
    f.floatSum = QStringLiteral("SUM(%1::numeric)::float8");
    f.shareLock = QStringLiteral(" FOR SHARE");
    f.begin = QStringLiteral("BEGIN");
    f.lowerCaseNames = true;
    f.textPosition = QStringLiteral("strpos(%1, %2)");
    f.utcNow = QStringLiteral(
        "to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')");
    // The session's login, followed by the application name in brackets when one is set, e.g.
    // "clerk (procdesk desk1)".
    f.writer = QStringLiteral("session_user || coalesce(' (' || "
                              "nullif(current_setting('application_name'), '') || ')', '')");
    f.jsonObject = QStringLiteral("json_build_object(%1)::text");
    // The ICU collation of undetermined locale where the server has it; otherwise the query finds
    // no row and the name stays empty. prefixFunction is left empty.
    f.foldingCollation =
        value(QStringLiteral("SELECT collname FROM pg_collation WHERE collname = 'und-x-icu'"));
    return f;
}

std::unique_ptr<EngineStatement> PgConnection::prepare(const QString& sql) {
    return std::make_unique<PgStatement>(*this, sql);
}

void PgConnection::exec(const QString& sql) {
    // Uses the simple query protocol: no parameters, and the text may hold several statements.
    PGconn* c = live();
    countSent();
    const QByteArray text = sql.toUtf8();
    PGresult* r = PQexec(c, text.constData());
    noticeNotifications();
    if (!succeeded(r))
        fail(r, text);
    PQclear(r);
}

void PgConnection::setWaitTimeout(int milliseconds) {
    // Stored first so that setUpSession applies it again after a reconnection.
    m_waitTimeout = milliseconds;
    exec(QStringLiteral("SET lock_timeout = %1").arg(milliseconds));
}

std::unique_ptr<RowLocks> PgConnection::rowLocks() {
    return std::make_unique<AdvisoryRowLocks>(*this);
}

// ------------------------------------------------------------------ news

ChangeFeed* PgConnection::changeFeed() {
    // The feed is made once, and exists even where no notifier can be made.
    if (!m_feed)
        m_feed = new ChangeFeed;
    // Without an event loop there is nothing to wake; reads still see
    // other programs' rows.
    if (!m_notifier && QCoreApplication::instance() && liveOrNull()) {
        m_notifier = new QSocketNotifier(PQsocket(m_conn), QSocketNotifier::Read);
        // m_feed is the context object, so the connection is dropped when the feed is deleted.
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_feed, [this] {
            if (!liveOrNull())
                return;
            if (!PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK) {
                // The server went (a restart, a dropped network): the socket
                // stays readable, so it is no longer watched.
                m_notifier->setEnabled(false);
                // m_lossUntold makes the next live() throw the server-gone error once before it
                // tries to reconnect.
                m_lost = m_lossUntold = true;
                return;
            }
            noticeNotifications();
        });
    }
    return m_feed;
}

// Notifications arrive with any result, or alone while the program waits;
// they are passed on after the current step is done, so that a cursor never
// refreshes in the middle of another one's work. Those that arrive before
// they are passed on go as one per table: a view reads again once for a
// burst of other desks' writes, and still after the last of them.
void PgConnection::noticeNotifications() {
    if (!m_conn)
        return;
    const int self = PQbackendPID(m_conn);
    while (PGnotify* n = PQnotifies(m_conn)) {
        const QString payload = QString::fromUtf8(n->extra);
        const bool mine = n->be_pid == self;
        PQfreemem(n);
        // News is gathered only while a feed exists, so m_feed is set whenever m_news has entries
        // below.
        if (!mine && m_feed)
            gather(payload);
    }
    // m_changesPosted keeps just one queued delivery at a time; news arriving before it runs joins
    // the same batch.
    if (m_news.isEmpty() || m_changesPosted)
        return;
    m_changesPosted = true;
    QMetaObject::invokeMethod(
        m_feed,
        [this] {
            // The flag is cleared and the batch taken before emitting, so news heard during the
            // signals is posted again.
            m_changesPosted = false;
            const QList<TableNews> news = std::exchange(m_news, {}).values();
            // A view that hears of one table may close this connection.
            const QPointer<ChangeFeed> feed = m_feed;
            for (const TableNews& n : news)
                if (feed)
                    emit feed->changed(n);
        },
        Qt::QueuedConnection);
}

// "schema.table", or "schema.table field value" (see the trigger function):
// news of the whole table swallows the news of its rows. Another schema's is
// another clinic's; news without a schema comes from a database made before
// the news named it, and is taken as this one's.
void PgConnection::gather(const QString& payload) {
    // "clinic.oper" is news of the whole table; "clinic.oper n_kurs 42" is news of the rows whose
    // n_kurs was or became 42.
    QString table = payload.section(u' ', 0, 0);
    if (const qsizetype dot = table.lastIndexOf(u'.'); dot >= 0) {
        if (table.left(dot) != m_schema)
            return;
        table.remove(0, dot + 1);
    }
    const QString field = payload.section(u' ', 1, 1);
    // The first news fixes the table's key field. Any later news without a field, or with a
    // different field, turns the entry into whole-table news for the rest of the batch.
    const bool known = m_news.contains(table);
    TableNews& n = m_news[table];
    if (!known) {
        n.table = table;
        n.keyField = field;
    } else if (n.keyField.isEmpty() || n.keyField != field) {
        n.keyField.clear();
    }
    if (n.keyField.isEmpty()) {
        n.keys.clear();
        return;
    }
    // Everything after the second space, so a value holding spaces stays whole; an empty key
    // stands for a NULL value, which the trigger turns into ''.
    const QString key = payload.section(u' ', 2);
    if (!n.keys.contains(key))
        n.keys << key;
}

// ---------------------------------------------------------------- schema

std::optional<TableInfo> PgConnection::readTable(const QString& storedName) {
    // One row per live column of a table visible on the search path. A domain column reports the
    // domain's base type in column 1 and the domain itself in column 2, and column 5 holds the
    // comment createTableSql wrote.
    PgStatement columns(
        *this, QStringLiteral("SELECT a.attname, coalesce(bt.typname, t.typname), t.typname, "
                              "a.atttypmod, a.attidentity <> '', "
                              "coalesce(col_description(c.oid, a.attnum), '') "
                              "FROM pg_class c "
                              "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
                              "AND NOT a.attisdropped "
                              "JOIN pg_type t ON t.oid = a.atttypid "
                              "LEFT JOIN pg_type bt ON bt.oid = t.typbasetype AND t.typtype = 'd' "
                              "WHERE c.relname = ?1 AND c.relkind IN ('r', 'p') "
                              "AND pg_table_is_visible(c.oid) ORDER BY a.attnum"));
    columns.bind(1, Value::text(storedName.toLower()));
    TableInfo info;
    info.name = storedName.toLower();
    bool any = false;
    QString rowId;
    while (columns.step()) {
        any = true;
        const QString stored = textAt(columns, 0);
        const QString base = textAt(columns, 1);
        const QString own = textAt(columns, 2);
        const int typmod = int(columns.columnInt64(3));
        const bool identity = textAt(columns, 4) == QLatin1String("t");
        const QString declared = textAt(columns, 5);
        // The comment restores the declared letter case, so "n_kurs" with the comment "N_kurs" is
        // named "N_kurs"; a comment that does not match is ignored.
        const QString name = declared.compare(stored, Qt::CaseInsensitive) == 0 ? declared : stored;
        // The hidden identity column becomes only the row id, never a field.
        if (identity && stored == QLatin1String(kHiddenRowId)) {
            rowId = flavor().name(stored);
            continue;
        }
        FieldDef f;
        f.name = name;
        if (identity) {
            f.type = FieldType::AutoInc;
            f.readOnly = true;
            info.keyField = name;
            rowId = flavor().name(stored);
        } else if (own == QLatin1String(kCurrency)) {
            f.type = FieldType::Float;
            f.currency = true;
        } else if (base == QLatin1String("float8") || base == QLatin1String("float4") ||
                   base == QLatin1String("numeric")) {
            f.type = FieldType::Float;
        } else if (base == QLatin1String("varchar") || base == QLatin1String("bpchar")) {
            f.type = FieldType::String;
            // A varchar's typmod is its length plus 4: varchar(30) stores 34 and gives size 30,
            // while text has -1 and gives 0.
            f.size = typmod > 4 ? typmod - 4 : 0;
        } else if (base == QLatin1String("date")) {
            f.type = FieldType::Date;
        } else if (base == QLatin1String("int2") || base == QLatin1String("int4") ||
                   base == QLatin1String("int8")) {
            f.type = FieldType::Integer;
        } else {
            f.type = FieldType::String;
        }
        info.fields.push_back(f);
    }
    if (!any)
        return std::nullopt;
    // A table that has columns but neither an identity field nor row_id cannot be opened by a
    // cursor.
    if (rowId.isEmpty())
        throw DatabaseError(QStringLiteral("У таблицы «%1» на сервере нет ключа записей (столбца "
                                           "«%2» или номера записи): курсор не может её открыть")
                                .arg(storedName, QLatin1String(kHiddenRowId)));
    info.rowIdSql = rowId;
    return info;
}

QStringList PgConnection::indexColumns(const QString& storedTable, const QString& index) {
    // The table is read first so that stored column names can be mapped back to declared ones;
    // with no table there are no columns.
    const std::optional<TableInfo> info = readTable(storedTable);
    if (!info)
        return {};
    // unnest WITH ORDINALITY keeps the columns in the index's own order.
    PgStatement s(
        *this,
        QStringLiteral("SELECT a.attname FROM pg_index i "
                       "JOIN pg_class ic ON ic.oid = i.indexrelid "
                       "JOIN pg_class tc ON tc.oid = i.indrelid "
                       "JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, pos) ON true "
                       "JOIN pg_attribute a ON a.attrelid = tc.oid AND a.attnum = k.attnum "
                       "WHERE tc.relname = ?1 AND ic.relname = ?2 "
                       "AND pg_table_is_visible(tc.oid) ORDER BY k.pos"));
    s.bind(1, Value::text(storedTable.toLower()));
    s.bind(2, Value::text(index.toLower()));
    QStringList cols;
    while (s.step()) {
        const QString stored = textAt(s, 0);
        const int declared = info->indexOf(stored);
        cols << (declared >= 0 ? info->fields[declared].name : stored);
    }
    // Every cursor's order ends with the row id: the index names it last so
    // that it serves that order, and the cursor adds it itself.
    if (!cols.isEmpty() && flavor().name(cols.last()) == info->rowIdSql)
        cols.removeLast();
    return cols;
}

QStringList PgConnection::beforeTablesSql() const {
    // The domain must exist before any table declares a money column with it, and the function
    // before any table's trigger calls it.
    return {
        QStringLiteral("CREATE DOMAIN %1 AS double precision").arg(QLatin1String(kCurrency)),
        // The news is "schema.table", or "schema.table field value" for each
        // row written (its old and its new value), so that a view of one card
        // lets the others pass. The server sends equal news of one
        // transaction once. The channel is the database's: the schema lets
        // each clinic of a shared database hear only its own.
        QStringLiteral(
            "CREATE FUNCTION procdesk_notify_change() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
            "IF TG_NARGS = 0 THEN PERFORM pg_notify('%1', %2); RETURN NULL; END IF; "
            "IF TG_OP <> 'INSERT' THEN PERFORM pg_notify('%1', %2 || ' ' || "
            "TG_ARGV[0] || ' ' || coalesce(to_jsonb(OLD) ->> TG_ARGV[0], '')); END IF; "
            "IF TG_OP <> 'DELETE' THEN PERFORM pg_notify('%1', %2 || ' ' || "
            "TG_ARGV[0] || ' ' || coalesce(to_jsonb(NEW) ->> TG_ARGV[0], '')); END IF; "
            "RETURN NULL; END$$")
            .arg(QLatin1String(kChannel),
                 QStringLiteral("TG_TABLE_SCHEMA || '.' || TG_TABLE_NAME")),
    };
}

QStringList PgConnection::createTableSql(const QString& table, const QVector<FieldDef>& fields,
                                         const QString& newsKey) const {
    const QString name = flavor().name(table);
    QStringList columns;
    // A table with no AutoInc field gets the hidden row_id identity column as its key.
    const bool numbered = std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) {
        return f.type == FieldType::AutoInc;
    });
    const QString key = QStringLiteral("bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    if (!numbered)
        columns << flavor().name(QLatin1String(kHiddenRowId)) + u' ' + key;
    QStringList comments;
    for (const FieldDef& f : fields) {
        QString type;
        switch (f.type) {
        case FieldType::AutoInc:
            type = key;
            break;
        case FieldType::Float:
            type = f.currency ? QLatin1String(kCurrency) : QStringLiteral("double precision");
            break;
        case FieldType::String:
            // COLLATE "C" orders and compares strings by code point, whatever the database's
            // locale.
            type =
                (f.size > 0 ? QStringLiteral("varchar(%1)").arg(f.size) : QStringLiteral("text")) +
                QStringLiteral(" COLLATE \"C\"");
            break;
        case FieldType::Date:
            type = QStringLiteral("date");
            break;
        case FieldType::Integer:
            type = QStringLiteral("bigint");
            break;
        }
        columns << flavor().name(f.name) + u' ' + type;
        // Each column's comment keeps its declared name, which readTable reads back.
        comments << QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3")
                        .arg(name, flavor().name(f.name), quotedLiteral(f.name));
    }
    // Without newsKey the trigger fires once per statement, and its function sends only the table.
    // With newsKey it fires once per row, with the lower-cased key column as its argument. "Oper"
    // with "N_kurs" AutoInc and "Summa" currency gives CREATE TABLE "oper" ("n_kurs" bigint
    // GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "summa" procdesk_currency).
    return QStringList{QStringLiteral("CREATE TABLE %1 (%2)").arg(name, columns.join(u", "))}
           << comments
           << (newsKey.isEmpty()
                   ? QStringLiteral("CREATE TRIGGER procdesk_notify AFTER INSERT OR UPDATE OR "
                                    "DELETE ON %1 FOR EACH STATEMENT EXECUTE FUNCTION "
                                    "procdesk_notify_change()")
                         .arg(name)
                   : QStringLiteral("CREATE TRIGGER procdesk_notify AFTER INSERT OR UPDATE OR "
                                    "DELETE ON %1 FOR EACH ROW EXECUTE FUNCTION "
                                    "procdesk_notify_change(%2)")
                         .arg(name, quotedLiteral(newsKey.toLower())));
}

QString PgConnection::createIndexSql(const QString& index, const TableInfo& table,
                                     const QStringList& columns) const {
    // The row id stays plain wherever it stands: it is never NULL, and the
    // orders name it plainly, which an index serves only with the same NULL
    // placement.
    QStringList cols;
    // Columns {"Data"} with row id "row_id" give CREATE INDEX "by_data" ON "oper" ("data" NULLS
    // FIRST, "row_id").
    for (const QString& c : columns)
        cols << (flavor().name(c) == table.rowIdSql ? table.rowIdSql
                                                    : flavor().name(c) + flavor().ascending);
    // The row id is appended when it is not named, since every cursor's order ends with it.
    if (!cols.contains(table.rowIdSql))
        cols << table.rowIdSql;
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
        .arg(flavor().name(index), flavor().name(table.name), cols.join(u", "));
}

// Made again where missing. Run with the owner's rights, the function looks
// names up only in its own schema: a writer's search_path could otherwise put a function of theirs
// in its way.
QStringList PgConnection::rowTriggerSql(const QString& name, const TableInfo& table,
                                        const RowTrigger& trigger) const {
    const QString function = flavor().name(name);
    // An empty list becomes NULL, plpgsql's statement that does nothing, so each branch stays
    // valid.
    const auto body = [](const QStringList& statements) {
        return statements.isEmpty() ? QStringLiteral("NULL") : statements.join(u"; ");
    };
    // The function and its trigger share one name, which rowTriggerExists and
    // rowTriggerRunsAsOwner look up; CREATE OR REPLACE lets the same SQL run again over existing
    // ones.
    QStringList sql{
        QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql%2 AS "
                       "$$BEGIN "
                       "IF TG_OP = 'INSERT' THEN %3; ELSIF TG_OP = 'UPDATE' THEN %4; "
                       "ELSE %5; END IF; RETURN NULL; END$$")
            .arg(function, trigger.ownersRights ? QStringLiteral(" SECURITY DEFINER") : QString(),
                 body(trigger.onInsert), body(trigger.onUpdate), body(trigger.onDelete)),
        QStringLiteral("CREATE OR REPLACE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE ON %2 FOR "
                       "EACH ROW EXECUTE FUNCTION %1()")
            .arg(function, flavor().name(table.name)),
    };
    // Only the server knows the schema name, so a DO block puts it into ALTER FUNCTION through
    // format's %I. The REVOKE removes PUBLIC's default right to call the function.
    if (trigger.ownersRights)
        sql << QStringLiteral("DO $$BEGIN EXECUTE format('ALTER FUNCTION %I.%1() SET "
                              "search_path = %I, pg_temp', current_schema(), "
                              "current_schema()); END$$")
                   .arg(function)
            << QStringLiteral("REVOKE ALL ON FUNCTION %1() FROM PUBLIC").arg(function);
    return sql;
}

bool PgConnection::rowTriggerExists(const QString& name, const TableInfo& table) {
    // True only when exactly one trigger of that name is on the table in the current schema.
    return value(
               QStringLiteral("SELECT count(*) FROM pg_trigger t JOIN pg_class c ON c.oid = "
                              "t.tgrelid WHERE c.relnamespace = to_regnamespace(current_schema()) "
                              "AND c.relname = ?1 AND t.tgname = ?2"),
               {table.name.toLower(), name.toLower()}) == QLatin1String("1");
}

bool PgConnection::rowTriggerRunsAsOwner(const QString& name) {
    // Running as owner here means SECURITY DEFINER plus a per-function setting, which
    // rowTriggerSql's search_path change adds.
    return value(QStringLiteral("SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                                "p.pronamespace WHERE n.nspname = current_schema() AND p.proname "
                                "= ?1 AND p.prosecdef AND p.proconfig IS NOT NULL"),
                 {name.toLower()}) == QLatin1String("1");
}

QStringList PgConnection::afterTablesSql(const QStringList&) const {
    return {};
}

Users* PgConnection::users() {
    if (!m_users)
        m_users = std::make_unique<PgUsers>(*this);
    return m_users.get();
}

void PgConnection::rowIdsWritten(const TableInfo& table) {
    const QString column = table.rowIdSql;
    QString bare = column;
    bare.remove(u'"');
    // setval with false makes the next identity value exactly max + 1: a table whose highest id is
    // 57 gets 58 next, and an empty one gets 1. pg_get_serial_sequence takes the quoted table name
    // and the bare column name, hence the quotes removed above.
    value(QStringLiteral("SELECT setval(pg_get_serial_sequence(%1, %2), "
                         "coalesce((SELECT max(%3) FROM %4), 0) + 1, false)")
              .arg(quotedLiteral(flavor().name(table.name)), quotedLiteral(bare), column,
                   flavor().name(table.name)));
}

} // namespace data::postgresql
