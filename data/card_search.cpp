#include "card_search.h"

#include "clinic_schema.h"
#include "database.h"
#include "text_folding.h"

#include <QLocale>

#include <algorithm>
#include <set>
#include <tuple>

namespace data::clinic {

namespace {

// A number is shown with up to 15 significant digits (display::general).
constexpr int kDigitsShown = 15;
// Each range or word reads one more row than is shown, so that the search
// knows whether more match.
constexpr int kRead = CardSearch::kShown + 1;
constexpr int kWords = 3;

const char kKeyTable[] = "fam_words";

// Numbers from lo (itself only when included) up to hi, hi excluded.
struct Range {
    double lo;
    bool loIncluded;
    double hi;
};

double power10(int n) {
    double p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// The ranges of the numbers whose text begins with what was typed, in the
// order they are listed; none when what was typed is not the start of a
// number. Spaces and the group separator are skipped: "48 213" is 48213.
std::optional<QVector<Range>> numberRanges(const QString& typed) {
    const QLocale locale = QLocale::system();
    QString whole;
    QString fraction;
    bool point = false;
    for (const QChar c : typed) {
        if (c.isSpace() || QString(c) == locale.groupSeparator())
            continue;
        if (c >= u'0' && c <= u'9')
            (point ? fraction : whole) += c;
        else if (!point && !whole.isEmpty() && QString(c) == locale.decimalPoint())
            point = true;
        else
            return std::nullopt;
    }
    if (whole.isEmpty())
        return std::nullopt;
    QVector<Range> ranges;
    // No number is written with a leading zero, or with more digits than shown.
    if ((whole.size() > 1 && whole.front() == u'0') ||
        whole.size() + fraction.size() > kDigitsShown)
        return ranges;
    if (point) {
        // The whole part is fixed: one range, a unit of the last typed digit
        // wide. Both numbers below 2^53 divided once give the nearest double
        // of the decimal, as typing it into the field would.
        const double scale = power10(int(fraction.size()));
        const qint64 digits = (whole + fraction).toLongLong();
        ranges.push_back({double(digits) / scale, !fraction.isEmpty(), double(digits + 1) / scale});
        return ranges;
    }
    const qint64 start = whole.toLongLong();
    for (int more = 0; whole.size() + more <= kDigitsShown; ++more) {
        const double unit = power10(more);
        ranges.push_back({double(start) * unit, true, double(start + 1) * unit});
        if (start == 0) // "0" begins no longer whole number
            break;
    }
    return ranges;
}

// The smallest text after every text that begins with prefix; none when
// there is no such text (the prefix is all of the last code point).
std::optional<QString> pastPrefix(const QString& prefix) {
    QList<uint> points = prefix.toUcs4();
    while (!points.isEmpty()) {
        uint& last = points.last();
        if (last < 0x10FFFF) {
            ++last;
            if (last >= 0xD800 && last <= 0xDFFF) // no text holds a lone surrogate
                last = 0xE000;
            return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()),
                                     points.size());
        }
        points.removeLast();
    }
    return std::nullopt;
}

// ------------------------------------------------ the words of a name
//
// A name's words are what spaces part; the keys are the name from its first,
// second and third word on ("Иванов И. И.", "И. И.", "И."), none past the
// last word. Leading spaces do not count. The SQL and the scan below read the
// words alike.

QVector<QString> wordsSql(const SqlFlavor& flavor, const QString& fio) {
    const auto rest = [&](const QString& text) {
        const QString space = flavor.textPosition.arg(text, QStringLiteral("' '"));
        return QStringLiteral("CASE WHEN %1 > 0 THEN ltrim(substr(%2, %1 + 1)) END")
            .arg(space, text);
    };
    QVector<QString> words{QStringLiteral("ltrim(%1)").arg(fio)};
    while (words.size() < kWords)
        words << rest(words.last());
    return words;
}

QString withoutLeadingSpaces(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    return text.mid(i);
}

QVector<QString> words(const QString& fio) {
    QVector<QString> result{withoutLeadingSpaces(fio)};
    while (result.size() < kWords) {
        const qsizetype space = result.last().indexOf(u' ');
        if (space < 0)
            break;
        result << withoutLeadingSpaces(result.last().mid(space + 1));
    }
    return result;
}

// The keys of the rows a FROM clause gives ("" for a trigger's one row), the
// card's id and name written as given, as rows (c, w, x). Each folding step
// reads the one before from a sub-select, so that no expression nests deeper
// than a step.
QString keysSql(const SqlFlavor& flavor, const QString& id, const QString& fio,
                const QString& from) {
    QStringList rows;
    const QVector<QString> sql = wordsSql(flavor, fio);
    for (int i = 0; i < sql.size(); ++i)
        rows << QStringLiteral("SELECT %1 AS c, %2 AS w, %3 AS x%4")
                    .arg(id, QString::number(i + 1), sql[i], from);
    QString keys = rows.join(QStringLiteral(" UNION ALL "));
    int depth = 0;
    for (const QString& step : folding::sqlSteps())
        keys = QStringLiteral("SELECT c, w, %1 AS x FROM (%2) AS s%3")
                   .arg(step.arg(QStringLiteral("x")), keys, QString::number(depth++));
    return QStringLiteral("SELECT c, w, x FROM (%1) AS keys WHERE x <> ''").arg(keys);
}

QString keyColumns(const SqlFlavor& flavor) {
    return QStringLiteral("%1, %2, %3")
        .arg(flavor.name(QStringLiteral("Card")), flavor.name(QStringLiteral("Word")),
             flavor.name(QStringLiteral("Folded")));
}

QString storeKeysSql(const SqlFlavor& flavor, const QString& id, const QString& fio,
                     const QString& from) {
    return QStringLiteral("INSERT INTO %1 (%2) %3")
        .arg(flavor.name(QLatin1String(kKeyTable)), keyColumns(flavor),
             keysSql(flavor, id, fio, from));
}

// The keys every stored card calls for.
QString cardsKeysSql(Database& db) {
    const SqlFlavor& flavor = db.flavor();
    const TableInfo& cards = db.table(QStringLiteral("fam"));
    return keysSql(flavor, cards.rowIdSql, flavor.name(fields::Fio),
                   QStringLiteral(" FROM %1").arg(flavor.name(cards.name)));
}

void storeCardsKeys(Database& db) {
    db.exec(QStringLiteral("INSERT INTO %1 (%2) %3")
                .arg(db.flavor().name(QLatin1String(kKeyTable)), keyColumns(db.flavor()),
                     cardsKeysSql(db)));
}

// ------------------------------------------------ the statement of a search

// One branch: the first rows of one range of one index, in its order, ranked
// after the branches before it. "c" is the cards table.
struct Branch {
    QString from;
    QString where;
    QString order;
    QString key;
};

QString unionOf(const QVector<Branch>& branches, const SqlFlavor& flavor, const QString& rowId) {
    QStringList sql;
    for (int rank = 0; rank < branches.size(); ++rank) {
        const Branch& b = branches[rank];
        sql << QStringLiteral("SELECT * FROM (SELECT %1 AS r, c.%2 AS n, c.%3 AS f, c.%4 AS id, "
                              "%5 AS k FROM %6 WHERE %7 ORDER BY %8 LIMIT %9) AS b%1")
                   .arg(QString::number(rank), flavor.name(fields::N_kurs),
                        flavor.name(fields::Fio), rowId, b.key, b.from, b.where, b.order,
                        QString::number(kRead));
    }
    return sql.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(" ORDER BY 1, 5, 4");
}

// The cards in the order found, each once (a card found by an earlier word is
// not listed again), as many as are shown.
CardMatches listed(const QVector<CardMatch>& found) {
    CardMatches result;
    std::set<std::int64_t> seen;
    for (const CardMatch& card : found) {
        if (!seen.insert(card.rowId).second)
            continue;
        if (result.cards.size() == CardSearch::kShown) {
            result.more = true;
            break;
        }
        result.cards.push_back(card);
    }
    return result;
}

} // namespace

CardSearch::CardSearch(std::shared_ptr<Database> db) : m_db(std::move(db)) {}

CardSearch::~CardSearch() = default;

QString CardSearch::keyTable() {
    return QString::fromLatin1(kKeyTable);
}

void CardSearch::createKeys(Database& db) {
    EngineConnection& engine = db.engine();
    const SqlFlavor& flavor = db.flavor();
    const auto field = [](const char* name, FieldType type) {
        FieldDef f;
        f.name = QString::fromLatin1(name);
        f.type = type;
        return f;
    };
    for (const QString& sql : engine.createTableSql(keyTable(),
                                                    {field("Card", FieldType::Integer),
                                                     field("Word", FieldType::Integer),
                                                     field("Folded", FieldType::String)},
                                                    QString()))
        db.exec(sql);
    const TableInfo& keys = db.table(keyTable());
    db.exec(engine.createIndexSql(
        keyTable() + QStringLiteral("_folded"), keys,
        {QStringLiteral("Word"), QStringLiteral("Folded"), QStringLiteral("Card")}));
    db.exec(engine.createIndexSql(keyTable() + QStringLiteral("_card"), keys,
                                  {QStringLiteral("Card")}));

    storeCardsKeys(db);
    keepKeys(db);
}

namespace {

QString keysTrigger() {
    return CardSearch::keyTable() + QStringLiteral("_kept");
}

} // namespace

bool CardSearch::keptByOwner(Database& db) {
    return db.engine().rowTriggerRunsAsOwner(keysTrigger());
}

void CardSearch::keepKeys(Database& db) {
    EngineConnection& engine = db.engine();
    const SqlFlavor& flavor = db.flavor();
    const TableInfo& cards = db.table(QStringLiteral("fam"));
    const QString fio = flavor.name(fields::Fio);
    const QString drop =
        QStringLiteral("DELETE FROM %1 WHERE %2 = old.%3")
            .arg(flavor.name(keyTable()), flavor.name(QStringLiteral("Card")), cards.rowIdSql);
    const QString store = storeKeysSql(flavor, QStringLiteral("new.") + cards.rowIdSql,
                                       QStringLiteral("new.") + fio, QString());
    RowTrigger kept;
    kept.onInsert = {store};
    kept.onUpdate = {drop, store};
    kept.onDelete = {drop};
    kept.ownersRights = true;
    for (const QString& sql : engine.rowTriggerSql(keysTrigger(), cards, kept))
        db.exec(sql);
}

// Each difference is counted as it streams by: wrapped in a count, the
// statement would nest past what SQLite's parser takes.
std::int64_t CardSearch::staleKeys(Database& db) {
    const SqlFlavor& flavor = db.flavor();
    const QString stored =
        QStringLiteral("SELECT %1 FROM %2").arg(keyColumns(flavor), flavor.name(keyTable()));
    const QString wanted = cardsKeysSql(db);
    std::int64_t differing = 0;
    for (const QString& sql : {wanted + QStringLiteral(" EXCEPT ") + stored,
                               stored + QStringLiteral(" EXCEPT ") + wanted}) {
        Statement s(db, sql);
        while (s.step())
            ++differing;
    }
    return differing;
}

void CardSearch::rebuildKeys(Database& db) {
    const SqlFlavor& flavor = db.flavor();
    db.exec(QStringLiteral("DELETE FROM %1").arg(flavor.name(keyTable())));
    storeCardsKeys(db);
}

bool CardSearch::indexed() {
    if (!m_indexed)
        m_indexed = m_db->tableExists(keyTable());
    return *m_indexed;
}

Statement& CardSearch::statement(const QString& sql) {
    auto& s = m_statements[sql];
    if (!s)
        s = std::make_unique<Statement>(*m_db, sql);
    return *s;
}

CardMatches CardSearch::find(const QString& typed) {
    const QString text = withoutLeadingSpaces(typed);
    if (text.trimmed().isEmpty())
        return {};
    const SqlFlavor& flavor = m_db->flavor();
    const QString rowId = m_db->table(QStringLiteral("fam")).rowIdSql;
    const QString cards = flavor.name(QStringLiteral("fam")) + QStringLiteral(" AS c");
    QVector<Branch> branches;
    QVector<Value> params;
    if (const auto ranges = numberRanges(text)) {
        const QString number = QStringLiteral("c.") + flavor.name(fields::N_kurs);
        for (const Range& r : *ranges) {
            const int lo = int(params.size()) + 1;
            branches.push_back({cards,
                                QStringLiteral("%1 %2 ?%3 AND %1 < ?%4")
                                    .arg(number, r.loIncluded ? u">=" : u">")
                                    .arg(lo)
                                    .arg(lo + 1),
                                number + flavor.ascending + QStringLiteral(", c.") + rowId,
                                number});
            params << Value::real(r.lo) << Value::real(r.hi);
        }
    } else {
        const QString prefix = folding::fold(text);
        if (!indexed())
            return scanNames(prefix);
        const std::optional<QString> past = pastPrefix(prefix);
        if (!past)
            return {};
        const QString folded = QStringLiteral("w.") + flavor.name(QStringLiteral("Folded"));
        const QString from =
            QStringLiteral("%1 AS w JOIN %2 ON c.%3 = w.%4")
                .arg(flavor.name(keyTable()), cards, rowId, flavor.name(QStringLiteral("Card")));
        for (int word = 1; word <= kWords; ++word)
            branches.push_back({from,
                                QStringLiteral("w.%1 = %2 AND %3 >= ?1 AND %3 < ?2")
                                    .arg(flavor.name(QStringLiteral("Word")))
                                    .arg(word)
                                    .arg(folded),
                                folded + flavor.ascending + QStringLiteral(", w.") +
                                    flavor.name(QStringLiteral("Card")) + flavor.ascending,
                                folded});
        params << Value::text(prefix) << Value::text(*past);
    }
    if (branches.isEmpty())
        return {};
    Statement& s = statement(unionOf(branches, flavor, rowId));
    for (int i = 0; i < params.size(); ++i)
        s.bind(i + 1, params[i]);
    QVector<CardMatch> found;
    while (s.step())
        found.push_back({s.columnInt64(3), s.column(1, FieldType::Float),
                         s.column(2, FieldType::String).toText()});
    s.reset();
    return listed(found);
}

CardMatches CardSearch::scanNames(const QString& prefix) {
    const SqlFlavor& flavor = m_db->flavor();
    Statement& s = statement(QStringLiteral("SELECT %1, %2, %3 FROM %4")
                                 .arg(flavor.name(fields::N_kurs), flavor.name(fields::Fio),
                                      m_db->table(QStringLiteral("fam")).rowIdSql,
                                      flavor.name(QStringLiteral("fam"))));
    // Each word's first rows in key order; a card's values kept while it is
    // among them.
    using Ranked = std::tuple<QString, std::int64_t>;
    std::vector<std::set<Ranked>> best(kWords);
    std::map<std::int64_t, CardMatch> cards;
    const auto stillRanked = [&](std::int64_t id) {
        return std::any_of(best.begin(), best.end(), [&](const std::set<Ranked>& b) {
            return std::any_of(b.begin(), b.end(),
                               [&](const Ranked& r) { return std::get<1>(r) == id; });
        });
    };
    while (s.step()) {
        const QString fio = s.column(1, FieldType::String).toText();
        const std::int64_t id = s.columnInt64(2);
        const QVector<QString> w = words(fio);
        for (int i = 0; i < w.size(); ++i) {
            const QString key = folding::fold(w[i]);
            if (!key.startsWith(prefix))
                continue;
            best[i].insert({key, id});
            cards.try_emplace(id, CardMatch{id, s.column(0, FieldType::Float), fio});
            if (best[i].size() > std::size_t(kRead)) {
                const std::int64_t dropped = std::get<1>(*best[i].rbegin());
                best[i].erase(std::prev(best[i].end()));
                if (!stillRanked(dropped))
                    cards.erase(dropped);
            }
        }
    }
    s.reset();
    QVector<CardMatch> found;
    for (const auto& ranked : best)
        for (const auto& [key, id] : ranked)
            found.push_back(cards.at(id));
    return listed(found);
}

} // namespace data::clinic
