#pragma once

#include "cursor_sql.h"
#include "database.h"
#include "dataset.h"
#include "row_window.h"

#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace data {

class RowLocks;
class Statement;

// A cursor over one stored table: a current row, a state (closed, browse,
// edit, insert) and the moves, edits and posts of the Dataset contract, in
// the table's own order (row id) or in the order of one of its indexes.
//
// Positioning. The cursor never holds the table. It remembers where it
// stands as a key, the stored values of the order's columns plus the row id,
// and every move asks the engine for the rows just after or before that key
// (see CursorSql). Take the assignments of card 1024 in "oper.db", ordered by
// the index "kurs_op" on N_kurs, as a detail of the cards cursor:
//
//   key (1024, 7)  <- current after first(): the card's row with the lowest id
//   key (1024, 12)    next() asks "N_kurs IS 1024 AND rowid > 7 ... LIMIT 1"
//   key (1024, 30)
//
// insert() opens a pending row in front of the current one; the grid shows it
// at the current row's place, and the stored rows after it move down by one.
// post() writes it, the engine gives it row id 31, and the cursor reads the
// row back by that id: the new current row is (1024, 31), after (1024, 30),
// wherever that falls in the order. A row another cursor or program posted
// shows up at the next move or refresh, because nothing is cached across
// reads except the small window a grid asks for.
//
// Pending rows. Writing a field of the pending row marks it changed (also
// when the value is the same). Whatever would leave the row (a move, an
// insert, an edit from browsing, a refresh, a locate) first finishes it: a
// changed row is posted, an untouched one dropped. post() itself drops an
// untouched new row too: a row nobody typed into is not a record. A master cursor has its
// details finish their rows first whenever it finishes, posts, cancels or is
// edited from browsing, and has them recompute their range whenever its
// current row changes or the linked field is written.
//
// Typed text. Whatever finishes or posts the pending row first asks the bound
// controls to write what the user typed (updateRecord); their writes come back
// through setValue and never start another round of finishing. Whatever gives
// the row up (cancel, delete, close) has them drop it (discardTyped).
//
// A detail row always carries its master's key: with no master value there is
// nothing to link it to, so insert() and post() refuse it.
//
// append() opens the new row after the last one instead of in front of the
// current one; the grid shows it as its last row. Dropped, it leaves the
// cursor on the last stored row; posted, it takes its place in the order like
// any new row.
//
// Row locks. An edited row is locked (RowLocks) when it is claimed: when the
// user starts changing it (claimRow) or a field is first written, whichever
// comes first; remove() locks the row it deletes. Another cursor of this
// program or another program gets RowLockedError, and an untouched edit it
// had open is dropped, so it stays browsing what is stored. post(), cancel()
// and close() release the lock. An edit opened and left untouched (a window
// that puts the row into edit as a step of something else) takes nothing
// from other desks.
//
// Other desks. Where the engine tells of other programs' writes (a server),
// a cursor reads its rows again as soon as its table changes, keeping its
// place. A row the user is changing (claimed or written), here or in a
// detail, is never disturbed: the cursor waits and reads again when the row
// is finished. An untouched pending row stays pending: an edited one shows
// what is stored now, a new one keeps its place among the rows read again.
// Elsewhere another program's rows show at the next move or refresh.
//
// Other programs. A post writes an edited row only while it still holds the
// values read when the edit began; a new detail row only while its master row
// (when this program is not changing it) still carries the key. Otherwise
// nothing is written, the row stays pending and the error says why.
//
// Failures leave the cursor where it was: a post the engine refuses keeps the
// row pending with its values.
//
// Whole moves. A master's details read the rows of its new row before anyone
// hears of a move (see announceMove). When one cannot (another program holds
// its table), the master and every detail go back to where they stood and
// the move fails: the rows shown are always the card's shown, and the same
// move works once the table is free. A move that finishes a pending row
// first keeps what that stored. Where the master cannot go back, because its
// row was posted, given up or deleted, its link was written, or another desk
// changed it, a detail that cannot read shows no rows instead (see
// hasReadRange).
class TableCursor : public Dataset {
    Q_OBJECT
public:
    explicit TableCursor(QString name, QObject* parent = nullptr);
    ~TableCursor() override;

    // Configuration; takes effect at the next open().
    void setDatabase(std::shared_ptr<Database> database);
    // An alias resolved with Database::forAlias at open().
    void setDatabaseName(const QString& alias);
    // The table as the program spells it ("oper.db").
    void setTableName(const QString& fileName);
    // An index of the table ("kurs_op"); empty: the table's own order.
    void setIndexName(const QString& index);
    // The fields the cursor declares, in order; empty: all of the table's.
    void setFieldNames(const QStringList& names);
    // Makes this cursor the detail of master: it holds the rows whose
    // detailField equals masterField of the master's current row. A NULL
    // master value (a new card, no card at all), or text where the link is
    // a number (stored so by another program), selects no rows, and a new
    // detail row is refused until the master has a value (see
    // setNoMasterValueMessage). nullptr detaches.
    void setMaster(TableCursor* master, const QString& masterField, const QString& detailField);
    // What a detail cursor says when it refuses a row because its master's
    // linked field is empty.
    void setNoMasterValueMessage(const QString& message) { m_noMasterValueMessage = message; }
    // What it says when it refuses a new row because the master row it was
    // made for was changed or deleted elsewhere meanwhile.
    void setMasterChangedMessage(const QString& message) { m_masterChangedMessage = message; }

    const QString& tableName() const { return m_tableName; }
    const QString& indexName() const { return m_indexName; }
    TableCursor* master() const { return m_master.data(); }
    std::shared_ptr<Database> database() const { return m_db; }
    // Whether a detail shows the rows of its master's current row. Not after
    // it could not read them when its master's row changed for good (posted,
    // given up, deleted, its link written, another desk's change): it then
    // shows no rows, finds none, and reads them before anything that moves
    // among them or changes one, failing that action while it cannot.
    bool hasReadRange() const { return !m_rowsUnread; }

    // Throws when the database, table, index or a declared field is missing
    // ("Table2: Field 'Xyz' not found"); the cursor then stays closed.
    void open();
    // Drops a pending row without posting it and releases every row lock.
    void close();

    // Posts a changed pending row and drops an untouched one, after the
    // details have done the same with theirs. What the program does on exit.
    void finishPending();

    // Moves to the first row, in the cursor's order, whose field equals value
    // exactly (letter case counts; NULL finds NULL). Finishes the pending row
    // first. False, and no move, when there is none.
    bool locate(const QString& fieldName, const Value& value);

    // Moves to the stored row with this id, when it is in the cursor's range,
    // as a move to a neighbour would: the pending row is finished first, and
    // the row is read by its id alone. False, and no move, when there is no
    // such row (another program deleted it).
    bool locateRow(std::int64_t rowId);

    // The stored row id of the current row; 0 when there is none or it is
    // a new row not yet posted.
    std::int64_t rowId() const;

    // Dataset
    int fieldCount() const override { return int(m_fields.size()); }
    const FieldDef& field(int index) const override { return m_fields[index]; }
    int findField(const QString& name) const override;
    Value value(int field) const override;
    using Dataset::setValue;
    using Dataset::value;
    // Converts to the field's type: text into a number or date (the
    // desktop's format or ISO; a time of day is dropped), empty text to NULL.
    // Refuses read-only fields and strings longer than the field.
    void setValue(int field, const Value& v) override;
    bool isModified() const override { return m_modified; }
    bool isReadOnly() const override { return false; }
    bool isEmpty() const override;
    bool bof() const override { return m_bof; }
    bool eof() const override { return m_eof; }
    void first() final;
    void prior() final;
    void next() final;
    void last() final;
    void refresh() final;
    void edit() final;
    void claimRow() final;
    void insert() final;
    void post() final;
    void cancel() final;
    void remove() final;
    void append() final;
    // Searched by the engine, in the cursor's order and range; the pending
    // row is matched by the values the grid shows for it.
    int findRow(int field, const Value& v) const final;
    int findPrefix(int field, const QString& prefix) const final;
    // One read each, when no row is pending.
    bool moveToMatch(int field, const Value& v) final;
    std::optional<Row> findMatch(int field, const Value& v) const final;
    int rowCount() const final;
    int currentRow() const final;
    QVector<Row> rows(int from, int count) const final;
    void moveToRow(int index) final;

signals:
    // A new row has been opened, by whatever means.
    void afterInsert();

protected:
    // Where a seek leaves the cursor. A seek only reads; the move it is part
    // of (see move) makes the row current and tells of it.
    struct Landing {
        enum class Kind {
            Row,     // on `row`, which becomes current; none: the range is empty
            End,     // past an end: the current row stays, bof and eof say which
            Missing, // a search found nothing: no move at all
        };
        Kind kind = Kind::Missing;
        std::optional<StoredRow> row;
        bool bof = false;
        bool eof = false;
        std::optional<int> index; // where `row` stands in the order, when known
        // On the row found; without one, no move.
        static Landing on(std::optional<StoredRow> found);
    };

    // The seeks of the moves, in the cursor's order and range.
    Landing seekFirst() const;
    Landing seekLast() const;
    // The row after or before the current one; the first when there is none.
    Landing seekStep(CursorSql::Seek direction) const;
    // The first row whose field holds the value, already in the field's type.
    Landing seekMatch(int field, const Value& value) const;
    // The stored row with this id, read by its id alone.
    Landing seekRow(std::int64_t rowId) const;

private:
    void checkActive() const;
    void checkConfigurable() const;
    void buildSql();
    Statement& statement(std::uint32_t code) const;
    QVector<StoredRow> read(const CursorSql::Step& step, int limit) const;
    std::optional<StoredRow> readOne(const CursorSql::Step& step) const;
    QVector<StoredRow> seek(CursorSql::Seek seek, const CursorKey& key, int limit) const;
    std::optional<StoredRow> seekOne(CursorSql::Seek seek, const CursorKey& key) const;
    std::int64_t count(const CursorSql::Step& step) const;
    std::optional<StoredRow> write(const CursorSql::Step& step);
    StoredRow rowAt(Statement& s) const;
    // The row with this id if it is still in range, else its nearest
    // neighbour in the order.
    std::optional<StoredRow> reread(const StoredRow& row) const;

    Value masterValue() const;

    // Where a cursor stands, as a move that cannot be whole puts it back.
    struct Place {
        std::optional<StoredRow> current;
        std::optional<int> currentIndex;
        RowWindow window;
        bool bof = true;
        bool eof = true;
        Value range;
        std::int64_t rangeMasterRow = 0;
        bool rowsUnread = false;
    };
    Place place() const;
    void restore(Place place);
    using Followed = std::vector<std::pair<TableCursor*, Place>>;
    // Has the details (theirs too) read the rows of this cursor's row before
    // anyone hears of it; those in the middle of an edit follow when they
    // hear. A detail that cannot read makes every cursor go back to where it
    // stood (this one to `left`) and the failure is raised.
    void detailsFollowOrGoBack(Place left, bool readAgain);
    void detailsFollow(bool readAgain, Followed& followed);
    // The same where this cursor cannot go back: a detail that cannot read
    // shows nothing; the first failure is returned. otherCardsOnly: only the
    // details whose link value is another.
    std::exception_ptr detailsFollowOrShowNothing(bool otherCardsOnly = false);
    void showNothing();
    // Reads the rows a detail could not read before; false when it had them.
    bool readUnreadRange();
    // A move: finishes the pending row, seeks, and lands where the seek says.
    template <class Seek> bool move(Seek seek);
    // Makes the landing current and announces the move (false, and nothing
    // told, when a search found nothing); `before` is the row id left.
    bool land(std::int64_t before, Landing to);
    void masterChanged(bool readAgain);
    void followMaster(bool readAgain);
    void announceMove(std::int64_t before, Place left);
    void releaseHeldRead() const;
    void readRange();
    void placeWritten(StoredRow row, bool inserted);
    void detailsFinish();
    void notifyDetails(bool readAgain = false);
    void giveUpPending(bool readAgain);
    void setCurrent(std::optional<StoredRow> row);
    void invalidate();
    void lockRow(std::int64_t rowId);
    void unlockRow();
    std::optional<StoredRow> readLocked(std::int64_t rowId);
    void leavePending();
    // Another program wrote to the table: read again now, or once nothing of
    // this cursor or its details is pending.
    void tableChanged();
    void catchUp();
    void readWhatIsStoredNow();
    void openEdit(bool claim);
    bool busy() const;
    // Throws when this is a detail row with no master value to link it to.
    void checkLinked(const Value& linkValue) const;
    void writeTyped();
    void postPending();
    void openNewRow();
    // The display index of the first stored row the step finds, or of the
    // pending row when it matches and comes first; -1 for neither.
    int firstShown(const CursorSql::Step& step, bool pendingMatches) const;
    bool searchesStoredRows(int field, const Value& v) const;
    std::optional<StoredRow> foundRow(int field, const Value& v);
    void forgetFound(const Database::TableMark& mark);
    // The id of the row the grid shows pending values for, else NULL.
    Value pendingRowId() const;

    int storedCount() const;
    int storedIndex() const;
    int indexOf(const CursorKey& key) const;
    void ensureWindow(int from, int to) const;

    std::shared_ptr<Database> m_database; // as configured
    QString m_alias;
    QString m_tableName;
    QString m_indexName;
    QStringList m_fieldNames;
    QPointer<TableCursor> m_master;
    QString m_masterField;
    QString m_detailField;
    std::int64_t m_rangeMasterRow = 0; // the master row the range was read for
    bool m_rowsUnread = false;         // see hasReadRange
    QString m_noMasterValueMessage;
    QString m_masterChangedMessage;
    QVector<QPointer<TableCursor>> m_details;

    // While open
    std::shared_ptr<Database> m_db;
    QString m_storedTable;
    QVector<FieldDef> m_fields;
    QStringList m_order; // the index's columns; empty in the table's own order
    int m_detailFieldIndex = -1;
    CursorSql m_sql;
    mutable std::unordered_map<std::uint32_t, std::unique_ptr<Statement>> m_statements;
    // The next read keeps its statement unreset until a move has been
    // announced (see announceMove), and the statement kept.
    mutable bool m_keepRead = false;
    mutable Statement* m_heldRead = nullptr;
    std::unique_ptr<RowLocks> m_locks;
    // What moveToMatch found, by field and text, under m_foundMark.
    std::map<std::pair<int, QString>, std::optional<StoredRow>> m_found;
    Database::TableMark m_foundMark;
    std::optional<std::int64_t> m_lockedRow;

    // Position. In insert state m_current is the row the new one stands in
    // front of (after, when appending), and m_buffer the new row.
    std::optional<StoredRow> m_current;
    Row m_buffer;
    bool m_modified = false;
    bool m_appending = false; // the new row stands after the last one
    bool m_writingTyped = false;
    bool m_claimed = false; // the user started changing the pending row
    bool m_stale = false;   // another program wrote while a row was pending
    QMetaObject::Connection m_feedLink;
    bool m_bof = true;
    bool m_eof = true;

    // What a grid asked for, until the next read.
    mutable std::optional<int> m_currentIndex;
    mutable RowWindow m_window;
};

} // namespace data
