/*
 * Checks allFinite against a table of point lists: a single NaN or infinity, in x or y and at the
 * front or the end, must turn the answer false.
 */
#include "core/geometry/finite_points.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using ov::Vec2;

TEST(FinitePoints, AnyInfinityOrNaNCoordinateRefusesTheList) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double big = std::numeric_limits<double>::max();
    struct Case {
        std::vector<Vec2> points;
        bool finite;
    };
    // An empty list counts as finite, and the largest double, denormals and negative zero must
    // pass as ordinary values.
    const Case cases[] = {
        {{}, true},
        {{{0, 0}}, true},
        {{{-big, big}, {tiny, -tiny}, {-0.0, 0.0}}, true},
        {{{1, 2}, {nan, 0}}, false},
        {{{0, nan}, {1, 2}}, false},
        {{{1, 2}, {3, 4}, {kInf, 0}}, false},
        {{{0, -kInf}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ov::allFinite(c.points), c.finite) << c.points.size() << " points";
}

}  // namespace
