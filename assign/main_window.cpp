#include "main_window.h"

#include "card_search_dialog.h"
#include "clinic_components.h"

#include "app/instances.h"
#include "controls/date_time_picker.h"
#include "controls/db_edit.h"
#include "controls/db_grid.h"
#include "controls/db_lookup_combo_box.h"
#include "controls/error_box.h"
#include "controls/month_calendar.h"
#include "controls/window_key.h"
#include "data/clinic_schema.h"
#include "data/errors.h"
#include "pricelist/price_list_editor.h"
#include "pricelist/procedure_chooser.h"
#include "reports/templates/card_statement.h"
#include "reports/templates/period_listings.h"
#include "reports/templates/period_summaries.h"

#include <QCloseEvent>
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
// the totals must not follow the card they close on (m_card is gone).
TForm1::~TForm1() {
    ds1->disconnect(this);
}

void TForm1::createDataComponents() {
    using clinic::openCursor;
    Table1 = openCursor(this, QStringLiteral("Table1"), QStringLiteral("fam.db"),
                        {fields::N_kurs, fields::Fio});
    Table2 = new data::TableCursor(QStringLiteral("Table2"), this);
    Table2->setDatabaseName(clinic::alias());
    Table2->setTableName(QStringLiteral("oper.db"));
    Table2->setIndexName(QStringLiteral("kurs_op"));
    Table2->setFieldNames({fields::Nomer, fields::N_kurs, fields::Naim, fields::Date_p,
                           fields::Cena_v, fields::Cena_d, fields::Mask});
    Table2->setMaster(Table1, fields::N_kurs, fields::N_kurs);
    Table2->setNoMasterValueMessage(noCardNumberMessage());
    Table2->setMasterChangedMessage(QStringLiteral(
        "Назначение не записано: карту изменили или удалили на другом рабочем месте."));
    connect(Table2, &data::TableCursor::afterInsert, this, [this] { afterInsert(); });
    Table2->open();
    Table3 = openCursor(this, QStringLiteral("Table3"), QStringLiteral("proc.DB"),
                        {fields::Nom, fields::Naim, fields::Cena_v, fields::Cena_d, fields::Mask});
    clinic::registerPendingRows(Table1);
    Table4 = openCursor(this, QStringLiteral("Table4"), QStringLiteral("procd.DB"), {fields::Naim});

    Query1 = clinic::storedQuery(this, QStringLiteral("Query1"), data::clinic::queries::query1());
    Query2 = clinic::storedQuery(this, QStringLiteral("Query2"), data::clinic::queries::query2());
    // The totals on the screen follow what other desks store for the card.
    Query1->setFollowChanges(true);
    Query2->setFollowChanges(true);
    Query1->setFollowedKey(fields::N_kurs, QStringLiteral("Kurs"));
    Query2->setFollowedKey(fields::N_kurs, QStringLiteral("Kurs"));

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
    m_card = currentCard();
    const auto follow = [this] { controls::guarded([this] { followCard(); }); };
    connect(ds1, &data::DataSource::rowsChanged, this, follow);
    connect(ds1, &data::DataSource::stateChanged, this, follow);
    connect(ds1, &data::DataSource::fieldChanged, this, follow);
}

void TForm1::FormCreate() {
    MonthCalendar1->setDate(QDate::currentDate());
}

QString TForm1::cardNumberText() const {
    return DBEdit1->text();
}

QString TForm1::noCardNumberMessage() {
    return QStringLiteral("Назначение не записано: сначала введите номер карты.");
}

void TForm1::refreshTotal(data::Query* query) {
    query->close();
    query->setParam(QStringLiteral("Kurs"), Value::text(cardNumberText()));
    query->open();
}

TForm1::CardKey TForm1::currentCard() const {
    if (!Table1->isActive())
        return {};
    return {Table1->rowId(), Table1->value(fields::N_kurs)};
}

// Another card, or the card's number written: neither total may go on
// showing a sum that is not this card's.
void TForm1::followCard() {
    const CardKey card = currentCard();
    if (card == m_card)
        return;
    m_card = card;
    Query1->close();
    Query2->close();
    if (!cardNumberUsable())
        return;
    Query1->setParam(QStringLiteral("Kurs"), Value::text(cardNumberText()));
    Query2->setParam(QStringLiteral("Kurs"), Value::text(cardNumberText()));
    // Both totals in one statement: on a server it is one round trip.
    data::Query::openTogether({Query1, Query2});
}

bool TForm1::cardNumberUsable() const {
    if (!Table1->isActive())
        return false;
    // Text is what another program stored in place of a number ("12,5"):
    // the card's assignments are linked to none (see TableCursor::setMaster).
    const Value stored = Table1->value(fields::N_kurs);
    if (stored.isNull() || stored.kind() == Value::Kind::Text)
        return false;
    try {
        Value::text(cardNumberText()).toDouble();
        return true;
    } catch (const data::ConversionError&) {
        return false;
    }
}

bool TForm1::pickMayStore(bool chosen) {
    if (!chosen)
        return false;
    if (!cardNumberUsable()) {
        refusePick();
        return false;
    }
    return true;
}

void TForm1::refusePick() {
    if (Table2->isEditing())
        Table2->cancel();
    controls::ErrorBox::show(noCardNumberMessage());
}

void TForm1::refuseTextPrice(const Value& price) {
    if (price.kind() != Value::Kind::Text)
        return;
    if (Table2->isEditing())
        Table2->cancel();
    throw data::DatabaseError(
        QStringLiteral("Назначение не записано: цена «%1» в справочнике не является числом")
            .arg(price.asText()));
}

void TForm1::afterInsert() {
    if (m_insertingInPick == 0) {
        controls::guarded([this] { Table2AfterInsert(); });
        return;
    }
    try {
        Table2AfterInsert();
    } catch (...) {
        if (!m_afterInsertError)
            m_afterInsertError = std::current_exception();
    }
}

void TForm1::insertNextRow() {
    m_afterInsertError = nullptr;
    ++m_insertingInPick;
    try {
        Table2->insert();
    } catch (...) {
        --m_insertingInPick;
        throw;
    }
    --m_insertingInPick;
    if (const std::exception_ptr error = std::exchange(m_afterInsertError, nullptr))
        std::rethrow_exception(error);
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
    // A price changed in the price list editor since the list was last read
    // is the one a pick must copy: the row it stands on is read again. (The
    // children's pick reads its price by name, as stored now.)
    Table3->refresh();
    refuseTextPrice(Table3->value(fields::Cena_v));
    // The row is filled before the card goes into edit, which finishes it:
    // a pick is stored whole in one write, never its name alone first.
    Table2->edit();
    Table2->setValue(fields::Cena_v, Table3->value(fields::Cena_v));
    // One price per row: a stored children's row picked over loses its
    // children's price, or it would count in both totals.
    Table2->setValue(fields::Cena_d, Value());
    Table2->setValue(fields::Date_p, Value::date(MonthCalendar1->date()));
    Table2->setValue(fields::Mask, Table3->value(fields::Mask));
    Table1->edit();
    insertNextRow();
    DBEdit4->hide();
    DBLookupComboBox2->hide();
}

void TForm1::DBLookupComboBox2CloseUp(bool chosen) {
    if (!pickMayStore(chosen))
        return;
    // The children's price and kind come from the price list row of the
    // chosen name, looked up by that name: the price list cursor stands
    // elsewhere when the list has no such row.
    const Value name = Table2->value(fields::Naim);
    Value price;
    Value kind;
    const int naim = Table3->fieldIndex(fields::Naim);
    if (const auto row = name.isNull() ? std::nullopt : Table3->findMatch(naim, name)) {
        price = row->value(Table3->fieldIndex(fields::Cena_d));
        kind = row->value(Table3->fieldIndex(fields::Mask));
    }
    refuseTextPrice(price);
    Table2->edit();
    Table2->setValue(fields::Cena_d, price);
    Table2->setValue(fields::Cena_v, Value());
    Table2->setValue(fields::Date_p, Value::date(MonthCalendar1->date()));
    Table2->setValue(fields::Mask, kind);
    Table1->edit();
    insertNextRow();
    refreshTotal(Query2);
    DBEdit3->hide();
    DBLookupComboBox1->hide();
}

// Each launcher closes its report's query, hands it the card number text or
// the period of the two pickers, opens it and previews; it returns when the
// preview is closed.
void TForm1::BitBtn1Click() {
    if (QuickReport2)
        QuickReport2->launch(cardNumberText(), this);
}

void TForm1::BitBtn2Click() {
    launchPeriodReport(QuickReport3);
}
void TForm1::BitBtn3Click() {
    launchPeriodReport(QuickReport4);
}
void TForm1::BitBtn4Click() {
    launchPeriodReport(QuickReport5);
}
void TForm1::BitBtn7Click() {
    launchPeriodReport(QuickReport9);
}
void TForm1::BitBtn8Click() {
    launchPeriodReport(QuickReport10);
}

void TForm1::launchPeriodReport(PeriodReport* report) {
    if (report)
        report->launch(DateTimePicker1->value().date(), DateTimePicker2->value().date(), this);
}

void TForm1::BitBtn5Click() {
    if (Form7)
        Form7->exec();
}

void TForm1::BitBtn6Click() {
    if (Form8)
        Form8->exec();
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
