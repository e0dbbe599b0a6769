#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace reports {

// A running total: an integer until a floating-point value is added.
struct TotalValue {
    bool isFloat = false;
    std::int64_t integer = 0;
    double real = 0;

    double number() const { return isFloat ? real : static_cast<double>(integer); }
    void addInteger(std::int64_t v);
    void addFloat(double v);
};

// A total's mask, read once. Each "0" is a digit place: the integer part is
// padded with leading zeros to the places before the point, the fraction is
// rounded to the places after it. The point prints as the system's decimal
// separator; every other character prints as written, the number standing
// where the first digit place is. "00.00 руб" prints 5 as "05,00 руб", and a
// total that is no finite number as "inf руб" or "nan руб".
class TotalMask {
public:
    explicit TotalMask(QStringView mask = {});

    bool isEmpty() const { return m_empty; }
    // Whether the mask prints the number at all, and with how many decimals.
    bool hasPlaces() const { return m_hasPlaces; }
    int fractionPlaces() const { return m_fractionPlaces; }
    // An empty mask prints the shortest general form, up to 15 significant digits.
    QString format(const TotalValue& value) const;

private:
    bool m_empty = true;
    bool m_hasPlaces = false;
    int m_integerPlaces = 0;
    int m_fractionPlaces = 0;
    QString m_prefix;
    QString m_suffix;
};

} // namespace reports
