/*
 * Builds the one layout shared by the procedures and services summaries, and the two report
 * classes that use it. The query groups rows by name and yields count and sum columns. The detail
 * band only shows those columns, and the summary band totals them with expressions that must name
 * the query. So the layout takes the query name, and each constructor passes the same string that
 * it gives the base.
 */
#include "period_summaries.h"

#include "layout_parts.h"

#include "data/clinic_schema.h"

using namespace data::clinic;
using namespace reports;
using namespace layout_parts;

namespace layouts {

ReportTemplate periodSummary(const QString& title, const QString& queryName) {
    // For example, sumOf("SUM OF Cena_v") with queryName "Query19" gives "SUM(Query19.SUM OF
    // Cena_v)", and the column name goes in with its spaces as it is.
    const auto sumOf = [&](const char* column) {
        return QStringLiteral("SUM(%1.%2)").arg(queryName, column);
    };
    const auto columnRule = [](const char* name, double left) {
        return ReportItem::rule(name, mm(left), 0, mm(0.21), mm(4.66));
    };
    ReportTemplate t;
    // The header and the detail put their four rules at the same lefts, 74.51, 95.25, 112.18 and
    // 137.58 mm, listed in different orders. The lines therefore continue from band to band as
    // column borders. The summary band has no rules and no frame.
    t.bands = {
        band("QRBand1", BandKind::Title, mm(27.52), {.bottom = true},
             {ReportItem::text("QRLabel1", mm(69.85), mm(16.93), arial(10, Bold), title),
              ReportItem::dateStamp("QRSysData1", mm(167.75), mm(10.05), arial(6))}),
        band("QRBand3", BandKind::ColumnHeader, mm(4.76),
             {.bottom = true, .left = true, .right = true},
             {ReportItem::text("QRLabel2", mm(13.49), 0, arial(8, Italic),
                               "Наименование процедуры, услуги"),
              ReportItem::text("QRLabel3", mm(76.20), 0, arial(8, Italic), "общее кол-во"),
              ReportItem::text("QRLabel4", mm(113.51), 0, arial(8, Italic), "сумма (взрослые)"),
              ReportItem::text("QRLabel5", mm(153.99), 0, arial(8, Italic), "сумма (детские)"),
              columnRule("QRShape1", 74.51), columnRule("QRShape2", 137.58),
              columnRule("QRShape3", 95.25), columnRule("QRShape5", 112.18)}),
        band("QRBand2", BandKind::Detail, mm(4.76), {.bottom = true, .left = true, .right = true},
             {ReportItem::field("QRDBText1", mm(1.59), mm(0.26), arial(8), fields::Naim),
              ReportItem::field("QRDBText2", mm(83.08), mm(0.26), arial(8), "COUNT OF Naim"),
              ReportItem::field("QRDBText3", mm(121.97), mm(0.26), arial(8), "SUM OF Cena_v"),
              ReportItem::field("QRDBText4", mm(153.99), mm(0.26), arial(8), "SUM OF Cena_d"),
              columnRule("QRShape4", 112.18), columnRule("QRShape6", 95.25),
              columnRule("QRShape7", 137.58), columnRule("QRShape8", 74.51)}),
        band("QRBand4", BandKind::Summary, mm(21.17), {},
             {ReportItem::total("QRExpr1", mm(153.99), mm(1.59), arial(10, BoldItalic),
                                sumOf("SUM OF Cena_d"), "00.00 руб"),
              ReportItem::total("QRExpr2", mm(113.51), mm(1.59), arial(10, BoldItalic),
                                sumOf("SUM OF Cena_v"), "00.00 руб"),
              ReportItem::total("QRExpr3", mm(79.64), mm(1.59), arial(10, BoldItalic),
                                sumOf("COUNT OF Naim")),
              ReportItem::text("QRLabel8", mm(3.44), mm(13.49), arial(10, BoldItalic),
                               "Медстатист ____________________________"),
              ReportItem::text("QRLabel9", mm(64.29), mm(1.59), arial(10, BoldItalic), "Всего:")}),
    };
    return t;
}

} // namespace layouts

// The query name "Query19" appears twice, once for the base and once for the layout whose totals
// name it, and both must be the same.
TQuickReport9::TQuickReport9()
    : PeriodReport(QStringLiteral("Query19"), queries::query19(),
                   layouts::periodSummary(QStringLiteral("сводный отчет по процедурам"),
                                          QStringLiteral("Query19"))),
      Query19(m_query) {}

// Like TQuickReport9 but with Query20 in both places and the services title.
TQuickReport10::TQuickReport10()
    : PeriodReport(QStringLiteral("Query20"), queries::query20(),
                   layouts::periodSummary(QStringLiteral("сводный отчет по услугам"),
                                          QStringLiteral("Query20"))),
      Query20(m_query) {}
