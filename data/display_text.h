#pragma once

#include "field.h"
#include "value.h"

#include <QDate>
#include <QString>

// How values read as text on screen and on paper. Everything follows the
// desktop's regional settings (QLocale::system()).
namespace data::display {

// Shortest general form, up to 15 significant digits, no digit grouping.
QString general(double v);
// The system's currency format (symbol, decimals, separators).
QString currency(double v);
// The system's short date format.
QString shortDate(const QDate& d);
// A field's value as controls and reports show it; empty for NULL.
QString text(const FieldDef& field, const Value& value);

} // namespace data::display
