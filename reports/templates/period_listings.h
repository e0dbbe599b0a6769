#pragma once

#include "clinic_report.h"

// What was given in a period, grouped by name.
class TQuickReport3 : public ClinicReport {
    Q_OBJECT
public:
    TQuickReport3();
    data::Query* const Query9;
};

class TQuickReport4 : public ClinicReport {
    Q_OBJECT
public:
    TQuickReport4();
    data::Query* const Query10;
};

class TQuickReport5 : public ClinicReport {
    Q_OBJECT
public:
    TQuickReport5();
    data::Query* const Query11;
};

class TQuickReport6 : public ClinicReport {
    Q_OBJECT
public:
    TQuickReport6();
    data::Query* const Query12;
};
