/*
 * Turns the dialect's SELECT text into engine SQL in three stages. tokenize splits the text into
 * words, numbers, quoted names, strings, parameters and symbols, each with its line and column.
 * Parser builds a SelectStatement by recursive descent and collects parameter names in order of
 * first appearance. Translator resolves tables through a lookup and columns against those tables,
 * then writes an engine SELECT with numbered parameters and a total ORDER BY. Each stage throws
 * the first problem it meets as an SqlError with its line and column, so nothing half-built is
 * returned; translate(lines, db) chains all three over one database.
 */
#include "sql_dialect.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace data::sql {

// Line and column both count from 1, as tokenize computes them, and the message carries both
// before the description.
SqlError::SqlError(const QString& what, int line, int column)
    : DatabaseError(QStringLiteral("Ошибка в тексте запроса (строка %1, позиция %2): %3")
                        .arg(line)
                        .arg(column)
                        .arg(what)),
      m_line(line), m_column(column) {}

// ------------------------------------------------------------------ tokens

namespace {

// A name starts with a letter or underscore and goes on with letters, digits or underscores.
// QChar::isLetter accepts any Unicode letter, so Cyrillic names read as words too.
bool isWordStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool isWordPart(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// A character quoted in a message: printable ones as they are, others by code.
QString shown(const QString& text, int pos) {
    // A high surrogate followed by another unit is shown as both halves, so a character outside
    // the basic plane prints whole. An unprintable character is shown by its code, padded to four
    // upper-case hex digits.
    const QChar c = text[pos];
    if (c.isHighSurrogate() && pos + 1 < text.size())
        return QStringLiteral("«%1»").arg(text.mid(pos, 2));
    if (c.isPrint())
        return QStringLiteral("«%1»").arg(c);
    return QStringLiteral("с кодом U+%1")
        .arg(QString::number(c.unicode(), 16).toUpper(), 4, QLatin1Char('0'));
}

} // namespace

std::vector<Token> tokenize(const QString& text) {
    std::vector<Token> out;
    const int n = int(text.size());
    int line = 1;
    int lineStart = 0;
    // A NUL inside quotes would end the statement where the engine reads it.
    const auto refuseNul = [&](int at) {
        if (text[at].isNull())
            throw SqlError(QStringLiteral("недопустимый символ %1").arg(shown(text, at)), line,
                           at - lineStart + 1);
    };
    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        // A newline is skipped like other whitespace, but it also advances the line count and
        // moves lineStart.
        if (c == QLatin1Char('\n')) {
            ++line;
            lineStart = i + 1;
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.line = line;
        t.column = i - lineStart + 1;
        if (isWordStart(c)) {
            int j = i + 1;
            while (j < n && isWordPart(text[j]))
                ++j;
            t.kind = Token::Kind::Word;
            t.text = text.mid(i, j - i);
            i = j;
        } else if (c.isDigit()) {
            int j = i + 1;
            while (j < n && (text[j].isDigit() || text[j] == QLatin1Char('.')))
                ++j;
            t.kind = Token::Kind::Number;
            t.text = text.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('"')) {
            int j = i + 1;
            while (j < n && text[j] != QLatin1Char('"') && text[j] != QLatin1Char('\n')) {
                refuseNul(j);
                ++j;
            }
            if (j >= n || text[j] != QLatin1Char('"'))
                throw SqlError(QStringLiteral("имя в двойных кавычках не закрыто"), t.line,
                               t.column);
            t.kind = Token::Kind::QuotedName;
            t.text = text.mid(i + 1, j - i - 1);
            // A name made only of spaces is refused as empty, with the position of its opening
            // quote.
            if (t.text.trimmed().isEmpty())
                throw SqlError(QStringLiteral("пустое имя в двойных кавычках"), t.line, t.column);
            i = j + 1;
        } else if (c == QLatin1Char('\'')) {
            QString value;
            int j = i + 1;
            bool closed = false;
            while (j < n && text[j] != QLatin1Char('\n')) {
                if (text[j] == QLatin1Char('\'')) {
                    if (j + 1 < n && text[j + 1] == QLatin1Char('\'')) {
                        value += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                refuseNul(j);
                value += text[j];
                ++j;
            }
            if (!closed)
                throw SqlError(QStringLiteral("строка в кавычках не закрыта до конца строки"),
                               t.line, t.column);
            t.kind = Token::Kind::String;
            t.text = value;
            i = j + 1;
        } else if (c == QLatin1Char(':')) {
            int j = i + 1;
            if (j >= n || !isWordStart(text[j]))
                throw SqlError(QStringLiteral("после двоеточия ожидалось имя параметра"), t.line,
                               t.column);
            while (j < n && isWordPart(text[j]))
                ++j;
            t.kind = Token::Kind::Parameter;
            t.text = text.mid(i + 1, j - i - 1);
            i = j;
        } else {
            // The two-character operators are tried first, so >= is one token rather than >
            // followed by =. A character not in either set is refused with its position.
            static const std::array<const char*, 4> pairs{">=", "<=", "<>", "!="};
            static const QString singles = QStringLiteral(",.()=<>*;+-/|");
            t.kind = Token::Kind::Symbol;
            for (const char* p : pairs)
                if (text.mid(i, 2) == QLatin1String(p))
                    t.text = QLatin1String(p);
            if (t.text.isEmpty() && singles.contains(c))
                t.text = c;
            if (t.text.isEmpty())
                throw SqlError(QStringLiteral("недопустимый символ %1").arg(shown(text, i)), t.line,
                               t.column);
            // Moves past what was matched: two characters for a pair, one for a single symbol.
            i += int(t.text.size());
        }
        out.push_back(t);
    }
    // A final End token, placed just after the last character, lets the parser stop on it and
    // report the end of the text with a position.
    Token end;
    end.line = line;
    end.column = n - lineStart + 1;
    out.push_back(end);
    return out;
}

// ------------------------------------------------------------------ parser

namespace {

// Words that are never names. Besides the dialect's own words this holds the
// SQL words a writer might try, so that "LEFT JOIN" is refused rather than
// read as a table called LEFT followed by an inner join.
const QSet<QString>& reservedWords() {
    static const QSet<QString> words = {
        QStringLiteral("SELECT"),   QStringLiteral("FROM"),    QStringLiteral("INNER"),
        QStringLiteral("JOIN"),     QStringLiteral("ON"),      QStringLiteral("WHERE"),
        QStringLiteral("AND"),      QStringLiteral("IS"),      QStringLiteral("NOT"),
        QStringLiteral("NULL"),     QStringLiteral("GROUP"),   QStringLiteral("ORDER"),
        QStringLiteral("BY"),       QStringLiteral("SUM"),     QStringLiteral("COUNT"),
        QStringLiteral("AS"),       QStringLiteral("OR"),      QStringLiteral("LEFT"),
        QStringLiteral("RIGHT"),    QStringLiteral("FULL"),    QStringLiteral("OUTER"),
        QStringLiteral("CROSS"),    QStringLiteral("NATURAL"), QStringLiteral("USING"),
        QStringLiteral("UNION"),    QStringLiteral("EXCEPT"),  QStringLiteral("INTERSECT"),
        QStringLiteral("DISTINCT"), QStringLiteral("ALL"),     QStringLiteral("HAVING"),
        QStringLiteral("LIMIT"),    QStringLiteral("OFFSET"),  QStringLiteral("ASC"),
        QStringLiteral("DESC"),     QStringLiteral("LIKE"),    QStringLiteral("IN"),
        QStringLiteral("BETWEEN"),  QStringLiteral("EXISTS"),  QStringLiteral("CASE"),
        QStringLiteral("WHEN"),     QStringLiteral("THEN"),    QStringLiteral("ELSE"),
        QStringLiteral("END"),      QStringLiteral("INSERT"),  QStringLiteral("UPDATE"),
        QStringLiteral("DELETE"),   QStringLiteral("DROP"),    QStringLiteral("CREATE"),
        QStringLiteral("ALTER"),    QStringLiteral("INTO"),    QStringLiteral("VALUES"),
        QStringLiteral("SET"),      QStringLiteral("COLLATE"), QStringLiteral("ESCAPE"),
        QStringLiteral("GLOB"),     QStringLiteral("MATCH"),   QStringLiteral("REGEXP"),
        QStringLiteral("WITH"),     QStringLiteral("PRAGMA"),  QStringLiteral("ATTACH"),
        QStringLiteral("MIN"),      QStringLiteral("MAX"),     QStringLiteral("AVG"),
    };
    return words;
}

bool isReserved(const Token& t) {
    // Reserved words are matched in upper case, so select and Select are reserved as well. Only
    // Word tokens can be reserved; quoted names and parameters never are.
    return t.kind == Token::Kind::Word && reservedWords().contains(t.text.toUpper());
}

// Wording for the found token in an error message. End carries no text, so it gets words of its
// own.
QString describe(const Token& t) {
    switch (t.kind) {
    case Token::Kind::End:
        return QStringLiteral("конец запроса");
    case Token::Kind::String:
        return QStringLiteral("строка '%1'").arg(t.text);
    case Token::Kind::Parameter:
        return QStringLiteral("параметр «:%1»").arg(t.text);
    case Token::Kind::QuotedName:
        return QStringLiteral("имя «\"%1\"»").arg(t.text);
    default:
        return QStringLiteral("«%1»").arg(t.text);
    }
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    // Clauses must come in this order: items, FROM, any number of [INNER] JOIN … ON, then optional
    // WHERE, GROUP BY and ORDER BY. Each optional clause appears at most once.
    SelectStatement statement() {
        expectWord("SELECT", QStringLiteral("SELECT"));
        do
            m_result.items.push_back(item());
        while (acceptSymbol(","));
        expectWord("FROM", QStringLiteral("«,» или FROM"));
        m_result.tables.push_back(Join{table(), std::nullopt});

        // next lists what may still follow, for the message given when tokens remain at the end.
        // Each clause that is read narrows the list.
        QStringList next = {QStringLiteral("JOIN"), QStringLiteral("WHERE"),
                            QStringLiteral("GROUP BY"), QStringLiteral("ORDER BY")};
        for (;;) {
            // INNER is optional before JOIN, but INNER without JOIN is an error rather than being
            // read as an alias.
            const bool inner = acceptWord("INNER");
            if (!acceptWord("JOIN")) {
                if (inner)
                    unexpected(QStringLiteral("JOIN"));
                break;
            }
            Join j{table(), std::nullopt};
            expectWord("ON", QStringLiteral("ON"));
            j.on = condition();
            m_result.tables.push_back(std::move(j));
        }
        if (acceptWord("WHERE")) {
            m_result.where = condition();
            next = {QStringLiteral("AND"), QStringLiteral("GROUP BY"), QStringLiteral("ORDER BY")};
        }
        if (acceptWord("GROUP")) {
            expectWord("BY", QStringLiteral("BY"));
            m_result.groupBy = columnList();
            next = {QStringLiteral("«,»"), QStringLiteral("ORDER BY")};
        }
        if (acceptWord("ORDER")) {
            expectWord("BY", QStringLiteral("BY"));
            m_result.orderBy = columnList();
            next = {QStringLiteral("«,»")};
        }
        // Leftover tokens are reported against what the last clause allowed. E.g. after ORDER BY
        // a, the message offers only «,» or the end of the query.
        if (peek().kind != Token::Kind::End)
            unexpected(next.join(QStringLiteral(", ")) + QStringLiteral(" или конец запроса"));
        return std::move(m_result);
    }

private:
    const Token& peek() const { return m_tokens[m_pos]; }
    const Token& take() { return m_tokens[m_pos++]; }

    bool isWord(const char* word) const {
        return peek().kind == Token::Kind::Word &&
               peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool acceptWord(const char* word) {
        if (!isWord(word))
            return false;
        ++m_pos;
        return true;
    }
    void expectWord(const char* word, const QString& expected) {
        if (!acceptWord(word))
            unexpected(expected);
    }
    bool isSymbol(const char* symbol) const {
        return peek().kind == Token::Kind::Symbol && peek().text == QLatin1String(symbol);
    }
    bool acceptSymbol(const char* symbol) {
        if (!isSymbol(symbol))
            return false;
        ++m_pos;
        return true;
    }
    // Throws at the current token, so the error's line and column point at what was found, not at
    // what was expected.
    [[noreturn]] void unexpected(const QString& expected) const {
        throw SqlError(QStringLiteral("ожидалось %1, найдено: %2").arg(expected, describe(peek())),
                       peek().line, peek().column);
    }

    // Any unreserved word can be a name; quoted names are taken only as table names.
    bool atName() const { return peek().kind == Token::Kind::Word && !isReserved(peek()); }

    // The position is taken from the first word, so later resolve errors point at the start of the
    // reference. A dot turns the first word into the qualifier: oper.N_kurs gives qualifier oper
    // and name N_kurs.
    ColumnRef columnRef(const QString& expected) {
        if (!atName())
            unexpected(expected);
        ColumnRef ref;
        ref.line = peek().line;
        ref.column = peek().column;
        ref.name = take().text;
        if (acceptSymbol(".")) {
            if (!atName())
                unexpected(QStringLiteral("имя поля"));
            ref.qualifier = ref.name;
            ref.name = take().text;
        }
        return ref;
    }

    std::vector<ColumnRef> columnList() {
        std::vector<ColumnRef> list;
        do
            list.push_back(columnRef(QStringLiteral("имя поля")));
        while (acceptSymbol(","));
        return list;
    }

    // SUM and COUNT each take exactly one column reference in parentheses. Neither COUNT(*) nor an
    // expression is read.
    SelectItem item() {
        SelectItem it;
        const bool sum = isWord("SUM");
        if (sum || isWord("COUNT")) {
            it.aggregate = sum ? SelectItem::Aggregate::Sum : SelectItem::Aggregate::Count;
            ++m_pos;
            if (!acceptSymbol("("))
                unexpected(QStringLiteral("«(»"));
            it.column = columnRef(QStringLiteral("имя поля"));
            if (!acceptSymbol(")"))
                unexpected(QStringLiteral("«)»"));
            return it;
        }
        it.column = columnRef(QStringLiteral("имя поля, SUM или COUNT"));
        return it;
    }

    // A table must be a double-quoted file name, optionally followed by an unreserved word as its
    // alias, e.g. "oper.DB" Oper.
    TableRef table() {
        if (peek().kind != Token::Kind::QuotedName)
            unexpected(QStringLiteral("имя таблицы в двойных кавычках"));
        TableRef t;
        t.line = peek().line;
        t.column = peek().column;
        t.fileName = take().text;
        if (atName())
            t.alias = take().text;
        return t;
    }

    // Only AND combines terms. A single term is returned as it is, without an And node around it.
    Condition condition() {
        Condition first = term();
        if (!isWord("AND"))
            return first;
        Condition all;
        all.kind = Condition::Kind::And;
        all.parts.push_back(std::move(first));
        while (acceptWord("AND"))
            all.parts.push_back(term());
        return all;
    }

    Condition term() {
        Condition c;
        // Depth grows only with nested parentheses and goes back down as each group closes. The
        // 101st open level throws.
        if (isSymbol("(")) {
            // Bounded so that a pathological text cannot exhaust the stack.
            if (++m_depth > kMaxDepth)
                throw SqlError(QStringLiteral("слишком много вложенных скобок"), peek().line,
                               peek().column);
            ++m_pos;
            c.kind = Condition::Kind::Parenthesised;
            c.parts.push_back(condition());
            --m_depth;
            if (!acceptSymbol(")"))
                unexpected(QStringLiteral("AND или «)»"));
            return c;
        }
        c.left = operand();
        // IS must be followed by NOT NULL; there is no IS NULL form.
        if (acceptWord("IS")) {
            expectWord("NOT", QStringLiteral("NOT"));
            expectWord("NULL", QStringLiteral("NULL"));
            c.kind = Condition::Kind::IsNotNull;
            return c;
        }
        // Only =, >= and <= compare here. <, >, <> and != are tokens of their own, but they reach
        // the final error.
        if (isSymbol("=") || isSymbol(">=") || isSymbol("<=")) {
            c.kind = Condition::Kind::Compare;
            c.op = take().text;
            c.right = operand();
            return c;
        }
        unexpected(QStringLiteral("=, >=, <= или IS NOT NULL"));
    }

    Operand operand() {
        Operand o;
        switch (peek().kind) {
        // Each parameter name is recorded once, matched without regard to case, at its first
        // appearance. A later :kurs after :Kurs adds nothing, and the list keeps the spelling
        // Kurs.
        case Token::Kind::Parameter: {
            o.kind = Operand::Kind::Parameter;
            o.text = take().text;
            if (!m_result.parameters.contains(o.text, Qt::CaseInsensitive))
                m_result.parameters << o.text;
            return o;
        }
        case Token::Kind::String:
            o.kind = Operand::Kind::String;
            o.text = take().text;
            return o;
        // Anything else must be a column reference, so a bare number is refused with this message.
        default:
            o.kind = Operand::Kind::Column;
            o.column = columnRef(QStringLiteral("имя поля, параметр или строка в кавычках"));
            return o;
        }
    }

    static constexpr int kMaxDepth = 100;

    std::vector<Token> m_tokens;
    std::size_t m_pos = 0;
    int m_depth = 0;
    SelectStatement m_result;
};

} // namespace

SelectStatement parse(const QString& text) {
    return Parser(tokenize(text)).statement();
}

// The lines are joined with newlines, so an error's line number matches the index of the stored
// line plus 1.
SelectStatement parse(const QStringList& lines) {
    return parse(lines.join(QLatin1Char('\n')));
}

// -------------------------------------------------------------- translation

namespace {

// Doubles each single quote inside the value and wraps the whole in quotes, reversing tokenize:
// O'Neil becomes 'O''Neil'.
QString literal(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

class Translator {
public:
    Translator(const SelectStatement& s, const TableLookup& lookup, const SqlFlavor& flavor)
        : m_s(s), m_lookup(lookup), m_flavor(flavor) {}

    Translation run() {
        Translation out;
        // Parameters keep the order in which the parser found them; operand() numbers them ?1, ?2
        // and so on in that same order.
        out.parameters = m_s.parameters;

        QStringList from;
        // Tables are added one at a time, and each ON condition is translated right after its own
        // table, so the condition sees only the tables named up to that point.
        for (std::size_t i = 0; i < m_s.tables.size(); ++i) {
            const Join& j = m_s.tables[i];
            addTable(j.table);
            out.tables << m_tables.back().info.name;
            // Each table is given its correlation name, quoted, after AS, and every column
            // reference below goes through that name.
            QString text = m_flavor.name(m_tables.back().info.name) + QStringLiteral(" AS ") +
                           SqlFlavor::quoted(m_tables.back().correlation);
            if (j.on)
                text = QStringLiteral("INNER JOIN ") + text + QStringLiteral(" ON ") +
                       condition(*j.on);
            from << text;
        }

        // Group columns are resolved before the items, so that each plain item can be checked
        // against them.
        std::vector<Resolved> grouped;
        for (const ColumnRef& ref : m_s.groupBy)
            grouped.push_back(resolve(ref));
        // Any GROUP BY or any SUM or COUNT makes the query aggregated. In that case every plain
        // item and every ORDER BY column must also appear in GROUP BY.
        const bool aggregated =
            !m_s.groupBy.empty() ||
            std::any_of(m_s.items.begin(), m_s.items.end(), [](const SelectItem& it) {
                return it.aggregate != SelectItem::Aggregate::None;
            });
        auto isGrouped = [&](const Resolved& r) {
            return std::any_of(grouped.begin(), grouped.end(), [&](const Resolved& g) {
                return g.table == r.table && g.field == r.field;
            });
        };

        QStringList select;
        for (const SelectItem& it : m_s.items) {
            const Resolved r = resolve(it.column);
            // A result column copies the field's definition and is marked read-only. Aggregates
            // then rename it and change its type.
            const FieldDef& declared = m_tables[r.table].info.fields[r.field];
            FieldDef col = declared;
            col.readOnly = true;
            QString expr = columnText(r);
            switch (it.aggregate) {
            case SelectItem::Aggregate::None:
                if (aggregated && !isGrouped(r))
                    throw SqlError(
                        QStringLiteral(
                            "поле «%1» должно стоять в GROUP BY или внутри SUM или COUNT")
                            .arg(declared.name),
                        it.column.line, it.column.column);
                break;
            case SelectItem::Aggregate::Sum:
                if (!declared.isNumeric())
                    throw SqlError(
                        QStringLiteral("SUM складывает только числа, а поле «%1» не числовое")
                            .arg(declared.name),
                        it.column.line, it.column.column);
                // SUM keeps Float for float fields and gives Integer for every other numeric type;
                // a float sum uses the flavor's own form. E.g. SUM(Cena_v) becomes the column SUM
                // OF Cena_v, and the currency flag is kept.
                col.name = QStringLiteral("SUM OF ") + declared.name;
                col.type =
                    declared.type == FieldType::Float ? FieldType::Float : FieldType::Integer;
                col.size = 0;
                expr = declared.type == FieldType::Float ? m_flavor.floatSum.arg(expr)
                                                         : QStringLiteral("SUM(%1)").arg(expr);
                break;
            case SelectItem::Aggregate::Count:
                col.name = QStringLiteral("COUNT OF ") + declared.name;
                col.type = FieldType::Integer;
                col.size = 0;
                // A count is a plain integer, so the currency flag copied from the field is
                // cleared.
                col.currency = false;
                expr = QStringLiteral("COUNT(%1)").arg(expr);
                break;
            }
            // A repeated name gets a number suffix, compared without regard to case: a second SUM
            // OF Cena_v becomes SUM OF Cena_v_1, and a third becomes SUM OF Cena_v_2.
            col.name = uniqueName(out.columns, col.name);
            select << expr + QStringLiteral(" AS ") + SqlFlavor::quoted(col.name);
            out.columns.push_back(col);
        }

        // The FROM pieces are joined with spaces: the first is a plain table and every later one
        // is an INNER JOIN clause.
        out.sql = QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) +
                  QStringLiteral(" FROM ") + from.join(QLatin1Char(' '));
        if (m_s.where)
            out.sql += QStringLiteral(" WHERE ") + condition(*m_s.where);
        if (!m_s.groupBy.empty()) {
            QStringList cols;
            for (const Resolved& g : grouped)
                cols << columnText(g);
            out.sql += QStringLiteral(" GROUP BY ") + cols.join(QStringLiteral(", "));
        }
        std::vector<Resolved> ordered;
        // ORDER BY columns are resolved after every table is bound, so here they may name any
        // table in the query.
        for (const ColumnRef& ref : m_s.orderBy) {
            const Resolved r = resolve(ref);
            if (aggregated && !isGrouped(r))
                throw SqlError(QStringLiteral("поле «%1» в ORDER BY должно стоять и в GROUP BY")
                                   .arg(m_tables[r.table].info.fields[r.field].name),
                               ref.line, ref.column);
            ordered.push_back(r);
        }
        const QString order = orderBy(ordered, grouped, aggregated);
        if (!order.isEmpty())
            out.sql += QStringLiteral(" ORDER BY ") + order;
        return out;
    }

private:
    struct Bound {
        QString correlation; // as the statement spells it, or the stored name
        TableInfo info;
    };
    struct Resolved {
        int table = -1;
        int field = -1;
    };

    // The correlation is the alias, or the table's stored name when there is none. A second table
    // with the same correlation, compared without regard to case, is refused, so joining a table
    // to itself needs aliases.
    void addTable(const TableRef& ref) {
        std::optional<TableInfo> info = m_lookup(ref.fileName);
        if (!info)
            throw SqlError(QStringLiteral("таблица «%1» не найдена").arg(ref.fileName), ref.line,
                           ref.column);
        const QString correlation = ref.alias.isEmpty() ? info->name : ref.alias;
        for (const Bound& b : m_tables)
            if (b.correlation.compare(correlation, Qt::CaseInsensitive) == 0)
                throw SqlError(
                    QStringLiteral("имя «%1» уже дано другой таблице запроса").arg(correlation),
                    ref.line, ref.column);
        m_tables.push_back(Bound{correlation, std::move(*info)});
    }

    // Only the tables named so far are visible, as in an ON condition.
    Resolved resolve(const ColumnRef& ref) const {
        // A qualified reference looks only in the table whose correlation matches the qualifier,
        // without regard to case.
        if (!ref.qualifier.isEmpty()) {
            for (int t = 0; t < int(m_tables.size()); ++t) {
                if (m_tables[t].correlation.compare(ref.qualifier, Qt::CaseInsensitive) != 0)
                    continue;
                const int f = m_tables[t].info.indexOf(ref.name);
                if (f < 0)
                    throw SqlError(QStringLiteral("в таблице «%1» нет поля «%2»")
                                       .arg(m_tables[t].correlation, ref.name),
                                   ref.line, ref.column);
                return {t, f};
            }
            throw SqlError(QStringLiteral("таблица «%1» не названа в запросе").arg(ref.qualifier),
                           ref.line, ref.column);
        }
        // An unqualified name must belong to exactly one of the visible tables. A field found in
        // two of them throws and asks for a table.
        Resolved found;
        for (int t = 0; t < int(m_tables.size()); ++t) {
            const int f = m_tables[t].info.indexOf(ref.name);
            if (f < 0)
                continue;
            if (found.table >= 0)
                throw SqlError(
                    QStringLiteral("поле «%1» есть в нескольких таблицах: укажите таблицу")
                        .arg(ref.name),
                    ref.line, ref.column);
            found = {t, f};
        }
        if (found.table < 0)
            throw SqlError(QStringLiteral("поле «%1» не найдено").arg(ref.name), ref.line,
                           ref.column);
        return found;
    }

    // The order the statement asks for, made total so that every engine gives
    // its rows in the same order: what a query leaves unordered is whatever
    // plan the engine picks (SQLite follows an index, the server may hash or
    // read the heap, where an edited row has moved), and a report's pages
    // would differ. Rows that the named columns leave equal come as their
    // rows were stored: first by the row ids of the tables the order names,
    // then of the other tables in the order they are joined. Groups are
    // unique on their columns, so those finish the order of a grouped query.
    // NULLs sort first, as on SQLite; row ids are never NULL and stay plain,
    // so that the engine can walk their index.
    QString orderBy(const std::vector<Resolved>& named, const std::vector<Resolved>& grouped,
                    bool aggregated) const {
        QStringList terms;
        std::vector<Resolved> taken;
        // add skips a column already taken, so a column named twice, or both named and grouped,
        // appears in the order only once.
        const auto add = [&](const Resolved& r) {
            const bool already = std::any_of(taken.begin(), taken.end(), [&](const Resolved& t) {
                return t.table == r.table && t.field == r.field;
            });
            if (already)
                return;
            taken.push_back(r);
            terms << columnText(r) + m_flavor.ascending;
        };
        for (const Resolved& r : named)
            add(r);
        // For an aggregated query the order ends with the group columns and no row ids are added.
        if (aggregated) {
            for (const Resolved& g : grouped)
                add(g);
            return terms.join(QStringLiteral(", "));
        }
        // Tables named in ORDER BY come first, in the order they are named, then the rest in join
        // order. E.g. ORDER BY b.x over tables a, b gives b.x, then b's row id, then a's row id.
        std::vector<int> tables;
        for (const Resolved& r : named)
            if (std::find(tables.begin(), tables.end(), r.table) == tables.end())
                tables.push_back(r.table);
        for (int t = 0; t < int(m_tables.size()); ++t)
            if (std::find(tables.begin(), tables.end(), t) == tables.end())
                tables.push_back(t);
        // Row ids are written without the flavor's ascending suffix, with the table's own row-id
        // column after its quoted correlation.
        for (int t : tables)
            terms << SqlFlavor::quoted(m_tables[t].correlation) + QLatin1Char('.') +
                         m_tables[t].info.rowIdSql;
        return terms.join(QStringLiteral(", "));
    }

    // The correlation is quoted with SqlFlavor::quoted, and the field name goes through the
    // flavor's name().
    QString columnText(const Resolved& r) const {
        return SqlFlavor::quoted(m_tables[r.table].correlation) + QLatin1Char('.') +
               m_flavor.name(m_tables[r.table].info.fields[r.field].name);
    }

    QString operand(const Operand& o) const {
        switch (o.kind) {
        case Operand::Kind::Column:
            return columnText(resolve(o.column));
        case Operand::Kind::String:
            return literal(o.text);
        // A parameter becomes ?N by its 1-based place in the parse list. E.g. the second parameter
        // named in the text, written in any case, becomes ?2.
        case Operand::Kind::Parameter: {
            int i = 0;
            while (i < m_s.parameters.size() &&
                   m_s.parameters[i].compare(o.text, Qt::CaseInsensitive) != 0)
                ++i;
            return QStringLiteral("?%1").arg(i + 1);
        }
        }
        return QString();
    }

    QString condition(const Condition& c) const {
        switch (c.kind) {
        case Condition::Kind::And: {
            QStringList parts;
            for (const Condition& p : c.parts)
                parts << condition(p);
            return parts.join(QStringLiteral(" AND "));
        }
        case Condition::Kind::Parenthesised:
            return QLatin1Char('(') + condition(c.parts.front()) + QLatin1Char(')');
        case Condition::Kind::IsNotNull:
            return operand(c.left) + QStringLiteral(" IS NOT NULL");
        case Condition::Kind::Compare:
            return operand(c.left) + QLatin1Char(' ') + c.op + QLatin1Char(' ') + operand(c.right);
        }
        return QString();
    }

    // Tries the plain name first, then name_1, name_2 and so on, until no column already taken has
    // that name.
    static QString uniqueName(const QVector<FieldDef>& taken, const QString& name) {
        auto used = [&](const QString& n) {
            return std::any_of(taken.begin(), taken.end(), [&](const FieldDef& f) {
                return f.name.compare(n, Qt::CaseInsensitive) == 0;
            });
        };
        QString candidate = name;
        for (int k = 1; used(candidate); ++k)
            candidate = QStringLiteral("%1_%2").arg(name).arg(k);
        return candidate;
    }

    const SelectStatement& m_s;
    const TableLookup& m_lookup;
    const SqlFlavor& m_flavor;
    std::vector<Bound> m_tables;
};

} // namespace

Translation translate(const SelectStatement& statement, const TableLookup& lookup,
                      const SqlFlavor& flavor) {
    return Translator(statement, lookup, flavor).run();
}

// Tables are looked up in db. A missing table yields nullopt, so addTable can report it with the
// position where it was named.
Translation translate(const QStringList& lines, Database& db) {
    const SelectStatement s = parse(lines);
    return translate(
        s,
        [&db](const QString& fileName) -> std::optional<TableInfo> {
            if (!db.tableExists(fileName))
                return std::nullopt;
            return db.table(fileName);
        },
        db.flavor());
}

} // namespace data::sql
