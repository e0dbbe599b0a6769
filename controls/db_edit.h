#pragma once

#include "data/dataset.h"

#include <QLineEdit>
#include <QPointer>

namespace controls {

// The data-aware edit box: shows one field of the current row and writes
// what the user types back to it.
//
// The first keystroke that changes the text starts an edit of the row (when
// the data source allows autoEdit; otherwise the key is dropped). The typed
// text is written to the field when the box loses the focus, on Enter, and
// whenever the dataset asks before posting; until then text() returns what
// is being typed. Escape, or the row being cancelled, puts the field's value
// back. A text the field cannot hold is refused with a message and stays in
// the box. A box shows its text from the first character unless the user is
// typing in it, so a long total or name is never shown by its tail.
class DBEdit : public QLineEdit, private data::RecordWriter {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);
    ~DBEdit() override;

    void setDataSource(data::DataSource* source);
    void setDataField(const QString& fieldName);
    void bind(data::DataSource* source, const QString& fieldName);
    data::DataSource* dataSource() const { return m_source; }
    const QString& dataField() const { return m_fieldName; }

    void setBackgroundColor(const QColor& color);
    // True while the box holds typed text not yet written.
    bool isTextPending() const { return m_pending; }
    // Writes the typed text now (throws when the field cannot hold it).
    void writeRecord() override;
    // The row was given up: the typed text goes, the field's value shows.
    void discardRecord() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void rebind();
    void reload();
    void fieldWritten(int field);
    bool beginEditing();
    bool canModify() const;
    int fieldIndex() const;
    data::Dataset* dataset() const;

    QPointer<data::DataSource> m_source;
    QPointer<data::Dataset> m_writerOf;
    QString m_fieldName;
    QVector<QMetaObject::Connection> m_links;
    bool m_pending = false;
    bool m_writing = false;
};

} // namespace controls
