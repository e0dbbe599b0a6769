#include "clinic_report.h"

#include "assign/clinic_components.h"

ClinicReport::ClinicReport(const QString& queryName, const data::clinic::queries::StoredQuery& stored)
    : m_query(clinic::storedQuery(this, queryName, stored)) {}

ClinicReport::~ClinicReport() = default;
