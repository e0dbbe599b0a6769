/*
 * Models the front desk in memory so the test can predict what the windows do. Table keeps rows by
 * id; Cursor walks a table like a dataset, with browse, edit and insert states, a pending buffer,
 * an optional master whose link column picks its rows, and held-table failures thrown as
 * ModelError. FrontDesk joins three cursors: cards over fam, assignments over oper following the
 * card's N_kurs, and the price list over proc. It adds the grid editors, card boxes, focus and
 * drop-down lists. applicable says whether an action can be taken now; apply replays it and
 * returns the error texts the windows would show, with ModelError turned into such texts by
 * guarded. The callbacks writeTyped, discardTyped, afterInsert and changed are how cursors reach
 * back into FrontDesk's editor state.
 */
#include "front_desk_model.h"

#include "controls/error_box.h"
#include "controls/field_input.h"
#include "data/display_text.h"
#include "data/field.h"

#include <algorithm>

namespace frontdesk {

namespace {

// Shown when an assignment has no card number. It is also m_t2's refusal when a new row's link
// would be null.
const QString kNoCardNumber =
    QStringLiteral("Назначение не записано: сначала введите номер карты.");
// Raised by refreshTotal when the card number box holds text that is not a number.
const QString kConversion =
    QStringLiteral("Could not convert variant of type (String) into type (Double)");

// Date_p is a date. Naim, Fio and Mask are strings of 35, 25 and 1 characters. Every other name,
// such as N_kurs, Nom, Cena_v and Cena_d, is a float.
data::FieldDef fieldOf(const QString& name) {
    data::FieldDef f;
    f.name = name;
    if (name == QLatin1String("Date_p")) {
        f.type = data::FieldType::Date;
    } else if (name == QLatin1String("Naim") || name == QLatin1String("Fio") ||
               name == QLatin1String("Mask")) {
        f.type = data::FieldType::String;
        f.size = name == QLatin1String("Mask") ? 1 : name == QLatin1String("Fio") ? 25 : 35;
    } else {
        f.type = data::FieldType::Float;
    }
    return f;
}

// What a typed text stands for in a field, as the controls read it.
Value typedValue(const QString& field, const QString& text) {
    // Uses the controls' own input parser, so typed text becomes the same value it would in the
    // windows.
    return controls::input::parse(fieldOf(field), text);
}

// NULL, numbers with up to 15 significant digits, text as is, dates in ISO form.
QString canonical(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Null:
        return QStringLiteral("NULL");
    case Value::Kind::Integer:
    case Value::Kind::Float:
        return QString::number(v.number(), 'g', 15);
    case Value::Kind::Text:
        return v.asText();
    case Value::Kind::Date:
        return v.asDate().toString(Qt::ISODate);
    }
    return {};
}

Row row(std::initializer_list<Value> values) {
    return Row(values);
}

Value real(double v) {
    return Value::real(v);
}

Value text(const char* s) {
    return Value::text(QString::fromUtf8(s));
}

} // namespace

// ------------------------------------------------------------------ tables

int Table::column(const QString& name) const {
    return int(columns.indexOf(name));
}

qint64 Table::insert(const Row& row) {
    // An empty table's highest id counts as 0, so the first id is 1.
    const qint64 highest = rows.empty() ? 0 : rows.rbegin()->first;
    // With autoIncrement, deleted top ids are not reused. oper has rows 1–3 and sequence 3; after
    // deleting 3 the next id is 4, whereas a table without autoIncrement would reuse 3.
    const qint64 id = (autoIncrement ? std::max(sequence, highest) : highest) + 1;
    sequence = std::max(sequence, id);
    rows[id] = row;
    return id;
}

QStringList Table::dump() const {
    // The row map keeps ids ascending, so the lines come out in the driver's ORDER BY order.
    QStringList out;
    for (const auto& [id, values] : rows) {
        QString line = QString::number(id);
        for (const Value& v : values)
            line += u'|' + canonical(v);
        out << line;
    }
    return out;
}

// ------------------------------------------------------------------ cursor

Cursor::Cursor(Table& table) : m_table(table) {
    // No-op callbacks, so they can be called without a check; changed is tested in emitChanged
    // instead.
    writeTyped = [] {};
    discardTyped = [] {};
    afterInsert = [] {};
}

// The master must already stand on its row (FrontDesk calls m_t1.first() first). The detail starts
// on the first row whose link matches that row's value.
void Cursor::setMaster(Cursor* master, int masterColumn, int rangeColumn, QString refusal) {
    m_master = master;
    m_masterColumn = masterColumn;
    m_rangeColumn = rangeColumn;
    m_refusal = std::move(refusal);
    master->m_details.push_back(this);
    m_range = masterValue();
    m_rangeMasterRow = master->rowId();
    m_current = firstId();
}

void Cursor::touch() const {
    // Every read or write of a held table throws, carrying the message FrontDesk::hold stored.
    if (m_table.heldWith)
        throw ModelError{*m_table.heldWith};
}

Value Cursor::masterValue() const {
    const Value v = m_master->value(m_masterColumn);
    // Normalised to a real so integer and float links compare equal; null stays null.
    return v.isNull() ? Value() : Value::real(v.number());
}

bool Cursor::inRange(qint64 id) const {
    const auto it = m_table.rows.find(id);
    if (it == m_table.rows.end())
        return false;
    if (m_rangeColumn < 0)
        return true;
    const Value& v = it->second[m_rangeColumn];
    // A null range or a null link matches nothing. With range 1024, oper's rows 1 and 3 match.
    return !m_range.isNull() && !v.isNull() && v.number() == m_range.number();
}

std::vector<qint64> Cursor::ids() const {
    std::vector<qint64> out;
    // A cursor whose read failed shows no rows at all until readUnread succeeds.
    if (m_unread)
        return out;
    for (const auto& entry : m_table.rows)
        if (inRange(entry.first))
            out.push_back(entry.first);
    return out;
}

// ids() is ascending, so the first larger id is the next row.
std::optional<qint64> Cursor::after(qint64 id) const {
    for (qint64 candidate : ids())
        if (candidate > id)
            return candidate;
    return std::nullopt;
}

std::optional<qint64> Cursor::before(qint64 id) const {
    std::optional<qint64> found;
    for (qint64 candidate : ids())
        if (candidate < id)
            found = candidate;
    return found;
}

// Stays on the id if it still belongs, else moves to the next row, else to the previous one.
// Example: on 3 after 3 left the range with {1,2} remaining, it gives 2; it gives nullopt when the
// range is empty.
std::optional<qint64> Cursor::reread(qint64 id) const {
    if (inRange(id))
        return id;
    if (const auto a = after(id))
        return a;
    return before(id);
}

std::optional<qint64> Cursor::firstId() const {
    const auto all = ids();
    return all.empty() ? std::nullopt : std::optional<qint64>(all.front());
}

std::optional<qint64> Cursor::lastId() const {
    const auto all = ids();
    return all.empty() ? std::nullopt : std::optional<qint64>(all.back());
}

qint64 Cursor::rowId() const {
    // 0 stands for no stored row; stored ids start at 1.
    return m_state == State::Insert || !m_current ? 0 : *m_current;
}

Value Cursor::value(int column) const {
    // While editing, the buffer is what the controls show.
    if (isEditing())
        return m_buffer[column];
    if (!m_current)
        return Value();
    return m_table.rows.at(*m_current)[column];
}

int Cursor::rowCount() const {
    // A pending new row counts as one more row.
    return int(ids().size()) + (m_state == State::Insert ? 1 : 0);
}

int Cursor::currentRow() const {
    // An appended row sits after all stored rows; with 3 rows, append gives row 3 of 4. An
    // inserted row takes the index of the row it was opened on.
    if (m_state == State::Insert && m_appending)
        return int(ids().size());
    if (!m_current)
        return m_state == State::Insert ? 0 : -1;
    const auto all = ids();
    return int(std::find(all.begin(), all.end(), *m_current) - all.begin());
}

// The link written makes the details another card's rows: they finish
// theirs first and follow before anyone hears of the write.
void Cursor::setValue(int column, const Value& v) {
    // The row is claimed before anything changes, so a held table refuses the write with the
    // buffer untouched.
    claimRow();
    std::vector<Cursor*> linked;
    for (Cursor* d : m_details)
        if (d->m_masterColumn == column) {
            d->finishPending();
            linked.push_back(d);
        }
    m_buffer[column] = v;
    m_modified = true;
    std::optional<ModelError> unread;
    // Every linked detail follows even if one fails. The first failure is rethrown only after
    // changed has fired.
    for (Cursor* d : linked) {
        try {
            d->masterChanged();
        } catch (const ModelError& e) {
            if (!unread)
                unread = e;
        }
    }
    emitChanged();
    if (unread)
        throw *unread;
}

void Cursor::emitChanged() {
    if (changed)
        changed();
}

void Cursor::writeTypedOnce() {
    // Guards against running writeTyped again while it is already running, and clears the flag
    // even when it throws.
    if (m_writing || !isEditing())
        return;
    m_writing = true;
    try {
        writeTyped();
    } catch (...) {
        m_writing = false;
        throw;
    }
    m_writing = false;
}

void Cursor::detailsFinish() {
    for (Cursor* d : m_details)
        d->finishPending();
}

void Cursor::notifyDetails() {
    for (Cursor* d : m_details)
        d->masterChanged();
}

Cursor::Place Cursor::place() const {
    // A snapshot that detailsFollowOrGoBack uses to undo a move the details could not follow.
    return Place{m_current, m_range, m_rangeMasterRow, m_unread};
}

void Cursor::restore(const Place& p) {
    m_current = p.current;
    m_range = p.range;
    m_rangeMasterRow = p.rangeMasterRow;
    m_unread = p.unread;
}

// The rows of the master's row, read when they are another's (or when asked
// to read again); a read that fails shows none.
void Cursor::followMaster(bool readAgain) {
    // Example: the card moves from 1024 to 2048, sameCard is false, the table is touched, and the
    // cursor lands on the first row with 2048 (oper id 2).
    const Value v = masterValue();
    const qint64 masterRow = m_master->rowId();
    const bool sameCard = v == m_range;
    const bool sameRange = sameCard && masterRow == m_rangeMasterRow && !readAgain;
    m_rangeMasterRow = masterRow;
    m_range = v;
    // Same link value, same master row and no request to read again: nothing is read.
    if (sameRange)
        return;
    try {
        // A null link reads nothing and cannot meet a hold; the only exception is staying on the
        // same card with a current row.
        if (!(sameCard && m_current) && v.isNull()) {
            // No number, no rows: nothing is read.
        } else {
            touch();
        }
    } catch (const ModelError&) {
        // The new range is already recorded, so a later readUnread reads the right rows.
        m_unread = true;
        m_current.reset();
        throw;
    }
    const bool was = m_unread;
    m_unread = false;
    // Staying on the same card keeps the row where possible. After a failed read, or on a new
    // card, the cursor starts at the first row.
    m_current = sameCard && m_current && !was ? reread(*m_current) : firstId();
}

void Cursor::detailsFollow(bool readAgain, Followed& followed) {
    for (Cursor* d : m_details) {
        // A detail with a pending edit keeps its range until that edit ends.
        if (d->isEditing())
            continue;
        // The place is recorded before following, so a failure further down can undo it.
        followed.emplace_back(d, d->place());
        d->followMaster(readAgain);
        d->detailsFollow(false, followed);
    }
}

void Cursor::detailsFollowOrGoBack(const Place& left, bool readAgain) {
    Followed followed;
    try {
        detailsFollow(readAgain, followed);
    } catch (const ModelError&) {
        // Undone in reverse order, then this cursor too, so a move into a held table leaves every
        // cursor where it was.
        for (auto it = followed.rbegin(); it != followed.rend(); ++it)
            it->first->restore(it->second);
        restore(left);
        throw;
    }
}

// Unlike detailsFollowOrGoBack, this carries on past failures. A detail that cannot read is left
// unread, and the first error is returned.
std::optional<ModelError> Cursor::detailsFollowOrShowNothing() {
    std::optional<ModelError> first;
    for (Cursor* d : m_details) {
        if (d->isEditing())
            continue;
        try {
            d->followMaster(false);
        } catch (const ModelError& e) {
            if (!first)
                first = e;
        }
        if (auto theirs = d->detailsFollowOrShowNothing(); theirs && !first)
            first = theirs;
    }
    return first;
}

// Returns true when it read. refresh and remove treat that read as the whole action.
bool Cursor::readUnread() {
    if (!m_unread)
        return false;
    // A null range has no rows to read, so it cannot fail on a hold.
    if (!m_range.isNull())
        touch();
    m_unread = false;
    m_current = firstId();
    emitChanged();
    notifyDetails();
    return true;
}

void Cursor::masterChanged(bool readAgain) {
    // A pending edit is finished against the old range before the range changes.
    finishPending();
    std::optional<ModelError> unread;
    try {
        followMaster(readAgain);
    } catch (const ModelError& e) {
        unread = e;
    }
    // changed and the details are always notified; a failed read is rethrown afterwards.
    emitChanged();
    notifyDetails();
    if (unread)
        throw *unread;
}

void Cursor::finishPending() {
    // The typed text is written into the buffer first, then the details finish. A modified edit is
    // posted; an unmodified one is dropped without reading again.
    writeTypedOnce();
    detailsFinish();
    if (!isEditing())
        return;
    if (m_modified)
        postPending();
    else
        giveUp(false);
}

void Cursor::land(std::optional<qint64> to) {
    const qint64 was = rowId();
    const Place left = place();
    m_current = to;
    // Details follow only when the row id changes. If they cannot read, this cursor is put back
    // before the throw, so no notification fires.
    const bool moved = rowId() != was;
    if (moved)
        detailsFollowOrGoBack(left, false);
    emitChanged();
    if (moved)
        notifyDetails();
}

void Cursor::first() {
    readUnread();
    finishPending();
    // The held check comes after the pending work, so a held table refuses the move with the
    // cursor where it was.
    touch();
    land(firstId());
}

void Cursor::last() {
    readUnread();
    finishPending();
    touch();
    land(lastId());
}

void Cursor::step(bool forward) {
    readUnread();
    finishPending();
    touch();
    // Without a current row a step goes to the first row. At either end the cursor lands on
    // itself, which is no move.
    if (!m_current) {
        land(firstId());
        return;
    }
    const auto to = forward ? after(*m_current) : before(*m_current);
    land(to ? to : m_current);
}

void Cursor::refresh() {
    finishPending();
    if (readUnread())
        return;
    const Place left = place();
    touch();
    m_current = m_current ? reread(*m_current) : firstId();
    detailsFollowOrGoBack(left, true);
    emitChanged();
    notifyDetails();
}

void Cursor::edit() {
    openEdit(false);
}

void Cursor::claimRow() {
    // Used by the first key typed. An edit opened by edit() touches the table once, at its first
    // claim, which reads the row again under its lock. New rows never touch.
    if (!isEditing()) {
        openEdit(true);
        return;
    }
    if (m_claimed)
        return;
    if (m_state == State::Edit)
        touch(); // the row read again under its lock
    m_claimed = true;
}

void Cursor::openEdit(bool claim) {
    if (isEditing())
        return;
    readUnread();
    // With no current row the edit becomes a new row, so typing into an empty grid starts an
    // insert.
    if (!m_current) {
        insert();
        m_claimed = claim;
        return;
    }
    detailsFinish();
    if (claim)
        touch();
    m_buffer = m_table.rows.at(*m_current);
    m_modified = false;
    m_claimed = claim;
    m_state = State::Edit;
    emitChanged();
    notifyDetails();
}

void Cursor::insert() {
    readUnread();
    finishPending();
    m_appending = false;
    openNewRow();
}

void Cursor::append() {
    readUnread();
    finishPending();
    touch(); // the last row read
    // The cursor stands on the last row, so a cancel returns there.
    m_current = lastId();
    m_appending = true;
    openNewRow();
}

void Cursor::openNewRow() {
    Row fresh(m_table.columns.size());
    if (m_master) {
        // A detail's new row takes the master's link. A null link is refused before any state
        // changes.
        fresh[m_rangeColumn] = masterValue();
        if (fresh[m_rangeColumn].isNull())
            throw ModelError{m_refusal};
    }
    m_buffer = fresh;
    m_modified = false;
    m_claimed = false;
    m_state = State::Insert;
    emitChanged();
    notifyDetails();
    // afterInsert runs last, after the new row is visible to everyone.
    afterInsert();
}

void Cursor::post() {
    if (!isEditing())
        return;
    writeTypedOnce();
    // A new row nothing was written into is cancelled instead of stored.
    if (m_state == State::Insert && !m_modified) {
        cancel();
        return;
    }
    postPending();
}

void Cursor::postPending() {
    if (!isEditing())
        return;
    // Finishing the details can end this edit through the callbacks, hence the second check.
    detailsFinish();
    if (!isEditing())
        return;
    if (m_master && m_buffer[m_rangeColumn].isNull())
        throw ModelError{m_refusal};
    touch();
    qint64 id = 0;
    if (m_state == State::Insert) {
        id = m_table.insert(m_buffer);
    } else {
        id = *m_current;
        m_table.rows[id] = m_buffer;
    }
    // A row whose link moved to another card falls out of the range, and the cursor goes to its
    // neighbour.
    m_current = reread(id);
    leavePending();
}

void Cursor::cancel() {
    giveUp(true);
}

// A cancel shows the row it returns to as stored now; a read that fails
// gives nothing up.
void Cursor::giveUp(bool readAgain) {
    if (!isEditing())
        return;
    detailsFinish();
    if (!isEditing())
        return;
    std::optional<qint64> back = m_current;
    // A cancel reads the row again; one called from finishPending does not read.
    if (readAgain && m_current) {
        touch();
        back = reread(*m_current);
    }
    // Drops the editors' unsaved text so writeTyped cannot store it later.
    discardTyped();
    m_current = back;
    leavePending();
}

void Cursor::remove() {
    // On an unread cursor, the successful read is the whole action and nothing is deleted.
    if (readUnread())
        return;
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (!m_current)
        return;
    detailsFinish();
    touch();
    const qint64 id = *m_current;
    m_table.rows.erase(id);
    if (m_state == State::Edit)
        discardTyped();
    // Goes to the next row, else the previous one. Deleting 3 from {1,3} lands on 1.
    m_current = after(id);
    if (!m_current)
        m_current = before(id);
    leavePending();
}

// Finished for good: the details follow before anyone hears, and one that
// cannot read shows nothing.
void Cursor::leavePending() {
    m_buffer.clear();
    m_modified = false;
    m_claimed = false;
    m_appending = false;
    // Browse is set before the details follow, so they see this row as stored.
    m_state = State::Browse;
    const std::optional<ModelError> unread = detailsFollowOrShowNothing();
    emitChanged();
    notifyDetails();
    if (unread)
        throw *unread;
}

void Cursor::moveToRow(int index) {
    if (index < 0 || index >= rowCount() || index == currentRow())
        return;
    // The index counts a pending new row, so grid rows below it stand for the stored row one up.
    // Example: ids {1,2,3} with a row inserted at index 1; clicking row 3 means stored index 2, id
    // 3.
    const int pending = m_state == State::Insert ? currentRow() : -1;
    const int stored = pending >= 0 && index > pending ? index - 1 : index;
    // The target is taken before finishing, since finishing can change ids(). It is read again
    // because finishing may have removed it.
    const qint64 target = ids()[std::size_t(stored)];
    finishPending();
    const qint64 was = rowId();
    const Place left = place();
    touch();
    m_current = reread(target);
    const bool moved = rowId() != was;
    if (moved)
        detailsFollowOrGoBack(left, false);
    emitChanged();
    if (moved)
        notifyDetails();
}

// ------------------------------------------------------------- the data

StartingData StartingData::standard() {
    // Three cards, three assignments (two on the first card), four price items (one without
    // prices), and a child list. oper's sequence equals its highest id.
    StartingData s;
    s.fam.name = QStringLiteral("fam");
    s.fam.columns = QStringList{"N_kurs", "Fio"};
    s.fam.rows = {{1, row({real(1024), text("Иванов И. И.")})},
                  {2, row({real(2048), text("Петров П. П.")})},
                  {3, row({real(4096), text("Сидоров С. С.")})}};
    s.oper.name = QStringLiteral("oper");
    s.oper.columns = QStringList{"N_kurs", "Naim", "Date_p", "Cena_v", "Cena_d", "Mask"};
    s.oper.autoIncrement = true;
    s.oper.rows = {{1, row({real(1024), text("Массаж"), Value::date(QDate(2009, 11, 2)), real(150),
                            Value(), text("p")})},
                   {2, row({real(2048), text("Ванна"), Value::date(QDate(2009, 11, 5)), Value(),
                            real(100), text("p")})},
                   {3, row({real(1024), text("Ванна"), Value::date(QDate(2009, 11, 3)), real(200),
                            Value(), text("p")})}};
    s.oper.sequence = 3;
    s.proc.name = QStringLiteral("proc");
    s.proc.columns = QStringList{"Nom", "Naim", "Cena_v", "Cena_d", "Mask"};
    s.proc.rows = {{1, row({real(1), text("Массаж"), real(150), real(75), text("p")})},
                   {2, row({real(2), text("Ванна"), real(200), real(100), text("p")})},
                   {3, row({real(3), text("Консультация"), real(300), real(120), text("y")})},
                   {4, row({real(4), text("Душ"), Value(), Value(), text("p")})}};
    s.childrenList = QStringList{"Ванна", "Грязи", "Массаж"};
    s.day = QDate(2009, 11, 20);
    return s;
}

// ------------------------------------------------------------ the windows

const QStringList& FrontDesk::mainColumns() {
    // In the grid's column order; the driver clicks a field's cell by its index here.
    static const QStringList columns{"Naim", "Date_p", "Cena_v", "Cena_d"};
    return columns;
}

const QStringList& FrontDesk::priceColumns() {
    static const QStringList columns{"Nom", "Naim", "Cena_v", "Cena_d", "Mask"};
    return columns;
}

FrontDesk::FrontDesk(const StartingData& start)
    : m_fam(start.fam), m_oper(start.oper), m_proc(start.proc), m_children(start.childrenList),
      m_day(start.day), m_t1(m_fam), m_t2(m_oper), m_t19(m_proc) {
    // The card cursor must stand on a row before the assignments take it as master.
    m_t1.first();
    m_t2.setMaster(&m_t1, m_fam.column(QStringLiteral("N_kurs")),
                   m_oper.column(QStringLiteral("N_kurs")), kNoCardNumber);
    m_t19.first();
    m_t1.writeTyped = [this] {
        writeCardBox(0);
        writeCardBox(1);
    };
    m_t1.discardTyped = [this] {
        m_cardBox[0].reset();
        m_cardBox[1].reset();
    };
    m_t2.writeTyped = [this] { writeEditor(m_t2, m_oper, m_mainEditor); };
    m_t2.discardTyped = [this] { m_mainEditor = CellEditor(); };
    // Errors from refreshTotal are shown at once, except during choose's insert: there the first
    // is kept and rethrown after the insert.
    m_t2.afterInsert = [this] {
        if (!m_insertingInPick) {
            guarded([this] { refreshTotal(); });
            return;
        }
        try {
            refreshTotal();
        } catch (const ModelError& e) {
            if (!m_afterInsertError)
                m_afterInsertError = e;
        }
    };
    // Runs on every change of the cursor; followGrid commits the editor only when the row index
    // moved.
    m_t2.changed = [this] { followGrid(m_t2, m_oper, m_mainEditor, m_mainPlace); };
    m_t19.changed = [this] { followGrid(m_t19, m_proc, m_priceEditor, m_pricePlace); };
    m_mainPlace = m_t2.currentRow();
    m_pricePlace = m_t19.currentRow();
    m_t19.writeTyped = [this] { writeEditor(m_t19, m_proc, m_priceEditor); };
    m_t19.discardTyped = [this] { m_priceEditor = CellEditor(); };
}

QStringList FrontDesk::adultItems() const {
    QStringList names;
    // In price list id order, skipping nameless items.
    for (const auto& entry : m_proc.rows) {
        const Value& v = entry.second[m_proc.column(QStringLiteral("Naim"))];
        if (!v.isNull())
            names << v.asText();
    }
    return names;
}

void FrontDesk::guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const ModelError& e) {
        // Only ModelError becomes an error text; other exceptions pass through.
        m_errors << controls::ErrorBox::textFor(e.message);
    }
}

QString FrontDesk::cardNumberText() const {
    // Text typed into the number box wins over the stored number. A null number gives an empty
    // text.
    if (m_cardBox[0])
        return *m_cardBox[0];
    const Value v = m_t1.value(m_fam.column(QStringLiteral("N_kurs")));
    return v.isNull() ? QString() : data::display::general(v.number());
}

bool FrontDesk::cardNumberUsable() const {
    if (m_t1.value(m_fam.column(QStringLiteral("N_kurs"))).isNull())
        return false;
    // Usable means a stored number exists and the box's text converts. A box holding "12a" makes
    // it unusable.
    try {
        Value::text(cardNumberText()).toDouble();
        return true;
    } catch (...) {
        return false;
    }
}

void FrontDesk::refreshTotal() {
    try {
        // Checked before the hold, so when both fail the conversion message is the one shown.
        Value::text(cardNumberText()).toDouble();
    } catch (...) {
        throw ModelError{kConversion};
    }
    if (m_oper.heldWith)
        throw ModelError{*m_oper.heldWith};
}

void FrontDesk::writeCardBox(int box) {
    if (!m_cardBox[box])
        return;
    // Box index equals fam's column index: 0 for N_kurs, 1 for Fio.
    const QString field = m_fam.columns[box];
    const Value v = typedValue(field, *m_cardBox[box]);
    if (!m_t1.isEditing())
        m_t1.edit();
    m_t1.setValue(box, v);
    // Cleared only after the write succeeds, so a refused write keeps the typed text.
    m_cardBox[box].reset();
}

void FrontDesk::writeEditor(Cursor& cursor, Table& table, CellEditor& editor) {
    if (!editor.open || !editor.modified)
        return;
    const Value v = typedValue(editor.field, editor.text);
    if (!cursor.isEditing())
        cursor.edit();
    cursor.setValue(table.column(editor.field), v);
    editor.modified = false;
}

// The editor hands its text over and closes, as when the current cell or
// the focus leaves it.
void FrontDesk::commitEditor(Cursor& cursor, Table& table, CellEditor& editor) {
    if (!editor.open)
        return;
    guarded([&] { writeEditor(cursor, table, editor); });
    // The editor closes even when the write failed, losing its text.
    editor = CellEditor();
}

// Focus moving inside the main window: what the control left does with
// what it holds.
void FrontDesk::leaveFocusFor(Focus next) {
    if (m_focus == next)
        return;
    switch (m_focus) {
    case Focus::Grid:
        commitEditor(m_t2, m_oper, m_mainEditor);
        guarded([this] {
            m_t2.updateRecord();
            // Leaving the grid drops a new row nothing was typed into.
            if (m_t2.state() == Cursor::State::Insert && !m_t2.isModified())
                m_t2.cancel();
        });
        break;
    case Focus::CardNumber:
        guarded([this] { writeCardBox(0); });
        break;
    case Focus::CardName:
        guarded([this] { writeCardBox(1); });
        break;
    default:
        break;
    }
    m_focus = next;
}

// Another window takes the focus: the main window's editors hand over what
// they hold, and the grid keeps its new row.
void FrontDesk::leaveMainWindow() {
    // Unlike leaveFocusFor, the grid's row is neither finished nor cancelled, and m_focus stays as
    // it was.
    if (m_focus == Focus::Grid)
        commitEditor(m_t2, m_oper, m_mainEditor);
    if (m_focus == Focus::CardNumber)
        guarded([this] { writeCardBox(0); });
    if (m_focus == Focus::CardName)
        guarded([this] { writeCardBox(1); });
}

void FrontDesk::followGrid(Cursor& cursor, Table& table, CellEditor& editor, int& place) {
    if (cursor.currentRow() == place)
        return;
    place = cursor.currentRow();
    commitEditor(cursor, table, editor);
}

void FrontDesk::typeIntoCell(Cursor& cursor, Table& table, CellEditor& editor, int& gridColumn,
                             const QStringList& columns, const Action& a, bool mainGrid) {
    // Typing into an empty grid does nothing, as the driver finds no current row.
    if (cursor.rowCount() == 0)
        return;
    const int column = int(columns.indexOf(a.field));
    if (!(editor.open && editor.field == a.field)) {
        commitEditor(cursor, table, editor);
        // Moving to another column of the main grid runs refreshTotal.
        if (gridColumn != column) {
            gridColumn = column;
            if (mainGrid)
                guarded([this] { refreshTotal(); });
        }
        editor.open = true;
        editor.field = a.field;
    }
    // The first key typed claims the row, opening its edit.
    bool editing = false;
    guarded([&] {
        cursor.claimRow();
        editing = cursor.isEditing();
    });
    // A refused claim, for example on a held table, closes the editor and drops the keys.
    if (!editing) {
        editor = CellEditor();
        return;
    }
    editor.text = a.text;
    editor.modified = true;
}

void FrontDesk::clickRow(Cursor& cursor, Table& table, CellEditor& editor, int& gridColumn, int row,
                         bool mainGrid) {
    const int clickedColumn = 1;
    // Every click lands in column 1, as in the driver. Rows past the end are ignored.
    if (row >= cursor.rowCount())
        return;
    if (row == cursor.currentRow()) {
        // Clicking the cell already current changes nothing.
        if (gridColumn == clickedColumn)
            return;
        commitEditor(cursor, table, editor);
        gridColumn = clickedColumn;
        if (mainGrid)
            guarded([this] { refreshTotal(); });
        return;
    }
    commitEditor(cursor, table, editor);
    bool moved = false;
    guarded([&] {
        cursor.updateRecord();
        cursor.moveToRow(row);
        moved = true;
    });
    // The column changes even when the move failed, but refreshTotal runs only after a real move.
    gridColumn = clickedColumn;
    if (moved && mainGrid)
        guarded([this] { refreshTotal(); });
}

void FrontDesk::gridKey(Cursor& cursor, Table& table, CellEditor& editor, const Action& a) {
    if (a.key == GridKey::Escape) {
        // A first Escape only closes the editor, discarding its text; the next one cancels the
        // row's edit.
        if (editor.open)
            editor = CellEditor();
        else if (cursor.isEditing())
            guarded([&] { cursor.cancel(); });
        return;
    }
    commitEditor(cursor, table, editor);
    switch (a.key) {
    case GridKey::Insert:
        guarded([&] {
            cursor.updateRecord();
            cursor.insert();
        });
        break;
    case GridKey::Down: {
        const int current = cursor.currentRow();
        const int count = cursor.rowCount();
        // Down on the last row appends, unless that row is a new row nothing was typed into.
        if (!cursor.isEmpty() && current == count - 1) {
            if (!(cursor.state() == Cursor::State::Insert && !cursor.isModified()))
                guarded([&] {
                    cursor.updateRecord();
                    cursor.append();
                });
        } else if (current >= 0 && current + 1 < count) {
            guarded([&] {
                cursor.updateRecord();
                cursor.moveToRow(current + 1);
            });
        }
        break;
    }
    case GridKey::CtrlDelete:
        if (!cursor.isEmpty() && a.answer)
            guarded([&] { cursor.remove(); });
        break;
    case GridKey::Escape:
        break;
    }
}

void FrontDesk::navigate(Cursor& cursor, const Action& a) {
    // Every button but Delete, Edit and Cancel first runs updateRecord. Delete acts only when
    // confirmed.
    switch (a.button) {
    case Button::First:
        cursor.updateRecord();
        cursor.first();
        break;
    case Button::Prior:
        cursor.updateRecord();
        cursor.prior();
        break;
    case Button::Next:
        cursor.updateRecord();
        cursor.next();
        break;
    case Button::Last:
        cursor.updateRecord();
        cursor.last();
        break;
    case Button::Insert:
        cursor.updateRecord();
        cursor.insert();
        break;
    case Button::Delete:
        if (a.answer)
            cursor.remove();
        break;
    case Button::Edit:
        cursor.claimRow();
        break;
    case Button::Post:
        cursor.updateRecord();
        cursor.post();
        break;
    case Button::Cancel:
        cursor.cancel();
        break;
    case Button::Refresh:
        cursor.updateRecord();
        cursor.refresh();
        break;
    }
}

void FrontDesk::pick(const Action& a) {
    leaveFocusFor(a.children ? Focus::ChildrenList : Focus::AdultList);
    // An empty text means the list was closed with Escape.
    if (!a.text.isEmpty())
        choose(a.children, a.text); // else closed without a choice: nothing runs
}

// Each letter typed goes on the ones before when some name begins with them
// all (letter case aside), and is dropped when none does; the list opens on
// the first such name, and Enter chooses it.
void FrontDesk::typedPick(const Action& a) {
    leaveFocusFor(a.children ? Focus::ChildrenList : Focus::AdultList);
    const QStringList items = a.children ? m_children : adultItems();
    QString typed;
    QString found;
    // Example with items Bath and Mud and letters "bza": b matches Bath, bz matches nothing and is
    // dropped, ba matches Bath, so Enter chooses Bath.
    for (const QChar letter : a.text) {
        const QString wanted = typed + letter;
        const auto it = std::find_if(items.begin(), items.end(), [&](const QString& item) {
            return item.startsWith(wanted, Qt::CaseInsensitive);
        });
        if (it == items.end())
            continue;
        typed = wanted;
        found = *it;
    }
    if (!found.isEmpty() && a.answer)
        choose(a.children, found);
}

void FrontDesk::choose(bool children, const QString& name) {
    Action a;
    a.children = children;
    a.text = name;
    const int naim = m_oper.column(QStringLiteral("Naim"));
    bool chosen = false;
    // The name goes into the current assignment, or into a new one when the grid is empty.
    guarded([&] {
        if (!m_t2.isEditing()) {
            if (m_t2.isEmpty())
                m_t2.insert();
            else
                m_t2.edit();
        }
        m_t2.setValue(naim, Value::text(a.text));
        chosen = true;
    });
    if (!chosen)
        return;
    // Without a usable card number the choice is cancelled and the no-card error is shown.
    if (!cardNumberUsable()) {
        if (m_t2.isEditing())
            guarded([this] { m_t2.cancel(); });
        m_errors << controls::ErrorBox::textFor(kNoCardNumber);
        return;
    }
    guarded([&] {
        // The price list row of the name, read afresh.
        std::optional<Row> item;
        // The first price list row with that name gives the price for the chosen list and its
        // Mask. An unknown name gives nulls.
        for (const auto& entry : m_proc.rows)
            if (entry.second[m_proc.column(QStringLiteral("Naim"))] == Value::text(a.text)) {
                item = entry.second;
                break;
            }
        const Value price = item ? (*item)[m_proc.column(a.children ? QStringLiteral("Cena_d")
                                                                    : QStringLiteral("Cena_v"))]
                                 : Value();
        const Value kind = item ? (*item)[m_proc.column(QStringLiteral("Mask"))] : Value();
        m_t1.edit();
        m_t2.edit();
        const int adult = m_oper.column(QStringLiteral("Cena_v"));
        const int child = m_oper.column(QStringLiteral("Cena_d"));
        m_t2.setValue(a.children ? child : adult, price);
        // The other price column is cleared, so a row keeps only one of the two prices.
        m_t2.setValue(a.children ? adult : child, Value());
        m_t2.setValue(m_oper.column(QStringLiteral("Date_p")), Value::date(m_day));
        m_t2.setValue(m_oper.column(QStringLiteral("Mask")), kind);
        m_afterInsertError.reset();
        m_insertingInPick = true;
        try {
            // insert() finishes the filled row, storing it, then opens a new one.
            m_t2.insert();
        } catch (...) {
            m_insertingInPick = false;
            throw;
        }
        m_insertingInPick = false;
        if (m_afterInsertError)
            throw *m_afterInsertError;
        // Choosing from one list hides the other until a cards navigator press shows both again.
        if (a.children)
            refreshTotal();
        (a.children ? m_adultShown : m_childrenShown) = false;
    });
}

void FrontDesk::setDatabase(const QString& location, bool server) {
    m_busy = QStringLiteral("База данных «%1» занята другой программой, повторите попытку")
                 .arg(location);
    m_server = server;
    // On a server every table numbers from max(sequence, highest id), as the driver sets the
    // sequences.
    if (server)
        for (Table* t : {&m_fam, &m_oper, &m_proc}) {
            t->autoIncrement = true;
            if (!t->rows.empty())
                t->sequence = std::max(t->sequence, t->rows.rbegin()->first);
        }
}

void FrontDesk::hold(bool held) {
    const std::optional<QString> with = held ? std::optional<QString>(m_busy) : std::nullopt;
    m_oper.heldWith = with;
    // On a server only oper is held; on a file, all three tables are held.
    if (!m_server) {
        m_fam.heldWith = with;
        m_proc.heldWith = with;
    }
}

bool FrontDesk::applicable(const Action& a) const {
    if (m_closed)
        return false;
    // The navigators' buttons are what a user presses into a held table.
    if (a.busy && a.kind != Kind::CardsNav && a.kind != Kind::RowsNav)
        return false;
    // Every main-window action needs the price list closed.
    const bool main = !m_priceOpen;
    switch (a.kind) {
    case Kind::TypeCell:
        return main && m_t2.rowCount() > 0 && mainColumns().contains(a.field);
    case Kind::TypeCard:
        return main && (a.field == QLatin1String("N_kurs") || a.field == QLatin1String("Fio"));
    case Kind::CardsNav:
    case Kind::RowsNav:
    case Kind::ClickRow:
    case Kind::GridKey:
    case Kind::OpenPriceList:
    case Kind::CloseMain:
        return main;
    case Kind::Pick: {
        if (!main || !(a.children ? m_childrenShown : m_adultShown))
            return false;
        // A pick needs its list shown, and an item that list holds or an empty text.
        return a.text.isEmpty() || (a.children ? m_children : adultItems()).contains(a.text);
    }
    case Kind::TypedPick:
        return main && (a.children ? m_childrenShown : m_adultShown);
    case Kind::PriceCell:
        return m_priceOpen && m_t19.rowCount() > 0 && priceColumns().contains(a.field);
    case Kind::PriceNav:
    case Kind::PriceClickRow:
    case Kind::PriceKey:
    case Kind::ClosePriceList:
        return m_priceOpen;
    }
    return false;
}

QStringList FrontDesk::apply(const Action& a, bool buttonEnabled) {
    if (!a.busy)
        return applyAction(a, buttonEnabled);
    // A press is one handler: what it and the handlers it sets off raise is
    // shown once.
    hold(true);
    QStringList errors = applyAction(a, buttonEnabled);
    hold(false);
    // Only a busy press has its repeated error texts merged into one.
    errors.removeDuplicates();
    return errors;
}

QStringList FrontDesk::applyAction(const Action& a, bool buttonEnabled) {
    // Cleared per action, so the result is only this action's errors.
    m_errors.clear();
    switch (a.kind) {
    case Kind::TypeCell:
        leaveFocusFor(Focus::Grid);
        typeIntoCell(m_t2, m_oper, m_mainEditor, m_mainColumn, mainColumns(), a, true);
        break;
    case Kind::TypeCard: {
        const int box = a.field == QLatin1String("N_kurs") ? 0 : 1;
        leaveFocusFor(box == 0 ? Focus::CardNumber : Focus::CardName);
        // What the box shows before the keys: what was typed, else the field.
        const Value stored = m_t1.value(box);
        const QString shown = m_cardBox[box]    ? *m_cardBox[box]
                              : stored.isNull() ? QString()
                              : box == 0        ? data::display::general(stored.number())
                                                : stored.asText();
        // The first key claims the card row. If the claim fails, nothing is typed into the box.
        if (!m_cardBox[box]) {
            bool editing = false;
            guarded([&] {
                m_t1.claimRow();
                editing = m_t1.isEditing();
            });
            if (!editing)
                break;
        }
        // Delete in an empty box changes no text, so nothing is typed.
        if (!(a.text.isEmpty() && shown.isEmpty()))
            m_cardBox[box] = a.text;
        break;
    }
    case Kind::CardsNav:
        if (buttonEnabled)
            guarded([&] {
                navigate(m_t1, a);
                // Set only when navigation succeeded, since a throw skips it.
                m_adultShown = m_childrenShown = true;
            });
        break;
    case Kind::RowsNav:
        if (buttonEnabled)
            guarded([&] { navigate(m_t2, a); });
        break;
    case Kind::ClickRow:
        leaveFocusFor(Focus::Grid);
        clickRow(m_t2, m_oper, m_mainEditor, m_mainColumn, a.row, true);
        break;
    case Kind::GridKey:
        leaveFocusFor(Focus::Grid);
        gridKey(m_t2, m_oper, m_mainEditor, a);
        break;
    case Kind::Pick:
        pick(a);
        break;
    case Kind::TypedPick:
        typedPick(a);
        break;
    case Kind::OpenPriceList:
        // The main window's editors hand over their text, but the grid's row stays pending.
        leaveMainWindow();
        m_priceOpen = true;
        break;
    case Kind::PriceCell:
        typeIntoCell(m_t19, m_proc, m_priceEditor, m_priceColumn, priceColumns(), a, false);
        break;
    case Kind::PriceNav:
        if (buttonEnabled)
            guarded([&] { navigate(m_t19, a); });
        break;
    case Kind::PriceClickRow:
        clickRow(m_t19, m_proc, m_priceEditor, m_priceColumn, a.row, false);
        break;
    case Kind::PriceKey:
        gridKey(m_t19, m_proc, m_priceEditor, a);
        break;
    case Kind::ClosePriceList: {
        bool finished = false;
        guarded([&] {
            m_t19.updateRecord();
            m_t19.finishPending();
            finished = true;
        });
        // The window stays open when its pending row could not be finished.
        if (finished) {
            m_priceOpen = false;
            m_priceEditor = CellEditor();
        }
        break;
    }
    case Kind::CloseMain:
        guarded([this] {
            m_t1.finishPending();
            m_t19.finishPending();
            // Closed only when both pending rows finished without an error.
            m_closed = true;
        });
        break;
    }
    return m_errors;
}

} // namespace frontdesk
