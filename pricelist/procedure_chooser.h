#pragma once

#include "data/dataset.h"
#include "data/table_cursor.h"

#include <QDialog>

// The dialog "Выбор процедуры": one name from the price list, each choice
// previews the one-procedure listing for the main window's period.
class TForm7 : public QDialog {
    Q_OBJECT
public:
    TForm7();
    ~TForm7() override;

    data::TableCursor* Table13;
    data::DataSource* DataSource13;
};
