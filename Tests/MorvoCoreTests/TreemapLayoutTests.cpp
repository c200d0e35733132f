/*
 * Tests TreemapLayout::rectangles, which takes weighted items and a bounding rectangle and returns
 * one tile per usable item. The tests check that it returns nothing for unusable input and gives
 * exact strip layouts on small cases. They also check that it orders tiles heaviest first with
 * ties kept in input order, and that it drops items whose share is too small to represent. A
 * seeded random property test then checks that tiles stay inside the bounds, do not overlap, cover
 * the area and keep the weight order.
 */
#include "MorvoCore/TreemapLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

using namespace morvo;

namespace {

// Infinity and NaN are fed both as weights and as rectangle coordinates, so rejection is exercised
// on each input.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Ids come from the vector's size before each push, so the weights {3, 1} give "item0" with 3 and
// "item1" with 1, in list order.
std::vector<TreemapItem> weighted(std::initializer_list<double> weights) {
    std::vector<TreemapItem> items;
    for (double w : weights) items.push_back({"item" + std::to_string(items.size()), w});
    return items;
}

}  // namespace

TEST(TreemapLayout, NothingToLayOutGivesNoRectangles) {
    struct Case {
        const char* what;
        std::vector<TreemapItem> items;
        Rect rect;
    };
    const Rect good{0, 0, 100, 100};
    // In the overflow case each side is finite, but 1e200 × 1e200 = 1e400 exceeds the largest
    // double (about 1.8e308), so the area is infinite and no tiles come back.
    const std::vector<Case> cases = {
        {"no items", {}, good},
        {"only unusable weights", weighted({0, -1, inf, -inf, notANumber}), good},
        {"zero width", weighted({1}), {0, 0, 0, 100}},
        {"zero height", weighted({1}), {0, 0, 100, 0}},
        {"infinite origin", weighted({1}), {inf, 0, 100, 100}},
        {"not-a-number origin", weighted({1}), {0, notANumber, 100, 100}},
        {"infinite size", weighted({1}), {0, 0, inf, 100}},
        {"not-a-number size", weighted({1}), {0, 0, 100, notANumber}},
        {"area overflows", weighted({1}), {0, 0, 1e200, 1e200}},
    };
    for (const Case& c : cases) EXPECT_TRUE(TreemapLayout::rectangles(c.items, c.rect).empty()) << c.what;
}

TEST(TreemapLayout, LaysOutStripsAlongTheShorterSide) {
    struct Case {
        const char* what;
        std::vector<TreemapItem> items;
        Rect rect;
        std::vector<TreemapRectangle> expected;
    };
    // Worked case: a 400×100 bounds with weights 3 and 1 gives item0 3/4 of 40000 = 30000, a
    // column 300 wide and 100 high. In the equal-weights square, item0 alone in a column would be
    // 50×100 (ratio 2); adding item1 makes two 100×50 tiles (ratio 2 again), so the strip takes
    // both. The negative-width case expects an origin of x = 400 + (−400) = 0.
    const std::vector<Case> cases = {
        {"single item takes the whole rectangle", weighted({7}), {10, 20, 30, 40}, {{"item0", {10, 20, 30, 40}}}},
        {"wide: a column at the left, the rest beside it",
         weighted({3, 1}),
         {0, 0, 400, 100},
         {{"item0", {0, 0, 300, 100}}, {"item1", {300, 0, 100, 100}}}},
        {"square: the first strip is a column",
         weighted({3, 1}),
         {0, 0, 100, 100},
         {{"item0", {0, 0, 75, 100}}, {"item1", {75, 0, 25, 100}}}},
        {"tall: the first strip is a row at the top",
         weighted({3, 1}),
         {0, 0, 100, 400},
         {{"item0", {0, 0, 100, 300}}, {"item1", {0, 300, 100, 100}}}},
        {"equal ratios grow the strip; lighter item listed last",
         weighted({1, 1}),
         {0, 0, 100, 100},
         {{"item0", {0, 0, 100, 50}}, {"item1", {0, 50, 100, 50}}}},
        {"negative width counts as its absolute value",
         weighted({3, 1}),
         {400, 0, -400, 100},
         {{"item0", {0, 0, 300, 100}}, {"item1", {300, 0, 100, 100}}}},
        {"heaviest first whatever the input order; bad weights dropped",
         {{"small", 1}, {"zero", 0}, {"big", 3}, {"notANumber", notANumber}},
         {0, 0, 400, 100},
         {{"big", {0, 0, 300, 100}}, {"small", {300, 0, 100, 100}}}},
    };
    // Comparison is exact, so every expected value here divides evenly.
    for (const Case& c : cases) EXPECT_EQ(TreemapLayout::rectangles(c.items, c.rect), c.expected) << c.what;
}

TEST(TreemapLayout, EqualWeightsKeepInputOrder) {
    // Both weight-5 items come first in input order (a, e), then the weight-2 items in input order
    // (c, b, d).
    std::vector<TreemapItem> items = {{"c", 2}, {"a", 5}, {"b", 2}, {"d", 2}, {"e", 5}};
    auto rects = TreemapLayout::rectangles(items, {0, 0, 300, 200});
    std::vector<std::string> ids;
    for (const auto& r : rects) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "e", "c", "b", "d"}));

    // Many items (the large-input sort), few distinct weights: heaviest first, ties in input order.
    // Whole numbers leave most of the mantissa unused; tenths, some of them one step up, use all
    // of it down to the last bit.
    std::mt19937 random(3);
    // Base weights are 1 to 4 times 2^0, 2^20 or 2^40, which gives twelve distinct values. In the
    // tenths pass, a third of the items are nudged one ulp upward, so nearly equal weights differ
    // only in the last bit and must still sort exactly.
    for (const bool tenths : {false, true}) {
        std::vector<TreemapItem> many;
        for (int k = 0; k < 3000; ++k) {
            const double w = std::ldexp(1.0 + random() % 4, static_cast<int>(random() % 3) * 20);
            const double tenth = random() % 3 == 0 ? std::nextafter(w / 10, 1e300) : w / 10;
            many.push_back({std::to_string(k), tenths ? tenth : w});
        }
        std::vector<TreemapItem> expected = many;
        // A descending stable sort of the same items is the reference order: heaviest first, ties
        // in input order.
        std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.weight > b.weight; });
        rects = TreemapLayout::rectangles(many, {0, 0, 1e6, 1e6});
        // Equal sizes mean no item in this run lost its tile.
        ASSERT_EQ(rects.size(), expected.size());
        for (std::size_t k = 0; k < rects.size(); ++k)
            ASSERT_EQ(rects[k].id, expected[k].id) << k << " tenths " << tenths;
    }
}

TEST(TreemapLayout, ItemThatUnderflowsGetsNoRectangleAndOthersStillFill) {
    // The total is 1.5e300, so tiny's share is about 6.7e-601 of 5400. That is far below the
    // smallest double, so tiny's area is zero and it is skipped. Huge and half split 5400 in the
    // ratio 2:1, giving 3600 and 1800.
    auto rects = TreemapLayout::rectangles({{"huge", 1e300}, {"tiny", 1e-300}, {"half", 5e299}}, {0, 0, 90, 60});
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].id, "huge");
    EXPECT_EQ(rects[1].id, "half");
    double area = 0;
    for (const auto& r : rects) area += r.rect.width * r.rect.height;
    EXPECT_NEAR(area, 90.0 * 60.0, 1e-9);
}

// Random weights and rectangles: the tiles stay inside, never overlap, cover the area and come
// heaviest first.
TEST(TreemapLayout, TilesPartitionTheRectangle) {
    // Fixed seeds make any failing round reproducible.
    std::mt19937_64 random(7);
    // Lognormal draws are positive, so after ceil every weight is a whole number of at least 1,
    // spread over several orders of magnitude.
    std::lognormal_distribution<double> weight(3.0, 2.0);
    std::uniform_real_distribution<double> extent(1.0, 2000.0);
    std::uniform_int_distribution<int> count(1, 600);
    for (int round = 0; round < 60; ++round) {
        std::vector<TreemapItem> items;
        const int n = count(random);
        for (int k = 0; k < n; ++k) items.push_back({"i" + std::to_string(k), std::ceil(weight(random))});
        // Origins fall in [−999, 1000) and sides in [1, 2000), so negative coordinates are
        // covered.
        const Rect bounds{extent(random) - 1000, extent(random) - 1000, extent(random), extent(random)};
        const auto rects = TreemapLayout::rectangles(items, bounds);
        ASSERT_EQ(rects.size(), items.size()) << "round " << round;

        const double total = bounds.width * bounds.height;
        // Overlap and coverage tolerances scale with the bounds' area; edge checks use a fixed
        // 1e-6.
        const double eps = total * 1e-9;
        std::map<std::string, double> weightOf;
        for (const auto& item : items) weightOf[item.id] = item.weight;
        double area = 0;
        for (std::size_t k = 0; k < rects.size(); ++k) {
            const Rect& r = rects[k].rect;
            area += r.width * r.height;
            EXPECT_GE(r.width, 0);
            EXPECT_GE(r.height, 0);
            EXPECT_GE(r.x, bounds.x - 1e-6);
            EXPECT_GE(r.y, bounds.y - 1e-6);
            EXPECT_LE(r.x + r.width, bounds.x + bounds.width + 1e-6);
            EXPECT_LE(r.y + r.height, bounds.y + bounds.height + 1e-6);
            if (k > 0) {
                // Ids "i0", "i1", … are unique, so the map holds every item's weight.
                EXPECT_GE(weightOf[rects[k - 1].id], weightOf[rects[k].id]);
            }
            for (std::size_t m = 0; m < k; ++m) {
                const Rect& o = rects[m].rect;
                // dx and dy are the overlap extents and go negative when tiles are apart. Shared
                // edges and rounding slivers pass, because an overlap counts only when both
                // extents exceed 1e-6 and the area exceeds eps.
                const double dx = std::min(r.x + r.width, o.x + o.width) - std::max(r.x, o.x);
                const double dy = std::min(r.y + r.height, o.y + o.height) - std::max(r.y, o.y);
                EXPECT_FALSE(dx > 1e-6 && dy > 1e-6 && dx * dy > eps)
                    << rects[m].id << " overlaps " << rects[k].id << " in round " << round;
            }
        }
        // Together with containment and no overlap, a matching sum shows the tiles cover the
        // bounds.
        EXPECT_NEAR(area, total, total * 1e-9) << "round " << round;
    }
}
