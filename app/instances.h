#pragma once

// The single instances of every window and report, created once at start-up
// in this order and kept for the whole run. Windows and reports reach each
// other only through these references.
class TForm1;
class TQuickReport2;
class TQuickReport3;
class TQuickReport4;
class TQuickReport5;
class TQuickReport6;
class TForm7;
class TForm8;
class TQuickReport9;
class TQuickReport10;

extern TForm1* Form1;
extern TQuickReport2* QuickReport2;
extern TQuickReport3* QuickReport3;
extern TQuickReport4* QuickReport4;
extern TQuickReport5* QuickReport5;
extern TQuickReport6* QuickReport6;
extern TForm7* Form7;
extern TForm8* Form8;
extern TQuickReport9* QuickReport9;
extern TQuickReport10* QuickReport10;

namespace app {

// Creates the ten instances in order, each stored in its reference as soon
// as it exists. An error stops creation; what was created stays for
// destroyInstances().
void createInstances();
// Destroys them in the reverse order, with their cursors and queries.
void destroyInstances();

} // namespace app
