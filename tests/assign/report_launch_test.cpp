/*
 * Clicks the report buttons of the wired main window and checks that each one opens its report's
 * query with the window's card number or period and shows a preview. ReportInstances creates the
 * six global report objects for each test and deletes them afterwards, closing any preview first.
 * It is declared after clinic, so the reports are destroyed before the window. wireMainWindow runs
 * in the fixture's constructor body, after all members exist. A zero-delay timer inspects and
 * closes the preview from inside the click.
 */
#include "clinic_window.h"

#include "app/instances.h"
#include "app/main_window_wiring.h"
#include "controls/panel.h"
#include "reports/preview/preview_window.h"
#include "reports/templates/card_statement.h"
#include "reports/templates/period_listings.h"
#include "reports/templates/period_summaries.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The report instances the buttons reach through their global references,
// for the length of one test.
class ReportInstances {
public:
    // Each test gets fresh report objects through the global references the buttons read, so no
    // query state carries from one test to the next.
    ReportInstances() {
        QuickReport2 = new TQuickReport2();
        QuickReport3 = new TQuickReport3();
        QuickReport4 = new TQuickReport4();
        QuickReport5 = new TQuickReport5();
        QuickReport9 = new TQuickReport9();
        QuickReport10 = new TQuickReport10();
    }
    ~ReportInstances() {
        // Previews are closed first, while the reports they show still exist.
        reports::PreviewWindow::closeAll();
        drop(QuickReport2);
        drop(QuickReport3);
        drop(QuickReport4);
        drop(QuickReport5);
        drop(QuickReport9);
        drop(QuickReport10);
    }

private:
    // Deletes through the reference and nulls the global, so a later read sees null rather than a
    // freed object.
    template <class T> static void drop(T*& instance) {
        delete instance;
        instance = nullptr;
    }
};

// True when any top-level PreviewWindow is visible. Hidden ones left over do not count.
bool previewShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<reports::PreviewWindow*>(w) && w->isVisible())
            return true;
    return false;
}

} // namespace

class ReportLaunchTest : public ::testing::Test {
protected:
    ReportLaunchTest() { app::wireMainWindow(*form); }

    ClinicWindow clinic;
    TForm1* form = clinic.form();
    ReportInstances instances;
};

// A button opens its report's query with the card number or the period and
// shows the preview, returning once the preview is closed.
TEST_F(ReportLaunchTest, EachButtonPreviewsItsReportWithTheWindowsCardOrPeriod) {
    // When period is true, the report takes the first and last day as parameters 0 and 1. Only the
    // card statement takes the card number, and it takes it by the name Kurs. BitBtn5 is not in
    // the table.
    const struct {
        const char* what;
        QPushButton* button;
        ClinicReport* report;
        bool period;
    } cases[] = {
        {"Карта", form->BitBtn1, QuickReport2, false},
        {"Процедуры", form->BitBtn2, QuickReport3, true},
        {"Услуги", form->BitBtn3, QuickReport4, true},
        {"Детские проц", form->BitBtn4, QuickReport5, true},
        {"Свод (проц)", form->BitBtn7, QuickReport9, true},
        {"Свод (услуги)", form->BitBtn8, QuickReport10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool shown = false;
        // Queued before the click, so it runs inside the preview's loop. It records whether a
        // preview is up, then closes it so that mouseClick can return.
        QTimer::singleShot(0, [&] {
            shown = previewShown();
            reports::PreviewWindow::closeAll();
        });
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_TRUE(shown);
        EXPECT_FALSE(previewShown());
        data::Query* q = c.report->query();
        // The query stays open after its preview closes.
        EXPECT_TRUE(q->isActive());
        if (c.period) {
            EXPECT_EQ(q->paramValue(0), data::Value::date(QDate(2009, 11, 1)));
            EXPECT_EQ(q->paramValue(1), data::Value::date(QDate(2009, 11, 30)));
        } else {
            // The card number is passed as text, the same string the card's edit shows.
            EXPECT_EQ(q->paramValue(QStringLiteral("Kurs")),
                      data::Value::text(QStringLiteral("1024")));
        }
    }
    EXPECT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(QLatin1Char('\n')).toStdString();
}

// Insert on the card navigator starts an empty card. The statement's button then reports the empty
// number's conversion error, and the timer sees no preview.
TEST_F(ReportLaunchTest, CardStatementOfACardWithoutNumberShowsTheConversionErrorAndNoPreview) {
    QTest::mouseClick(form->DBNavigator1->button(controls::DBNavigator::Button::Insert),
                      Qt::LeftButton);
    bool shown = false;
    QTimer::singleShot(0, [&] { shown = previewShown(); });
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    // No preview loop ran, so the queued timer runs here. This sets shown before it is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_EQ(clinic.errors(),
              QStringList{
                  QStringLiteral("Could not convert variant of type (String) into type (Double)")});
}

// A report beyond the seven gets a button of its own at the foot of the
// report panel, which grows to hold it, and launches with the period.
TEST_F(ReportLaunchTest, AFurtherReportGetsAButtonOfItsOwnThatLaunchesItWithThePeriod) {
    // height is taken before any button is added. The final check expects one 32-pixel step, the
    // spacing of the panel's button rows at 24, 56, 88 and 120.
    const int height = form->height();
    std::vector<QPushButton*> buttons = {form->BitBtn1, form->BitBtn2, form->BitBtn3, form->BitBtn4,
                                         form->BitBtn5, form->BitBtn7, form->BitBtn8};
    std::vector<std::pair<QDate, QDate>> launched;
    for (const QString& caption : {QStringLiteral("Свод (врачи)"), QStringLiteral("Свод (дни)")}) {
        SCOPED_TRACE(caption.toStdString());
        QPushButton* added = form->addPeriodReport(
            caption, [&](const QDate& first, const QDate& last, QWidget* parent) {
                EXPECT_EQ(parent, form);
                launched.emplace_back(first, last);
            });
        EXPECT_EQ(added->text(), caption);
        // mapTo gives the button's place in Panel2's own coordinates, wherever inside the panel it
        // is parented.
        const QRect place(added->mapTo(form->Panel2, QPoint(0, 0)), added->size());
        EXPECT_TRUE(form->Panel2->rect().contains(place))
            << place.y() << " " << form->Panel2->height();
        EXPECT_LE(form->Panel2->geometry().bottom(), form->height());
        // An added button must not overlap any of the seven existing report buttons, nor the
        // button added before it.
        for (QPushButton* other : buttons)
            EXPECT_FALSE(added->geometry().intersects(other->geometry()))
                << other->objectName().toStdString();
        buttons.push_back(added);
        QTest::mouseClick(added, Qt::LeftButton);
    }
    // Two buttons share a row: the window grew by one.
    EXPECT_EQ(form->height(), height + 32);
    const std::pair<QDate, QDate> period(QDate(2009, 11, 1), QDate(2009, 11, 30));
    EXPECT_EQ(launched, (std::vector<std::pair<QDate, QDate>>{period, period}));
    EXPECT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(QLatin1Char('\n')).toStdString();
}
