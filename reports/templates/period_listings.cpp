#include "period_listings.h"

using namespace data::clinic;

TQuickReport3::TQuickReport3() : ClinicReport(QStringLiteral("Query9"), queries::query9()), Query9(m_query) {}

TQuickReport4::TQuickReport4() : ClinicReport(QStringLiteral("Query10"), queries::query10()), Query10(m_query) {}

TQuickReport5::TQuickReport5() : ClinicReport(QStringLiteral("Query11"), queries::query11()), Query11(m_query) {}

TQuickReport6::TQuickReport6() : ClinicReport(QStringLiteral("Query12"), queries::query12()), Query12(m_query) {}
