/*
 * Sends reports to a QPrinter behind a window-modal progress dialog that can cancel the job.
 * PrintPlan turns the printer setup's page range, copy count and collation into 0-based pages,
 * passes and repeats. printReport builds the report page by page and prints each wanted page as
 * soon as it is finished. printDocument prints pages of a Document that is already built.
 * preparePrinter sets the printer's paper to a report's size while keeping the orientation the
 * user chose.
 */
#include "report_printing.h"

#include "page_renderer.h"
#include "report_builder.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProgressDialog>

namespace reports {

namespace {

// Which pages, and how many times each, the printer setup asks for.
struct PrintPlan {
    int from = 0; // 0-based, inclusive
    int to = -1;  // -1: to the last page
    int copies = 1;
    bool collate = false;

    explicit PrintPlan(const QPrinter& printer) {
        // The dialog's pages are 1-based, and a to-page of 0 means the range runs to the last
        // page.
        if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
            from = printer.fromPage() - 1;
            to = printer.toPage() > 0 ? printer.toPage() - 1 : -1;
        }
        // A printer that makes its own copies gets each page once.
        if (!printer.supportsMultipleCopies())
            copies = std::max(1, printer.copyCount());
        // With 3 copies, collating gives 3 passes that print each page once; without collating,
        // one pass prints each page 3 times in a row.
        collate = printer.collateCopies();
    }
    bool wanted(int page) const { return page >= from && (to < 0 || page <= to); }
    bool pastEnd(int page) const { return to >= 0 && page > to; }
    // Collated copies print the whole range again; otherwise each page repeats.
    int passes() const { return collate ? copies : 1; }
    int repeats() const { return collate ? 1 : copies; }
};

QProgressDialog* progressWindow(QWidget* parent) {
    auto* dialog = new QProgressDialog(QStringLiteral("Печать отчёта…"), QStringLiteral("Отмена"),
                                       0, 100, parent);
    dialog->setWindowTitle(QStringLiteral("Печать"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    // Neither closing nor resetting happens automatically, so a finished pass does not hide or
    // reset the dialog before the next pass starts.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setValue(0);
    return dialog;
}

} // namespace

void preparePrinter(QPrinter& printer, int paperWidth, int paperLength) {
    const QPageLayout::Orientation orientation = printer.pageLayout().orientation();
    printer.setFullPage(true);
    // A full page with zero margins makes coordinates start at the paper's edge; tenths of a
    // millimetre become millimetres, so 2100 gives 210 mm.
    printer.setPageLayout(
        QPageLayout(QPageSize(QSizeF(paperWidth / 10.0, paperLength / 10.0), QPageSize::Millimeter),
                    orientation, QMarginsF()));
}

void printReport(const ReportTemplate& report, QPrinter& printer, QWidget* parent) {
    const PrintPlan plan(printer);
    std::unique_ptr<QProgressDialog> progress(progressWindow(parent));
    Document doc(report.page.paperWidth, report.page.paperLength);
    ReportBuilder builder(report, doc);
    std::unique_ptr<PageOutput> output;
    bool done = false;
    builder.onPageDone([&](int page) {
        if (plan.wanted(page)) {
            // The output is created on the first wanted page only, so a range past the report's
            // end opens no output and finish is never called.
            if (!output)
                output = std::make_unique<PageOutput>(printer, doc);
            for (int i = 0; i < plan.repeats(); ++i)
                output->print(page);
        }
        // Ends the pass as soon as the next page would lie past the range, without building the
        // rest of the report.
        done = plan.pastEnd(page + 1);
        // Every finished page is released, whether it was printed or not.
        doc.releasePage(page);
    });
    for (int pass = 0; pass < plan.passes() && !progress->wasCanceled(); ++pass) {
        done = false;
        // Each pass builds the report again from its start.
        builder.start();
        while (!done && builder.step(50)) {
            // Each pass fills an equal share of the bar, so the second of two passes at 50 shows
            // (100 + 50) / 2 = 75.
            progress->setValue((pass * 100 + builder.progress()) / plan.passes());
            if (progress->wasCanceled())
                break;
        }
    }
    if (progress->wasCanceled()) {
        builder.stop();
        printer.abort();
        return;
    }
    if (output)
        output->finish();
}

void printDocument(const Document& doc, QPrinter& printer, QWidget* parent) {
    const PrintPlan plan(printer);
    // The range is clamped to the document's pages; a start past the last page prints nothing and
    // opens no dialog.
    const int last = plan.to < 0 ? doc.pageCount() - 1 : std::min(plan.to, doc.pageCount() - 1);
    if (plan.from > last)
        return;
    std::unique_ptr<QProgressDialog> progress(progressWindow(parent));
    PageOutput output(printer, doc);
    const int total = (last - plan.from + 1) * plan.passes();
    int printed = 0;
    for (int pass = 0; pass < plan.passes(); ++pass) {
        for (int page = plan.from; page <= last; ++page) {
            for (int i = 0; i < plan.repeats(); ++i)
                output.print(page);
            progress->setValue(++printed * 100 / total);
            // Cancelling is checked after each page and aborts the job before finish is reached.
            if (progress->wasCanceled()) {
                printer.abort();
                return;
            }
        }
    }
    output.finish();
}

} // namespace reports
