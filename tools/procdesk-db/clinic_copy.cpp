/*
 * Copies every clinic table from a source database into an empty target inside one transaction on
 * the target, then checks the copy and commits. copyClinic first requires both schemas to pass
 * data::clinic::check and the target to hold no rows, then copies each table in pages by row id
 * with copyTable. Next, differences compares row counts, row-id sums and money sums. carryHistory
 * then swaps the copier's own history records for the source's. Every failure throws DatabaseError
 * before the commit is reached.
 */
#include "clinic_copy.h"

#include "data/change_history.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/errors.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <memory>

namespace dbtool {

namespace {

using data::Database;
using data::DatabaseError;
using data::FieldDef;
using data::FieldType;
using data::Statement;
using data::TableInfo;
using data::Value;

// Rows read and written per statement: few round trips to a server, and a
// bounded amount of memory however large the table.
constexpr int kBatchRows = 200;

// The same amounts add up in another order on another engine: sums agree
// when they differ by less than half a kopeck.
constexpr double kSumTolerance = 0.005;

// What must add up to the same in the copy besides each table's row count
// and row ids.
QStringList summedColumns(const QString& table) {
    if (table == QLatin1String("oper"))
        return {data::clinic::fields::Cena_v, data::clinic::fields::Cena_d,
                data::clinic::fields::N_kurs};
    if (table == QLatin1String("proc"))
        return {data::clinic::fields::Cena_v, data::clinic::fields::Cena_d};
    // Every other table is checked only by its row count and the sum of its row ids.
    return {};
}

// Puts each item on its own line after a leading newline, so the list follows a heading: {"a",
// "b"} gives "\n  - a\n  - b".
QString listed(const QStringList& items) {
    return QStringLiteral("\n  - ") + items.join(QStringLiteral("\n  - "));
}

// The heading's %1 takes the database path; nothing is thrown when check reports no problems.
void requireSchema(Database& db, const QString& heading) {
    const QStringList problems = data::clinic::check(db);
    if (!problems.isEmpty())
        throw DatabaseError(heading.arg(db.path()) + listed(problems));
}

// The history of an empty database is of rows no longer there: it would
// mix with the source's under the same numbers.
void refuseRows(Database& target) {
    QStringList tables = data::clinic::tableNames();
    // The history table is counted only when the target has one.
    if (data::clinic::ChangeHistory::present(target))
        tables << data::clinic::ChangeHistory::table();
    for (const QString& table : tables) {
        Statement count(target,
                        QStringLiteral("SELECT count(*) FROM %1").arg(target.flavor().name(table)));
        // A count query that yields no row is taken as an empty table.
        if (count.step() && count.columnInt64(0) > 0)
            throw DatabaseError(
                QStringLiteral("В базе данных «%1» уже есть записи (таблица «%2»): данные "
                               "копируются только в пустую базу, созданную командой create; "
                               "ничего не записано")
                    .arg(target.path(), table));
    }
}

// Every declared field but the row number, which is the row id itself.
QVector<FieldDef> copiedFields(const TableInfo& table) {
    QVector<FieldDef> fields;
    for (const FieldDef& f : table.fields)
        if (f.type != FieldType::AutoInc)
            fields << f;
    return fields;
}

// Builds one multi-row INSERT with the row id first and then each field. With two fields and three
// rows, the row "(?, ?, ?)" repeats three times, giving nine placeholders. copyTable binds its
// values in that same order, row by row.
QString insertSql(Database& target, const TableInfo& table, const QVector<FieldDef>& fields,
                  int rows) {
    QStringList columns{table.rowIdSql};
    for (const FieldDef& f : fields)
        columns << target.flavor().name(f.name);
    const QString row =
        u'(' + QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) + u')';
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
        .arg(target.flavor().name(table.name), columns.join(QStringLiteral(", ")),
             QStringList(rows, row).join(QStringLiteral(", ")));
}

// Reads the source in row-id order, a page at a time, and writes each page
// with its row ids in one statement.
qint64 copyTable(Database& source, Database& target, const QString& name) {
    // The fields come from the target's declaration and are read from the source under the same
    // names.
    const TableInfo& from = source.table(name);
    const TableInfo& to = target.table(name);
    const QVector<FieldDef> fields = copiedFields(to);
    QStringList read{from.rowIdSql};
    for (const FieldDef& f : fields)
        read << source.flavor().name(f.name);
    // Keyset paging: ?1 is the last row id already read, so each page starts just after the
    // previous one. The first arg fills %1 to %3, with %3 used twice; the second fills %4.
    Statement page(source, QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ?1 ORDER BY %3 LIMIT %4")
                               .arg(read.join(QStringLiteral(", ")),
                                    source.flavor().name(from.name), from.rowIdSql)
                               .arg(kBatchRows));
    // The full-size insert is prepared once and reused for every full page.
    Statement fullPage(target, insertSql(target, to, fields, kBatchRows));
    // Starting below any possible row id makes the first page begin at the smallest one.
    std::int64_t after = std::numeric_limits<std::int64_t>::min();
    qint64 copied = 0;
    for (;;) {
        page.reset();
        page.bind(1, Value::integer(after));
        QVector<Value> values;
        int rows = 0;
        while (page.step()) {
            // Rows arrive in ascending order, so after ends as the page's last row id.
            after = page.columnInt64(0);
            values << Value::integer(after);
            for (int i = 0; i < fields.size(); ++i)
                values << page.column(i + 1, fields[i].type);
            ++rows;
        }
        // Happens for an empty table, or when the table size is a multiple of the page. With 400
        // rows, the third read finds nothing.
        if (rows == 0)
            break;
        std::unique_ptr<Statement> lastPage;
        Statement* insert = &fullPage;
        // A short page needs its own statement with fewer placeholders. With 450 rows, the pages
        // are 200, 200 and 50.
        if (rows < kBatchRows) {
            lastPage = std::make_unique<Statement>(target, insertSql(target, to, fields, rows));
            insert = lastPage.get();
        }
        insert->reset();
        for (int i = 0; i < values.size(); ++i)
            insert->bind(i + 1, values[i]);
        insert->step();
        copied += rows;
        // A short page is the last one, so no further read is made.
        if (rows < kBatchRows)
            break;
    }
    return copied;
}

struct Totals {
    qint64 rows = 0;
    qint64 rowIds = 0;
    QVector<Value> sums;
};

// One query gets count(*), the sum of the row ids and the sum of each summed column. The sums are
// read as Float.
Totals totals(Database& db, const QString& name) {
    const TableInfo& table = db.table(name);
    QStringList terms{QStringLiteral("count(*)"), QStringLiteral("sum(%1)").arg(table.rowIdSql)};
    for (const QString& column : summedColumns(name))
        terms << QStringLiteral("sum(%1)").arg(db.flavor().name(column));
    Statement s(db, QStringLiteral("SELECT %1 FROM %2")
                        .arg(terms.join(QStringLiteral(", ")), db.flavor().name(table.name)));
    Totals t;
    // With no result row, the totals stay at zero with no sums.
    if (!s.step())
        return t;
    t.rows = s.columnInt64(0);
    t.rowIds = s.columnInt64(1);
    for (int i = 2; i < terms.size(); ++i)
        t.sums << s.column(i, FieldType::Float);
    return t;
}

// Two nulls agree and one null alone does not. For example, 100.004 against 100.000 differs by
// 0.004, under 0.005, so the sums agree.
bool sameSum(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return std::fabs(a.asFloat() - b.asFloat()) < kSumTolerance;
}

QString sumText(const Value& v) {
    // A null sum is shown as "пусто"; any other sum is shown in the current locale with two
    // decimals.
    return v.isNull() ? QStringLiteral("пусто") : QLocale().toString(v.asFloat(), 'f', 2);
}

QStringList differences(Database& source, Database& target) {
    QStringList found;
    for (const QString& name : data::clinic::tableNames()) {
        const Totals a = totals(source, name);
        const Totals b = totals(target, name);
        // The row-id sum is compared only when the counts agree. The column sums are compared
        // either way.
        if (a.rows != b.rows)
            found << QStringLiteral("таблица «%1»: записей в исходной базе %2, в копии %3")
                         .arg(name)
                         .arg(a.rows)
                         .arg(b.rows);
        else if (a.rowIds != b.rowIds)
            found << QStringLiteral("таблица «%1»: номера записей в копии не те, что в исходной "
                                    "базе")
                         .arg(name);
        const QStringList columns = summedColumns(name);
        for (int i = 0; i < columns.size(); ++i)
            if (!sameSum(a.sums.value(i), b.sums.value(i)))
                found << QStringLiteral("таблица «%1»: сумма %2 в исходной базе %3, в копии %4")
                             .arg(name, columns[i], sumText(a.sums.value(i)),
                                  sumText(b.sums.value(i)));
    }
    return found;
}

// The copy's triggers recorded every row as inserted by the copier: those
// records go, and the source's history comes instead, as it was (who, when,
// before and after), under its own numbers; then one record says that the
// clinic was copied, from where and by whom.
void carryHistory(Database& source, Database& target) {
    using data::clinic::ChangeHistory;
    // Without a history table in the target there is nothing to carry, and the source's history is
    // not copied.
    if (!ChangeHistory::present(target))
        return;
    const TableInfo& history = target.table(ChangeHistory::table());
    // Removes the records that the triggers wrote while the tables were being copied.
    target.exec(QStringLiteral("DELETE FROM %1").arg(target.flavor().name(history.name)));
    // The source's records are copied between unnameWriter and nameWriter. recordCopy runs only
    // after nameWriter.
    ChangeHistory::unnameWriter(target);
    const qint64 records =
        ChangeHistory::present(source) ? copyTable(source, target, ChangeHistory::table()) : 0;
    ChangeHistory::nameWriter(target);
    // A source with no history must leave the target's history empty, since records is then 0.
    if (totals(target, history.name).rows != records)
        throw DatabaseError(QStringLiteral("записей журнала в исходной базе %1, в копии %2")
                                .arg(records)
                                .arg(totals(target, history.name).rows));
    // Runs before recordCopy adds its own record.
    target.engine().rowIdsWritten(history);
    ChangeHistory::recordCopy(target, source.path());
}

} // namespace

QVector<CopiedTable> copyClinic(Database& source, Database& target) {
    // Compares object addresses, not paths.
    if (&source == &target)
        throw DatabaseError(
            QStringLiteral("Исходная и целевая базы данных совпадают: «%1»").arg(source.path()));
    requireSchema(source, QStringLiteral("Исходная база данных «%1» неисправна:"));
    requireSchema(target, QStringLiteral("Целевая база данных «%1» не готова (её таблицы создаёт "
                                         "команда create):"));
    // Everything from here to the commit on the target is one transaction. Each thrown error
    // leaves the commit undone, which is why the messages say nothing was written.
    data::Transaction transaction(target);
    // Runs inside the transaction, so the emptiness check and the copy see the same target.
    refuseRows(target);
    QVector<CopiedTable> copied;
    for (const QString& name : data::clinic::tableNames()) {
        try {
            copied.push_back({name, copyTable(source, target, name)});
        } catch (const DatabaseError& e) {
            // Adds the table's name and the target's path to the underlying error.
            throw DatabaseError(QStringLiteral("Таблица «%1» не скопирована: %2. В базу данных "
                                               "«%3» ничего не записано")
                                    .arg(name, e.message(), target.path()));
        }
    }
    // Runs before carryHistory, so only the clinic tables are compared, not the history.
    const QStringList wrong = differences(source, target);
    if (!wrong.isEmpty())
        throw DatabaseError(QStringLiteral("Копия не совпадает с исходной базой данных «%1», в "
                                           "базу данных «%2» ничего не записано:")
                                .arg(source.path(), target.path()) +
                            listed(wrong));
    try {
        // Any history error is rethrown with the target's path.
        carryHistory(source, target);
    } catch (const DatabaseError& e) {
        throw DatabaseError(QStringLiteral("Журнал изменений не скопирован: %1. В базу данных "
                                           "«%2» ничего не записано")
                                .arg(e.message(), target.path()));
    }
    // Last, just before the commit: a server's counters do not roll back.
    for (const QString& name : data::clinic::tableNames())
        target.engine().rowIdsWritten(target.table(name));
    // Reached only when copying, checking and history all succeeded.
    transaction.commit();
    return copied;
}

} // namespace dbtool
