#pragma once

#include "field.h"
#include "value.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <optional>

#include <vector>

namespace data {

// A bound control holding text the user typed but has not written to its
// field yet. Before the pending row is posted the dataset asks every writer
// to write, so nothing typed is lost; a writer that cannot (a malformed
// number) throws, and the operation that asked stops there. When the pending
// row is given up instead (cancelled, deleted, closed), every writer drops
// what it holds, so text typed for that row is never written to another.
class RecordWriter {
public:
    virtual void writeRecord() = 0;
    virtual void discardRecord() = 0;

protected:
    ~RecordWriter() = default;
};

// What data sources and data-aware controls see of a table cursor or a query:
// a current row, a state, typed fields, moves, editing, and a window of rows
// around the current one for grids. Every change is announced by a signal so
// bound controls follow it.
class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    using Row = QVector<Value>;

    explicit Dataset(QString name, QObject* parent = nullptr);
    ~Dataset() override;

    // The component name ("Table2", "Query1"), which prefixes field errors.
    const QString& name() const { return m_name; }
    State state() const { return m_state; }
    bool isActive() const { return m_state != State::Inactive; }
    bool isEditing() const { return m_state == State::Edit || m_state == State::Insert; }

    virtual int fieldCount() const = 0;
    virtual const FieldDef& field(int index) const = 0;
    // Case-insensitive; -1 when absent.
    virtual int findField(const QString& name) const = 0;
    // Throws "<name>: Field '<field>' not found".
    int fieldIndex(const QString& fieldName) const;

    // The current row's value (the pending row's while editing); NULL when
    // there is no current row.
    virtual Value value(int field) const = 0;
    Value value(const QString& fieldName) const { return value(fieldIndex(fieldName)); }
    // Writes a field of the pending row (edit or insert state only).
    virtual void setValue(int field, const Value& v) = 0;
    void setValue(const QString& fieldName, const Value& v) { setValue(fieldIndex(fieldName), v); }
    // True once a field of the pending row has been written.
    virtual bool isModified() const { return false; }
    virtual bool isReadOnly() const { return true; }

    virtual bool isEmpty() const = 0;
    virtual bool bof() const = 0;
    virtual bool eof() const = 0;

    virtual void first() = 0;
    virtual void prior() = 0;
    virtual void next() = 0;
    virtual void last() = 0;
    virtual void refresh() = 0;
    virtual void edit();
    // The user starts changing the current row (a first key typed, the
    // navigator's Edit pressed): the edit opens if it is not open yet, and
    // from now on the row is the user's. A dataset shared with other
    // programs takes the row from them here, so a row another desk is
    // changing is refused at once, and what other desks write no longer
    // disturbs it.
    virtual void claimRow() { edit(); }
    virtual void insert();
    virtual void post();
    virtual void cancel();
    virtual void remove();
    // Opens a new row after the last one. Cursors that cannot place it there
    // open it as insert() does.
    virtual void append();

    // Asks the registered writers to write what the user typed (see
    // RecordWriter). Implementations call it before posting; controls that
    // post or move call it too, so it must be harmless to call twice.
    void updateRecord();
    // Tells the registered writers that the pending row was given up.
    void discardTyped();
    void addRecordWriter(RecordWriter* writer);
    void removeRecordWriter(RecordWriter* writer);

    // Display index of the first row whose field equals v exactly (numbers
    // compare by value), or of the first whose text starts with prefix
    // regardless of letter case; -1 when none. The current row stays. The
    // defaults read the rows page by page; cursors may search faster.
    virtual int findRow(int field, const Value& v) const;
    virtual int findPrefix(int field, const QString& prefix) const;
    // Moves to the row findRow finds, as moveToRow would (no move when it is
    // current already); false, and no move, when there is none. The stored
    // row found is the one the fields then give, not a copy read earlier.
    virtual bool moveToMatch(int field, const Value& v);
    // The row findRow finds, without a move; none when there is none.
    virtual std::optional<Row> findMatch(int field, const Value& v) const;

    // Grid window: rows in display order (a pending new row included, in its
    // place), the index of the current one, and a slice of them.
    virtual int rowCount() const = 0;
    virtual int currentRow() const = 0;
    virtual QVector<Row> rows(int from, int count) const = 0;
    // Moves to the row at a display index (finishing a pending row first).
    virtual void moveToRow(int index) = 0;

signals:
    // State entered (browse, edit, insert, closed).
    void stateChanged(data::Dataset::State state);
    // A field of the current row was written (-1: the whole row changed).
    void fieldChanged(int field);
    // The current row or the set of rows changed (move, post, refresh, open).
    void rowsChanged();

protected:
    void setState(State s);
    // Enters a state without a word: for a change others may hear of only
    // once what must follow it is done. announceState tells of it then.
    void enterState(State s) { m_state = s; }
    void announceState(State was);
    [[noreturn]] void readOnlyError() const;

private:
    QString m_name;
    State m_state = State::Inactive;
    std::vector<RecordWriter*> m_writers;
};

// Sits between a dataset and its controls: controls bind to a data source,
// never to the dataset, and may start editing by typing when autoEdit is on.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QString name, Dataset* dataset = nullptr, QObject* parent = nullptr);
    const QString& name() const { return m_name; }
    Dataset* dataset() const { return m_dataset; }
    void setDataset(Dataset* dataset);
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool on) { m_autoEdit = on; }

signals:
    void stateChanged(data::Dataset::State state);
    void fieldChanged(int field);
    void rowsChanged();

private:
    QString m_name;
    Dataset* m_dataset = nullptr;
    bool m_autoEdit = true;
    QVector<QMetaObject::Connection> m_links;
};

} // namespace data
