/*
 * Folds Latin and Russian capitals to small letters, and "ё" to "е", in program text and as SQL
 * for stored text, from one list of pairs built on first use. fold() maps each character through a
 * hash made from that list; sqlSteps() turns the same pairs into nested replace() calls.
 */
#include "text_folding.h"

#include <QHash>
#include <QVector>

#include <algorithm>
#include <utility>

namespace data::folding {

namespace {

// Each capital with its small letter; "ё" also becomes "е".
const QVector<std::pair<char16_t, char16_t>>& pairs() {
    static const QVector<std::pair<char16_t, char16_t>> p = [] {
        QVector<std::pair<char16_t, char16_t>> all;
        for (char16_t c = u'A'; c <= u'Z'; ++c)
            all.push_back({c, char16_t(c + 0x20)});
        for (char16_t c = u'А'; c <= u'Я'; ++c)
            all.push_back({c, char16_t(c + 0x20)});
        all.push_back({u'Ё', u'е'});
        all.push_back({u'ё', u'е'});
        return all;
    }();
    return p;
}

// Characters missing from the list map to themselves.
char16_t folded(char16_t c) {
    static const QHash<char16_t, char16_t> map = [] {
        QHash<char16_t, char16_t> m;
        for (const auto& [from, to] : pairs())
            m.insert(from, to);
        return m;
    }();
    return map.value(c, c);
}

} // namespace

QString fold(const QString& text) {
    QString result = text;
    for (QChar& c : result)
        c = QChar(folded(c.unicode()));
    return result;
}

QStringList sqlSteps() {
    constexpr int kPerStep = 20;
    QStringList steps;
    // Sixty pairs at twenty per step make three steps. Each step starts from "%1", and arg() does
    // not rescan the text it inserts, so the innermost "%1" survives: after two pairs a step reads
    // replace(replace(%1, 'A', 'a'), 'B', 'b').
    for (int i = 0; i < pairs().size(); i += kPerStep) {
        QString step = QStringLiteral("%1");
        for (int j = i; j < std::min(int(pairs().size()), i + kPerStep); ++j)
            step =
                QStringLiteral("replace(%1, '%2', '%3')")
                    .arg(step, QString(QChar(pairs()[j].first)), QString(QChar(pairs()[j].second)));
        steps << step;
    }
    return steps;
}

} // namespace data::folding
