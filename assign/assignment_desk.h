#pragma once

#include "data/query.h"
#include "data/table_cursor.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>

// The main window's data components, made as the window has them: the cards
// (Table1), their assignments as a detail through "kurs_op" (Table2), the
// price list (Table3), the children's list (Table4), open; the card's adult
// and children's totals (Query1, Query2), closed, following other desks.
struct AssignmentData {
    data::TableCursor* Table1 = nullptr;
    data::TableCursor* Table2 = nullptr;
    data::TableCursor* Table3 = nullptr;
    data::TableCursor* Table4 = nullptr;
    data::Query* Query1 = nullptr;
    data::Query* Query2 = nullptr;
};
AssignmentData openAssignmentData(QObject* owner);

// The rules of assigning, without a widget: what a pick writes into the
// card's current row (the name the drop-down wrote, the price of its list,
// the day, the kind), that a row holds one price, that nothing is assigned
// without a card number, and that both totals follow the card shown. The
// window's handlers say when; this says what, in the order the handlers
// always did it.
class AssignmentDesk {
public:
    explicit AssignmentDesk(const AssignmentData& data);

    // What is said instead of storing an assignment on a card without a
    // number.
    static QString noCardNumberMessage();

    // Whether a pick may store on the current card: it has a number, stored
    // as a number, and numberText (what the card's box shows) reads as one.
    bool cardNumberUsable(const QString& numberText) const;
    // Drops the row a refused pick began.
    void dropPick();

    // An adult pick on day: the price list row read afresh, its price and
    // kind copied, the children's price cleared, the row stored through the
    // card's edit, the next row opened. A price stored as text is refused,
    // and nothing is written.
    void adultPick(const QDate& day);
    // A children's pick: the price and kind of the children's price of the
    // price list row of the same name (none when there is none).
    void childrensPick(const QDate& day);

    // Runs what follows the opening of a row (the window's after-insert
    // handler). During a pick its failure is kept and raised when the pick's
    // insert returns, so the pick stops there; otherwise it is the caller's.
    void afterInsert(const std::function<void()>& handler);

    // Close, set Kurs to the card number text, open.
    void refreshTotal(data::Query* total, const QString& numberText);
    // After a move or a write of the card's number: both totals, in one
    // statement, when the card is another; a number that is not one leaves
    // them closed (empty) instead of raising the conversion error. While the
    // card's rows are not shown (they could not be read), neither is a
    // total: it follows once they are.
    void followCard(const QString& numberText);

private:
    struct CardKey {
        std::int64_t rowId = -1;
        data::Value number;
        bool rowsShown = true;
        bool operator==(const CardKey&) const = default;
    };
    CardKey currentCard() const;
    void refuseTextPrice(const data::Value& price);
    void insertNextRow();

    AssignmentData m_data;
    CardKey m_card;
    int m_insertingInPick = 0;
    std::exception_ptr m_afterInsertError;
};
