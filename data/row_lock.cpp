#include "row_lock.h"

#include "engine.h"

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

std::int64_t RowLocks::keyOf(const QString& table, std::int64_t rowId) {
    // FNV-1a over the lower-cased name: stable across runs and programs,
    // unlike qHash, which is seeded per process.
    std::uint32_t h = 2166136261u;
    for (const QChar c : table.toLower()) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    constexpr int kRowBits = 44;
    const std::uint64_t slot = h & 0xFFFFu;
    const std::uint64_t row =
        static_cast<std::uint64_t>(rowId) & ((std::uint64_t(1) << kRowBits) - 1);
    return static_cast<std::int64_t>((slot << kRowBits) | row);
}

} // namespace data
