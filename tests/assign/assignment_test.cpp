/*
 * Drives the clinic window's assignment part through its widgets: navigator presses, drop-down
 * picks, typed keys and grid clicks. The results are checked in the stored oper rows, the two
 * total boxes and which flagged controls are visible. Each TEST_F gets a fresh ClinicWindow over
 * the standard rows, with the calendar set to kDay, so every date a pick stores is known in
 * advance. Stored rows read as "card|name|date|adult price|children's price|Mask". The
 * parameterised suites build their own window for each case.
 */
#include "clinic_window.h"

#include "controls/db_edit.h"
#include "controls/db_grid.h"
#include "controls/db_lookup_combo_box.h"
#include "controls/month_calendar.h"
#include "data/display_text.h"

#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using Button = controls::DBNavigator::Button;
using State = data::Dataset::State;

namespace {

// The date every pick stores unless a test moves the calendar. It differs from the dates of all
// standard rows, so new rows can be told apart from stored ones.
const QDate kDay(2009, 11, 20);

// Expected totals are formatted by the same display helper the boxes use, so the tests do not
// depend on how money is shown.
QString money(double v) {
    return data::display::currency(v);
}

// The standard assignments in stored order. Card 1024 has two adult rows, giving an adult total of
// 150 + 200 = 350, and card 2048 has one children's row of 100. Tests that must change nothing
// compare against this list.
const QStringList kStoredRows = {
    QStringLiteral("1024|Массаж|2009-11-02|150||p"),
    QStringLiteral("2048|Ванна|2009-11-05||100|p"),
    QStringLiteral("1024|Ванна|2009-11-03|200||p"),
};

// Which of the four flagged controls are shown: adult drop-down, children's
// drop-down, adult total, children's total.
QString shown(const TForm1* form) {
    // Builds one character per control, '1' for visible. For example, "1010" means the adult
    // drop-down and adult total are shown and both children's controls are hidden.
    QString s;
    for (const QWidget* w :
         {static_cast<const QWidget*>(form->DBLookupComboBox1),
          static_cast<const QWidget*>(form->DBLookupComboBox2),
          static_cast<const QWidget*>(form->DBEdit3), static_cast<const QWidget*>(form->DBEdit4)})
        s += w->isVisible() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// The Insert key pressed in the assignments grid.
void insertKeyInGrid(TForm1* form) {
    // The grid takes focus first so the key reaches its own handler.
    form->DBGrid1->setFocus();
    QTest::keyClick(form->DBGrid1, Qt::Key_Insert);
}

void clickCell(controls::DBGrid* grid, int row, int column) {
    const QModelIndex index = grid->model()->index(row, column);
    // Clicks at the centre of the cell's visual rectangle, as a user would, so the grid's own
    // click handling runs.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

} // namespace

class AssignmentTest : public ::testing::Test {
protected:
    // clinic and form are constructed before SetUp. form is declared after clinic, so clinic
    // exists when form is read from it.
    void SetUp() override { form->MonthCalendar1->setDate(kDay); }

    ClinicWindow clinic;
    TForm1* form = clinic.form();
};

TEST_F(AssignmentTest, ThreeAdultPicksInARowAddThreeRowsAndLeaveOneEmptyRow) {
    // 4096 is the last card and has no assignments.
    clinic.press(form->DBNavigator1, Button::Last);
    ASSERT_EQ(form->DBEdit1->text(), QStringLiteral("4096"));

    // The card has no assignment: the first pick starts the row itself.
    clinic.pick(form->DBLookupComboBox1, QStringLiteral("Массаж"));
    // Picks after this store the next day; the row already stored keeps its own date.
    form->MonthCalendar1->setDate(kDay.addDays(1));
    clinic.pick(form->DBLookupComboBox1, QStringLiteral("Консультация"));
    clinic.pick(form->DBLookupComboBox1, QStringLiteral("Душ"));

    EXPECT_EQ(clinic.assignmentsOf(4096), (QStringList{
                                              "4096|Массаж|2009-11-20|150||p",
                                              "4096|Консультация|2009-11-21|300||y",
                                              "4096|Душ|2009-11-21|||p",
                                          }));
    // The three standard rows stay first and unchanged.
    EXPECT_EQ(clinic.assignments().mid(0, 3), kStoredRows);
    EXPECT_EQ(form->Table2->state(), State::Insert);
    // Three picked rows plus the empty row that the last pick opened.
    EXPECT_EQ(form->Table2->rowCount(), 4);
    EXPECT_EQ(form->DBGrid1->cellText(form->Table2->currentRow(), 0), QString());
    // The row without a price is stored but counts in no total.
    EXPECT_EQ(form->DBEdit3->text(), money(450));
    EXPECT_EQ(shown(form), QStringLiteral("1010"));
    EXPECT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(QLatin1Char('\n')).toStdString();
}

// nextPresses counts Next presses from the first card: 0 stays on 1024 and 1 moves to 2048. The
// totals are compared as the text each box shows.
struct StoredRowPick {
    const char* name;
    int nextPresses; // from the first card
    bool children;
    const char* item;
    QStringList cardRows;
    QString adultTotal;
    QString childrenTotal; // checked for children's picks only
};

void PrintTo(const StoredRowPick& c, std::ostream* os) {
    *os << c.name;
}

class PickOnStoredRowTest : public ::testing::TestWithParam<StoredRowPick> {};

// The first pick after moving to a card replaces the current stored row
// and opens an empty one; the row carries one price only.
TEST_P(PickOnStoredRowTest, ReplacesTheCurrentRow) {
    const StoredRowPick& c = GetParam();
    ClinicWindow clinic;
    TForm1* form = clinic.form();
    form->MonthCalendar1->setDate(kDay);
    for (int i = 0; i < c.nextPresses; ++i)
        clinic.press(form->DBNavigator1, Button::Next);
    // The card number is read before the pick so that the card's rows can be looked up afterwards.
    const double card = form->Table1->value(QStringLiteral("N_kurs")).toDouble();

    clinic.pick(c.children ? form->DBLookupComboBox2 : form->DBLookupComboBox1,
                QString::fromUtf8(c.item));

    EXPECT_EQ(clinic.assignmentsOf(card), c.cardRows);
    EXPECT_EQ(form->Table2->state(), State::Insert);
    // The card's rows plus the new empty row that the pick opens.
    EXPECT_EQ(form->Table2->rowCount(), c.cardRows.size() + 1);
    EXPECT_EQ(form->DBEdit3->text(), c.adultTotal);
    if (c.children) {
        EXPECT_EQ(form->DBEdit4->text(), c.childrenTotal);
    }
    // A children's pick shows the children's drop-down and total and hides the adult ones; an
    // adult pick does the reverse.
    EXPECT_EQ(shown(form), c.children ? QStringLiteral("0101") : QStringLiteral("1010"));
    EXPECT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PickOnStoredRowTest,
    ::testing::Values(
        StoredRowPick{"AdultOverAdultRow",
                      0,
                      false,
                      "Консультация",
                      {"1024|Консультация|2009-11-20|300||y", "1024|Ванна|2009-11-03|200||p"},
                      money(500),
                      {}},
        StoredRowPick{"AdultOverChildrensRowDropsTheChildrensPrice",
                      1,
                      false,
                      "Массаж",
                      {"2048|Массаж|2009-11-20|150||p"},
                      money(150),
                      {}},
        StoredRowPick{"AdultItemWithoutPrice",
                      0,
                      false,
                      "Душ",
                      {"1024|Душ|2009-11-20|||p", "1024|Ванна|2009-11-03|200||p"},
                      money(200),
                      {}},
        StoredRowPick{"ChildrensOverAdultRowDropsTheAdultPrice",
                      0,
                      true,
                      "Массаж",
                      {"1024|Массаж|2009-11-20||75|p", "1024|Ванна|2009-11-03|200||p"},
                      money(200),
                      money(75)},
        StoredRowPick{"ChildrensOverChildrensRow",
                      1,
                      true,
                      "Ванна",
                      {"2048|Ванна|2009-11-20||100|p"},
                      QString(),
                      money(100)},
        // The price list cursor stands on "Массаж" (75, "p"); none of it may
        // reach a row whose name the price list does not have.
        StoredRowPick{"ChildrensNameMissingFromPriceList",
                      0,
                      true,
                      "Грязи",
                      {"1024|Грязи|2009-11-20|||", "1024|Ванна|2009-11-03|200||p"},
                      money(200),
                      QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssignmentTest, APickCopiesThePriceTheListHoldsNowNotTheOneReadBefore) {
    // Card 4096 starts with no assignments.
    clinic.press(form->DBNavigator1, Button::Last);
    clinic.pick(form->DBLookupComboBox1, QStringLiteral("Массаж"));
    // The price list cursor already stands on "Массаж" when its prices change.
    clinic.execElsewhere(
        QStringLiteral("UPDATE proc SET Cena_v = 175, Cena_d = 95 WHERE Naim = 'Массаж'"));
    // The second pick must store 175: the price read at the moment of the pick, not the 150 that
    // the cursor held before.
    clinic.pick(form->DBLookupComboBox1, QStringLiteral("Массаж"));
    // Back on the card, a children's pick replaces its first row.
    clinic.press(form->DBNavigator1, Button::First);
    clinic.press(form->DBNavigator1, Button::Last);
    clinic.pick(form->DBLookupComboBox2, QStringLiteral("Массаж"));

    EXPECT_EQ(clinic.assignmentsOf(4096), (QStringList{
                                              "4096|Массаж|2009-11-20||95|p",
                                              "4096|Массаж|2009-11-20|175||p",
                                          }));
}

TEST_F(AssignmentTest, FlagsFollowPicksAndEveryPressOfTheCardsNavigator) {
    struct Step {
        const char* what;
        std::function<void()> action;
        const char* shown; // adult drop-down, children's drop-down, adult total, children's total
    };
    // The steps run in order on one window, and each one checks the flags left by the steps before
    // it.
    const Step steps[] = {
        {"start", [] {}, "1100"},
        {"adult pick", [&] { clinic.pick(form->DBLookupComboBox1, QStringLiteral("Ванна")); },
         "1010"},
        {"next card", [&] { clinic.press(form->DBNavigator1, Button::Next); }, "1110"},
        {"children's pick", [&] { clinic.pick(form->DBLookupComboBox2, QStringLiteral("Массаж")); },
         "0101"},
        {"declined delete of the card",
         [&] {
             // The delete confirmation answers no, so the card stays.
             clinic.setDeleteAnswer(false);
             clinic.press(form->DBNavigator1, Button::Delete);
         },
         "1101"},
        {"grid click", [&] { clickCell(form->DBGrid1, 0, 1); }, "1101"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.action();
        EXPECT_EQ(shown(form), QLatin1String(s.shown));
    }
    // Three cards: the declined delete kept the card.
    EXPECT_EQ(clinic.cardCount(), 3);
    EXPECT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AssignmentTest, MovingToAnotherCardRefreshesBothTotals) {
    // The pick replaces card 1024's first row with a children's row at 100. The other stored row,
    // at 200, is then the whole adult total.
    clinic.pick(form->DBLookupComboBox2, QStringLiteral("Ванна"));
    EXPECT_EQ(form->DBEdit3->text(), money(200));
    EXPECT_EQ(form->DBEdit4->text(), money(100));

    clinic.press(form->DBNavigator1, Button::Next);
    EXPECT_EQ(form->DBEdit1->text(), QStringLiteral("2048"));
    // Card 2048 has no adult row, so the adult box is empty; its stored children's row gives 100.
    EXPECT_EQ(form->DBEdit3->text(), QString());
    EXPECT_EQ(form->DBEdit4->text(), money(100));

    clinic.press(form->DBNavigator1, Button::Prior);
    EXPECT_EQ(form->DBEdit3->text(), money(200));
    EXPECT_EQ(form->DBEdit4->text(), money(100));

    // A new card has no number yet: empty totals, and no error box for it.
    clinic.press(form->DBNavigator1, Button::Insert);
    EXPECT_EQ(form->DBEdit3->text(), QString());
    EXPECT_EQ(form->DBEdit4->text(), QString());
    // The new, unnumbered card shows both drop-downs and the children's total.
    EXPECT_EQ(shown(form), QStringLiteral("1101"));
    EXPECT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AssignmentTest, EveryNewAssignmentRowAndGridClickRefreshesTheAdultTotal) {
    struct Case {
        const char* what;
        std::function<void()> action;
    };
    const Case cases[] = {
        {"click on another cell", [&] { clickCell(form->DBGrid1, 1, 2); }},
        {"insert button of the assignments navigator",
         [&] { clinic.press(form->DBNavigator2, Button::Insert); }},
        {"Insert key in the grid", [&] { insertKeyInGrid(form); }},
        {"down arrow on the grid's last row",
         [&] {
             form->DBGrid1->setFocus();
             // Down on the last row makes the grid add a row, which is one more way of starting an
             // assignment.
             form->Table2->last();
             QTest::keyClick(form->DBGrid1, Qt::Key_Down);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts on the first row with Query1 closed, so only the action under test can
        // reopen it. The expected 350 is 150 + 200 for card 1024.
        form->Table2->first();
        form->Query1->close();
        c.action();
        EXPECT_TRUE(form->Query1->isActive());
        EXPECT_EQ(form->DBEdit3->text(), money(350));
        // Leaves the new row, if any, untouched: it is dropped by the next move.
        if (form->Table2->state() == State::Insert)
            form->Table2->cancel();
    }
    // None of these actions opens the children's total query.
    EXPECT_FALSE(form->Query2->isActive());
    EXPECT_EQ(clinic.assignments(), kStoredRows);
    EXPECT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(QLatin1Char('\n')).toStdString();
}

// An assignment belongs to a card by its number: a card without one takes no
// new assignment row, however it is started, and says why once.
TEST_F(AssignmentTest, ACardWithoutANumberTakesNoAssignmentRow) {
    const struct {
        const char* what;
        std::function<void()> start;
    } cases[] = {
        {"insert button of the assignments navigator",
         [&] { clinic.press(form->DBNavigator2, Button::Insert); }},
        {"Insert key in the grid", [&] { insertKeyInGrid(form); }},
        {"a pick", [&] { clinic.pick(form->DBLookupComboBox1, QStringLiteral("Массаж")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts on a new card that has no number. Errors are cleared so only the
        // start's message is counted, and the card is cancelled afterwards.
        clinic.press(form->DBNavigator1, Button::Insert);
        clinic.clearErrors();
        c.start();
        // Exactly one message, once per attempt.
        EXPECT_EQ(clinic.errors(), QStringList{TForm1::noCardNumberMessage()});
        EXPECT_EQ(form->Table2->state(), State::Browse);
        EXPECT_TRUE(form->Table2->isEmpty());
        EXPECT_FALSE(form->Query1->isActive());
        EXPECT_EQ(form->DBEdit3->text(), QString());
        clinic.press(form->DBNavigator1, Button::Cancel);
    }
    EXPECT_EQ(clinic.assignments(), kStoredRows);
}

// The number typed after an assignment row was begun does not make that row
// the card's: the row was never allowed, and nothing is stored without a card.
TEST_F(AssignmentTest, NoAssignmentIsStoredWithoutACardNumber) {
    // The grid insert is refused on the unnumbered card. The card then gets number 8192 and is
    // posted, making a fourth card but no assignment.
    clinic.press(form->DBNavigator1, Button::Insert);
    insertKeyInGrid(form);
    clinic.type(QStringLiteral("Грязи"));
    form->DBEdit1->setFocus();
    clinic.type(QStringLiteral("8192"));
    clinic.press(form->DBNavigator1, Button::Post);
    EXPECT_EQ(clinic.cardCount(), 4);
    EXPECT_EQ(clinic.assignments(), kStoredRows);
    // No stored row may start with an empty card number.
    for (const QString& row : clinic.assignments())
        EXPECT_FALSE(row.startsWith(QLatin1Char('|'))) << row.toStdString();
}

struct RefusedPick {
    const char* name;
    // The SQL statements the window runs to build its database, so a case can start from fewer
    // rows.
    QStringList rows; // the database the window starts on
    std::function<void(ClinicWindow&)> prepare;
};

void PrintTo(const RefusedPick& c, std::ostream* os) {
    *os << c.name;
}

class PickWithoutCardNumberTest : public ::testing::TestWithParam<RefusedPick> {};

// However the card lacks a usable number, a pick says so and stores
// nothing; the name the drop-down wrote is taken back.
TEST_P(PickWithoutCardNumberTest, StoresNothingAndSaysWhy) {
    const RefusedPick& c = GetParam();
    ClinicWindow clinic(c.rows);
    TForm1* form = clinic.form();
    // Taken before prepare, so whatever the refused pick might store would show.
    const QStringList before = clinic.assignments();
    c.prepare(clinic);
    clinic.clearErrors();

    clinic.pick(form->DBLookupComboBox1, QStringLiteral("Консультация"));

    ASSERT_FALSE(clinic.errors().isEmpty());
    EXPECT_EQ(clinic.errors().last(), TForm1::noCardNumberMessage());
    EXPECT_EQ(clinic.assignments(), before);
    EXPECT_FALSE(form->Table2->isEditing());
    // The name the drop-down wrote is taken back, so the box does not keep showing the refused
    // choice.
    EXPECT_NE(form->DBLookupComboBox1->text(), QStringLiteral("Консультация"));
    // Nothing half-done is left for a later move to store.
    clinic.press(form->DBNavigator1, Button::First);
    EXPECT_EQ(clinic.assignments(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PickWithoutCardNumberTest,
    ::testing::Values(RefusedPick{"NewCardNotYetNumbered", ClinicWindow::standardRows(),
                                  [](ClinicWindow& c) {
                                      c.press(c.form()->DBNavigator1, Button::Insert);
                                  }},
                      RefusedPick{"CardNumberTypedIsNotANumber", ClinicWindow::standardRows(),
                                  [](ClinicWindow& c) {
                                      c.form()->DBEdit1->setFocus();
                                      c.form()->DBEdit1->selectAll();
                                      c.type(QStringLiteral("12x"));
                                  }},
                      RefusedPick{"NoCardInTheRegister", ClinicWindow::standardRows().mid(1),
                                  [](ClinicWindow&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssignmentTest, ClosingTheListWithoutAChoiceRunsNothing) {
    const struct {
        const char* what;
        Qt::Key key;
    } cases[] = {{"Escape", Qt::Key_Escape}, {"Tab", Qt::Key_Tab}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clinic.openList(form->DBLookupComboBox1);
        ASSERT_TRUE(form->DBLookupComboBox1->isListOpen());
        // Down only moves the highlight in the open list. Closing with Escape or Tab then chooses
        // nothing: no edit begins and the flags stay at their start.
        QTest::keyClick(form->DBLookupComboBox1->listView(), Qt::Key_Down);
        QTest::keyClick(form->DBLookupComboBox1->listView(), c.key);
        EXPECT_FALSE(form->DBLookupComboBox1->isListOpen());
        EXPECT_EQ(form->Table1->state(), State::Browse);
        EXPECT_EQ(form->Table2->state(), State::Browse);
        EXPECT_EQ(shown(form), QStringLiteral("1100"));
    }
    EXPECT_EQ(clinic.assignments(), kStoredRows);
    EXPECT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AssignmentTest, KeysOnTheClosedListOpenItInsteadOfRenaming) {
    const struct {
        const char* what;
        std::function<void()> keys;
        const char* storedRow;
    } cases[] = {
        {"down arrow", [&] { QTest::keyClick(form->DBLookupComboBox1, Qt::Key_Down); },
         "1024|Ванна|2009-11-20|200||p"},
        {"letters", [&] { clinic.type(QStringLiteral("ко")); },
         "1024|Консультация|2009-11-20|300||y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case returns to card 1024's first row. After the first case, that row holds the
        // pick the case made.
        clinic.press(form->DBNavigator1, Button::First);
        form->Table2->first();
        form->DBLookupComboBox1->setFocus();
        const QStringList before = clinic.assignmentsOf(1024);
        const QString shownBefore = shown(form);

        c.keys();
        EXPECT_TRUE(form->DBLookupComboBox1->isListOpen());
        EXPECT_EQ(form->Table2->state(), State::Browse);
        // The drop-down still shows the stored name, taken from the second field of the row
        // string, so the key opened the list without writing anything.
        EXPECT_EQ(form->DBLookupComboBox1->text(), before.first().section(QLatin1Char('|'), 1, 1));
        EXPECT_EQ(shown(form), shownBefore);

        // Return picks the highlighted name. The pick replaces the first row and opens a new empty
        // row.
        QTest::keyClick(form->DBLookupComboBox1->listView(), Qt::Key_Return);
        EXPECT_EQ(clinic.assignmentsOf(1024).first(), QString::fromUtf8(c.storedRow));
        EXPECT_EQ(form->Table2->state(), State::Insert);
    }
    EXPECT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(QLatin1Char('\n')).toStdString();
}

// A price typed into a cell and then cancelled with the navigator stays
// unwritten, wherever the user clicks next.
TEST_F(AssignmentTest, APriceTypedAndCancelledIsNeverStored) {
    // The price cell of row 0 gets 999, and Cancel on the assignments navigator drops the edit.
    // The clicks and the card move after it would each store a pending edit.
    clickCell(form->DBGrid1, 0, 2);
    clinic.type(QStringLiteral("999"));
    clinic.press(form->DBNavigator2, Button::Cancel);
    clickCell(form->DBGrid1, 1, 0);
    clickCell(form->DBGrid1, 0, 2);
    clinic.press(form->DBNavigator1, Button::Next);
    EXPECT_EQ(clinic.assignments(), kStoredRows);
    EXPECT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(QLatin1Char('\n')).toStdString();
}

// Right after a pick the grid stands on the new empty row; a click on a
// stored row drops that row, highlights the row clicked and refreshes the
// adult total.
TEST_F(AssignmentTest, AGridClickRightAfterAPickLandsOnTheRowClicked) {
    // Standing on row 1 of card 1024 makes the pick replace the 200 row with a massage at 150.
    clickCell(form->DBGrid1, 1, 0);
    clinic.pick(form->DBLookupComboBox1, QStringLiteral("Массаж"));
    ASSERT_EQ(form->Table2->state(), State::Insert);
    ASSERT_EQ(form->Table2->rowCount(), 3);
    // Another desk changes a price: only a refresh shows it.
    clinic.execElsewhere(QStringLiteral("UPDATE oper SET Cena_v = 160 WHERE Naim = 'Массаж' "
                                        "AND Date_p = '2009-11-02'"));
    const int newRow = form->Table2->currentRow();
    // Where the new row stands depends on the grid's order, so the click goes to whichever of rows
    // 0 and 2 is a stored row.
    const int clicked = newRow == 2 ? 0 : 2;
    const QString name = form->DBGrid1->cellText(clicked, 0);
    clickCell(form->DBGrid1, clicked, 1);
    EXPECT_EQ(form->Table2->state(), State::Browse);
    EXPECT_EQ(form->Table2->value(QStringLiteral("Naim")).toText(), name);
    const QModelIndex current = form->DBGrid1->currentIndex();
    EXPECT_EQ(current.row(), form->Table2->currentRow());
    // Exactly the current cell is selected, with no leftover highlight on the dropped row.
    EXPECT_EQ(form->DBGrid1->selectionModel()->selectedIndexes(), QModelIndexList{current});
    EXPECT_EQ(form->DBEdit3->text(), money(310)) << "refreshed by the click";
    EXPECT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(QLatin1Char('\n')).toStdString();
}

// A total too wide for its box shows its first digits, not its tail.
TEST(TotalBoxTest, ALargeTotalShowsFromItsFirstDigit) {
    ClinicWindow clinic(ClinicWindow::standardRows() << QStringLiteral(
                            "INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) VALUES "
                            "(4096, 'Массаж', '2009-11-06', 12090, 'p')"));
    TForm1* form = clinic.form();
    clinic.press(form->DBNavigator1, Button::Last);
    // The click refreshes the adult total, which then includes the 12090 row.
    clickCell(form->DBGrid1, 0, 1);
    ASSERT_EQ(form->DBEdit3->text(), money(12090));
    // Showing the box gives it a real width and font, so the cursor position and the text width
    // below mean something.
    form->DBEdit3->show();
    EXPECT_EQ(form->DBEdit3->cursorPosition(), 0);
    // The check on the cursor position only matters when the text is wider than the box, so this
    // guards the test itself.
    EXPECT_GT(form->DBEdit3->fontMetrics().horizontalAdvance(form->DBEdit3->text()),
              form->DBEdit3->width() - 4)
        << "the text is wider than the box, so which end shows matters";
}

// Letters typed on the closed adult list go on counting once it opens:
// "мас" is "Массаж", not the first name that begins with "м".
TEST(TypedPickTest, EveryLetterTypedOnTheClosedListCounts) {
    ClinicWindow clinic(QStringList{
        QStringLiteral("INSERT INTO fam VALUES (1024, 'Иванов И. И.')"),
        QStringLiteral("INSERT INTO proc VALUES (1, 'Магнитотерапия', 250, 120, 'p'), "
                       "(2, 'Мануальная терапия', 500, 300, 'p'), (3, 'Массаж', 150, 75, 'p')"),
        QStringLiteral("INSERT INTO procd VALUES ('Массаж')"),
        QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) VALUES "
                       "(1024, 'Массаж', '2009-11-02', 150, 'p')"),
    });
    TForm1* form = clinic.form();
    form->MonthCalendar1->setDate(kDay);
    form->DBLookupComboBox1->setFocus();
    // Three names start with "ма"; the third letter must narrow the choice to the manual therapy,
    // priced 500 for adults. It replaces the card's only row.
    clinic.type(QStringLiteral("ман"));
    ASSERT_TRUE(form->DBLookupComboBox1->isListOpen());
    QTest::keyClick(form->DBLookupComboBox1->listView(), Qt::Key_Return);
    EXPECT_EQ(clinic.assignments(), QStringList{"1024|Мануальная терапия|2009-11-20|500||p"});
}

// The first pick after a move replaces the new card's first assignment, so
// the move must leave the grid there, wherever it stood on the last card.
TEST(CardMoveTest, StandsOnTheNewCardsFirstAssignment) {
    // Card 4096 gets three rows, while card 1024 has two, so row 2 on 4096 has no counterpart on
    // the first card.
    ClinicWindow clinic(
        ClinicWindow::standardRows() << QStringLiteral(
            "INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) VALUES "
            "(4096, 'Душ', '2009-11-06', 90, 'p'), (4096, 'Ванна', '2009-11-07', 200, 'p'), "
            "(4096, 'Массаж', '2009-11-08', 150, 'p')"));
    TForm1* form = clinic.form();
    // The grid stands beyond the rows the next card has.
    const struct {
        const char* what;
        std::function<void()> before;
    } cases[] = {
        {"grid on the last row", [&] { clickCell(form->DBGrid1, 2, 0); }},
        {"after a pick on the last row",
         [&] {
             clickCell(form->DBGrid1, 2, 0);
             clinic.pick(form->DBLookupComboBox1, QStringLiteral("Ванна"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clinic.press(form->DBNavigator1, Button::Last);
        c.before();
        clinic.press(form->DBNavigator1, Button::First);
        EXPECT_EQ(form->DBEdit1->text(), QStringLiteral("1024"));
        // The card cursor and the grid's current index must both be on row 0, the massage row, of
        // the new card.
        EXPECT_EQ(form->Table2->currentRow(), 0);
        EXPECT_EQ(form->Table2->value(QStringLiteral("Naim")).toText(), QStringLiteral("Массаж"));
        EXPECT_EQ(form->DBGrid1->currentIndex().row(), 0);
    }
}
