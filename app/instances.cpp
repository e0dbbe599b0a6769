/*
 * Defines the global references to the single windows and reports, and creates and destroys them.
 * They are created one at a time, each stored as soon as it exists. The main window is wired only
 * once the instances it is handed exist. Destruction runs in reverse and resets every reference to
 * null.
 */
#include "instances.h"

#include "main_window_wiring.h"

#include "assign/main_window.h"
#include "controls/date_time_picker.h"
#include "pricelist/price_list_editor.h"
#include "pricelist/procedure_chooser.h"
#include "reports/templates/card_statement.h"
#include "reports/templates/period_listings.h"
#include "reports/templates/period_summaries.h"

// Every reference starts null and goes back to null when destroyed. The wiring's launchers check
// for null, so a report that was never made does nothing.
TForm1* Form1 = nullptr;
TQuickReport2* QuickReport2 = nullptr;
TQuickReport3* QuickReport3 = nullptr;
TQuickReport4* QuickReport4 = nullptr;
TQuickReport5* QuickReport5 = nullptr;
TQuickReport6* QuickReport6 = nullptr;
TForm7* Form7 = nullptr;
TForm8* Form8 = nullptr;
TQuickReport9* QuickReport9 = nullptr;
TQuickReport10* QuickReport10 = nullptr;

namespace app {

namespace {
// The reference is assigned only after the constructor returns. If it throws, the reference stays
// null.
template <class T> void create(T*& reference) {
    reference = new T();
}
template <class T> void destroy(T*& reference) {
    delete reference;
    reference = nullptr;
}
} // namespace

void createInstances() {
    create(Form1);
    create(QuickReport2);
    create(QuickReport3);
    create(QuickReport4);
    create(QuickReport5);
    create(QuickReport6);
    // The dialogs reach the main window and the listing only through what
    // they are handed here.
    Form7 = new TForm7(
        ChooserContext{Form1,
                       [] {
                           // Called later, not now: both dates are read from the main window's two
                           // pickers each time the dialog asks.
                           return std::make_pair(Form1->DateTimePicker1->value().date(),
                                                 Form1->DateTimePicker2->value().date());
                       },
                       [](const QString& name, const QDate& from, const QDate& to,
                          QWidget* parent) { QuickReport6->launch(name, from, to, parent); }});
    Form8 = new TForm8(Form1);
    create(QuickReport9);
    create(QuickReport10);
    // Runs after Form7 and Form8 exist, because their pointer values are handed over here at
    // wiring time.
    wireMainWindow(*Form1);
}

// delete on null does nothing, so this also clears up after a creation that stopped partway.
void destroyInstances() {
    destroy(QuickReport10);
    destroy(QuickReport9);
    destroy(Form8);
    destroy(Form7);
    destroy(QuickReport6);
    destroy(QuickReport5);
    destroy(QuickReport4);
    destroy(QuickReport3);
    destroy(QuickReport2);
    // Form1 goes last, since Form7's callbacks reach it.
    destroy(Form1);
}

} // namespace app
