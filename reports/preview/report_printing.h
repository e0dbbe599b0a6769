#pragma once

#include "reports/engine/page_store.h"
#include "reports/engine/report_template.h"

#include "data/row_source.h"

#include <memory>

class QPrintDialog;
class QPrinter;
class QWidget;

namespace reports {

// Printing with a small progress window that offers to cancel. The printer
// is set up by the caller (printerSetupDialog); copies and the pages chosen
// ("1,3" prints pages 1 and 3) come from it. Both throw ReportError when the
// printer cannot print.

// Builds the report once more from the first of the rows, straight onto the
// printer, keeping no more than the page being printed.
void printReport(const ReportTemplate& report, data::RowSource& rows, QPrinter& printer,
                 QWidget* parent = nullptr);

// Prints pages already made, such as a report loaded from a file.
void printDocument(const Document& doc, QPrinter& printer, QWidget* parent = nullptr);

// The printer setup: pages, copies, collation and paper, kept in the printer
// for the next print; confirmed with "Применить", as it prints nothing.
std::unique_ptr<QPrintDialog> printerSetupDialog(QPrinter& printer, int pageCount,
                                                 QWidget* parent = nullptr);

// Sets a printer to the document's paper, positions counting from the
// sheet's corner, keeping the orientation the user chose.
void preparePrinter(QPrinter& printer, int paperWidth, int paperLength);

} // namespace reports
