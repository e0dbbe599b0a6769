#include "period_summaries.h"

using namespace data::clinic;

TQuickReport9::TQuickReport9() : ClinicReport(QStringLiteral("Query19"), queries::query19()), Query19(m_query) {}

TQuickReport10::TQuickReport10()
    : ClinicReport(QStringLiteral("Query20"), queries::query20()), Query20(m_query) {}
