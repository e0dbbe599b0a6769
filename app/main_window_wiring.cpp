#include "main_window_wiring.h"

#include "instances.h"

#include "assign/main_window.h"
#include "pricelist/price_list_editor.h"
#include "pricelist/procedure_chooser.h"
#include "reports/templates/card_statement.h"
#include "reports/templates/period_listings.h"
#include "reports/templates/period_summaries.h"

namespace app {

namespace {

// A period report reached through its single instance.
template <class Report> TForm1::PeriodReportLauncher launcherOf(Report* const& instance) {
    return [&instance](const QDate& first, const QDate& last, QWidget* parent) {
        if (instance)
            instance->launch(first, last, parent);
    };
}

// A period report beyond the single instances, made now and destroyed with
// the window whose button launches it.
template <class Report> TForm1::PeriodReportLauncher ownLauncher(TForm1& form) {
    PeriodReport* report = new Report();
    report->setParent(&form);
    return [report](const QDate& first, const QDate& last, QWidget* parent) {
        report->launch(first, last, parent);
    };
}

} // namespace

void wireMainWindow(TForm1& form) {
    form.setCardReport([](const QString& cardNumber, QWidget* parent) {
        if (QuickReport2)
            QuickReport2->launch(cardNumber, parent);
    });
    form.setPeriodReport(form.BitBtn2, launcherOf(QuickReport3));
    form.setPeriodReport(form.BitBtn3, launcherOf(QuickReport4));
    form.setPeriodReport(form.BitBtn4, launcherOf(QuickReport5));
    form.setPeriodReport(form.BitBtn7, launcherOf(QuickReport9));
    form.setPeriodReport(form.BitBtn8, launcherOf(QuickReport10));
    // A further report, for instance:
    //   form.addPeriodReport(QStringLiteral("Свод (врачи)"), ownLauncher<TQuickReport11>(form));
    form.setDialogs(Form7, Form8);
}

} // namespace app
