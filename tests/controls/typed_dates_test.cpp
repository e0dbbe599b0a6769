/*
 * Runs grid and picker date entry in a process whose own main switches to en_US, so the short
 * format is "M/d/yy". Unless a platform is already chosen, it also uses the offscreen one. A guard
 * test fails if that locale did not take effect, which shows when the other failures come from the
 * environment rather than the controls.
 */
#include "control_test_support.h"

#include "controls/date_time_picker.h"
#include "controls/db_grid.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

// Dates typed under a desktop whose short date format has a two-digit year
// (en_US "M/d/yy"), the other way round from the test command's ru_RU: both
// two- and four-digit years are taken, in the desktop's order.

using data::Value;

namespace {
const QDate kDay(2009, 11, 15);
} // namespace

TEST(TypedDatesTest, RunsUnderADesktopWithTwoDigitYears) {
    ASSERT_EQ(QLocale::system().dateFormat(QLocale::ShortFormat), QStringLiteral("M/d/yy"));
}

TEST(TypedDatesTest, AGridDateCellTakesTwoAndFourDigitYears) {
    ErrorCapture errors;
    MemoryDataset ds(QStringLiteral("Table2"), {dateField(QStringLiteral("Date_p"))},
                     {{Value::date(QDate(2001, 1, 1))}});
    data::DataSource source(QStringLiteral("ds2"), &ds);
    QWidget window;
    auto* grid = new controls::DBGrid(&window);
    grid->setGeometry(0, 0, 300, 200);
    grid->setColumns({{QStringLiteral("Date_p"), QStringLiteral("Дата"), {}}});
    grid->setDataSource(&source);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Two- and four-digit years and the ISO spelling must all store the same date.
    for (const char* typed : {"11/15/09", "11/15/2009", "2009-11-15"}) {
        SCOPED_TRACE(typed);
        // Leaves any edit still open from the previous pass, so each spelling starts in Browse;
        // with no edit open it does nothing.
        ds.cancel();
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, 0));
        // F2 opens the cell editor, which is expected to take focus.
        QTest::keyClick(grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        // Selecting first makes the typed text replace the old date instead of joining it.
        editor->selectAll();
        typeText(editor, QString::fromLatin1(typed));
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(ds.value(0), Value::date(kDay));
    }
    // Whatever spelling was typed, the cell shows the short format with a two-digit year.
    EXPECT_EQ(grid->cellText(0, 0), QStringLiteral("11/15/09"));
    EXPECT_TRUE(errors.texts().isEmpty()) << errors.texts().join(u'\n').toStdString();
}

TEST(TypedDatesTest, ADatePickerTakesTwoAndFourDigitYears) {
    PickerWindow w;
    ASSERT_TRUE(w.active);
    for (const char* year : {"09", "2009"}) {
        SCOPED_TRACE(year);
        w.picker->setDate(QDate(2001, 1, 1));
        w.type("11", "15", year);
        EXPECT_EQ(w.picker->date(), kDay) << w.picker->text().toStdString();
        EXPECT_EQ(w.picker->text(), QStringLiteral("11/15/09"));
    }
}

int main(int argc, char** argv) {
    // LC_ALL and the LC_* categories take precedence over LANG, so they are cleared before
    // QApplication reads the system locale.
    qunsetenv("LC_ALL");
    qunsetenv("LC_TIME");
    qunsetenv("LC_NUMERIC");
    qputenv("LANG", "en_US.UTF-8");
    // Defaults to offscreen so the tests run without a display, but keeps any platform already
    // chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
