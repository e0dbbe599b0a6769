#include "report_printing.h"

#include "reports/engine/page_renderer.h"
#include "reports/engine/report_builder.h"

#include <QDialogButtonBox>
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>
#include <memory>
#include <vector>

namespace reports {

namespace {

// Which pages, and how many times each, the printer setup asks for. A
// choice such as "1,3" names exactly those pages, so the ranges are read,
// not the first and last page of them.
struct PrintPlan {
    QPageRanges pages; // 1-based; empty: every page
    int copies = 1;
    bool collate = false;

    explicit PrintPlan(const QPrinter& printer) {
        if (printer.printRange() == QPrinter::PageRange)
            pages = printer.pageRanges();
        // A printer that makes its own copies gets each page once.
        if (!printer.supportsMultipleCopies())
            copies = std::max(1, printer.copyCount());
        collate = printer.collateCopies();
    }
    bool wanted(int page) const { return pages.isEmpty() || pages.contains(page + 1); }
    // No page from this one on is wanted.
    bool pastEnd(int page) const { return !pages.isEmpty() && page + 1 > pages.lastPage(); }
    // Collated copies print the whole choice again; otherwise each page repeats.
    int passes() const { return collate ? copies : 1; }
    int repeats() const { return collate ? 1 : copies; }
};

QProgressDialog* progressWindow(QWidget* parent) {
    auto* dialog = new QProgressDialog(QStringLiteral("Печать отчёта…"), QStringLiteral("Отмена"),
                                       0, 100, parent);
    dialog->setWindowTitle(QStringLiteral("Печать"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setValue(0);
    return dialog;
}

} // namespace

void preparePrinter(QPrinter& printer, int paperWidth, int paperLength) {
    printer.setFullPage(true);
    // The size alone, then the margins: a printer refuses a whole layout
    // whose margins are narrower than it can print, and would keep the
    // paper its setup dialog last chose (a Letter queue's own, cutting off
    // an A4 page's last lines). With the full page the margins only say
    // where the printer cannot reach.
    printer.setPageSize(
        QPageSize(QSizeF(paperWidth / 10.0, paperLength / 10.0), QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(), QPageLayout::Millimeter);
}

void printReport(const ReportTemplate& report, data::RowSource& rows, QPrinter& printer,
                 QWidget* parent) {
    const PrintPlan plan(printer);
    std::unique_ptr<QProgressDialog> progress(progressWindow(parent));
    Document doc(report.page.paperWidth, report.page.paperLength);
    ReportBuilder builder(report, rows, doc);
    std::unique_ptr<PageOutput> output;
    bool done = false;
    builder.onPageDone([&](int page) {
        if (plan.wanted(page)) {
            if (!output)
                output = std::make_unique<PageOutput>(printer, doc);
            for (int i = 0; i < plan.repeats(); ++i)
                output->print(page);
        }
        done = plan.pastEnd(page + 1);
        doc.releasePage(page);
    });
    for (int pass = 0; pass < plan.passes() && !progress->wasCanceled(); ++pass) {
        done = false;
        builder.start();
        while (!done && builder.step(50)) {
            progress->setValue((pass * 100 + builder.progress()) / plan.passes());
            if (progress->wasCanceled())
                break;
        }
        // A pass ended by the last page wanted or by a cancel leaves rows
        // unread; their read is let go at once.
        builder.stop();
    }
    if (progress->wasCanceled()) {
        printer.abort();
        return;
    }
    if (output)
        output->finish();
}

void printDocument(const Document& doc, QPrinter& printer, QWidget* parent) {
    const PrintPlan plan(printer);
    std::vector<int> pages;
    for (int page = 0; page < doc.pageCount(); ++page)
        if (plan.wanted(page))
            pages.push_back(page);
    if (pages.empty())
        return;
    std::unique_ptr<QProgressDialog> progress(progressWindow(parent));
    PageOutput output(printer, doc);
    const int total = int(pages.size()) * plan.passes();
    int printed = 0;
    for (int pass = 0; pass < plan.passes(); ++pass) {
        for (const int page : pages) {
            for (int i = 0; i < plan.repeats(); ++i)
                output.print(page);
            progress->setValue(++printed * 100 / total);
            if (progress->wasCanceled()) {
                printer.abort();
                return;
            }
        }
    }
    output.finish();
}

std::unique_ptr<QPrintDialog> printerSetupDialog(QPrinter& printer, int pageCount,
                                                 QWidget* parent) {
    auto dialog = std::make_unique<QPrintDialog>(&printer, parent);
    dialog->setWindowTitle(QStringLiteral("Настройка принтера"));
    dialog->setMinMax(1, std::max(1, pageCount));
    dialog->setOptions(QAbstractPrintDialog::PrintPageRange |
                       QAbstractPrintDialog::PrintCollateCopies |
                       QAbstractPrintDialog::PrintShowPageSize);
    // The dialog only keeps the choices for the next print, while its own
    // confirm button says it prints.
    if (auto* buttons = dialog->findChild<QDialogButtonBox*>())
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
            ok->setText(QStringLiteral("Применить"));
    return dialog;
}

} // namespace reports
