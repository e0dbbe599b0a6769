/*
 * Builds the SQL that a table cursor runs, with the values bound to it, for reading in a key
 * order, seeking past a key, counting, finding and writing rows. Each request becomes a Step: a
 * packed code (kind, flag, level or field index, tail) and the binds, in the order the statement's
 * marks take them. sql() turns a code back into statement text, so equal codes always give equal
 * text. Reads may be confined to one value of a range column. A keyset seek is split into several
 * steps, one per depth of the order key, each a disjoint slice of the order.
 */
#include "cursor_sql.h"

namespace data {

// When the range column is also the first order column, every row read already has the range's
// value there. An m_rangePrefix of 1 then makes seeks skip that column and start comparing at the
// second; otherwise it is 0.
CursorSql::CursorSql(const SqlFlavor& flavor, QString table, QString rowIdSql, QStringList fields,
                     QVector<bool> writable, QStringList orderColumns, QString rangeColumn)
    : m_flavor(flavor), m_table(std::move(table)), m_rowId(std::move(rowIdSql)),
      m_fields(std::move(fields)), m_writable(std::move(writable)),
      m_order(std::move(orderColumns)), m_range(std::move(rangeColumn)) {
    m_rangePrefix = !m_range.isEmpty() && !m_order.isEmpty() &&
                            m_order.front().compare(m_range, Qt::CaseInsensitive) == 0
                        ? 1
                        : 0;
}

// The master table, its row id expression and the column that must equal the master key. Only the
// detail insert reads them, so this must be called before insertDetailRow.
void CursorSql::setMaster(QString table, QString rowIdSql, QString column) {
    m_masterTable = std::move(table);
    m_masterRowId = std::move(rowIdSql);
    m_masterColumn = std::move(column);
}

// Bits 0–3 hold the kind, bit 4 the flag, bits 8–23 the level or field index, and bits 24 up the
// tail. For example, kind 3, flag 1, level 2 and tail 5 give 3 | 16 | 512 | 83886080 = 83886611. A
// level of 65536 or more would spill into the tail.
std::uint32_t CursorSql::code(Kind kind, std::uint32_t flag, std::uint32_t level,
                              std::uint32_t tail) {
    return kind | (flag << 4) | (level << 8) | (tail << 24);
}

// These kinds end in LIMIT ?, and their binds hold no limit, so the reader binds one after the
// step's own values.
bool CursorSql::takesLimit(std::uint32_t code) {
    const auto kind = code & 0xF;
    return kind == KFirst || kind == KOffset || kind == KStep || kind == KLocate || kind == KFind ||
           kind == KFindPrefix;
}

// Only the offset read has a mark after LIMIT; the offset is already the step's last bind.
bool CursorSql::takesOffset(std::uint32_t code) {
    return (code & 0xF) == KOffset;
}

// Every read within the range starts its binds with the range value, matching whereRange() as the
// first WHERE term that sql() writes.
void CursorSql::bindRange(Step& s) const {
    if (hasRange())
        s.binds.push_back(m_rangeValue);
}

QString CursorSql::whereRange() const {
    return hasRange() ? m_flavor.name(m_range) + QLatin1String(" = ?") : QString();
}

// The row id comes first, then the order columns, then the fields, so each row read or written
// carries the key that a later seek needs.
QString CursorSql::resultColumns() const {
    QStringList cols{m_rowId};
    for (const auto& c : m_order)
        cols << m_flavor.name(c);
    for (const auto& f : m_fields)
        cols << m_flavor.name(f);
    return cols.join(QLatin1String(", "));
}

QString CursorSql::selectList() const {
    return QLatin1String("SELECT ") + resultColumns() + QLatin1String(" FROM ") +
           m_flavor.name(m_table);
}

// Where NULLs go is said only for the order's columns: the row id is never
// NULL, and written plainly its order is the one its index keeps, so the
// engine walks that index. PostgreSQL would otherwise sort every row after
// the key to hand back the next one.
QString CursorSql::orderBy(bool descending) const {
    // The flavor's ascending or descending text follows each order column and sets where NULLs go.
    // Descending flips every column and the row id together, so a backward read is the exact
    // reverse of a forward one.
    const QString dir =
        descending ? QStringLiteral(" DESC") + m_flavor.descending : m_flavor.ascending;
    QStringList cols;
    for (const auto& c : m_order)
        cols << m_flavor.name(c) + dir;
    cols << m_rowId + (descending ? QStringLiteral(" DESC") : QString());
    return QLatin1String(" ORDER BY ") + cols.join(QLatin1String(", "));
}

// Fields not marked writable are left out here. insertRow, updateRow and the marks in sql() leave
// them out the same way, so columns, marks and binds stay aligned.
QString CursorSql::insertColumns() const {
    QStringList cols;
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_writable[i])
            cols << m_flavor.name(m_fields[i]);
    return cols.join(QLatin1String(", "));
}

// A row written comes back as a read gives it, so that it needs no read of
// its own.
QString CursorSql::returningRow() const {
    return QLatin1String(" RETURNING ") + resultColumns();
}

// The rows past a key are split into slices, deepest level first. At level n every order column
// equals the key and the row id decides; at each lower level the columns before it equal the key
// and that level's column moves past it. Example: order (Naim), no range prefix, key Naim 'B' with
// row id 7, seek After. The first step is Naim = 'B' AND rowid > 7, the second Naim > 'B'; read in
// turn, they give the following rows in order.
void CursorSql::addSteps(Seek seek, const CursorKey& key, Kind kind, QVector<Step>& out) const {
    const int n = int(m_order.size());
    // The loop stops at m_rangePrefix because the range already fixes the columns before it.
    for (int level = n; level >= m_rangePrefix; --level) {
        auto make = [&](Tail tail, const Value* bound) {
            Step s;
            s.code = code(kind, 0, std::uint32_t(level), tail);
            bindRange(s);
            // These binds match the equality terms that sql() writes for the same level, in the
            // same order.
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
        // NULLs sort first. Going forward, a NULL key value is followed by the non-NULL values,
        // and any other value by greater ones. Going backward from a NULL, nothing lies below it
        // at this level, so no step is made.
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
    // Bit 4, set for Before, makes sql() order each slice descending, so the nearest rows come
    // first.
    for (auto& s : out)
        s.code |= (seek == Seek::Before ? 1u : 0u) << 4;
    return out;
}

// The rows before the key are counted as the sum over the same slices a backward seek reads. The
// flag stays clear, since a count needs no order.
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

// Without inRange, the row is found by its id alone and the range is neither bound nor tested; the
// flag tells sql() which case applies.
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

// except is a row id left out of the match; it is compared with the flavor's null-safe inequality.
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
    // With the flavor's prefix function, the test is done by that function, given the prefix, the
    // field's type as an integer and the currency mark; otherwise it is done with LIKE.
    if (!m_flavor.prefixFunction.isEmpty()) {
        s.binds << Value::text(prefix) << Value::integer(int(type))
                << Value::integer(currency ? 1 : 0);
    } else {
        // A LIKE pattern of the folded prefix; its own % and _ match themselves.
        QString pattern = prefix.toLower();
        // The backslash is escaped first, so the backslashes added for % and _ are not doubled:
        // "5%_x" becomes the pattern "5\%\_x%".
        pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        pattern.replace(QLatin1Char('%'), QLatin1String("\\%"));
        pattern.replace(QLatin1Char('_'), QLatin1String("\\_"));
        s.binds << Value::text(pattern + QLatin1Char('%'));
    }
    s.binds << except;
    return s;
}

// Only the writable entries of values are bound, in field order.
CursorSql::Step CursorSql::insertRow(const QVector<Value>& values) const {
    Step s{code(KInsert), {}};
    for (int i = 0; i < values.size(); ++i)
        if (m_writable[i])
            s.binds.push_back(values[i]);
    return s;
}

// The row is inserted only if the master row with that row id still has that key, read under the
// flavor's share lock. Otherwise nothing is inserted and nothing is returned. The binds go values,
// then master row id, then key, in the order of the statement's marks.
CursorSql::Step CursorSql::insertDetailRow(const QVector<Value>& values, std::int64_t masterRowId,
                                           const Value& masterKey) const {
    Step s = insertRow(values);
    s.code = code(KInsertDetail);
    s.binds << Value::integer(masterRowId) << masterKey;
    return s;
}

// The binds are the new values, the row id, then the values as read. The row changes only if every
// writable field still equals what was read, so a row changed by another writer in between returns
// nothing.
CursorSql::Step CursorSql::updateRow(const QVector<Value>& values, std::int64_t rowId,
                                     const QVector<Value>& read) const {
    Step s = insertRow(values);
    s.code = code(KUpdate);
    s.binds.push_back(Value::integer(rowId));
    for (int i = 0; i < read.size(); ++i)
        if (m_writable[i])
            s.binds.push_back(read[i]);
    return s;
}

// The deleted row is returned; a row already gone returns none.
CursorSql::Step CursorSql::deleteRow(std::int64_t rowId) const {
    return Step{code(KDelete), {Value::integer(rowId)}};
}

// Decodes the code as code() packs it and writes the statement. The range term goes first in WHERE
// for every read except a by-row-id read without its flag, and never for writes, whose steps bind
// no range value.
QString CursorSql::sql(std::uint32_t c) const {
    const auto kind = Kind(c & 0xF);
    const bool flag = (c >> 4) & 1;
    const int level = int((c >> 8) & 0xFFFF);
    const auto tail = Tail(c >> 24);
    QStringList where;
    if (hasRange() && !(kind == KByRowId && !flag) && kind != KInsert && kind != KUpdate &&
        kind != KDelete && kind != KInsertDetail)
        where << whereRange();
    // Comparisons on order and field values are null-safe, so a NULL in the key matches NULL rows.
    const QString isEqual = QLatin1Char(' ') + m_flavor.nullSafeEqual + QLatin1String(" ?");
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
        return QLatin1String("SELECT count(*) FROM ") + m_flavor.name(m_table) + whereText();
    case KByRowId:
        where << m_rowId + QLatin1String(" = ?");
        return selectList() + whereText();
    case KLocate:
        where << m_flavor.name(m_fields[level]) + isEqual;
        return selectList() + whereText() + orderBy(false) + QLatin1String(" LIMIT ?");
    case KFind:
    case KFindPrefix:
        if (kind == KFind)
            where << m_flavor.name(m_fields[level]) + isEqual;
        else if (!m_flavor.prefixFunction.isEmpty())
            where << m_flavor.prefixFunction + QLatin1Char('(') + m_flavor.name(m_fields[level]) +
                         QLatin1String(", ?, ?, ?)");
        else
            where << QStringLiteral("lower(%1 COLLATE %2) LIKE ? ESCAPE '\\'")
                         .arg(m_flavor.name(m_fields[level]),
                              SqlFlavor::quoted(m_flavor.foldingCollation));
        where << m_rowId + QLatin1Char(' ') + m_flavor.nullSafeNotEqual + QLatin1String(" ?");
        return selectList() + whereText() + orderBy(false) + QLatin1String(" LIMIT ?");
    case KStep:
    case KCountStep: {
        for (int j = m_rangePrefix; j < level; ++j)
            where << m_flavor.name(m_order[j]) + isEqual;
        // At level n there is no column at that depth, and the tail compares the row id instead.
        const QString col = level < m_order.size() ? m_flavor.name(m_order[level]) : QString();
        switch (tail) {
        case RowIdAfter:
            where << m_rowId + QLatin1String(" > ?");
            break;
        case RowIdAtOrAfter:
            where << m_rowId + QLatin1String(" >= ?");
            break;
        case RowIdBefore:
            where << m_rowId + QLatin1String(" < ?");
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
        // A counting step keeps the same WHERE but drops the order and the limit.
        if (kind == KCountStep)
            return QLatin1String("SELECT count(*) FROM ") + m_flavor.name(m_table) + whereText();
        return selectList() + whereText() + orderBy(flag) + QLatin1String(" LIMIT ?");
    }
    case KInsert:
    case KInsertDetail: {
        const QString cols = insertColumns();
        QStringList marks;
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_writable[i])
                marks << QStringLiteral("?");
        // A table with no writable field gets a row of its defaults.
        if (kind == KInsert && cols.isEmpty())
            return QLatin1String("INSERT INTO ") + m_flavor.name(m_table) +
                   QLatin1String(" DEFAULT VALUES") + returningRow();
        if (kind == KInsert)
            return QLatin1String("INSERT INTO ") + m_flavor.name(m_table) + QLatin1String(" (") +
                   cols + QLatin1String(") VALUES (") + marks.join(QLatin1String(", ")) +
                   QLatin1Char(')') + returningRow();
        return QLatin1String("INSERT INTO ") + m_flavor.name(m_table) + QLatin1String(" (") + cols +
               QLatin1String(") SELECT ") + marks.join(QLatin1String(", ")) +
               QLatin1String(" WHERE EXISTS (SELECT 1 FROM ") + m_flavor.name(m_masterTable) +
               QLatin1String(" WHERE ") + m_masterRowId + QLatin1String(" = ? AND ") +
               m_flavor.name(m_masterColumn) + QLatin1String(" = ?") + m_flavor.shareLock +
               QLatin1Char(')') + returningRow();
    }
    case KUpdate: {
        QStringList sets;
        QStringList unchanged{m_rowId + QLatin1String(" = ?")};
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_writable[i]) {
                sets << m_flavor.name(m_fields[i]) + QLatin1String(" = ?");
                unchanged << m_flavor.name(m_fields[i]) + isEqual;
            }
        // With no writable field the SET list would be empty. Setting the row id to itself keeps
        // the statement valid, and it still returns the row when it matches.
        if (sets.isEmpty())
            sets << m_rowId + QLatin1String(" = ") + m_rowId;
        return QLatin1String("UPDATE ") + m_flavor.name(m_table) + QLatin1String(" SET ") +
               sets.join(QLatin1String(", ")) + QLatin1String(" WHERE ") +
               unchanged.join(QLatin1String(" AND ")) + returningRow();
    }
    case KDelete:
        return QLatin1String("DELETE FROM ") + m_flavor.name(m_table) + QLatin1String(" WHERE ") +
               m_rowId + QLatin1String(" = ?") + returningRow();
    }
    return QString();
}

} // namespace data
