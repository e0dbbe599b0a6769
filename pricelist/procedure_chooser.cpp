#include "procedure_chooser.h"

#include "assign/clinic_components.h"

TForm7::TForm7() {
    setWindowTitle(QStringLiteral("Выбор процедуры"));
    Table13 = clinic::openCursor(this, QStringLiteral("Table13"), QStringLiteral("proc.DB"), {});
    DataSource13 = new data::DataSource(QStringLiteral("DataSource13"), Table13, this);
}

TForm7::~TForm7() = default;
