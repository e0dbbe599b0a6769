/*
 * Reads a typed day. The ISO form is tried first, then three digit groups in the order the
 * desktop's short date format gives day, month and year. partsOrder() reduces the format to that
 * order; when the format names a part in words, QLocale reads the text instead. QDate refuses
 * impossible days.
 */
#include "typed_day.h"

#include <QRegularExpression>
#include <QStringList>

namespace data::typedDay {

namespace {

enum class Part { Day, Month, Year };

// The order of day, month and year in a date format; empty when the format
// names a part in words (a month's name), which only the locale can read.
QVector<Part> partsOrder(const QString& format) {
    QVector<Part> order;
    QChar last;
    int run = 0;
    // Closes a run of one format letter. "d" or "M" more than twice names a weekday or month in
    // words and fails; any run of "y" is the year. A part named twice is kept once.
    auto close = [&]() -> bool {
        if (run == 0)
            return true;
        Part p;
        if (last == u'd') {
            if (run > 2)
                return false;
            p = Part::Day;
        } else if (last == u'M') {
            if (run > 2)
                return false;
            p = Part::Month;
        } else {
            p = Part::Year;
        }
        if (!order.contains(p))
            order << p;
        return true;
    };
    // Letters between quotes are literal text. For example, "dd.MM.yyyy" gives day, month, year,
    // and "M/d/yy" gives month, day, year.
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        const bool part = !quoted && (c == u'd' || c == u'M' || c == u'y');
        if (part && c == last) {
            ++run;
            continue;
        }
        if (!close())
            return {};
        last = part ? c : QChar();
        run = part ? 1 : 0;
    }
    if (!close() || order.size() != 3)
        return {};
    return order;
}

} // namespace

int fullYear(int twoDigits, int currentYear) {
    const int end = currentYear + 20;
    // The double remainder stays within 0 to 99 even when twoDigits exceeds end. In 2026, end is
    // 2046: "46" gives 2046 - 0, and "47" gives 2046 - 99 = 1947.
    return end - (((end - twoDigits) % 100) + 100) % 100;
}

QDate parse(const QString& typed, const QLocale& locale, const QDate& today) {
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    if (const auto m = iso.match(text); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());

    const QString format = locale.dateFormat(QLocale::ShortFormat);
    const QVector<Part> order = partsOrder(format);
    if (order.isEmpty())
        return locale.toDate(text, format);
    // Digits in three groups, apart by anything but letters; a format may
    // end in a separator too (hu_HU "yyyy. MM. dd.").
    static const QRegularExpression shape(
        QStringLiteral("^\\d+[^\\d\\p{L}]+\\d+[^\\d\\p{L}]+\\d+[^\\d\\p{L}]*$"));
    if (!shape.match(text).hasMatch())
        return {};
    static const QRegularExpression apart(QStringLiteral("[^\\d]+"));
    // The shape makes the text begin with a digit, so the first three groups are the digits; a
    // trailing separator only adds an empty fourth group.
    const QStringList groups = text.split(apart);
    int day = 0;
    int month = 0;
    int year = 0;
    for (int i = 0; i < 3; ++i) {
        const QString& g = groups[i];
        switch (order[i]) {
        case Part::Day:
        case Part::Month:
            if (g.size() > 2)
                return {};
            (order[i] == Part::Day ? day : month) = g.toInt();
            break;
        case Part::Year:
            if (g.size() == 2)
                year = fullYear(g.toInt(), today.year());
            else if (g.size() == 4)
                year = g.toInt();
            else
                return {};
            break;
        }
    }
    // A month 0 or a day such as 31.02 yields an invalid QDate.
    return QDate(year, month, day);
}

} // namespace data::typedDay
