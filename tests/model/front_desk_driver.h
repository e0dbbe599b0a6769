#pragma once

#include "front_desk_actions.h"
#include "front_desk_model.h"

#include "support/scratch_database.h"

#include "controls/confirm.h"
#include "controls/error_box.h"

#include <QStringList>

// Drives the real windows of the program, the single instances over a
// clinic database of their own on the engine the test run names, as a user
// at the front desk does, and reads back what the database holds.
namespace frontdesk {

class FrontDeskDriver {
public:
    explicit FrontDeskDriver(const StartingData& start);
    ~FrontDeskDriver();
    FrontDeskDriver(const FrontDeskDriver&) = delete;
    FrontDeskDriver& operator=(const FrontDeskDriver&) = delete;

    struct Outcome {
        bool buttonEnabled = true; // the navigator button pressed could be pressed
        QString problem;           // what the windows did not let the user do
        QStringList errors;        // the error boxes shown
    };
    Outcome perform(const Action& a);

    // The stored rows, as Table::dump() writes them.
    QStringList dump(const Table& like) const;
    // The database as the engine's messages name it.
    QString location() const { return m_database.location(); }
    // The card's number as the windows hold it ("NULL" for none), and the
    // rows the assignments' grid shows that are not that card's.
    QString cardNumber() const;
    QStringList rowsOfOtherCards() const;
    // Where the windows' cursors stand, as "state current/count" each, for
    // the cards, the assignments and the price list.
    QString cursors() const;

private:
    ScratchDatabase m_database;
    std::shared_ptr<data::Database> m_reader; // the test's own connection
    QByteArray m_oldRegistry;
    QStringList m_errors;
    bool m_deleteAnswer = false;
    controls::ErrorBox::Handler m_oldErrors;
    controls::DeleteConfirmation::Handler m_oldConfirm;
};

// The same, as the model has it.
QString cursorsOf(const FrontDesk& model);

} // namespace frontdesk
