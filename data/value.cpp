/*
 * Builds, compares, names and converts the values the database layer carries. Each typed
 * conversion accepts its own kind and text that parses, and throws ConversionError naming both
 * types for anything else, Null included; toText never throws. Text reads as a number in the
 * desktop's format or with a point, and as a day through typedDay::parse.
 */
#include "value.h"

#include "errors.h"
#include "typed_day.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace data {

Value Value::date(const QDate& v) {
    // An invalid day becomes Null, so a Date value always holds a valid day.
    if (!v.isValid())
        return Value();
    return Value(Store{v});
}

double Value::number() const {
    switch (kind()) {
    case Kind::Integer:
        return static_cast<double>(asInteger());
    case Kind::Float:
        return asFloat();
    default:
        return 0.0;
    }
}

bool Value::sameAs(const Value& other) const {
    const auto numeric = [](Kind k) { return k == Kind::Integer || k == Kind::Float; };
    // Integer 150 and Float 150.0 compare by their doubles. Other pairs need the same kind and
    // contents, so Text "150" differs from Integer 150.
    if (numeric(kind()) && numeric(other.kind()))
        return number() == other.number();
    return *this == other;
}

QString Value::typeName(Kind kind) {
    switch (kind) {
    case Kind::Null:
        return QStringLiteral("Null");
    case Kind::Integer:
        return QStringLiteral("Int64");
    case Kind::Float:
        return QStringLiteral("Double");
    case Kind::Text:
        return QStringLiteral("String");
    case Kind::Date:
        return QStringLiteral("Date");
    }
    return QString();
}

QString Value::typeName() const {
    return typeName(kind());
}

namespace {
// Text typed by the user follows the desktop's number format; text written
// by programs uses a point. Both are accepted, blanks around are ignored.
bool parseNumber(const QString& text, double& out) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    // The desktop's format goes first, so in a comma locale "1,5" is 1.5; when that fails, the C
    // locale reads "1.5". Infinite or NaN results count as failures.
    out = QLocale::system().toDouble(t, &ok);
    if (!ok)
        out = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(out);
}
} // namespace

double Value::toDouble() const {
    switch (kind()) {
    case Kind::Integer:
        return static_cast<double>(asInteger());
    case Kind::Float:
        return asFloat();
    case Kind::Text: {
        double d = 0;
        if (parseNumber(asText(), d))
            return d;
        break;
    }
    default:
        break;
    }
    throw ConversionError::between(typeName(), QStringLiteral("Double"));
}

std::int64_t Value::toInt64() const {
    switch (kind()) {
    case Kind::Integer:
        return asInteger();
    case Kind::Float: {
        // Rounds half away from zero (2.5 to 3). Magnitudes of 9.2e18 and above, near the int64
        // limit, fail, and so does NaN.
        const double d = std::round(asFloat());
        if (std::fabs(d) < 9.2e18)
            return static_cast<std::int64_t>(d);
        break;
    }
    case Kind::Text: {
        bool ok = false;
        // Text must be a plain integer: "1.5" throws rather than rounding.
        const qlonglong v = asText().trimmed().toLongLong(&ok);
        if (ok)
            return v;
        break;
    }
    default:
        break;
    }
    throw ConversionError::between(typeName(), QStringLiteral("Int64"));
}

QDate Value::toDate() const {
    switch (kind()) {
    case Kind::Date:
        return asDate();
    case Kind::Text: {
        const QDate d = typedDay::parse(asText());
        if (d.isValid())
            return d;
        break;
    }
    default:
        break;
    }
    throw ConversionError::between(typeName(), QStringLiteral("Date"));
}

QString Value::toText() const {
    switch (kind()) {
    case Kind::Null:
        return QString();
    case Kind::Integer:
        return QString::number(asInteger());
    case Kind::Float:
        // Fifteen significant digits: 0.1 prints as "0.1", and 150.0 as "150".
        return QString::number(asFloat(), 'g', 15);
    case Kind::Text:
        return asText();
    case Kind::Date:
        return asDate().toString(Qt::ISODate);
    }
    return QString();
}

} // namespace data
