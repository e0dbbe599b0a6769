#pragma once

#include <QString>

#include <functional>

namespace controls {

// The letters typed so far for choosing by the start of a name. A pause of
// more than two seconds between keys starts afresh; at most 32 letters are
// kept. The clock is replaceable so tests need not wait.
class IncrementalSearch {
public:
    using Clock = std::function<qint64()>; // milliseconds, any fixed origin

    static constexpr int MaxLetters = 32;
    static constexpr qint64 PauseMs = 2000;

    explicit IncrementalSearch(Clock clock = {});
    void setClock(Clock clock);

    // What to look for once `letters` is typed; empty when the key adds
    // nothing (the letters already fill the limit).
    QString next(const QString& letters);
    // The text returned by next() found a row: it becomes the text so far.
    // A text that found nothing is simply not kept.
    void keep(const QString& text) { m_typed = text; }
    void reset() { m_typed.clear(); }
    const QString& typed() const { return m_typed; }

private:
    Clock m_clock;
    QString m_typed;
    qint64 m_lastKey = 0;
    bool m_anyKey = false;
};

} // namespace controls
