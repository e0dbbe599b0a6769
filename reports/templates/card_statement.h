#pragma once

#include "clinic_report.h"

// The statement of one patient card: its assignments at the adult rate,
// their number and total.
class TQuickReport2 : public ClinicReport {
    Q_OBJECT
public:
    TQuickReport2();

    // Closes Query3, hands it the card number as the text the card's box
    // shows (converted to a number when the query opens, so an empty or
    // malformed number fails here) and opens it.
    void openFor(const QString& cardNumber);
    // openFor() and preview().
    void launch(const QString& cardNumber, QWidget* parent = nullptr);

    data::Query* const Query3;
};

namespace layouts {
reports::ReportTemplate cardStatement();
}
