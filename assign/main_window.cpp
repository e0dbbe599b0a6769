#include "main_window.h"

#include "clinic_components.h"

#include "controls/error_box.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

TForm1::TForm1() {
    setWindowTitle(QStringLiteral("Назначение процедур и услуг"));
    createDataComponents();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::createDataComponents() {
    using clinic::openCursor;
    Table1 = openCursor(this, QStringLiteral("Table1"), QStringLiteral("fam.db"),
                        {QStringLiteral("N_kurs"), QStringLiteral("Fio")});
    Table2 = new data::TableCursor(QStringLiteral("Table2"), this);
    Table2->setDatabaseName(clinic::alias());
    Table2->setTableName(QStringLiteral("oper.db"));
    Table2->setIndexName(QStringLiteral("kurs_op"));
    Table2->setFieldNames({QStringLiteral("Nomer"), QStringLiteral("N_kurs"), QStringLiteral("Naim"),
                           QStringLiteral("Date_p"), QStringLiteral("Cena_v"), QStringLiteral("Cena_d"),
                           QStringLiteral("Mask")});
    Table2->setMaster(Table1, QStringLiteral("N_kurs"), QStringLiteral("N_kurs"));
    connect(Table2, &data::TableCursor::afterInsert, this,
            [this] { controls::guarded([this] { Table2AfterInsert(); }); });
    Table2->open();
    Table3 = openCursor(this, QStringLiteral("Table3"), QStringLiteral("proc.DB"),
                        {QStringLiteral("Nom"), QStringLiteral("Naim"), QStringLiteral("Cena_v"),
                         QStringLiteral("Cena_d"), QStringLiteral("Mask")});
    clinic::registerPendingRows(Table1);
    Table4 = openCursor(this, QStringLiteral("Table4"), QStringLiteral("procd.DB"), {QStringLiteral("Naim")});

    Query1 = clinic::storedQuery(this, QStringLiteral("Query1"), data::clinic::queries::query1());
    Query2 = clinic::storedQuery(this, QStringLiteral("Query2"), data::clinic::queries::query2());

    ds1 = new data::DataSource(QStringLiteral("ds1"), Table1, this);
    ds2 = new data::DataSource(QStringLiteral("ds2"), Table2, this);
    ds3 = new data::DataSource(QStringLiteral("ds3"), Table3, this);
    DataSource1 = new data::DataSource(QStringLiteral("DataSource1"), Query1, this);
    DataSource2 = new data::DataSource(QStringLiteral("DataSource2"), Table4, this);
    DataSource3 = new data::DataSource(QStringLiteral("DataSource3"), Query2, this);
}

void TForm1::FormCreate() {}

void TForm1::Table2AfterInsert() {}

void TForm1::showFirstTime() {
    if (!m_shownBefore) {
        m_shownBefore = true;
        adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect desk = screen->availableGeometry();
            const QSize frame = frameGeometry().size();
            move(std::max(0, desk.left() + (desk.width() - frame.width()) / 2),
                 std::max(0, desk.top() + (desk.height() - frame.height()) / 2));
        }
    }
    show();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A changed row still pending is stored as a move would store it; when
    // the database refuses it, the window stays open so nothing is lost.
    bool stored = false;
    controls::guarded([&] {
        clinic::finishPendingRows();
        stored = true;
    });
    if (stored)
        event->accept();
    else
        event->ignore();
}
