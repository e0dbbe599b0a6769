#pragma once

#include "clinic_report.h"

// The statement of one patient card.
class TQuickReport2 : public ClinicReport {
    Q_OBJECT
public:
    TQuickReport2();
    data::Query* const Query3;
};
