#pragma once

#include "engine.h"
#include "field.h"
#include "value.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

namespace data {

// Where a row stands in a cursor's order: the stored values of the order's
// columns (an index's columns; none in the table's own order), then the row
// id, which makes every key unique.
struct CursorKey {
    QVector<Value> columns;
    std::int64_t rowId = 0;
};

// The SQL a table cursor reads and writes with. Every read is a keyset read:
// "the rows after this key, in order, at most N", which the engine answers
// from the index without touching the rows before it. A comparison against a
// key is split into steps that each keep to one index range, because an OR of
// them, or a row-value comparison with NULLs in it, makes SQLite scan:
//
//   rows after (N_kurs = 5, rowid 40), ordered by kurs_op:
//     step 1: N_kurs IS 5 AND rowid > 40
//     step 2: N_kurs > 5
//
// A cursor with a range (a detail cursor) fixes its range column; when that is
// the order's first column, steps that would leave the range are not made.
// The range compares with "=", so a NULL range value (a master row without a
// key) holds no rows rather than every row whose column is NULL.
// Statements are identified by a small code, so that the cursor can keep them
// prepared and the text is built only once.
//
// The text is the same for every engine but for the pieces a SqlFlavor gives
// (null-safe equality, where NULLs sort, the prefix test, the share lock)
// and the SQL that names a row's id. Every write returns the row it wrote
// ("RETURNING") as a read gives it: a cursor learns a new row's id and values,
// and whether an update or a delete found its row, from the statement itself.
//
// An update writes only a row that still holds the values the cursor read:
// another program's change is never overwritten. A new detail row may be
// written only while its master row still carries the key it was made for,
// so that a card renumbered or deleted at another desk does not leave an
// assignment without its card.
class CursorSql {
public:
    enum class Seek { After, AtOrAfter, Before };

    struct Step {
        std::uint32_t code = 0;
        QVector<Value> binds; // in order; a trailing LIMIT is bound by the reader
    };

    CursorSql() = default;
    // fields: the cursor's columns; writable: which of them a post writes.
    // rowIdSql names a row's id in the table (TableInfo::rowIdSql).
    CursorSql(const SqlFlavor& flavor, QString table, QString rowIdSql, QStringList fields,
              QVector<bool> writable, QStringList orderColumns, QString rangeColumn);
    // A detail cursor's master: its table, the SQL of its row id and the
    // column the range refers to.
    void setMaster(QString table, QString rowIdSql, QString column);

    // Result columns of every SELECT: 0 row id, then the order's columns,
    // then the fields.
    int orderColumnCount() const { return int(m_order.size()); }
    int fieldColumn(int field) const { return 1 + int(m_order.size()) + field; }
    bool hasRange() const { return !m_range.isEmpty(); }
    // Whether the rows of one range follow their row ids: every column of
    // the order is the range's own (or there is none).
    bool ordersByRowIdInRange() const { return int(m_order.size()) == m_rangePrefix; }
    void setRangeValue(const Value& v) { m_rangeValue = v; }
    const Value& rangeValue() const { return m_rangeValue; }

    // Steps of a keyset read or count from a key, in the order to run them.
    QVector<Step> seek(Seek seek, const CursorKey& key) const;
    QVector<Step> countBefore(const CursorKey& key) const;

    Step first(bool descending) const;                  // + LIMIT
    Step withOffset(bool descending, int offset) const; // + LIMIT, then OFFSET bound here
    Step countAll() const;
    Step byRowId(std::int64_t rowId, bool inRange) const;
    Step locate(int field, const Value& value) const;
    // The first row, in order, whose field IS the value (NULL finds NULL),
    // or whose text as shown (see prefixFunction) starts with the prefix in
    // any letter case. The row with the id `except` is left out (NULL: none):
    // a grid shows the pending values in its place. + LIMIT
    Step find(int field, const Value& value, const Value& except) const;
    Step findPrefix(int field, const QString& prefix, FieldType type, bool currency,
                    const Value& except) const;
    Step insertRow(const QVector<Value>& values) const;
    // The same, written only while the master row `masterRowId` still holds
    // `masterKey` in its linked column.
    Step insertDetailRow(const QVector<Value>& values, std::int64_t masterRowId,
                         const Value& masterKey) const;
    // Writes `values` over the row, when its writable fields still hold `read`.
    Step updateRow(const QVector<Value>& values, std::int64_t rowId,
                   const QVector<Value>& read) const;
    Step deleteRow(std::int64_t rowId) const;

    // Whether a statement ends with a LIMIT (and maybe an OFFSET) to bind.
    static bool takesLimit(std::uint32_t code);
    static bool takesOffset(std::uint32_t code);
    // Whether findPrefix() can be asked of the engine for a field of this type.
    bool searchesPrefixes(FieldType type) const {
        return !m_flavor.prefixFunction.isEmpty() ||
               (type == FieldType::String && !m_flavor.foldingCollation.isEmpty());
    }
    // The statement's text for a code this object produced.
    QString sql(std::uint32_t code) const;

private:
    enum Kind : std::uint32_t {
        KFirst = 1,
        KOffset,
        KCountAll,
        KByRowId,
        KLocate,
        KStep,
        KCountStep,
        KInsert,
        KUpdate,
        KDelete,
        KFind,
        KFindPrefix,
        KInsertDetail
    };
    // Tails of a step: what follows the equal prefix.
    enum Tail : std::uint32_t {
        RowIdAfter,
        RowIdAtOrAfter,
        RowIdBefore,
        ColAfter,
        ColNotNull,
        ColBefore,
        ColIsNull
    };
    static std::uint32_t code(Kind kind, std::uint32_t flag = 0, std::uint32_t level = 0,
                              std::uint32_t tail = 0);
    void addSteps(Seek seek, const CursorKey& key, Kind kind, QVector<Step>& out) const;
    void bindRange(Step& s) const;
    QString whereRange() const;
    QString resultColumns() const;
    QString selectList() const;
    QString orderBy(bool descending) const;
    QString insertColumns() const;
    QString returningRow() const;

    SqlFlavor m_flavor;
    QString m_table;
    QString m_rowId;
    QString m_masterTable;
    QString m_masterRowId;
    QString m_masterColumn;
    QStringList m_fields;
    QVector<bool> m_writable;
    QStringList m_order;
    QString m_range;
    int m_rangePrefix = 0; // order columns fixed by the range
    Value m_rangeValue;
};

} // namespace data
