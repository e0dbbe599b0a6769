#pragma once

#include "clinic_report.h"

// What was given in a period, one line an assignment, grouped by name, with
// a running count and sum under every group.

// Procedures at the adult rate.
class TQuickReport3 : public PeriodReport {
    Q_OBJECT
public:
    TQuickReport3();
    data::Query* const Query9;
};

// Services at either rate; a line at the children's rate shows no price.
class TQuickReport4 : public PeriodReport {
    Q_OBJECT
public:
    TQuickReport4();
    data::Query* const Query10;
};

// Procedures at the children's rate.
class TQuickReport5 : public PeriodReport {
    Q_OBJECT
public:
    TQuickReport5();
    data::Query* const Query11;
};

// One chosen procedure or service at the adult rate.
class TQuickReport6 : public ClinicReport {
    Q_OBJECT
public:
    TQuickReport6();

    // Closes Query12, sets T to the chosen name, then the period at
    // positions 0 and 1, and opens it.
    void openFor(const QString& name, const QDate& first, const QDate& last);
    void openFor(const QString& name, const QDateTime& first, const QDateTime& last) {
        openFor(name, first.date(), last.date());
    }
    // openFor() and preview().
    void launch(const QString& name, const QDate& first, const QDate& last,
                QWidget* parent = nullptr);

    data::Query* const Query12;
};

namespace layouts {
reports::ReportTemplate proceduresListing();
reports::ReportTemplate servicesListing();
reports::ReportTemplate childrensProceduresListing();
reports::ReportTemplate chosenItemListing();
} // namespace layouts
