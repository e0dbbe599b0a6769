#include "price_list_editor.h"

#include "assign/clinic_components.h"

TForm8::TForm8() {
    setWindowTitle(QStringLiteral("Редактирование справочника процедур и услуг"));
    Table19 = clinic::openCursor(this, QStringLiteral("Table19"), QStringLiteral("proc.DB"),
                                 {QStringLiteral("Nom"), QStringLiteral("Naim"), QStringLiteral("Cena_v"),
                                  QStringLiteral("Cena_d"), QStringLiteral("Mask")});
    DataSource19 = new data::DataSource(QStringLiteral("DataSource19"), Table19, this);
    clinic::registerPendingRows(Table19);
}

TForm8::~TForm8() = default;
