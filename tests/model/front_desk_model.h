#pragma once

#include "front_desk_actions.h"

#include "data/value.h"

#include <QDate>
#include <QStringList>
#include <QVector>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// A small model of the front desk: the stored tables, and the cursors,
// editors and focus of the main window and the price list editor, as the
// user's actions change them. It follows the cursor rules and the windows'
// behaviour as they are meant to be, written again from scratch, so that
// the real windows can be checked against it step by step.
namespace frontdesk {

using data::Value;
using Row = QVector<Value>;

// One stored table: rows by row id, in the order of its columns.
struct Table {
    QString name;
    QStringList columns;
    std::map<qint64, Row> rows;
    bool autoIncrement = false; // row ids never come back (AUTOINCREMENT)
    qint64 sequence = 0;        // the highest row id ever given
    // Another session holds the table: every read or write of it fails with
    // this text.
    std::optional<QString> heldWith;

    int column(const QString& name) const;
    qint64 insert(const Row& row);
    // One line a row, "id|value|value..." with numbers in their shortest
    // form, dates in ISO form and NULL as "NULL": what is compared.
    QStringList dump() const;
};

// A model's own failure: the message the real program shows.
struct ModelError {
    QString message;
};

// A table cursor over one table in row id order, optionally the detail of
// a master cursor on one column. Where the real cursor reads or writes its
// table, this one touches it, and fails as the real one when another session
// holds it. A move is whole: when a detail cannot read its rows, master and
// details go back to where they stood. Where the master cannot go back, a
// detail that cannot read shows no rows until it reads them, which it does
// before anything that moves among them or changes one.
class Cursor {
public:
    enum class State { Browse, Edit, Insert };

    explicit Cursor(Table& table);
    void setMaster(Cursor* master, int masterColumn, int rangeColumn, QString refusal);

    // The bound controls: writing what was typed, dropping it, and the
    // handler of a new row.
    std::function<void()> writeTyped;
    std::function<void()> discardTyped;
    std::function<void()> afterInsert;
    // Told whenever the rows, the current row or the state change, as the
    // real cursor's signals tell the bound controls.
    std::function<void()> changed;

    State state() const { return m_state; }
    bool isEditing() const { return m_state != State::Browse; }
    bool isModified() const { return m_modified; }
    bool isEmpty() const { return !m_current && m_state != State::Insert; }
    Value value(int column) const;
    int rowCount() const;
    int currentRow() const; // display index; -1 when none

    void setValue(int column, const Value& v);
    void updateRecord() { writeTyped(); }
    void first();
    void last();
    void next() { step(true); }
    void prior() { step(false); }
    void refresh();
    void edit();
    // The user starts changing the row: the edit is claimed, reading the
    // row under its lock.
    void claimRow();
    void insert();
    void append();
    void post();
    void cancel();
    void remove();
    void moveToRow(int index);
    void finishPending();

private:
    // Where the cursor stands, as a move that cannot be whole puts it back.
    struct Place {
        std::optional<qint64> current;
        Value range;
        qint64 rangeMasterRow = 0;
        bool unread = false;
    };
    using Followed = std::vector<std::pair<Cursor*, Place>>;

    void touch() const;
    Place place() const;
    void restore(const Place& p);
    void followMaster(bool readAgain);
    void detailsFollow(bool readAgain, Followed& followed);
    void detailsFollowOrGoBack(const Place& left, bool readAgain);
    std::optional<ModelError> detailsFollowOrShowNothing();
    bool readUnread();
    void openEdit(bool claim);
    void land(std::optional<qint64> to);
    void giveUp(bool readAgain);
    std::vector<qint64> ids() const;
    bool inRange(qint64 id) const;
    std::optional<qint64> after(qint64 id) const;
    std::optional<qint64> before(qint64 id) const;
    std::optional<qint64> reread(qint64 id) const;
    std::optional<qint64> firstId() const;
    std::optional<qint64> lastId() const;
    qint64 rowId() const;
    Value masterValue() const;
    void step(bool forward);
    void writeTypedOnce();
    void detailsFinish();
    void notifyDetails();
    void masterChanged(bool readAgain = false);
    void openNewRow();
    void postPending();
    void leavePending();
    void emitChanged();

    Table& m_table;
    Cursor* m_master = nullptr;
    int m_masterColumn = -1;
    int m_rangeColumn = -1;
    QString m_refusal;
    std::vector<Cursor*> m_details;
    Value m_range;
    qint64 m_rangeMasterRow = 0;
    bool m_unread = false;

    State m_state = State::Browse;
    std::optional<qint64> m_current;
    Row m_buffer;
    bool m_modified = false;
    bool m_claimed = false;
    bool m_appending = false;
    bool m_writing = false;
};

// The stored tables as the test database starts.
struct StartingData {
    Table fam;
    Table oper;
    Table proc;
    QStringList childrenList; // procd
    QDate day;                // the main window's calendar

    static StartingData standard();
};

// The windows of the front desk as the model sees them.
class FrontDesk {
public:
    explicit FrontDesk(const StartingData& start);
    FrontDesk(const FrontDesk&) = delete;
    FrontDesk& operator=(const FrontDesk&) = delete;

    // The database the windows run on, as the message of a held table names
    // it, and whether it is a server's: there another session holds the
    // assignments' table alone and row ids never come back; a file is held
    // whole.
    void setDatabase(const QString& location, bool server);

    // Whether the action can be taken now (its control shown, a cell to type
    // into, the window it belongs to open); one that cannot is skipped.
    bool applicable(const Action& a) const;
    // Applies the action; buttonEnabled says whether the navigator button it
    // presses could be pressed. Returns the error boxes it shows.
    QStringList apply(const Action& a, bool buttonEnabled);

    const Table& fam() const { return m_fam; }
    const Table& oper() const { return m_oper; }
    const Table& proc() const { return m_proc; }
    const Cursor& cards() const { return m_t1; }
    const Cursor& assignments() const { return m_t2; }
    const Cursor& priceList() const { return m_t19; }
    bool priceListOpen() const { return m_priceOpen; }
    bool mainClosed() const { return m_closed; }
    // The names the drop-downs offer.
    QStringList adultItems() const;
    const QStringList& childrenItems() const { return m_children; }
    bool adultShown() const { return m_adultShown; }
    bool childrenShown() const { return m_childrenShown; }

    // Grid columns, in the order the grids show them.
    static const QStringList& mainColumns();
    static const QStringList& priceColumns();

private:
    enum class Focus { None, Grid, CardNumber, CardName, AdultList, ChildrenList };

    // An open cell editor: the field of the current row it edits and what
    // it holds; modified until the text is written.
    struct CellEditor {
        bool open = false;
        QString field;
        QString text;
        bool modified = false;
    };

    QStringList applyAction(const Action& a, bool buttonEnabled);
    void hold(bool held);
    void guarded(const std::function<void()>& step);
    void leaveFocusFor(Focus next);
    void leaveMainWindow();
    void writeCardBox(int box);
    void writeEditor(Cursor& cursor, Table& table, CellEditor& editor);
    void commitEditor(Cursor& cursor, Table& table, CellEditor& editor);
    QString cardNumberText() const;
    bool cardNumberUsable() const;
    void refreshTotal();
    void typeIntoCell(Cursor& cursor, Table& table, CellEditor& editor, int& gridColumn,
                      const QStringList& columns, const Action& a, bool mainGrid);
    void clickRow(Cursor& cursor, Table& table, CellEditor& editor, int& gridColumn, int row,
                  bool mainGrid);
    void gridKey(Cursor& cursor, Table& table, CellEditor& editor, const Action& a);
    void navigate(Cursor& cursor, const Action& a);
    // The grid follows its cursor: when the current row's place changes, the
    // editor on the old place hands its text over and closes.
    void followGrid(Cursor& cursor, Table& table, CellEditor& editor, int& place);
    void pick(const Action& a);
    void typedPick(const Action& a);
    // A name chosen in a drop-down's list, and what the close-up then does.
    void choose(bool children, const QString& name);

    Table m_fam;
    Table m_oper;
    Table m_proc;
    QStringList m_children;
    QDate m_day;

    Cursor m_t1;
    Cursor m_t2;
    Cursor m_t19;

    Focus m_focus = Focus::Grid;
    CellEditor m_mainEditor;
    CellEditor m_priceEditor;
    int m_mainColumn = 0;
    int m_priceColumn = 0;
    int m_mainPlace = 0; // the grids' current rows
    int m_pricePlace = 0;
    std::optional<QString> m_cardBox[2]; // typed into the card's number and name
    bool m_adultShown = true;
    bool m_childrenShown = true;
    bool m_priceOpen = false;
    bool m_closed = false;
    bool m_insertingInPick = false;
    std::optional<ModelError> m_afterInsertError;
    QStringList m_errors;
    QString m_busy;
    bool m_server = false;
};

} // namespace frontdesk
