/*
 * Checks the main window built by ClinicWindow against a fixed table of its visual components:
 * each one's place, parent and text, then its fonts and colours, the grid's columns, what is shown
 * at start and the tab order. Each test gets a fresh ClinicWindow from the fixture and reads its
 * form through clinic.form(). The kPlaces table drives both the placement test and componentOf,
 * which maps a focused widget back to a component name. A component added to the form and to the
 * table is therefore checked in both places. Labels are compared loosely in width because they
 * size to their text.
 */
#include "clinic_window.h"

#include "controls/date_time_picker.h"
#include "controls/db_edit.h"
#include "controls/db_grid.h"
#include "controls/db_lookup_combo_box.h"
#include "controls/month_calendar.h"
#include "controls/panel.h"
#include "data/display_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One row of the layout table. rect is relative to the parent widget, and for a panel's children
// that parent is the panel's client area, as the parents map in the first test shows.
struct Place {
    const char* name;
    const char* parent; // "Form1", or the panel whose area holds it
    QRect rect;
    const char* text; // a label's or button's text; null for other kinds
};

// Every visual component in creation order.
const Place kPlaces[] = {
    {"Label1", "Form1", {552, 516, 38, 13}, "ВСЕГО:"},
    {"Label2", "Form1", {16, 61, 68, 13}, "Номер карты"},
    {"Label3", "Form1", {16, 81, 80, 13}, "Фамилия  И. О."},
    {"DBGrid1", "Form1", {248, 0, 433, 505}, nullptr},
    {"DBEdit1", "Form1", {112, 56, 121, 21}, nullptr},
    {"DBEdit2", "Form1", {112, 80, 121, 21}, nullptr},
    {"DBNavigator1", "Form1", {0, 120, 230, 25}, nullptr},
    {"DBNavigator2", "Form1", {288, 512, 230, 25}, nullptr},
    {"DBEdit3", "Form1", {600, 512, 65, 21}, nullptr},
    {"DBEdit4", "Form1", {600, 536, 65, 21}, nullptr},
    {"Panel1", "Form1", {0, 160, 241, 249}, nullptr},
    {"Label4", "Panel1", {16, 8, 72, 13}, "Назначения"},
    {"DBLookupComboBox2", "Panel1", {46, 206, 163, 21}, nullptr},
    {"DBLookupComboBox1", "Panel1", {46, 181, 163, 21}, nullptr},
    {"MonthCalendar1", "Panel1", {32, 24, 191, 154}, nullptr},
    {"Panel2", "Form1", {0, 416, 241, 161}, nullptr},
    {"Label5", "Panel2", {16, 8, 44, 13}, "Отчеты"},
    {"Label6", "Panel2", {128, 12, 6, 13}, "c"},
    {"Label7", "Panel2", {120, 32, 12, 13}, "по"},
    {"DateTimePicker1", "Panel2", {144, 8, 81, 21}, nullptr},
    {"DateTimePicker2", "Panel2", {144, 32, 81, 21}, nullptr},
    {"BitBtn2", "Panel2", {12, 56, 100, 25}, "Процедуры"},
    {"BitBtn3", "Panel2", {12, 120, 100, 25}, "Услуги"},
    {"BitBtn4", "Panel2", {12, 88, 100, 25}, "Детские проц"},
    {"BitBtn5", "Panel2", {129, 55, 99, 25}, "Выбор "},
    {"BitBtn7", "Panel2", {131, 88, 100, 25}, "Свод (проц) "},
    {"BitBtn1", "Panel2", {12, 24, 100, 25}, "Карта"},
    {"BitBtn8", "Panel2", {131, 120, 100, 25}, "Свод (услуги) "},
    {"BitBtn6", "Form1", {8, 24, 233, 25}, "Редактировать цены и услуги"},
};

// Gives the text of a label or of any button, and an empty string for every other widget. It is
// only compared where kPlaces gives a text.
QString textOf(const QWidget* w) {
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    return QString();
}

// The component a focused widget belongs to (a control's inner widget
// counts as the control).
QString componentOf(QWidget* w, const TForm1* form) {
    // Walks up from the focused widget through its parents, stopping at the form, and returns the
    // first name that kPlaces lists. Focus on an inner part of a grid or combo box therefore
    // reports the control. A null widget, or one outside every listed component, gives "?", which
    // fails the tab-order comparison instead of crashing.
    for (; w && w != form; w = w->parentWidget())
        for (const Place& p : kPlaces)
            if (w->objectName() == QLatin1String(p.name))
                return w->objectName();
    return QStringLiteral("?");
}

// The background shared by the grid's fourth column, DBEdit4 and DBLookupComboBox2. The tests
// compare colours exactly, so all three must use this same value.
const QColor kChildrenColour(0xFF, 0xEC, 0xFF);

} // namespace

// Members are initialised in declaration order, so clinic must stay declared before form, which
// reads it.
class MainWindowLayoutTest : public ::testing::Test {
protected:
    ClinicWindow clinic;
    TForm1* form = clinic.form();
};

TEST_F(MainWindowLayoutTest, EveryComponentStandsAtItsPlaceWithItsText) {
    // Maps kPlaces' parent names to real widgets. Children of a panel hang on the panel's client
    // widget, not on the panel itself.
    const QHash<QString, QWidget*> parents = {
        {QStringLiteral("Form1"), form},
        {QStringLiteral("Panel1"), form->Panel1->client()},
        {QStringLiteral("Panel2"), form->Panel2->client()},
    };
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(p.name);
        auto* w = form->findChild<QWidget*>(QLatin1String(p.name));
        // Stops this test at the first missing component, since every check after this line
        // dereferences w.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget(), parents.value(QLatin1String(p.parent)));
        // A label must match in position and height, but its width is only a lower bound. It may
        // grow wider than the table for its font, but never narrower than its own size hint, so
        // its text is not clipped.
        if (qobject_cast<QLabel*>(w)) {
            // A label is as wide as its text, at least as laid out.
            EXPECT_EQ(w->pos(), p.rect.topLeft());
            EXPECT_EQ(w->height(), p.rect.height());
            EXPECT_GE(w->width(), p.rect.width());
            EXPECT_GE(w->width(), w->sizeHint().width());
        } else {
            // Every other kind must match both position and size exactly.
            EXPECT_EQ(w->geometry(), p.rect);
        }
        if (p.text) {
            EXPECT_EQ(textOf(w), QString::fromUtf8(p.text));
        }
    }
    // No two controls of one parent overlap, labels included.
    for (const Place& a : kPlaces)
        for (const Place& b : kPlaces) {
            // &a >= &b takes each unordered pair once and skips a component against itself. Only
            // siblings share coordinates, so pairs with different parents are skipped. Label6 and
            // Label7 in Panel2, for example, are kept apart vertically: Label6 starts at y 12 with
            // height 13, Label7 at y 32.
            if (&a >= &b || qstrcmp(a.parent, b.parent) != 0)
                continue;
            const QRect ra = form->findChild<QWidget*>(QLatin1String(a.name))->geometry();
            const QRect rb = form->findChild<QWidget*>(QLatin1String(b.name))->geometry();
            EXPECT_FALSE(ra.intersects(rb)) << a.name << " overlaps " << b.name;
        }
    // The form's own size is fixed at 681 by 577, whatever its contents.
    EXPECT_EQ(form->size(), QSize(681, 577));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Назначение процедур и услуг"));
    // The panels' areas begin inside their two-pixel client edge.
    EXPECT_EQ(form->Panel1->client()->geometry(), QRect(2, 2, 237, 245));
}

// Checks the state right after start. The pickers' texts are built with the same shortDate
// formatting the program uses, so the check does not depend on the locale.
TEST_F(MainWindowLayoutTest, StartsOnTodayWithTheNovemberPeriodAndTheTotalsHidden) {
    EXPECT_EQ(form->MonthCalendar1->date(), QDate::currentDate());
    EXPECT_EQ(form->DateTimePicker1->value(), QDateTime(QDate(2009, 11, 1), QTime(15, 29, 47)));
    EXPECT_EQ(form->DateTimePicker2->value(), QDateTime(QDate(2009, 11, 30), QTime(15, 31, 39)));
    EXPECT_EQ(form->DateTimePicker1->text(), data::display::shortDate(QDate(2009, 11, 1)));
    EXPECT_EQ(form->DateTimePicker2->text(), data::display::shortDate(QDate(2009, 11, 30)));
    // Label1 stays visible even though the two boxes beside it, DBEdit3 and DBEdit4, start hidden.
    EXPECT_TRUE(form->Label1->isVisible());
    EXPECT_FALSE(form->DBEdit3->isVisible());
    EXPECT_FALSE(form->DBEdit4->isVisible());
    EXPECT_TRUE(form->DBLookupComboBox1->isVisible());
    EXPECT_TRUE(form->DBLookupComboBox2->isVisible());
    // Neither query is opened at start.
    EXPECT_FALSE(form->Query1->isActive());
    EXPECT_FALSE(form->Query2->isActive());
    // The first card and its first assignment are shown.
    EXPECT_EQ(form->DBEdit1->text(), QStringLiteral("1024"));
    EXPECT_EQ(form->DBEdit2->text(), QStringLiteral("Иванов И. И."));
    EXPECT_EQ(form->DBLookupComboBox1->text(), QStringLiteral("Массаж"));
    EXPECT_EQ(form->DBLookupComboBox2->text(), QStringLiteral("Массаж"));
    // No control is named to take the focus: the first in tab order has it.
    EXPECT_TRUE(form->DBGrid1->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == form->DBGrid1);
    // clinic.errors() collects what would have gone to an error box. Joining it into the failure
    // message shows every error at once.
    EXPECT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(QLatin1Char('\n')).toStdString();
}

// Columns are compared in order by field name, title and background.
TEST_F(MainWindowLayoutTest, GridShowsFourColumnsWithTheChildrensPriceOnPink) {
    const QVector<controls::GridColumn>& columns = form->DBGrid1->columns();
    ASSERT_EQ(columns.size(), 4);
    const char* fields[] = {"Naim", "Date_p", "Cena_v", "Cena_d"};
    const char* titles[] = {"Наименование", "Дата", "Цена", "Цена (дет)"};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(fields[c]);
        EXPECT_EQ(columns[c].fieldName, QLatin1String(fields[c]));
        EXPECT_EQ(columns[c].title, QString::fromUtf8(titles[c]));
        // Only c == 3, the children's price, has a colour. Every other column must keep a default,
        // invalid QColor, meaning no background of its own.
        EXPECT_EQ(columns[c].background, c == 3 ? kChildrenColour : QColor());
    }
    EXPECT_EQ(form->DBGrid1->cellText(0, 0), QStringLiteral("Массаж"));
    EXPECT_EQ(form->DBGrid1->cellText(0, 1), data::display::shortDate(QDate(2009, 11, 2)));
    EXPECT_EQ(form->DBGrid1->cellText(0, 2), data::display::currency(150));
    // The first row's children's price cell is empty rather than a formatted amount.
    EXPECT_EQ(form->DBGrid1->cellText(0, 3), QString());
}

TEST_F(MainWindowLayoutTest, FontsAndColoursAsLaidOut) {
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_EQ(form->DBEdit1->font().pixelSize(), 11);
    EXPECT_EQ(form->BitBtn1->font().pixelSize(), 11);
    EXPECT_EQ(form->Label1->font().pixelSize(), 12);
    // Label1's colour is read through its own foreground role, so the check holds whichever role
    // it uses. Label2 must stay on the default WindowText role.
    EXPECT_EQ(form->Label1->palette().color(form->Label1->foregroundRole()), QColor(Qt::red));
    EXPECT_EQ(form->Label2->foregroundRole(), QPalette::WindowText);
    EXPECT_EQ(form->DBEdit3->font().pixelSize(), 12);
    EXPECT_EQ(form->DBEdit3->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_TRUE(form->Label4->font().bold());
    EXPECT_TRUE(form->Label5->font().bold());
    EXPECT_FALSE(form->Label2->font().bold());
    EXPECT_EQ(form->DBEdit4->palette().color(QPalette::Base), kChildrenColour);
    EXPECT_EQ(form->DBLookupComboBox2->palette().color(QPalette::Base), kChildrenColour);
    EXPECT_NE(form->DBLookupComboBox1->palette().color(QPalette::Base), kChildrenColour);
    EXPECT_EQ(form->DBLookupComboBox1->dropDownRows(), 40);
    EXPECT_EQ(form->DBLookupComboBox2->dropDownRows(), 30);
    // The adult drop-down's font is held to the control's own smallest legible size rather than
    // the form's 11 pixels.
    EXPECT_EQ(form->DBLookupComboBox1->font().pixelSize(),
              controls::DBLookupComboBox::SmallestLegiblePixels);
    // The calendar follows the system locale's first weekday, not a fixed day.
    EXPECT_EQ(form->MonthCalendar1->firstDayOfWeek(), QLocale::system().firstDayOfWeek());
}

// Starts on DBEdit1 and presses Tab fifteen times, which yields sixteen names. The hidden DBEdit3
// and DBEdit4 never appear. The order is neither creation order nor screen position:
// DBLookupComboBox2 comes before DBLookupComboBox1, and BitBtn4 comes after the pickers.
TEST_F(MainWindowLayoutTest, TabVisitsTheControlsInOrderSkippingHiddenOnes) {
    form->DBEdit1->setFocus();
    QStringList visited{componentOf(QApplication::focusWidget(), form)};
    for (int i = 0; i < 15; ++i) {
        // Each key goes to whatever widget holds the focus, which may be an inner part of a
        // control. componentOf maps it back to the control.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << componentOf(QApplication::focusWidget(), form);
    }
    EXPECT_EQ(visited, (QStringList{"DBEdit1", "DBEdit2", "DBLookupComboBox2", "DBLookupComboBox1",
                                    "MonthCalendar1", "BitBtn1", "BitBtn2", "BitBtn3",
                                    "DateTimePicker1", "DateTimePicker2", "BitBtn4", "BitBtn5",
                                    "BitBtn7", "BitBtn8", "BitBtn6", "DBGrid1"}));
}
