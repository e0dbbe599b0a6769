/*
 * Two helpers shared by every engine: the lock key that one row gets in every program, and the
 * rewriting of the layer's "?" markers into an engine's own marker.
 */
#include "engine.h"

#include "errors.h"

#include <algorithm>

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

QString renumberedMarkers(const QString& sql, const QString& marker, int offset, int* count) {
    QString out;
    out.reserve(sql.size() + 16);
    int next = 0;
    int highest = 0;
    QChar quote;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // Inside quotes every character is copied until the same quote comes again. A doubled
        // quote closes and reopens, so the text passes unchanged.
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
            continue;
        }
        if (c != u'?') {
            out += c;
            continue;
        }
        int j = i + 1;
        while (j < sql.size() && sql[j].isDigit())
            ++j;
        // An explicit "?N" keeps its number and leaves the running count alone, while a bare "?"
        // takes the next one. With marker "$" and offset 0, "a = ? AND b = ?2" becomes "a = $1 AND
        // b = $2", with count 2.
        const int n = j > i + 1 ? sql.mid(i + 1, j - i - 1).toInt() : ++next;
        highest = std::max(highest, n);
        out += marker + QString::number(n + offset);
        i = j - 1;
    }
    if (count)
        *count = highest;
    return out;
}

} // namespace data
