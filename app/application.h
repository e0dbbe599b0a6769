#pragma once

#include <QString>

namespace app {

// "Программа учета процедур и услуг": the program's name on the task bar and
// the caption of its error boxes.
QString applicationTitle();

// Settings every run needs before the first window: title, fonts, Qt's own
// Russian texts. Needs a QApplication.
void prepareApplication();

// Qt's own texts (a file's write error among them) in the desktop's
// language, where their translation is installed.
void installQtTranslation();

// The entry point: start-up, the message loop until the main window closes,
// then the end of every instance. Returns the process's exit code.
int run(int argc, char** argv);

} // namespace app
