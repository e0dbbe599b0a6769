#include "cursor_sql.h"

#include "display_text.h"

#include <sqlite3.h>

namespace data {

namespace {
QString quoted(const QString& identifier) {
    QString q = identifier;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

constexpr char kStartsWith[] = "procdesk_starts_with";

QString textOf(sqlite3_value* v) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return t ? QString::fromUtf8(t, sqlite3_value_bytes(v)) : QString();
}

// procdesk_starts_with(cell, prefix, field type, currency): whether the cell,
// as a grid shows it, starts with the prefix in any letter case. A string is
// compared as stored; a number or a date as the desktop writes it; NULL as
// empty text. The reading of a stored cell follows Statement::column.
void startsWith(sqlite3_context* context, int, sqlite3_value** argv) {
    QString shown;
    sqlite3_value* cell = argv[0];
    if (sqlite3_value_type(cell) != SQLITE_NULL) {
        FieldDef def;
        def.type = FieldType(sqlite3_value_int(argv[2]));
        def.currency = sqlite3_value_int(argv[3]) != 0;
        switch (def.type) {
        case FieldType::String:
            shown = textOf(cell);
            break;
        case FieldType::Integer:
        case FieldType::AutoInc:
            shown = display::text(def, Value::integer(sqlite3_value_int64(cell)));
            break;
        case FieldType::Float:
            shown = display::text(def, Value::real(sqlite3_value_double(cell)));
            break;
        case FieldType::Date: {
            const QDate d = QDate::fromString(textOf(cell), Qt::ISODate);
            if (d.isValid())
                shown = display::text(def, Value::date(d));
            break;
        }
        }
    }
    sqlite3_result_int(context, shown.startsWith(textOf(argv[1]), Qt::CaseInsensitive) ? 1 : 0);
}
} // namespace

void CursorSql::addFunctions(sqlite3* db) {
    // Defining a function again would expire every prepared statement of the
    // connection, and fails while one runs: define it only once.
    sqlite3_stmt* probe = nullptr;
    const QByteArray sql = QByteArray("SELECT ") + kStartsWith + "(NULL, '', 0, 0)";
    const bool known = sqlite3_prepare_v2(db, sql.constData(), -1, &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    if (!known)
        sqlite3_create_function_v2(db, kStartsWith, 4,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   &startsWith, nullptr, nullptr, nullptr);
}

CursorSql::CursorSql(QString table, QStringList fields, QVector<bool> writable,
                     QStringList orderColumns, QString rangeColumn)
    : m_table(std::move(table)), m_fields(std::move(fields)), m_writable(std::move(writable)),
      m_order(std::move(orderColumns)), m_range(std::move(rangeColumn)) {
    m_rangePrefix = !m_range.isEmpty() && !m_order.isEmpty() &&
                            m_order.front().compare(m_range, Qt::CaseInsensitive) == 0
                        ? 1
                        : 0;
}

std::uint32_t CursorSql::code(Kind kind, std::uint32_t flag, std::uint32_t level,
                              std::uint32_t tail) {
    return kind | (flag << 4) | (level << 8) | (tail << 24);
}

bool CursorSql::takesLimit(std::uint32_t code) {
    const auto kind = code & 0xF;
    return kind == KFirst || kind == KOffset || kind == KStep || kind == KLocate || kind == KFind ||
           kind == KFindPrefix;
}

bool CursorSql::takesOffset(std::uint32_t code) {
    return (code & 0xF) == KOffset;
}

void CursorSql::bindRange(Step& s) const {
    if (hasRange())
        s.binds.push_back(m_rangeValue);
}

QString CursorSql::whereRange() const {
    return hasRange() ? quoted(m_range) + QLatin1String(" = ?") : QString();
}

QString CursorSql::selectList() const {
    QStringList cols{QStringLiteral("rowid")};
    for (const auto& c : m_order)
        cols << quoted(c);
    for (const auto& f : m_fields)
        cols << quoted(f);
    return QLatin1String("SELECT ") + cols.join(QLatin1String(", ")) + QLatin1String(" FROM ") +
           quoted(m_table);
}

QString CursorSql::orderBy(bool descending) const {
    QStringList cols;
    for (const auto& c : m_order)
        cols << quoted(c);
    cols << QStringLiteral("rowid");
    const QString dir = descending ? QStringLiteral(" DESC") : QString();
    for (auto& c : cols)
        c += dir;
    return QLatin1String(" ORDER BY ") + cols.join(QLatin1String(", "));
}

void CursorSql::addSteps(Seek seek, const CursorKey& key, Kind kind, QVector<Step>& out) const {
    const int n = int(m_order.size());
    for (int level = n; level >= m_rangePrefix; --level) {
        auto make = [&](Tail tail, const Value* bound) {
            Step s;
            s.code = code(kind, 0, std::uint32_t(level), tail);
            bindRange(s);
            for (int j = m_rangePrefix; j < level; ++j)
                s.binds.push_back(key.columns[j]);
            if (bound)
                s.binds.push_back(*bound);
            out.push_back(std::move(s));
        };
        if (level == n) {
            const Value r = Value::integer(key.rowId);
            make(seek == Seek::After       ? RowIdAfter
                 : seek == Seek::AtOrAfter ? RowIdAtOrAfter
                                           : RowIdBefore,
                 &r);
            continue;
        }
        const Value& k = key.columns[level];
        if (seek != Seek::Before) {
            if (k.isNull())
                make(ColNotNull, nullptr);
            else
                make(ColAfter, &k);
        } else if (!k.isNull()) {
            // NULLs sort first, so they come last when reading backwards.
            make(ColBefore, &k);
            make(ColIsNull, nullptr);
        }
    }
}

QVector<CursorSql::Step> CursorSql::seek(Seek seek, const CursorKey& key) const {
    QVector<Step> out;
    addSteps(seek, key, KStep, out);
    for (auto& s : out)
        s.code |= (seek == Seek::Before ? 1u : 0u) << 4;
    return out;
}

QVector<CursorSql::Step> CursorSql::countBefore(const CursorKey& key) const {
    QVector<Step> out;
    addSteps(Seek::Before, key, KCountStep, out);
    return out;
}

CursorSql::Step CursorSql::first(bool descending) const {
    Step s{code(KFirst, descending ? 1 : 0), {}};
    bindRange(s);
    return s;
}

CursorSql::Step CursorSql::withOffset(bool descending, int offset) const {
    Step s{code(KOffset, descending ? 1 : 0), {}};
    bindRange(s);
    s.binds.push_back(Value::integer(offset)); // bound after the LIMIT by the reader
    return s;
}

CursorSql::Step CursorSql::countAll() const {
    Step s{code(KCountAll), {}};
    bindRange(s);
    return s;
}

CursorSql::Step CursorSql::byRowId(std::int64_t rowId, bool inRange) const {
    Step s{code(KByRowId, inRange && hasRange() ? 1 : 0), {}};
    if (inRange)
        bindRange(s);
    s.binds.push_back(Value::integer(rowId));
    return s;
}

CursorSql::Step CursorSql::locate(int field, const Value& value) const {
    Step s{code(KLocate, 0, std::uint32_t(field)), {}};
    bindRange(s);
    s.binds.push_back(value);
    return s;
}

CursorSql::Step CursorSql::find(int field, const Value& value, const Value& except) const {
    Step s{code(KFind, 0, std::uint32_t(field)), {}};
    bindRange(s);
    s.binds << value << except;
    return s;
}

CursorSql::Step CursorSql::findPrefix(int field, const QString& prefix, FieldType type,
                                      bool currency, const Value& except) const {
    Step s{code(KFindPrefix, 0, std::uint32_t(field)), {}};
    bindRange(s);
    s.binds << Value::text(prefix) << Value::integer(int(type)) << Value::integer(currency ? 1 : 0)
            << except;
    return s;
}

CursorSql::Step CursorSql::insertRow(const QVector<Value>& values) const {
    Step s{code(KInsert), {}};
    for (int i = 0; i < values.size(); ++i)
        if (m_writable[i])
            s.binds.push_back(values[i]);
    return s;
}

CursorSql::Step CursorSql::updateRow(const QVector<Value>& values, std::int64_t rowId) const {
    Step s = insertRow(values);
    s.code = code(KUpdate);
    s.binds.push_back(Value::integer(rowId));
    return s;
}

CursorSql::Step CursorSql::deleteRow(std::int64_t rowId) const {
    return Step{code(KDelete), {Value::integer(rowId)}};
}

QString CursorSql::sql(std::uint32_t c) const {
    const auto kind = Kind(c & 0xF);
    const bool flag = (c >> 4) & 1;
    const int level = int((c >> 8) & 0xFFFF);
    const auto tail = Tail(c >> 24);
    QStringList where;
    if (hasRange() && !(kind == KByRowId && !flag) && kind != KInsert && kind != KUpdate &&
        kind != KDelete)
        where << whereRange();
    auto whereText = [&] {
        return where.isEmpty() ? QString()
                               : QLatin1String(" WHERE ") + where.join(QLatin1String(" AND "));
    };
    switch (kind) {
    case KFirst:
        return selectList() + whereText() + orderBy(flag) + QLatin1String(" LIMIT ?");
    case KOffset:
        return selectList() + whereText() + orderBy(flag) + QLatin1String(" LIMIT ? OFFSET ?");
    case KCountAll:
        return QLatin1String("SELECT count(*) FROM ") + quoted(m_table) + whereText();
    case KByRowId:
        where << QStringLiteral("rowid = ?");
        return selectList() + whereText();
    case KLocate:
        where << quoted(m_fields[level]) + QLatin1String(" IS ?");
        return selectList() + whereText() + orderBy(false) + QLatin1String(" LIMIT ?");
    case KFind:
    case KFindPrefix:
        if (kind == KFind)
            where << quoted(m_fields[level]) + QLatin1String(" IS ?");
        else
            where << QLatin1String(kStartsWith) + QLatin1Char('(') + quoted(m_fields[level]) +
                         QLatin1String(", ?, ?, ?)");
        where << QStringLiteral("rowid IS NOT ?");
        return selectList() + whereText() + orderBy(false) + QLatin1String(" LIMIT ?");
    case KStep:
    case KCountStep: {
        for (int j = m_rangePrefix; j < level; ++j)
            where << quoted(m_order[j]) + QLatin1String(" IS ?");
        const QString col = level < m_order.size() ? quoted(m_order[level]) : QString();
        switch (tail) {
        case RowIdAfter:
            where << QStringLiteral("rowid > ?");
            break;
        case RowIdAtOrAfter:
            where << QStringLiteral("rowid >= ?");
            break;
        case RowIdBefore:
            where << QStringLiteral("rowid < ?");
            break;
        case ColAfter:
            where << col + QLatin1String(" > ?");
            break;
        case ColNotNull:
            where << col + QLatin1String(" IS NOT NULL");
            break;
        case ColBefore:
            where << col + QLatin1String(" < ?");
            break;
        case ColIsNull:
            where << col + QLatin1String(" IS NULL");
            break;
        }
        if (kind == KCountStep)
            return QLatin1String("SELECT count(*) FROM ") + quoted(m_table) + whereText();
        return selectList() + whereText() + orderBy(flag) + QLatin1String(" LIMIT ?");
    }
    case KInsert: {
        QStringList cols, marks;
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_writable[i]) {
                cols << quoted(m_fields[i]);
                marks << QStringLiteral("?");
            }
        if (cols.isEmpty())
            return QLatin1String("INSERT INTO ") + quoted(m_table) +
                   QLatin1String(" DEFAULT VALUES");
        return QLatin1String("INSERT INTO ") + quoted(m_table) + QLatin1String(" (") +
               cols.join(QLatin1String(", ")) + QLatin1String(") VALUES (") +
               marks.join(QLatin1String(", ")) + QLatin1Char(')');
    }
    case KUpdate: {
        QStringList sets;
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_writable[i])
                sets << quoted(m_fields[i]) + QLatin1String(" = ?");
        if (sets.isEmpty())
            return QLatin1String("UPDATE ") + quoted(m_table) +
                   QLatin1String(" SET rowid = rowid WHERE rowid = ?");
        return QLatin1String("UPDATE ") + quoted(m_table) + QLatin1String(" SET ") +
               sets.join(QLatin1String(", ")) + QLatin1String(" WHERE rowid = ?");
    }
    case KDelete:
        return QLatin1String("DELETE FROM ") + quoted(m_table) + QLatin1String(" WHERE rowid = ?");
    }
    return QString();
}

} // namespace data
