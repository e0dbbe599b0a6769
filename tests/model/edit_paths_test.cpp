// The edit paths of the main window and the price list editor, driven by
// seeded random sequences of a front-desk user's actions and checked step by
// step against a model of what must be stored.
#include "edit_paths.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace frontdesk;

namespace {

// Enough sequences to walk every path many times over, well inside a minute.
constexpr unsigned kSequences = 40;
constexpr int kLength = 40;

std::string failureText(const std::vector<Action>& actions, const Failure& f) {
    return QStringLiteral("after step %1 (%2):\n%3\nsequence:\n  %4")
        .arg(f.step)
        .arg(actions[std::size_t(f.step)].toText(), f.what,
             toLines(actions).mid(0, f.step + 1).join(QLatin1String("\n  ")))
        .toStdString();
}

// Sequences the random runs once found wrong, shrunk to what shows it.
struct Reproduction {
    const char* name;
    QStringList lines;
};

void PrintTo(const Reproduction& r, std::ostream* os) {
    *os << r.name;
}

} // namespace

TEST(EditPathsTest, RandomSequencesStoreWhatTheModelStores) {
    QElapsedTimer clock;
    clock.start();
    for (unsigned seed = 1; seed <= kSequences; ++seed) {
        const frontdesk::Run run = runRandom(seed, kLength);
        ASSERT_FALSE(run.failure) << "seed " << seed << ", "
                                  << failureText(run.actions, *run.failure)
                                  << "\nrun procdesk-explore --seed " << seed << " to shrink it";
    }
    RecordProperty("milliseconds", int(clock.elapsed()));
}

TEST(EditPathsTest, ActionsReadBackFromTheirText) {
    const QStringList lines = {
        "cell Cena_v \"99,5\"",
        "card N_kurs \"\"",
        "cards-nav Delete yes",
        "rows-nav Cancel",
        "click-row 2",
        "grid-key Ctrl+Delete no",
        "pick adult \"Массаж\"",
        "pick children \"\"",
        "price-open",
        "typed-pick adult enter \"мас\"",
        "typed-pick children escape \"г\"",
        "price-cell Naim \"Душ Шарко\"",
        "price-nav Insert",
        "price-click-row 0",
        "price-key Down",
        "price-close",
        "busy cards-nav Next",
        "close",
    };
    EXPECT_EQ(toLines(parseAll(lines)), lines);
    EXPECT_FALSE(parse(QStringLiteral("cell Naim")));
    EXPECT_FALSE(parse(QStringLiteral("rows-nav Sideways")));
    EXPECT_FALSE(parse(QStringLiteral("busy")));
}

class EditPathsReproduction : public ::testing::TestWithParam<Reproduction> {};

TEST_P(EditPathsReproduction, StoresWhatTheModelStores) {
    const std::vector<Action> actions = parseAll(GetParam().lines);
    ASSERT_EQ(int(actions.size()), GetParam().lines.size()) << "every line reads";
    const auto failure = replay(actions);
    EXPECT_FALSE(failure) << failureText(actions, *failure);
}

INSTANTIATE_TEST_SUITE_P(
    Found, EditPathsReproduction,
    ::testing::Values(
        Reproduction{"TypingAfterTheEditedRowsCardChanged",
                     {"cell Naim \"Грязи\"", "cards-nav Insert", "cards-nav First",
                      "cell Naim \"Массаж\"", "cards-nav Next"}},
        Reproduction{"PickAfterAnItemWasDeleted",
                     {"price-open", "price-nav Delete yes", "price-close", "pick adult \"Душ\""}},
        Reproduction{"TypingAgainRightAfterATypedPick",
                     {"price-open", "price-cell Naim \"Грязи\"", "price-close",
                      "typed-pick adult enter \"ван\"", "typed-pick adult enter \"г\""}},
        Reproduction{"TypedPriceThenCancel",
                     {"cell Cena_v \"999\"", "rows-nav Cancel", "click-row 1", "close"}},
        // The next card's rows held: the window stays on the card it shows,
        // and the pick afterwards goes to that card's row.
        Reproduction{"APickAfterANextCardWhoseRowsWereHeld",
                     {"pick adult \"Ванна\"", "busy cards-nav Next", "pick adult \"Массаж\""}},
        // A card number written while the rows are held: none of the rows
        // the card had is shown or changed.
        Reproduction{"APickAfterACardNumberWrittenWhileTheRowsWereHeld",
                     {"card Fio \"Ким А.\"", "card N_kurs \"2048\"", "busy cards-nav Post",
                      "pick adult \"Массаж\""}},
        // Giving up a new row on a card without rows has nothing to read.
        Reproduction{"AnUntouchedNewRowPostedWhileTheRowsAreHeld",
                     {"card N_kurs \"77\"", "grid-key Insert", "busy rows-nav Post"}}),
    [](const auto& info) { return std::string(info.param.name); });
