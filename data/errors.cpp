/*
 * Builds the layer's error objects and the text an engine error falls back to.
 */
#include "errors.h"

namespace data {

// The UTF-8 copy lives as long as the object, so what() stays valid until then.
DatabaseError::DatabaseError(QString message)
    : m_message(std::move(message)), m_utf8(m_message.toStdString()),
      m_address(__builtin_return_address(0)) {}

ConversionError ConversionError::between(const QString& from, const QString& to) {
    return ConversionError(
        QStringLiteral("Could not convert variant of type (%1) into type (%2)").arg(from, to));
}

EngineError::EngineError(QString message, int code)
    : DatabaseError(std::move(message)), m_code(code) {}

QString EngineError::textFor(const QString& engineText, int code) {
    if (!engineText.trimmed().isEmpty())
        return engineText;
    // The code's low 16 bits in upper-case hex, padded to four digits: code 26 gives "Database
    // engine error $001A".
    return QStringLiteral("Database engine error $%1")
        .arg(QString::number(code & 0xFFFF, 16).toUpper(), 4, QLatin1Char('0'));
}

} // namespace data
