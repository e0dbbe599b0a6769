#pragma once

#include "incremental_search.h"
#include "lookup_list.h"

#include "data/dataset.h"

#include <QPointer>
#include <QWidget>

class QListView;

namespace controls {

// The lookup drop-down: shows the list field of the list row whose key
// equals its bound field, and lets the user choose another row.
//
// Choosing a row (a click on an item of the open list, or Enter) writes the
// row's key into the bound field (editing the current row, or inserting one
// when the bound dataset has no rows; always written, even an equal value)
// and leaves the list cursor on that row; then clicked() is raised, then
// closeUp(true). Every other closing of the open list (Escape, a click
// elsewhere, losing the focus) raises closeUp(false) and changes nothing
// but the list cursor, which follows the highlight while the list is open.
//
// With the list closed the arrow keys choose the previous or next row and
// typing chooses the first row whose list field starts with the letters
// typed so far (see IncrementalSearch), each raising clicked() alone. With
// setClosedKeysOpenList(true) those keys open the list and move its
// highlight instead, so the choice is made with Enter or a click. Alt with
// an arrow (or F4) opens the list, or closes it taking the highlighted row.
//
// The list reads its rows afresh each time it opens, and opens on the row of
// the value shown, below the box, or above it
// when it does not fit below; on a screen too small for either it shrinks to
// fit. When typing opens the list (setClosedKeysOpenList), the letters typed
// so far go on counting in it.
//
// The bound field is followed: whenever its value changes, the list cursor
// goes to the first row with that key and its list field is shown; when no
// row has it, the list cursor stays and the text is empty. Bound to no
// field, the drop-down keeps the chosen key and text itself.
class DBLookupComboBox : public QWidget {
    Q_OBJECT
public:
    explicit DBLookupComboBox(QWidget* parent = nullptr);
    ~DBLookupComboBox() override;

    // The bound field; a null source binds to no field.
    void bind(data::DataSource* source, const QString& fieldName);
    void setList(data::DataSource* listSource, const QString& keyField, const QString& listField);
    data::DataSource* dataSource() const { return m_source; }
    data::DataSource* listSource() const { return m_listSource; }

    void setDropDownRows(int rows);
    int dropDownRows() const { return m_dropDownRows; }
    void setClosedKeysOpenList(bool on) { m_closedKeysOpenList = on; }
    bool closedKeysOpenList() const { return m_closedKeysOpenList; }

    void setBackgroundColor(const QColor& color);
    // Character height in pixels; below the smallest legible size that size
    // is used instead. The list uses the same font.
    void setCharHeight(int pixels);
    static constexpr int SmallestLegiblePixels = 11;

    // The text shown and the key it stands for.
    QString text() const { return m_text; }
    data::Value value() const { return m_value; }

    bool isListOpen() const { return m_open; }
    void openList();
    // Closes the open list; accept chooses the highlighted row.
    void closeList(bool accept);
    // The open list (null before it was first opened).
    QListView* listView() const;
    // How many rows the open list shows at once.
    int visibleListRows() const;

    void setSearchClock(IncrementalSearch::Clock clock) { m_search.setClock(std::move(clock)); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();
    void closeUp(bool chosen);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    data::Dataset* boundDataset() const;
    data::Dataset* listDataset() const;
    int boundField() const;
    int keyField() const;
    int listField() const;
    bool listReady() const;

    void connectSources();
    void follow(bool force);
    void choose(int row);
    int keyRow() const;
    int stepTarget(int delta) const;
    int searchRow(const QString& letters);
    void typed(const QString& letters);
    void highlight(int row);
    void highlightMoved(int row);
    void popupHidden();
    bool popupKey(QKeyEvent* event);
    void placePopup();

    QPointer<data::DataSource> m_source;
    QString m_fieldName;
    QPointer<data::DataSource> m_listSource;
    QString m_keyFieldName;
    QString m_listFieldName;
    QVector<QMetaObject::Connection> m_links;

    data::Value m_value;
    QString m_text;
    bool m_followed = false;

    LookupPopup* m_popup = nullptr;
    LookupListModel* m_model;
    bool m_open = false;
    int m_shownRows = 0; // rows the open list shows at once
    bool m_highlighting = false;
    int m_dropDownRows = 7;
    bool m_closedKeysOpenList = false;
    IncrementalSearch m_search;
};

} // namespace controls
