/*
 * Implements an in-memory Dataset for control tests. Rows live in m_rows, while an edit or insert
 * works on a copy in m_buffer that post() writes back at m_cur. Every move goes through moveTo,
 * which first finishes a pending row (posting it if a field was set, dropping it otherwise) and
 * then clamps the cursor into range. An insert puts a real empty row into m_rows at once, so
 * dropping, cancelling or closing in Insert state must remove it again. Most operations call
 * maybeFail first, so a scripted failure throws before any state changes.
 */
#include "memory_dataset.h"

#include "data/errors.h"

using data::Value;

MemoryDataset::MemoryDataset(const QString& name, QVector<data::FieldDef> fields, QVector<Row> rows)
    : Dataset(name), m_fields(std::move(fields)), m_rows(std::move(rows)) {
    open();
}

void MemoryDataset::open() {
    // An empty table has no current row, shown as -1.
    m_cur = m_rows.isEmpty() ? -1 : 0;
    setState(State::Browse);
    emit rowsChanged();
}

void MemoryDataset::close() {
    if (isEditing())
        discardTyped();
    // The placeholder added by openNewRow has to go, or closing would leave an empty row stored.
    if (state() == State::Insert)
        m_rows.remove(m_cur);
    m_modified = false;
    setState(State::Inactive);
    emit rowsChanged();
}

// The entry is erased before throwing, so each failNext affects only one call. The hash is mutable
// so const readers can fail too.
void MemoryDataset::maybeFail(const QString& op) const {
    const auto it = m_failures.find(op);
    if (it == m_failures.end())
        return;
    const QString message = it.value();
    m_failures.erase(it);
    throw data::DatabaseError(message);
}

// Names match case-insensitively, the first match wins, and -1 means no field has the name.
int MemoryDataset::findField(const QString& name) const {
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int MemoryDataset::rowCount() const {
    return isActive() ? int(m_rows.size()) : 0;
}

Value MemoryDataset::value(int field) const {
    // While editing, reads come from the buffer, so typed values show before they are posted.
    if (isEditing())
        return m_buffer.value(field);
    if (!isActive() || m_cur < 0)
        return Value();
    return m_rows[m_cur].value(field);
}

void MemoryDataset::setValue(int field, const Value& v) {
    // The scripted failure is checked before the state, so it fires even outside editing.
    maybeFail(QStringLiteral("setValue"));
    if (!isEditing())
        throw data::DatabaseError(name() + QStringLiteral(": набор данных не в режиме правки"));
    m_buffer[field] = v;
    // This flag decides whether finishPending posts the row or drops it.
    m_modified = true;
    emit fieldChanged(field);
}

void MemoryDataset::finishPending() {
    if (!isEditing())
        return;
    if (m_modified) {
        post();
        return;
    }
    dropPending();
}

void MemoryDataset::dropPending() {
    if (state() == State::Insert) {
        m_rows.remove(m_cur);
        // Keeps the cursor valid when the dropped row was last: an append on 4 rows opens row 4,
        // and dropping it leaves m_cur 4, pulled back to 3.
        if (m_cur >= m_rows.size())
            m_cur = int(m_rows.size()) - 1;
    }
    m_modified = false;
    setState(State::Browse);
}

void MemoryDataset::moveTo(int index) {
    finishPending();
    // prior() on row 0 asks for -1 and lands on 0; next() on row 3 of 4 asks for 4 and stays on 3.
    m_cur = m_rows.isEmpty() ? -1 : std::clamp(index, 0, int(m_rows.size()) - 1);
    emit rowsChanged();
}

void MemoryDataset::first() {
    moveTo(0);
}
void MemoryDataset::prior() {
    moveTo(m_cur - 1);
}
void MemoryDataset::next() {
    moveTo(m_cur + 1);
}
void MemoryDataset::last() {
    moveTo(int(m_rows.size()) - 1);
}
void MemoryDataset::refresh() {
    moveTo(m_cur);
}

void MemoryDataset::moveToRow(int index) {
    maybeFail(QStringLiteral("moveToRow"));
    // Same row: returns at once, leaving a pending row pending.
    if (index == m_cur)
        return;
    // The index counts the pending new row, which may disappear on the way.
    if (state() == State::Insert && !m_modified && index > m_cur)
        --index;
    moveTo(index);
}

void MemoryDataset::edit() {
    maybeFail(QStringLiteral("edit"));
    if (m_readOnly)
        readOnlyError();
    if (isEditing())
        return;
    // Editing an empty table starts an insert instead, since there is no row to copy.
    if (m_rows.isEmpty()) {
        insert();
        return;
    }
    m_buffer = m_rows[m_cur];
    m_modified = false;
    setState(State::Edit);
}

void MemoryDataset::openNewRow(int at) {
    m_rows.insert(at, Row(m_fields.size()));
    m_buffer = Row(m_fields.size());
    m_cur = at;
    m_modified = false;
    setState(State::Insert);
    emit rowsChanged();
    ++m_afterInserts;
    emit afterInsert();
}

void MemoryDataset::insert() {
    maybeFail(QStringLiteral("insert"));
    if (m_readOnly)
        readOnlyError();
    finishPending();
    // A cursor of -1 (empty table) puts the new row at 0.
    openNewRow(std::max(0, m_cur));
}

void MemoryDataset::append() {
    // append uses the "insert" failure key, the same as insert.
    maybeFail(QStringLiteral("insert"));
    if (m_readOnly)
        readOnlyError();
    finishPending();
    openNewRow(int(m_rows.size()));
}

void MemoryDataset::post() {
    maybeFail(QStringLiteral("post"));
    if (!isEditing())
        throw data::DatabaseError(name() + QStringLiteral(": набор данных не в режиме правки"));
    // In Insert state this overwrites the placeholder row openNewRow added.
    m_rows[m_cur] = m_buffer;
    m_modified = false;
    setState(State::Browse);
    emit rowsChanged();
}

void MemoryDataset::cancel() {
    if (!isEditing())
        return;
    discardTyped();
    dropPending();
    emit rowsChanged();
}

void MemoryDataset::remove() {
    maybeFail(QStringLiteral("remove"));
    if (m_readOnly)
        readOnlyError();
    // Deleting a row not yet posted just cancels it.
    if (state() == State::Insert) {
        cancel();
        return;
    }
    if (m_rows.isEmpty())
        throw data::DatabaseError(name() + QStringLiteral(": нет строк"));
    if (state() == State::Edit)
        discardTyped();
    m_modified = false;
    setState(State::Browse);
    m_rows.remove(m_cur);
    if (m_cur >= m_rows.size())
        m_cur = int(m_rows.size()) - 1;
    emit rowsChanged();
}

int MemoryDataset::currentRow() const {
    maybeFail(QStringLiteral("currentRow"));
    // Inactive reports -1 even though m_cur keeps its value for reopening.
    return isActive() ? m_cur : -1;
}

QVector<data::Dataset::Row> MemoryDataset::rows(int from, int count) const {
    maybeFail(QStringLiteral("rows"));
    QVector<Row> out;
    if (!isActive())
        return out;
    // Negative starts are raised to 0 while the end stays from + count, capped at the stored size.
    // The current row comes from the buffer while editing.
    for (int i = std::max(0, from); i < from + count && i < m_rows.size(); ++i) {
        out << (i == m_cur && isEditing() ? m_buffer : m_rows[i]);
        m_highestRead = std::max(m_highestRead, i);
    }
    return out;
}
