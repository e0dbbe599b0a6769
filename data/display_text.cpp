/*
 * Turns a field's value into the text shown for it, using the system locale for general numbers,
 * currency and short dates.
 */
#include "display_text.h"

#include <QLocale>

namespace data::display {

// Uses up to 15 significant digits without group separators; for example, 1234567.5 shows as
// "1234567.5", with the locale's decimal mark.
QString general(double v) {
    QLocale loc = QLocale::system();
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(v, 'g', 15);
}

QString currency(double v) {
    return QLocale::system().toCurrencyString(v);
}

// An invalid date shows as empty text.
QString shortDate(const QDate& d) {
    return d.isValid() ? QLocale::system().toString(d, QLocale::ShortFormat) : QString();
}

QString text(const FieldDef& field, const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Null:
        return QString();
    case Value::Kind::Text:
        return value.asText();
    case Value::Kind::Date:
        return shortDate(value.asDate());
    case Value::Kind::Integer:
        if (field.currency)
            return currency(static_cast<double>(value.asInteger()));
        return QString::number(value.asInteger());
    case Value::Kind::Float:
        if (field.currency)
            return currency(value.asFloat());
        // A float held in an integer field is cut toward zero, so 3.9 shows as "3".
        if (field.type == FieldType::Integer || field.type == FieldType::AutoInc)
            return QString::number(static_cast<qint64>(value.asFloat()));
        return general(value.asFloat());
    }
    return QString();
}

} // namespace data::display
