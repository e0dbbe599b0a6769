#include "reports/engine/memory_row_source.h"
#include "reports/engine/page_renderer.h"
#include "reports/engine/report_builder.h"
#include "reports/engine/report_printing.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace reports;
using data::FieldDef;
using data::FieldType;
using data::Value;

namespace {

// Two bands: a 0.5 mm band with a 2-point top line (0.71 mm, thicker than
// the band) and a detail with a rule and a text.
ReportTemplate thickLineOverDetail(MemoryRowSource& rows) {
    ReportTemplate t;
    t.rows = &rows;
    t.bands = {{"Bar", BandKind::GroupHeader, 5, {.top = true, .widthPoints = 2}, {}, {}, {}},
               {"Line",
                BandKind::Detail,
                40,
                {},
                {},
                {},
                {ReportItem::field("Name", 50, 0, arial(10), "Naim"),
                 ReportItem::rule("Shape", 800, 0, 3, 40)}}};
    return t;
}

// One pixel is a tenth of a millimetre.
QImage render(const Document& doc, int page) {
    QImage image(doc.paperWidth(), doc.paperLength(), QImage::Format_RGB32);
    image.setDotsPerMeterX(10000);
    image.setDotsPerMeterY(10000);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setTransform(PageRenderer::sheetTransform(image));
    PageRenderer(doc).paint(painter, page);
    return image;
}

bool dark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

} // namespace

TEST(PageRenderer, ThickFrameLineIsCutWhereTheNextBandBegins) {
    MemoryRowSource rows({{"Naim", FieldType::String}}, {{Value::text("Массаж")}});
    const QImage image = render(buildReport(thickLineOverDetail(rows)), 0);

    // The bar is as high as its band (y 100..105), not its own 0.71 mm.
    for (int y = 100; y < 105; ++y)
        EXPECT_TRUE(dark(image, 1950, y)) << y;
    for (int y = 105; y < 110; ++y)
        EXPECT_FALSE(dark(image, 1950, y)) << y;
    // The rule is a thin outline across the whole detail band.
    EXPECT_TRUE(dark(image, 900, 125));
    EXPECT_FALSE(dark(image, 1950, 125));
    // Some of the text is ink.
    int ink = 0;
    for (int y = 105; y < 145; ++y)
        for (int x = 150; x < 300; ++x)
            ink += dark(image, x, y);
    EXPECT_GT(ink, 50);
}

static int pdfPages(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = file.readAll();
    return static_cast<int>(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") +
                            pdf.count("/Type /Page/"));
}

TEST(ReportPrinting, BuildsAgainOntoThePrinterWithinThePageRange) {
    MemoryRowSource rows({{"Naim", FieldType::String}});
    for (int i = 0; i < 1000; ++i)
        rows.append({Value::text(QStringLiteral("Строка %1").arg(i))});
    const ReportTemplate t = thickLineOverDetail(rows); // 69 lines a page, 15 pages
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("printed.pdf"));
    preparePrinter(printer, 2100, 2970);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
    printer.setCopyCount(2);
    printer.setCollateCopies(true);

    printReport(t, printer);

    EXPECT_EQ(pdfPages(dir.filePath("printed.pdf")), 4);
    EXPECT_LT(rows.reads(), 300); // stopped after page 3
}

TEST(ReportPrinting, PrintsStoredPages) {
    MemoryRowSource rows({{"Naim", FieldType::String}});
    for (int i = 0; i < 150; ++i)
        rows.append({Value::text(QStringLiteral("Строка %1").arg(i))});
    const Document doc = buildReport(thickLineOverDetail(rows));
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("printed.pdf"));
    preparePrinter(printer, doc.paperWidth(), doc.paperLength());
    printer.setCopyCount(2);
    printer.setCollateCopies(false);

    printDocument(doc, printer);

    EXPECT_EQ(pdfPages(dir.filePath("printed.pdf")), 2 * doc.pageCount());
}

TEST(PageRenderer, PdfHasOnePagePerDocumentPage) {
    MemoryRowSource rows({{"Naim", FieldType::String}});
    for (int i = 0; i < 150; ++i)
        rows.append({Value::text(QStringLiteral("Строка %1").arg(i))});
    const Document doc = buildReport(thickLineOverDetail(rows));
    ASSERT_EQ(doc.pageCount(), 3);
    QTemporaryDir dir;
    const QString name = dir.filePath("report.pdf");

    exportPdf(doc, name);

    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("%PDF"));
    EXPECT_EQ(pdfPages(name), 3);
}
