#include "reports/engine/report_fonts.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Test discovery runs the binary outside ctest's environment; it is headless too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    reports::registerReportFonts();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
