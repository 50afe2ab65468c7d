// Ruler guides: drags from the rulers, protractor steps, commits, and clipping to the visible box.
#include "core/interaction/ruler_guides.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace ov {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Angles run counterclockwise from the positive x axis, so 90 points along (0, 1). The cosine of a
// rounded pi / 2 is tiny but not zero, so results need a tolerance, not an exact comparison.
Vec2 atDegrees(double deg, double r = 10) {
    const double a = deg * std::numbers::pi / 180;
    return {r * std::cos(a), r * std::sin(a)};
}

TEST(RulerGuidesTest, BeginNeedsTheSwitchAndARealDirection) {
    RulerGuideSystem g;
    EXPECT_FALSE(g.begin(RulerEdge::Top, {0, 0}, {1, 0}));
    g.setEnabled(true);
    EXPECT_FALSE(g.begin(RulerEdge::Top, {0, 0}, {0, 0}));
    // Not exactly zero, yet refused: the check is a minimum length, not a comparison with zero.
    EXPECT_FALSE(g.begin(RulerEdge::Top, {0, 0}, {1e-16, 0}));
    EXPECT_FALSE(g.begin(RulerEdge::Top, {kNaN, 0}, {1, 0}));
    EXPECT_FALSE(g.begin(RulerEdge::Top, {0, 0}, {kInf, 0}));
    EXPECT_FALSE(g.dragging);
    // The length of 3 shows that the ruler direction is normalized: it is stored as (1, 0). The
    // guide direction is that unit vector turned a quarter counterclockwise, (1, 0) to (0, 1), and
    // for the left ruler (0, 1) to (-1, 0).
    ASSERT_TRUE(g.begin(RulerEdge::Top, {1, 2}, {3, 0}));
    EXPECT_EQ(g.drag.direction, (Vec2{0, 1}));  // the top ruler makes vertical guides
    EXPECT_EQ(g.drag.rulerDirection, (Vec2{1, 0}));
    // The earlier drag is still active here; a new begin replaces it without a commit or cancel.
    ASSERT_TRUE(g.begin(RulerEdge::Left, {1, 2}, {0, 1}));
    EXPECT_EQ(g.drag.direction, (Vec2{-1, 0}));
    EXPECT_EQ(g.drag.anchor, (Vec2{1, 2}));
    // Turning guides off ends the drag without a guide.
    g.setEnabled(false);
    EXPECT_FALSE(g.dragging);
    EXPECT_FALSE(g.commit());
    EXPECT_TRUE(g.guides.empty());
}

TEST(RulerGuidesTest, ProtractorStepsOfThePolarIncrement) {
    struct Case {
        const char* name;
        double pointerDeg;  // from the base direction (0, 1)
        double increment;
        bool polar;
        double angle;
    };
    // The angle is the pointer angle divided by the increment, rounded to whole steps and
    // multiplied back. For -100 at 15 that is -6.67, so -7 steps and -105. The two ties belong
    // together: 1.5 and 2.5 both give 2 steps, while rounding halves away from zero would turn the
    // second into 3 steps, or 108.
    const Case cases[] = {
        {"20 degrees at 15", 20, 15, true, 15},
        {"-100 at 15", -100, 15, true, -105},
        {"1.5 steps round up to 2", 90, 60, true, 120},
        {"2.5 steps round to the even 2", 90, 36, true, 72},
        {"increment 0 counts as 0.1", 12.34, 0, true, 12.3},
        {"increment -30 counts as 30", 50, -30, true, 60},
        {"never -180", 179.9, 45, true, 180},
        {"without polar the guide stays", 40, 15, false, 0},
    };
    for (const Case& c : cases) {
        RulerGuideSystem g;
        g.setEnabled(true);
        ASSERT_TRUE(g.begin(RulerEdge::Top, {0, 0}, {1, 0}));
        // The base direction itself lies at 90 degrees, so a pointer 20 degrees from it sits at
        // 110 on the circle around the anchor.
        ASSERT_TRUE(g.update(atDegrees(90 + c.pointerDeg), c.polar, c.increment));
        EXPECT_NEAR(g.drag.angleDeg, c.angle, 1e-9) << c.name;
        const Vec2 expected = atDegrees(90 + c.angle, 1);
        EXPECT_NEAR(g.drag.direction.x, expected.x, 1e-12) << c.name;
        EXPECT_NEAR(g.drag.direction.y, expected.y, 1e-12) << c.name;
    }
    // A pointer on the anchor keeps the base direction even with polar on.
    RulerGuideSystem g;
    g.setEnabled(true);
    g.begin(RulerEdge::Top, {5, 5}, {1, 0});
    ASSERT_TRUE(g.update({5, 5 + 1e-10}, true, 15));
    EXPECT_EQ(g.drag.direction, (Vec2{0, 1}));
    EXPECT_EQ(g.drag.angleDeg, 0.0);
    EXPECT_FALSE(g.update({kNaN, 0}, true, 15));
    // The refused NaN update left the last accepted point in place, so input has to be checked
    // before the drag is written.
    EXPECT_EQ(g.drag.point, (Vec2{5, 5 + 1e-10}));
}

TEST(RulerGuidesTest, CommitsNumberGuidesInOrder) {
    RulerGuideSystem g;
    g.setEnabled(true);
    EXPECT_FALSE(g.commit());
    for (int i = 0; i < 3; ++i) {
        g.begin(RulerEdge::Left, {0, double(i)}, {0, 1});
        g.update({4, double(i)}, false, 15);
        ASSERT_TRUE(g.commit());
    }
    ASSERT_EQ(g.guides.size(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g.guides[i].id, i + 1);
        EXPECT_EQ(g.guides[i].edge, RulerEdge::Left);
        // The guide takes the point of the last update, x = 4, not the anchor at x = 0 where the
        // drag began.
        EXPECT_EQ(g.guides[i].point, (Vec2{4, double(i)}));
    }
    // A degenerate direction refuses the commit, keeps the drag and uses up no id.
    g.begin(RulerEdge::Top, {0, 0}, {1, 0});
    // Set directly on the drag, since begin refuses a zero direction.
    g.drag.direction = {0, 0};
    EXPECT_FALSE(g.commit());
    EXPECT_TRUE(g.dragging);
    // The kept drag can be committed without another begin. Commit normalizes the direction again,
    // so (0, 3) is stored as (0, 1).
    g.drag.direction = {0, 3};
    ASSERT_TRUE(g.commit());
    EXPECT_EQ(g.guides.back().id, 4u);
    EXPECT_EQ(g.guides.back().direction, (Vec2{0, 1}));
    EXPECT_EQ(g.nextId, 5u);
}

TEST(RulerGuidesTest, InfiniteGuidesClipToTheBox) {
    const Aabb2 box{0, 0, 10, 10};
    using Seg = std::pair<Vec2, Vec2>;
    struct Case {
        const char* name;
        Vec2 point, direction;
        Aabb2 box;
        std::optional<Seg> expected;
    };
    // The line runs both ways from its point, and the ends come back in order along the direction:
    // from (3, 0) along (1, 0) the segment starts behind the point, at x = 0. Touching the border
    // counts as a hit.
    const Case cases[] = {
        {"vertical x = 5", {5, 3}, {0, 1}, box, Seg{{5, 0}, {5, 10}}},
        {"diagonal through a corner", {0, 0}, {1, 1}, box, Seg{{0, 0}, {10, 10}}},
        {"misses", {20, 0}, {0, 1}, box, std::nullopt},
        {"along an edge", {3, 0}, {1, 0}, box, Seg{{0, 0}, {10, 0}}},
        {"degenerate direction", {5, 5}, {0, 0}, box, std::nullopt},
        {"NaN point", {kNaN, 5}, {0, 1}, box, std::nullopt},
        {"empty box", {5, 5}, {0, 1}, Aabb2{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = clipInfiniteGuide(c.point, c.direction, c.box);
        // Must stop the test on a mismatch: the checks below dereference the expected segment,
        // which is empty for the cases that miss.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (!got) continue;
        EXPECT_NEAR(got->first.x, c.expected->first.x, 1e-12) << c.name;
        EXPECT_NEAR(got->first.y, c.expected->first.y, 1e-12) << c.name;
        EXPECT_NEAR(got->second.x, c.expected->second.x, 1e-12) << c.name;
        EXPECT_NEAR(got->second.y, c.expected->second.y, 1e-12) << c.name;
    }
}

TEST(RulerGuidesTest, SignedAngles) {
    EXPECT_DOUBLE_EQ(signedAngleDeg({1, 0}, {0, 1}), 90);
    EXPECT_DOUBLE_EQ(signedAngleDeg({1, 0}, {0, -1}), -90);
    EXPECT_DOUBLE_EQ(signedAngleDeg({1, 0}, {-1, 0}), 180);
    // atan2 returns -pi for a y of -0.0 with a negative x, so this holds the result at +180
    // whatever the sign of zero.
    EXPECT_DOUBLE_EQ(signedAngleDeg({1, 0}, {-1, -0.0}), 180);
    EXPECT_EQ(signedAngleDeg({0, 0}, {1, 0}), 0);
    // NaN equals nothing, so the exact comparison also proves that none leaks into the result.
    EXPECT_EQ(signedAngleDeg({1, 0}, {kNaN, 1}), 0);
}

}  // namespace
}  // namespace ov
