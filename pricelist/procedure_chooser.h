#pragma once

#include "controls/db_lookup_combo_box.h"
#include "data/dataset.h"
#include "data/table_cursor.h"

#include <QDialog>

// The dialog "Выбор процедуры": one name from the price list; every
// close-up of the list previews the one-procedure listing for that name over
// the main window's period.
class TForm7 : public QDialog {
    Q_OBJECT
public:
    TForm7();
    ~TForm7() override;

    static constexpr QSize ClientSize{229, 63};

    data::TableCursor* Table13;
    data::DataSource* DataSource13;
    controls::DBLookupComboBox* DBLookupComboBox1;

    // Sets up QuickReport6's query from the shown name and the main window's
    // period, opens it and previews the report; returns when the preview
    // closes. Runs also when the list closed without a choice.
    void DBLookupComboBox1CloseUp(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
    // Escape closes the open list; it never closes the dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_shownBefore = false;
};
