// A period listing of 200 000 lines (about 2 000 pages) from rows in memory:
// how soon the first page is ready, how fast pages are made, how much memory
// a page takes, and what the PDF output costs next to QPdfWriter drawing the
// same text runs by itself.
#include "reports/engine/memory_row_source.h"
#include "reports/engine/page_renderer.h"
#include "reports/engine/report_builder.h"
#include "reports/engine/report_fonts.h"

#include <QApplication>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

using namespace reports;
using data::FieldType;
using data::Value;

namespace {

// Rows in the listing; at about a hundred lines a page this gives the roughly 2 000 pages the
// benchmarks build.
constexpr int kLines = 200000;
// Both PDF benchmarks draw only this many leading pages of the built listing, so their times and
// byte counts compare page for page.
constexpr int kPdfPages = 200;

// The rows are made once, on the first call, and reused by every benchmark; main calls this before
// any benchmark runs, so filling 200 000 rows is never timed.
MemoryRowSource& listingRows() {
    static MemoryRowSource rows = [] {
        const QStringList surnames = {"Иванов", "Петрова", "Сидоренко", "Кузнецова", "Смирнов",
                                      "Попова", "Лебедев", "Козлова",   "Новиков",   "Морозова"};
        MemoryRowSource r({{"N_kurs", FieldType::Float},
                           {"Fio", FieldType::String, 25},
                           {"Naim", FieldType::String, 35},
                           {"Date_p", FieldType::Date},
                           {"Cena_v", FieldType::Float, 0, true}});
        // Each row is derived from its index i. For i = 1500: N_kurs is 1000 + 1500 % 977 = 1523,
        // Naim is "Процедура номер 001" (1500 / 1000, padded to three digits), Date_p is 1
        // November 2009 plus 1500 % 30 = 0 days, and Cena_v is 100 + (1500 % 57) * 2.5 = 100 + 18
        // * 2.5 = 145. Naim changes only every 1000 rows, so the rows fall into 200 consecutive
        // runs of equal Naim.
        for (int i = 0; i < kLines; ++i)
            r.append({Value::real(1000 + i % 977),
                      Value::text(surnames[i % surnames.size()] +
                                  QStringLiteral(" А.Б. %1").arg(i % 331)),
                      Value::text(
                          QStringLiteral("Процедура номер %1").arg(i / 1000, 3, 10, QChar(u'0'))),
                      Value::date(QDate(2009, 11, 1).addDays(i % 30)),
                      Value::real(100 + (i % 57) * 2.5)});
        return r;
    }();
    return rows;
}

// Laid out as the procedures listing.
ReportTemplate listing() {
    ReportTemplate t;
    // QRGroup1 breaks the detail rows on Naim and closes each run with footer QRBand1, whose
    // totals are the sum of Cena_v and the count of that run's rows.
    t.bands = {
        {"rjkb",
         BandKind::Title,
         mm(21.96),
         {.bottom = true},
         {},
         {},
         {ReportItem::text("QRLabel1", mm(67.73), mm(14.82), arial(10),
                           "Количество отпущенных процедур"),
          ReportItem::dateStamp("QRSysData1", mm(175.68), mm(10.58), arial(6))}},
        {"QRBand2",
         BandKind::ColumnHeader,
         mm(2.65),
         {.bottom = true},
         {},
         {},
         {ReportItem::text("QRLabel2", mm(8.47), 0, arial(6, Italic), "Наименование"),
          ReportItem::text("QRLabel4", mm(121.71), 0, arial(6, Italic), "Дата"),
          ReportItem::text("QRLabel5", mm(156.63), 0, arial(6, Italic), "Цена"),
          ReportItem::text("QRLabel8", mm(74.08), 0, arial(6), "Ф.И.О пациента")}},
        {"QRGroup1", BandKind::GroupHeader, mm(2.91), {}, "Query9.Naim", "QRBand1", {}},
        {"QRBand3",
         BandKind::Detail,
         mm(2.65),
         {},
         {},
         {},
         {ReportItem::field("QRDBText1", mm(8.47), 0, arial(6), "Naim"),
          ReportItem::field("QRDBText3", mm(120.65), 0, arial(6), "Date_p"),
          ReportItem::field("QRDBText4", mm(158.75), 0, arial(6), "Cena_v"),
          ReportItem::field("QRDBText2", mm(78.32), 0, arial(6), "Fio")}},
        {"QRBand1",
         BandKind::GroupFooter,
         mm(2.65),
         {.top = true},
         {},
         {},
         {ReportItem::total("QRExpr1", mm(167.22), mm(0.26), arial(6, Italic), "SUM(Query9.Cena_v)",
                            "00.00 руб"),
          ReportItem::total("QRExpr2", mm(19.05), mm(0.26), arial(6, Italic), "COUNT"),
          ReportItem::text("QRLabel3", mm(8.47), mm(0.26), arial(6, Italic), "кол-во")}},
    };
    return t;
}

// Built once and shared by both PDF benchmarks. The first call comes before their timed loops, so
// building the report never counts against page drawing.
const Document& builtListing() {
    static const Document doc = buildReport(listing(), listingRows());
    return doc;
}

// A fresh document and builder each iteration. Building goes in steps of 10 until the first page
// is reported done, or until step returns false.
void BM_TimeToFirstPage(benchmark::State& state) {
    const ReportTemplate t = listing();
    for (auto _ : state) {
        Document doc(t.page.paperWidth, t.page.paperLength);
        ReportBuilder builder(t, listingRows(), doc);
        bool first = false;
        builder.onPageDone([&](int) { first = true; });
        builder.start();
        while (!first && builder.step(10)) {
        }
        benchmark::DoNotOptimize(doc.pageCount());
    }
}
BENCHMARK(BM_TimeToFirstPage)->Unit(benchmark::kMillisecond);

// Unlike BM_TimeToFirstPage, this runs the builder until step returns false. Steps are larger
// here, to keep per-step overhead out of the rate.
void BM_BuildListing(benchmark::State& state) {
    const ReportTemplate t = listing();
    std::size_t pages = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        Document doc(t.page.paperWidth, t.page.paperLength);
        ReportBuilder builder(t, listingRows(), doc);
        builder.start();
        while (builder.step(1000)) {
        }
        // Pages add up over all iterations and are divided by the iteration count below.
        // bytes_per_page comes from the last iteration alone.
        pages += static_cast<std::size_t>(doc.pageCount());
        bytes = doc.bytes() / static_cast<std::size_t>(doc.pageCount());
    }
    state.counters["pages"] = static_cast<double>(pages) / static_cast<double>(state.iterations());
    // kIsRate divides the total page count by the measured time, giving pages made per second.
    state.counters["pages_per_s"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
    state.counters["bytes_per_page"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildListing)->Unit(benchmark::kMillisecond)->Iterations(3);

// Zero margins, so the page layout adds no offset to the sheet transform used by both PDF
// benchmarks.
QPageLayout a4() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
}

// The engine's PDF output: fills, boxes, lines and text, as printed.
void BM_PdfThroughRenderer(benchmark::State& state) {
    const Document& doc = builtListing();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // Writing into an in-memory buffer keeps file input and output out of the comparison.
        QPdfWriter writer(&buffer);
        writer.setPageLayout(a4());
        PageOutput out(writer, doc);
        for (int i = 0; i < kPdfPages; ++i)
            out.print(i);
        out.finish();
        // Overwritten each iteration; the figure kept is the size of the last PDF.
        state.counters["pdf_bytes"] = static_cast<double>(buffer.size());
    }
    state.counters["pages_per_s"] = benchmark::Counter(
        double(kPdfPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PdfThroughRenderer)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline: the same text runs, drawn on QPdfWriter directly.
void BM_PdfTextRunsDirect(benchmark::State& state) {
    const Document& doc = builtListing();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageLayout(a4());
        QPainter painter(&writer);
        std::vector<QFont> fonts;
        // One QFont per document font, made before any page is drawn, so that a primitive's aux
        // value indexes both this vector and doc.fonts().
        for (const PageFont& f : doc.fonts()) {
            QFont q = toQFont(f.face);
            q.setPointSizeF(f.face.pointSize * 254.0 / writer.logicalDpiY());
            fonts.push_back(q);
        }
        for (int i = 0; i < kPdfPages; ++i) {
            // The writer opens its first page by itself, so a new page is started only before the
            // second page and each later one.
            if (i > 0)
                writer.newPage();
            // The sheet transform is set again for every page.
            painter.setTransform(PageRenderer::sheetTransform(writer));
            const Page& page = doc.page(i);
            for (const Primitive& p : page.primitives()) {
                // Fills, boxes and lines are skipped; drawing only the text is what makes this the
                // baseline.
                if (p.kind != PrimitiveKind::Text)
                    continue;
                painter.setFont(fonts[p.aux]);
                // drawText places text by its baseline, so the primitive's y is moved down by the
                // font's ascent.
                painter.drawText(QPointF(p.x, p.y + doc.fonts()[p.aux].ascent),
                                 page.text(p).toString());
            }
        }
        painter.end();
        state.counters["pdf_bytes"] = static_cast<double>(buffer.size());
    }
    state.counters["pages_per_s"] = benchmark::Counter(
        double(kPdfPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PdfTextRunsDirect)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Defaults to the offscreen platform so the benchmark runs without a display; a platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Fonts are registered after the application object exists, before any template or row is
    // made.
    registerReportFonts();
    // Fills the shared rows now, outside any benchmark's timing.
    listingRows();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
