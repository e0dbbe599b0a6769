/*
 * Defines the layouts of the four period listings and the report classes that pair each layout
 * with its stored query. Three listings are built band by band. The children's procedures listing
 * is the services listing copied and then edited by band and item names, so renaming one of those
 * in servicesListing makes find throw std::logic_error when it is built. Each constructor passes
 * the query name, the stored query and the layout to the base, then keeps the base's query pointer
 * in its own named member.
 */
#include "period_listings.h"

#include "layout_parts.h"

#include "data/clinic_schema.h"

using namespace data::clinic;
using namespace reports;
using namespace layout_parts;

namespace layouts {

ReportTemplate proceduresListing() {
    ReportTemplate t;
    // Bands come in order: title, column header, group header, detail, then the group footer that
    // the header names as "QRBand1". The sum expression names Query9, the same name the
    // constructor gives the query, and the two must agree.
    t.bands = {
        band("rjkb", BandKind::Title, mm(21.96), {.bottom = true},
             {ReportItem::text("QRLabel1", mm(67.73), mm(14.82), arial(10),
                               "Количество отпущенных процедур"),
              ReportItem::dateStamp("QRSysData1", mm(175.68), mm(10.58), arial(6))}),
        band("QRBand2", BandKind::ColumnHeader, mm(2.65), {.bottom = true},
             {ReportItem::text("QRLabel2", mm(8.47), 0, arial(6, Italic), "Наименование"),
              ReportItem::text("QRLabel4", mm(121.71), 0, arial(6, Italic), "Дата"),
              ReportItem::text("QRLabel5", mm(156.63), 0, arial(6, Italic), "Цена"),
              ReportItem::text("QRLabel8", mm(74.08), 0, arial(6), "Ф.И.О пациента")}),
        groupHeader("QRGroup1", mm(2.91), {}, "Query9.Naim", "QRBand1"),
        band("QRBand3", BandKind::Detail, mm(2.65), {},
             {ReportItem::field("QRDBText1", mm(8.47), 0, arial(6), fields::Naim),
              ReportItem::field("QRDBText3", mm(120.65), 0, arial(6), fields::Date_p),
              ReportItem::field("QRDBText4", mm(158.75), 0, arial(6), fields::Cena_v),
              ReportItem::field("QRDBText2", mm(78.32), 0, arial(6), fields::Fio)}),
        band("QRBand1", BandKind::GroupFooter, mm(2.65), {.top = true},
             {ReportItem::total("QRExpr1", mm(167.22), mm(0.26), arial(6, Italic),
                                "SUM(Query9.Cena_v)", "00.00 руб"),
              ReportItem::total("QRExpr2", mm(19.05), mm(0.26), arial(6, Italic), "COUNT"),
              ReportItem::text("QRLabel3", mm(8.47), mm(0.26), arial(6, Italic), "кол-во")}),
    };
    return t;
}

ReportTemplate servicesListing() {
    ReportTemplate t;
    // The same band sequence, grouped on Query10.Naim and closed by QRBand3.
    // childrensProceduresListing edits this layout through these band and item names.
    t.bands = {
        band("QRBand1", BandKind::Title, mm(24.08), {},
             {ReportItem::dateStamp("QRSysData1", mm(175.68), mm(10.58), arial(6)),
              ReportItem::text("QRLabel5", mm(80.43), mm(16.93), arial(10), "оказано услуг")}),
        band("QRBand2", BandKind::ColumnHeader, mm(2.65), {.top = true},
             {ReportItem::text("QRLabel1", mm(6.35), 0, arial(6, Italic), "Наименование"),
              ReportItem::text("QRLabel2", mm(67.73), 0, arial(6, Italic), "ФИО"),
              ReportItem::text("QRLabel3", mm(110.07), 0, arial(6, Italic), "Дата"),
              ReportItem::text("QRLabel4", mm(143.93), 0, arial(6, Italic), "Цена")}),
        // Its 2-point line is thicker than the band; the next band's white
        // fill trims it to a bar as high as the band above every group.
        groupHeader("QRGroup1", mm(0.53), {.top = true, .widthPoints = 2}, "Query10.Naim",
                    "QRBand3"),
        band("QRBand4", BandKind::Detail, mm(2.65), {},
             {ReportItem::field("QRDBText1", mm(6.35), 0, arial(6), fields::Naim),
              ReportItem::field("QRDBText2", mm(67.73), 0, arial(6), fields::Fio),
              ReportItem::field("QRDBText3", mm(110.07), 0, arial(6), fields::Date_p),
              ReportItem::field("QRDBText4", mm(143.93), 0, arial(6), fields::Cena_v)}),
        band("QRBand3", BandKind::GroupFooter, mm(6.88), {.top = true, .bottom = true},
             {ReportItem::total("QRExpr1", mm(59.27), mm(0.53), arial(8, Italic), "COUNT"),
              ReportItem::total("QRExpr2", mm(143.93), mm(0.53), arial(8, Italic),
                                "SUM(Query10.Cena_v)", "000.00 руб"),
              ReportItem::text("QRLabel8", mm(48.68), mm(0.53), arial(8, Italic), "Всего:"),
              ReportItem::text("QRLabel9", mm(131.23), mm(0.53), arial(8, Italic), "Сумма:")}),
    };
    return t;
}

// The services listing with these changes.
ReportTemplate childrensProceduresListing() {
    // The copy starts as the full services layout; every find below throws std::logic_error if a
    // name it looks for is not there.
    ReportTemplate t = servicesListing();

    Band& title = find(t, "QRBand1");
    // The title gets the 21.96 mm height of the procedures listing's title, down from 24.08 mm,
    // and its caption takes new text and a new place.
    title.height = mm(21.96);
    ReportItem& caption = find(title, "QRLabel5");
    caption.content = "процедуры , отпущенные детям";
    place(caption, mm(69.85), mm(14.82));

    // Only the group key changes; the header keeps its 2-point top line and its footer name
    // QRBand3.
    find(t, "QRGroup1").groupKey = "Query11.Naim";

    Band& footer = find(t, "QRBand3");
    // The footer shrinks from 6.88 mm to 3.70 mm and keeps only its top line, so each of its items
    // below moves to top 0.
    footer.height = mm(3.70);
    footer.frame = {.top = true};
    place(find(footer, "QRExpr1"), mm(16.93), 0);
    ReportItem& sum = find(footer, "QRExpr2");
    // The group sum reads the children's price column of Query11, the same column the detail field
    // below is switched to.
    sum.content = "SUM(Query11.Cena_d)";
    place(sum, mm(143.93), 0);
    ReportItem& count = find(footer, "QRLabel8");
    count.content = "всего:";
    place(count, mm(6.35), 0);
    ReportItem& amount = find(footer, "QRLabel9");
    amount.content = "cумма:"; // its first letter is a Latin c; the form is kept letter for letter
    place(amount, mm(131.23), 0);

    // The detail's price field shows Cena_d in place of Cena_v; it is set as a plain string rather
    // than through fields::.
    find(find(t, "QRBand4"), "QRDBText4").content = "Cena_d";
    return t;
}

ReportTemplate chosenItemListing() {
    // The same band sequence in 10-point type, with most labels and fields at 10 points. Three
    // column labels sit 0.53 mm above their band's top.
    ReportTemplate t;
    t.bands = {
        band("QRBand1", BandKind::Title, mm(26.19), {},
             {ReportItem::text("QRLabel1", mm(61.38), mm(16.93), arial(10),
                               "данные по отдельным процедурам и услугам")}),
        band("QRBand2", BandKind::ColumnHeader, mm(4.23), {.bottom = true},
             {ReportItem::text("QRLabel2", mm(12.70), 0, arial(10), "Наименование"),
              ReportItem::text("QRLabel5", mm(71.97), mm(-0.53), arial(10), "ф.и.о."),
              ReportItem::text("QRLabel8", mm(152.40), mm(-0.53), arial(10), "цена"),
              ReportItem::text("QRLabel9", mm(122.77), mm(-0.53), arial(10), "дата")}),
        groupHeader("QRGroup1", mm(4.23), {}, "Query12.Naim", "QRBand4"),
        band("QRBand3", BandKind::Detail, mm(4.23), {},
             {ReportItem::field("QRDBText2", mm(71.97), 0, arial(10), fields::Fio),
              ReportItem::field("QRDBText3", mm(152.40), 0, arial(8), fields::Cena_v),
              ReportItem::field("QRDBText1", mm(2.12), 0, arial(10), fields::Naim),
              ReportItem::field("QRDBText4", mm(122.77), 0, arial(10), fields::Date_p)}),
        band("QRBand4", BandKind::GroupFooter, mm(6.88), {.top = true},
             {ReportItem::total("QRExpr1", mm(150.28), mm(2.12), arial(10, Italic),
                                "SUM(Query12.Cena_v)", "00.00 руб"),
              ReportItem::total("QRExpr2", mm(38.10), mm(2.12), arial(10, Italic), "COUNT"),
              ReportItem::text("QRLabel3", mm(23.28), mm(2.12), arial(10, Italic), "ВСЕГО:"),
              ReportItem::text("QRLabel4", mm(131.23), mm(2.12), arial(10, Italic), "На сумму:")}),
    };
    return t;
}

} // namespace layouts

// Query9 holds the base's m_query. Members are initialised after the base, so the query already
// exists when the pointer is copied.
TQuickReport3::TQuickReport3()
    : PeriodReport(QStringLiteral("Query9"), queries::query9(), layouts::proceduresListing()),
      Query9(m_query) {}

TQuickReport4::TQuickReport4()
    : PeriodReport(QStringLiteral("Query10"), queries::query10(), layouts::servicesListing()),
      Query10(m_query) {}

TQuickReport5::TQuickReport5()
    : PeriodReport(QStringLiteral("Query11"), queries::query11(),
                   layouts::childrensProceduresListing()),
      Query11(m_query) {}

// Derives from ClinicReport rather than PeriodReport because its openFor takes the chosen name as
// well as the period.
TQuickReport6::TQuickReport6()
    : ClinicReport(QStringLiteral("Query12"), queries::query12(), layouts::chosenItemListing()),
      Query12(m_query) {}

void TQuickReport6::openFor(const QString& name, const QDate& first, const QDate& last) {
    // The named parameter T is set before the period at positions 0 and 1, with the query and
    // previews already closed by relaunch.
    relaunch([&](data::Query& q) {
        q.setParam(QStringLiteral("T"), data::Value::text(name));
        q.setParam(0, data::Value::date(first));
        q.setParam(1, data::Value::date(last));
    });
}

void TQuickReport6::launch(const QString& name, const QDate& first, const QDate& last,
                           QWidget* parent) {
    // The query is open before preview() builds from it; if opening throws, no preview is shown.
    openFor(name, first, last);
    preview(parent);
}
