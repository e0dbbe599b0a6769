/*
 * Checks how a total mask turns a running sum into text under the system locale, and how a sum
 * switches from integer to floating arithmetic. Each MaskCase pairs a mask, an integer or floating
 * sum and the expected string, and runs as its own named instance of one parameterized test. The
 * last test adds amounts one by one and reads back which field holds the total.
 */
#include "reports/engine/total_format.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <limits>

using reports::TotalMask;
using reports::TotalValue;

namespace {

// An integer sum: the float flag false, the value in the integer slot and zero in the real slot;
// real() below fills the other slot.
TotalValue integer(std::int64_t v) {
    return TotalValue{false, v, 0};
}
TotalValue real(double v) {
    return TotalValue{true, 0, v};
}

struct MaskCase {
    const char* name;
    QString mask;
    TotalValue value;
    QString expected;
};

// gtest finds this overload by argument lookup, so a failing case is reported by its name rather
// than as the bytes of the struct.
void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.name;
}

class TotalMaskFormats : public testing::TestWithParam<MaskCase> {};

} // namespace

// Tests run under ru_RU.UTF-8, where the decimal separator is a comma.
TEST_P(TotalMaskFormats, UnderTheSystemLocale) {
    // Each case builds a fresh mask from its text. For "00.00 руб" with real(5), the two integer
    // places pad 5 to "05", the two fraction places give "00" and the locale's comma joins them,
    // giving "05,00 руб".
    EXPECT_EQ(TotalMask(GetParam().mask).format(GetParam().value), GetParam().expected);
}

// The last argument names each instance after MaskCase::name, so names must stay unique and be
// valid test identifiers. In RoundsUpIntoTheIntegerPart, 9.96 rounds to 10.0 under one fraction
// place, and the integer part grows past its single place to "10,0".
INSTANTIATE_TEST_SUITE_P(
    Masks, TotalMaskFormats,
    testing::Values(MaskCase{"PadsTheIntegerPart", "00.00 руб", real(5), "05,00 руб"},
                    MaskCase{"LongerIntegerPartGrows", "00.00 руб", real(1234.5), "1234,50 руб"},
                    MaskCase{"ThreeIntegerPlaces", "000.00 руб", real(5), "005,00 руб"},
                    MaskCase{"ThreeIntegerPlacesSeven", "000.00 руб", real(7), "007,00 руб"},
                    MaskCase{"IntegerZeroBeforeAnyRow", "00.00 руб", integer(0), "00,00 руб"},
                    MaskCase{"IntegerSum", "00.00 руб", integer(123), "123,00 руб"},
                    MaskCase{"RoundsTheFraction", "00.00 руб", real(500.499), "500,50 руб"},
                    MaskCase{"RoundsUpIntoTheIntegerPart", "0.0", real(9.96), "10,0"},
                    MaskCase{"NoFractionPlaces", "0 шт", real(2.6), "3 шт"},
                    MaskCase{"LiteralPrefix", "Итого 0.00", real(1), "Итого 1,00"},
                    MaskCase{"Negative", "00.00 руб", real(-5), "-05,00 руб"},
                    MaskCase{"NegativeRoundedToZero", "0.00", real(-0.001), "0,00"},
                    MaskCase{"NoIntegerPlaces", ".00", real(0.5), ",50"},
                    MaskCase{"MostNegativeInteger", "0",
                             integer(std::numeric_limits<std::int64_t>::min()),
                             "-9223372036854775808"},
                    MaskCase{"NoPlacesPrintsAsWritten", "руб", real(5), "руб"},
                    MaskCase{"EmptyMaskInteger", "", integer(3), "3"},
                    MaskCase{"EmptyMaskFloat", "", real(12.5), "12,5"},
                    MaskCase{"EmptyMaskFifteenDigits", "", real(0.1 + 0.2), "0,3"},
                    MaskCase{"EmptyMaskZero", "", integer(0), "0"}),
    [](const testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

// 2 + 3 stays in the integer field as 5. Once 0.5 is added the value turns float and keeps the
// earlier 5, so the later integer 1 lands in the real sum: 5 + 0.5 + 1 = 6.5.
TEST(TotalValue, StaysIntegerUntilAFloatIsAdded) {
    TotalValue v;
    v.addInteger(2);
    v.addInteger(3);
    EXPECT_FALSE(v.isFloat);
    EXPECT_EQ(v.integer, 5);
    v.addFloat(0.5);
    v.addInteger(1);
    EXPECT_TRUE(v.isFloat);
    EXPECT_DOUBLE_EQ(v.real, 6.5);
}
