/*
 * Checks small controls one at a time: a month calendar's date and week start, a date-time
 * picker's text, popup and kept time of day, how typed years are completed, and a panel's client
 * area inset by its border. PickerWindow opens an active window around a picker, and its type() is
 * given month, day and year text.
 */
#include "control_test_support.h"

#include "controls/date_time_picker.h"
#include "controls/incremental_search.h"
#include "controls/month_calendar.h"
#include "controls/panel.h"

#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

TEST(MonthCalendarTest, HoldsADateAndStartsWeeksOnTheLocalesDay) {
    controls::MonthCalendar calendar;
    calendar.setDate(QDate(2009, 11, 15));
    EXPECT_EQ(calendar.date(), QDate(2009, 11, 15));
    EXPECT_EQ(calendar.monthShown(), 11);
    EXPECT_EQ(calendar.firstDayOfWeek(), QLocale::system().firstDayOfWeek());
}

TEST(DateTimePickerTest, ShowsTheShortDateAndKeepsTheTimeOfDay) {
    controls::DateTimePicker picker;
    picker.setValue(QDateTime(QDate(2009, 11, 1), QTime(15, 29, 47)));
    EXPECT_EQ(picker.date(), QDate(2009, 11, 1));
    EXPECT_EQ(picker.value(), QDateTime(QDate(2009, 11, 1), QTime(15, 29, 47)));
    EXPECT_EQ(picker.text(), QLocale::system().toString(QDate(2009, 11, 1), QLocale::ShortFormat));
    EXPECT_TRUE(picker.calendarPopup());
}

// Two digits typed into the year make a year of the hundred that ends
// twenty years ahead; four make that year.
TEST(DateTimePickerTest, ItsYearTakesTwoOrFourDigits) {
    PickerWindow w;
    ASSERT_TRUE(w.active);
    // Starting from 1 January 2001, whose February has 28 days.
    const int aheadTwoDigits = (QDate::currentDate().year() + 20) % 100;
    const struct {
        const char* month;
        const char* day;
        QString year;
        QDate expected;
    } cases[] = {
        {"11", "15", QStringLiteral("09"), QDate(2009, 11, 15)},
        {"11", "15", QStringLiteral("2009"), QDate(2009, 11, 15)},
        {"11", "15", QStringLiteral("1985"), QDate(1985, 11, 15)},
        {"02", "29", QStringLiteral("2024"), QDate(2024, 2, 28)},
        {"1", "1", QStringLiteral("%1").arg(aheadTwoDigits, 2, 10, QLatin1Char('0')),
         QDate(QDate::currentDate().year() + 20, 1, 1)},
        {"1", "1", QStringLiteral("%1").arg((aheadTwoDigits + 1) % 100, 2, 10, QLatin1Char('0')),
         QDate(QDate::currentDate().year() - 79, 1, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year.toStdString());
        w.picker->setDate(QDate(2001, 1, 1));
        w.type(c.month, c.day, c.year.toLatin1().constData());
        EXPECT_EQ(w.picker->date(), c.expected) << w.picker->text().toStdString();
    }
}

TEST(PanelTest, ChildPlacesCountFromInsideTheBorder) {
    controls::Panel panel;
    panel.resize(241, 249);
    panel.show();
    QWidget child(panel.client());
    child.move(16, 8);
    // The child's origin sits EdgeWidth inside the panel on both axes.
    EXPECT_EQ(child.mapTo(&panel, QPoint(0, 0)),
              QPoint(16 + controls::Panel::EdgeWidth, 8 + controls::Panel::EdgeWidth));
    // The client area is 4 smaller than the panel in each direction.
    EXPECT_EQ(panel.client()->size(), QSize(241 - 4, 249 - 4));
}
