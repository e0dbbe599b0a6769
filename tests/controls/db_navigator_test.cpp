/*
 * Tests a DBNavigator bound through a DataSource to a four-row in-memory price table. Each button
 * press is checked for the click signal it emits and for the dataset's row count, current row,
 * state and stored row-1 name afterwards. ConfirmAnswer scripts the reply to any confirmation
 * prompt, and ErrorCapture collects the error texts shown, so a test can demand none or exactly
 * one. Further tests cover the delete prompt's text, a failing post, the enabled-button pattern in
 * each state, and the buttons' focus, hints and icons.
 */
#include "control_test_support.h"

#include "controls/db_navigator.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

using controls::DBNavigator;
using Button = DBNavigator::Button;
using State = data::Dataset::State;
using data::Value;

class DBNavigatorTest : public ::testing::Test {
protected:
    // Rows 0 to 3 hold "Ванна", "Душ", "Массаж" and "Электрофорез". The MemoryDataset constructor
    // opens the table, so every test starts on row 0 in Browse state.
    DBNavigatorTest()
        : prices(
              QStringLiteral("Table19"),
              {stringField(QStringLiteral("Naim"), 35), floatField(QStringLiteral("Cena_v"), true)},
              {{text("Ванна"), Value::real(100)},
               {text("Душ"), Value::real(50)},
               {text("Массаж"), Value::real(300)},
               {text("Электрофорез"), Value::real(120)}}),
          source(QStringLiteral("DataSource19"), &prices) {
        nav.setDataSource(&source);
        nav.resize(240, 25);
    }

    ErrorCapture errors;
    // Must stay declared before source, which is built with its address; members are initialised
    // in declaration order.
    MemoryDataset prices;
    data::DataSource source;
    DBNavigator nav;
};

struct NavCase {
    const char* name;
    int startRow;
    bool editing; // the row is being edited (its name changed) before the press
    Button button;
    // The reply ConfirmAnswer gives if the press asks for confirmation.
    bool answer;
    // Expected row count, current row and state once the press is handled.
    int rows;
    int current;
    State state;
    const char* firstName; // name stored in row 1 afterwards
};

// Makes gtest print a case by its name alone.
void PrintTo(const NavCase& c, std::ostream* os) {
    *os << c.name;
}

class DBNavigatorButtons : public DBNavigatorTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(DBNavigatorButtons, AppliesItsOperationThenSignalsTheButton) {
    const NavCase& c = GetParam();
    prices.moveToRow(c.startRow);
    // Writing "Грязи" into field 0 of the start row leaves that row pending and modified, so the
    // press has to post it or drop it.
    if (c.editing) {
        prices.edit();
        prices.setValue(0, text("Грязи"));
    }
    ConfirmAnswer confirm(c.answer);
    QSignalSpy clicks(&nav, &DBNavigator::click);

    nav.press(c.button);

    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.at(0).at(0).value<Button>(), c.button);
    EXPECT_EQ(prices.rowCount(), c.rows);
    EXPECT_EQ(prices.currentRow(), c.current);
    EXPECT_EQ(prices.state(), c.state);
    // row() reads the stored rows, not the edit buffer, so only a posted name shows here. The
    // insert case's new row holds a null name, which maps to an empty string to match "".
    const Value stored = prices.row(1)[0];
    EXPECT_EQ(stored.isNull() ? QString() : stored.asText(), QString::fromUtf8(c.firstName));
    EXPECT_TRUE(errors.texts().isEmpty());
}

// Examples: next_posts_changed_row starts on row 1 with "Грязи" pending, ends on row 2 with that
// name stored. insert opens an empty row in front of row 1, giving 5 rows with the cursor still on
// 1. delete_confirmed leaves "Массаж" as row 1. cancel keeps "Душ".
INSTANTIATE_TEST_SUITE_P(
    Buttons, DBNavigatorButtons,
    ::testing::Values(
        NavCase{"first", 2, false, Button::First, true, 4, 0, State::Browse, "Душ"},
        NavCase{"prior", 2, false, Button::Prior, true, 4, 1, State::Browse, "Душ"},
        NavCase{"next_posts_changed_row", 1, true, Button::Next, true, 4, 2, State::Browse,
                "Грязи"},
        NavCase{"last", 0, false, Button::Last, true, 4, 3, State::Browse, "Душ"},
        NavCase{"insert", 1, false, Button::Insert, true, 5, 1, State::Insert, ""},
        NavCase{"delete_confirmed", 1, false, Button::Delete, true, 3, 1, State::Browse, "Массаж"},
        NavCase{"delete_declined", 1, false, Button::Delete, false, 4, 1, State::Browse, "Душ"},
        NavCase{"edit", 1, false, Button::Edit, true, 4, 1, State::Edit, "Душ"},
        NavCase{"post", 1, true, Button::Post, true, 4, 1, State::Browse, "Грязи"},
        NavCase{"cancel", 1, true, Button::Cancel, true, 4, 1, State::Browse, "Душ"},
        NavCase{"refresh", 1, false, Button::Refresh, true, 4, 1, State::Browse, "Душ"}),
    [](const auto& info) { return std::string(info.param.name); });

// A declined delete still records exactly one prompt, whose title and text appear joined by "|".
TEST_F(DBNavigatorTest, DeleteAsksFirst) {
    ConfirmAnswer confirm(false);
    nav.press(Button::Delete);
    EXPECT_EQ(confirm.asked(), QStringList{QStringLiteral("Confirm|Delete record?")});
}

// post checks failNext before changing anything, so the dataset stays in Edit. The navigator shows
// the message with a full stop added and emits no click.
TEST_F(DBNavigatorTest, AFailedOperationShowsItsErrorAndSignalsNothing) {
    prices.edit();
    prices.failNext(QStringLiteral("post"),
                    QStringLiteral("Запись заблокирована другим пользователем"));
    QSignalSpy clicks(&nav, &DBNavigator::click);
    nav.press(Button::Post);
    EXPECT_EQ(clicks.size(), 0);
    EXPECT_EQ(errors.texts(),
              QStringList{QStringLiteral("Запись заблокирована другим пользователем.")});
    EXPECT_EQ(prices.state(), State::Edit);
}

// One character per button in Button order, 1 for enabled.
TEST_F(DBNavigatorTest, ButtonsAreEnabledAsTheStateAllows) {
    auto enabled = [&] {
        QString s;
        for (int i = 0; i < DBNavigator::ButtonCount; ++i)
            s += nav.button(static_cast<Button>(i))->isEnabled() ? QLatin1Char('1')
                                                                 : QLatin1Char('0');
        return s;
    };
    // first prior next last insert delete edit post cancel refresh
    EXPECT_EQ(enabled(), QStringLiteral("0011111001"));
    prices.last();
    // On the last row, Next and Last turn off.
    EXPECT_EQ(enabled(), QStringLiteral("1100111001"));
    prices.edit();
    // While editing, Edit turns off and Post and Cancel turn on.
    EXPECT_EQ(enabled(), QStringLiteral("1100110111"));
    prices.cancel();
    prices.setReadOnly(true);
    prices.refresh();
    // A read-only table keeps only the moves and Refresh; Insert, Delete and Edit go off.
    EXPECT_EQ(enabled(), QStringLiteral("1100000001"));
    prices.close();
    // A closed dataset disables every button.
    EXPECT_EQ(enabled(), QStringLiteral("0000000000"));
}

TEST_F(DBNavigatorTest, ButtonsTakeNoFocusAndHaveNoHints) {
    for (int i = 0; i < DBNavigator::ButtonCount; ++i) {
        EXPECT_EQ(nav.button(static_cast<Button>(i))->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(nav.button(static_cast<Button>(i))->toolTip().isEmpty());
        EXPECT_FALSE(nav.button(static_cast<Button>(i))->icon().isNull());
    }
}
