// Ctrl+F in the main window: "Поиск карты" lists cards as one types and
// moves the cards cursor to the one chosen, as the cards navigator would.

#include "clinic_window.h"

#include "assign/card_search_dialog.h"
#include "controls/date_time_picker.h"
#include "controls/db_edit.h"
#include "controls/db_grid.h"
#include "controls/db_lookup_combo_box.h"
#include "controls/month_calendar.h"
#include "support/typing.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using Button = controls::DBNavigator::Button;

namespace {

QStringList listed(const CardSearchDialog* dialog) {
    QStringList rows;
    for (int i = 0; i < dialog->list()->topLevelItemCount(); ++i)
        rows << dialog->list()->topLevelItem(i)->text(0) + u' ' +
                    dialog->list()->topLevelItem(i)->text(1);
    return rows;
}

class CardSearchWindowTest : public ::testing::Test {
protected:
    static QStringList rows() {
        QStringList r = ClinicWindow::standardRows();
        r << QStringLiteral("INSERT INTO fam VALUES (12, 'Орлов И. И.'), (12, 'Орлова А. А.')");
        return r;
    }

    // Presses Ctrl+F with the focus on a control; while the dialog is open
    // the user does what act does. The dialog is then expected closed (the
    // card chosen or Escape pressed) or left open (closed here afterwards).
    void search(QWidget* focus, const std::function<void(CardSearchDialog*)>& act,
                bool closes = true) {
        // The offscreen platform gives the window back only on request.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        focus->setFocus();
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CardSearchDialog*>(QApplication::activeModalWidget());
            ran = true;
            if (!dialog) {
                ADD_FAILURE() << "no dialog open";
                return;
            }
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Поиск карты"));
            // Typing goes to the text box.
            EXPECT_EQ(dialog->focusWidget(), dialog->textBox());
            act(dialog);
            EXPECT_EQ(dialog->isVisible(), !closes);
            if (dialog->isVisible())
                dialog->reject();
        });
        QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(ran) << "Ctrl+F opened nothing";
    }

    static void key(CardSearchDialog* dialog, Qt::Key k) { QTest::keyClick(dialog->textBox(), k); }

    ClinicWindow clinic{rows()};
    TForm1* form = clinic.form();
};

TEST_F(CardSearchWindowTest, OpensWhereverTheFocusIsAndEscapeChangesNothing) {
    for (QWidget* focus : std::initializer_list<QWidget*>{
             form->DBGrid1, form->DBEdit1, form->DBEdit2, form->DBLookupComboBox1,
             form->MonthCalendar1, form->DateTimePicker1}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        search(focus, [&](CardSearchDialog* dialog) {
            typeInto(dialog->textBox(), QStringLiteral("пет"));
            EXPECT_EQ(listed(dialog), QStringList{QStringLiteral("2048 Петров П. П.")});
            key(dialog, Qt::Key_Escape);
        });
        EXPECT_EQ(form->DBEdit1->text(), QStringLiteral("1024"));
    }
}

// The list follows each key; Down chooses the second of two cards with one
// number, and Enter moves there as the navigator would: the empty row a pick
// left is dropped, and both drop-downs show again.
TEST_F(CardSearchWindowTest, EnterMovesToTheChosenCardAsTheNavigatorWould) {
    clinic.pick(form->DBLookupComboBox1, QStringLiteral("Массаж"));
    ASSERT_FALSE(form->DBLookupComboBox2->isVisible());
    const QStringList stored = clinic.assignments();
    search(form->DBGrid1, [&](CardSearchDialog* dialog) {
        EXPECT_EQ(dialog->status()->text(),
                  QStringLiteral("Введите номер карты или начало фамилии."));
        typeInto(dialog->textBox(), QStringLiteral("1"));
        EXPECT_EQ(listed(dialog),
                  (QStringList{QStringLiteral("12 Орлов И. И."), QStringLiteral("12 Орлова А. А."),
                               QStringLiteral("1024 Иванов И. И.")}));
        EXPECT_EQ(dialog->status()->text(), QStringLiteral("Найдено карт: 3."));
        typeInto(dialog->textBox(), QStringLiteral("2"));
        EXPECT_EQ(listed(dialog), (QStringList{QStringLiteral("12 Орлов И. И."),
                                               QStringLiteral("12 Орлова А. А.")}));
        key(dialog, Qt::Key_Down);
        key(dialog, Qt::Key_Return);
    });
    EXPECT_EQ(form->DBEdit1->text(), QStringLiteral("12"));
    EXPECT_EQ(form->DBEdit2->text(), QStringLiteral("Орлова А. А."));
    EXPECT_TRUE(form->DBLookupComboBox1->isVisible());
    EXPECT_TRUE(form->DBLookupComboBox2->isVisible());
    EXPECT_EQ(form->Table2->state(), data::Dataset::State::Browse);
    EXPECT_TRUE(form->Table2->isEmpty());
    EXPECT_EQ(clinic.assignments(), stored);
    EXPECT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(u'\n').toStdString();

    // A double click chooses too; a name typed in any case finds its card.
    search(form->DBGrid1, [&](CardSearchDialog* dialog) {
        typeInto(dialog->textBox(), QStringLiteral("СИД"));
        ASSERT_EQ(listed(dialog), QStringList{QStringLiteral("4096 Сидоров С. С.")});
        QTreeWidget* list = dialog->list();
        const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    });
    EXPECT_EQ(form->DBEdit1->text(), QStringLiteral("4096"));
}

// When the card being typed cannot be finished, the error box says why and
// the dialog stays open, with the cards cursor where it was.
TEST_F(CardSearchWindowTest, ARefusedFinishKeepsTheDialogOpen) {
    form->DBEdit1->setFocus();
    form->DBEdit1->selectAll();
    clinic.type(QStringLiteral("12x"));
    search(
        form->DBEdit1,
        [&](CardSearchDialog* dialog) {
            typeInto(dialog->textBox(), QStringLiteral("петров"));
            key(dialog, Qt::Key_Return);
            EXPECT_EQ(clinic.errors().size(), 1);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(listed(dialog), QStringList{QStringLiteral("2048 Петров П. П.")});
            typeInto(dialog->textBox(), QStringLiteral("ых"));
            EXPECT_EQ(dialog->status()->text(), QStringLiteral("Карт не найдено."));
        },
        false);
    EXPECT_EQ(form->Table1->value(QStringLiteral("Fio")).toText(), QStringLiteral("Иванов И. И."));
    EXPECT_EQ(clinic.cardCount(), 5);
}

} // namespace
