/*
 * Keeps running totals and prints them through a report mask. TotalValue adds integers exactly
 * until the first floating-point value arrives, then carries on in double. TotalMask parses its
 * mask once into a prefix, digit places and a suffix, and format turns a total into text using the
 * system's negative sign and decimal point.
 */
#include "total_format.h"

#include "data/display_text.h"

#include <QLocale>

#include <cmath>

namespace reports {

void TotalValue::addInteger(std::int64_t v) {
    if (isFloat)
        real += static_cast<double>(v);
    else
        integer += v;
}

void TotalValue::addFloat(double v) {
    // The first float carries the integer sum over, so adding 3 and then 0.5 gives 3.5.
    if (!isFloat) {
        isFloat = true;
        real = static_cast<double>(integer);
    }
    real += v;
}

TotalMask::TotalMask(QStringView mask) : m_empty(mask.isEmpty()) {
    bool afterPoint = false;
    for (QChar c : mask) {
        // Text before the first place becomes the prefix; any other character after a place, even
        // one between places, joins the suffix.
        const bool place = c == u'0' || c == u'.';
        if (place) {
            m_hasPlaces = true;
            if (c == u'.')
                afterPoint = true;
            else if (afterPoint)
                ++m_fractionPlaces;
            else
                ++m_integerPlaces;
        } else if (m_hasPlaces) {
            m_suffix.append(c);
        } else {
            m_prefix.append(c);
        }
    }
}

QString TotalMask::format(const TotalValue& value) const {
    if (m_empty)
        return value.isFloat ? data::display::general(value.real) : QString::number(value.integer);
    // A mask without digit places prints only its text.
    if (!m_hasPlaces)
        return m_prefix;
    // No digits to place: "inf" or "nan" stands for the number as it is.
    if (value.isFloat && !std::isfinite(value.real))
        return m_prefix + data::display::general(value.real) + m_suffix;

    QString digits;
    bool negative = false;
    if (!value.isFloat) {
        negative = value.integer < 0;
        // Through unsigned so the most negative integer has a magnitude.
        const auto magnitude = negative ? 0 - static_cast<std::uint64_t>(value.integer)
                                        : static_cast<std::uint64_t>(value.integer);
        digits = QString::number(magnitude);
        if (m_fractionPlaces > 0)
            digits += u'.' + QString(m_fractionPlaces, u'0');
    } else {
        negative = std::signbit(value.real);
        // Fixed notation rounds the value to the mask's decimals.
        digits = QString::number(std::fabs(value.real), 'f', m_fractionPlaces);
    }
    QStringView integerPart = digits;
    QStringView fraction;
    if (const qsizetype point = digits.indexOf(u'.'); point >= 0) {
        integerPart = QStringView(digits).left(point);
        fraction = QStringView(digits).mid(point + 1);
    }
    // A mask with no places before the point drops the lone zero, so 0.5 under ".00" prints as the
    // decimal separator followed by 50.
    if (m_integerPlaces == 0 && integerPart == u"0" && m_fractionPlaces > 0)
        integerPart = {};
    // A negative value rounded to zero prints without a sign.
    if (negative && digits.count(u'0') + (fraction.isEmpty() ? 0 : 1) == digits.size())
        negative = false;

    QString out = m_prefix;
    if (negative)
        out += QLocale::system().negativeSign();
    // Pads with zeros up to the integer places, so -7 under "000" prints as the sign followed by
    // 007.
    for (qsizetype i = integerPart.size(); i < m_integerPlaces; ++i)
        out += u'0';
    out += integerPart;
    if (m_fractionPlaces > 0) {
        out += QLocale::system().decimalPoint();
        out += fraction;
    }
    out += m_suffix;
    return out;
}

} // namespace reports
