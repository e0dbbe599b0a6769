#pragma once

#include "data/dataset.h"
#include "data/table_cursor.h"

#include <QDialog>

// The window "Редактирование справочника процедур и услуг": the price list
// in a grid with a navigator over its own cursor.
class TForm8 : public QDialog {
    Q_OBJECT
public:
    TForm8();
    ~TForm8() override;

    data::TableCursor* Table19;
    data::DataSource* DataSource19;
};
