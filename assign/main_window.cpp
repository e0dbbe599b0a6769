#include "main_window.h"

#include "assignment_desk.h"
#include "card_search_dialog.h"
#include "data/clinic_components.h"

#include "controls/date_time_picker.h"
#include "controls/db_edit.h"
#include "controls/db_grid.h"
#include "controls/db_lookup_combo_box.h"
#include "controls/error_box.h"
#include "controls/month_calendar.h"
#include "controls/window_key.h"
#include "data/clinic_schema.h"
#include "data/errors.h"

#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace fields = data::clinic::fields;
using data::Value;

namespace {

// Connects a signal to a handler through the one guard, so what the handler
// throws goes to the error box and never unwinds through Qt.
template <class Sender, class Signal, class... Args>
void wire(Sender* sender, Signal signal, TForm1* form, void (TForm1::*handler)(Args...)) {
    QObject::connect(sender, signal, form, [form, handler](Args... args) {
        controls::guarded([&] { (form->*handler)(args...); });
    });
}

} // namespace

TForm1::TForm1() {
    setWindowTitle(QStringLiteral("Назначение процедур и услуг"));
    createDataComponents();
    createControls();
    connectHandlers();
    FormCreate();
}

// The cursors close as the window's children, after its members are gone:
// the totals must not follow the card they close on (the desk is gone).
TForm1::~TForm1() {
    ds1->disconnect(this);
    ds2->disconnect(this);
    Table2->disconnect(this);
}

void TForm1::createDataComponents() {
    const AssignmentData data = openAssignmentData(this);
    Table1 = data.Table1;
    Table2 = data.Table2;
    Table3 = data.Table3;
    Table4 = data.Table4;
    Query1 = data.Query1;
    Query2 = data.Query2;
    clinic::registerPendingRows(Table1);
    m_desk = std::make_unique<AssignmentDesk>(data);
    connect(Table2, &data::TableCursor::afterInsert, this, [this] {
        controls::guarded([this] { m_desk->afterInsert([this] { Table2AfterInsert(); }); });
    });

    ds1 = new data::DataSource(QStringLiteral("ds1"), Table1, this);
    ds2 = new data::DataSource(QStringLiteral("ds2"), Table2, this);
    ds3 = new data::DataSource(QStringLiteral("ds3"), Table3, this);
    DataSource1 = new data::DataSource(QStringLiteral("DataSource1"), Query1, this);
    DataSource2 = new data::DataSource(QStringLiteral("DataSource2"), Table4, this);
    DataSource3 = new data::DataSource(QStringLiteral("DataSource3"), Query2, this);
}

void TForm1::connectHandlers() {
    wire(DBGrid1, &controls::DBGrid::cellClick, this, &TForm1::DBGrid1CellClick);
    wire(DBNavigator1, &controls::DBNavigator::click, this, &TForm1::DBNavigator1Click);
    wire(DBLookupComboBox1, &controls::DBLookupComboBox::clicked, this,
         &TForm1::DBLookupComboBox1Click);
    wire(DBLookupComboBox1, &controls::DBLookupComboBox::closeUp, this,
         &TForm1::DBLookupComboBox1CloseUp);
    wire(DBLookupComboBox2, &controls::DBLookupComboBox::clicked, this,
         &TForm1::DBLookupComboBox2Click);
    wire(DBLookupComboBox2, &controls::DBLookupComboBox::closeUp, this,
         &TForm1::DBLookupComboBox2CloseUp);
    wire(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    wire(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    wire(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    wire(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
    wire(BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
    wire(BitBtn6, &QPushButton::clicked, this, &TForm1::BitBtn6Click);
    wire(BitBtn7, &QPushButton::clicked, this, &TForm1::BitBtn7Click);
    wire(BitBtn8, &QPushButton::clicked, this, &TForm1::BitBtn8Click);
    wire(new controls::WindowKey(QKeySequence(Qt::CTRL | Qt::Key_F), this),
         &controls::WindowKey::activated, this, &TForm1::findCard);

    // Connected after DBEdit1 is bound, so the card number text is already
    // the new card's when the totals follow it.
    const auto follow = [this] {
        controls::guarded([this] { m_desk->followCard(cardNumberText()); });
    };
    connect(ds1, &data::DataSource::rowsChanged, this, follow);
    connect(ds1, &data::DataSource::stateChanged, this, follow);
    connect(ds1, &data::DataSource::fieldChanged, this, follow);
    // The card's rows read after they could not be, the totals with them.
    connect(ds2, &data::DataSource::rowsChanged, this, follow);
}

void TForm1::FormCreate() {
    MonthCalendar1->setDate(QDate::currentDate());
}

QString TForm1::cardNumberText() const {
    return DBEdit1->text();
}

QString TForm1::noCardNumberMessage() {
    return AssignmentDesk::noCardNumberMessage();
}

void TForm1::refreshTotal(data::Query* query) {
    m_desk->refreshTotal(query, cardNumberText());
}

bool TForm1::pickMayStore(bool chosen) {
    if (!chosen)
        return false;
    if (!m_desk->cardNumberUsable(cardNumberText())) {
        refusePick();
        return false;
    }
    return true;
}

void TForm1::refusePick() {
    m_desk->dropPick();
    controls::ErrorBox::show(noCardNumberMessage());
}

void TForm1::Table2AfterInsert() {
    refreshTotal(Query1);
}

void TForm1::DBGrid1CellClick(int) {
    refreshTotal(Query1);
}

void TForm1::DBNavigator1Click(controls::DBNavigator::Button) {
    DBLookupComboBox1->show();
    DBLookupComboBox2->show();
}

void TForm1::findCard() {
    const data::FieldDef number = Table1->field(Table1->findField(fields::N_kurs));
    CardSearchDialog dialog(
        Table1->database(), number,
        [this](const data::clinic::CardMatch& card) { return moveToCard(card.rowId); }, this);
    dialog.exec();
}

bool TForm1::moveToCard(std::int64_t rowId) {
    bool moved = false;
    controls::guarded([&] {
        Table1->updateRecord();
        if (!Table1->locateRow(rowId))
            throw data::DatabaseError(
                QStringLiteral("Карты больше нет: её удалили на другом рабочем месте"));
        moved = true;
        // The handler reads no button: this move is none of them.
        DBNavigator1Click(controls::DBNavigator::Button::Refresh);
    });
    return moved;
}

void TForm1::DBLookupComboBox1Click() {
    DBEdit3->show();
}

void TForm1::DBLookupComboBox2Click() {
    DBEdit4->show();
}

// A close-up without a choice stores nothing: the steps would give the row
// the price and kind of whatever row the list last highlighted.
void TForm1::DBLookupComboBox1CloseUp(bool chosen) {
    if (!pickMayStore(chosen))
        return;
    m_desk->adultPick(MonthCalendar1->date());
    DBEdit4->hide();
    DBLookupComboBox2->hide();
}

void TForm1::DBLookupComboBox2CloseUp(bool chosen) {
    if (!pickMayStore(chosen))
        return;
    m_desk->childrensPick(MonthCalendar1->date());
    refreshTotal(Query2);
    DBEdit3->hide();
    DBLookupComboBox1->hide();
}

void TForm1::setCardReport(CardReportLauncher launch) {
    m_cardReport = std::move(launch);
}

void TForm1::setPeriodReport(QPushButton* button, PeriodReportLauncher launch) {
    m_periodReports[button] = std::move(launch);
}

void TForm1::setDialogs(QDialog* chooser, QDialog* priceListEditor) {
    m_chooser = chooser;
    m_priceListEditor = priceListEditor;
}

// Each launcher closes its report's query, hands it the card number text or
// the period of the two pickers, opens it and previews; it returns when the
// preview is closed.
void TForm1::BitBtn1Click() {
    if (m_cardReport)
        m_cardReport(cardNumberText(), this);
}

void TForm1::BitBtn2Click() {
    launchPeriodReport(BitBtn2);
}
void TForm1::BitBtn3Click() {
    launchPeriodReport(BitBtn3);
}
void TForm1::BitBtn4Click() {
    launchPeriodReport(BitBtn4);
}
void TForm1::BitBtn7Click() {
    launchPeriodReport(BitBtn7);
}
void TForm1::BitBtn8Click() {
    launchPeriodReport(BitBtn8);
}

void TForm1::launchPeriodReport(QPushButton* button) {
    const auto launch = m_periodReports.find(button);
    if (launch != m_periodReports.end() && launch->second)
        launch->second(DateTimePicker1->value().date(), DateTimePicker2->value().date(), this);
}

QPushButton* TForm1::addPeriodReport(const QString& caption, PeriodReportLauncher launch) {
    QPushButton* button = addReportButton(caption);
    setPeriodReport(button, std::move(launch));
    connect(button, &QPushButton::clicked, this,
            [this, button] { controls::guarded([&] { launchPeriodReport(button); }); });
    return button;
}

void TForm1::BitBtn5Click() {
    if (m_chooser)
        m_chooser->exec();
}

void TForm1::BitBtn6Click() {
    if (m_priceListEditor)
        m_priceListEditor->exec();
}

void TForm1::showFirstTime() {
    if (!m_shownBefore) {
        m_shownBefore = true;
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
