#pragma once

#include "data/dataset.h"
#include "data/query.h"
#include "data/table_cursor.h"

#include <QWidget>

// The main window "Назначение процедур и услуг": the cards, the current
// card's assignments, the assignment drop-downs and the report buttons.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    // Shows the window, centred on the desktop the first time.
    void showFirstTime();

    // Cards, assignments (detail of the cards through "kurs_op"), price list,
    // children's list; open from creation.
    data::TableCursor* Table1;
    data::TableCursor* Table2;
    data::TableCursor* Table3;
    data::TableCursor* Table4;
    // The card's adult and children's totals; closed until a handler opens them.
    data::Query* Query1;
    data::Query* Query2;

    data::DataSource* ds1;
    data::DataSource* ds2;
    data::DataSource* ds3;
    data::DataSource* DataSource1;
    data::DataSource* DataSource2;
    data::DataSource* DataSource3;

    void FormCreate();
    void Table2AfterInsert();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createDataComponents();
    bool m_shownBefore = false;
};
