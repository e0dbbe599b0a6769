#include "controls/date_time_picker.h"
#include "controls/incremental_search.h"
#include "controls/month_calendar.h"
#include "controls/panel.h"

#include <QLocale>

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

TEST(PanelTest, ChildPlacesCountFromInsideTheBorder) {
    controls::Panel panel;
    panel.resize(241, 249);
    panel.show();
    QWidget child(panel.client());
    child.move(16, 8);
    EXPECT_EQ(child.mapTo(&panel, QPoint(0, 0)),
              QPoint(16 + controls::Panel::EdgeWidth, 8 + controls::Panel::EdgeWidth));
    EXPECT_EQ(panel.client()->size(), QSize(241 - 4, 249 - 4));
}
