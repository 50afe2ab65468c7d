/*
 * Checks the functions that turn corners, lengths, radii and three given points into point lists,
 * with no runtime or document involved. Rectangles, circles and arcs come back as an optional that
 * is empty when the input has no usable shape, while the revision cloud returns an empty list. The
 * expected point counts fix how curves are divided, and single points at known indices fix the
 * direction of travel. Each test builds its own input, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "shape_builders.h"

namespace ov::draw {
namespace {

constexpr double kPi = 3.141592653589793;

void expectNear(Vec2 a, Vec2 b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

TEST(ShapeBuilders, RectanglesFollowThePlaneAndTheSignOfTheSides) {
    WorkingPlaneState plane;
    // The second corner lies below the first. The points still go along the plane's x axis first,
    // so this outline runs clockwise.
    const auto flat = rectangleCorners({1, 1}, {4, -1}, plane, 1e-12);
    ASSERT_TRUE(flat);
    EXPECT_EQ(*flat, (std::vector<Vec2>{{1, 1}, {4, 1}, {4, -1}, {1, -1}}));
    // Both corners have y = 1, so the height is zero and there is no rectangle.
    EXPECT_FALSE(rectangleCorners({1, 1}, {4, 1}, plane, 1e-12));

    plane.rotation = kPi / 2;
    // With the plane turned 90 degrees its x axis points up and its y axis points left. A width of
    // -5 leads to (0, -5), and a height of 3 from there leads to (-3, -5).
    const auto turned = rectangleByDimensions({0, 0}, -5, 3, plane, 1e-12);
    ASSERT_TRUE(turned);
    expectNear((*turned)[1], {0, -5});
    expectNear((*turned)[2], {-3, -5});
    expectNear((*turned)[3], {-3, 0});
    EXPECT_FALSE(rectangleByDimensions({0, 0}, 0, 3, plane, 1e-12));
    EXPECT_FALSE(rectangleByDimensions({0, 0}, std::nan(""), 3, plane, 1e-12));
    EXPECT_FALSE(rectangleByDimensions({std::numeric_limits<double>::infinity(), 0}, 1, 3, plane, 1e-12));
}

TEST(ShapeBuilders, CircleCountsAreClamped) {
    // The requested count is held between 16 and 4096.
    EXPECT_EQ(circleCurve({0, 0}, 1, 8)->size(), 16u);
    EXPECT_EQ(circleCurve({0, 0}, 1, 10000)->size(), 4096u);
    const auto c = circleCurve({2, 3}, 10, 128);
    ASSERT_EQ(c->size(), 128u);
    expectNear(c->front(), {12, 3});
    // Index 32 of 128 is a quarter turn from (12, 3).
    expectNear((*c)[32], {2, 13});  // counter-clockwise
    EXPECT_FALSE(circleCurve({0, 0}, 1e-12, 16));
    EXPECT_FALSE(circleCurve({0, 0}, std::nan(""), 16));
    EXPECT_FALSE(circleCurve({0, std::nan("")}, 1, 16));
}

TEST(ShapeBuilders, ThreePointArcsPassThroughTheMiddlePoint) {
    const auto half = arc3PointCurve({0, 0}, {1, 1}, {2, 0}, 128);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->size(), 37u);  // 180 degrees clockwise in 5 degree pieces
    EXPECT_EQ(half->front(), (Vec2{0, 0}));
    EXPECT_EQ(half->back(), (Vec2{2, 0}));
    expectNear((*half)[18], {1, 1});
    EXPECT_EQ(arc3PointCurve({0, 0}, {1, 1}, {2, 0}, 4)->size(), 5u);

    const double a = 10 * kPi / 180;
    // Ten degrees would need just two pieces of 5 degrees, but an arc gets at least four, hence
    // five points.
    const auto small = arc3PointCurve({1, 0}, {std::cos(a / 2), std::sin(a / 2)}, {std::cos(a), std::sin(a)}, 128);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), 5u);

    // The long way round when the middle point says so.
    const auto major = arc3PointCurve({1, 0}, {-1, 0}, {0, 1}, 128);
    ASSERT_TRUE(major);
    EXPECT_EQ(major->size(), 55u);  // 270 degrees
    // Index 27 is halfway through 54 pieces, 135 degrees clockwise from (1, 0).
    expectNear((*major)[27], {-std::sqrt(0.5), -std::sqrt(0.5)}, 1e-9);

    EXPECT_FALSE(arc3PointCurve({0, 0}, {1, 1}, {0, 0}, 128));
    EXPECT_FALSE(arc3PointCurve({0, 0}, {1, 1}, {2, 2}, 128));
    EXPECT_FALSE(arc3PointCurve({0, 0}, {1, std::nan("")}, {2, 0}, 128));
}

TEST(ShapeBuilders, RevisionCloudScallops) {
    // 10 / 3 and 4 / 3 are rounded up to 4 and 2 scallops. The corners are given in reverse, yet
    // the cloud starts at the lower left.
    const auto cloud = revisionCloudRectangle({10, 4}, {0, 0}, 3, 6);
    EXPECT_EQ(cloud.size(), 72u);  // 4 + 2 + 4 + 2 scallops of 6 points
    EXPECT_EQ(cloud.front(), (Vec2{0, 0}));
    // The first scallop's apex lies 0.34 chord lengths outside the bottom edge.
    EXPECT_NEAR((*std::min_element(cloud.begin(), cloud.end(), [](Vec2 a, Vec2 b) { return a.y < b.y; })).y,
                -0.34 * 2.5, 1e-9);
    EXPECT_TRUE(revisionCloudRectangle({0, 0}, {10, 4}, 0, 6).empty());
    EXPECT_TRUE(revisionCloudRectangle({0, 0}, {10, 0}, 3, 6).empty());
    EXPECT_TRUE(revisionCloudRectangle({0, 0}, {10, 4}, std::nan(""), 6).empty());
    EXPECT_EQ(revisionCloudRectangle({0, 0}, {10, 4}, 3, 1).size(), 36u);  // 3 points per scallop at least
    // An absurd count of scallops is refused rather than allocated.
    EXPECT_TRUE(revisionCloudRectangle({0, 0}, {1e12, 1e12}, 50, 6).empty());
    // The width overflows to infinity, although both corners are finite.
    EXPECT_TRUE(revisionCloudRectangle({-1e308, 0}, {1e308, 1}, 50, 6).empty());
}

}  // namespace
}  // namespace ov::draw
