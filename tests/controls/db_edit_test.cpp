/*
 * Exercises DBEdit bound through a DataSource to a two-row in-memory dataset. It covers what the
 * edit shows as the current row moves, how typing starts an edit that is written only when the
 * focus leaves, and how the field size, read-only state, a bad number, Escape and the navigator's
 * Post and Cancel treat the typed text. The fixture shows an active window because writing depends
 * on the focus moving to the plain QLineEdit named other. ErrorCapture collects error-box texts
 * instead of showing a modal box.
 */
#include "control_test_support.h"

#include "controls/db_edit.h"
#include "controls/db_navigator.h"

#include "data/errors.h"

#include <QLineEdit>
#include <QTest>

#include <QApplication>
#include <QClipboard>

#include <gtest/gtest.h>

using controls::DBEdit;
using State = data::Dataset::State;
using data::Value;

class DBEditTest : public ::testing::Test {
protected:
    // N_kurs is a float field and Fio a string of size 5. The overlong-typing test depends on that
    // size.
    DBEditTest()
        : cards(QStringLiteral("Table1"),
                {floatField(QStringLiteral("N_kurs")), stringField(QStringLiteral("Fio"), 5)},
                {{Value::real(1024), text("Ан")}, {Value::real(7), text("Бо")}}),
          source(QStringLiteral("ds1"), &cards) {
        number = new DBEdit(&window);
        number->setGeometry(0, 0, 121, 21);
        number->bind(&source, QStringLiteral("N_kurs"));
        name = new DBEdit(&window);
        name->setGeometry(0, 30, 121, 21);
        name->bind(&source, QStringLiteral("Fio"));
        other = new QLineEdit(&window);
        other->setGeometry(0, 60, 121, 21);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Declared first, so its handler is in place before any control exists and is restored last.
    // window comes after cards and source, so the window and its edits are destroyed before the
    // dataset they read.
    ErrorCapture errors;
    MemoryDataset cards;
    data::DataSource source;
    QWidget window;
    DBEdit* number = nullptr;
    DBEdit* name = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(DBEditTest, ShowsTheFieldOfTheCurrentRow) {
    EXPECT_EQ(number->text(), QStringLiteral("1024"));
    EXPECT_EQ(name->text(), QStringLiteral("Ан"));
    cards.next();
    EXPECT_EQ(number->text(), QStringLiteral("7"));
    EXPECT_EQ(name->text(), QStringLiteral("Бо"));
}

TEST_F(DBEditTest, TypingStartsAnEditAndTextIsWhatIsTypedUntilWritten) {
    number->setFocus();
    number->selectAll();
    typeText(number, QStringLiteral("55"));
    EXPECT_EQ(cards.state(), State::Edit);
    EXPECT_EQ(number->text(), QStringLiteral("55"));
    EXPECT_EQ(cards.value(0), Value::real(1024)) << "not written while typing";
    // Moving the focus away writes the typed text, converted to a number, into the row.
    other->setFocus();
    EXPECT_EQ(cards.value(0), Value::real(55));
    EXPECT_TRUE(cards.isModified());
}

TEST_F(DBEditTest, TypingIsDroppedWithoutAutoEdit) {
    source.setAutoEdit(false);
    name->setFocus();
    typeText(name, QStringLiteral("X"));
    EXPECT_EQ(cards.state(), State::Browse);
    EXPECT_EQ(name->text(), QStringLiteral("Ан"));
}

TEST_F(DBEditTest, TypingStopsAtTheFieldsSizeAndAnOverlongPasteIsRefusedWhole) {
    name->setFocus();
    name->selectAll();
    typeText(name, QStringLiteral("Иванов И."));
    // Typing stops at five characters, the size of Fio. left(5) gives the expected prefix.
    EXPECT_EQ(name->text(), QStringLiteral("Иванов").left(5));

    name->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("Петровский"));
    // The ten-character paste exceeds the size of five, so it is refused whole and the earlier
    // text stays.
    name->paste();
    EXPECT_EQ(name->text(), QStringLiteral("Иванов").left(5)) << "never cut to fit";
    QApplication::clipboard()->setText(QStringLiteral("Пётр"));
    name->paste();
    EXPECT_EQ(name->text(), QStringLiteral("Пётр"));
}

TEST_F(DBEditTest, ReadOnlyDatasetTakesNoTyping) {
    cards.setReadOnly(true);
    cards.refresh();
    name->setFocus();
    typeText(name, QStringLiteral("X"));
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_EQ(cards.state(), State::Browse);
    EXPECT_EQ(name->text(), QStringLiteral("Ан"));
}

TEST_F(DBEditTest, ANonNumberIsRefusedWhenWrittenAndStaysInTheBox) {
    number->setFocus();
    number->selectAll();
    typeText(number, QStringLiteral("12x"));
    other->setFocus();
    // The refused text stays in the box and the row keeps its old number. The dataset is still in
    // edit, so updateRecord throws.
    EXPECT_EQ(errors.texts(), QStringList{QStringLiteral("«12x» не является числом.")});
    EXPECT_EQ(cards.value(0), Value::real(1024));
    EXPECT_EQ(number->text(), QStringLiteral("12x"));
    EXPECT_THROW(cards.updateRecord(), data::DatabaseError) << "posting is refused too";
}

TEST_F(DBEditTest, EscapePutsTheFieldBack) {
    name->setFocus();
    name->selectAll();
    typeText(name, QStringLiteral("Ю"));
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_EQ(name->text(), QStringLiteral("Ан"));
    EXPECT_FALSE(name->isTextPending());
}

TEST_F(DBEditTest, NavigatorPostWritesTypedTextFirst) {
    controls::DBNavigator nav(&window);
    nav.setDataSource(&source);
    name->setFocus();
    name->selectAll();
    typeText(name, QStringLiteral("Юл"));
    // Post writes the pending text first, while the focus is still in the box, so the row gets the
    // typed name.
    nav.press(controls::DBNavigator::Button::Post);
    EXPECT_EQ(cards.state(), State::Browse);
    EXPECT_EQ(cards.row(0)[1], Value::text(QStringLiteral("Юл")));
}

TEST_F(DBEditTest, NavigatorCancelDropsTypedText) {
    controls::DBNavigator nav(&window);
    nav.setDataSource(&source);
    name->setFocus();
    name->selectAll();
    typeText(name, QStringLiteral("Юл"));
    nav.press(controls::DBNavigator::Button::Cancel);
    EXPECT_EQ(name->text(), QStringLiteral("Ан"));
    EXPECT_FALSE(name->isTextPending());
    // After Cancel, leaving the box and moving to the next row must neither write the dropped text
    // nor raise an error.
    other->setFocus();
    cards.next();
    EXPECT_EQ(cards.row(0)[1], Value::text(QStringLiteral("Ан")));
    EXPECT_TRUE(errors.texts().isEmpty());
}

// A box too narrow for its text shows the beginning, not the tail: a total
// of 12 090 must not read as ".2 090".
TEST_F(DBEditTest, ANarrowBoxShowsItsTextFromTheFirstCharacter) {
    other->setFocus();
    cards.edit();
    cards.setValue(0, Value::real(123456789012345.0));
    cards.post();
    number->resize(40, 21);
    // The fifteen-digit value cannot fit in 40 pixels. A cursor at 0 keeps the leading digits in
    // view.
    EXPECT_EQ(number->cursorPosition(), 0);
    cards.setReadOnly(true);
    number->setFocus();
    // Even with the focus in the box, a refresh of the read-only dataset must leave the cursor at
    // the start.
    cards.refresh();
    EXPECT_TRUE(number->isReadOnly());
    EXPECT_EQ(number->cursorPosition(), 0) << "read-only, even with the focus";
}
