#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace data::sqlite {

// The sum of floating-point values as PostgreSQL's SUM(x::numeric) makes it:
// each value taken as its 15 significant decimal digits, added exactly, and
// the total rounded to the nearest double once. Adding doubles one by one
// rounds after every row, so two orders of the same rows can end half a
// kopeck apart; this sum is the same in any order, on either engine.
//
// Trivial, and all zero bytes are the empty sum, so SQLite's zero-filled
// aggregate context holds one as it is.
class DecimalSum {
public:
    void add(double value);
    // Whether nothing but NULLs came: SUM is then NULL.
    bool empty() const { return !m_any; }
    double result() const;

    // Base 10^9 digits of the magnitudes, least significant first; digit 0
    // weighs 10^kLowest. Wide enough for the smallest subnormal's last digit
    // and for 2^64 rows of the largest double.
    static constexpr int kLowest = -342;
    static constexpr int kLimbs = 76;
    using Limbs = std::array<std::uint32_t, kLimbs>;

private:
    Limbs m_positive;
    Limbs m_negative;
    double m_special; // infinities and NaNs, added as doubles add them
    bool m_hasSpecial;
    bool m_any;
};

static_assert(std::is_trivial_v<DecimalSum>);

} // namespace data::sqlite
