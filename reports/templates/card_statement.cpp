#include "card_statement.h"

using namespace data::clinic;

TQuickReport2::TQuickReport2() : ClinicReport(QStringLiteral("Query3"), queries::query3()), Query3(m_query) {}
