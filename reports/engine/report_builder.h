#pragma once

#include "page_store.h"
#include "report_template.h"
#include "total_format.h"

#include "data/field.h"
#include "data/row_source.h"
#include "data/value.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace reports {

struct PrintedBand;

// Builds a template's pages from the rows it is given, in steps, so that a
// preview can show each page as soon as it is complete and keep the window
// responsive:
//
//     ReportBuilder b(tpl, rows, doc); // checks the template against the rows
//     b.start();                       // first row, zero totals, title
//     while (b.step(100)) { ... }      // a hundred rows at a time
//
// Bands print by kind: the title once; the column header after it when there
// are rows and first on every further page; group headers and footers where
// the group key changes, found by looking at the next row; a detail band per
// row; the summary last. Totals run from the first row of the run to the
// current one and are never reset within a run.
//
// The template and the row source must outlive the builder; the row source
// must be open. Errors of the template throw ReportError; errors of the row
// source pass through unchanged.
class ReportBuilder {
public:
    ReportBuilder(const ReportTemplate& report, data::RowSource& rows, Document& out);
    ~ReportBuilder();
    ReportBuilder(const ReportBuilder&) = delete;
    ReportBuilder& operator=(const ReportBuilder&) = delete;

    // Called with a page's index once the page is complete.
    void onPageDone(std::function<void(int page)> callback);

    // Zeroes every total, moves to the first row and prints what comes before it.
    void start();
    // Prints the bands of up to maxRows further rows; false once the report is
    // complete or stopped.
    bool step(int maxRows = 100);
    // Stops building; the pages made so far stay in the document, and the row
    // source lets go of its read (RowSource::release). Destroying a builder
    // before it finishes stops it.
    void stop();

    bool isFinished() const;
    bool isStopped() const;
    int rowsRead() const;
    // The row source's row count, asked of it the first time this is called
    // during a run (it may cost the engine a read); -1 when it has none.
    int rowCount() const;
    // Rows read against that count, in per cent; 100 once complete, 0 while
    // the count is unknown.
    int progress() const;

private:
    friend void runReport(const ReportTemplate&, data::RowSource&,
                          const std::function<void(const PrintedBand&)>&);

    struct Impl;
    std::unique_ptr<Impl> m;
};

// Builds the whole report from the rows in one go.
Document buildReport(const ReportTemplate& report, data::RowSource& rows);

// A band as the builder prints it, with the values its items print: for
// outputs that want the figures rather than the page, such as a table.
struct PrintedItem {
    const ReportItem* item = nullptr;
    const data::FieldDef* field = nullptr; // fields: the column read
    data::Value value;                     // fields: its value in the current row
    const TotalValue* total = nullptr;     // totals: the running value
};

struct PrintedBand {
    const Band* band = nullptr;
    // False for the detail band of a report without rows: its fields print nothing.
    bool hasRow = false;
    std::vector<PrintedItem> items; // one per band->items, in that order
};

// Runs the report as buildReport() does, band by band in the same order with
// the same totals, but makes no pages: each band goes to `printed` instead.
// Throws as the builder does.
void runReport(const ReportTemplate& report, data::RowSource& rows,
               const std::function<void(const PrintedBand& band)>& printed);

// The row source's column an item names, "Query9.Naim" or "Naim" (a name may
// itself hold blanks: "Query19.SUM OF Cena_d"); -1 when there is none.
int resolveColumn(const data::RowSource& rows, const QString& name);

// The column a total item sums, as written ("Query9.Cena_v"); none for
// COUNT. Throws ReportError when the expression is neither.
std::optional<QString> summedColumn(const ReportItem& total);

} // namespace reports
