#pragma once

#include <QString>

namespace data {

enum class FieldType { String, Integer, AutoInc, Float, Date };

// A field as the schema declares it: what the value is, how long a string may
// be, whether a number is money (shown in the currency format).
struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;          // characters, for strings
    bool currency = false; // floats shown as money
    bool readOnly = false; // auto-increment keys and query results

    bool isNumeric() const {
        return type == FieldType::Integer || type == FieldType::AutoInc || type == FieldType::Float;
    }
};

} // namespace data
