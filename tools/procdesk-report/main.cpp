#include "report_tool.h"

#include "app/application.h"
#include "reports/engine/report_fonts.h"

#include <QGuiApplication>

int main(int argc, char** argv) {
    // Reports are measured and drawn off screen; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    reports::registerReportFonts();
    // A file that cannot be written is said in Qt's words, in Russian too.
    app::installQtTranslation();
    QTextStream out(stdout);
    QTextStream err(stderr);
    return reporttool::run(app.arguments().mid(1), out, err);
}
