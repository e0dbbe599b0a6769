/*
 * Checks that the report builder turns a band template and in-memory rows into the expected pages,
 * judged by the dumpPage and dumpDocument text, by the texts on each page and by band heights.
 * listing() and row() build a grouped listing whose bands all differ in height, so bandHeights
 * alone shows which bands landed on each page. Most tests call buildReport in one go. The stepping
 * tests drive ReportBuilder directly: start(), then step(n) until it returns false, or stop(). The
 * last suite spoils one part of the template or source and expects the builder's constructor to
 * throw a ReportError with an exact message.
 */
#include "reports/engine/memory_row_source.h"
#include "reports/engine/page_dump.h"
#include "reports/engine/report_builder.h"
#include "reports/engine/report_error.h"
#include "reports/engine/report_fonts.h"

#include "data/display_text.h"

#include <QFontMetricsF>
#include <QImage>

#include "document_texts.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace reports;
using data::FieldDef;
using data::FieldType;
using data::Value;

namespace {

// Column order must match the values row() builds, one per column; the listing's Sum total adds
// Cena_v.
std::vector<FieldDef> listingColumns() {
    return {
        {"Naim", FieldType::String, 35}, {"Fio", FieldType::String, 25},
        {"Date_p", FieldType::Date},     {"Cena_v", FieldType::Float, 0, true},
        {"Kol", FieldType::Integer},
    };
}

// Only the name, price and count vary; Fio and Date_p are fixed. A default Value() as price stands
// for a NULL price.
MemoryRowSource::Row row(const QString& name, const Value& price, int kol = 1) {
    return {Value::text(name), Value::text("Иванов"), Value::date(QDate(2009, 11, 5)), price,
            Value::integer(kol)};
}

// A period listing cut down to what the tests look at; band heights differ
// so that a page's fills tell which bands it holds.
ReportTemplate listing() {
    ReportTemplate t;
    // Tests address bands by index (0 Title, 1 Head, 2 Group, 3 Line, 4 Foot) and items within a
    // band by index, so reordering either breaks them. The group band groups on Naim and finds its
    // footer by the name "Foot".
    t.bands = {
        {"Title",
         BandKind::Title,
         200,
         {.bottom = true},
         {},
         {},
         {ReportItem::text("Caption", 500, 100, arial(10, Bold), "Отчёт"),
          ReportItem::field("FirstName", 500, 150, arial(10), "Naim")}},
        {"Head",
         BandKind::ColumnHeader,
         40,
         {.bottom = true},
         {},
         {},
         {ReportItem::text("HeadName", 50, 0, arial(6, Italic), "Наименование")}},
        {"Group", BandKind::GroupHeader, 20, {}, "Query9.Naim", "Foot", {}},
        {"Line",
         BandKind::Detail,
         30,
         {},
         {},
         {},
         {ReportItem::field("Name", 50, 0, arial(6), "Naim"),
          ReportItem::field("Price", 1500, 0, arial(6), "Cena_v")}},
        {"Foot",
         BandKind::GroupFooter,
         100,
         {.top = true},
         {},
         {},
         {ReportItem::field("LastName", 50, 3, arial(6, Italic), "Naim"),
          ReportItem::total("Count", 500, 3, arial(6, Italic), "COUNT"),
          ReportItem::total("Sum", 1600, 3, arial(6, Italic), "SUM(Query9.Cena_v)", "00.00 руб")}},
    };
    return t;
}

// Texts of one page, in paint order, with the page given zero-based.
constexpr auto texts = pageTexts;

// Expected heights of a run of equal bands, e.g. repeated(30, 82) for 82 detail lines.
std::vector<int> repeated(int value, int times) {
    return std::vector<int>(static_cast<std::size_t>(times), value);
}

// Concatenates the parts in order: joined({{200, 40}, {20}}) is {200, 40, 20}.
std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Expected prices go through the application's own currency formatting, so the tests do not depend
// on its exact text.
QString money(double v) {
    return data::display::currency(v);
}

} // namespace

TEST(ReportBuilder, PaintsFillThenItemsInCreationOrderThenFrameLines) {
    MemoryRowSource rows(listingColumns(), {row("Массаж", Value::real(100))});
    ReportTemplate t;
    t.bands = {{"Title",
                BandKind::Title,
                200,
                {true, true, true, true, 2},
                {},
                {},
                {ReportItem::text("Caption", 500, 50, arial(10, Bold), "Отчёт"),
                 ReportItem::rule("Shape", 794, 0, 3, 200),
                 ReportItem::field("Name", 20, -5, arial(8), "Naim"),
                 ReportItem::text("Over", 790, 100, arial(8), "Поверх")}}};

    const Document doc = buildReport(t, rows);

    ASSERT_EQ(doc.pageCount(), 1);
    // A text's white box is painted where it covers something: the band
    // above it, or an item painted before it.
    auto box = [&](int i) {
        // A white box is expected to cover exactly its text's rectangle, so box(4) and box(6)
        // build the expected fill line from the text primitives that follow the boxes at indices 3
        // and 5.
        const Primitive& p = doc.page(0).primitives()[static_cast<std::size_t>(i)];
        return QStringLiteral("fill %1,%2 %3x%4\n").arg(p.x).arg(p.y).arg(p.w).arg(p.h);
    };
    // Positions are band-relative plus the 100,100 page margin. Caption at 500,50 lands at
    // 600,150. Name at 20,-5 lands at 120,95, sticking out above the band, hence its box. Over
    // covers the rule, hence its box. The 2-point frame prints as 0.71mm and comes after every
    // item.
    EXPECT_EQ(dumpPage(doc, 0, {.textBoxes = false}),
              "fill 100,100 1900x200\n"
              "text 600,150 \"Отчёт\" Arial 10 bold\n"
              "rule 894,100 3x200\n" +
                  box(4) + "text 120,95 \"Массаж\" Arial 8\n" + box(6) +
                  "text 890,200 \"Поверх\" Arial 8\n"
                  "line top 100,100 len 1900 0.71mm\n"
                  "line bottom 100,300 len 1900 0.71mm\n"
                  "line left 100,100 len 200 0.71mm\n"
                  "line right 2000,100 len 200 0.71mm\n");
}

TEST(ReportBuilder, TextBoxIsAsWideAsTheTextAndAsHighAsTheFont) {
    MemoryRowSource rows(listingColumns(), {row("Массаж", Value::real(100))});
    ReportTemplate t;
    t.bands = {{"Title",
                BandKind::Title,
                200,
                {},
                {},
                {},
                {ReportItem::text("Short", 0, 0, arial(10), "Всего:"),
                 ReportItem::text("Long", 0, 100, arial(10), "Всего: и ещё немного")}}};

    const Document doc = buildReport(t, rows);
    const auto& prims = doc.page(0).primitives();
    // The band fill at index 0 and the two texts at 1 and 2; neither text gets a white box.
    ASSERT_EQ(prims.size(), 3u);

    // Measured at 2540 dpi, where one dot is a hundredth of a millimetre.
    QImage device(1, 1, QImage::Format_Mono);
    device.setDotsPerMeterX(100000);
    device.setDotsPerMeterY(100000);
    const QFontMetricsF metrics(toQFont(arial(10)), &device);
    for (int i : {1, 2}) {
        const Primitive& p = prims[static_cast<std::size_t>(i)];
        const QString text = doc.page(0).text(p).toString();
        SCOPED_TRACE(text.toStdString());
        // Dots divided by 10 give document units, rounded up. An advance of 1234.5 dots gives 124;
        // the 1e-6 keeps an exact 1230 at 123 despite floating error.
        EXPECT_EQ(p.w, static_cast<int>(std::ceil(metrics.horizontalAdvance(text) / 10 - 1e-6)));
        EXPECT_EQ(p.h, static_cast<int>(std::ceil((metrics.ascent() + metrics.descent()) / 10)));
        // p.aux indexes the document's font table, whose ascent is kept in document units without
        // rounding.
        EXPECT_NEAR(doc.fonts()[p.aux].ascent, metrics.ascent() / 10, 1e-9);
    }
    EXPECT_GT(prims[2].w, prims[1].w);
}

TEST(ReportBuilder, FooterTotalsRunFromTheFirstRowAndFooterShowsItsGroupsLastRow) {
    // Groups of 2, 3 and 1 rows; keys differ only in letter case for two of them.
    MemoryRowSource rows(listingColumns(), {
                                               row("Арбуз", Value::real(100)),
                                               row("Арбуз", Value::real(100)),
                                               row("арбуз", Value::real(50)),
                                               row("арбуз", Value()),
                                               row("арбуз", Value::real(25.5)),
                                               row("Банан", Value::real(7)),
                                           });
    const Document doc = buildReport(listing(), rows);

    ASSERT_EQ(doc.pageCount(), 1);
    // Grouping is case-sensitive, so the groups have 2, 3 and 1 rows. Totals are not reset per
    // group: counts run 2, 5, 6 and sums 200, 275.50 (100+100+50+25.5; the NULL row counts but
    // adds nothing), 282.50, in the "00.00 руб" format. The title's field shows the first row's
    // name, each footer its group's last row.
    const std::vector<QString> expected = {
        "Отчёт", "Арбуз",     "Наименование", "Арбуз", money(100),   "Арбуз", money(100),
        "Арбуз", "2",         "200,00 руб",   "арбуз", money(50),    "арбуз", /* NULL price prints
                                                                                 nothing */
        "арбуз", money(25.5), "арбуз",        "5",     "275,50 руб", "Банан", money(7),
        "Банан", "6",         "282,50 руб",
    };
    EXPECT_EQ(texts(doc, 0), expected);
    // Title, column header, then per group: header, details, footer.
    EXPECT_EQ(bandHeights(doc, 0),
              joined({{200, 40}, {20, 30, 30, 100}, {20, 30, 30, 30, 100}, {20, 30, 100}}));
}

TEST(ReportBuilder, NoRowsPrintTitleOneEmptyDetailAndSummary) {
    MemoryRowSource rows(listingColumns());
    ReportTemplate t = listing();
    // A frame and a rule give the otherwise empty detail band something to print.
    t.bands[3].frame = {.bottom = true, .left = true, .right = true};
    t.bands[3].items.push_back(ReportItem::rule("Shape", 794, 0, 3, 30));
    t.bands.push_back(
        {"Total",
         BandKind::Summary,
         50,
         {},
         {},
         {},
         {ReportItem::total("Count", 800, 10, arial(10), "COUNT"),
          ReportItem::total("Sum", 1100, 10, arial(10), "SUM(Query9.Cena_v)", "00.00 руб"),
          ReportItem::total("Kol", 1500, 10, arial(10), "SUM(Query9.Kol)")}});

    const Document doc = buildReport(t, rows);

    ASSERT_EQ(doc.pageCount(), 1);
    // The group header and footer are absent. The detail's fields print nothing, leaving its fill,
    // rule and frame lines. Every total is zero in its own format. One-point frame lines print as
    // 0.35mm.
    EXPECT_EQ(dumpPage(doc, 0, {.textBoxes = false}), "fill 100,100 1900x200\n"
                                                      "text 600,200 \"Отчёт\" Arial 10 bold\n"
                                                      "line bottom 100,300 len 1900 0.35mm\n"
                                                      "fill 100,300 1900x30\n"
                                                      "rule 894,300 3x30\n"
                                                      "line bottom 100,330 len 1900 0.35mm\n"
                                                      "line left 100,300 len 30 0.35mm\n"
                                                      "line right 2000,300 len 30 0.35mm\n"
                                                      "fill 100,330 1900x50\n"
                                                      "text 900,340 \"0\" Arial 10\n"
                                                      "text 1200,340 \"00,00 руб\" Arial 10\n"
                                                      "text 1600,340 \"0\" Arial 10\n");
}

TEST(ReportBuilder, LongReportRepeatsColumnHeaderOnlyAndMovesFooterWhole) {
    MemoryRowSource rows(listingColumns());
    // 82 lines of A leave 50 of the 100 the footer needs: it moves to page 2.
    for (int i = 0; i < 82; ++i)
        rows.append(row("A", Value::real(1)));
    // B runs from page 2 onto page 3, where its header is not repeated.
    for (int i = 0; i < 100; ++i)
        rows.append(row("B", Value::real(1)));

    const Document doc = buildReport(listing(), rows);

    ASSERT_EQ(doc.pageCount(), 3);
    // Page 1 fills 200+40+20+82·30 = 2720 units and page 2 fills 40+100+20+87·30 = 2770, so the
    // remaining 13 of B's 100 lines and its footer go to page 3.
    EXPECT_EQ(bandHeights(doc, 0), joined({{200, 40, 20}, repeated(30, 82)}));
    EXPECT_EQ(bandHeights(doc, 1), joined({{40, 100, 20}, repeated(30, 87)}));
    EXPECT_EQ(bandHeights(doc, 2), joined({{40}, repeated(30, 13), {100}}));
    // Every page starts at the top margin; the footer of A is whole on page 2.
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(doc.page(p).primitives().front().y, 100) << p;
    const std::vector<QString> all = allTexts(doc);
    // The title prints once, on page 1; each later page opens with the repeated column header.
    EXPECT_EQ(std::count(all.begin(), all.end(), "Отчёт"), 1);
    EXPECT_EQ(texts(doc, 1).front(), "Наименование");
    EXPECT_EQ(texts(doc, 2).front(), "Наименование");
    const std::vector<QString> last = texts(doc, 2);
    // Counts and sums run over all 182 rows, so B's footer shows 182 rather than its own 100.
    EXPECT_EQ(std::vector<QString>(last.end() - 3, last.end()),
              (std::vector<QString>{"B", "182", "182,00 руб"}));
}

TEST(ReportBuilder, BandTallerThanAPagePrintsWhereItStands) {
    MemoryRowSource rows(listingColumns(), {row("A", Value::real(1)), row("B", Value::real(1))});
    ReportTemplate t;
    t.bands = {{"Title", BandKind::Title, 200, {}, {}, {}, {}},
               {"Head", BandKind::ColumnHeader, 2000, {}, {}, {}, {}},
               {"Line", BandKind::Detail, 1000, {}, {}, {}, {}},
               {"Total", BandKind::Summary, 3000, {}, {}, {}, {}}};

    const Document doc = buildReport(t, rows);

    // A detail that does not fit under the repeated header prints below it
    // all the same, and the summary, taller than any page, where it stands.
    ASSERT_EQ(doc.pageCount(), 3);
    EXPECT_EQ(bandHeights(doc, 0), (std::vector<int>{200, 2000}));
    EXPECT_EQ(bandHeights(doc, 1), (std::vector<int>{2000, 1000}));
    EXPECT_EQ(bandHeights(doc, 2), (std::vector<int>{2000, 1000, 3000}));
    // The summary starts below the repeated header and the second detail: 100 + 2000 + 1000 =
    // 3100.
    EXPECT_EQ(doc.page(2).primitives().back().y, 3100);
}

TEST(ReportBuilder, KeylessGroupMakesOneGroupOfTheWholeReport) {
    MemoryRowSource rows(listingColumns(), {row("A", Value::real(1)), row("B", Value::real(2)),
                                            row("C", Value::real(3))});
    ReportTemplate t = listing();
    // An empty key means no group breaks: one header before all rows and one footer after them.
    t.bands[2].groupKey.clear();

    const Document doc = buildReport(t, rows);

    EXPECT_EQ(bandHeights(doc, 0), (std::vector<int>{200, 40, 20, 30, 30, 30, 100}));
    const std::vector<QString> all = texts(doc, 0);
    // The footer shows the last row C, a count of 3, and 1+2+3 = 6 in the 00.00 format.
    EXPECT_EQ(std::vector<QString>(all.end() - 3, all.end()),
              (std::vector<QString>{"C", "3", "06,00 руб"}));
}

TEST(ReportBuilder, EveryRunStartsWithZeroTotals) {
    MemoryRowSource rows(listingColumns(), {row("A", Value::real(10)), row("B", Value::real(5))});
    const ReportTemplate t = listing();
    Document doc;
    ReportBuilder builder(t, rows, doc);

    builder.start();
    while (builder.step(1)) {
    }
    const QString firstRun = dumpDocument(doc);
    // Calling start() again on the same builder and document must clear both the pages and the
    // running totals; otherwise the sum would read 30,00 instead of 15,00 (10+5).
    builder.start();
    while (builder.step(1)) {
    }

    EXPECT_EQ(dumpDocument(doc), firstRun);
    EXPECT_EQ(dumpDocument(buildReport(t, rows)), firstRun);
    EXPECT_TRUE(firstRun.contains("\"15,00 руб\""));
}

TEST(ReportBuilder, ThickFrameLineBelowTheBandIsLeftForTheNextBandToCover) {
    MemoryRowSource rows(listingColumns(), {row("A", Value::real(10))});
    ReportTemplate t = listing();
    t.bands[2].height = 5;
    t.bands[2].frame = {.top = true, .widthPoints = 2};

    const QString dump = dumpPage(buildReport(t, rows), 0, {.textBoxes = false});

    // The group band sits at 100+200+40 = 340 and is only 5 high, less than the 2-point line. The
    // next band's fill at 345 is painted after that line, so it covers the part hanging below.
    EXPECT_TRUE(dump.contains("fill 100,340 1900x5\n"
                              "line top 100,340 len 1900 0.71mm\n"
                              "fill 100,345 1900x30\n"))
        << dump.toStdString();
}

TEST(ReportBuilder, FieldTextFollowsTheColumnType) {
    std::vector<FieldDef> columns = {
        {"Price", FieldType::Float, 0, true}, {"Card", FieldType::Float},
        {"Count", FieldType::Integer},        {"Day", FieldType::Date},
        {"Name", FieldType::String},          {"Empty", FieldType::Float, 0, true},
    };
    MemoryRowSource rows(columns,
                         {{Value::real(1234.5), Value::real(12.5), Value::integer(42),
                           Value::date(QDate(2009, 11, 5)), Value::text("Душ Шарко"), Value()}});
    ReportTemplate t;
    Band detail{"Line", BandKind::Detail, 40, {}, {}, {}, {}};
    for (const FieldDef& c : columns)
        detail.items.push_back(ReportItem::field(c.name, 0, 0, reportFont, c.name));
    t.bands = {detail};

    const Document doc = buildReport(t, rows);

    // A Float column with the flag set prints as money and a plain Float with a decimal comma. The
    // empty Value in Empty prints no text, so six items give five texts.
    EXPECT_EQ(texts(doc, 0),
              (std::vector<QString>{money(1234.5), "12,5", "42",
                                    data::display::shortDate(QDate(2009, 11, 5)), "Душ Шарко"}));
    // reportFont, used for every item here, is expected to be Arial 10.
    EXPECT_EQ(doc.fonts().front().face, arial(10));
}

TEST(ReportBuilder, DateStampPrintsToday) {
    MemoryRowSource rows(listingColumns());
    ReportTemplate t;
    t.bands = {{"Title",
                BandKind::Title,
                100,
                {},
                {},
                {},
                {ReportItem::dateStamp("Today", 0, 0, arial(6))}}};

    // The stamp is filled at build time with the current date in short form.
    EXPECT_EQ(texts(buildReport(t, rows), 0),
              std::vector<QString>{data::display::shortDate(QDate::currentDate())});
}

TEST(ReportBuilder, StepsReportProgressAndCanBeStopped) {
    MemoryRowSource rows(listingColumns());
    for (int i = 0; i < 1000; ++i)
        rows.append(row(QString::number(i / 10), Value::real(1)));
    const ReportTemplate t = listing();
    Document doc;
    ReportBuilder builder(t, rows, doc);
    std::vector<int> done;
    builder.onPageDone([&](int page) { done.push_back(page); });

    builder.start();
    EXPECT_EQ(builder.progress(), 0);
    EXPECT_TRUE(builder.step(250));
    // Progress is the percentage of rows read: 250 of 1000 gives 25.
    EXPECT_EQ(builder.progress(), 25);
    EXPECT_EQ(builder.rowsRead(), 250);
    builder.stop();

    EXPECT_TRUE(builder.isStopped());
    // After stop(), step returns false without reading any further: the source's reads stay at
    // 250.
    EXPECT_FALSE(builder.step(250));
    EXPECT_EQ(rows.reads(), 250);
    EXPECT_FALSE(done.empty());
    // Pages are reported only when finished, so the page still being filled at the stop is not
    // among them.
    EXPECT_LT(done.back(), doc.pageCount());
}

TEST(ReportBuilder, ReportsEveryPageOnceWhenComplete) {
    MemoryRowSource rows(listingColumns());
    for (int i = 0; i < 300; ++i)
        rows.append(row("A", Value::real(1)));
    const ReportTemplate t = listing();
    Document doc;
    ReportBuilder builder(t, rows, doc);
    std::vector<int> done;
    builder.onPageDone([&](int page) { done.push_back(page); });
    builder.start();
    while (builder.step(7)) {
    }
    EXPECT_TRUE(builder.isFinished());
    EXPECT_EQ(builder.progress(), 100);
    ASSERT_EQ(doc.pageCount(), 4);
    // Each page is reported exactly once, in order, including the last one when the run completes.
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3}));
}

// spoil breaks the template or the source before the builder is made; message is the exact text
// the ReportError must carry.
struct TemplateErrorCase {
    const char* name;
    std::function<void(ReportTemplate&, MemoryRowSource&)> spoil;
    QString message;
};

void PrintTo(const TemplateErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportBuilderRefuses : public testing::TestWithParam<TemplateErrorCase> {};

TEST_P(ReportBuilderRefuses, WithAClearMessage) {
    MemoryRowSource rows(listingColumns(), {row("A", Value::real(1))});
    ReportTemplate t = listing();
    GetParam().spoil(t, rows);
    Document doc;
    // Validation happens in the constructor; reaching FAIL means it accepted the spoiled input.
    try {
        ReportBuilder builder(t, rows, doc);
        FAIL() << "no error";
    } catch (const ReportError& e) {
        EXPECT_EQ(e.message(), GetParam().message);
    }
}

// Indices follow listing(): bands[3].items[0] is the Name field, bands[4].items[1] and [2] are the
// Count and Sum totals, and bands[2] is the group band.
INSTANTIATE_TEST_SUITE_P(
    Template, ReportBuilderRefuses,
    testing::Values(
        TemplateErrorCase{"ClosedRowSource",
                          [](ReportTemplate&, MemoryRowSource& r) { r.setOpen(false); },
                          "Набор данных отчёта закрыт."},
        TemplateErrorCase{
            "UnknownField",
            [](ReportTemplate& t, MemoryRowSource&) { t.bands[3].items[0].content = "Nam"; },
            "Элемент Name: столбец «Nam» не найден в наборе данных."},
        TemplateErrorCase{"UnknownSumColumn",
                          [](ReportTemplate& t, MemoryRowSource&) {
                              t.bands[4].items[2].content = "SUM(Query9.SUM OF Cena_v)";
                          },
                          "Элемент Sum: столбец «Query9.SUM OF Cena_v» не найден в наборе данных."},
        TemplateErrorCase{
            "SumOfText",
            [](ReportTemplate& t, MemoryRowSource&) { t.bands[4].items[2].content = "SUM(Naim)"; },
            "Элемент Sum: столбец «Naim» не числовой, его нельзя суммировать."},
        TemplateErrorCase{"BadExpression",
                          [](ReportTemplate& t, MemoryRowSource&) {
                              t.bands[4].items[1].content = "AVG(Cena_v)";
                          },
                          "Элемент Count: неверное выражение «AVG(Cena_v)»."},
        TemplateErrorCase{
            "UnknownGroupKey",
            [](ReportTemplate& t, MemoryRowSource&) { t.bands[2].groupKey = "Query9.Mask"; },
            "Полоса Group: столбец группы «Query9.Mask» не найден в наборе данных."},
        TemplateErrorCase{
            "MissingFooter",
            [](ReportTemplate& t, MemoryRowSource&) { t.bands[2].footerName = "QRBand9"; },
            "Полоса Group: полоса итога группы «QRBand9» не найдена."},
        TemplateErrorCase{
            "TwoDetails",
            [](ReportTemplate& t, MemoryRowSource&) { t.bands.push_back(t.bands[3]); },
            "В отчёте больше одной полосы вида «строка данных»."},
        TemplateErrorCase{"NegativeHeight",
                          [](ReportTemplate& t, MemoryRowSource&) { t.bands[0].height = -1; },
                          "Полоса Title: неверная высота -1."}),
    [](const testing::TestParamInfo<TemplateErrorCase>& info) { return info.param.name; });
