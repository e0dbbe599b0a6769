#pragma once

#include <QString>

// A clinic database of realistic size for benchmarks: 100 000 cards
// numbered 1 to 100 000 and named as a register names its patients
// ("Кузнецова А. Б."), 2 000 000 assignments (20 per card, the cards
// interleaved as they arrive over time, one in five at the children's
// rate), a price list of 500 items "Процедура 1".. with both prices, and a
// children's list of its first 100 names.
namespace bench {

constexpr int kCards = 100000;
constexpr int kAssignments = 2000000;
constexpr int kPriceList = 500;
constexpr int kChildrensList = 100;

// The database file in dir, generated on first use and kept there (it takes
// a while to make); generation goes through a temporary name, so an
// interrupted run never leaves a half-filled file behind.
QString clinicBenchDatabase(const QString& dir);

} // namespace bench
