/*
 * Checks parse, which reads a typed day in the given locale's day, month and year order against a
 * fixed today, and fullYear, which places a two-digit year. An invalid expected day means the text
 * must be refused.
 */
#include "data/typed_day.h"

#include <gtest/gtest.h>

#include <ostream>

using data::typedDay::fullYear;
using data::typedDay::parse;

namespace {

// Today, as the cases count it: a two-digit year up to 46 is this century's.
const QDate kToday(2026, 12, 13);

// One case of parse: the locale whose order applies, the text as typed, and the day expected.
struct TypedDayCase {
    const char* name;
    const char* locale;
    const char* typed;
    QDate day; // invalid: refused
};

void PrintTo(const TypedDayCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

class TypedDayTest : public ::testing::TestWithParam<TypedDayCase> {};

// Today is passed in, not read from the clock, so two-digit years resolve the same on every run.
// The message shows the day actually read.
TEST_P(TypedDayTest, ReadsTheDayInTheDesktopsOrder) {
    const TypedDayCase& c = GetParam();
    const QDate day =
        parse(QString::fromUtf8(c.typed), QLocale(QString::fromLatin1(c.locale)), kToday);
    EXPECT_EQ(day, c.day) << day.toString(Qt::ISODate).toStdString();
}

// "1/1/46" and "1/1/47" mark the two ends of the two-digit window. In en_US the month comes first,
// so "15/11/2009" is refused, as there is no month 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedDayTest,
    ::testing::Values(TypedDayCase{"Ru_FourDigits", "ru_RU", "15.11.2009", QDate(2009, 11, 15)},
                      TypedDayCase{"Ru_TwoDigits", "ru_RU", "15.11.09", QDate(2009, 11, 15)},
                      TypedDayCase{"Ru_NoLeadingZeros", "ru_RU", "5.1.09", QDate(2009, 1, 5)},
                      TypedDayCase{"Ru_BlanksAround", "ru_RU", "  15.11.2009 ",
                                   QDate(2009, 11, 15)},
                      TypedDayCase{"Ru_OtherSeparator", "ru_RU", "15/11/2009", QDate(2009, 11, 15)},
                      TypedDayCase{"Ru_Iso", "ru_RU", "2009-11-15", QDate(2009, 11, 15)},
                      TypedDayCase{"Ru_NoSuchDay", "ru_RU", "31.11.2009", QDate()},
                      TypedDayCase{"Ru_ThreeDigitYear", "ru_RU", "15.11.209", QDate()},
                      TypedDayCase{"Ru_Letters", "ru_RU", "15.ноя.2009", QDate()},
                      TypedDayCase{"Ru_TwoParts", "ru_RU", "15.11", QDate()},
                      TypedDayCase{"Ru_Empty", "ru_RU", "", QDate()},
                      TypedDayCase{"En_TwoDigits", "en_US", "11/15/09", QDate(2009, 11, 15)},
                      TypedDayCase{"En_FourDigits", "en_US", "11/15/2009", QDate(2009, 11, 15)},
                      TypedDayCase{"En_MonthFirst", "en_US", "1/5/2009", QDate(2009, 1, 5)},
                      TypedDayCase{"En_DayFirstRefused", "en_US", "15/11/2009", QDate()},
                      TypedDayCase{"En_WindowEnd", "en_US", "1/1/46", QDate(2046, 1, 1)},
                      TypedDayCase{"En_WindowStart", "en_US", "1/1/47", QDate(1947, 1, 1)},
                      TypedDayCase{"De_TwoDigits", "de_DE", "15.11.09", QDate(2009, 11, 15)},
                      TypedDayCase{"Ja_YearFirst", "ja_JP", "2009/11/15", QDate(2009, 11, 15)},
                      // The desktop's short form ends in a separator.
                      TypedDayCase{"Hu_AsShown", "hu_HU", "2009. 11. 15.", QDate(2009, 11, 15)},
                      TypedDayCase{"Hu_FourGroups", "hu_HU", "2009. 11. 15. 3", QDate()}),
    [](const auto& info) { return std::string(info.param.name); });

// The hundred years that end twenty years after today, whatever today is.
TEST(TypedDayWindowTest, PlacesTwoDigitYearsInTheHundredYearsEndingTwentyYearsAhead) {
    // The window is the hundred years ending twenty years after the current year. With 2081, it
    // ends in 2101, so 0 gives 2100, 1 gives 2101, and 2 gives 2002. With 1999, it ends in 2019,
    // so 19 gives 2019 but 20 gives 1920.
    const struct {
        int current, typed, year;
    } cases[] = {{2026, 9, 2009},  {2026, 46, 2046}, {2026, 47, 1947}, {2026, 0, 2000},
                 {2026, 99, 1999}, {2081, 0, 2100},  {2081, 1, 2101},  {2081, 2, 2002},
                 {1999, 19, 2019}, {1999, 20, 1920}};
    for (const auto& c : cases)
        EXPECT_EQ(fullYear(c.typed, c.current), c.year) << c.current << " " << c.typed;
}
