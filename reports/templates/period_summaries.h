#pragma once

#include "clinic_report.h"

// Counts and sums by name for a period, at the adult and the children's
// rate, with their totals; the query does the grouping.

// Procedures.
class TQuickReport9 : public PeriodReport {
    Q_OBJECT
public:
    TQuickReport9();
    data::Query* const Query19;
};

// Services.
class TQuickReport10 : public PeriodReport {
    Q_OBJECT
public:
    TQuickReport10();
    data::Query* const Query20;
};

namespace layouts {
// The two summaries differ only in the title and in the query their totals name.
reports::ReportTemplate periodSummary(const QString& title, const QString& queryName);
} // namespace layouts
