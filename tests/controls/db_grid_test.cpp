/*
 * Tests DBGrid through a fixture that builds a four-field MemoryDataset of generated rows, wraps
 * it in a DataSource and shows a grid bound to it, with a QLineEdit beside it so focus can be
 * taken away. Tests drive the grid with real clicks and key presses. Each one then checks the
 * grid's current index and indicator against the dataset's state, row count and stored rows, so
 * both sides are shown to stay in step. Parameterised suites pair key presses and clicks with
 * expected outcomes. ErrorCapture collects every error text shown and must stay empty unless a
 * test expects one. A 10000-row variant checks that rows are read only as they are shown.
 */
#include "control_test_support.h"

#include "controls/db_grid.h"

#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

using controls::DBGrid;
using controls::DBGridModel;
using State = data::Dataset::State;
using data::Value;

namespace {

// Row i holds the text "Процедура i", a date of 1 November 2009 plus i % 28 days (row 30 gives the
// 3rd), the real 100 + i and a null fourth value; for example, row 0 is "Процедура 0", 01.11.2009,
// 100, NULL.
QVector<data::Dataset::Row> assignments(int count) {
    QVector<data::Dataset::Row> rows;
    for (int i = 0; i < count; ++i)
        rows << data::Dataset::Row{Value::text(QStringLiteral("Процедура %1").arg(i)),
                                   Value::date(QDate(2009, 11, 1 + i % 28)), Value::real(100 + i),
                                   Value()};
    return rows;
}

} // namespace

class DBGridTest : public ::testing::Test {
public:
    // Five rows by default; DBGridLargeTest passes 10000. Columns are set before the data source
    // is attached. The window is shown, activated and waited for, so that later synthetic key and
    // mouse events reach a focused grid.
    explicit DBGridTest(int rows = 5)
        : ds(QStringLiteral("Table2"),
             {stringField(QStringLiteral("Naim"), 35), dateField(QStringLiteral("Date_p")),
              floatField(QStringLiteral("Cena_v"), true),
              floatField(QStringLiteral("Cena_d"), true)},
             assignments(rows)),
          source(QStringLiteral("ds2"), &ds) {
        window.resize(500, 320);
        grid = new DBGrid(&window);
        grid->setGeometry(0, 0, 433, 250);
        other = new QLineEdit(&window);
        other->setGeometry(0, 270, 100, 21);
        // Each entry gives the field name, the title and an optional background colour; only the
        // fourth column gets a colour, which the locale test reads back through BackgroundRole.
        grid->setColumns(
            {{QStringLiteral("Naim"), QStringLiteral("Наименование"), {}},
             {QStringLiteral("Date_p"), QStringLiteral("Дата"), {}},
             {QStringLiteral("Cena_v"), QStringLiteral("Цена"), {}},
             {QStringLiteral("Cena_d"), QStringLiteral("Цена (дет)"), QColor(0xFF, 0xEC, 0xFF)}});
        grid->setDataSource(&source);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        grid->setFocus();
    }

    // visualRect is in viewport coordinates, which matches clickCell sending its click to the
    // viewport rather than to the grid itself.
    QPoint cellCentre(int row, int column) const {
        return grid->visualRect(grid->model()->index(row, column)).center();
    }
    void clickCell(int row, int column) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(row, column));
    }
    // Moves the dataset, not the grid, and asserts that the grid followed; a failed ASSERT here
    // ends only this helper, and the calling test then goes on.
    void moveTo(int row) {
        ds.moveToRow(row);
        ASSERT_EQ(grid->currentIndex().row(), row);
    }
    // Reads the stored row rather than the record buffer that ds.value reads, so it shows only
    // posted text; a null name gives an empty string.
    QString naim(int row) const {
        return ds.row(row).value(0).isNull() ? QString() : ds.row(row)[0].asText();
    }

    // Members are built in declaration order: ds must exist before source takes its address. On
    // destruction the window, and with it the grid and the line edit it parents, goes first,
    // before source and ds.
    ErrorCapture errors;
    MemoryDataset ds;
    data::DataSource source;
    QWidget window;
    DBGrid* grid = nullptr;
    QLineEdit* other = nullptr;
};

// The expected date, decimal comma and rouble sign come from the ru_RU system locale, so the test
// skips under any other locale. Only row 0, the current row, carries the browse mark.
TEST_F(DBGridTest, ShowsMoneyAndDatesInTheSystemFormatsAndMarksTheCurrentRow) {
    if (QLocale::system().name() != QLatin1String("ru_RU"))
        GTEST_SKIP() << "expects LANG=ru_RU.UTF-8";
    // The locale's money format puts a no-break space, not a plain space, between the amount and
    // the currency sign.
    const QString nbsp(QChar(0x00A0));
    EXPECT_EQ(grid->cellText(0, 0), QStringLiteral("Процедура 0"));
    EXPECT_EQ(grid->cellText(0, 1), QStringLiteral("01.11.2009"));
    EXPECT_EQ(grid->cellText(0, 2), QStringLiteral("100,00") + nbsp + QStringLiteral("₽"));
    EXPECT_EQ(grid->cellText(0, 3), QString()) << "NULL shows nothing";
    EXPECT_EQ(grid->indicatorText(0), DBGridModel::browseMark());
    EXPECT_EQ(grid->indicatorText(1), QString());
    EXPECT_EQ(grid->model()->index(0, 3).data(Qt::BackgroundRole).value<QColor>(),
              QColor(0xFF, 0xEC, 0xFF));
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Дата"));
}

// The grid keeps its cells' texts laid out between repaints: what it draws
// is, pixel for pixel, what the style draws for the same cells, the current
// row, a coloured column, right-aligned money and a name cut short included.
TEST_F(DBGridTest, DrawsItsCellsAsTheStyleDoes) {
    // Row 0 gets a name too long for its column, so the comparison also covers elided text.
    ds.edit();
    ds.setValue(
        0, Value::text(QStringLiteral("Очень длинное название процедуры, которое не помещается")));
    ds.post();
    // Moves the current row off row 0, so the highlight and the long name are drawn on different
    // rows.
    moveTo(2);
    const auto painted = [&] {
        QImage image(grid->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        grid->render(&image);
        return image;
    };
    // The first render lets the grid lay out and keep its texts; only the second render, which
    // uses the kept layouts, is compared.
    painted(); // the texts laid out once
    const QImage kept = painted();
    // A plain QStyledItemDelegate gives the reference image. The grid's own delegate is put back
    // before the stack-allocated one goes out of scope.
    QAbstractItemDelegate* own = grid->itemDelegate();
    QStyledItemDelegate plain;
    grid->setItemDelegate(&plain);
    const QImage style = painted();
    grid->setItemDelegate(own);
    EXPECT_EQ(kept, style);
}

// One key-press case: the start row and how the row is opened, the key and modifiers, the answer
// given to the delete prompt, then the expected row count, state, current row, rise in
// after-insert events and whether the prompt appeared.
struct GridKeyCase {
    const char* name;
    int startRow;
    // Inserting calls ds.insert() on the start row; Appended calls ds.append().
    enum { Browsing, Inserting, Appended } start;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool answer; // to "Delete record?"
    int rows;
    State state;
    int current;
    int afterInserts;
    bool asked;
};

// Lets gtest print a failing case by its name instead of by the struct's bytes.
void PrintTo(const GridKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class DBGridKeys : public DBGridTest, public ::testing::WithParamInterface<GridKeyCase> {};

TEST_P(DBGridKeys, KeyActsOnTheDataset) {
    const GridKeyCase& c = GetParam();
    moveTo(c.startRow);
    if (c.start == GridKeyCase::Inserting)
        ds.insert();
    if (c.start == GridKeyCase::Appended)
        ds.append();
    // Measured from here, so an insert or append made while setting up the start state is not
    // counted against the key.
    const int insertsBefore = ds.afterInsertCount();
    // Answers the delete prompt with the case's answer and records each question asked while it
    // exists.
    ConfirmAnswer confirm(c.answer);

    QTest::keyClick(grid, c.key, c.modifiers);

    EXPECT_EQ(ds.rowCount(), c.rows);
    EXPECT_EQ(ds.state(), c.state);
    EXPECT_EQ(ds.currentRow(), c.current);
    EXPECT_EQ(grid->currentIndex().row(), c.current);
    EXPECT_EQ(ds.afterInsertCount() - insertsBefore, c.afterInserts);
    EXPECT_EQ(confirm.asked(),
              c.asked ? QStringList{QStringLiteral("Confirm|Delete record?")} : QStringList{});
    EXPECT_TRUE(errors.texts().isEmpty()) << errors.texts().join('\n').toStdString();
}

// Worked cases: Insert on row 2 of 5 gives 6 rows with the new one current at 2; Down on the last
// row (4) appends, giving row 5 and one after-insert event. Down on a row that was just appended
// and left untouched leaves the count at 6 and adds no event. Ctrl+Delete confirmed leaves 4 rows
// with row 1 current, and declined keeps 5. Escape on a new row gives 5 rows and Browse again.
// Each test is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Keys, DBGridKeys,
    ::testing::Values(GridKeyCase{"insert_opens_row_in_front_of_current",
                                  2,
                                  GridKeyCase::Browsing,
                                  Qt::Key_Insert,
                                  {},
                                  true,
                                  6,
                                  State::Insert,
                                  2,
                                  1,
                                  false},
                      GridKeyCase{"down_on_last_row_appends",
                                  4,
                                  GridKeyCase::Browsing,
                                  Qt::Key_Down,
                                  {},
                                  true,
                                  6,
                                  State::Insert,
                                  5,
                                  1,
                                  false},
                      GridKeyCase{"down_on_untouched_appended_row_adds_nothing",
                                  4,
                                  GridKeyCase::Appended,
                                  Qt::Key_Down,
                                  {},
                                  true,
                                  6,
                                  State::Insert,
                                  5,
                                  0,
                                  false},
                      GridKeyCase{"down_inside_moves",
                                  1,
                                  GridKeyCase::Browsing,
                                  Qt::Key_Down,
                                  {},
                                  true,
                                  5,
                                  State::Browse,
                                  2,
                                  0,
                                  false},
                      GridKeyCase{"ctrl_delete_confirmed_deletes", 1, GridKeyCase::Browsing,
                                  Qt::Key_Delete, Qt::ControlModifier, true, 4, State::Browse, 1, 0,
                                  true},
                      GridKeyCase{"ctrl_delete_declined_keeps_row", 1, GridKeyCase::Browsing,
                                  Qt::Key_Delete, Qt::ControlModifier, false, 5, State::Browse, 1,
                                  0, true},
                      GridKeyCase{"escape_cancels_new_row",
                                  2,
                                  GridKeyCase::Inserting,
                                  Qt::Key_Escape,
                                  {},
                                  true,
                                  5,
                                  State::Browse,
                                  2,
                                  0,
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DBGridTest, TypingStartsAnEditAndEnterWritesTheCell) {
    moveTo(1);
    // Column 0 is Naim, so the typed text goes into the string field.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    typeText(grid, QStringLiteral("Душ"));
    EXPECT_EQ(ds.state(), State::Edit);
    EXPECT_EQ(grid->indicatorText(1), DBGridModel::editMark());
    // The open cell editor holds focus now, so Enter goes to it rather than to the grid.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents(); // the cell is committed once Enter has been handled
    // ds.value reads the record buffer, while naim reads the stored row; the two differ until the
    // row is posted.
    EXPECT_EQ(ds.value(0), Value::text(QStringLiteral("Душ")));
    EXPECT_TRUE(ds.isModified());
    EXPECT_EQ(naim(1), QStringLiteral("Процедура 1")) << "written, not yet posted";
}

TEST_F(DBGridTest, TypingDoesNothingWithoutAutoEdit) {
    source.setAutoEdit(false);
    typeText(grid, QStringLiteral("Душ"));
    EXPECT_EQ(ds.state(), State::Browse);
    EXPECT_FALSE(ds.isModified());
}

// Column 2 is Cena_v, a float field. The refused text raises a single message, and the record
// keeps its old value and stays unmodified.
TEST_F(DBGridTest, RefusesATextTheFieldCannotHold) {
    grid->setCurrentIndex(grid->model()->index(0, 2));
    typeText(grid, QStringLiteral("abc"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents(); // the cell is committed once Enter has been handled
    EXPECT_EQ(errors.texts(), QStringList{QStringLiteral("«abc» не является числом.")});
    EXPECT_EQ(ds.value(2), Value::real(100));
    EXPECT_FALSE(ds.isModified());
}

// The pending "abc" must be written before row 3 can become current; its refusal stops the move,
// so the dataset and the grid both stay on row 0 with one error.
TEST_F(DBGridTest, AMoveRefusedByTheCellKeepsTheRow) {
    grid->setCurrentIndex(grid->model()->index(0, 2));
    typeText(grid, QStringLiteral("abc"));
    clickCell(3, 2);
    EXPECT_EQ(errors.texts().size(), 1);
    EXPECT_EQ(ds.currentRow(), 0);
    EXPECT_EQ(grid->currentIndex().row(), 0);
}

// Both directions: a click moves the dataset, and a dataset move moves the grid while keeping the
// column (1) and the indicator on the new row.
TEST_F(DBGridTest, CurrentCellAndDatasetFollowEachOther) {
    clickCell(3, 1);
    EXPECT_EQ(ds.currentRow(), 3);
    ds.first();
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(grid->currentIndex().column(), 1);
    EXPECT_EQ(grid->indicatorText(0), DBGridModel::browseMark());
    EXPECT_EQ(grid->indicatorText(3), QString());
}

TEST_F(DBGridTest, AFailedMoveLeavesTheGridOnTheDatasetsRow) {
    // The next moveToRow call fails with this text; the message shown gains a final full stop, and
    // the grid goes back to the dataset's row 0.
    ds.failNext(QStringLiteral("moveToRow"), QStringLiteral("Запись заблокирована"));
    clickCell(3, 0);
    EXPECT_EQ(errors.texts(), QStringList{QStringLiteral("Запись заблокирована.")});
    EXPECT_EQ(grid->currentIndex().row(), 0);
}

// The grid reads rows as it paints, where nothing may throw (the server gone
// a moment): what cannot be read paints empty, with no box in the middle of a
// paint, and is read again once the dataset changes.
TEST_F(DBGridTest, RowsThatCannotBeReadPaintEmptyUntilTheDatasetChanges) {
    const QString gone = QStringLiteral("Связь с сервером потеряна");
    // The refresh makes the dataset fail its next rows read, and repaint() forces that read inside
    // a synchronous paint event.
    ds.failNext(QStringLiteral("rows"), gone);
    ds.refresh();
    EXPECT_NO_THROW(grid->viewport()->repaint());
    EXPECT_EQ(grid->cellText(0, 0), QString());
    // Row 4 stays empty too, although only one failure was armed: a read that failed is not
    // retried until the dataset changes.
    EXPECT_EQ(grid->cellText(4, 0), QString()) << "not asked for again in the same paint";
    // The indicator column reads the current row while painting, so it is tested the same way
    // through the vertical header.
    ds.failNext(QStringLiteral("currentRow"), gone);
    EXPECT_NO_THROW(grid->verticalHeader()->viewport()->repaint());
    EXPECT_EQ(errors.texts(), QStringList());

    // A second refresh counts as a change, so the next reads succeed again.
    ds.refresh();
    EXPECT_EQ(grid->cellText(0, 0), QStringLiteral("Процедура 0"));
    EXPECT_EQ(grid->indicatorText(0), DBGridModel::browseMark());
}

// A way of clicking, and the columns that cellClick must report, in order.
struct CellClickCase {
    const char* name;
    std::function<void(DBGridTest&)> click;
    QList<int> columns;
};

void PrintTo(const CellClickCase& c, std::ostream* os) {
    *os << c.name;
}

class DBGridCellClick : public DBGridTest, public ::testing::WithParamInterface<CellClickCase> {};

// Starts on cell (0, 0); the spy collects the first signal argument, the column, of each emission.
TEST_P(DBGridCellClick, RaisedOnlyForADataCellThatWasNotCurrent) {
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QSignalSpy spy(grid, &DBGrid::cellClick);
    GetParam().click(*this);
    QList<int> got;
    for (const auto& args : spy)
        got << args.at(0).toInt();
    EXPECT_EQ(got, GetParam().columns);
}

// A click on another row or on another column of the same row reports that column. A click on the
// current cell, the title row or the indicator column reports nothing.
INSTANTIATE_TEST_SUITE_P(
    Clicks, DBGridCellClick,
    ::testing::Values(
        CellClickCase{"another_row", [](DBGridTest& t) { t.clickCell(2, 2); }, {2}},
        CellClickCase{"another_column_same_row", [](DBGridTest& t) { t.clickCell(0, 3); }, {3}},
        CellClickCase{"current_cell", [](DBGridTest& t) { t.clickCell(0, 0); }, {}},
        CellClickCase{"title_row",
                      [](DBGridTest& t) {
                          auto* h = t.grid->horizontalHeader();
                          // Five pixels into section 1 of the horizontal header, clear of the
                          // section border.
                          QTest::mouseClick(
                              h->viewport(), Qt::LeftButton, {},
                              QPoint(h->sectionViewportPosition(1) + 5, h->height() / 2));
                      },
                      {}},
        CellClickCase{"indicator_column",
                      [](DBGridTest& t) {
                          auto* h = t.grid->verticalHeader();
                          // Three pixels into row 2's section of the vertical header, which holds
                          // the indicator column.
                          QTest::mouseClick(
                              h->viewport(), Qt::LeftButton, {},
                              QPoint(h->width() / 2, h->sectionViewportPosition(2) + 3));
                      },
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The row inserted in front of row 2 is dropped when focus leaves the grid, so the count is back
// to 5 and row 2 again holds "Процедура 2".
TEST_F(DBGridTest, LeavingTheGridDropsANewRowNobodyChanged) {
    moveTo(2);
    ds.insert();
    other->setFocus();
    EXPECT_EQ(ds.state(), State::Browse);
    EXPECT_EQ(ds.rowCount(), 5);
    EXPECT_EQ(naim(2), QStringLiteral("Процедура 2"));
}

// The text typed into the new row counts as a change, so the row survives leaving the grid and the
// open editor's text reaches the record buffer.
TEST_F(DBGridTest, LeavingTheGridKeepsANewRowWithTypedText) {
    moveTo(2);
    ds.insert();
    grid->setCurrentIndex(grid->model()->index(2, 0));
    typeText(grid, QStringLiteral("Душ"));
    other->setFocus();
    EXPECT_EQ(ds.state(), State::Insert);
    EXPECT_EQ(ds.value(0), Value::text(QStringLiteral("Душ")))
        << "the open cell was written on the way out";
}

// Enter is never pressed here; the open cell's text still reaches the stored row once updateRecord
// and post run.
TEST_F(DBGridTest, PostingWritesTheOpenCellFirst) {
    grid->setCurrentIndex(grid->model()->index(0, 0));
    typeText(grid, QStringLiteral("Душ"));
    ds.updateRecord();
    ds.post();
    EXPECT_EQ(naim(0), QStringLiteral("Душ"));
}

// However the row is given up, the open editor's text goes with it: a later
// move or post never writes it into whatever row is current then.
TEST_F(DBGridTest, GivingTheRowUpDropsTheOpenCellsText) {
    // Three ways of giving up row 1 while its editor holds typed text; the cases share one fixture
    // and run in order, so the deleting case comes last.
    const struct {
        const char* what;
        bool newRow;
        std::function<void()> giveUp;
    } cases[] = {
        {"cancel an edit", false, [&] { ds.cancel(); }},
        {"cancel a new row", true, [&] { ds.cancel(); }},
        {"delete the edited row", false, [&] { ds.remove(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For the new-row case, all stored rows must come back exactly as they were.
        const QVector<data::Dataset::Row> before = ds.stored();
        moveTo(1);
        if (c.newRow)
            ds.insert();
        grid->setCurrentIndex(grid->model()->index(1, 0));
        typeText(grid, QStringLiteral("Душ"));
        ASSERT_TRUE(ds.isEditing());
        c.giveUp();
        // Lets the grid handle the cancel or remove before the next click.
        QApplication::processEvents();
        // The later move (the click) and updateRecord are the points where stale editor text could
        // be written into another row.
        clickCell(3, 0);
        ds.updateRecord();
        EXPECT_FALSE(ds.isEditing());
        for (const auto& row : ds.stored())
            EXPECT_NE(row.value(0), Value::text(QStringLiteral("Душ")));
        EXPECT_EQ(errors.texts(), QStringList());
        // Focus must not stay in a leftover editor inside the grid: it is either on the grid or
        // outside it.
        EXPECT_TRUE(grid->hasFocus() || !grid->isAncestorOf(QApplication::focusWidget()));
        if (c.newRow) {
            EXPECT_EQ(ds.stored(), before);
        }
    }
}

// The highlight is the current row whatever shifted under the mouse or the
// key: a new row dropped on the way out moves the rows below it up by one.
TEST_F(DBGridTest, TheHighlightIsTheCurrentRowAfterANewRowIsDropped) {
    // Inserting at row 1 shifts the rows down: new row at 1, "Процедура 1" at 2, "Процедура 2" at
    // 3. Dropping the new row shifts them back up. A click on visual row 3 therefore lands on
    // "Процедура 2" at row 2, a click on row 2 lands on "Процедура 1" at row 1, and Down lands on
    // "Процедура 1". A click reports its column and a key press reports none.
    const struct {
        const char* what;
        std::function<void(DBGridTest&)> leave;
        const char* lands; // the row that becomes current
        QList<int> clicks;
    } cases[] = {
        {"click two rows below", [](DBGridTest& t) { t.clickCell(3, 2); }, "Процедура 2", {2}},
        {"click the row below", [](DBGridTest& t) { t.clickCell(2, 1); }, "Процедура 1", {1}},
        {"down arrow",
         [](DBGridTest& t) { QTest::keyClick(t.grid, Qt::Key_Down); },
         "Процедура 1",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        moveTo(1);
        grid->setCurrentIndex(grid->model()->index(1, 0));
        ds.insert(); // in front of "Процедура 1", nobody types into it
        QSignalSpy spy(grid, &DBGrid::cellClick);
        c.leave(*this);
        EXPECT_EQ(ds.state(), State::Browse);
        // ds.value(0) is the Naim of the row that became current.
        EXPECT_EQ(ds.value(0), Value::text(QString::fromUtf8(c.lands)));
        const QModelIndex current = grid->currentIndex();
        EXPECT_EQ(current.row(), ds.currentRow());
        // A single selected index, the current one, proves the highlight did not stay on the row
        // the click hit.
        EXPECT_EQ(grid->selectionModel()->selectedIndexes(), QModelIndexList{current});
        QList<int> got;
        for (const auto& args : spy)
            got << args.at(0).toInt();
        EXPECT_EQ(got, c.clicks);
    }
}

// The refused "abc" keeps both current row and selection on row 0, despite the click on row 3.
TEST_F(DBGridTest, ARefusedValueKeepsTheHighlightOnItsRow) {
    grid->setCurrentIndex(grid->model()->index(0, 2));
    typeText(grid, QStringLiteral("abc"));
    clickCell(3, 1);
    EXPECT_EQ(ds.currentRow(), 0);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(grid->selectionModel()->selectedIndexes(), QModelIndexList{grid->currentIndex()});
}

// Tab walks the cells and leaves from the last one (Shift+Tab from the
// first); Ctrl+Tab leaves from anywhere. Text typed into the cell being left
// is written on the way.
TEST_F(DBGridTest, TabLeavesTheGridFromItsEdges) {
    // Column 3 of row 4 is the grid's last cell. Every typed case types "7" into a float column,
    // which must then hold the real 7.
    const struct {
        const char* what;
        int row, column;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool typed;
        bool leaves;
    } cases[] = {
        {"Tab in the middle", 2, 1, Qt::Key_Tab, {}, false, false},
        {"Tab on the last cell", 4, 3, Qt::Key_Tab, {}, false, true},
        {"Tab on the last cell while typing", 4, 3, Qt::Key_Tab, {}, true, true},
        {"Shift+Tab on the first cell", 0, 0, Qt::Key_Backtab, Qt::ShiftModifier, false, true},
        {"Ctrl+Tab in the middle", 2, 1, Qt::Key_Tab, Qt::ControlModifier, false, true},
        {"Ctrl+Tab while typing", 2, 2, Qt::Key_Tab, Qt::ControlModifier, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops any edit left by the previous case, so each case starts from Browse.
        if (ds.isEditing())
            ds.cancel();
        grid->setFocus();
        moveTo(c.row);
        grid->setCurrentIndex(grid->model()->index(c.row, c.column));
        if (c.typed)
            typeText(grid, QStringLiteral("7"));
        // Sent to the focus widget, which is the open editor when the case typed and the grid
        // otherwise.
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        QApplication::processEvents();
        EXPECT_EQ(other->hasFocus(), c.leaves);
        if (c.typed) {
            EXPECT_EQ(ds.value(c.column), Value::real(7));
        }
    }
}

class DBGridLargeTest : public DBGridTest {
protected:
    DBGridLargeTest() : DBGridTest(10000) {}
};

// After the first paint, the highest row read lies between the visible rows and 99 of 10000. After
// jumping to the last row, the highest row read is exactly 9999.
TEST_F(DBGridLargeTest, ReadsOnlyTheRowsItShowsAndAMargin) {
    // Lets pending layout events run before painting, so the read count reflects a settled view.
    QApplication::processEvents();
    grid->repaint();
    EXPECT_GE(ds.highestRowRead(), 5);
    EXPECT_LT(ds.highestRowRead(), 100);
    // Clears the read count so the second check sees only the reads caused by the jump.
    ds.resetReads();
    ds.last();
    grid->repaint();
    EXPECT_EQ(grid->currentIndex().row(), 9999);
    EXPECT_EQ(ds.highestRowRead(), 9999);
}
