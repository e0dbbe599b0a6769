// The price list editor as the user meets it over the program's own cursors:
// its window, what closing does with a pending row, and the input it refuses.
#include "pricelist_fixture.h"

#include "app/instances.h"
#include "assign/main_window.h"
#include "data/row_lock.h"
#include "pricelist/price_list_editor.h"
#include "pricelist/procedure_chooser.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>

using data::Dataset;
using Button = controls::DBNavigator::Button;

namespace {

// Grid column indexes in the order of the fields checked in the layout test: Nom, Naim, Cena_v,
// Cena_d, Mask.
enum Column { NomColumn, NaimColumn, CenaVColumn, CenaDColumn, MaskColumn };

class PriceListEditorTest : public PriceListWindows {
protected:
    void SetUp() override {
        PriceListWindows::SetUp();
        // The main window is shown first, so the editor opens as it would from the running
        // program.
        Form1->showFirstTime();
    }

    // Puts the grid's current cell on a row and column, as a click would.
    void goTo(int row, int column) {
        Form8->DBGrid1->setCurrentIndex(Form8->DBGrid1->model()->index(row, column));
    }
    // Types into a cell and confirms it with Enter, as the user does.
    void typeInto(int row, int column, const QString& text) {
        goTo(row, column);
        typeText(Form8->DBGrid1, text);
        // Enter confirms the cell, and for a stored row this is where a refused value or a locked
        // row shows up in m_errors.
        pressKey(Form8->DBGrid1, Qt::Key_Return);
        // The cell's editor hands its text over once the key has been handled.
        QCoreApplication::processEvents();
    }
};

TEST_F(PriceListEditorTest, IsLaidOutAsTheWindowOfThePriceList) {
    showActive(Form8);
    EXPECT_EQ(Form8->windowTitle(), QStringLiteral("Редактирование справочника процедур и услуг"));
    EXPECT_EQ(Form8->frameGeometry().size(), QSize(495, 664))
        << "no frame on the offscreen platform";
    const Qt::WindowFlags flags = Form8->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_NE(Form8->minimumSize(), Form8->maximumSize()) << "the frame is sizeable";

    // The fixed rectangles are checked again after a resize below, so growing the window must not
    // stretch or move them.
    EXPECT_EQ(Form8->DBGrid1->geometry(), QRect(8, 0, 473, 585));
    EXPECT_EQ(Form8->DBNavigator1->geometry(), QRect(104, 592, 240, 25));
    EXPECT_EQ(Form8->DBGrid1->dataSource(), Form8->DataSource19);
    EXPECT_EQ(Form8->DBNavigator1->dataSource(), Form8->DataSource19);
    EXPECT_TRUE(Form8->DBGrid1->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == Form8->DBGrid1);

    const auto& columns = Form8->DBGrid1->columns();
    ASSERT_EQ(columns.size(), 5);
    const QStringList fields{"Nom", "Naim", "Cena_v", "Cena_d", "Mask"};
    const QStringList titles{"№ п.п", "Ноименование", "Цена", "Цена (дет)", "Вид"};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(columns[c].fieldName, fields[c]);
        EXPECT_EQ(columns[c].title, titles[c]);
        EXPECT_EQ(Form8->DBGrid1->model()->headerData(c, Qt::Horizontal), titles[c]);
        // Only the children's price column has its own background; every other column keeps a
        // default QColor.
        EXPECT_EQ(columns[c].background, c == CenaDColumn ? QColor(0xFF, 0xEC, 0xFF) : QColor())
            << c;
    }
    // Row 1 holds "Ванна" because the grid keeps the table's order, not an order by name or price.
    EXPECT_EQ(Form8->DBGrid1->cellText(1, NaimColumn), QStringLiteral("Ванна"))
        << "the table's own order";

    // The components keep their places when the window grows.
    Form8->resize(700, 800);
    EXPECT_EQ(Form8->DBGrid1->geometry(), QRect(8, 0, 473, 585));
    EXPECT_EQ(Form8->DBNavigator1->geometry(), QRect(104, 592, 240, 25));
}

struct PlacementCase {
    const char* name;
    QRect mainWindow;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class PriceListEditorPlacement : public PriceListEditorTest,
                                 public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PriceListEditorPlacement, FirstCentredOverTheMainWindowThenWhereItWasLeft) {
    Form1->setGeometry(GetParam().mainWindow);
    const QRect main = Form1->frameGeometry();
    showActive(Form8);
    // The editor is centred over the main window's frame and clamped at 0. For main_window_larger,
    // with no frame: left = 100 + (900 − 495) / 2 = 302 and top = 50 + (800 − 664) / 2 = 118. For
    // the smaller case: 10 + (300 − 495) / 2 = −87 and 5 + (200 − 664) / 2 = −227, which are
    // clamped to (0, 0).
    EXPECT_EQ(Form8->pos(), QPoint(std::max(0, main.left() + (main.width() - 495) / 2),
                                   std::max(0, main.top() + (main.height() - 664) / 2)));
    Form8->move(37, 41);
    ASSERT_TRUE(Form8->close());
    // Moving the main window after the first showing must not centre the editor again; the second
    // showing keeps the position the user left.
    Form1->move(300, 200);
    showActive(Form8);
    EXPECT_EQ(Form8->pos(), QPoint(37, 41));
}

INSTANTIATE_TEST_SUITE_P(
    , PriceListEditorPlacement,
    ::testing::Values(PlacementCase{"main_window_larger", QRect(100, 50, 900, 800)},
                      PlacementCase{"main_window_smaller_near_the_corner", QRect(10, 5, 300, 200)}),
    [](const auto& info) { return std::string(info.param.name); });

struct DeleteCase {
    const char* name;
    bool confirmed;
    int rowsLeft;
};

void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.name;
}

class PriceListEditorDelete : public PriceListEditorTest,
                              public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(PriceListEditorDelete, DeletesOnlyWhenConfirmed) {
    showActive(Form8);
    goTo(1, NaimColumn);
    // For this test's scope, the delete question is answered without a modal box, with the case's
    // answer.
    ConfirmAnswer answer(GetParam().confirmed);
    Form8->DBNavigator1->press(Button::Delete);
    // The handler records each question as caption and text joined by "|", so exactly one question
    // was asked.
    EXPECT_EQ(answer.asked(), QStringList{QStringLiteral("Confirm|Delete record?")});
    EXPECT_EQ(priceRows(), GetParam().rowsLeft);
    EXPECT_EQ(Form8->Table19->rowCount(), GetParam().rowsLeft);
    // Both the stored table and the editor's own cursor must agree; price() gives "<no row>" once
    // the row is gone.
    EXPECT_EQ(price(QStringLiteral("Ванна")),
              GetParam().confirmed ? QStringLiteral("<no row>") : QStringLiteral("150"));
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(, PriceListEditorDelete,
                         ::testing::Values(DeleteCase{"declined_deletes_nothing", false, 3},
                                           DeleteCase{"confirmed_deletes_the_row", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PriceListEditorTest, ClosingDropsAnUntouchedNewRow) {
    showActive(Form8);
    goTo(1, NaimColumn);
    // Insert leaves the new row untouched, with nothing typed into it.
    Form8->DBNavigator1->press(Button::Insert);
    ASSERT_EQ(Form8->Table19->state(), Dataset::State::Insert);
    EXPECT_TRUE(Form8->close());
    EXPECT_FALSE(Form8->isVisible());
    EXPECT_EQ(Form8->Table19->state(), Dataset::State::Browse);
    // Closing cancels the untouched insert instead of posting an empty row, so the count stays at
    // the fixture's three.
    EXPECT_EQ(priceRows(), 3);
    EXPECT_EQ(Form8->Table19->rowCount(), 3);
}

TEST_F(PriceListEditorTest, ClosingPostsAChangedRowAsMovingOffItWould) {
    showActive(Form8);
    goTo(1, CenaVColumn);
    // No Enter is pressed, so the digits are still only in the cell's editor.
    typeText(Form8->DBGrid1, QStringLiteral("175"));
    // Still in the cell's editor: closing takes the typed text too.
    ASSERT_EQ(Form8->Table19->state(), Dataset::State::Edit);
    EXPECT_TRUE(Form8->close());
    EXPECT_FALSE(Form8->isVisible());
    EXPECT_EQ(price(QStringLiteral("Ванна")), QStringLiteral("175"));
    EXPECT_EQ(Form8->Table19->state(), Dataset::State::Browse);

    // The row is no longer locked: another cursor can change it.
    Form1->Table3->locate(QStringLiteral("Naim"), data::Value::text(QStringLiteral("Ванна")));
    // edit() would throw if closing had left the editor's claim on the row.
    EXPECT_NO_THROW(Form1->Table3->edit());
    Form1->Table3->cancel();
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

TEST_F(PriceListEditorTest, ClosingPostsANewRowWithTypedValues) {
    showActive(Form8);
    // The insert opens its new row at the current row, so the cells typed below are on row 2.
    goTo(2, NomColumn);
    Form8->DBNavigator1->press(Button::Insert);
    typeInto(2, NomColumn, QStringLiteral("4"));
    typeInto(2, NaimColumn, QStringLiteral("Душ Шарко"));
    // A decimal comma is read as a number, which is stored as 250.5.
    typeInto(2, CenaVColumn, QStringLiteral("250,5"));
    EXPECT_TRUE(Form8->close());
    EXPECT_EQ(priceRows(), 4);
    EXPECT_EQ(price(QStringLiteral("Душ Шарко")), QStringLiteral("250.5"));
    // scalar() gives an empty string for NULL, so the untyped children's price stays NULL rather
    // than 0.
    EXPECT_EQ(price(QStringLiteral("Душ Шарко"), QStringLiteral("Cena_d")), QString())
        << "NULL, as typed";
}

TEST_F(PriceListEditorTest, ARefusedPostIsExplainedAndKeepsTheEditorOpen) {
    // The trigger fires only on UPDATE, so it refuses edits of stored rows, such as "Ванна" below,
    // with its own message.
    db().exec(QStringLiteral("CREATE TRIGGER no_negative BEFORE UPDATE ON proc WHEN NEW.Cena_v < 0 "
                             "BEGIN SELECT RAISE(ABORT, 'Цена не может быть отрицательной'); END"));
    showActive(Form8);
    typeInto(1, CenaVColumn, QStringLiteral("-5"));
    // close() returns false when the post is refused, and the window stays up with the row still
    // being edited.
    EXPECT_FALSE(Form8->close());
    EXPECT_TRUE(Form8->isVisible());
    // The message wraps the trigger's text in the editor's own wording and ends with a full stop.
    EXPECT_EQ(m_errors,
              QStringList{QStringLiteral(
                  "Запись отклонена правилами таблицы: Цена не может быть отрицательной.")});
    EXPECT_EQ(Form8->Table19->state(), Dataset::State::Edit)
        << "the typed value waits to be corrected";
    EXPECT_EQ(Form8->Table19->value(QStringLiteral("Cena_v")), data::Value::real(-5));
    EXPECT_EQ(price(QStringLiteral("Ванна")), QStringLiteral("150"));

    // Correcting the cell and closing again posts the new value.
    typeInto(1, CenaVColumn, QStringLiteral("5"));
    EXPECT_TRUE(Form8->close());
    EXPECT_EQ(price(QStringLiteral("Ванна")), QStringLiteral("5"));
}

// Escape belongs to the grid: a window closed by it would skip what closing
// does with the pending row.
TEST_F(PriceListEditorTest, EscapeCancelsTheEditButNeverClosesTheWindow) {
    showActive(Form8);
    typeInto(1, CenaVColumn, QStringLiteral("999"));
    ASSERT_EQ(Form8->Table19->state(), Dataset::State::Edit);
    // The first Escape cancels the pending edit and drops "999".
    pressKey(Form8->DBGrid1, Qt::Key_Escape);
    EXPECT_EQ(Form8->Table19->state(), Dataset::State::Browse);
    // A second Escape, with nothing left to cancel, still leaves the window open.
    pressKey(Form8->DBGrid1, Qt::Key_Escape);
    EXPECT_TRUE(Form8->isVisible());
    EXPECT_EQ(price(QStringLiteral("Ванна")), QStringLiteral("150"));
}

// What was typed into a cell goes with the row the navigator cancels: a
// price typed over "Ванна" is not stored later, and a name typed on a row
// begun with "+" never renames the row the user came from.
TEST_F(PriceListEditorTest, TextTypedBeforeACancelIsNeverStored) {
    const struct {
        const char* what;
        bool newRow;
        int column;
        const char* typed;
    } cases[] = {
        {"a price over a stored row", false, CenaVColumn, "999"},
        {"a name on a new row", true, NaimColumn, "Душ Шарко"},
    };
    showActive(Form8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The current cell is set both before and after Insert, so typing always lands in the
        // wanted column of row 1, on the new row when there is one.
        goTo(1, c.column);
        if (c.newRow)
            Form8->DBNavigator1->press(Button::Insert);
        goTo(1, c.column);
        typeText(Form8->DBGrid1, QString::fromUtf8(c.typed));
        // Cancel is pressed while the text is still in the cell's editor.
        Form8->DBNavigator1->press(Button::Cancel);
        // Moving to other rows would post anything still held by the cell's editor, so these moves
        // show nothing is left pending.
        goTo(2, NomColumn);
        goTo(0, c.column);
        EXPECT_TRUE(Form8->close());
        EXPECT_EQ(priceRows(), 3);
        EXPECT_EQ(price(QStringLiteral("Ванна")), QStringLiteral("150"));
        // The table's names and their order are unchanged, so no stored row was renamed.
        EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(Naim, ',') FROM proc")),
                  QStringLiteral("Массаж,Ванна,Осмотр"));
        EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(u'\n').toStdString();
        // The window is reopened so the next case starts from a shown editor.
        showActive(Form8);
    }
}

// "+" and then the down arrow leave the untouched new row for the row that
// was under it, and the highlight goes with the current row.
TEST_F(PriceListEditorTest, DownFromAnUntouchedNewRowHighlightsTheRowBelowIt) {
    showActive(Form8);
    goTo(1, NaimColumn);
    Form8->DBNavigator1->press(Button::Insert);
    // Leaving the untouched new row drops it without posting.
    pressKey(Form8->DBGrid1, Qt::Key_Down);
    EXPECT_EQ(Form8->Table19->state(), Dataset::State::Browse);
    // The row that was under the new one, "Ванна", is current again at grid row 1.
    EXPECT_EQ(Form8->Table19->value(QStringLiteral("Naim")).toText(), QStringLiteral("Ванна"));
    const QModelIndex current = Form8->DBGrid1->currentIndex();
    EXPECT_EQ(current.row(), 1);
    // Only the current cell is selected, so the highlight moved with the current row.
    EXPECT_EQ(Form8->DBGrid1->selectionModel()->selectedIndexes(), QModelIndexList{current});
    EXPECT_EQ(priceRows(), 3);
}

TEST_F(PriceListEditorTest, ReopeningShowsTheRowThatWasCurrent) {
    showActive(Form8);
    goTo(2, MaskColumn);
    ASSERT_EQ(Form8->Table19->currentRow(), 2);
    ASSERT_TRUE(Form8->close());
    showActive(Form8);
    // The cursor and the grid both come back on the row left current, not on the first row.
    EXPECT_EQ(Form8->Table19->currentRow(), 2);
    EXPECT_EQ(Form8->DBGrid1->currentIndex().row(), 2);
    EXPECT_EQ(Form8->Table19->value(QStringLiteral("Naim")).toText(), QStringLiteral("Осмотр"));
}

struct InputCase {
    const char* name;
    int column;
    const char* typed;
    // The expected message; an empty string means the input is accepted and no message is
    // expected.
    const char* error; // empty: accepted
    const char* storedColumn;
    // The stored value of storedColumn for the fixture's second row, read as text after closing.
    const char* stored; // what "Ванна" holds after closing
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class PriceListEditorInput : public PriceListEditorTest,
                             public ::testing::WithParamInterface<InputCase> {};

TEST_P(PriceListEditorInput, RefusesWhatTheFieldCannotHoldWithAClearMessage) {
    const InputCase& c = GetParam();
    showActive(Form8);
    typeInto(1, c.column, QString::fromUtf8(c.typed));
    const QString error = QString::fromUtf8(c.error);
    EXPECT_EQ(m_errors, error.isEmpty() ? QStringList() : QStringList{error});
    // Escape cancels the refused edit, so the close that follows has nothing to post.
    if (!error.isEmpty())
        pressKey(Form8->DBGrid1, Qt::Key_Escape); // the user gives up the edit
    EXPECT_TRUE(Form8->close());
    // rowid 2 is the fixture's second row, "Ванна".
    EXPECT_EQ(scalar(QStringLiteral("SELECT %1 FROM proc WHERE rowid = 2")
                         .arg(QString::fromUtf8(c.storedColumn))),
              QString::fromUtf8(c.stored));
}

INSTANTIATE_TEST_SUITE_P(
    , PriceListEditorInput,
    ::testing::Values(
        InputCase{"price_not_a_number", CenaVColumn, "сто", "«сто» не является числом.", "Cena_v",
                  "150"},
        InputCase{"childrens_price_with_two_commas", CenaDColumn, "1,2,3",
                  "«1,2,3» не является числом.", "Cena_d", "100"},
        InputCase{"ordinal_not_a_number", NomColumn, "2a", "«2a» не является числом.", "Nom", "2"},
        InputCase{"cyrillic_kind", MaskColumn, "ж", "", "Mask", "ж"},
        InputCase{"digit_kind", MaskColumn, "7", "", "Mask", "7"},
        InputCase{"name_of_35_letters", NaimColumn, "Ванна жемчужная с морской солью 35л", "",
                  "Naim", "Ванна жемчужная с морской солью 35л"}),
    [](const auto& info) { return std::string(info.param.name); });

// The grid's editor stops typing at the field's length; a longer name written
// into the cell by any other way is refused whole, never cut.
TEST_F(PriceListEditorTest, RefusesAnOverlongNameWithoutCuttingIt) {
    showActive(Form8);
    goTo(1, NaimColumn);
    const QString longName = QStringLiteral("Ванна жемчужная с морской солью 36лх");
    ASSERT_EQ(longName.size(), 36);
    bool refused = false;
    try {
        // writeCell puts the text into the cell without the editor's length limit, so the field's
        // own check is what refuses it.
        Form8->DBGrid1->writeCell(NaimColumn, longName);
    } catch (const data::DatabaseError& e) {
        refused = true;
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Значение «%1» длиннее поля Naim (наибольшая длина 35)").arg(longName));
    }
    // The whole value is refused with the field's length in the message, and no shortened value is
    // stored.
    EXPECT_TRUE(refused);
    EXPECT_EQ(Form8->Table19->value(QStringLiteral("Naim")).toText(), QStringLiteral("Ванна"));
    EXPECT_TRUE(Form8->close());
    EXPECT_EQ(price(QStringLiteral("Ванна"), QStringLiteral("Naim")), QStringLiteral("Ванна"));
}

struct LockCase {
    const char* name;
    bool byMainWindow; // else by another program
};

void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}

class PriceListEditorLockedRow : public PriceListEditorTest,
                                 public ::testing::WithParamInterface<LockCase> {};

TEST_P(PriceListEditorLockedRow, CannotBeEditedAndSaysSo) {
    std::unique_ptr<data::RowLocks> otherProgram;
    // The row is held either by the main window's cursor editing and claiming it, or by a separate
    // set of row locks on the test's connection, as another program would hold it.
    if (GetParam().byMainWindow) {
        ASSERT_TRUE(Form1->Table3->locate(QStringLiteral("Naim"),
                                          data::Value::text(QStringLiteral("Ванна"))));
        Form1->Table3->edit();
        Form1->Table3->claimRow();
    } else {
        otherProgram = db().rowLocks();
        otherProgram->lock(
            QStringLiteral("proc"),
            scalar(QStringLiteral("SELECT rowid FROM proc WHERE Naim = 'Ванна'")).toLongLong());
    }
    showActive(Form8);
    typeInto(1, CenaVColumn, QStringLiteral("9"));
    EXPECT_EQ(m_errors,
              QStringList{QStringLiteral("Запись занята: её изменяет другой пользователь.")});
    // The refused edit leaves the cursor in Browse with the stored price, so closing has nothing
    // to post.
    EXPECT_EQ(Form8->Table19->state(), Dataset::State::Browse);
    EXPECT_EQ(Form8->Table19->value(QStringLiteral("Cena_v")), data::Value::real(150));
    EXPECT_TRUE(Form8->close());
    EXPECT_EQ(price(QStringLiteral("Ванна")), QStringLiteral("150"));
    if (GetParam().byMainWindow)
        Form1->Table3->cancel();
}

INSTANTIATE_TEST_SUITE_P(, PriceListEditorLockedRow,
                         ::testing::Values(LockCase{"by_the_main_window", true},
                                           LockCase{"by_another_program", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
