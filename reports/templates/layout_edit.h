#pragma once

#include "reports/engine/report_template.h"

// Where two reports share a layout, the second is the first with a few
// values changed; these find what is changed by its name.
namespace layout_edit {

// Throw std::logic_error when there is no such band or item: a layout that
// names one that is not there is a fault of the program, found at start-up.
reports::Band& band(reports::ReportTemplate& layout, const QString& name);
reports::ReportItem& item(reports::Band& band, const QString& name);

// Moves an item within its band.
void place(reports::ReportItem& item, int left, int top);

} // namespace layout_edit
