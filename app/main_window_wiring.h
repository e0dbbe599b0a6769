#pragma once

class TForm1;

namespace app {

// Hands the main window what it opens but does not own: the report each
// report button launches and the two dialogs. Each is read from its single
// instance when the button is pressed, so a missing one leaves its button
// doing nothing.
//
// A further report is one line here: its template's instance, made by the
// start-up, behind a button of its own (TForm1::addPeriodReport).
void wireMainWindow(TForm1& form);

} // namespace app
