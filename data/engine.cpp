#include "engine.h"

#include "errors.h"

namespace data {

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

void EngineConnection::addUser(const QString&, const QString&, const QString&) {
    throw DatabaseError(QStringLiteral(
        "Пользователей заводят только в базе данных на сервере PostgreSQL: у файла базы данных "
        "их нет"));
}

} // namespace data
