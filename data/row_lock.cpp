/*
 * Builds the locked-row message: the fixed text alone, or, when a non-empty holder is given, that
 * text followed by the holder's workplace.
 */
#include "row_lock.h"

namespace data {

namespace {
const char kLocked[] = "Запись занята: её изменяет другой пользователь";
} // namespace

RowLockedError::RowLockedError() : DatabaseError(QString::fromUtf8(kLocked)) {}

RowLockedError::RowLockedError(const QString& holder)
    : DatabaseError(
          holder.isEmpty()
              ? QString::fromUtf8(kLocked)
              : QStringLiteral("%1, рабочее место «%2»").arg(QString::fromUtf8(kLocked), holder)) {}

} // namespace data
