/*
 * Pins the edge cases of small value helpers: box contact and emptiness, the order of composed
 * maps, bytes outside a-z, and vectors too short to have a direction.
 */
#include "core/document/value_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ov {
namespace {

TEST(ValueHelpersTest, BoxesIntersectWhenTheyTouchAndNeverWhenEmpty) {
    const Aabb2 unit{0, 0, 1, 1};
    EXPECT_TRUE(unit.intersects(Aabb2{1, 1, 2, 2}));  // corner contact
    EXPECT_TRUE(unit.intersects(Aabb2{1, 0, 2, 1}));  // edge contact
    EXPECT_FALSE(unit.intersects(Aabb2{1.5, 0, 2, 1}));
    EXPECT_FALSE(unit.intersects(Aabb2{0, 1.5, 1, 2}));
    EXPECT_FALSE(unit.intersects(Aabb2{0, -2, 1, -1.5}));
    const Aabb2 empty;
    EXPECT_FALSE(empty.intersects(empty));
    EXPECT_FALSE(empty.intersects(unit));
    EXPECT_FALSE(unit.intersects(empty));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Ordered comparisons with NaN are false, so a test that only looked for a separating gap
    // would find none and report an intersection.
    EXPECT_FALSE(unit.intersects(Aabb2{nan, 0, 1, 1}));
    EXPECT_FALSE((Aabb2{0, 0, 1, nan}).intersects(unit));
}

TEST(ValueHelpersTest, ComposeAppliesTheRightMapFirst) {
    const AffineFunction2D identity;
    const AffineFunction2D g{{3, -2}, {0.5, 1}, {-1, 2}};
    EXPECT_EQ(compose(identity, g), g);
    EXPECT_EQ(compose(g, identity), g);
    // The fields are the origin, then the images of the x and y axes.
    const AffineFunction2D rotate90{{0, 0}, {0, 1}, {-1, 0}};
    const AffineFunction2D shift{{10, 0}, {1, 0}, {0, 1}};
    // Rotation takes (1, 0) to (0, 1), then the shift gives (10, 1); shifting first gives (11, 0),
    // which rotates to (0, 11).
    EXPECT_EQ(compose(shift, rotate90).apply({1, 0}), (Vec2{10, 1}));
    EXPECT_EQ(compose(rotate90, shift).apply({1, 0}), (Vec2{0, 11}));
}

TEST(ValueHelpersTest, UpperAsciiLeavesEveryOtherByte) {
    EXPECT_EQ(upperAscii("layer-a \xC3\xA9 b"), "LAYER-A \xC3\xA9 B");
    EXPECT_EQ(upperAscii("`az{AZ@"), "`AZ{AZ@");  // the bytes next to the letter ranges stay
    EXPECT_EQ(upperAscii(""), "");
}

TEST(ValueHelpersTest, NormalizedGivesUnitVectorsOrZero) {
    const Vec2 v = normalized({3, 4});
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.y, 0.8);
    // Length 1e-16 counts as zero but 2e-15 below still normalizes, so the cutoff lies between
    // them.
    EXPECT_EQ(normalized({1e-16, 0}), (Vec2{0, 0}));
    EXPECT_EQ(normalized({0, 0}), (Vec2{0, 0}));
    EXPECT_EQ(normalized({std::numeric_limits<double>::quiet_NaN(), 1}), (Vec2{0, 0}));
    EXPECT_EQ(normalized({0, -2e-15}), (Vec2{0, -1}));
}

}  // namespace
}  // namespace ov
