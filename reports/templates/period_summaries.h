#pragma once

#include "clinic_report.h"

// Counts and sums by name for a period.
class TQuickReport9 : public ClinicReport {
    Q_OBJECT
public:
    TQuickReport9();
    data::Query* const Query19;
};

class TQuickReport10 : public ClinicReport {
    Q_OBJECT
public:
    TQuickReport10();
    data::Query* const Query20;
};
