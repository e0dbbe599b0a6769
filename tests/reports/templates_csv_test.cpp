// The seven reports saved as CSV hold what their pages print: every figure
// in the same order, every caption, name and day, nothing else but the title
// and the signature line, on one small clinic database.
#include "templates_fixture.h"

#include "reports/engine/report_builder.h"
#include "reports/templates/card_statement.h"
#include "reports/templates/period_listings.h"
#include "reports/templates/period_summaries.h"

#include "csv_reading.h"
#include "document_texts.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace reports;

namespace {

// A page's text or a table's cell as a figure, when it is one: on the page
// money carries the currency or the mask's "руб" and group separators.
QString figure(QString text) {
    const QLocale locale;
    if (text.endsWith(QStringLiteral(" руб")))
        text.chop(4);
    text.remove(locale.currencySymbol()).remove(locale.groupSeparator());
    bool ok = false;
    const double v = locale.toDouble(text.trimmed(), &ok);
    return ok ? QString::number(v, 'f', 2) : QString();
}

// What a report shows, told apart as the comparison needs it.
struct Shown {
    QStringList figures;          // in reading order
    std::map<QString, int> texts; // every other text, how many times
};

// The pages without the title, whose card number, heading and date are not
// rows of the table; texts in reading order, top to bottom, left to right.
Shown pagesOf(const ClinicReport& report) {
    ReportTemplate layout = report.layout();
    std::erase_if(layout.bands, [](const Band& b) { return b.kind == BandKind::Title; });
    const Document doc = buildReport(layout, *report.query());
    struct Placed {
        int page, y, x;
        QString text;
    };
    std::vector<Placed> placed;
    for (int p = 0; p < doc.pageCount(); ++p)
        for (const Primitive& prim : doc.page(p).primitives())
            if (prim.kind == PrimitiveKind::Text)
                placed.push_back({p, prim.y, prim.x, doc.page(p).text(prim).toString()});
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return std::tie(a.page, a.y, a.x) < std::tie(b.page, b.y, b.x);
    });
    Shown shown;
    for (const Placed& t : placed) {
        if (const QString f = figure(t.text); !f.isEmpty())
            shown.figures << f;
        else
            ++shown.texts[t.text];
    }
    return shown;
}

Shown tableOf(const std::vector<QStringList>& rows) {
    Shown shown;
    for (const QStringList& row : rows)
        for (QString cell : row) {
            if (cell.isEmpty())
                continue;
            if (const QString f = figure(cell); !f.isEmpty()) {
                shown.figures << f;
                continue;
            }
            // A text that a spreadsheet would take for a formula is guarded.
            EXPECT_FALSE(QStringLiteral("=+-@").contains(cell.front())) << cell.toStdString();
            if (cell.startsWith(u'\'') && cell.size() > 1 &&
                QStringLiteral("=+-@").contains(cell[1]))
                cell.remove(0, 1);
            ++shown.texts[cell];
        }
    return shown;
}

struct CsvCase {
    const char* name;
    std::function<std::unique_ptr<ClinicReport>()> open;
};

void PrintTo(const CsvCase& c, std::ostream* os) {
    *os << c.name;
}

template <class Report> std::unique_ptr<ClinicReport> period() {
    auto r = std::make_unique<Report>();
    r->openFor(QDate(2009, 11, 1), QDate(2009, 11, 30));
    return r;
}

} // namespace

class ReportCsv : public ClinicDatabaseTest, public testing::WithParamInterface<CsvCase> {};

TEST_P(ReportCsv, HoldsTheFiguresAndTextsThePagesPrint) {
    transaction([&] {
        card(1001, "Иванов И. И.");
        card(1002, "=1+2 Петрова");
        adultProcedure(1001, "Массаж", day(3), 100);
        adultProcedure(1002, "Массаж", day(5), 150.5);
        adultProcedure(1001, "Душ \"Ш\"; 2", day(4), 1250);
        childrensProcedure(1001, "Ингаляция", day(4), 60);
        childrensProcedure(1002, "Ингаляция", day(6), 45.25);
        adultService(1001, "Анализ крови", day(6), 200);
        childrensService(1002, "Анализ крови", day(7), 80);
        adultService(1002, "УЗИ", day(8), 700);
    });
    const std::unique_ptr<ClinicReport> report = GetParam().open();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("отчёт.csv"));
    const int rows = report->exportCsv(file);

    const std::vector<QStringList> table = readCsv(file);
    ASSERT_FALSE(table.empty());
    for (const QStringList& row : table)
        EXPECT_EQ(row.size(), table.front().size()) << row.join(u';').toStdString();
    const Shown pages = pagesOf(*report);
    const Shown csv = tableOf(table);
    EXPECT_GT(rows, 0);
    EXPECT_EQ(csv.figures, pages.figures);
    std::map<QString, int> onlyOnPages = pages.texts;
    for (const auto& [text, count] : csv.texts) {
        EXPECT_LE(count, onlyOnPages[text]) << text.toStdString();
        onlyOnPages[text] -= count;
    }
    for (const auto& [text, count] : onlyOnPages)
        if (count > 0)
            EXPECT_TRUE(text.startsWith(QStringLiteral("Медстатист"))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportCsv,
    testing::Values(CsvCase{"QuickReport2",
                            [] {
                                auto r = std::make_unique<TQuickReport2>();
                                r->openFor(QStringLiteral("1001"));
                                return std::unique_ptr<ClinicReport>(std::move(r));
                            }},
                    CsvCase{"QuickReport3", period<TQuickReport3>},
                    CsvCase{"QuickReport4", period<TQuickReport4>},
                    CsvCase{"QuickReport5", period<TQuickReport5>},
                    CsvCase{"QuickReport6",
                            [] {
                                auto r = std::make_unique<TQuickReport6>();
                                r->openFor(QStringLiteral("Массаж"), QDate(2009, 11, 1),
                                           QDate(2009, 11, 30));
                                return std::unique_ptr<ClinicReport>(std::move(r));
                            }},
                    CsvCase{"QuickReport9", period<TQuickReport9>},
                    CsvCase{"QuickReport10", period<TQuickReport10>}),
    [](const testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.name); });
