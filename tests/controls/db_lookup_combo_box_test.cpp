/*
 * Tests DBLookupComboBox, whose drop-down list comes from one dataset (list: seven names) and
 * whose chosen value goes into a field of another (bound: three rows, starting on "Душ"). The
 * fixture logs clicked and closeUp with the bound field's value at the moment each signal fires. A
 * log line "clicked:X" therefore proves X was written before the signal, and the log order proves
 * clicked comes before closeUp. Type-ahead search reads an injected clock, now, so tests can step
 * over the pause threshold exactly. Other tests check that the list cursor follows the highlight,
 * that closing without a choice writes nothing, and cover unbound use, sizing, screen placement
 * and lazy reads.
 */
#include "control_test_support.h"

#include "controls/db_lookup_combo_box.h"

#include <QListView>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

using controls::DBLookupComboBox;
using State = data::Dataset::State;
using data::Value;

namespace {

// One single-field row for each string, in the given order.
QVector<data::Dataset::Row> names(const QStringList& list) {
    QVector<data::Dataset::Row> rows;
    for (const QString& n : list)
        rows << data::Dataset::Row{Value::text(n)};
    return rows;
}

// A null value gives an empty string, so it can be compared with QString().
QString textOf(const Value& v) {
    return v.isNull() ? QString() : v.toText();
}

} // namespace

class DBLookupComboBoxTest : public ::testing::Test {
public:
    // List rows by index: 0 Ванна, 1 Душ, 2 Массаж, 3 массаж шеи, 4 Электрофорез, 5 Грязи, 6
    // Аэрозоль. Bound rows: Душ, Нет в списке, Массаж; "Нет в списке" is deliberately absent from
    // the list. The search clock returns the fixture's now, so the time seen by the search changes
    // only when a test changes now.
    DBLookupComboBoxTest()
        : list(QStringLiteral("Table3"), {stringField(QStringLiteral("Naim"), 35)},
               names({QStringLiteral("Ванна"), QStringLiteral("Душ"), QStringLiteral("Массаж"),
                      QStringLiteral("массаж шеи"), QStringLiteral("Электрофорез"),
                      QStringLiteral("Грязи"), QStringLiteral("Аэрозоль")})),
          listSource(QStringLiteral("ds3"), &list),
          bound(QStringLiteral("Table2"), {stringField(QStringLiteral("Naim"), 35)},
                names({QStringLiteral("Душ"), QStringLiteral("Нет в списке"),
                       QStringLiteral("Массаж")})),
          source(QStringLiteral("ds2"), &bound) {
        combo = new DBLookupComboBox(&window);
        combo->setGeometry(46, 181, 163, 21);
        combo->bind(&source, QStringLiteral("Naim"));
        combo->setList(&listSource, QStringLiteral("Naim"), QStringLiteral("Naim"));
        combo->setSearchClock([this] { return now; });
        record(combo, QString());
        window.resize(260, 260);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        combo->setFocus();
    }

    // Logs each signal with what the bound field holds at that moment.
    void record(DBLookupComboBox* c, const QString& tag) {
        // A bound box logs the bound field as it stands when clicked fires, and an unbound box
        // logs its own text. Using c as the connection context ends the connection when the box is
        // destroyed.
        QObject::connect(c, &DBLookupComboBox::clicked, c, [this, tag, c] {
            log << tag + QStringLiteral("clicked:") +
                       (c->dataSource() ? textOf(bound.value(0)) : c->text());
        });
        // The bool is logged as 1 after a choice and as 0 for a close without one.
        QObject::connect(c, &DBLookupComboBox::closeUp, c, [this, tag](bool chosen) {
            log << tag + QStringLiteral("closeUp:%1").arg(chosen);
        });
    }

    QListView* view() const { return combo->listView(); }
    void clickItem(int row) {
        const QRect r = view()->visualRect(view()->model()->index(row, 0));
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, r.center());
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
        // While the list is open it takes the keys, so they go to the list view; otherwise they go
        // to the box.
        QTest::keyClick(combo->isListOpen() ? static_cast<QWidget*>(view()) : combo, k, mods);
    }

    ErrorCapture errors;
    // In milliseconds, as the search cases read "+2000" as a two-second pause.
    qint64 now = 100000;
    MemoryDataset list;
    data::DataSource listSource;
    MemoryDataset bound;
    data::DataSource source;
    QStringList log;
    QWidget window;
    DBLookupComboBox* combo = nullptr;
};

TEST_F(DBLookupComboBoxTest, ClickOnAnItemWritesTheKeyThenRaisesClickedThenCloseUp) {
    combo->openList();
    ASSERT_TRUE(combo->isListOpen());
    // Row 1 is "Душ", the bound field's current value.
    EXPECT_EQ(view()->currentIndex().row(), 1) << "opens on the row shown";
    clickItem(2);
    EXPECT_EQ(log, (QStringList{QStringLiteral("clicked:Массаж"), QStringLiteral("closeUp:1")}));
    EXPECT_FALSE(combo->isListOpen());
    // The click puts the bound dataset into Edit, and the list cursor moves to the chosen row 2.
    EXPECT_EQ(bound.state(), State::Edit);
    EXPECT_EQ(combo->text(), QStringLiteral("Массаж"));
    EXPECT_EQ(list.currentRow(), 2);
}

TEST_F(DBLookupComboBoxTest, DraggingWithTheButtonHeldMovesTheListCursorAndReleaseChooses) {
    combo->openList();
    auto centre = [&](int row) {
        return view()->visualRect(view()->model()->index(row, 0)).center();
    };
    // The press alone moves the list cursor to row 0, and moving with the button held moves it to
    // row 3. Only the release chooses, logging "массаж шеи".
    QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, centre(0));
    EXPECT_EQ(list.currentRow(), 0);
    QTest::mouseMove(view()->viewport(), centre(3));
    EXPECT_EQ(list.currentRow(), 3);
    QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, centre(3));
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("clicked:массаж шеи"), QStringLiteral("closeUp:1")}));
}

TEST_F(DBLookupComboBoxTest, HighlightMovesTheListCursorAndEnterChooses) {
    combo->openList();
    // Down goes 1→2, End goes to 6 and Up goes back to 5 (Грязи); none of these writes to the
    // bound dataset until Return.
    key(Qt::Key_Down);
    EXPECT_EQ(list.currentRow(), 2);
    key(Qt::Key_End);
    EXPECT_EQ(list.currentRow(), 6);
    key(Qt::Key_Up);
    EXPECT_EQ(list.currentRow(), 5);
    EXPECT_EQ(bound.state(), State::Browse) << "highlighting writes nothing";
    key(Qt::Key_Return);
    EXPECT_EQ(log, (QStringList{QStringLiteral("clicked:Грязи"), QStringLiteral("closeUp:1")}));
}

TEST_F(DBLookupComboBoxTest, ChoosingTheValueAlreadyThereStillWrites) {
    combo->openList();
    // Return on the row already shown still writes it, so the bound dataset becomes Edit and
    // modified.
    key(Qt::Key_Return);
    EXPECT_EQ(bound.state(), State::Edit);
    EXPECT_TRUE(bound.isModified());
    EXPECT_EQ(log, (QStringList{QStringLiteral("clicked:Душ"), QStringLiteral("closeUp:1")}));
}

// A bound dataset with no rows gets one inserted when a value is chosen, which raises exactly one
// after-insert event.
TEST_F(DBLookupComboBoxTest, ChoosingOnABoundDatasetWithoutRowsInsertsOne) {
    MemoryDataset empty(QStringLiteral("Table2"), {stringField(QStringLiteral("Naim"), 35)});
    data::DataSource emptySource(QStringLiteral("ds2"), &empty);
    combo->bind(&emptySource, QStringLiteral("Naim"));
    combo->openList();
    key(Qt::Key_Return);
    EXPECT_EQ(empty.state(), State::Insert);
    // An empty box opens on no row; the list's first row takes the highlight.
    EXPECT_EQ(empty.value(0), Value::text(QStringLiteral("Ванна")));
    EXPECT_EQ(empty.afterInsertCount(), 1);
}

// However the list was last left, it opens on the value the box shows.
TEST_F(DBLookupComboBoxTest, AReopenedListOpensOnTheValueShown) {
    combo->openList();
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Escape);
    // Two Downs from row 1 leave the list cursor on 3 after Escape. Reopening resets both the
    // view's current index and the list cursor to row 1, where "Душ" is shown, with only that row
    // selected.
    ASSERT_EQ(list.currentRow(), 3);
    combo->openList();
    EXPECT_EQ(view()->currentIndex().row(), 1);
    EXPECT_EQ(list.currentRow(), 1);
    EXPECT_EQ(view()->selectionModel()->selectedIndexes(),
              QModelIndexList{view()->model()->index(1, 0)});
}

// One way of closing the open list without choosing.
struct CloseCase {
    const char* name;
    std::function<void(DBLookupComboBoxTest&)> close;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class DBLookupComboBoxClose : public DBLookupComboBoxTest,
                              public ::testing::WithParamInterface<CloseCase> {};

// One Down moves the highlight to row 2 before closing. The log holds only "closeUp:0", the bound
// dataset stays in Browse and the box still shows "Душ".
TEST_P(DBLookupComboBoxClose, ClosingWithoutAChoiceMovesOnlyTheListCursor) {
    combo->openList();
    key(Qt::Key_Down);
    GetParam().close(*this);
    EXPECT_FALSE(combo->isListOpen());
    EXPECT_EQ(log, QStringList{QStringLiteral("closeUp:0")});
    EXPECT_EQ(bound.state(), State::Browse);
    EXPECT_EQ(combo->text(), QStringLiteral("Душ"));
    EXPECT_EQ(list.currentRow(), 2) << "stays on the last highlighted row";
}

INSTANTIATE_TEST_SUITE_P(
    Closes, DBLookupComboBoxClose,
    ::testing::Values(
        CloseCase{"escape", [](DBLookupComboBoxTest& t) { t.key(Qt::Key_Escape); }},
        CloseCase{"click_elsewhere",
                  [](DBLookupComboBoxTest& t) {
                      // (-20, -20) in the popup window's own coordinates lies outside it.
                      QTest::mouseClick(t.view()->window(), Qt::LeftButton, {}, QPoint(-20, -20));
                  }},
        CloseCase{"click_on_the_drop_down",
                  [](DBLookupComboBoxTest& t) { QTest::mouseClick(t.combo, Qt::LeftButton); }},
        CloseCase{"drop_down_hidden", [](DBLookupComboBoxTest& t) { t.combo->hide(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// With the list closed, each arrow chooses at once: Down from Душ (1) gives Массаж (2), and two
// Ups give Ванна (0). A further Up at the top stays on Ванна but still logs clicked, making four
// clicked entries and no closeUp.
TEST_F(DBLookupComboBoxTest, ArrowsWithTheListClosedChooseAndRaiseClickedAlone) {
    key(Qt::Key_Down);
    EXPECT_EQ(textOf(bound.value(0)), QStringLiteral("Массаж"));
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(textOf(bound.value(0)), QStringLiteral("Ванна"));
    key(Qt::Key_Up);
    EXPECT_EQ(log, (QStringList{QStringLiteral("clicked:Массаж"), QStringLiteral("clicked:Душ"),
                                QStringLiteral("clicked:Ванна"), QStringLiteral("clicked:Ванна")}));
    EXPECT_FALSE(combo->isListOpen());
}

TEST_F(DBLookupComboBoxTest, InOpenListModeArrowsAndTypingOpenTheListInstead) {
    // In this mode an arrow or a letter opens the list instead of choosing. Down opens it on row 2
    // and writes nothing, and Escape logs the "closeUp:0" that starts the final log.
    combo->setClosedKeysOpenList(true);
    key(Qt::Key_Down);
    ASSERT_TRUE(combo->isListOpen());
    EXPECT_EQ(view()->currentIndex().row(), 2);
    EXPECT_EQ(list.currentRow(), 2);
    EXPECT_EQ(bound.state(), State::Browse);
    EXPECT_TRUE(log.isEmpty());
    key(Qt::Key_Escape);

    // "эл" opens the list on row 4, Электрофорез, and Return then logs clicked followed by
    // "closeUp:1".
    typeText(combo, QStringLiteral("эл"));
    ASSERT_TRUE(combo->isListOpen());
    EXPECT_EQ(view()->currentIndex().row(), 4);
    key(Qt::Key_Return);
    EXPECT_EQ(log, (QStringList{QStringLiteral("closeUp:0"), QStringLiteral("clicked:Электрофорез"),
                                QStringLiteral("closeUp:1")}));
}

// The letters typed on the closed list open it and go on counting there, so
// the second and third letters decide as much as the first.
TEST_F(DBLookupComboBoxTest, TypingThatOpensTheListKeepsEveryLetter) {
    // Search ignores letter case and each letter narrows it. "м" and "ма" find Магнитотерапия,
    // then "ман" finds Мануальная. "мас" finds Массаж and "маск" finds Маска. "МАГ" in capitals
    // still finds Магнитотерапия.
    MemoryDataset items(
        QStringLiteral("Table3"), {stringField(QStringLiteral("Naim"), 35)},
        names({QStringLiteral("Магнитотерапия"), QStringLiteral("Мануальная"),
               QStringLiteral("Массаж"), QStringLiteral("Массаж шеи"), QStringLiteral("Маска")}));
    data::DataSource itemsSource(QStringLiteral("ds3"), &items);
    const struct {
        const char* typed;
        const char* chosen;
    } cases[] = {{"ман", "Мануальная"},
                 {"мас", "Массаж"},
                 {"маск", "Маска"},
                 {"массаж ш", "Массаж шеи"},
                 {"МАГ", "Магнитотерапия"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new unbound box for each case, so no search text carries over from the previous case;
        // the clock never moves, so no pause ends a search.
        DBLookupComboBox chooser(&window);
        chooser.setList(&itemsSource, QStringLiteral("Naim"), QStringLiteral("Naim"));
        chooser.setClosedKeysOpenList(true);
        chooser.setSearchClock([this] { return now; });
        chooser.show();
        chooser.setFocus();
        typeText(&chooser, QString::fromUtf8(c.typed));
        ASSERT_TRUE(chooser.isListOpen());
        QTest::keyClick(chooser.listView(), Qt::Key_Return);
        EXPECT_EQ(chooser.text(), QString::fromUtf8(c.chosen));
    }
}

// Once the list has closed on a choice, the next letters start a new search
// at once, without waiting for the pause.
TEST_F(DBLookupComboBoxTest, TypingAfterAChoiceStartsAfresh) {
    combo->setClosedKeysOpenList(true);
    typeText(combo, QStringLiteral("эл"));
    // The list is open after typing, so Return goes to the list view and chooses Электрофорез.
    key(Qt::Key_Return);
    ASSERT_EQ(textOf(bound.value(0)), QStringLiteral("Электрофорез"));
    // The clock has not moved, yet "г" is searched alone and finds Грязи (row 5) rather than
    // continuing "элг".
    typeText(combo, QStringLiteral("г"));
    ASSERT_TRUE(combo->isListOpen());
    EXPECT_EQ(view()->currentIndex().row(), 5) << "Грязи";
}

TEST_F(DBLookupComboBoxTest, AltArrowsOpenAndCloseTheList) {
    // Alt+Down opens the list, Down highlights row 2 and Alt+Up closes the list on that choice,
    // logging clicked for Массаж and then "closeUp:1".
    key(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(combo->isListOpen());
    key(Qt::Key_Down);
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_FALSE(combo->isListOpen());
    EXPECT_EQ(log, (QStringList{QStringLiteral("clicked:Массаж"), QStringLiteral("closeUp:1")}));
}

struct SearchCase {
    const char* name;
    QStringList steps; // letters, "+ms" a pause, "<BS>" Backspace, "<ESC>" Escape
    const char* chosen;
};

void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class DBLookupComboBoxSearch : public DBLookupComboBoxTest,
                               public ::testing::WithParamInterface<SearchCase> {};

// Each step either advances the clock, presses a key or types letters. With the list closed, a
// search chooses directly, so the log must hold clicked entries and no closeUp.
TEST_P(DBLookupComboBoxSearch, TypingChoosesTheFirstRowStartingWithTheLetters) {
    for (const QString& step : GetParam().steps) {
        if (step.startsWith('+'))
            now += step.mid(1).toLongLong();
        else if (step == QLatin1String("<BS>"))
            key(Qt::Key_Backspace);
        else if (step == QLatin1String("<ESC>"))
            key(Qt::Key_Escape);
        else
            typeText(combo, step);
    }
    EXPECT_EQ(textOf(bound.value(0)), QString::fromUtf8(GetParam().chosen));
    EXPECT_FALSE(combo->isListOpen());
    EXPECT_FALSE(log.isEmpty());
    for (const QString& entry : log)
        EXPECT_TRUE(entry.startsWith(QLatin1String("clicked:"))) << "clicked alone";
}

// "мя" matches nothing, so the "я" is dropped and the search stays "м"; the following "а" makes
// "ма" and finds Массаж. After a pause of exactly 2000 ms the search continues to "ма". After 2001
// ms, Backspace or Escape, the "а" is searched alone and finds Аэрозоль.
INSTANTIATE_TEST_SUITE_P(
    Search, DBLookupComboBoxSearch,
    ::testing::Values(SearchCase{"letter_case_ignored", {"МАССАЖ Ш"}, "массаж шеи"},
                      SearchCase{"first_match_wins", {"ма"}, "Массаж"},
                      SearchCase{"pause_of_two_seconds_continues", {"м", "+2000", "а"}, "Массаж"},
                      SearchCase{"longer_pause_starts_afresh", {"м", "+2001", "а"}, "Аэрозоль"},
                      SearchCase{"backspace_starts_afresh", {"м", "<BS>", "а"}, "Аэрозоль"},
                      SearchCase{"escape_starts_afresh", {"м", "<ESC>", "а"}, "Аэрозоль"},
                      SearchCase{"letter_matching_nothing_is_dropped", {"мя", "а"}, "Массаж"}),
    [](const auto& info) { return std::string(info.param.name); });

// 33 typed "a"s are cut to 32. These match both rows, so the first, a32 + "b", is chosen; had the
// 33rd letter been kept, only a32 + "ac" would match.
TEST_F(DBLookupComboBoxTest, SearchKeepsAtMostThirtyTwoLetters) {
    const QString a32(32, QLatin1Char('a'));
    MemoryDataset longNames(QStringLiteral("T"), {stringField(QStringLiteral("Naim"), 40)},
                            names({a32 + QLatin1Char('b'), a32 + QStringLiteral("ac")}));
    data::DataSource longSource(QStringLiteral("s"), &longNames);
    DBLookupComboBox unbound(&window);
    unbound.setList(&longSource, QStringLiteral("Naim"), QStringLiteral("Naim"));
    unbound.show();
    unbound.setFocus();
    typeText(&unbound, QString(33, QLatin1Char('a')));
    EXPECT_EQ(unbound.text(), a32 + QLatin1Char('b')) << "the 33rd letter is not looked for";
}

// Moving to the last bound row shows Массаж and puts the list cursor on row 2. "Нет в списке"
// matches no list row, so the box shows nothing and the list cursor stays on row 2.
TEST_F(DBLookupComboBoxTest, FollowsTheBoundFieldAndShowsNothingWhenNoRowMatches) {
    EXPECT_EQ(combo->text(), QStringLiteral("Душ"));
    bound.last();
    EXPECT_EQ(combo->text(), QStringLiteral("Массаж"));
    EXPECT_EQ(list.currentRow(), 2);
    bound.prior();
    EXPECT_EQ(combo->text(), QString());
    EXPECT_EQ(list.currentRow(), 2) << "no match: the list cursor stays";
}

// The second box has its own list, where Down from Душ (0) gives Грязи (1). That value goes into
// the shared bound field, and the first box follows: it shows Грязи and moves its own list cursor
// to row 5.
TEST_F(DBLookupComboBoxTest, TwoDropDownsOnOneFieldFollowEachOther) {
    MemoryDataset children(
        QStringLiteral("Table4"), {stringField(QStringLiteral("Naim"), 35)},
        names({QStringLiteral("Душ"), QStringLiteral("Грязи"), QStringLiteral("Массаж")}));
    data::DataSource childSource(QStringLiteral("DataSource2"), &children);
    auto* second = new DBLookupComboBox(&window);
    second->bind(&source, QStringLiteral("Naim"));
    second->setList(&childSource, QStringLiteral("Naim"), QStringLiteral("Naim"));
    EXPECT_EQ(second->text(), QStringLiteral("Душ"));
    second->setFocus();
    QTest::keyClick(second, Qt::Key_Down);
    EXPECT_EQ(textOf(bound.value(0)), QStringLiteral("Грязи"));
    EXPECT_EQ(combo->text(), QStringLiteral("Грязи"));
    EXPECT_EQ(list.currentRow(), 5);
}

TEST_F(DBLookupComboBoxTest, BoundToNoFieldKeepsItsOwnValue) {
    // With no bound field, the chosen value stays in the box. Bound stays in Browse, and a later
    // move of bound does not change what the box shows.
    DBLookupComboBox chooser(&window);
    chooser.setList(&listSource, QStringLiteral("Naim"), QStringLiteral("Naim"));
    record(&chooser, QStringLiteral("chooser "));
    chooser.show();
    EXPECT_EQ(chooser.text(), QString());
    chooser.openList();
    QTest::keyClick(chooser.listView(), Qt::Key_Home);
    QTest::keyClick(chooser.listView(), Qt::Key_Return);
    EXPECT_EQ(chooser.text(), QStringLiteral("Ванна"));
    EXPECT_EQ(chooser.value(), Value::text(QStringLiteral("Ванна")));
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_EQ(bound.state(), State::Browse);
    bound.last();
    EXPECT_EQ(chooser.text(), QStringLiteral("Ванна"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("chooser clicked:Ванна"),
                                QStringLiteral("chooser closeUp:1")}));
}

TEST_F(DBLookupComboBoxTest, ListShowsAtMostTheGivenNumberOfRows) {
    // 3 rows asked gives 3 shown. closeList(false) closes without a choice. Asking for 40 shows
    // only the 7 rows the list has.
    combo->setDropDownRows(3);
    combo->openList();
    EXPECT_EQ(combo->visibleListRows(), 3);
    combo->closeList(false);
    combo->setDropDownRows(40);
    combo->openList();
    EXPECT_EQ(combo->visibleListRows(), 7) << "no more than the list has";
}

// A list opens below its box, above it when it does not fit below, and
// shrinks to the side with more room when it fits on neither: it never runs
// off the screen.
TEST_F(DBLookupComboBoxTest, TheOpenListStaysOnTheScreen) {
    // 45 rows give a list long enough that 40 asked rows fit on neither side of a box placed at
    // 30% or 70% of the screen height.
    QStringList many;
    for (int i = 0; i < 45; ++i)
        many << QStringLiteral("Процедура %1").arg(i);
    MemoryDataset longList(QStringLiteral("Table3"), {stringField(QStringLiteral("Naim"), 35)},
                           names(many));
    data::DataSource longSource(QStringLiteral("ds3"), &longList);
    QWidget host;
    auto* box = new DBLookupComboBox(&host);
    box->setList(&longSource, QStringLiteral("Naim"), QStringLiteral("Naim"));
    box->setGeometry(10, 0, 163, 21);
    host.resize(200, 21);
    host.show();
    const QRect screen = host.screen()->availableGeometry();
    // Font height plus two pixels is used as a lower bound for each row's height, which the
    // popup's height must cover.
    const int rowHeight = box->fontMetrics().height() + 2;
    const struct {
        const char* what;
        int rows;     // asked for
        double place; // the box's top, as a share of the screen's height
        bool above;
        bool shrunk;
    } cases[] = {
        {"fits below", 5, 0.1, false, false},
        {"fits only above", 5, 0.95, true, false},
        {"fits nowhere, more room below", 40, 0.3, false, true},
        {"fits nowhere, more room above", 40, 0.7, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        box->setDropDownRows(c.rows);
        host.move(screen.left(), screen.top() + int(screen.height() * c.place));
        QCoreApplication::processEvents();
        box->openList();
        ASSERT_TRUE(box->isListOpen());
        const QRect popup = box->listView()->window()->geometry();
        const QPoint boxTop = box->mapToGlobal(QPoint(0, 0));
        EXPECT_TRUE(screen.contains(popup)) << popup.y() << "+" << popup.height();
        // popup.bottom() above the box's top edge means the list opened above the box.
        EXPECT_EQ(popup.bottom() < boxTop.y(), c.above);
        EXPECT_EQ(box->visibleListRows() < c.rows, c.shrunk) << box->visibleListRows();
        if (!c.shrunk) {
            EXPECT_EQ(box->visibleListRows(), c.rows);
        }
        EXPECT_GE(popup.height(), box->visibleListRows() * rowHeight);
        box->closeList(false);
    }
}

TEST_F(DBLookupComboBoxTest, ASmallCharacterHeightFallsBackToTheSmallestLegibleSize) {
    // A requested height of 5 pixels is below the smallest legible size, so both the box's font
    // and the list's font use SmallestLegiblePixels instead.
    combo->setCharHeight(5);
    EXPECT_EQ(combo->font().pixelSize(), DBLookupComboBox::SmallestLegiblePixels);
    combo->openList();
    EXPECT_EQ(view()->font().pixelSize(), DBLookupComboBox::SmallestLegiblePixels);
}

// Of 5000 zero-padded rows, with 30 shown, fewer than 200 are read when the list opens and paints.
// End still moves the list cursor to the last row, 4999.
TEST_F(DBLookupComboBoxTest, OpeningALongListReadsOnlyWhatItShows) {
    QStringList many;
    for (int i = 0; i < 5000; ++i)
        many << QStringLiteral("Услуга %1").arg(i, 4, 10, QLatin1Char('0'));
    MemoryDataset longList(QStringLiteral("Table13"), {stringField(QStringLiteral("Naim"), 35)},
                           names(many));
    data::DataSource longSource(QStringLiteral("DataSource13"), &longList);
    DBLookupComboBox chooser(&window);
    chooser.setList(&longSource, QStringLiteral("Naim"), QStringLiteral("Naim"));
    chooser.setDropDownRows(30);
    chooser.show();
    chooser.openList();
    chooser.listView()->repaint();
    EXPECT_LT(longList.highestRowRead(), 200);
    QTest::keyClick(chooser.listView(), Qt::Key_End);
    EXPECT_EQ(longList.currentRow(), 4999);
}
