// The procedure chooser: its dialog, and the one-procedure listing each
// close-up of its list sets up and previews.
#include "pricelist_fixture.h"

#include "app/instances.h"
#include "assign/main_window.h"
#include "controls/date_time_picker.h"
#include "pricelist/procedure_chooser.h"
#include "reports/preview/preview_window.h"
#include "reports/templates/period_listings.h"

#include <QApplication>
#include <QListView>
#include <QTest>
#include <QTimer>

namespace {

// What a preview window showed: the query's parameters as set, and its rows.
struct Previewed {
    QString name;
    QString one;
    QString two;
    bool open = false;
    // Stays −1 when the query was not open as the preview showed.
    int rows = -1;
    bool operator==(const Previewed&) const = default;
};

void PrintTo(const Previewed& p, std::ostream* os) {
    *os << "{T=\"" << p.name.toStdString() << "\" one=" << p.one.toStdString()
        << " two=" << p.two.toStdString() << (p.open ? " open " : " closed ") << p.rows << " rows}";
}

Previewed november(const QString& name, int rows) {
    // The expected record for the first and last day of November 2009, written as the query
    // parameters hold them, with the query open and the given row count.
    return {name, QStringLiteral("2009-11-01"), QStringLiteral("2009-11-30"), true, rows};
}

class ProcedureChooserTest : public PriceListWindows {
protected:
    void SetUp() override {
        PriceListWindows::SetUp();
        Form1->showFirstTime();
        // The user closes each preview as soon as it shows.
        QObject::connect(&m_previewCloser, &QTimer::timeout, [this] { closePreviews(); });
        m_previewCloser.start(0);
    }
    void TearDown() override {
        // Stopped before the instances are destroyed, because closePreviews reads QuickReport6's
        // query.
        m_previewCloser.stop();
        PriceListWindows::TearDown();
    }

    void closePreviews() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* preview = qobject_cast<reports::PreviewWindow*>(w);
            if (!preview || !preview->isVisible())
                continue;
            // Read while the preview is still up, so the record holds what the preview showed.
            data::Query* q = QuickReport6->Query12;
            m_previews.push_back({q->paramValue(QStringLiteral("T")).toText(),
                                  q->paramValue(0).toText(), q->paramValue(1).toText(), q->isOpen(),
                                  q->isOpen() ? q->rowCount() : -1});
            EXPECT_EQ(preview->parentWidget(), Form7) << "usable while the chooser is modal";
            preview->close();
        }
    }

    controls::DBLookupComboBox* combo() { return Form7->DBLookupComboBox1; }
    QListView* list() { return combo()->listView(); }

    // Opens the list, moves its highlight down from where it starts and
    // closes it with a key.
    void openMoveAndClose(int downs, Qt::Key closingKey) {
        // The list starts with its highlight on the current name, or on nothing before any choice,
        // so downs count from there.
        combo()->openList();
        ASSERT_TRUE(combo()->isListOpen());
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(list(), Qt::Key_Down);
        QTest::keyClick(list(), closingKey);
        EXPECT_FALSE(combo()->isListOpen());
    }
    // Chooses the list's row as the user does: from the first row down, Enter.
    void choose(int row) {
        combo()->openList();
        ASSERT_TRUE(combo()->isListOpen());
        // Home first, so the row number counts from the top whatever was highlighted before.
        QTest::keyClick(list(), Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(list(), Qt::Key_Down);
        QTest::keyClick(list(), Qt::Key_Return);
    }

    std::vector<Previewed> m_previews;
    QTimer m_previewCloser;
};

TEST_F(ProcedureChooserTest, IsTheSmallFixedDialogOfOneDropDown) {
    Form1->move(120, 80);
    const QRect main = Form1->frameGeometry();
    showActive(Form7);
    EXPECT_EQ(Form7->windowTitle(), QStringLiteral("Выбор процедуры"));
    EXPECT_EQ(Form7->size(), QSize(229, 63));
    EXPECT_EQ(Form7->minimumSize(), Form7->maximumSize()) << "the user cannot resize it";
    const Qt::WindowFlags flags = Form7->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Centred over the main window's frame with no clamping; the main window was moved to (120,
    // 80) so the result stays positive.
    EXPECT_EQ(Form7->pos(),
              QPoint(main.left() + (main.width() - Form7->frameGeometry().width()) / 2,
                     main.top() + (main.height() - Form7->frameGeometry().height()) / 2));

    EXPECT_EQ(combo()->geometry(), QRect(24, 16, 193, 21));
    EXPECT_EQ(QApplication::focusWidget(), combo());
    EXPECT_EQ(combo()->dataSource(), nullptr) << "bound to no field";
    EXPECT_EQ(combo()->listSource(), Form7->DataSource13);
    EXPECT_EQ(combo()->dropDownRows(), 30);
    // The list's table is opened with all five fields, not only the name it shows.
    EXPECT_EQ(Form7->Table13->fieldCount(), 5) << "every field of the table";
    EXPECT_EQ(combo()->text(), QString()) << "empty before the first choice";

    Form7->move(15, 25);
    ASSERT_TRUE(Form7->close());
    showActive(Form7);
    EXPECT_EQ(Form7->pos(), QPoint(15, 25)) << "where it was left";
    EXPECT_TRUE(m_previews.empty());
}

struct EmptyCloseUpCase {
    const char* name;
    bool byEscape; // else the list loses it the way a click elsewhere does
};

void PrintTo(const EmptyCloseUpCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcedureChooserEmptyCloseUp : public ProcedureChooserTest,
                                     public ::testing::WithParamInterface<EmptyCloseUpCase> {};

TEST_P(ProcedureChooserEmptyCloseUp, BeforeAnyChoicePreviewsAnEmptyName) {
    showActive(Form7);
    if (GetParam().byEscape) {
        openMoveAndClose(1, Qt::Key_Escape);
    } else {
        combo()->openList();
        // Closing with false closes the list without taking its highlight, as losing focus to a
        // click elsewhere does.
        combo()->closeList(false);
    }
    // Even with no name chosen, closing the list previews the listing, with an empty name and no
    // rows.
    EXPECT_EQ(m_previews, std::vector<Previewed>{november(QString(), 0)});
    EXPECT_EQ(combo()->text(), QString());
    EXPECT_TRUE(Form7->isVisible()) << "the dialog stays open after the preview";
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(, ProcedureChooserEmptyCloseUp,
                         ::testing::Values(EmptyCloseUpCase{"escape", true},
                                           EmptyCloseUpCase{"click_elsewhere", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChoiceCase {
    const char* name;
    int row;
    const char* chosen;
    int rows; // of the listing for November 2009
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcedureChooserChoice : public ProcedureChooserTest,
                               public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ProcedureChooserChoice, PreviewsTheChosenNameForTheMainWindowsPeriod) {
    const ChoiceCase& c = GetParam();
    showActive(Form7);
    choose(c.row);
    const QString chosen = QString::fromUtf8(c.chosen);
    EXPECT_EQ(combo()->text(), chosen);
    EXPECT_EQ(Form7->Table13->value(QStringLiteral("Naim")).toText(), chosen);
    EXPECT_EQ(m_previews, std::vector<Previewed>{november(chosen, c.rows)});
    EXPECT_TRUE(Form7->isVisible());

    // Closing the list again without a choice previews the same name again.
    openMoveAndClose(1, Qt::Key_Escape);
    EXPECT_EQ(m_previews,
              (std::vector<Previewed>{november(chosen, c.rows), november(chosen, c.rows)}));
    EXPECT_EQ(combo()->text(), chosen);
}

INSTANTIATE_TEST_SUITE_P(, ProcedureChooserChoice,
                         ::testing::Values(ChoiceCase{"procedure_given_in_the_period", 0, "Массаж",
                                                      1},
                                           ChoiceCase{"procedure_not_given", 1, "Ванна", 0},
                                           ChoiceCase{"service", 2, "Осмотр", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcedureChooserTest, ChoosingWithTheListClosedPreviewsNothingUntilTheListClosesAgain) {
    showActive(Form7);
    // With the list closed, two Downs step the current name from no choice to the second row,
    // "Ванна", without previewing.
    QTest::keyClick(combo(), Qt::Key_Down);
    QTest::keyClick(combo(), Qt::Key_Down);
    EXPECT_EQ(combo()->text(), QStringLiteral("Ванна"));
    // Typing a letter moves to the name that begins with it, here "Осмотр", also without
    // previewing.
    typeText(combo(), QStringLiteral("о"));
    EXPECT_EQ(combo()->text(), QStringLiteral("Осмотр"));
    EXPECT_TRUE(m_previews.empty());

    // Only closing the list previews the listing, for the name then current.
    openMoveAndClose(0, Qt::Key_Escape);
    EXPECT_EQ(m_previews, std::vector<Previewed>{november(QStringLiteral("Осмотр"), 0)});
}

TEST_F(ProcedureChooserTest, EscapeWithTheListClosedNeitherPreviewsNorClosesTheDialog) {
    showActive(Form7);
    QTest::keyClick(combo(), Qt::Key_Escape);
    EXPECT_TRUE(Form7->isVisible());
    EXPECT_TRUE(m_previews.empty());
}

TEST_F(ProcedureChooserTest, TheNameStaysFromOneShowingToTheNext) {
    showActive(Form7);
    choose(1);
    ASSERT_TRUE(Form7->close());
    showActive(Form7);
    // The chooser keeps the name between showings, and the next close-up previews it again.
    EXPECT_EQ(combo()->text(), QStringLiteral("Ванна"));
    openMoveAndClose(0, Qt::Key_Escape);
    EXPECT_EQ(m_previews.back(), november(QStringLiteral("Ванна"), 0));
}

struct PeriodCase {
    const char* name;
    QDateTime first;
    QDateTime last;
    const char* one;
    const char* two;
    int rows;
};

void PrintTo(const PeriodCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcedureChooserPeriod : public ProcedureChooserTest,
                               public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(ProcedureChooserPeriod, TakesThePickersDaysOnly) {
    const PeriodCase& c = GetParam();
    Form1->DateTimePicker1->setValue(c.first);
    Form1->DateTimePicker2->setValue(c.last);
    showActive(Form7);
    choose(0);
    // Only the pickers' dates reach the query: times are dropped, and a first day later than the
    // last is passed as given, not swapped. For the late-to-early case, 23:59 and 00:01 on
    // 10.11.2009 both give 2009-11-10, which finds the one assignment.
    EXPECT_EQ(m_previews,
              (std::vector<Previewed>{{QStringLiteral("Массаж"), QString::fromLatin1(c.one),
                                       QString::fromLatin1(c.two), true, c.rows}}));
}

INSTANTIATE_TEST_SUITE_P(
    , ProcedureChooserPeriod,
    ::testing::Values(
        PeriodCase{"the_day_itself_late_to_early", QDateTime(QDate(2009, 11, 10), QTime(23, 59)),
                   QDateTime(QDate(2009, 11, 10), QTime(0, 1)), "2009-11-10", "2009-11-10", 1},
        PeriodCase{"first_day_after_last", QDateTime(QDate(2009, 11, 30), QTime(15, 29, 47)),
                   QDateTime(QDate(2009, 11, 1), QTime(15, 31, 39)), "2009-11-30", "2009-11-01", 0},
        PeriodCase{"december", QDateTime(QDate(2009, 12, 1), QTime(8, 0)),
                   QDateTime(QDate(2009, 12, 31), QTime(8, 0)), "2009-12-01", "2009-12-31", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcedureChooserTest, AQueryThatCannotOpenIsReportedAndTheDialogStaysOpen) {
    showActive(Form7);
    // Renaming the assignments table through the test's connection makes the listing's query fail
    // to open.
    db().exec(QStringLiteral("ALTER TABLE oper RENAME TO oper_moved"));
    choose(0);
    EXPECT_TRUE(m_previews.empty());
    // The failure is reported once through the error box, no preview is shown, and the chosen name
    // stays.
    EXPECT_EQ(m_errors.size(), 1);
    EXPECT_FALSE(QuickReport6->Query12->isOpen());
    EXPECT_TRUE(Form7->isVisible());
    EXPECT_EQ(combo()->text(), QStringLiteral("Массаж"));
}

} // namespace
