#pragma once

#include "controls/db_grid.h"
#include "controls/db_navigator.h"
#include "data/dataset.h"
#include "data/table_cursor.h"

#include <QDialog>
#include <QPointer>

// The window "Редактирование справочника процедур и услуг": the price list
// in a grid with a navigator over its own cursor. It has no behaviour of its
// own beyond its place on the screen and what closing does with a pending
// row: every change goes through the grid and the navigator.
class TForm8 : public QDialog {
    Q_OBJECT
public:
    // owner: the window it stands over when first shown (the main window).
    explicit TForm8(QWidget* owner = nullptr);
    ~TForm8() override;

    // Outer size when first shown; later the user's.
    static constexpr QSize InitialOuterSize{495, 664};

    data::TableCursor* Table19;
    data::DataSource* DataSource19;
    controls::DBGrid* DBGrid1;
    controls::DBNavigator* DBNavigator1;

protected:
    void showEvent(QShowEvent* event) override;
    // A changed pending row is posted and an untouched one dropped, as a
    // move to another row would; a refused post keeps the window open.
    void closeEvent(QCloseEvent* event) override;
    // Escape cancels an edit in the grid; it never closes the window.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QWidget> m_owner;
    bool m_shownBefore = false;
};
