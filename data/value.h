#pragma once

#include <QDate>
#include <QString>

#include <cstdint>
#include <variant>

namespace data {

// A field or parameter value as the database layer carries it. Dates are
// whole days: the layer never stores a time of day.
class Value {
public:
    enum class Kind { Null, Integer, Float, Text, Date };

    Value() = default;
    static Value null() { return Value(); }
    static Value integer(std::int64_t v) { return Value(Store{v}); }
    static Value real(double v) { return Value(Store{v}); }
    static Value text(const QString& v) { return Value(Store{v}); }
    static Value date(const QDate& v);

    Kind kind() const { return static_cast<Kind>(m_v.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    std::int64_t asInteger() const { return std::get<std::int64_t>(m_v); }
    double asFloat() const { return std::get<double>(m_v); }
    const QString& asText() const { return std::get<QString>(m_v); }
    const QDate& asDate() const { return std::get<QDate>(m_v); }

    // Numeric view of an Integer or Float value; 0 for anything else.
    double number() const;

    // Conversions used when a value is handed to a typed field or parameter.
    // They throw ConversionError with the text
    // "Could not convert variant of type (X) into type (Y)".
    double toDouble() const;
    std::int64_t toInt64() const;
    QDate toDate() const;
    QString toText() const;

    // The name of the value's type in conversion messages.
    QString typeName() const;
    static QString typeName(Kind kind);

    // Equality as a user sees it: numbers by value (150 is 150.0), everything
    // else exactly.
    bool sameAs(const Value& other) const;

    bool operator==(const Value& other) const { return m_v == other.m_v; }
    bool operator!=(const Value& other) const { return !(*this == other); }

private:
    using Store = std::variant<std::monostate, std::int64_t, double, QString, QDate>;
    explicit Value(Store v) : m_v(std::move(v)) {}
    Store m_v;
};

} // namespace data
