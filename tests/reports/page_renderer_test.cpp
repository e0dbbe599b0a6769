/*
 * Tests the report engine's page renderer, its two printing paths and its file writers, using
 * reports built from in-memory rows with one two-band template. A page is drawn into an image at a
 * tenth of a millimetre per pixel, and single pixels are checked. Printing goes to PDF through a
 * QPrinter. Its pages are counted by scanning the PDF bytes, or are identified by running
 * pdftotext and mapping the first "Строка N" on each sheet back to a page number. The last tests
 * check the printer setup dialog's wording, and that both writers refuse to overwrite a database
 * and set file modes as required.
 */
#include "reports/engine/memory_row_source.h"
#include "reports/engine/page_renderer.h"
#include "reports/engine/report_builder.h"
#include "reports/engine/report_error.h"
#include "reports/engine/report_file.h"
#include "reports/preview/report_printing.h"

#include "data/database.h"

#include "support/qt_printers.h"

#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

using namespace reports;
using data::FieldDef;
using data::FieldType;
using data::Value;

namespace {

// Two bands: a 0.5 mm band with a 2-point top line (0.71 mm, thicker than
// the band) and a detail with a rule and a text.
ReportTemplate thickLineOverDetail() {
    ReportTemplate t;
    // Heights are in tenths of a millimetre: 5 is the 0.5 mm bar and 40 a 4 mm detail line.
    // kLinesPerPage below rests on these heights, so changing them changes every page count in
    // this file.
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
    // The image is as many pixels as the paper is tenths of a millimetre, so a 2100 by 2970
    // document gives a 2100 by 2970 image.
    QImage image(doc.paperWidth(), doc.paperLength(), QImage::Format_RGB32);
    // 10000 dots per metre is 10 per millimetre, which is one pixel per tenth of a millimetre. The
    // resolution is set before the painter and sheetTransform are given the image.
    image.setDotsPerMeterX(10000);
    image.setDotsPerMeterY(10000);
    // A new QImage holds uninitialised pixels, so it is filled white to make dark() see only what
    // the renderer drew.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setTransform(PageRenderer::sheetTransform(image));
    PageRenderer(doc).paint(painter, page);
    return image;
}

// A pixel counts as ink when its grey level is below the midpoint 128 of 0 to 255, so anti-aliased
// edges lighter than half grey count as paper.
bool dark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

} // namespace

TEST(PageRenderer, ThickFrameLineIsCutWhereTheNextBandBegins) {
    MemoryRowSource rows({{"Naim", FieldType::String}}, {{Value::text("Массаж")}});
    const QImage image = render(buildReport(thickLineOverDetail(), rows), 0);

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
    // The detail band follows the bar, so it spans y 105 to 145, its 40 pixels.
    for (int y = 105; y < 145; ++y)
        for (int x = 150; x < 300; ++x)
            ink += dark(image, x, y);
    // A loose threshold rather than an exact glyph count, so font and anti-aliasing differences do
    // not break it.
    EXPECT_GT(ink, 50);
}

// Counts page objects by "/Type /Page" followed by a newline, a carriage return or a slash, which
// leaves out "/Type /Pages", the page tree node. It gives -1 when the file cannot be opened, which
// no expected count equals.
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
    // 1000 rows at 69 a page is 14.5, hence 15 pages.
    const ReportTemplate t = thickLineOverDetail(); // 69 lines a page, 15 pages
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("printed.pdf"));
    preparePrinter(printer, 2100, 2970);
    printer.setPrintRange(QPrinter::PageRange);
    // setFromTo is 1-based, so this is the second and third pages.
    printer.setFromTo(2, 3);
    // Two collated copies of pages 2 and 3 are printed as 2, 3, 2, 3: four sheets in the PDF.
    printer.setCopyCount(2);
    printer.setCollateCopies(true);

    printReport(t, rows, printer);

    EXPECT_EQ(pdfPages(dir.filePath("printed.pdf")), 4);
    // Page 3 ends after 3 × 69 = 207 rows. Fewer than 300 reads shows the rebuild stopped there
    // instead of reading all 1000.
    EXPECT_LT(rows.reads(), 300); // stopped after page 3
}

TEST(ReportPrinting, PrintsStoredPages) {
    MemoryRowSource rows({{"Naim", FieldType::String}});
    for (int i = 0; i < 150; ++i)
        rows.append({Value::text(QStringLiteral("Строка %1").arg(i))});
    const Document doc = buildReport(thickLineOverDetail(), rows);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("printed.pdf"));
    preparePrinter(printer, doc.paperWidth(), doc.paperLength());
    printer.setCopyCount(2);
    printer.setCollateCopies(false);

    printDocument(doc, printer);

    // Collation changes only the order of the sheets, which pdfPages cannot see. Two copies double
    // the count either way: 2 × 3 = 6 for these 150 rows.
    EXPECT_EQ(pdfPages(dir.filePath("printed.pdf")), 2 * doc.pageCount());
}

TEST(PageRenderer, PdfHasOnePagePerDocumentPage) {
    MemoryRowSource rows({{"Naim", FieldType::String}});
    for (int i = 0; i < 150; ++i)
        rows.append({Value::text(QStringLiteral("Строка %1").arg(i))});
    const Document doc = buildReport(thickLineOverDetail(), rows);
    ASSERT_EQ(doc.pageCount(), 3);
    QTemporaryDir dir;
    const QString name = dir.filePath("report.pdf");

    exportPdf(doc, name);

    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A PDF file begins with the "%PDF" header.
    EXPECT_TRUE(file.readAll().startsWith("%PDF"));
    EXPECT_EQ(pdfPages(name), 3);
}

// ------------------------------------------------------- pages chosen

namespace {

// Ties a "Строка N" line to its page in printedPages, and sizes the rows in PageChoice.
constexpr int kLinesPerPage = 69; // of thickLineOverDetail

// Which pages of the listing a PDF holds, in order: each page is known by
// the first line printed on it.
std::vector<int> printedPages(const QString& pdf) {
    // Runs pdftotext with -layout, writing to "-", which is standard output. The sheets come back
    // separated by form feeds.
    QProcess text;
    text.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
               {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Waits up to 30 seconds. An empty list on timeout never equals an expected case, so the test
    // fails instead of hanging.
    if (!text.waitForFinished(30000))
        return {};
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression line(QStringLiteral("Строка (\\d+)"));
    std::vector<int> pages;
    const QStringList sheets = QString::fromUtf8(text.readAllStandardOutput()).split(u'\f');
    for (const QString& sheet : sheets) {
        const QRegularExpressionMatch m = line.match(sheet);
        if (m.hasMatch())
            pages.push_back(m.captured(1).toInt() / kLinesPerPage + 1);
    }
    return pages;
}

// One print case: the path, the page list in QPageRanges syntax, copies, collation and the page
// sequence expected in the PDF.
struct PageChoiceCase {
    const char* name;
    bool fromStoredPages; // printDocument, else printReport
    const char* pages;    // empty: all pages
    int copies;
    bool collate;
    std::vector<int> printed;
};

void PrintTo(const PageChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class PageChoice : public testing::TestWithParam<PageChoiceCase> {};

} // namespace

// A page list prints exactly the pages it names, copies and collation
// applied to them, whether the report is built again or already made.
TEST_P(PageChoice, PrintsExactlyThePagesNamed) {
    // The page check needs pdftotext's output, so the case is skipped rather than failed without
    // it.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    const PageChoiceCase& c = GetParam();
    MemoryRowSource rows({{"Naim", FieldType::String}});
    // 3 × 69 + 10 = 217 rows: three full pages and a fourth of 10 lines, as the page count check
    // below asserts.
    for (int i = 0; i < 3 * kLinesPerPage + 10; ++i)
        rows.append({Value::text(QStringLiteral("Строка %1").arg(i))});
    const ReportTemplate t = thickLineOverDetail();
    const Document doc = buildReport(t, rows);
    ASSERT_EQ(doc.pageCount(), 4);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("printed.pdf"));
    preparePrinter(printer, doc.paperWidth(), doc.paperLength());
    // An empty list leaves the printer's range at its default, all pages.
    if (*c.pages) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setPageRanges(QPageRanges::fromString(QString::fromLatin1(c.pages)));
    }
    printer.setCopyCount(c.copies);
    printer.setCollateCopies(c.collate);

    if (c.fromStoredPages)
        printDocument(doc, printer);
    else
        printReport(t, rows, printer);

    EXPECT_EQ(printedPages(dir.filePath("printed.pdf")), c.printed);
}

// The cases show that pages print in page order whatever order the list gives them ("2-3,1" gives
// 1, 2, 3). They also show that a range past the last page stops at page 4, and that uncollated
// copies repeat each page in place.
INSTANTIATE_TEST_SUITE_P(
    ReportPrinting, PageChoice,
    testing::Values(PageChoiceCase{"ReportPagesOneAndThree", false, "1,3", 1, false, {1, 3}},
                    PageChoiceCase{"StoredPagesOneAndThree", true, "1,3", 1, false, {1, 3}},
                    PageChoiceCase{"ReportCollated", false, "1,3", 2, true, {1, 3, 1, 3}},
                    PageChoiceCase{"StoredCollated", true, "1,3", 2, true, {1, 3, 1, 3}},
                    PageChoiceCase{"ReportUncollated", false, "1,3", 2, false, {1, 1, 3, 3}},
                    PageChoiceCase{"StoredUncollated", true, "1,3", 2, false, {1, 1, 3, 3}},
                    PageChoiceCase{"ReportRangeAndPage", false, "2-3,1", 1, false, {1, 2, 3}},
                    PageChoiceCase{"StoredRangePastTheEnd", true, "3-9", 1, false, {3, 4}},
                    PageChoiceCase{"ReportAllPages", false, "", 1, false, {1, 2, 3, 4}}),
    [](const testing::TestParamInfo<PageChoiceCase>& info) {
        return std::string(info.param.name);
    });

// The setup only keeps the choices for the next print, and says so.
TEST(PrinterSetup, ConfirmsWithASettingsWord) {
    // printerSetupDialog returns an owning pointer, so the dialog is destroyed when the test ends.
    QPrinter printer(QPrinter::HighResolution);
    const auto dialog = printerSetupDialog(printer, 4);
    EXPECT_EQ(dialog->windowTitle(), "Настройка принтера");
    const auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(QDialogButtonBox::Ok), nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Ok)->text(), "Применить");
    // The label is checked again after show(), because a dialog may set its buttons' texts only
    // when shown. The label must survive that.
    dialog->show();
    EXPECT_EQ(buttons->button(QDialogButtonBox::Ok)->text(), "Применить") << "once shown";
    // Rejected so that nothing is applied to the printer.
    dialog->reject();
}

// --------------------------------------------------- writing the files

namespace {

// Writes a document to a path. It is one per writer, so each of the two tests runs for both.
struct WriterCase {
    const char* name;
    std::function<void(const Document&, const QString&)> write;
};

void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportWriters : public testing::TestWithParam<WriterCase> {};

// SHA-256 of the whole file, or an empty array when it cannot be opened. Equal hashes before and
// after show that not a byte changed.
QByteArray fileHash(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// Whatever name the user gives, a report never goes over a database.
TEST_P(ReportWriters, RefuseToGoOverADatabase) {
    QTemporaryDir dir;
    const QString name = dir.filePath("clinic.pdf");
    // A real database on disk under a .pdf name, so the extension alone cannot tell it apart.
    data::Database::openFile(name, true)->exec(QStringLiteral("CREATE TABLE fam (N_kurs FLOAT)"));
    const QByteArray before = fileHash(name);
    // The folder listing taken beforehand shows that the writer left no temporary or partial file
    // beside it.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    MemoryRowSource rows({{"Naim", FieldType::String}}, {{Value::text("Массаж")}});
    const Document doc = buildReport(thickLineOverDetail(), rows);

    try {
        GetParam().write(doc, name);
        // Reached only when the writer returned normally, which is the failure here.
        FAIL() << "written";
    } catch (const ReportError& e) {
        EXPECT_EQ(e.message(), "Файл «" + name + "» — база данных; отчёт не записан поверх неё.");
    }
    EXPECT_EQ(fileHash(name), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), files) << "nothing left beside it";
}

// A report holds patient data: a new file is the owner's alone whatever the
// umask; a file the user picked to replace keeps the mode it had.
TEST_P(ReportWriters, MakeANewFilePrivateAndKeepAnExistingFilesMode) {
    QTemporaryDir dir;
    MemoryRowSource rows({{"Naim", FieldType::String}}, {{Value::text("Массаж")}});
    const Document doc = buildReport(thickLineOverDetail(), rows);
    // With umask 022 a file created with the usual default mode comes out 0644. Getting 0600 shows
    // the writer sets the mode itself.
    const mode_t old = ::umask(022);
    const QString fresh = dir.filePath("new.out");
    GetParam().write(doc, fresh);
    const QString existing = dir.filePath("existing.out");
    {
        // The block closes the file, so it exists empty before its mode is set to 0640.
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(existing).constData(), 0640);
    GetParam().write(doc, existing);
    ::umask(old);
    struct stat st {};
    ::stat(QFile::encodeName(fresh).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::stat(QFile::encodeName(existing).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The replaced file is no longer empty, so the mode was kept on a file that was really
    // written.
    EXPECT_GT(st.st_size, 0);
}

// Runs both writer tests for the PDF export and for the saved report format.
INSTANTIATE_TEST_SUITE_P(
    Engine, ReportWriters,
    testing::Values(WriterCase{"Pdf", [](const Document& d, const QString& n) { exportPdf(d, n); }},
                    WriterCase{"SavedReport",
                               [](const Document& d, const QString& n) { saveReport(d, n); }}),
    [](const testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });
