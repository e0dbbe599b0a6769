/*
 * Binds a line edit to one field of a data source's dataset and registers it as that dataset's
 * record writer, so the dataset can have typed text written or dropped. Typing sets m_pending
 * after beginEditing claims the row. writeRecord parses the text into the field, and reload shows
 * the field's value again. The source's row, state and field signals all lead back to reload, and
 * m_writing keeps that from happening during the box's own write.
 */
#include "db_edit.h"

#include "error_box.h"
#include "field_input.h"

#include "data/display_text.h"

#include <QKeyEvent>

namespace controls {

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent) {
    // Text pasted through the context menu counts as typing too.
    connect(this, &QLineEdit::textEdited, this, [this] {
        // Only the first edit claims the row; when refused, reload puts the field's value back
        // over the edited text.
        if (!m_pending && !beginEditing()) {
            reload();
            return;
        }
        m_pending = true;
    });
    reload();
}

DBEdit::~DBEdit() {
    if (m_writerOf)
        m_writerOf->removeRecordWriter(this);
}

data::Dataset* DBEdit::dataset() const {
    return m_source ? m_source->dataset() : nullptr;
}

int DBEdit::fieldIndex() const {
    data::Dataset* ds = dataset();
    // -1 when there is no dataset, it is inactive, or no field is named.
    return ds && ds->isActive() && !m_fieldName.isEmpty() ? ds->findField(m_fieldName) : -1;
}

void DBEdit::bind(data::DataSource* source, const QString& fieldName) {
    m_fieldName = fieldName;
    setDataSource(source);
}

void DBEdit::setDataField(const QString& fieldName) {
    m_fieldName = fieldName;
    rebind();
}

void DBEdit::setDataSource(data::DataSource* source) {
    m_source = source;
    rebind();
}

void DBEdit::rebind() {
    // Old connections and the writer registration go first, so the box is registered with one
    // dataset at a time.
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    if (m_writerOf)
        m_writerOf->removeRecordWriter(this);
    m_writerOf = dataset();
    if (m_writerOf)
        m_writerOf->addRecordWriter(this);
    if (m_source) {
        m_links << connect(m_source, &data::DataSource::rowsChanged, this, [this] { reload(); })
                << connect(m_source, &data::DataSource::stateChanged, this, [this] { reload(); })
                << connect(m_source, &data::DataSource::fieldChanged, this,
                           [this](int field) { fieldWritten(field); });
    }
    reload();
}

bool DBEdit::canModify() const {
    data::Dataset* ds = dataset();
    const int f = fieldIndex();
    return ds && f >= 0 && !ds->isReadOnly() && !ds->field(f).readOnly;
}

// Shows the field's value again, dropping anything typed.
void DBEdit::reload() {
    // Skipped while writeRecord's own setValue signals back; writeRecord reloads once it is done.
    if (m_writing)
        return;
    m_pending = false;
    data::Dataset* ds = dataset();
    const int f = fieldIndex();
    QString text;
    if (f >= 0) {
        const data::FieldDef& def = ds->field(f);
        const data::Value v = ds->value(f);
        // A focused, modifiable box shows the editable form of the value; otherwise it shows the
        // display form.
        text = hasFocus() && canModify() ? input::editText(def, v) : data::display::text(def, v);
        input::limitLength(this, def);
    } else {
        setValidator(nullptr);
    }
    setReadOnly(!canModify());
    setText(text);
    setModified(false);
    if (!hasFocus() || isReadOnly())
        setCursorPosition(0);
}

void DBEdit::fieldWritten(int field) {
    // A negative field index means every field changed.
    if (field < 0 || field == fieldIndex())
        reload();
}

bool DBEdit::beginEditing() {
    data::Dataset* ds = dataset();
    if (!canModify())
        return false;
    if (ds->isEditing())
        return input::claimRow(ds);
    if (!m_source->autoEdit())
        return false;
    // claimRow may reload the box, so the text, selection and cursor are taken first.
    const QString typed = text();
    const bool pending = m_pending;
    const int selStart = selectionStart();
    const int selLength = int(selectedText().size());
    const int cursor = cursorPosition();
    const bool ok = input::claimRow(ds);
    // The edit shows the row afresh; what was on screen, and where the user
    // was in it, stays.
    if (ok && pending) {
        setText(typed);
        m_pending = true;
    }
    // The place is restored only when the text survived the claim.
    if (text() == typed) {
        if (selLength > 0)
            setSelection(selStart, selLength);
        else
            setCursorPosition(cursor);
    }
    return ok;
}

void DBEdit::writeRecord() {
    if (!m_pending)
        return;
    data::Dataset* ds = dataset();
    const int f = fieldIndex();
    if (f < 0)
        return;
    const data::Value v = input::parse(ds->field(f), text());
    if (!ds->isEditing())
        ds->edit();
    m_writing = true;
    // A refusal resets m_writing and passes the exception on with m_pending still set, so the
    // typed text stays in the box.
    try {
        ds->setValue(f, v);
    } catch (...) {
        m_writing = false;
        throw;
    }
    m_writing = false;
    reload();
}

void DBEdit::discardRecord() {
    m_pending = false;
    reload();
}

void DBEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && m_pending) {
        reload();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        guarded([&] { writeRecord(); });
        QLineEdit::keyPressEvent(event);
        return;
    }
    // A key that changes the text of a box not yet pending must first start the edit; when the
    // edit is refused, the key is dropped.
    if (input::changesText(event) && !isReadOnly() && !m_pending && !beginEditing())
        return;
    QLineEdit::keyPressEvent(event);
}

void DBEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (!m_pending)
        reload();
}

void DBEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (m_pending)
        guarded([&] { writeRecord(); });
    // A refused write leaves m_pending set and the typed text in the box; only a written or empty
    // box reloads.
    if (!m_pending)
        reload();
}

void DBEdit::setBackgroundColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

} // namespace controls
