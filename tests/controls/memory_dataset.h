#pragma once

#include "data/dataset.h"

#include <QHash>
#include <QStringList>

// A dataset held in memory with the cursor rules the controls rely on: a
// pending row is finished before a move, an insert or an edit (posted when
// changed, dropped when not), a new row opens in front of the current one,
// cancel returns to the row that was current, and giving a pending row up
// has the bound controls drop what was typed for it. Tests can make the next call
// of an operation fail, and see which rows the controls read.
class MemoryDataset : public data::Dataset {
    Q_OBJECT
public:
    MemoryDataset(const QString& name, QVector<data::FieldDef> fields, QVector<Row> rows = {});

    // The rows as stored (the pending row not included).
    const QVector<Row>& stored() const { return m_rows; }
    void setReadOnly(bool on) { m_readOnly = on; }
    void close();
    void open();
    // The next call of `op` ("edit", "insert", "post", "moveToRow", "rows",
    // "currentRow", ...)
    // throws a DatabaseError with this message.
    void failNext(const QString& op, const QString& message) { m_failures[op] = message; }
    int afterInsertCount() const { return m_afterInserts; }
    // The highest display index any rows() call reached; -1 before any.
    int highestRowRead() const { return m_highestRead; }
    void resetReads() { m_highestRead = -1; }
    Row row(int index) const { return m_rows.value(index); }

    int fieldCount() const override { return int(m_fields.size()); }
    const data::FieldDef& field(int index) const override { return m_fields[index]; }
    int findField(const QString& name) const override;
    data::Value value(int field) const override;
    using Dataset::value;
    void setValue(int field, const data::Value& v) override;
    using Dataset::setValue;
    bool isModified() const override { return m_modified; }
    bool isReadOnly() const override { return m_readOnly; }
    bool isEmpty() const override { return rowCount() == 0; }
    bool bof() const override { return m_cur <= 0; }
    bool eof() const override { return m_cur >= rowCount() - 1; }
    void first() override;
    void prior() override;
    void next() override;
    void last() override;
    void refresh() override;
    void edit() override;
    void insert() override;
    void append() override;
    void post() override;
    void cancel() override;
    void remove() override;
    int rowCount() const override;
    int currentRow() const override;
    QVector<Row> rows(int from, int count) const override;
    void moveToRow(int index) override;

signals:
    void afterInsert();

private:
    void maybeFail(const QString& op) const;
    void finishPending();
    // Drops the pending row: a new one disappears, an edit leaves no trace.
    void dropPending();
    void openNewRow(int at);
    void moveTo(int index);

    QVector<data::FieldDef> m_fields;
    QVector<Row> m_rows;
    Row m_buffer;
    int m_cur = -1;
    bool m_modified = false;
    bool m_readOnly = false;
    int m_afterInserts = 0;
    mutable int m_highestRead = -1;
    mutable QHash<QString, QString> m_failures;
};
