#pragma once

#include "reports/engine/report_template.h"

#include <vector>

// Small helpers that keep the layouts readable: a band written on one line
// with its items, and, where two reports share a layout, the band or item
// the second one changes, found by its name.
namespace layout_parts {

reports::Band band(QString name, reports::BandKind kind, int height, reports::Frame frame,
                   std::vector<reports::ReportItem> items = {});
// A group header: its key column ("Query9.Naim", or empty for one group of
// the whole report) and the footer band that closes the group.
reports::Band groupHeader(QString name, int height, reports::Frame frame, QString key,
                          QString footer);

// Throw std::logic_error when there is no such band or item: a layout that
// names one that is not there is a fault of the program, found at start-up.
reports::Band& find(reports::ReportTemplate& layout, const QString& name);
reports::ReportItem& find(reports::Band& band, const QString& name);

// Moves an item within its band.
void place(reports::ReportItem& item, int left, int top);

} // namespace layout_parts
