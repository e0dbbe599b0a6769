/*
 * Runs each user action on the real windows and on the model in lockstep, and compares them after
 * every action. Generator draws each next action from a seeded engine, weighted by whether the
 * price list is open, and keeps only those the model calls applicable. step performs the action on
 * the windows first, hands the model the button state the windows reported, then compares error
 * boxes, the card and rows shown, the stored tables and the cursors. runRandom and replay both
 * build fresh windows and model from the standard starting data, and shrink calls replay
 * repeatedly to cut a failing sequence down.
 */
#include "edit_paths.h"

#include "front_desk_driver.h"
#include "front_desk_model.h"

#include <functional>
#include <random>

namespace frontdesk {

namespace {

// Values a user types, by field: valid ones, so that every difference
// between the windows and the model is one of the edit paths.
const QStringList& valuesFor(const QString& field) {
    // Every field that priceColumns() or mainColumns() can return needs an entry here, because
    // at() throws std::out_of_range for a missing key.
    static const std::map<QString, QStringList> values = {
        {QStringLiteral("Naim"), {"Грязи", "Душ Шарко", "Массаж"}},
        {QStringLiteral("Date_p"), {"15.11.2009", "01.12.09"}},
        {QStringLiteral("Cena_v"), {"150", "99,5", "999"}},
        {QStringLiteral("Cena_d"), {"75", "12,5"}},
        {QStringLiteral("N_kurs"), {"1024", "77", "2048", ""}},
        {QStringLiteral("Fio"), {"Ким А.", "Петров П. П.", ""}},
        {QStringLiteral("Nom"), {"5", "7"}},
        {QStringLiteral("Mask"), {"p", "y"}},
    };
    return values.at(field);
}

class Generator {
public:
    // The presses made into a held table are drawn apart, so that a seed
    // takes the same steps with them as without.
    explicit Generator(unsigned seed) : m_rng(seed), m_held(~seed) {}

    // Each rejected candidate still consumes draws from m_rng, so the actions a seed produces
    // depend on the model's applicable() answers as well as on the seed.
    Action next(const FrontDesk& m) {
        for (;;) {
            Action a = candidate(m);
            if (!m.applicable(a))
                continue;
            if ((a.kind == Kind::CardsNav || a.kind == Kind::RowsNav) &&
                std::uniform_int_distribution<int>(0, 99)(m_held) < 20) {
                Action held = a;
                held.busy = true;
                if (m.applicable(held))
                    return held;
            }
            return a;
        }
    }

private:
    // Gives a value from 0 to n - 1, so n must be at least 1. For example, below(10) gives 0 to 9.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    bool chance(int percent) { return below(100) < percent; }
    // The list must not be empty, because below(0) would form an invalid range.
    template <class List> auto oneOf(const List& list) { return list[below(int(list.size()))]; }

    Action candidate(const FrontDesk& m) {
        // Answer, button and key are drawn for every candidate, whatever kind is chosen later, so
        // each candidate uses the same draws up to this point.
        Action a;
        a.answer = chance(60);
        a.button = Button(below(10));
        a.key = GridKey(below(4));
        if (m.priceListOpen()) {
            // With the price list open, the weights out of ten are: cell 3, navigation 2, row
            // click 1, key 2 and closing 2.
            switch (below(10)) {
            case 0:
            case 1:
            case 2:
                a.kind = Kind::PriceCell;
                a.field = oneOf(FrontDesk::priceColumns());
                a.text = oneOf(valuesFor(a.field));
                return a;
            case 3:
            case 4:
                a.kind = Kind::PriceNav;
                return a;
            case 5:
                a.kind = Kind::PriceClickRow;
                // Ranges up to rowCount inclusive, one past the last row. With 3 rows it gives 0
                // to 3.
                a.row = below(m.priceList().rowCount() + 1);
                return a;
            case 6:
            case 7:
                a.kind = Kind::PriceKey;
                return a;
            default:
                a.kind = Kind::ClosePriceList;
                return a;
            }
        }
        // On the main window, the weights out of twenty are: cell 4, card field 2, card navigation
        // 2, row navigation 3, row click 2, grid key 2, typed pick 1, pick 2 and opening the price
        // list 2.
        switch (below(20)) {
        case 0:
        case 1:
        case 2:
        case 3:
            a.kind = Kind::TypeCell;
            a.field = oneOf(FrontDesk::mainColumns());
            a.text = oneOf(valuesFor(a.field));
            return a;
        case 4:
        case 5:
            a.kind = Kind::TypeCard;
            a.field = chance(60) ? QStringLiteral("N_kurs") : QStringLiteral("Fio");
            a.text = oneOf(valuesFor(a.field));
            return a;
        case 6:
        case 7:
            a.kind = Kind::CardsNav;
            return a;
        case 8:
        case 9:
        case 10:
            a.kind = Kind::RowsNav;
            return a;
        case 11:
        case 12:
            a.kind = Kind::ClickRow;
            a.row = below(m.assignments().rowCount() + 1);
            return a;
        case 13:
        case 14:
            a.kind = Kind::GridKey;
            return a;
        case 15: {
            a.kind = Kind::TypedPick;
            a.children = chance(35);
            const QStringList items = a.children ? m.childrenItems() : m.adultItems();
            // A fixed one-letter fallback stands in when there are no items to start the text
            // from.
            const QString item = items.isEmpty() ? QStringLiteral("я") : oneOf(items);
            // Otherwise the text is the lowercased first one to three letters of an item. For
            // example, "Массаж" with below(3) = 1 gives "ма". In one draw in five it is instead a
            // fixed text.
            a.text = chance(20) ? QStringLiteral("яж") : item.left(1 + below(3)).toLower();
            return a;
        }
        case 16:
        case 17: {
            a.kind = Kind::Pick;
            a.children = chance(35);
            const QStringList items = a.children ? m.childrenItems() : m.adultItems();
            // An empty text is chosen in 15 percent of draws, and always when the list is empty.
            a.text = chance(15) || items.isEmpty() ? QString() : oneOf(items);
            return a;
        }
        default:
            a.kind = Kind::OpenPriceList;
            return a;
        }
    }

    std::mt19937 m_rng;
    std::mt19937 m_held;
};

// One step on both sides; what differs afterwards, if anything. Whatever the
// model says, the card the windows show and the rows they show and write
// belong together: the grid shows the card's rows only, and a row the step
// wrote is one of the card shown before it or after it.
std::optional<QString> step(FrontDesk& model, FrontDeskDriver& windows, const Action& a) {
    // The card and the oper rows are read before perform() because they cannot be recovered once
    // the action has run.
    const QString cardBefore = windows.cardNumber();
    const QStringList operBefore = windows.dump(model.oper());
    const FrontDeskDriver::Outcome seen = windows.perform(a);
    if (!seen.problem.isEmpty())
        return seen.problem;
    // The model follows whatever button state the windows actually reported, rather than working
    // it out itself.
    const QStringList expected = model.apply(a, seen.buttonEnabled);
    QStringList diffs;
    if (seen.errors != expected)
        diffs << QStringLiteral("error boxes: shown [%1], expected [%2]")
                     .arg(seen.errors.join(QLatin1String(" / ")),
                          expected.join(QLatin1String(" / ")));
    // The card and rows on screen are only checked while the main window is still open.
    if (!model.mainClosed()) {
        const QString cardAfter = windows.cardNumber();
        const QStringList other = windows.rowsOfOtherCards();
        if (!other.isEmpty())
            diffs << QStringLiteral("the grid shows rows of other cards than %1: %2")
                         .arg(cardAfter, other.join(QLatin1String(", ")));
        const QStringList operAfter = windows.dump(model.oper());
        QStringList written;
        // The rows in only one of the two dumps are the ones this step wrote. A changed row shows
        // up once from each side.
        for (const QString& line : operBefore)
            if (!operAfter.contains(line))
                written << line;
        for (const QString& line : operAfter)
            if (!operBefore.contains(line))
                written << line;
        for (const QString& line : written) {
            // The second '|'-separated field is the card number. For example, "a|b|c" gives "b".
            const QString card = line.section(u'|', 1, 1);
            if (card != cardBefore && card != cardAfter)
                diffs << QStringLiteral("a row of card %1 written while the window showed %2, "
                                        "then %3: %4")
                             .arg(card, cardBefore, cardAfter, line);
        }
    }
    // The stored tables are compared even after the main window has closed, because closing can
    // write rows.
    for (const Table* t : {&model.fam(), &model.oper(), &model.proc()}) {
        const QStringList stored = windows.dump(*t);
        if (stored != t->dump())
            diffs << QStringLiteral("%1 stored:\n    %2\n  expected:\n    %3")
                         .arg(t->name, stored.join(QLatin1String("\n    ")),
                              t->dump().join(QLatin1String("\n    ")));
        // An oper row whose card is NULL is reported even when the model stores the same row.
        if (t->name == QLatin1String("oper"))
            for (const QString& line : stored)
                if (line.section(u'|', 1, 1) == QLatin1String("NULL"))
                    diffs << QStringLiteral("an assignment without a card: ") + line;
    }
    if (!model.mainClosed() && windows.cursors() != cursorsOf(model))
        diffs << QStringLiteral("cursors: windows %1, model %2")
                     .arg(windows.cursors(), cursorsOf(model));
    if (diffs.isEmpty())
        return std::nullopt;
    return diffs.join(u'\n');
}

Action closeMain() {
    Action a;
    a.kind = Kind::CloseMain;
    return a;
}

Action closePriceList() {
    Action a;
    a.kind = Kind::ClosePriceList;
    return a;
}

} // namespace

Run runRandom(unsigned seed, int length) {
    Run run;
    const StartingData start = StartingData::standard();
    FrontDeskDriver windows(start);
    FrontDesk model(start);
    model.setDatabase(windows.location(), ScratchDatabase::onServer());
    Generator generate(seed);
    // The loop runs length + 2 passes. With length 40, passes 0 to 39 are random, pass 40 closes
    // the price list if it is open and otherwise the main window, and pass 41 closes the main
    // window.
    for (int i = 0; i <= length + 1; ++i) {
        Action a = i < length ? generate.next(model)
                              : (model.priceListOpen() ? closePriceList() : closeMain());
        if (!model.applicable(a))
            break;
        run.actions.push_back(a);
        if (auto what = step(model, windows, a)) {
            // The step is the index of the action just pushed, which is the last one in
            // run.actions.
            run.failure = Failure{int(run.actions.size()) - 1, *what};
            return run;
        }
        if (model.mainClosed())
            break;
    }
    return run;
}

// Skipped actions still count as indexes, so Failure::step indexes into the given vector.
std::optional<Failure> replay(const std::vector<Action>& actions) {
    const StartingData start = StartingData::standard();
    FrontDeskDriver windows(start);
    FrontDesk model(start);
    model.setDatabase(windows.location(), ScratchDatabase::onServer());
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (!model.applicable(actions[i]))
            continue;
        if (auto what = step(model, windows, actions[i]))
            return Failure{int(i), *what};
    }
    return std::nullopt;
}

std::vector<Action> shrink(std::vector<Action> actions) {
    // First cuts everything after the first failing step. A sequence that does not fail is kept
    // whole.
    if (const auto f = replay(actions))
        actions.resize(std::size_t(f->step) + 1);
    // Leave out chunks, halving their size, while the sequence still fails.
    for (std::size_t chunk = actions.size() / 2; chunk >= 1; chunk /= 2) {
        // After each chunk that is removed, the scan restarts from the front at the same size.
        // Only when no chunk can go does the size halve, down to 1 and then 0, which ends the
        // loop.
        bool removed = true;
        while (removed) {
            removed = false;
            for (std::size_t from = 0; from + chunk <= actions.size(); from += chunk) {
                std::vector<Action> shorter(actions.begin(), actions.begin() + long(from));
                shorter.insert(shorter.end(), actions.begin() + long(from + chunk), actions.end());
                if (const auto f = replay(shorter)) {
                    // Each shorter sequence is cut again at its own failing step, which may come
                    // earlier.
                    shorter.resize(std::size_t(f->step) + 1);
                    actions = std::move(shorter);
                    removed = true;
                    break;
                }
            }
        }
    }
    return actions;
}

} // namespace frontdesk
