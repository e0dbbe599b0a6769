/*
 * Sets up a date edit in the system locale's short format with a calendar popup, and takes over
 * digits typed into the year section. keyPressEvent sends them to typeYearDigit, which builds the
 * year from the digits collected in m_yearDigits; any other key, or the focus coming in, clears
 * that collection. setValue keeps the time apart in m_time, as the edit shows only the date.
 */
#include "date_time_picker.h"

#include "data/typed_day.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLocale>

#include <algorithm>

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

void DateTimePicker::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // A digit counts only with no modifier but Shift or the keypad one, so Ctrl or Alt chords
    // reach the base class.
    const bool digit = text.size() == 1 && text.at(0).isDigit() &&
                       !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    if (digit && currentSection() == QDateTimeEdit::YearSection) {
        typeYearDigit(text.at(0));
        return;
    }
    m_yearDigits.clear();
    QDateEdit::keyPressEvent(event);
}

void DateTimePicker::focusInEvent(QFocusEvent* event) {
    m_yearDigits.clear();
    QDateEdit::focusInEvent(event);
}

// The section's own editing would take "09" as the year 9, which no date of
// the picker's range has, and put the old year back.
void DateTimePicker::typeYearDigit(QChar digit) {
    if (m_yearDigits.size() >= 4)
        m_yearDigits.clear();
    m_yearDigits += digit;
    int year = 0;
    // Three digits give no year, so the date stays until the fourth arrives.
    if (m_yearDigits.size() <= 2)
        year = data::typedDay::fullYear(m_yearDigits.toInt(), QDate::currentDate().year());
    else if (m_yearDigits.size() == 4)
        year = m_yearDigits.toInt();
    if (year > 0) {
        const QDate now = date();
        // The day is clamped to the new month's length: 29 February moved to a non-leap year
        // becomes the 28th.
        const int day = std::min(now.day(), QDate(year, now.month(), 1).daysInMonth());
        setDate(QDate(year, now.month(), day));
    }
    setSelectedSection(QDateTimeEdit::YearSection);
}

} // namespace controls
