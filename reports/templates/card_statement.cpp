/*
 * Defines the card statement layout and the report class that fills it. cardStatement builds a
 * ReportTemplate with a title band holding the card number, the patient's name and a date stamp,
 * then a ruled column header, one detail band per row and a footer. The footer sums the prices and
 * counts the rows. TQuickReport2 pairs that layout with query3. openFor sets the query's Kurs
 * parameter to the card number and relaunches the report; launch does that and then previews it.
 */
#include "card_statement.h"

#include "layout_parts.h"

#include "data/clinic_schema.h"

using namespace data::clinic;
using namespace reports;
using namespace layout_parts;

namespace layouts {

ReportTemplate cardStatement() {
    ReportTemplate t;
    t.font = arial(10);
    // The rules in the header and the detail band share the x positions 79.38, 105.83 and 158.75
    // mm and the band height 3.70 mm, so the column lines join from band to band.
    t.bands = {
        band(
            "QRBand1", BandKind::Title, mm(38.89), {.bottom = true},
            {ReportItem::text("QRLabel3", mm(82.55), mm(16.93), arial(14, Bold), "К А Р Т А  №"),
             ReportItem::field("QRDBText1", mm(114.30), mm(16.93), arial(14, Bold), fields::N_kurs),
             ReportItem::text("QRLabel4", mm(8.47), mm(29.63), reportFont, "Ф.И.О. пациента "),
             ReportItem::field("QRDBText2", mm(38.10), mm(29.63), reportFont, fields::Fio),
             ReportItem::dateStamp("QRSysData1", mm(167.22), mm(29.63), reportFont)}),
        band("QRBand3", BandKind::ColumnHeader, mm(3.70),
             {.bottom = true, .left = true, .right = true},
             {ReportItem::text("QRLabel5", mm(4.23), 0, arial(8), "Наименование"),
              ReportItem::text("QRLabel6", mm(82.55), 0, arial(8), "Дата"),
              ReportItem::text("QRLabel7", mm(122.77), 0, arial(8), "Цена"),
              ReportItem::rule("QRShape1", mm(79.38), 0, mm(0.26), mm(3.70)),
              ReportItem::rule("QRShape2", mm(105.83), 0, mm(0.26), mm(3.70)),
              ReportItem::rule("QRShape3", mm(158.75), 0, mm(0.26), mm(3.70))}),
        // No key: the whole statement is one group, closed by QRBand4.
        groupHeader("QRGroup1", mm(0.26), {}, "", "QRBand4"),
        band("QRBand2", BandKind::Detail, mm(3.70), {.bottom = true, .left = true, .right = true},
             {ReportItem::field("QRDBText3", mm(4.23), mm(0.26), arial(8), fields::Naim),
              ReportItem::field("QRDBText4", mm(82.55), mm(0.26), arial(8), fields::Date_p),
              ReportItem::field("QRDBText5", mm(122.77), mm(0.26), arial(8), fields::Cena_v),
              ReportItem::rule("QRShape4", mm(79.38), 0, mm(0.26), mm(3.70)),
              ReportItem::rule("QRShape5", mm(105.83), 0, mm(0.26), mm(3.70)),
              ReportItem::rule("QRShape6", mm(158.75), 0, mm(0.26), mm(3.70))}),
        band("QRBand4", BandKind::GroupFooter, mm(19.84), {},
             {ReportItem::text("QRLabel8", mm(50.80), mm(12.70), reportFont,
                               "Медстатист ________________________"),
              ReportItem::total("QRExpr1", mm(122.77), mm(2.12), reportFont, "SUM(Query3.Cena_v)",
                                "00.00 руб"),
              ReportItem::text("QRLabel9", mm(110.07), mm(2.12), reportFont, "Всего:"),
              ReportItem::text("QRLabel10", mm(4.23), mm(2.12), reportFont, "Количество"),
              ReportItem::total("QRExpr2", mm(25.40), mm(2.12), reportFont, "COUNT")}),
    };
    return t;
}

} // namespace layouts

TQuickReport2::TQuickReport2()
    : ClinicReport(QStringLiteral("Query3"), queries::query3(), layouts::cardStatement()),
      Query3(m_query) {}

void TQuickReport2::openFor(const QString& cardNumber) {
    relaunch(
        [&](data::Query& q) { q.setParam(QStringLiteral("Kurs"), data::Value::text(cardNumber)); });
}

// The parameter is set before preview, so the preview reads the rows of that card.
void TQuickReport2::launch(const QString& cardNumber, QWidget* parent) {
    openFor(cardNumber);
    preview(parent);
}
