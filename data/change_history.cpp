/*
 * Keeps a journal of row changes in a "history" table, written by row triggers the engine builds
 * for each tracked table, and reads, filters and undoes those records. create makes the table,
 * installs the triggers and then names the writer; recordCopy adds a record by hand. Each record
 * holds the row's fields as JSON objects before and after, built by rowJson. restore reads the
 * current row in the same JSON shape, compares it with a record's "after", and puts the "before"
 * back under a row lock and a transaction.
 */
#include "change_history.h"

#include "clinic_schema.h"
#include "database.h"
#include "errors.h"

#include <QJsonDocument>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace data::clinic {

namespace {

// The journal's table name, also the stem of every trigger's name through triggerName.
const char kTable[] = "history";

// The columns of a record, in the order the triggers and the reads name them.
const char* const kColumns[] = {"At", "Who", "TableName", "RowNo", "Op", "Card", "Before", "After"};

// The text stored in Op; changeAt maps it back, and any text it does not know reads as an insert.
const char* kindName(Change::Kind kind) {
    switch (kind) {
    case Change::Kind::Insert:
        return "insert";
    case Change::Kind::Update:
        return "update";
    case Change::Kind::Delete:
        return "delete";
    case Change::Kind::Copy:
        return "copy";
    }
    return "";
}

// Makes an SQL string literal by doubling single quotes, so O'Neil becomes 'O''Neil'; used for
// table names, kinds and JSON keys written into trigger bodies.
QString literal(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Names the columns in kColumns order; selectSql puts Id before them, so changeAt reads At at
// column 1 through After at column 8.
QString columnList(const SqlFlavor& flavor) {
    QStringList names;
    for (const char* c : kColumns)
        names << flavor.name(QString::fromLatin1(c));
    return names.join(u", ");
}

// A row's fields as a JSON object: "prefix" is "old.", "new." or "" (the
// row a statement reads).
QString rowJson(const SqlFlavor& flavor, const TableInfo& table, const QString& prefix) {
    // Alternates each field's quoted name with its column, prefixed, and wraps the list in the
    // flavour's JSON object template: fields Name and Age with "old." give 'Name', old.Name,
    // 'Age', old.Age, names quoted as the flavour quotes them.
    QStringList pairs;
    for (const FieldDef& f : table.fields)
        pairs << literal(f.name) << prefix + flavor.name(f.name);
    return flavor.jsonObject.arg(pairs.join(u", "));
}

// The trigger's name is "history_of_" plus the table; untracked looks triggers up by this same
// name.
QString triggerName(const QString& table) {
    return QString::fromLatin1(kTable) + QStringLiteral("_of_") + table;
}

// The record of one change; "before" or "after" is NULL for an insert or a
// delete. An update that writes the values a row already has is no change.
QString recordSql(const SqlFlavor& flavor, const TableInfo& table, Change::Kind kind) {
    // A delete has only the old row, so its card number and row id come from old; inserts and
    // updates read them from new. A table without the card number field records NULL there.
    const bool hasBefore = kind != Change::Kind::Insert;
    const bool hasAfter = kind != Change::Kind::Delete;
    const QString row = hasAfter ? QStringLiteral("new.") : QStringLiteral("old.");
    const QString card = table.indexOf(fields::N_kurs) >= 0 ? row + flavor.name(fields::N_kurs)
                                                            : QStringLiteral("NULL");
    // A SELECT without FROM gives one row per firing; its values follow kColumns: time, writer,
    // table, row id, kind, card, before, after.
    QString sql =
        QStringLiteral("INSERT INTO %1 (%2) SELECT %3, %4, %5, %6, %7, %8, %9, %10")
            .arg(
                flavor.name(QString::fromLatin1(kTable)), columnList(flavor), flavor.utcNow,
                flavor.writer, literal(table.name), row + table.rowIdSql,
                literal(QString::fromLatin1(kindName(kind))), card,
                hasBefore ? rowJson(flavor, table, QStringLiteral("old.")) : QStringLiteral("NULL"),
                hasAfter ? rowJson(flavor, table, QStringLiteral("new.")) : QStringLiteral("NULL"));
    // The null-safe comparison covers the row id and every field, so an update that leaves them
    // all as they were satisfies the test and NOT drops the insert.
    if (kind == Change::Kind::Update) {
        QStringList same{
            QStringLiteral("old.%1 %2 new.%1").arg(table.rowIdSql, flavor.nullSafeEqual)};
        for (const FieldDef& f : table.fields)
            same << QStringLiteral("old.%1 %2 new.%1")
                        .arg(flavor.name(f.name), flavor.nullSafeEqual);
        sql += QStringLiteral(" WHERE NOT (%1)").arg(same.join(QStringLiteral(" AND ")));
    }
    return sql;
}

// Builds the trigger from the fields the table has at this moment, so its records name exactly
// those fields.
void trackTable(Database& db, const QString& name) {
    const TableInfo& info = db.table(name);
    RowTrigger trigger;
    trigger.onInsert = {recordSql(db.flavor(), info, Change::Kind::Insert)};
    trigger.onUpdate = {recordSql(db.flavor(), info, Change::Kind::Update)};
    trigger.onDelete = {recordSql(db.flavor(), info, Change::Kind::Delete)};
    // Nobody writes a record of their own, nor alters one, on a server.
    trigger.ownersRights = true;
    for (const QString& sql : db.engine().rowTriggerSql(triggerName(info.name), info, trigger))
        db.exec(sql);
}

// A NULL column reads as an empty string, so jsonAt turns a NULL before or after into an empty
// QJsonObject, since empty text parses to no object.
QString text(const Statement& s, int column) {
    return s.columnIsNull(column) ? QString() : s.column(column, FieldType::String).toText();
}

QJsonObject jsonAt(const Statement& s, int column) {
    return QJsonDocument::fromJson(text(s, column).toUtf8()).object();
}

// A local day's first moment, as the records' text of UTC compares.
QString utcText(const QDate& day) {
    // Three hours east of UTC, a day's start becomes 21:00:00.000Z of the day before.
    return day.startOfDay().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QString selectSql(const SqlFlavor& flavor) {
    return QStringLiteral("SELECT %1, %2 FROM %3")
        .arg(flavor.name(QStringLiteral("Id")), columnList(flavor),
             flavor.name(QString::fromLatin1(kTable)));
}

// Column 6, the card number, is not read back; At is parsed as ISO text with milliseconds.
Change changeAt(const Statement& s) {
    Change c;
    c.id = s.columnInt64(0);
    c.at = QDateTime::fromString(text(s, 1), Qt::ISODateWithMs);
    c.who = text(s, 2);
    c.table = text(s, 3);
    c.rowId = s.columnInt64(4);
    const QString op = text(s, 5);
    c.kind = op == QLatin1String("update")   ? Change::Kind::Update
             : op == QLatin1String("delete") ? Change::Kind::Delete
             : op == QLatin1String("copy")   ? Change::Kind::Copy
                                             : Change::Kind::Insert;
    c.before = jsonAt(s, 7);
    c.after = jsonAt(s, 8);
    return c;
}

// A field's value as the record keeps it, bound as the field takes it.
Value valueOf(const QJsonValue& v, const FieldDef& f) {
    // JSON keeps numbers as doubles, so Integer and AutoInc fields take them back as integers and
    // the rest as reals; text that reads as an ISO date binds as a date only for a Date field, and
    // any other JSON value, a missing key included, binds NULL.
    if (v.isDouble()) {
        if (f.type == FieldType::Integer || f.type == FieldType::AutoInc)
            return Value::integer(v.toInteger());
        return Value::real(v.toDouble());
    }
    if (v.isString()) {
        const QDate day = QDate::fromString(v.toString(), Qt::ISODate);
        if (f.type == FieldType::Date && day.isValid())
            return Value::date(day);
        return Value::text(v.toString());
    }
    return Value::null();
}

// The row as it is now, as a record would show it; none when it is gone.
std::optional<QJsonObject> currentRow(Database& db, const TableInfo& table, std::int64_t rowId) {
    // The row is read in the same JSON shape as a record's before and after, with the flavour's
    // share lock appended, so restore can compare the objects directly.
    Statement s(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1%4")
                        .arg(rowJson(db.flavor(), table, QString()), db.flavor().name(table.name),
                             table.rowIdSql, db.flavor().shareLock));
    s.bind(1, Value::integer(rowId));
    if (!s.step())
        return std::nullopt;
    return jsonAt(s, 0);
}

// The newest change of a row after a given one (0 when none), and of which kind.
std::int64_t laterChange(Database& db, const Change& change, const char* kind = nullptr) {
    const SqlFlavor& f = db.flavor();
    // Takes the largest Id above the given change for the same table and row, optionally of one
    // kind only; max over no rows is NULL, which reads as 0. restore uses it only to name the
    // change in its messages.
    Statement s(db, QStringLiteral("SELECT max(%1) FROM %2 WHERE %3 = ?1 AND %4 = ?2 AND %1 > ?3%5")
                        .arg(f.name(QStringLiteral("Id")), f.name(QString::fromLatin1(kTable)),
                             f.name(QStringLiteral("TableName")), f.name(QStringLiteral("RowNo")),
                             kind ? QStringLiteral(" AND %1 = %2")
                                        .arg(f.name(QStringLiteral("Op")),
                                             literal(QString::fromLatin1(kind)))
                                  : QString()));
    s.bind(1, Value::text(change.table));
    s.bind(2, Value::integer(change.rowId));
    s.bind(3, Value::integer(change.id));
    return s.step() && !s.columnIsNull(0) ? s.columnInt64(0) : 0;
}

void putBack(Database& db, const TableInfo& table, const Change& change) {
    const SqlFlavor& f = db.flavor();
    QStringList columns;
    QVector<Value> values;
    // AutoInc fields are left out of both the update and the insert, and every other field takes
    // its value from the record's before.
    for (const FieldDef& field : table.fields) {
        if (field.type == FieldType::AutoInc)
            continue;
        columns << f.name(field.name);
        values << valueOf(change.before.value(field.name), field);
    }
    if (change.kind == Change::Kind::Update) {
        QStringList assignments;
        for (int i = 0; i < columns.size(); ++i)
            assignments << QStringLiteral("%1 = ?%2").arg(columns[i]).arg(i + 1);
        Statement s(db, QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?%4")
                            .arg(f.name(table.name), assignments.join(u", "), table.rowIdSql)
                            .arg(columns.size() + 1));
        for (int i = 0; i < values.size(); ++i)
            s.bind(i + 1, values[i]);
        s.bind(int(values.size()) + 1, Value::integer(change.rowId));
        s.step();
        return;
    }
    // A deleted row comes back under its own id: assignments and locks name it.
    columns.prepend(table.keyField.isEmpty() ? table.rowIdSql : f.name(table.keyField));
    values.prepend(Value::integer(change.rowId));
    QStringList markers;
    for (int i = 0; i < columns.size(); ++i)
        markers << QStringLiteral("?%1").arg(i + 1);
    Statement s(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(f.name(table.name), columns.join(u", "), markers.join(u", ")));
    for (int i = 0; i < values.size(); ++i)
        s.bind(i + 1, values[i]);
    s.step();
    // Reached only after the insert, which wrote an id itself; the update path returns before it.
    db.engine().rowIdsWritten(table);
}

} // namespace

QString ChangeHistory::table() {
    return QString::fromLatin1(kTable);
}

bool ChangeHistory::present(Database& db) {
    return db.tableExists(table());
}

void ChangeHistory::create(Database& db) {
    const auto field = [](const char* name, FieldType type) {
        FieldDef f;
        f.name = QString::fromLatin1(name);
        f.type = type;
        f.readOnly = type == FieldType::AutoInc;
        return f;
    };
    for (const QString& sql : db.engine().createTableSql(
             table(),
             {field("Id", FieldType::AutoInc), field("At", FieldType::String),
              field("Who", FieldType::String), field("TableName", FieldType::String),
              field("RowNo", FieldType::Integer), field("Op", FieldType::String),
              field("Card", FieldType::Float), field("Before", FieldType::String),
              field("After", FieldType::String)},
             QString()))
        db.exec(sql);
    // Triggers come after the table, and nameWriter checks present, so the writer is named only
    // once the table exists.
    track(db, tableNames());
    nameWriter(db);
}

QStringList ChangeHistory::untracked(Database& db) {
    QStringList missing;
    // A table that does not exist is skipped rather than listed; an existing one is untracked when
    // no trigger under triggerName is found on it.
    for (const QString& name : tableNames())
        if (db.tableExists(name) &&
            !db.engine().rowTriggerExists(triggerName(name), db.table(name)))
            missing << name;
    return missing;
}

void ChangeHistory::track(Database& db, const QStringList& tables) {
    for (const QString& name : tables)
        trackTable(db, name);
}

// Uses the effective user's account name, then USER, then "uid" with the number, and appends the
// host in parentheses, as in "uid 1000 (host)".
QString ChangeHistory::writerName() {
    QString user;
    if (const passwd* pw = ::getpwuid(::geteuid()))
        user = QString::fromLocal8Bit(pw->pw_name);
    if (user.isEmpty())
        user = qEnvironmentVariable("USER", QStringLiteral("uid %1").arg(::geteuid()));
    return QStringLiteral("%1 (%2)").arg(user, QSysInfo::machineHostName());
}

void ChangeHistory::nameWriter(Database& db) {
    const QStringList sql = db.engine().writerSql(table(), QStringLiteral("Who"), writerName());
    // Nothing runs when the engine gives no SQL for naming the writer or when the journal table is
    // absent.
    if (sql.isEmpty() || !present(db))
        return;
    for (const QString& s : sql)
        db.exec(s);
}

void ChangeHistory::recordCopy(Database& db, const QString& from) {
    const SqlFlavor& f = db.flavor();
    // A copy record has an empty table name, row 0, NULL card and before, and an after object
    // holding the source under the key 'Из'; the cast makes the bound value text inside the JSON.
    Statement s(db, QStringLiteral("INSERT INTO %1 (%2) SELECT %3, %4, '', 0, %5, NULL, NULL, %6")
                        .arg(f.name(table()), columnList(f), f.utcNow, f.writer,
                             literal(QString::fromLatin1(kindName(Change::Kind::Copy))),
                             f.jsonObject.arg(QStringLiteral("'Из', CAST(?1 AS TEXT)"))));
    s.bind(1, Value::text(from));
    s.step();
}

void ChangeHistory::unnameWriter(Database& db) {
    for (const QString& sql : db.engine().unnamedWriterSql(table()))
        db.exec(sql);
}

QVector<Change> ChangeHistory::read(Database& db, const ChangeFilter& filter) {
    const SqlFlavor& f = db.flavor();
    QStringList where;
    QVector<Value> values;
    // Each condition appends its value and names it by its position, so the placeholders ?1, ?2
    // and on follow the order the filters are checked.
    const auto condition = [&](const QString& column, const char* op, const Value& v) {
        values << v;
        where << QStringLiteral("%1 %2 ?%3")
                     .arg(f.name(column), QLatin1String(op))
                     .arg(values.size());
    };
    if (!filter.table.isEmpty())
        condition(QStringLiteral("TableName"), "=", Value::text(filter.table));
    if (filter.from.isValid())
        condition(QStringLiteral("At"), ">=", Value::text(utcText(filter.from)));
    // The day after "to" is an exclusive bound, so from and to on the same day give At from that
    // day's start up to the next day's start.
    if (filter.to.isValid())
        condition(QStringLiteral("At"), "<", Value::text(utcText(filter.to.addDays(1))));
    if (filter.card) {
        // An update may have moved the row from the card: its "before" tells.
        values << Value::real(*filter.card);
        where << QStringLiteral("(%1 = ?%2 OR %3 = 'update')")
                     .arg(f.name(QStringLiteral("Card")))
                     .arg(values.size())
                     .arg(f.name(QStringLiteral("Op")));
    }
    Statement s(db, selectSql(f) +
                        (where.isEmpty()
                             ? QString()
                             : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "))) +
                        QStringLiteral(" ORDER BY %1 DESC").arg(f.name(QStringLiteral("Id"))));
    for (int i = 0; i < values.size(); ++i)
        s.bind(i + 1, values[i]);
    QVector<Change> changes;
    const QString cardField = fields::N_kurs;
    while (s.step()) {
        Change c = changeAt(s);
        // The SQL lets every update through; here a record stays only when its after or before
        // holds the card number, which also keeps an insert by its after and a delete by its
        // before.
        if (filter.card && c.after.value(cardField) != QJsonValue(*filter.card) &&
            c.before.value(cardField) != QJsonValue(*filter.card))
            continue;
        changes << c;
    }
    return changes;
}

std::optional<Change> ChangeHistory::find(Database& db, std::int64_t id) {
    const SqlFlavor& f = db.flavor();
    Statement s(db,
                selectSql(f) + QStringLiteral(" WHERE %1 = ?1").arg(f.name(QStringLiteral("Id"))));
    s.bind(1, Value::integer(id));
    if (!s.step())
        return std::nullopt;
    return changeAt(s);
}

Change ChangeHistory::restore(Database& db, std::int64_t id) {
    // Refusals come in a fixed order: no journal, no record, a copy, an insert; only then is the
    // row locked and read.
    if (!present(db))
        throw DatabaseError(
            QStringLiteral("В базе данных «%1» нет журнала изменений").arg(db.path()));
    const std::optional<Change> change = find(db, id);
    if (!change)
        throw DatabaseError(QStringLiteral("В журнале нет изменения №%1").arg(id));
    const QString row =
        QStringLiteral("строка %1 таблицы «%2»").arg(change->rowId).arg(change->table);
    if (change->kind == Change::Kind::Copy)
        throw DatabaseError(QStringLiteral("Изменение №%1 — перенос данных клиники из другой "
                                           "базы данных: его не отменяют")
                                .arg(id));
    if (change->kind == Change::Kind::Insert)
        throw DatabaseError(
            QStringLiteral("Изменение №%1 добавило строку, а не заменило и не удалило: "
                           "возвращать нечего (%2)")
                .arg(id)
                .arg(row));
    const TableInfo& info = db.table(change->table);
    // A desk changing the row holds its lock: the restore waits for nobody.
    auto locks = db.rowLocks();
    locks->lock(info.name, change->rowId);
    Transaction transaction(db);
    const std::optional<QJsonObject> now = currentRow(db, info, change->rowId);
    // A deleted row comes back only while no row has its id.
    if (change->kind == Change::Kind::Delete && now)
        throw DatabaseError(
            QStringLiteral("Изменение №%1 не отменено: %2 уже есть снова").arg(id).arg(row));
    if (change->kind == Change::Kind::Update) {
        if (!now)
            throw DatabaseError(QStringLiteral("Изменение №%1 не отменено: %2 удалена изменением "
                                               "№%3, сначала отмените его")
                                    .arg(id)
                                    .arg(row)
                                    .arg(laterChange(db, *change, "delete")));
        // The objects compare field by field, so a row changed and then set back to the recorded
        // values passes.
        if (*now != change->after)
            throw DatabaseError(QStringLiteral("Изменение №%1 не отменено: %2 изменена после него "
                                               "(последнее изменение №%3), и возврат стёр бы и это")
                                    .arg(id)
                                    .arg(row)
                                    .arg(laterChange(db, *change)));
    }
    putBack(db, info, *change);
    transaction.commit();
    // The locks are released only after the commit, so the next desk to lock the row reads the
    // restored values.
    locks->releaseAll();
    return *change;
}

} // namespace data::clinic
