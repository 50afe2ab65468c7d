#include "core/geometry/polyline_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace ov {
namespace {

constexpr double kPi = std::numbers::pi;

PolylineVertex vertex(double x, double y, double bulge = 0.0) { return {{x, y}, bulge, 0.0, 0.0}; }

// The arc from a to b with the given bulge, from its chord and sweep alone: the centre lies on the chord's
// perpendicular bisector, (chord/2) / tan(sweep/2) to the left of a->b.
struct Arc {
    Vec2 centre;
    double radius;
    double startAngle;
    double sweep;
};

Arc arcOf(Vec2 a, Vec2 b, double bulge) {
    const double sweep = 4.0 * std::atan(bulge);
    const Vec2 chord = b - a;
    const double half = length(chord) / 2.0;
    const Vec2 left{-chord.y / length(chord), chord.x / length(chord)};
    const Vec2 centre = a + chord * 0.5 + left * (half / std::tan(sweep / 2.0));
    return {centre, std::fabs(half / std::sin(sweep / 2.0)), std::atan2(a.y - centre.y, a.x - centre.x), sweep};
}

double angleDifference(double a, double b) { return std::remainder(a - b, 2 * kPi); }

// points[first .. first + pieces - 2] are the inner points of the arc: on its circle, at equal angular
// steps of sweep / pieces in the sweep direction.
void expectArcInterior(const std::vector<Vec2>& points, std::size_t first, int pieces, const Arc& arc) {
    for (int j = 1; j < pieces; ++j) {
        const Vec2 p = points[first + static_cast<std::size_t>(j) - 1];
        const Vec2 r = p - arc.centre;
        ASSERT_NEAR(length(r), arc.radius, 1e-12 * (1 + arc.radius)) << "inner point " << j;
        const double expected = arc.startAngle + j * arc.sweep / pieces;
        ASSERT_NEAR(angleDifference(std::atan2(r.y, r.x), expected), 0.0, 1e-12) << "inner point " << j;
    }
}

TEST(SamplePolylineTest, StraightPolylines) {
    EXPECT_TRUE(samplePolyline({}, false).empty());
    EXPECT_TRUE(samplePolyline({}, true).empty());
    const std::vector<PolylineVertex> one{vertex(3, 4, 1.0)};
    EXPECT_EQ(samplePolyline(one, false), (std::vector<Vec2>{{3, 4}}));
    const std::vector<PolylineVertex> tri{vertex(0, 0), vertex(4, 0), vertex(4, 3)};
    EXPECT_EQ(samplePolyline(tri, false), (std::vector<Vec2>{{0, 0}, {4, 0}, {4, 3}}));
    EXPECT_EQ(samplePolyline(tri, true), (std::vector<Vec2>{{0, 0}, {4, 0}, {4, 3}}));
    // Points are kept exactly as given, not snapped to any grid.
    const std::vector<PolylineVertex> fine{vertex(0.12345678912, -7.0000000001), vertex(1e-9, 2)};
    EXPECT_EQ(samplePolyline(fine, false), (std::vector<Vec2>{{0.12345678912, -7.0000000001}, {1e-9, 2}}));
}

struct BulgeCase {
    double bulge;
    int pieces;  // 0: a straight segment
};

TEST(SamplePolylineTest, BulgeArcsLieOnTheirCircleWithTheRightSweep) {
    const BulgeCase cases[] = {
        {1.0, 144},  {-1.0, 144}, {0.5, 86},  {-0.5, 86}, {0.1, 19},   {3.0, 230},
        {-1e3, 288}, {8.0, 266},  {2e-12, 1}, {1e-13, 0}, {-1e-13, 0}, {0.0, 0},
    };
    const Vec2 a{1.5, -2.0}, b{4.5, 2.0};
    for (const BulgeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "bulge " << c.bulge);
        const std::vector<PolylineVertex> seg{vertex(a.x, a.y, c.bulge), vertex(b.x, b.y)};
        const std::vector<Vec2> pts = samplePolyline(seg, false);
        const std::size_t inner = c.pieces > 1 ? static_cast<std::size_t>(c.pieces - 1) : 0;
        ASSERT_EQ(pts.size(), inner + 2);
        EXPECT_EQ(pts.front(), a);
        EXPECT_EQ(pts.back(), b);
        if (c.pieces > 1) expectArcInterior(pts, 1, c.pieces, arcOf(a, b, c.bulge));
    }
}

TEST(SamplePolylineTest, HalfCirclesBulgeToTheCorrectSide) {
    // From (0,0) to (2,0): a counter-clockwise half circle passes below the chord, a clockwise one above.
    const std::vector<PolylineVertex> ccw{vertex(0, 0, 1.0), vertex(2, 0)};
    const std::vector<PolylineVertex> cw{vertex(0, 0, -1.0), vertex(2, 0)};
    const std::vector<Vec2> down = samplePolyline(ccw, false);
    const std::vector<Vec2> up = samplePolyline(cw, false);
    ASSERT_EQ(down.size(), 145u);
    ASSERT_EQ(up.size(), 145u);
    EXPECT_NEAR(down[72].x, 1.0, 1e-15);
    EXPECT_NEAR(down[72].y, -1.0, 1e-15);
    EXPECT_NEAR(up[72].x, 1.0, 1e-15);
    EXPECT_NEAR(up[72].y, 1.0, 1e-15);
    for (std::size_t k = 1; k + 1 < down.size(); ++k) {
        EXPECT_LT(down[k].y, 0.0) << k;
        EXPECT_NEAR(down[k].x, up[k].x, 1e-15) << k;  // mirror images across the chord
        EXPECT_NEAR(down[k].y, -up[k].y, 1e-15) << k;
    }
}

TEST(SamplePolylineTest, ClosedPolylineUsesTheLastBulgeAndDropsTheRepeatedStart) {
    // Two vertices with bulge 1 each: a full circle of radius 1 around (1,0).
    const std::vector<PolylineVertex> circle{vertex(0, 0, 1.0), vertex(2, 0, 1.0)};
    const std::vector<Vec2> pts = samplePolyline(circle, true);
    ASSERT_EQ(pts.size(), 288u);
    EXPECT_EQ(pts[0], (Vec2{0, 0}));
    EXPECT_EQ(pts[144], (Vec2{2, 0}));
    expectArcInterior(pts, 1, 144, arcOf({0, 0}, {2, 0}, 1.0));
    expectArcInterior(pts, 145, 144, arcOf({2, 0}, {0, 0}, 1.0));
    EXPECT_GT(pts[216].y, 0.9);  // the closing arc runs back over the top
    // The same vertices open: the last bulge has no segment.
    EXPECT_EQ(samplePolyline(circle, false).size(), 145u);

    // A closed square with one rounded edge: the bulge of the last vertex shapes the closing edge.
    const std::vector<PolylineVertex> square{vertex(0, 0), vertex(2, 0), vertex(2, 2), vertex(0, 2, 0.5)};
    const std::vector<Vec2> sq = samplePolyline(square, true);
    ASSERT_EQ(sq.size(), 4u + 85u);
    EXPECT_EQ(sq[3], (Vec2{0, 2}));
    expectArcInterior(sq, 4, 86, arcOf({0, 2}, {0, 0}, 0.5));
}

TEST(SamplePolylineTest, NonFiniteBulgeStillEndsOnTheVertex) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<PolylineVertex> withNaN{vertex(0, 0, nan), vertex(1, 1), vertex(2, 0)};
    EXPECT_EQ(samplePolyline(withNaN, false), (std::vector<Vec2>{{0, 0}, {1, 1}, {2, 0}}));
    const std::vector<PolylineVertex> withInf{vertex(0, 0, inf), vertex(1, 1), vertex(2, 0)};
    const std::vector<Vec2> pts = samplePolyline(withInf, false);
    ASSERT_GT(pts.size(), 3u);
    EXPECT_EQ(pts[pts.size() - 2], (Vec2{1, 1}));
    EXPECT_EQ(pts.back(), (Vec2{2, 0}));
    EXPECT_FALSE(isFinite(pts[1]));
}

// The count the import plans the store's points by is the number of points the sampling gives.
TEST(SamplePolylineTest, CountIsTheNumberOfSampledPoints) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<PolylineVertex>> cases = {
        {},
        {vertex(3, 4, 1.0)},
        {vertex(0, 0), vertex(4, 0), vertex(4, 3)},
        {vertex(0, 0, 0.4), vertex(5, 0, -1.5), vertex(3, 4, 1.0)},
        {vertex(0, 0, 1e-13), vertex(1, 0, 2e-12), vertex(2, 1)},
        {vertex(0, 0, nan), vertex(1, 0)},
        {vertex(0, 0, 1e6), vertex(1, 0, -1e6), vertex(1, 1)},
    };
    for (const auto& vertices : cases)
        for (const bool closed : {false, true}) {
            SCOPED_TRACE(testing::Message() << vertices.size() << " vertices, closed " << closed);
            EXPECT_EQ(samplePolylineCount(vertices, closed), samplePolyline(vertices, closed).size());
        }
}

}  // namespace
}  // namespace ov
