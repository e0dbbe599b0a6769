#pragma once

#include "front_desk_actions.h"
#include "front_desk_model.h"

#include "support/clinic_fixture.h"

#include "controls/confirm.h"
#include "controls/error_box.h"

#include <QStringList>

// Drives the real windows of the program, the single instances over a
// clinic database of their own, as a user at the front desk does, and reads
// back what the database holds.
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
    // Where the windows' cursors stand, as "state current/count" each, for
    // the cards, the assignments and the price list.
    QString cursors() const;

private:
    ClinicFixture m_clinic;
    QStringList m_errors;
    bool m_deleteAnswer = false;
    controls::ErrorBox::Handler m_oldErrors;
    controls::DeleteConfirmation::Handler m_oldConfirm;
};

// The same, as the model has it.
QString cursorsOf(const FrontDesk& model);

} // namespace frontdesk
