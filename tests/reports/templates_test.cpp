// The seven report templates on real queries over a small clinic database:
// what their pages hold, where, and how their launch steps behave.
#include "templates_fixture.h"

#include "data/display_text.h"
#include "data/errors.h"
#include "reports/engine/page_dump.h"
#include "reports/preview/preview_window.h"
#include "reports/templates/card_statement.h"
#include "reports/templates/period_listings.h"
#include "reports/templates/period_summaries.h"

#include "document_texts.h"
#include "support/qt_printers.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace reports;

namespace {

// Counts whole-string matches only, so a different case or a text with extra spaces counts as
// another text; for example "Массаж" and "массаж" never match each other.
int countOf(const std::vector<QString>& texts, const QString& text) {
    return int(std::count(texts.begin(), texts.end(), text));
}

// True when the list holds at least one element exactly equal to the text.
bool contains(const std::vector<QString>& texts, const QString& text) {
    return countOf(texts, text) > 0;
}

// Counts the primitives of one kind on a single page, which must be a valid page index of the
// document; the empty-statement and summary tests use it to count rules and frame lines.
int countKind(const Document& doc, int page, PrimitiveKind kind) {
    const auto& prims = doc.page(page).primitives();
    return int(std::count_if(prims.begin(), prims.end(),
                             [&](const Primitive& p) { return p.kind == kind; }));
}

// Every page's dump without text boxes, today's date written as <дата>.
QString dump(const Document& doc) {
    // Every occurrence of today's short date becomes the placeholder, so a stored dump stays equal
    // from day to day; a data date that happens to equal today would be masked too.
    return dumpDocument(doc, {.textBoxes = false})
        .replace(data::display::shortDate(QDate::currentDate()), QStringLiteral("<дата>"));
}

// Empty lines are dropped, so each element is one whole dump line that can be looked up with
// contains or filter.
QStringList dumpLines(const Document& doc) {
    return dump(doc).split(u'\n', Qt::SkipEmptyParts);
}

// Formats through the same display helper the reports use, so an expected amount follows the same
// locale and currency rules as the page.
QString money(double v) {
    return data::display::currency(v);
}
// The same formatter the dump masking uses, so expected dates match printed ones exactly.
QString shortDate(const QDate& d) {
    return data::display::shortDate(d);
}

} // namespace

// ------------------------------------------------------------ layouts

// Each report's first page on one small data set, compared with its stored
// dump: every band and item at its place, with its frame, font and text.
// PROCDESK_WRITE_DUMPS=1 writes the dumps anew for review.
struct LayoutCase {
    // Used both as the dump file name and as the instantiated test name.
    const char* name;
    // Makes and opens one report; it is called inside the test body, after SetUp, so the report's
    // queries reach this test's database.
    std::function<std::unique_ptr<ClinicReport>()> open;
};

// Lets gtest print a case by its name instead of by its raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class TemplateLayouts : public ClinicDatabaseTest,
                        public testing::WithParamInterface<LayoutCase> {};

// Two cards and five assignments covering both rates and both kinds, all within the November 2009
// period the cases open.
TEST_P(TemplateLayouts, FirstPageMatchesItsDump) {
    transaction([&] {
        card(1001, "Иванов И. И.");
        card(1002, "Петрова А. Б.");
        adultProcedure(1001, "Массаж", day(3), 100);
        adultProcedure(1002, "Массаж", day(5), 150);
        childrensProcedure(1001, "Душ Шарко", day(4), 60);
        adultService(1001, "Анализ крови", day(6), 200);
        childrensService(1002, "Анализ крови", day(7), 80);
    });
    const std::unique_ptr<ClinicReport> report = GetParam().open();
    const QString actual = dump(report->build());

    // The stored dump sits under the fixtures directory, named after the case; for example
    // QuickReport3 reads templates/QuickReport3.dump.
    const QString file =
        QStringLiteral(PROCDESK_FIXTURES_DIR "/templates/%1.dump").arg(GetParam().name);
    // Only the exact value "1" rewrites the file; the dump is written before it is read back, so
    // in that mode the comparison below passes and the written files must be checked by hand.
    if (qEnvironmentVariable("PROCDESK_WRITE_DUMPS") == QLatin1String("1")) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(actual.toUtf8());
    }
    QFile expected(file);
    // A missing dump file fails here with its path instead of comparing against empty text.
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly)) << file.toStdString();
    EXPECT_EQ(actual, QString::fromUtf8(expected.readAll()));
}

// The whole of November 2009, first to last day.
template <class Report> std::unique_ptr<ClinicReport> period() {
    auto r = std::make_unique<Report>();
    r->openFor(QDate(2009, 11, 1), QDate(2009, 11, 30));
    return r;
}

// The third argument names each instance after its case, so the test name and the dump file name
// agree.
INSTANTIATE_TEST_SUITE_P(
    Reports, TemplateLayouts,
    testing::Values(LayoutCase{"QuickReport2",
                               [] {
                                   // The card statement is opened by the card number given as
                                   // text.
                                   auto r = std::make_unique<TQuickReport2>();
                                   r->openFor(QStringLiteral("1001"));
                                   return std::unique_ptr<ClinicReport>(std::move(r));
                               }},
                    LayoutCase{"QuickReport3", period<TQuickReport3>},
                    LayoutCase{"QuickReport4", period<TQuickReport4>},
                    LayoutCase{"QuickReport5", period<TQuickReport5>},
                    LayoutCase{"QuickReport6",
                               [] {
                                   // The chosen-item listing takes a name and then the period.
                                   auto r = std::make_unique<TQuickReport6>();
                                   r->openFor(QStringLiteral("Массаж"), QDate(2009, 11, 1),
                                              QDate(2009, 11, 30));
                                   return std::unique_ptr<ClinicReport>(std::move(r));
                               }},
                    LayoutCase{"QuickReport9", period<TQuickReport9>},
                    LayoutCase{"QuickReport10", period<TQuickReport10>}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------ card statement

using CardStatement = ClinicDatabaseTest;

// Card 1001 has three adult lines, 100 + 150 + 250.5 = 500.5, which the footer shows; its
// children's 60 and card 1002's 999 must stay out.
TEST_F(CardStatement, ListsAndSumsOnlyTheCardsAdultAssignments) {
    transaction([&] {
        card(1001, "Иванов И. И.");
        card(1002, "Петрова А. Б.");
        adultProcedure(1001, "Массаж", day(3), 100);
        adultService(1001, "Анализ крови", day(4), 150);
        adultProcedure(1001, "Душ Шарко", day(5), 250.5);
        childrensProcedure(1001, "Ингаляция", day(6), 60);
        adultProcedure(1002, "Массаж", day(3), 999);
    });
    TQuickReport2 report;
    report.openFor(QStringLiteral("1001"));
    const Document doc = report.build();

    ASSERT_EQ(doc.pageCount(), 1);
    const QStringList lines = dumpLines(doc);
    // Title at the top margin, column header below its 38.89 mm, the keyless
    // group's 0.26 mm, then 3.70 mm lines; the footer after the third.
    for (const char* line :
         {"text 926,269 \"К А Р Т А  №\" Arial 14 bold", "text 1243,269 \"1001\" Arial 14 bold",
          "text 185,396 \"Ф.И.О. пациента \" Arial 10", "text 481,396 \"Иванов И. И.\" Arial 10",
          "text 1772,396 \"<дата>\" Arial 10", "text 142,489 \"Наименование\" Arial 8",
          "rule 894,489 3x37", "text 142,532 \"Массаж\" Arial 8",
          "text 142,569 \"Анализ крови\" Arial 8", "text 142,606 \"Душ Шарко\" Arial 8",
          "text 142,661 \"Количество\" Arial 10", "text 354,661 \"3\" Arial 10",
          "text 1201,661 \"Всего:\" Arial 10", "text 1328,661 \"500,50 руб\" Arial 10",
          "text 608,767 \"Медстатист ________________________\" Arial 10"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
    // Texts from every page, as collected by allTexts.
    const auto all = allTexts(doc);
    EXPECT_TRUE(contains(all, shortDate(day(3))));
    EXPECT_TRUE(contains(all, money(250.5)));
    // The children's line on the same card shows that the rate filter holds; the missing 999 shows
    // that the card filter holds.
    EXPECT_FALSE(contains(all, "Ингаляция"));
    EXPECT_FALSE(contains(all, money(999)));
}

// A total of 5 prints as "05,00 руб": the amount mask keeps two integer digits; the count is 1.
TEST_F(CardStatement, TotalBelowTenKeepsTwoIntegerDigits) {
    transaction([&] {
        card(7, "Сидоров П. П.");
        adultProcedure(7, "Кислородный коктейль", day(2), 5);
    });
    TQuickReport2 report;
    report.openFor(QStringLiteral("7"));
    const auto all = allTexts(report.build());
    EXPECT_TRUE(contains(all, "05,00 руб"));
    EXPECT_TRUE(contains(all, "1"));
}

// No adult assignment, or no such card: the title without number and name,
// one empty ruled line, and no count, total or signature.
TEST_F(CardStatement, WithoutAdultAssignmentsPrintsTheEmptyStatement) {
    transaction([&] {
        card(1001, "Иванов И. И.");
        childrensProcedure(1001, "Ингаляция", day(6), 60);
    });
    // Card 1001 has only a children's assignment and card 4242 does not exist; both must give the
    // same empty statement.
    for (const char* number : {"1001", "4242"}) {
        SCOPED_TRACE(number);
        TQuickReport2 report;
        report.openFor(QString::fromLatin1(number));
        const Document doc = report.build();
        ASSERT_EQ(doc.pageCount(), 1);
        // Only the captions and today's date print; the number and name fields stay empty and add
        // no text.
        EXPECT_EQ(pageTexts(doc, 0), (std::vector<QString>{"К А Р Т А  №", "Ф.И.О. пациента ",
                                                           shortDate(QDate::currentDate())}));
        // Title and one detail band with its frame lines and three rules.
        EXPECT_EQ(bandHeights(doc, 0), (std::vector<int>{389, 37}));
        // The single detail band still draws its three rules and four frame lines.
        EXPECT_EQ(countKind(doc, 0, PrimitiveKind::Rule), 3);
        EXPECT_EQ(countKind(doc, 0, PrimitiveKind::Line), 4);
    }
}

// A card number the query cannot take as a number fails when the query
// opens; the error reaches the caller, no preview opens, the query stays closed.
TEST_F(CardStatement, CardNumberThatIsNoNumberFailsToOpen) {
    transaction([&] {
        card(1001, "Иванов И. И.");
        adultProcedure(1001, "Массаж", day(3), 100);
    });
    TQuickReport2 report;
    // A valid number first leaves the query open, so the loop can show that a failing launch
    // closes it.
    report.openFor(QStringLiteral("1001"));
    ASSERT_TRUE(report.Query3->isOpen());
    // An empty string, digits followed by letters, and a blank each fail the conversion to a
    // number.
    for (const char* number : {"", "12a", " "}) {
        SCOPED_TRACE(number);
        try {
            report.launch(QString::fromLatin1(number));
            // Reached only when launch did not throw.
            ADD_FAILURE() << "no error";
        } catch (const data::ConversionError& e) {
            EXPECT_EQ(e.message(), "Could not convert variant of type (String) into type (Double)");
        }
        // After the first failure the query is closed, and later iterations check that it stays
        // closed.
        EXPECT_FALSE(report.Query3->isOpen());
        // No preview window may exist among the top-level widgets after a failed launch.
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<PreviewWindow*>(w), nullptr);
    }
}

// 63 lines fill page 1 to 1 mm above its bottom: the footer moves whole to
// page 2, which begins with the column header; 70 lines carry 7 over.
TEST_F(CardStatement, LongStatementRepeatsTheColumnHeaderAndMovesTheFooterWhole) {
    // The number of detail lines to insert and the band heights expected on page 2.
    struct Case {
        int lines;
        std::vector<int> page2Bands;
    };
    // With 63 lines, page 2 holds the repeated 37 header and the 198 footer; with 70 lines it
    // holds the header, the seven carried lines and the footer.
    for (const Case& c : {Case{63, {37, 198}}, Case{70, {37, 37, 37, 37, 37, 37, 37, 37, 198}}}) {
        SCOPED_TRACE(c.lines);
        // The database lives through the whole test, so both tables are emptied before the second
        // case to keep its card and lines from adding to the first's.
        m_db->exec(QStringLiteral("DELETE FROM oper"));
        m_db->exec(QStringLiteral("DELETE FROM fam"));
        transaction([&] {
            card(1001, "Иванов И. И.");
            for (int i = 0; i < c.lines; ++i)
                adultProcedure(1001, QStringLiteral("Процедура %1").arg(i), day(1 + i % 30), 10);
        });
        TQuickReport2 report;
        report.openFor(QStringLiteral("1001"));
        const Document doc = report.build();

        ASSERT_EQ(doc.pageCount(), 2);
        // The first page is the same in both cases: title 389, column header 37, group header 3,
        // then 63 lines of 37.
        std::vector<int> page1 = {389, 37, 3};
        page1.insert(page1.end(), 63, 37);
        EXPECT_EQ(bandHeights(doc, 0), page1);
        EXPECT_EQ(bandHeights(doc, 1), c.page2Bands);
        const auto second = pageTexts(doc, 1);
        ASSERT_FALSE(second.empty());
        EXPECT_EQ(second.front(), "Наименование");
        EXPECT_FALSE(contains(second, "К А Р Т А  №"));
        // The count in the footer on page 2 equals the number of inserted lines, so the count runs
        // over both pages.
        EXPECT_TRUE(contains(second, QString::number(c.lines)));
        EXPECT_TRUE(contains(second, "Медстатист ________________________"));
        // The footer is moved whole, so none of its captions print on page 1.
        EXPECT_FALSE(contains(pageTexts(doc, 0), "Количество"));
    }
}

// ------------------------------------------------------- period listings

using PeriodListings = ClinicDatabaseTest;

// Footer totals run from the first line of the report.
TEST_F(PeriodListings, ProceduresFootersShowRunningCountsAndSums) {
    // Adult procedures A 100, B 50 and A 100 are listed; the children's A at 70 and the adult
    // service A at 30 must stay out.
    transaction([&] {
        card(1, "Иванов И. И.");
        adultProcedure(1, "A", day(3), 100);
        adultProcedure(1, "B", day(4), 50);
        adultProcedure(1, "A", day(5), 100);
        childrensProcedure(1, "A", day(5), 70);
        adultService(1, "A", day(5), 30);
    });
    TQuickReport3 report;
    report.openFor(day(1), day(30));
    const Document doc = report.build();

    const auto all = allTexts(doc);
    EXPECT_EQ(countOf(all, "кол-во"), 2);
    EXPECT_EQ(countOf(all, "A"), 2);
    EXPECT_EQ(countOf(all, "B"), 1);
    // Group A, footer 2 / 200; group B, footer 3 / 250.
    const auto pos = [&](const QString& t) {
        return std::find(all.begin(), all.end(), t) - all.begin();
    };
    // The first footer, 200 = 100 + 100, precedes group B; the second, 250 = 200 + 50, follows it,
    // so totals are not reset per group.
    EXPECT_LT(pos("200,00 руб"), pos("B"));
    EXPECT_LT(pos("B"), pos("250,00 руб"));
    EXPECT_TRUE(contains(all, "2"));
    EXPECT_TRUE(contains(all, "3"));
    // Neither excluded price prints anywhere.
    EXPECT_FALSE(contains(all, money(70)));
    EXPECT_FALSE(contains(all, money(30)));
}

TEST_F(PeriodListings, ServiceAtTheChildrensRateIsCountedButNotSummed) {
    transaction([&] {
        card(1, "Иванов И. И.");
        card(2, "Петрова А. Б.");
        adultService(1, "Анализ крови", day(3), 200);
        childrensService(2, "Анализ крови", day(4), 80);
    });
    // The services listing holds both rates: both lines print, but only the adult price is shown
    // and summed.
    TQuickReport4 report;
    report.openFor(day(1), day(30));
    const Document doc = report.build();

    const auto all = allTexts(doc);
    EXPECT_EQ(countOf(all, "Анализ крови"), 2);
    EXPECT_EQ(countOf(all, money(200)), 1);
    EXPECT_FALSE(contains(all, money(80)));
    EXPECT_TRUE(contains(all, "2"));
    EXPECT_TRUE(contains(all, "200,00 руб"));
    // The children's line: patient and day, and nothing in the price column at 143.93 mm.
    const QStringList lines = dumpLines(doc);
    // Takes the first dump line with the patient's name in Arial 6, or an empty string when none
    // exists, which the assertion then rejects.
    const QString patient = lines.filter(QStringLiteral("\"Петрова А. Б.\" Arial 6")).value(0);
    ASSERT_TRUE(patient.startsWith(QLatin1String("text 777,"))) << patient.toStdString();
    // From a line like "text 777,612 ..." the second space-separated field is "777,612", and the
    // part after its comma is "612", the line's y.
    const QString y = patient.section(u' ', 1, 1).section(u',', 1);
    // The trailing space keeps the y from matching as a prefix, for example 61 against 612; no
    // text may sit in the price column on that line.
    EXPECT_EQ(lines.filter(QStringLiteral("text 1539,") + y + u' ').size(), 0);
    // Exactly one text sits at the day column on the same line.
    EXPECT_EQ(lines.filter(QStringLiteral("text 1201,") + y + u' ').size(), 1); // its day
}

TEST_F(PeriodListings, ChildrensProceduresTotalHasThreeIntegerDigits) {
    transaction([&] {
        card(1, "Иванов И. И.");
        childrensProcedure(1, "Ингаляция", day(3), 7);
        adultProcedure(1, "Ингаляция", day(3), 500);
    });
    // The children's listing prints a total of 7 as "007,00 руб" and leaves out the adult 500.
    TQuickReport5 report;
    report.openFor(day(1), day(30));
    const auto all = allTexts(report.build());
    EXPECT_TRUE(contains(all, "007,00 руб"));
    EXPECT_TRUE(contains(all, "всего:"));
    EXPECT_TRUE(contains(all, "cумма:"));
    EXPECT_FALSE(contains(all, money(500)));
}

TEST_F(PeriodListings, NamesDifferingInCaseFormSeparateGroups) {
    transaction([&] {
        card(1, "Иванов И. И.");
        adultProcedure(1, "Массаж", day(3), 100);
        adultProcedure(1, "массаж", day(4), 100);
        adultProcedure(1, "МАССАЖ", day(5), 100);
    });
    // Names that differ only in case form three groups, each with its own footer, and the running
    // total reaches 300.
    TQuickReport3 report;
    report.openFor(day(1), day(30));
    const auto all = allTexts(report.build());
    EXPECT_EQ(countOf(all, "кол-во"), 3);
    EXPECT_TRUE(contains(all, "300,00 руб"));
}

// Both ends of the period count; the time of a picker's value plays no part.
TEST_F(PeriodListings, PeriodIncludesBothDays) {
    transaction([&] {
        card(1, "Иванов И. И.");
        adultProcedure(1, "До", day(9), 1);
        adultProcedure(1, "Первый", day(10), 10);
        adultProcedure(1, "Последний", day(20), 20);
        adultProcedure(1, "После", day(21), 1);
    });
    TQuickReport3 report;
    // Start at 23:59 on day 10 and end at 0:00 on day 20; the items on both days still count, so
    // only the dates are compared; 10 + 20 = 30.
    report.openFor(QDateTime(day(10), QTime(23, 59)), QDateTime(day(20), QTime(0, 0)));
    const auto all = allTexts(report.build());
    EXPECT_TRUE(contains(all, "Первый"));
    EXPECT_TRUE(contains(all, "Последний"));
    EXPECT_FALSE(contains(all, "До"));
    EXPECT_FALSE(contains(all, "После"));
    EXPECT_TRUE(contains(all, "30,00 руб"));
}

// No rows: the title and one empty detail band, nothing else.
TEST_F(PeriodListings, PeriodWithoutRowsPrintsTitleAndOneEmptyLine) {
    // Every assignment falls on day 10, so each case below picks a period or name that matches
    // none of them.
    transaction([&] {
        card(1, "Иванов И. И.");
        adultProcedure(1, "Массаж", day(10), 100);
        childrensProcedure(1, "Ингаляция", day(10), 50);
        adultService(1, "Анализ крови", day(10), 200);
    });
    struct Case {
        const char* name;
        std::function<Document()> build;
        std::vector<int> bands;
    };
    // The reports live outside the lambdas, which capture them by reference; the chosen-item
    // report is opened again for each of its two cases.
    TQuickReport3 procedures;
    TQuickReport4 services;
    TQuickReport5 children;
    TQuickReport6 chosen;
    const std::vector<Case> cases = {
        {"first day after the last",
         [&] {
             // A reversed period, from day 20 back to day 1.
             procedures.openFor(day(20), day(1));
             return procedures.build();
         },
         {220, 27}},
        {"services, first day after the last",
         [&] {
             services.openFor(day(11), day(10));
             return services.build();
         },
         {241, 27}},
        {"children, no day in the period",
         [&] {
             // A period that starts the day after the only data day.
             children.openFor(day(11), day(30));
             return children.build();
         },
         {220, 27}},
        {"chosen, empty name",
         [&] {
             // An empty name matches no assignment.
             chosen.openFor(QString(), day(1), day(30));
             return chosen.build();
         },
         {262, 42}},
        {"chosen, name not given in the period",
         [&] {
             chosen.openFor(QStringLiteral("Массаж"), day(11), day(30));
             return chosen.build();
         },
         {262, 42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = c.build();
        ASSERT_EQ(doc.pageCount(), 1);
        // Each template gives its title and one empty detail band, with its own heights.
        EXPECT_EQ(bandHeights(doc, 0), c.bands);
        const auto all = allTexts(doc);
        EXPECT_FALSE(contains(all, "Массаж"));
        // The column header's caption is absent, so no header band is printed.
        EXPECT_FALSE(contains(all, "Наименование"));
    }
}

// The chosen name at the adult rate only, procedure or service alike.
TEST_F(PeriodListings, ChosenItemListsOneNameAtTheAdultRate) {
    // Only the two adult lines under the exact name count, 200 + 200.5 = 400.5; the children's 80,
    // the lower-case name and the other name at 1000 stay out.
    transaction([&] {
        card(1, "Иванов И. И.");
        card(2, "Петрова А. Б.");
        adultService(1, "Анализ крови", day(3), 200);
        adultService(2, "Анализ крови", day(4), 200.5);
        childrensService(2, "Анализ крови", day(5), 80);
        adultService(1, "анализ крови", day(5), 1000);
        adultService(1, "Массаж", day(5), 1000);
    });
    TQuickReport6 report;
    report.openFor(QStringLiteral("Анализ крови"), day(1), day(30));
    const auto all = allTexts(report.build());
    EXPECT_EQ(countOf(all, "Анализ крови"), 2);
    EXPECT_EQ(countOf(all, "ВСЕГО:"), 1);
    EXPECT_TRUE(contains(all, "400,50 руб"));
    EXPECT_FALSE(contains(all, money(80)));
    EXPECT_FALSE(contains(all, money(1000)));
}

// ------------------------------------------------------- period summaries

using PeriodSummaries = ClinicDatabaseTest;

// Массаж has two adult procedures, 100 + 150 = 250, and one children's procedure at 60, so its
// line shows 3; the adult service at 1000 belongs only to the services summary.
TEST_F(PeriodSummaries, LinePerNameWithCountAndBothSums) {
    transaction([&] {
        card(1, "Иванов И. И.");
        adultProcedure(1, "Массаж", day(3), 100);
        adultProcedure(1, "Массаж", day(4), 150);
        childrensProcedure(1, "Массаж", day(5), 60);
        adultService(1, "Массаж", day(5), 1000);
    });
    TQuickReport9 procedures;
    procedures.openFor(day(1), day(30));
    const Document doc = procedures.build();

    const QStringList lines = dumpLines(doc);
    // The line under the 27.52 mm title and the 4.76 mm column header.
    const int y = 100 + 275 + 48 + 3;
    for (const QString& line :
         {QStringLiteral("text 116,%1 \"Массаж\" Arial 8").arg(y),
          QStringLiteral("text 931,%1 \"3\" Arial 8").arg(y),
          QStringLiteral("text 1320,%1 \"%2\" Arial 8").arg(y).arg(money(250)),
          QStringLiteral("text 1640,%1 \"%2\" Arial 8").arg(y).arg(money(60)),
          QStringLiteral("text 896,%1 \"3\" Arial 10 bold italic").arg(100 + 275 + 48 + 48 + 16),
          QStringLiteral("text 1235,%1 \"250,00 руб\" Arial 10 bold italic")
              .arg(100 + 275 + 96 + 16),
          QStringLiteral("text 1640,%1 \"60,00 руб\" Arial 10 bold italic")
              .arg(100 + 275 + 96 + 16)})
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    // The service is absent from the procedures summary.
    EXPECT_FALSE(contains(allTexts(doc), money(1000)));

    TQuickReport10 services;
    services.openFor(day(1), day(30));
    const auto all = allTexts(services.build());
    // The services summary has one line, count 1 and adult sum 1000; with no children's service
    // its children's total prints as zero, "00,00 руб".
    EXPECT_TRUE(contains(all, "1"));
    EXPECT_TRUE(contains(all, "1000,00 руб"));
    EXPECT_TRUE(contains(all, "00,00 руб"));
    EXPECT_TRUE(contains(all, "сводный отчет по услугам"));
}

// A name given only at one rate leaves the other sum empty on its line and
// adds nothing to that total.
TEST_F(PeriodSummaries, NullSumPrintsEmptyAndAddsNothing) {
    transaction([&] {
        card(1, "Иванов И. И.");
        adultProcedure(1, "Массаж", day(3), 100);
        childrensProcedure(1, "Ингаляция", day(3), 40);
    });
    TQuickReport9 report;
    report.openFor(day(1), day(30));
    const auto all = allTexts(report.build());
    // Lines come in name order here, and each line's missing sum adds no text, so each line
    // contributes three texts; the totals are 40, 100 and a count of 2.
    EXPECT_EQ(all,
              (std::vector<QString>{"сводный отчет по процедурам", shortDate(QDate::currentDate()),
                                    "Наименование процедуры, услуги", "общее кол-во",
                                    "сумма (взрослые)", "сумма (детские)", "Ингаляция", "1",
                                    money(40), "Массаж", "1", money(100), "40,00 руб", "100,00 руб",
                                    "2", "Медстатист ____________________________", "Всего:"}));
}

// Only a service exists, so the procedures summary has no rows and its totals print as zero
// amounts and a count of 0.
TEST_F(PeriodSummaries, WithoutRowsPrintsZeroTotals) {
    transaction([&] {
        card(1, "Иванов И. И.");
        adultService(1, "Анализ крови", day(3), 100);
    });
    TQuickReport9 report;
    report.openFor(day(1), day(30));
    const Document doc = report.build();
    ASSERT_EQ(doc.pageCount(), 1);
    EXPECT_EQ(pageTexts(doc, 0),
              (std::vector<QString>{"сводный отчет по процедурам", shortDate(QDate::currentDate()),
                                    "00,00 руб", "00,00 руб", "0",
                                    "Медстатист ____________________________", "Всего:"}));
    // Title, the empty ruled line, the summary.
    EXPECT_EQ(bandHeights(doc, 0), (std::vector<int>{275, 48, 212}));
    // The empty ruled line and the summary draw four rules between them.
    EXPECT_EQ(countKind(doc, 0, PrimitiveKind::Rule), 4);
}

// ------------------------------------------------------------- launching

using Launching = ClinicDatabaseTest;

// The first visible preview among the top-level widgets, or null when there is none; hidden
// windows are skipped.
PreviewWindow* openPreview() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<PreviewWindow*>(w); p && p->isVisible())
            return p;
    return nullptr;
}

// Launching again while the preview is still building closes that preview
// and stops its build before the query is closed and opened anew.
TEST_F(Launching, LaunchWhilePreviewBuildsClosesItFirst) {
    transaction([&] {
        card(1, "Иванов И. И.");
        // 3000 lines keep the first build running for many steps; names repeat ten times each,
        // zero-padded, so for example i = 25 gives "Процедура 002".
        for (int i = 0; i < 3000; ++i)
            adultProcedure(1, QStringLiteral("Процедура %1").arg(i / 10, 3, 10, QChar(u'0')),
                           day(1 + i % 30), 10);
    });
    TQuickReport3 report;
    // Set inside the timer callbacks and checked only after the outer launch returns.
    bool firstWasBuilding = false;
    bool firstClosedBeforeSecond = false;
    // Runs inside the first preview, before its first build step.
    QTimer::singleShot(0, [&] {
        // QPointer turns null if the first window is deleted, so the check below holds whether the
        // window is destroyed or only closed.
        QPointer<PreviewWindow> first = openPreview();
        ASSERT_FALSE(first.isNull());
        firstWasBuilding = first->isBuilding();
        // Queued before the second launch, so it fires while the second preview is showing.
        QTimer::singleShot(0, [&] {
            PreviewWindow* second = openPreview();
            ASSERT_NE(second, nullptr);
            // The second window must be another object, and the first must be gone, or else hidden
            // and no longer building.
            firstClosedBeforeSecond =
                second != first && (!first || (!first->isVisible() && !first->isBuilding()));
            // Closing the second preview lets the inner launch return, and the outer launch then
            // returns as well.
            second->close();
        });
        report.launch(day(5), day(5));
    });
    report.launch(day(1), day(30));

    EXPECT_TRUE(firstWasBuilding);
    EXPECT_TRUE(firstClosedBeforeSecond);
    // The query stays open with the second launch's parameters; its first parameter is the start
    // day, day 5.
    EXPECT_TRUE(report.Query9->isOpen());
    EXPECT_EQ(report.Query9->paramValue(0), data::Value::date(day(5)));
    EXPECT_EQ(openPreview(), nullptr);
}

// The query stays open with its last parameters after the preview closes,
// and a second run starts its totals at zero.
TEST_F(Launching, RunningTwiceStartsTotalsAtZero) {
    transaction([&] {
        card(1, "Иванов И. И.");
        adultProcedure(1, "Массаж", day(3), 100);
        adultProcedure(1, "Массаж", day(4), 150);
    });
    TQuickReport3 report;
    // Closes the preview once it is showing, so launch returns to the test.
    QTimer::singleShot(0, [] { openPreview()->close(); });
    report.launch(day(1), day(30));
    ASSERT_TRUE(report.Query9->isOpen());
    // Two builds over the same open query give the same texts, so the totals start at zero each
    // time; 100 + 150 = 250.
    const auto first = allTexts(report.build());
    const auto second = allTexts(report.build());
    EXPECT_EQ(first, second);
    EXPECT_TRUE(contains(second, "250,00 руб"));
}
