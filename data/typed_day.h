#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

// Days as the user types them. The desktop's short date format gives the
// order of day, month and year and is otherwise loose about separators and
// leading zeros; the year may be typed with two digits or four, whatever the
// format shows. The ISO form (2009-11-15) is always understood.
//
//     ru_RU "dd.MM.yyyy":  "15.11.2009", "15.11.09", "5.1.09"
//     en_US "M/d/yy":      "11/15/09", "11/15/2009"
//
// A two-digit year is placed in the hundred years that end twenty years
// after today: in 2026, "46" is 2046 and "47" is 1947.
namespace data::typedDay {

// The day a text stands for; an invalid date when it stands for none.
QDate parse(const QString& text, const QLocale& locale = QLocale::system(),
            const QDate& today = QDate::currentDate());

// The full year of a two-digit one, as parse() places it.
int fullYear(int twoDigits, int currentYear);

} // namespace data::typedDay
