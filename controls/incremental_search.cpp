/*
 * Tracks the prefix typed for incremental search, clearing it after a pause longer than PauseMs
 * between keys. next() only proposes a prefix; the caller stores it with keep() once it finds a
 * row.
 */
#include "incremental_search.h"

#include <QDateTime>

namespace controls {

IncrementalSearch::IncrementalSearch(Clock clock) {
    setClock(std::move(clock));
}

void IncrementalSearch::setClock(Clock clock) {
    if (!clock)
        clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_clock = std::move(clock);
    // Forgets the last key time, so the first key after a clock change measures no pause against
    // the old clock.
    m_anyKey = false;
}

QString IncrementalSearch::next(const QString& letters) {
    const qint64 now = m_clock();
    if (m_anyKey && now - m_lastKey > PauseMs)
        m_typed.clear();
    m_lastKey = now;
    m_anyKey = true;
    // An over-long prefix returns empty, but the key's time has already been recorded above.
    if (m_typed.size() + letters.size() > MaxLetters)
        return QString();
    return m_typed + letters;
}

} // namespace controls
