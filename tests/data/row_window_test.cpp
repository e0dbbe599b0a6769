#include "data/row_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using data::RowWindow;
using data::StoredRow;
using data::Value;

namespace {

// A row with one value, telling which version of it the window holds.
StoredRow row(std::int64_t id, const char* version = "read") {
    StoredRow r;
    r.key.rowId = id;
    r.values = {Value::text(QString::fromLatin1(version))};
    return r;
}

// A window holding rows of these ids from index start on.
RowWindow window(std::optional<int> count, int start, const QVector<std::int64_t>& ids) {
    RowWindow w;
    if (count)
        w.setCount(*count);
    QVector<StoredRow> rows;
    for (const std::int64_t id : ids)
        rows << row(id);
    w.hold(start, rows);
    return w;
}

// The ids held from index start on, up to the first index not held.
QVector<std::int64_t> heldIds(const RowWindow& w, int start) {
    QVector<std::int64_t> ids;
    for (int i = start; w.at(i); ++i)
        ids << w.at(i)->key.rowId;
    return ids;
}

} // namespace

TEST(RowWindowTest, FindsRowsByIndexOnlyWithinWhatItHolds) {
    const RowWindow w = window(std::nullopt, 5, {10, 11, 12});
    EXPECT_EQ(w.at(4), nullptr);
    ASSERT_NE(w.at(5), nullptr);
    EXPECT_EQ(w.at(5)->key.rowId, 10);
    ASSERT_NE(w.at(7), nullptr);
    EXPECT_EQ(w.at(7)->key.rowId, 12);
    EXPECT_EQ(w.at(8), nullptr);

    struct {
        int from, to;
        bool held;
    } const spans[] = {{5, 8, true}, {6, 7, true}, {4, 6, false}, {7, 9, false}, {0, 3, false}};
    for (const auto& s : spans)
        EXPECT_EQ(w.holds(s.from, s.to), s.held) << s.from << ".." << s.to;

    // Rows read and found to be none still count as read: the span is asked
    // for again only when it reaches past them.
    const RowWindow empty = window(std::nullopt, 3, {});
    EXPECT_TRUE(empty.holds(3, 3));
    EXPECT_FALSE(empty.holds(3, 4));
    EXPECT_EQ(empty.at(3), nullptr);

    EXPECT_FALSE(RowWindow().holds(0, 0)) << "nothing read yet";
}

TEST(RowWindowTest, DroppingRowsKeepsTheCountAndClearingForgetsBoth) {
    RowWindow w = window(8, 0, {1, 2, 3});
    w.dropRows();
    EXPECT_EQ(w.count(), 8);
    EXPECT_EQ(w.at(0), nullptr);
    EXPECT_FALSE(w.holds(0, 1));

    w = window(8, 0, {1, 2, 3});
    w.clear();
    EXPECT_EQ(w.count(), std::nullopt);
    EXPECT_EQ(w.at(0), nullptr);
    EXPECT_EQ(w.place(row(2), false), std::nullopt) << "without a count nothing is placed";
}

TEST(RowWindowTest, ReplacesOnlyARowItHolds) {
    RowWindow w = window(std::nullopt, 2, {10, 11});
    EXPECT_TRUE(w.replace(3, row(11, "again")));
    EXPECT_EQ(w.at(3)->values.front().asText(), QStringLiteral("again"));
    EXPECT_FALSE(w.replace(4, row(12, "again")));
    EXPECT_FALSE(w.replace(1, row(9, "again")));
    EXPECT_EQ(heldIds(w, 2), (QVector<std::int64_t>{10, 11}));
    EXPECT_EQ(w.at(4), nullptr);
}

// ------------------------------------------------------- placing a written row

namespace {

// A window of rows that follow their ids, and a row written: where it is
// placed, and what the window then holds.
struct PlaceCase {
    const char* name;
    std::optional<int> count;
    int start;
    QVector<std::int64_t> held;
    std::int64_t id;
    bool inserted;
    std::optional<int> index; // none: not placed, and the window is cleared
    QVector<std::int64_t> after = {};
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

class RowWindowPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(RowWindowPlaceTest, PlacesTheRowWhereItsIdStandsOrForgetsEverything) {
    const PlaceCase& c = GetParam();
    RowWindow w = window(c.count, c.start, c.held);
    const std::optional<int> index = w.place(row(c.id, "written"), c.inserted);
    EXPECT_EQ(index, c.index);
    if (!c.index) {
        EXPECT_EQ(w.count(), std::nullopt);
        EXPECT_EQ(w.at(c.start), nullptr);
        return;
    }
    const int start = c.count == 0 ? 0 : c.start;
    EXPECT_EQ(heldIds(w, start), c.after);
    EXPECT_EQ(w.count(), *c.count + (c.inserted ? 1 : 0));
    ASSERT_NE(w.at(*index), nullptr);
    EXPECT_EQ(w.at(*index)->key.rowId, c.id);
    EXPECT_EQ(w.at(*index)->values.front().asText(), QStringLiteral("written"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowWindowPlaceTest,
    ::testing::Values(
        // The whole range held: every id has its place.
        PlaceCase{"Whole_NewFirst", 3, 0, {2, 5, 9}, 1, true, 0, {1, 2, 5, 9}},
        PlaceCase{"Whole_NewBetween", 3, 0, {2, 5, 9}, 6, true, 2, {2, 5, 6, 9}},
        PlaceCase{"Whole_NewLast", 3, 0, {2, 5, 9}, 12, true, 3, {2, 5, 9, 12}},
        PlaceCase{"Whole_Rewritten", 3, 0, {2, 5, 9}, 5, false, 1, {2, 5, 9}},
        PlaceCase{"Whole_RewrittenNotHeld", 3, 0, {2, 5, 9}, 6, false, std::nullopt},
        // An empty range: a new row is the only one.
        PlaceCase{"Empty_New", 0, 4, {}, 7, true, 0, {7}},
        PlaceCase{"Empty_Rewritten", 0, 4, {}, 7, false, std::nullopt},
        // The first rows of a longer range: beyond the last held, the place
        // is unknown.
        PlaceCase{"Head_NewBetween", 10, 0, {2, 5, 9}, 7, true, 2, {2, 5, 7, 9}},
        PlaceCase{"Head_NewBeforeFirst", 10, 0, {2, 5, 9}, 1, true, 0, {1, 2, 5, 9}},
        PlaceCase{"Head_NewBeyond", 10, 0, {2, 5, 9}, 12, true, std::nullopt},
        // The last rows: before the first held, the place is unknown; the
        // index counts from where the window starts.
        PlaceCase{"Tail_NewBetween", 10, 7, {2, 5, 9}, 6, true, 9, {2, 5, 6, 9}},
        PlaceCase{"Tail_NewLast", 10, 7, {2, 5, 9}, 12, true, 10, {2, 5, 9, 12}},
        PlaceCase{"Tail_NewBefore", 10, 7, {2, 5, 9}, 1, true, std::nullopt},
        // Rows from the middle: only strictly between the ends held.
        PlaceCase{"Middle_NewBetween", 10, 3, {4, 8}, 6, true, 4, {4, 6, 8}},
        PlaceCase{"Middle_RewrittenEnd", 10, 3, {4, 8}, 8, false, std::nullopt},
        PlaceCase{"Middle_NewAfter", 10, 3, {4, 8}, 9, true, std::nullopt},
        // Nothing to go by.
        PlaceCase{"CountUnknown", std::nullopt, 0, {2, 5, 9}, 6, true, std::nullopt},
        PlaceCase{"NoRowsRead", 10, 0, {}, 6, true, std::nullopt}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });
