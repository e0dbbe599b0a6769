/*
 * Keeps an exact decimal sum as two unsigned magnitudes, one for positive and one for negative
 * values. add turns each finite double into its 15-digit decimal form and adds it into the
 * matching limb array. result subtracts the smaller magnitude from the larger, writes the
 * difference as decimal text and lets from_chars round it to a double once.
 */
#include "decimal_sum.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace data::sqlite {

namespace {

constexpr std::uint32_t kBase = 1000000000;

// Adds digits * 10^position (position counted from kLowest) into the limbs.
void addAt(DecimalSum::Limbs& limbs, std::uint64_t digits, int position) {
    // Example: 1.5 gives digits 150000000000000 and position 328, so it is scaled by 10^4 and
    // added at limb 36, whose weight is 10^-18.
    unsigned __int128 carry = digits;
    for (int k = 0; k < position % 9; ++k)
        carry *= 10;
    // The carry ends when nothing is left to carry or at the last limb.
    for (int i = position / 9; carry != 0 && i < DecimalSum::kLimbs; ++i) {
        carry += limbs[std::size_t(i)];
        limbs[std::size_t(i)] = std::uint32_t(carry % kBase);
        carry /= kBase;
    }
}

// Compares from the most significant limb down and returns -1, 0 or 1.
int compare(const DecimalSum::Limbs& a, const DecimalSum::Limbs& b) {
    for (int i = DecimalSum::kLimbs - 1; i >= 0; --i)
        if (a[std::size_t(i)] != b[std::size_t(i)])
            return a[std::size_t(i)] < b[std::size_t(i)] ? -1 : 1;
    return 0;
}

// a - b, where a >= b.
DecimalSum::Limbs minus(const DecimalSum::Limbs& a, const DecimalSum::Limbs& b) {
    DecimalSum::Limbs out{};
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int64_t d = std::int64_t(a[i]) - b[i] - borrow;
        borrow = d < 0 ? 1 : 0;
        out[i] = std::uint32_t(d + borrow * kBase);
    }
    return out;
}

} // namespace

void DecimalSum::add(double value) {
    m_any = true;
    if (!std::isfinite(value)) {
        m_special = m_hasSpecial ? m_special + value : value;
        m_hasSpecial = true;
        return;
    }
    // Zero adds nothing but still counts as a value, so the sum is 0 rather than NULL.
    if (value == 0)
        return;
    // "d.dddddddddddddde±x": the fifteen digits the server's cast keeps,
    // rounded as its printf rounds them.
    char text[32];
    const auto written = std::to_chars(std::begin(text), std::end(text), std::fabs(value),
                                       std::chars_format::scientific, 14);
    std::uint64_t digits = 0;
    const char* p = text;
    // Gathers the mantissa's fifteen digits, skipping the point, into one integer.
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits = digits * 10 + std::uint64_t(*p - '0');
    int exponent = 0;
    // from_chars refuses a leading '+', so it is skipped; it reads a '-' itself.
    std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, written.ptr, exponent);
    addAt(value < 0 ? m_negative : m_positive, digits, exponent - 14 - kLowest);
}

double DecimalSum::result() const {
    // Any infinity or NaN decides the result, and the finite values are then ignored.
    if (m_hasSpecial)
        return m_special;
    const int order = compare(m_positive, m_negative);
    if (order == 0)
        return 0;
    const Limbs magnitude =
        order > 0 ? minus(m_positive, m_negative) : minus(m_negative, m_positive);
    int top = kLimbs - 1;
    // A nonzero order means a nonzero magnitude, so this loop stops.
    while (magnitude[std::size_t(top)] == 0)
        --top;
    std::string text = std::to_string(magnitude[std::size_t(top)]);
    for (int i = top - 1; i >= 0; --i) {
        char limb[9];
        const auto end = std::to_chars(std::begin(limb), std::end(limb), magnitude[std::size_t(i)]);
        // Lower limbs are padded to nine digits, so 5 becomes 000000005.
        text.append(std::size_t(std::end(limb) - end.ptr), '0');
        text.append(std::begin(limb), end.ptr);
    }
    // Scales the digit text by 10^kLowest, so the parse rounds to the nearest double once.
    text += 'e' + std::to_string(kLowest);
    double sum = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), sum);
    // Beyond a double's range: too large is infinite, too small is zero.
    if (parsed.ec == std::errc::result_out_of_range)
        sum = top * 9 + kLowest > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return order > 0 ? sum : -sum;
}

} // namespace data::sqlite
