// Polyline width meshes: band pieces, mitres, join fillers, arc steps and the area of the band against the
// closed forms of straight, tapered and arc bands.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/drawing/polyline_width_mesh.h"

namespace ov {
namespace {

using Poly = std::array<Vec2, 4>;

PolylineVertex v(double x, double y, double w = 0.0, double bulge = 0.0) { return {{x, y}, bulge, w, w}; }

bool isFiller(const Poly& p) { return p[3] == p[0]; }

double polygonArea(const Poly& p) {
    const std::size_t n = isFiller(p) ? 3 : 4;
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += cross(p[i], p[(i + 1) % n]);
    return std::fabs(s) / 2.0;
}

double meshArea(const PolylineWidthMesh& m) {
    double a = 0.0;
    for (const Poly& p : m.polygons) a += polygonArea(p);
    return a;
}

std::size_t fillers(const PolylineWidthMesh& m) {
    std::size_t n = 0;
    for (const Poly& p : m.polygons) n += isFiller(p);
    return n;
}

void expectNear(Vec2 a, Vec2 b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
}

TEST(PolylineWidthMeshTest, TaperedWedgeIsOneQuadWithCoincidentEndCorners) {
    const std::vector<PolylineVertex> pts{{{0, 0}, 0, 2, 0}, {{10, 0}, 0, 0, 0}};
    const PolylineWidthMesh m = makePolylineWidthMesh(pts, false);
    ASSERT_EQ(m.polygons.size(), 1u);
    EXPECT_TRUE(m.lines.empty());
    const Poly& q = m.polygons[0];  // left start, left end, right end, right start
    expectNear(q[0], {0, 1});
    expectNear(q[3], {0, -1});
    expectNear(q[1], {10, 0});
    expectNear(q[2], {10, 0});
    EXPECT_NEAR(meshArea(m), 10.0, 1e-9);  // triangle: length x width / 2
}

TEST(PolylineWidthMeshTest, ZeroWidthsGiveCentrelinesOnly) {
    const std::vector<PolylineVertex> pts{v(0, 0), v(5, 0), v(5, 5)};
    const PolylineWidthMesh m = makePolylineWidthMesh(pts, false);
    EXPECT_TRUE(m.polygons.empty());
    ASSERT_EQ(m.lines.size(), 2u);
    expectNear(m.lines[1][0], {5, 0});
    expectNear(m.lines[1][1], {5, 5});
}

TEST(PolylineWidthMeshTest, StraightJoinSharesCornersAndAreaIsLengthTimesWidth) {
    const std::vector<PolylineVertex> pts{v(0, 0, 1), v(4, 0, 1), v(10, 0, 1)};
    const PolylineWidthMesh m = makePolylineWidthMesh(pts, false);
    ASSERT_EQ(m.polygons.size(), 2u);
    EXPECT_EQ(fillers(m), 0u);
    expectNear(m.polygons[0][1], m.polygons[1][0]);  // left end of the first is left start of the second
    expectNear(m.polygons[0][2], m.polygons[1][3]);
    EXPECT_NEAR(meshArea(m), 10.0, 1e-9);
}

TEST(PolylineWidthMeshTest, RightAngleIsMitredAndHairpinGetsFillers) {
    const PolylineWidthMesh corner = makePolylineWidthMesh(std::vector{v(0, 0, 2), v(10, 0, 2), v(10, 10, 2)}, false);
    ASSERT_EQ(corner.polygons.size(), 2u);
    EXPECT_EQ(fillers(corner), 0u);
    expectNear(corner.polygons[0][1], {9, 1});    // inner mitre point
    expectNear(corner.polygons[0][2], {11, -1});  // outer mitre point
    // The mitred L covers two 10 x 2 bands exactly (the mitre shares the corner square).
    EXPECT_NEAR(meshArea(corner), 40.0, 1e-9);

    const PolylineWidthMesh hairpin = makePolylineWidthMesh(std::vector{v(0, 0, 2), v(10, 0, 2), v(0, 0.5, 2)}, false);
    EXPECT_EQ(hairpin.polygons.size(), 4u);
    EXPECT_EQ(fillers(hairpin), 2u);
}

TEST(PolylineWidthMeshTest, WidthChangeAtACornerIsFilledNotMitred) {
    const std::vector<PolylineVertex> pts{{{0, 0}, 0, 2, 2}, {{10, 0}, 0, 4, 4}, {{10, 10}, 0, 4, 4}};
    const PolylineWidthMesh m = makePolylineWidthMesh(pts, false);
    EXPECT_EQ(m.polygons.size() - fillers(m), 2u);
    EXPECT_EQ(fillers(m), 2u);
    expectNear(m.polygons[0][1], {10, 1});  // unmitred: the square end of the incoming band
}

TEST(PolylineWidthMeshTest, SemicircleHas144StepsAndItsBandAreaIsPiRW) {
    const double r = 5.0, w = 0.5;
    const PolylineWidthMesh m = makePolylineWidthMesh(std::vector{v(0, 0, w, 1.0), v(2 * r, 0, w)}, false);
    EXPECT_EQ(m.polygons.size(), 144u);
    EXPECT_EQ(fillers(m), 0u);
    // Mitred offsets of the 144-gon: 2 n r w sin(pi / (2 n)) for the half ring.
    const double n = 288.0;
    EXPECT_NEAR(meshArea(m), 2 * 144 * r * w * std::sin(std::numbers::pi / n), 1e-9);
    EXPECT_NEAR(meshArea(m), std::numbers::pi * r * w, 1e-3);

    const PolylineWidthMesh flat = makePolylineWidthMesh(std::vector{v(0, 0, 1, 1e-13), v(10, 0, 1)}, false);
    EXPECT_EQ(flat.polygons.size(), 1u);
}

TEST(PolylineWidthMeshTest, DegenerateInputsGiveLittleOrNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(makePolylineWidthMesh(std::vector{v(1, 1, 1)}, false).polygons.empty());
    const PolylineWidthMesh same = makePolylineWidthMesh(std::vector{v(1, 1, 1), v(1, 1, 1), v(1, 1, 1)}, false);
    EXPECT_TRUE(same.polygons.empty() && same.lines.empty());
    // Repeated points add no samples.
    const PolylineWidthMesh repeated = makePolylineWidthMesh(std::vector{v(0, 0, 1), v(0, 0, 1), v(5, 0, 1)}, false);
    EXPECT_EQ(repeated.polygons.size(), 1u);
    // Broken numbers from imported data never reach a step count.
    for (double bad : {nan, inf})
        EXPECT_TRUE(makePolylineWidthMesh(std::vector{v(0, 0, 1, bad), v(5, 0, 1)}, false).polygons.empty());
    EXPECT_TRUE(makePolylineWidthMesh(std::vector{v(0, 0, 1), v(nan, 0, 1)}, false).polygons.empty());
}

TEST(PolylineWidthMeshTest, ClosedTriangleHasThreePiecesAndThreeJoins) {
    // The sharp corner at (10, 0) (c below 0.25) keeps square ends and gets a filler on each side; the
    // other two corners are mitred.
    const PolylineWidthMesh sharp = makePolylineWidthMesh(std::vector{v(0, 0, 1), v(10, 0, 1), v(0, 1, 1)}, true);
    EXPECT_EQ(sharp.polygons.size() - fillers(sharp), 3u);
    EXPECT_EQ(fillers(sharp), 2u);
    // An equilateral triangle mitres every corner: three pieces, no fillers, the area of the outer minus the
    // inner triangle.
    const double s = 10.0, w = 1.0;
    const PolylineWidthMesh even =
        makePolylineWidthMesh(std::vector{v(0, 0, w), v(s, 0, w), v(s / 2, s * std::sqrt(3.0) / 2, w)}, true);
    EXPECT_EQ(even.polygons.size(), 3u);
    const double inradius = s / (2 * std::sqrt(3.0));
    const auto triangleArea = [](double apothem) { return 3 * std::sqrt(3.0) * apothem * apothem; };
    EXPECT_NEAR(meshArea(even), triangleArea(inradius + w / 2) - triangleArea(inradius - w / 2), 1e-9);
}

TEST(PolylineWidthMeshTest, ClosedTwoVertexDonutIsARing) {
    // Two half-circle bulges closing onto each other: a ring of radius 5 and width 1.
    const double r = 5.0, w = 1.0;
    const PolylineWidthMesh m = makePolylineWidthMesh(std::vector{v(-r, 0, w, 1.0), v(r, 0, w, 1.0)}, true);
    EXPECT_EQ(m.polygons.size(), 288u);
    EXPECT_EQ(fillers(m), 0u);
    EXPECT_NEAR(meshArea(m), 2 * 288 * r * w * std::sin(std::numbers::pi / 288), 1e-9);
    EXPECT_NEAR(meshArea(m), 2 * std::numbers::pi * r * w, 1e-3);
    // Unbulged, the two segments run there and back: two band pieces.
    const PolylineWidthMesh flat = makePolylineWidthMesh(std::vector{v(0, 0, w), v(10, 0, w)}, true);
    EXPECT_EQ(flat.polygons.size() - fillers(flat), 2u);
}

}  // namespace
}  // namespace ov
