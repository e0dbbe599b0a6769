#include "assignment_desk.h"

#include "data/clinic_components.h"

#include "data/clinic_queries.h"
#include "data/clinic_schema.h"
#include "data/errors.h"

#include <utility>

namespace fields = data::clinic::fields;
using data::Value;

AssignmentData openAssignmentData(QObject* owner) {
    using clinic::openCursor;
    AssignmentData d;
    d.Table1 = openCursor(owner, QStringLiteral("Table1"), QStringLiteral("fam.db"),
                          {fields::N_kurs, fields::Fio});
    d.Table2 = new data::TableCursor(QStringLiteral("Table2"), owner);
    d.Table2->setDatabaseName(clinic::alias());
    d.Table2->setTableName(QStringLiteral("oper.db"));
    d.Table2->setIndexName(QStringLiteral("kurs_op"));
    d.Table2->setFieldNames({fields::Nomer, fields::N_kurs, fields::Naim, fields::Date_p,
                             fields::Cena_v, fields::Cena_d, fields::Mask});
    d.Table2->setMaster(d.Table1, fields::N_kurs, fields::N_kurs);
    d.Table2->setNoMasterValueMessage(AssignmentDesk::noCardNumberMessage());
    d.Table2->setMasterChangedMessage(QStringLiteral(
        "Назначение не записано: карту изменили или удалили на другом рабочем месте."));
    d.Table2->open();
    d.Table3 =
        openCursor(owner, QStringLiteral("Table3"), QStringLiteral("proc.DB"),
                   {fields::Nom, fields::Naim, fields::Cena_v, fields::Cena_d, fields::Mask});
    d.Table4 =
        openCursor(owner, QStringLiteral("Table4"), QStringLiteral("procd.DB"), {fields::Naim});

    d.Query1 =
        clinic::storedQuery(owner, QStringLiteral("Query1"), data::clinic::queries::query1());
    d.Query2 =
        clinic::storedQuery(owner, QStringLiteral("Query2"), data::clinic::queries::query2());
    // The totals on the screen follow what other desks store for the card.
    for (data::Query* total : {d.Query1, d.Query2}) {
        total->setFollowChanges(true);
        total->setFollowedKey(fields::N_kurs, QStringLiteral("Kurs"));
    }
    return d;
}

AssignmentDesk::AssignmentDesk(const AssignmentData& data) : m_data(data), m_card(currentCard()) {}

QString AssignmentDesk::noCardNumberMessage() {
    return QStringLiteral("Назначение не записано: сначала введите номер карты.");
}

AssignmentDesk::CardKey AssignmentDesk::currentCard() const {
    if (!m_data.Table1->isActive())
        return {};
    return {m_data.Table1->rowId(), m_data.Table1->value(fields::N_kurs),
            m_data.Table2->hasReadRange()};
}

bool AssignmentDesk::cardNumberUsable(const QString& numberText) const {
    if (!m_data.Table1->isActive())
        return false;
    // Text is what another program stored in place of a number ("12,5"):
    // the card's assignments are linked to none (see TableCursor::setMaster).
    const Value stored = m_data.Table1->value(fields::N_kurs);
    if (stored.isNull() || stored.kind() == Value::Kind::Text)
        return false;
    try {
        Value::text(numberText).toDouble();
        return true;
    } catch (const data::ConversionError&) {
        return false;
    }
}

void AssignmentDesk::dropPick() {
    if (m_data.Table2->isEditing())
        m_data.Table2->cancel();
}

// A price the list holds as text (stored so by another program, "NaN") is no
// price to copy.
void AssignmentDesk::refuseTextPrice(const Value& price) {
    if (price.kind() != Value::Kind::Text)
        return;
    dropPick();
    throw data::DatabaseError(
        QStringLiteral("Назначение не записано: цена «%1» в справочнике не является числом")
            .arg(price.asText()));
}

// The row is filled before the card goes into edit, which finishes it: a
// pick is stored whole in one write, never its name alone first.
void AssignmentDesk::adultPick(const QDate& day) {
    data::TableCursor& prices = *m_data.Table3;
    data::TableCursor& row = *m_data.Table2;
    // A price changed in the price list editor since the list was last read
    // is the one a pick must copy: the row it stands on is read again.
    prices.refresh();
    refuseTextPrice(prices.value(fields::Cena_v));
    row.edit();
    row.setValue(fields::Cena_v, prices.value(fields::Cena_v));
    // One price per row: a stored children's row picked over loses its
    // children's price, or it would count in both totals.
    row.setValue(fields::Cena_d, Value());
    row.setValue(fields::Date_p, Value::date(day));
    row.setValue(fields::Mask, prices.value(fields::Mask));
    m_data.Table1->edit();
    insertNextRow();
}

// The children's price and kind come from the price list row of the chosen
// name, looked up by that name as stored now: the price list cursor stands
// elsewhere when the list has no such row.
void AssignmentDesk::childrensPick(const QDate& day) {
    data::TableCursor& prices = *m_data.Table3;
    data::TableCursor& row = *m_data.Table2;
    const Value name = row.value(fields::Naim);
    Value price;
    Value kind;
    if (const auto found = name.isNull()
                               ? std::nullopt
                               : prices.findMatch(prices.fieldIndex(fields::Naim), name)) {
        price = found->value(prices.fieldIndex(fields::Cena_d));
        kind = found->value(prices.fieldIndex(fields::Mask));
    }
    refuseTextPrice(price);
    row.edit();
    row.setValue(fields::Cena_d, price);
    row.setValue(fields::Cena_v, Value());
    row.setValue(fields::Date_p, Value::date(day));
    row.setValue(fields::Mask, kind);
    m_data.Table1->edit();
    insertNextRow();
}

void AssignmentDesk::insertNextRow() {
    m_afterInsertError = nullptr;
    ++m_insertingInPick;
    try {
        m_data.Table2->insert();
    } catch (...) {
        --m_insertingInPick;
        throw;
    }
    --m_insertingInPick;
    if (const std::exception_ptr error = std::exchange(m_afterInsertError, nullptr))
        std::rethrow_exception(error);
}

void AssignmentDesk::afterInsert(const std::function<void()>& handler) {
    if (m_insertingInPick == 0) {
        handler();
        return;
    }
    try {
        handler();
    } catch (...) {
        if (!m_afterInsertError)
            m_afterInsertError = std::current_exception();
    }
}

void AssignmentDesk::refreshTotal(data::Query* total, const QString& numberText) {
    total->close();
    total->setParam(QStringLiteral("Kurs"), Value::text(numberText));
    total->open();
}

// Another card, or the card's number written: neither total may go on
// showing a sum that is not this card's.
void AssignmentDesk::followCard(const QString& numberText) {
    const CardKey card = currentCard();
    if (card == m_card)
        return;
    m_card = card;
    m_data.Query1->close();
    m_data.Query2->close();
    if (!card.rowsShown || !cardNumberUsable(numberText))
        return;
    m_data.Query1->setParam(QStringLiteral("Kurs"), Value::text(numberText));
    m_data.Query2->setParam(QStringLiteral("Kurs"), Value::text(numberText));
    // Both totals in one statement: on a server it is one round trip.
    data::Query::openTogether({m_data.Query1, m_data.Query2});
}
