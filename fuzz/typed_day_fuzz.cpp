// Days as typed under several desktops' formats: whatever day a text gives,
// the same day typed back as the desktop prints it (four-digit year, ISO,
// and the desktop's own short form where its two-digit year is unambiguous)
// gives that day again. A two-digit year lands in its hundred years.
#include "fuzz_support.h"

#include "data/typed_day.h"

#include <QLocale>

#include <array>

namespace {

const std::array<const char*, 10> kLocales = {"ru_RU", "en_US", "de_DE", "en_GB", "uk_UA",
                                              "ja_JP", "hu_HU", "sv_SE", "fr_CA", "C"};

QString shown(const QDate& d) {
    return d.toString(Qt::ISODate);
}

void checkAgain(const QString& printed, const QDate& day, const QLocale& locale,
                const QDate& today, const QString& typed) {
    const QDate again = data::typedDay::parse(printed, locale, today);
    fuzz::check(again == day, QStringLiteral("«%1» gave %2, printed «%3» gives %4 (%5, today %6)")
                                  .arg(typed, shown(day), printed, shown(again), locale.name(),
                                       shown(today)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const QLocale locale(QString::fromLatin1(kLocales[data[0] % kLocales.size()]));
    const int currentYear = 1990 + (data[1] | data[2] << 8) % 120;
    const QDate today(currentYear, 6, 15);
    const QString typed = QString::fromUtf8(fuzz::bytes(data + 3, size - 3));
    const int end = currentYear + 20;
    const int twoDigits = data[1] % 100;
    const int full = data::typedDay::fullYear(twoDigits, currentYear);
    fuzz::check(full % 100 == twoDigits && full > end - 100 && full <= end,
                QStringLiteral("%1 placed in %2 in %3").arg(twoDigits).arg(full).arg(currentYear));

    const QDate day = data::typedDay::parse(typed, locale, today);
    fuzz::check(data::typedDay::parse(QStringLiteral(" %1\t").arg(typed), locale, today) == day,
                QStringLiteral("blanks around «%1» change its day").arg(typed));
    if (!day.isValid())
        return 0;
    fuzz::check(day.year() >= 1 && day.year() <= 9999,
                QStringLiteral("«%1» is the year %2").arg(typed).arg(day.year()));

    checkAgain(shown(day), day, locale, today, typed);
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    checkAgain(locale.toString(day, format), day, locale, today, typed);
    if (day.year() > end - 100 && day.year() <= end)
        checkAgain(locale.toString(day, QLocale::ShortFormat), day, locale, today, typed);

    return 0;
}
