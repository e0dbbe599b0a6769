#include "date_time_picker.h"

#include <QCalendarWidget>
#include <QLocale>

namespace controls {

DateTimePicker::DateTimePicker(QWidget* parent) : QDateEdit(parent) {
    const QLocale loc = QLocale::system();
    setLocale(loc);
    setDisplayFormat(loc.dateFormat(QLocale::ShortFormat));
    setCalendarPopup(true);
    calendarWidget()->setLocale(loc);
    calendarWidget()->setFirstDayOfWeek(loc.firstDayOfWeek());
    calendarWidget()->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
}

void DateTimePicker::setValue(const QDateTime& value) {
    m_time = value.time();
    setDate(value.date());
}

} // namespace controls
