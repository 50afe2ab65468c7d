/*
 * Checks how DXF curve records become point lists: bulge arcs, LWPOLYLINE, POLYLINE runs, MLINE
 * and SPLINE. Records are built in memory from group code and value pairs, read with a scale
 * factor, and compared with a closed form or with points worked out by hand. The tests clear the
 * output list between readings, because points are appended to it, and reuse the closed and exact
 * flags to see which calls set them. Bad input must give false, without reading past a range or
 * running long.
 */
#include "import/dxf/curve_readers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dxf_test_support.h"

namespace ov {
namespace {

using dxftest::kept;
using dxftest::record;
constexpr double kPi = std::numbers::pi;

// The bulge arc by its closed form: radius c (1 + b^2) / (4 |b|), centre at the chord midpoint plus
// c (1 - b^2) / (4 b) along the chord's left normal, included angle 4 atan(b).
struct ClosedFormArc {
    Vec2 centre;
    double radius;
    // Signed like the bulge: positive runs counter-clockwise from a to b, negative clockwise.
    double sweep;
};
// Needs two distinct points and a bulge other than 0, as it divides by both. For (0, 0) to (2, 0)
// with bulge 0.5 the chord is 2, the centre lies 2 * 0.75 / 2 = 0.75 above its midpoint, and the
// radius is 2 * 1.25 / 2 = 1.25.
ClosedFormArc closedForm(Vec2 a, Vec2 b, double bulge) {
    const Vec2 d = b - a;
    const double c = length(d);
    const Vec2 n{-d.y / c, d.x / c};
    const Vec2 mid = (a + b) * 0.5;
    // The centre offset keeps the sign of the bulge while the radius takes its absolute value. A
    // negative bulge thus moves the centre to the right of the chord, and so does a positive one
    // above 1, where 1 - b^2 turns negative.
    return {mid + n * (c * (1 - bulge * bulge) / (4 * bulge)), c * (1 + bulge * bulge) / (4 * std::fabs(bulge)),
            4 * std::atan(bulge)};
}

TEST(BulgeSegmentTest, ArcsMatchTheClosedForm) {
    // The fixed seed gives the same 400 arcs on each run of a build, so a failing index can be
    // looked at again.
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> coord(-100, 100), bulge(-8, 8);
    for (int k = 0; k < 400; ++k) {
        SCOPED_TRACE(k);
        const Vec2 a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
        double g = bulge(rng);
        // Near zero the radius grows as c / (4 |b|) and the closed form loses its precision; at
        // zero it would divide by zero.
        if (std::fabs(g) < 1e-3) g = 0.5;
        std::vector<Vec2> pts;
        appendBulgeSegment(pts, a, b, g);
        const ClosedFormArc arc = closedForm(a, b, g);
        // Steps of at most 2.5 degrees, but never fewer than 8. A bulge of 8 sweeps about 331.5
        // degrees, which gives 132.6, rounded up to 133 segments and 134 points.
        const int segments = std::max(8, static_cast<int>(std::ceil(std::fabs(arc.sweep) / (2.5 * kPi / 180))));
        ASSERT_EQ(pts.size(), static_cast<std::size_t>(segments) + 1);
        EXPECT_LT(length(pts.front() - a), 1e-9 * arc.radius);
        EXPECT_LT(length(pts.back() - b), 1e-9 * arc.radius);
        double turned = 0;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            EXPECT_NEAR(length(pts[i] - arc.centre), arc.radius, 1e-9 * arc.radius) << i;
            if (i == 0) continue;
            const Vec2 u = pts[i - 1] - arc.centre, v = pts[i] - arc.centre;
            // Adds up signed turns between neighbouring points. Each is 2.5 degrees at most, so
            // atan2 cannot wrap, whereas a single angle from first to last point would be wrong
            // for sweeps beyond a half circle. The sign also proves the direction.
            turned += std::atan2(cross(u, v), dot(u, v));
        }
        EXPECT_NEAR(turned, arc.sweep, 1e-9);
    }
}

TEST(BulgeSegmentTest, DocumentedCases) {
    std::vector<Vec2> half;
    appendBulgeSegment(half, {0, 0}, {2, 0}, 1);
    // A half circle is 180 / 2.5 = 72 segments, hence 73 points with index 36 in the middle.
    ASSERT_EQ(half.size(), 73u);
    EXPECT_NEAR(half[36].x, 1, 1e-12);
    EXPECT_NEAR(half[36].y, -1, 1e-12);  // counter-clockwise about (1, 0) passes below the chord
    std::vector<Vec2> back;
    appendBulgeSegment(back, {0, 0}, {2, 0}, -1);
    EXPECT_NEAR(back[36].y, 1, 1e-12);

    std::vector<Vec2> pts;
    // A bulge this small counts as straight and yields just the two ends, not the minimum of 8
    // segments.
    appendBulgeSegment(pts, {0, 0}, {2, 0}, 1e-13);
    EXPECT_EQ(pts, (std::vector<Vec2>{{0, 0}, {2, 0}}));
    pts.clear();
    // The sweep is only about 2.3 degrees, less than one step, so the minimum of 8 segments
    // decides: 9 points.
    appendBulgeSegment(pts, {0, 0}, {2, 0}, 0.01);
    EXPECT_EQ(pts.size(), 9u);
    pts.clear();
    appendBulgeSegment(pts, {1, 1}, {1, 1}, 0.7);  // no chord: only the start
    EXPECT_EQ(pts, (std::vector<Vec2>{{1, 1}}));
    // The list is deliberately not cleared here: its last point (1, 1) is the start of this
    // segment and must appear once.
    appendBulgeSegment(pts, {1, 1}, {3, 1}, 0.0);  // a later segment does not repeat its start
    EXPECT_EQ(pts, (std::vector<Vec2>{{1, 1}, {3, 1}}));
    pts.clear();
    // The square of this bulge overflows a double, but 4 atan(b) stays at a full turn: 144
    // segments and 145 points, with one more allowed for rounding.
    appendBulgeSegment(pts, {0, 0}, {2, 0}, 1e300);  // a near-full circle, still bounded
    EXPECT_LE(pts.size(), 146u);
    pts.clear();
    appendBulgeSegment(pts, {-1e308, 0}, {1e308, 0}, 0.5);  // beyond double range: a straight chord
    EXPECT_EQ(pts.size(), 2u);
}

TEST(LwPolylineTest, OutlineFlagsAndOcs) {
    std::vector<Vec2> out;
    bool closed = false;
    const EntityRecord square =
        record("LWPOLYLINE",
               {{70, "1"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "0"}, {10, "1"}, {20, "1"}, {10, "0"}, {20, "1"}});
    // Four vertices give five points: a closed outline repeats its start at the end.
    ASSERT_TRUE(parseLwPolyline(square, 10, out, closed));
    EXPECT_TRUE(closed);
    EXPECT_EQ(out, (std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));

    out.clear();
    const EntityRecord repeated =
        record("LWPOLYLINE", {{10, "0"}, {20, "0"}, {10, "0"}, {20, "0"}, {10, "5"}, {20, "0"}});
    // The flag still holds true from the square, so the false below shows that a record without
    // group 70 resets it.
    ASSERT_TRUE(parseLwPolyline(repeated, 1, out, closed));
    EXPECT_FALSE(closed);
    EXPECT_EQ(out, (std::vector<Vec2>{{0, 0}, {5, 0}}));

    out.clear();  // a 20 before its 10 loses that vertex; one vertex left fails with closed still read
    // 129 is 128 + 1, so closed has to be read as a bit, not by comparing the value with 1. Only
    // (1, 2) is a whole vertex here.
    EXPECT_FALSE(parseLwPolyline(record("LWPOLYLINE", {{70, "129"}, {20, "4"}, {10, "3"}, {10, "1"}, {20, "2"}}), 1,
                                 out, closed));
    EXPECT_TRUE(closed);

    out.clear();  // extrusion -Z mirrors x; the elevation lies along the normal and leaves x and y alone
    ASSERT_TRUE(parseLwPolyline(
        record("LWPOLYLINE", {{38, "7"}, {10, "1"}, {20, "2"}, {42, "1"}, {10, "3"}, {20, "2"}, {230, "-1"}}), 1, out,
        closed));
    EXPECT_EQ(out.front(), (Vec2{-1, 2}));
    EXPECT_NEAR(out.back().x, -3, 1e-12);
    // Before mirroring, the arc from (1, 2) to (3, 2) dips to (2, 1). Mirroring the ends but
    // keeping the bulge's sign would send it up to y = 3 instead.
    EXPECT_NEAR(out[out.size() / 2].y, 1, 1e-12);  // the arc's middle, mirrored
}

TEST(LegacyPolylineTest, RunsMeshesAnd3d) {
    const std::vector<EntityRecord> run{record("POLYLINE", {{70, "0"}}),
                                        record("VERTEX", {{10, "0"}, {20, "0"}, {42, "1"}}),
                                        record("VERTEX", {{10, "2"}, {20, "0"}}), record("SEQEND", {})};
    std::vector<Vec2> out;
    // Starts as true so that the check below fails if the reader leaves the flag alone.
    bool closed = true;
    std::string error;
    // The range is half open and counts records: the POLYLINE header, two VERTEX records and
    // SEQEND.
    ASSERT_TRUE(parseLegacyPolyline(run, {0, 4}, 1, out, closed, &error));
    EXPECT_FALSE(closed);
    EXPECT_EQ(out.size(), 73u);  // the half circle of bulge 1

    std::vector<EntityRecord> open3d = run;
    // 9 is 8 (3D polyline) + 1 (closed). The first vertex still carries bulge 1, which a 3D
    // polyline must ignore.
    open3d[0] = record("POLYLINE", {{70, "9"}});
    out.clear();
    ASSERT_TRUE(parseLegacyPolyline(open3d, {0, 4}, 2, out, closed, &error));
    EXPECT_TRUE(closed);
    // Unlike the closed LWPOLYLINE above, the list does not return to its start, so a user of
    // these points has to look at the closed flag.
    EXPECT_EQ(out, (std::vector<Vec2>{{0, 0}, {4, 0}}));  // no bulge, no closing point

    // 65 is the polyface bit 64 with the closed bit 1, so the mesh test has to look at single
    // bits.
    for (const char* mesh : {"16", "64", "65"}) {
        std::vector<EntityRecord> m = run;
        m[0] = record("POLYLINE", {{70, mesh}});
        out.clear();
        error.clear();
        EXPECT_FALSE(parseLegacyPolyline(m, {0, 4}, 1, out, closed, &error));
        EXPECT_EQ(error, "POLYLINE mesh/polyface topology is not a simple path");
    }
    error.clear();
    EXPECT_FALSE(parseLegacyPolyline(run, {0, 2}, 1, out, closed, &error));  // one vertex
    // Too few vertices fail without a message; only the mesh case above sets one. The return value
    // is what tells failure.
    EXPECT_TRUE(error.empty());
    // The run has four records: this range starts past its end, and the next one ends past it.
    // Both must be refused before any record is read.
    EXPECT_FALSE(parseLegacyPolyline(run, {4, 5}, 1, out, closed, &error));
    EXPECT_FALSE(parseLegacyPolyline(run, {0, 9}, 1, out, closed, &error));
}

TEST(MLineTest, ElementsFromMitersAndOffsets) {
    // Two elements at offsets +1 and -1 along the miter (0, 1); the second vertex lists only one element.
    const EntityRecord m = record("MLINE", {{71, "2"},
                                            {70, "1"},
                                            {11, "0"},
                                            {21, "0"},
                                            {31, "5"},
                                            {13, "0"},
                                            {23, "1"},
                                            {74, "2"},
                                            {41, "1"},
                                            {41, "9"},
                                            {74, "1"},
                                            {41, "-1"},
                                            {11, "10"},
                                            {21, "0"},
                                            {13, "0"},
                                            {23, "1"},
                                            {74, "1"},
                                            {41, "1"}});
    std::vector<std::vector<Vec2>> out;
    bool closed = false;
    ASSERT_TRUE(parseMLine(m, 2, out, closed));
    EXPECT_TRUE(closed);
    ASSERT_EQ(out.size(), 1u);  // the second element has one point and is dropped
    // Vertex plus miter times offset, then scaled by 2: (0, 0) + (0, 1) * 1 gives (0, 2), and (10,
    // 0) + (0, 1) * 1 gives (20, 2).
    EXPECT_EQ(out[0], (std::vector<Vec2>{{0, 2}, {20, 2}}));

    out.clear();
    EXPECT_FALSE(parseMLine(record("MLINE", {{11, "0"}, {21, "0"}}), 1, out, closed));
    EXPECT_FALSE(closed);
    EXPECT_FALSE(parseMLine(record("MLINE", {{11, "0"}, {11, "1"}}), 1, out, closed));  // no elements
}

// Writes each weight directly after its control point, as group 41. Numbers are printed with six
// decimals, so a test that compares exactly should use values that fit.
EntityRecord spline(int degree, const std::vector<Vec2>& ctrl, const std::vector<double>& knots,
                    const std::vector<double>& weights = {}, const std::vector<Vec2>& fit = {}) {
    EntityRecord r = record("SPLINE", {{71, std::to_string(degree)}});
    for (const double k : knots) r.pairs.push_back({40, kept(std::to_string(k))});
    for (std::size_t i = 0; i < ctrl.size(); ++i) {
        r.pairs.push_back({10, kept(std::to_string(ctrl[i].x))});
        r.pairs.push_back({20, kept(std::to_string(ctrl[i].y))});
        if (i < weights.size()) r.pairs.push_back({41, kept(std::to_string(weights[i]))});
    }
    for (const Vec2 f : fit) {
        r.pairs.push_back({11, kept(std::to_string(f.x))});
        r.pairs.push_back({21, kept(std::to_string(f.y))});
    }
    return r;
}

TEST(SplineRecordTest, ExactAndSampledReading) {
    const std::vector<Vec2> five{{0, 0}, {1, 2}, {3, 2}, {4, 0}, {6, 1}};
    // Five control points of degree 3 need 5 + 3 + 1 = 9 knots. The scale of 2 applies to the
    // points alone; weights and knots are left as they are.
    const auto exact = readCanonicalSpline(spline(3, five, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {1, 2, 1, 1, 1}), 2);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->degree, 3);
    EXPECT_EQ(exact->controlPoints[1], (Vec2{2, 4}));
    EXPECT_EQ(exact->weights, (std::vector<double>{1, 2, 1, 1, 1}));
    EXPECT_FALSE(readCanonicalSpline(spline(3, five, {}), 1));  // no knots
    EXPECT_FALSE(readCanonicalSpline(spline(257, five, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}), 1));

    std::vector<Vec2> out;
    bool isExact = false;
    // The same record without knots that the exact reader refused above: here knots are made up,
    // and clamping them makes the curve begin and end on the outer control points.
    ASSERT_TRUE(splinePoints(spline(3, five, {}), 1, out, isExact));  // uniform clamped knots
    EXPECT_TRUE(isExact);
    EXPECT_EQ(out.size(), 121u);
    EXPECT_EQ(out.front(), (Vec2{0, 0}));
    EXPECT_EQ(out.back(), (Vec2{6, 1}));

    out.clear();  // three control points are too few for degree 3: the fit points stand in
    ASSERT_TRUE(splinePoints(spline(3, {{0, 0}, {1, 1}, {2, 0}}, {}, {}, {{5, 5}, {6, 6}}), 1, out, isExact));
    EXPECT_FALSE(isExact);
    EXPECT_EQ(out, (std::vector<Vec2>{{5, 5}, {6, 6}}));
    out.clear();
    EXPECT_FALSE(splinePoints(spline(3, {{0, 0}, {1, 1}, {2, 0}}, {}), 1, out, isExact));
}

// Degree 257 is refused, degree 256 stays within the work cap, and bad knot vectors are refused before any
// evaluation.
TEST(SplineRecordTest, HostileSplinesReturnAtOnce) {
    // 400 points are more than degree 257 needs (258), so a refusal can only come from the degree
    // itself.
    std::vector<Vec2> net(400);
    for (std::size_t i = 0; i < net.size(); ++i) net[i] = {static_cast<double>(i), static_cast<double>(i % 3)};
    std::vector<Vec2> out;
    bool exact = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(splinePoints(spline(257, net, {}), 1, out, exact));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(splinePoints(spline(256, net, {}), 1, out, exact));
    EXPECT_EQ(out.size(), 245u);  // 16,000,000 / 256^2 = 244 segments
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    const std::vector<Vec2> four{{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    // All three have the 4 + 3 + 1 = 8 knots that degree 3 needs, so the count is right and the
    // values are at fault: a step down from 2 to 1, one from 1 to 0, and a vector with no span at
    // all.
    for (const auto& knots : {std::vector<double>{0, 0, 0, 0, 2, 1, 1, 1}, std::vector<double>{1, 1, 1, 1, 0, 0, 0, 0},
                              std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0}}) {
        out.clear();
        EXPECT_FALSE(splinePoints(spline(3, four, knots), 1, out, exact));
        // The flag stays true on failure, so it must not be taken as a sign that points were
        // produced.
        EXPECT_TRUE(exact);
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace
}  // namespace ov
