/*
 * Converts Action values to and from a one-line text form. toText writes an optional "busy "
 * prefix, the kind's name, the kind's own words and, for typed text, a quoted tail. parse reads
 * such a line back and gives nullopt for one it cannot read. parseAll drops unreadable lines,
 * toLines maps each action to its line, and PrintTo writes that same line to a stream, so a
 * printed failing sequence can be pasted back in.
 */
#include "front_desk_actions.h"

#include <array>

namespace frontdesk {

namespace {

// Indexed by int(Kind), so the order must follow the enum. There are 15 names for 15 enumerators.
// No name contains a blank, because parse splits words on blanks.
const std::array<const char*, 15> kKindNames = {
    "cell",      "card",        "cards-nav",  "rows-nav",   "click-row", "grid-key",
    "pick",      "typed-pick",  "price-open", "price-cell", "price-nav", "price-click-row",
    "price-key", "price-close", "close"};
// In Button's order: toText indexes by the button, and parse casts the found index back to Button.
const std::array<const char*, 10> kButtonNames = {"First",  "Prior", "Next", "Last",   "Insert",
                                                  "Delete", "Edit",  "Post", "Cancel", "Refresh"};
// In GridKey's order; "Ctrl+Delete" has no blank, so it stays a single word.
const std::array<const char*, 4> kKeyNames = {"Insert", "Down", "Escape", "Ctrl+Delete"};

// Exact, case-sensitive linear search. It returns -1 when no name matches, and every caller treats
// that as an unreadable line.
template <class Names> int indexOf(const Names& names, const QString& word) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (word == QLatin1String(names[i]))
            return int(i);
    return -1;
}

// A typed text goes last on its line, in quotes, so that blanks survive.
QString quoted(const QString& text) {
    // Inner quotes are not escaped. parse takes everything from the first quote up to the last
    // character, so a text that itself holds quotes still reads back.
    return u'"' + text + u'"';
}

} // namespace

QString Action::toText() const {
    // The busy prefix always comes first, and parse strips it before reading the kind.
    QString line =
        QString::fromLatin1(busy ? "busy " : "") + QLatin1String(kKindNames[std::size_t(kind)]);
    switch (kind) {
    case Kind::TypeCell:
    case Kind::TypeCard:
    case Kind::PriceCell:
        // For example TypeCell, field Naim, text Ванна gives: cell Naim "Ванна".
        return line + u' ' + field + u' ' + quoted(text);
    case Kind::CardsNav:
    case Kind::RowsNav:
    case Kind::PriceNav:
        line += u' ' + QLatin1String(kButtonNames[std::size_t(button)]);
        // The answer is written only for Delete. For any other button it is dropped, and parse
        // then reads false because the last word is not "yes".
        if (button == Button::Delete)
            line += answer ? QStringLiteral(" yes") : QStringLiteral(" no");
        return line;
    case Kind::ClickRow:
    case Kind::PriceClickRow:
        return line + u' ' + QString::number(row);
    case Kind::GridKey:
    case Kind::PriceKey:
        line += u' ' + QLatin1String(kKeyNames[std::size_t(key)]);
        if (key == GridKey::CtrlDelete)
            line += answer ? QStringLiteral(" yes") : QStringLiteral(" no");
        return line;
    case Kind::Pick:
        // An empty text gives pick adult "", which Pick reads as closing the list with Escape.
        return line + (children ? QStringLiteral(" children ") : QStringLiteral(" adult ")) +
               quoted(text);
    case Kind::TypedPick:
        return line + (children ? QStringLiteral(" children ") : QStringLiteral(" adult ")) +
               (answer ? QStringLiteral("enter ") : QStringLiteral("escape ")) + quoted(text);
    // OpenPriceList, ClosePriceList and CloseMain carry nothing but their name.
    default:
        return line;
    }
}

std::optional<Action> parse(const QString& line) {
    const QString trimmed = line.trimmed();
    // The first quote splits the line. The words come before it and the typed text comes after it.
    const int quote = trimmed.indexOf(u'"');
    QString text;
    QStringList words;
    if (quote >= 0) {
        // The line must end in a quote, and at least two characters must run from the first quote
        // on. A lone quote is refused, while "" gives an empty text.
        if (!trimmed.endsWith(u'"') || trimmed.size() - quote < 2)
            return std::nullopt;
        // This drops the first quote and the final character. For pick adult "Ванна", the quote is
        // at 11 and the text is the 5 characters after it.
        text = trimmed.mid(quote + 1, trimmed.size() - quote - 2);
        words = trimmed.left(quote).split(u' ', Qt::SkipEmptyParts);
    } else {
        words = trimmed.split(u' ', Qt::SkipEmptyParts);
    }
    Action a;
    // QStringList::value gives an empty string past the end, so an empty line reaches the isEmpty
    // check instead of failing here.
    if (words.value(0) == QLatin1String("busy")) {
        a.busy = true;
        words.removeFirst();
    }
    if (words.isEmpty())
        return std::nullopt;
    const int kind = indexOf(kKindNames, words[0]);
    if (kind < 0)
        return std::nullopt;
    a.kind = Kind(kind);
    const QString second = words.value(1);
    // Only the last word is looked at. "cards-nav Delete yes" gives true, and a missing or
    // different last word gives false.
    const bool yes = words.value(words.size() - 1) == QLatin1String("yes");
    switch (a.kind) {
    case Kind::TypeCell:
    case Kind::TypeCard:
    case Kind::PriceCell:
        // Exactly the kind and the field may stand before the quote. The text may be empty, but
        // the quote must be present.
        if (words.size() != 2 || quote < 0)
            return std::nullopt;
        a.field = second;
        a.text = text;
        return a;
    case Kind::CardsNav:
    case Kind::RowsNav:
    case Kind::PriceNav: {
        const int b = indexOf(kButtonNames, second);
        if (b < 0)
            return std::nullopt;
        a.button = Button(b);
        a.answer = yes;
        return a;
    }
    case Kind::ClickRow:
    case Kind::PriceClickRow: {
        bool ok = false;
        // An empty or non-numeric second word fails toInt and gives nullopt. Negative numbers are
        // accepted.
        a.row = second.toInt(&ok);
        return ok ? std::optional<Action>(a) : std::nullopt;
    }
    case Kind::GridKey:
    case Kind::PriceKey: {
        const int k = indexOf(kKeyNames, second);
        if (k < 0)
            return std::nullopt;
        a.key = GridKey(k);
        a.answer = yes;
        return a;
    }
    case Kind::Pick:
    case Kind::TypedPick:
        // TypedPick must have exactly three words (kind, list, enter/escape). Pick does not check
        // its word count.
        if (quote < 0 || (second != QLatin1String("adult") && second != QLatin1String("children")))
            return std::nullopt;
        if (a.kind == Kind::TypedPick) {
            const QString end = words.value(2);
            if (words.size() != 3 ||
                (end != QLatin1String("enter") && end != QLatin1String("escape")))
                return std::nullopt;
            a.answer = end == QLatin1String("enter");
        }
        a.children = second == QLatin1String("children");
        a.text = text;
        return a;
    default:
        // The three plain kinds take no further words, so anything after the name makes the line
        // unreadable.
        return words.size() == 1 ? std::optional<Action>(a) : std::nullopt;
    }
}

std::vector<Action> parseAll(const QStringList& lines) {
    std::vector<Action> out;
    // Unreadable lines are skipped silently, so the result can be shorter than the input.
    for (const QString& line : lines)
        if (const auto a = parse(line))
            out.push_back(*a);
    return out;
}

QStringList toLines(const std::vector<Action>& actions) {
    QStringList lines;
    for (const Action& a : actions)
        lines << a.toText();
    return lines;
}

// Writes the same line toText gives, so a printed action is a line parse accepts.
void PrintTo(const Action& a, std::ostream* os) {
    *os << a.toText().toStdString();
}

} // namespace frontdesk
