#pragma once

#include "front_desk_actions.h"

#include <QString>

#include <optional>
#include <vector>

// Runs sequences of a front-desk user's actions on the real windows and on
// the model side by side, and says where they first part.
namespace frontdesk {

struct Failure {
    int step = 0; // index of the action after which they parted
    QString what;
};

struct Run {
    std::vector<Action> actions; // as taken, the closing of the main window last
    std::optional<Failure> failure;
};

// A sequence of `length` random actions from a seed, chosen as it goes from
// what the windows offer at each step, then the main window closed.
Run runRandom(unsigned seed, int length);

// Runs a given sequence; actions that cannot be taken at their step are
// skipped, by the windows and by the model alike.
std::optional<Failure> replay(const std::vector<Action>& actions);

// A shorter sequence that still fails, found by leaving actions out.
std::vector<Action> shrink(std::vector<Action> actions);

} // namespace frontdesk
