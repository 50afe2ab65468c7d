// The simple-ring test and the strict point-in-ring test of the plot preflight against Boost.Geometry
// (is_simple of the closed ring as a line string, within) and against exact brute force, on random rings and
// points; the rules for short rings and repeated neighbours are checked on their own.

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "export/plot/simple_ring.h"
#include "ring_containment.h"

namespace ov {
namespace {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BLine = bg::model::linestring<BPoint>;
using BPolygon = bg::model::polygon<BPoint>;

using area_csv_detail::hasInvalidIntersections;

bool boostSimple(const std::vector<Vec2>& ring) {
    BLine line;
    for (const Vec2& p : ring) line.push_back({p.x, p.y});
    line.push_back({ring.front().x, ring.front().y});
    return bg::is_simple(line);
}

BPolygon boostPolygon(const std::vector<Vec2>& ring) {
    BPolygon poly;
    for (const Vec2& p : ring) poly.outer().push_back({p.x, p.y});
    bg::correct(poly);  // closes the ring and makes it clockwise, as the model expects
    return poly;
}

// Boost 1.74's is_simple of a closed line string reports crossings on rings of a few hundred points that
// have none (a regular 200-gon already), so large rings are judged by the validity of the polygon instead,
// which has the same rules here: no spike, no touch and no crossing.
bool boostValid(const std::vector<Vec2>& ring) { return bg::is_valid(boostPolygon(ring)); }

// Exact on integer coordinates far below 2^26.
long long orient(Vec2 a, Vec2 b, Vec2 c) {
    const auto ax = static_cast<long long>(a.x), ay = static_cast<long long>(a.y);
    const auto bx = static_cast<long long>(b.x), by = static_cast<long long>(b.y);
    const auto cx = static_cast<long long>(c.x), cy = static_cast<long long>(c.y);
    const long long v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

bool onSegment(Vec2 p, Vec2 a, Vec2 b) {
    return orient(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

bool segmentsMeet(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    if (orient(a, b, c) * orient(a, b, d) < 0 && orient(c, d, a) * orient(c, d, b) < 0) return true;
    return onSegment(c, a, b) || onSegment(d, a, b) || onSegment(a, c, d) || onSegment(b, c, d);
}

// Every edge pair of an integer ring without repeated neighbours: neighbouring edges may share only their
// vertex, others nothing at all.
bool bruteInvalid(const std::vector<Vec2>& r) {
    const std::size_t n = r.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const Vec2 a = r[i], b = r[(i + 1) % n], c = r[j], d = r[(j + 1) % n];
            if (j == i + 1 || (i == 0 && j == n - 1)) {
                // Shared vertex v; the other ends must not fold back over each other.
                const Vec2 v = j == i + 1 ? b : a, p = j == i + 1 ? a : b, q = j == i + 1 ? d : c;
                if (onSegment(p, v, q) || onSegment(q, v, p)) return true;
            } else if (segmentsMeet(a, b, c, d)) {
                return true;
            }
        }
    return false;
}

// The ring given edge by edge, as stitched loops give theirs.
bool edgeFormInvalid(const std::vector<Vec2>& r) {
    return hasInvalidIntersections(r.size(), [&](std::size_t i) { return std::pair{r[i], r[(i + 1) % r.size()]}; });
}

bool repeatsNeighbour(const std::vector<Vec2>& r) {
    for (std::size_t i = 0; i < r.size(); ++i)
        if (r[i] == r[(i + 1) % r.size()]) return true;
    return false;
}

TEST(SimpleRing, ShortRingsRepeatedNeighboursAndDegenerateCases) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<Vec2> ring;
        bool invalid;
    };
    const std::vector<Case> cases = {
        {"empty", {}, true},
        {"one point", {{0, 0}}, true},
        {"two points", {{0, 0}, {1, 0}}, true},
        {"triangle", {{0, 0}, {4, 0}, {0, 3}}, false},
        {"not finite", {{0, 0}, {4, 0}, {nan, 3}}, true},
        {"infinite", {{0, 0}, {inf, 0}, {0, 3}}, true},
        {"repeated neighbour", {{0, 0}, {4, 0}, {4, 0}, {0, 3}}, true},
        {"repeated closing point", {{0, 0}, {4, 0}, {0, 3}, {0, 0}}, true},
        {"collinear three", {{0, 0}, {1, 0}, {2, 0}}, true},
        {"straight continuation", {{0, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}}, false},
        {"spike", {{0, 0}, {4, 0}, {2, 0}, {2, 3}}, true},
        {"spike at the first point", {{2, 0}, {0, 4}, {0, 0}, {4, 0}}, true},
        {"bow tie", {{0, 0}, {4, 4}, {4, 0}, {0, 4}}, true},
        {"point visited twice", {{0, 0}, {2, 2}, {4, 0}, {4, 4}, {2, 2}, {0, 4}}, true},
        {"vertex on another edge", {{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}}, true},
        {"vertex on a vertical edge", {{0, 0}, {0, 4}, {2, 4}, {2, 1}, {0, 1}, {-1, 2}}, true},
        {"tiny but simple", {{0, 0}, {1e-300, 0}, {0, 1e-300}}, false},
        {"huge but simple", {{-1e300, -1e300}, {1e300, -1e300}, {0, 1e300}}, false},
        {"one ulp off collinear", {{0, 0}, {1, 0x1p-52}, {2, 0}, {1, 5}}, false},
        {"crossing back by 2^-50", {{0, 0}, {4, 0}, {3, -0x1p-50}, {2, 3}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hasInvalidIntersections(c.ring), c.invalid);
        EXPECT_EQ(hasInvalidIntersections(c.ring.size(), [&](std::size_t i) { return c.ring[i]; }), c.invalid);
        EXPECT_EQ(edgeFormInvalid(c.ring), c.invalid);
        EXPECT_EQ(area_csv_detail::closedPathIsSimple(c.ring), !c.invalid);
    }
}

TEST(SimpleRing, AgreesWithBoostAndBruteForceOnRandomGridRings) {
    std::mt19937_64 rng(7);
    int simple = 0, invalid = 0;
    for (int round = 0; round < 60000; ++round) {
        const int grid = 2 + round % 7;
        std::uniform_int_distribution<int> coord(0, grid), count(3, 3 + round % 10);
        std::vector<Vec2> ring(static_cast<std::size_t>(count(rng)));
        for (Vec2& p : ring) p = {static_cast<double>(coord(rng)), static_cast<double>(coord(rng))};
        if (repeatsNeighbour(ring)) {
            ASSERT_TRUE(edgeFormInvalid(ring)) << "round " << round;
            continue;
        }
        const bool ours = hasInvalidIntersections(ring);
        ASSERT_EQ(ours, bruteInvalid(ring)) << "round " << round;
        ASSERT_EQ(ours, edgeFormInvalid(ring)) << "round " << round;
        ASSERT_EQ(ours, !boostSimple(ring)) << "round " << round;
        ASSERT_EQ(ours, !boostValid(ring)) << "round " << round;
        (ours ? invalid : simple) += 1;
    }
    EXPECT_GT(simple, 3000);
    EXPECT_GT(invalid, 3000);
}

// A star-shaped ring around the origin: simple by construction (angles strictly increase).
std::vector<Vec2> starRing(std::mt19937_64& rng, std::size_t n, bool integer) {
    std::vector<double> angles(n);
    std::uniform_real_distribution<double> unit(0, 1);
    for (double& a : angles) a = unit(rng) * 6.283185307179586;
    std::sort(angles.begin(), angles.end());
    std::vector<Vec2> ring;
    for (const double a : angles) {
        const double r = 1000 + 900 * unit(rng);
        Vec2 p{r * std::cos(a), r * std::sin(a)};
        if (integer) p = {std::round(p.x * 1000), std::round(p.y * 1000)};
        if (ring.empty() || !(ring.back() == p)) ring.push_back(p);
    }
    return ring;
}

TEST(SimpleRing, LargeRingsAgreeWithBoostAndBruteForce) {
    std::mt19937_64 rng(11);
    for (int round = 0; round < 24; ++round) {
        const bool integer = round % 2 == 0;
        std::vector<Vec2> ring = starRing(rng, round < 12 ? 4096 : 600, integer);
        const bool expectBad = round % 4 >= 2;
        if (expectBad) {
            // Move one vertex across the centre and beyond the ring: its edges now cross the far side.
            const std::size_t k = std::uniform_int_distribution<std::size_t>(0, ring.size() - 1)(rng);
            ring[k] = ring[k] * -3.0;
        }
        const bool ours = hasInvalidIntersections(ring);
        EXPECT_EQ(ours, !boostValid(ring)) << "round " << round;
        EXPECT_EQ(ours, edgeFormInvalid(ring)) << "round " << round;
        if (integer && ring.size() < 1000) {  // all pairs of 4,096 edges take long under the sanitizers
            EXPECT_EQ(ours, bruteInvalid(ring)) << "round " << round;
        }
        EXPECT_EQ(ours, expectBad) << "round " << round;
    }
    // A touch from a vertex onto the middle of a far edge.
    std::vector<Vec2> ring = starRing(rng, 2000, true);
    for (Vec2& p : ring) p = {2 * p.x, 2 * p.y};  // even coordinates: every edge midpoint is an integer point
    const std::size_t far = ring.size() / 2;
    ring[0] = (ring[far] + ring[far + 1]) * 0.5;
    EXPECT_TRUE(hasInvalidIntersections(ring));
    EXPECT_TRUE(bruteInvalid(ring));
    EXPECT_FALSE(boostValid(ring));
}

// Loops stitched from pieces keep each piece's own ends, which may miss their neighbours' by a tolerance:
// neighbours may then meet anyhow short of doubling back, edges further apart may not come near at all.
TEST(SimpleRing, EdgeFormJudgesUnsnappedStitchedEnds) {
    using area_csv_detail::OutlineEdge;
    const double g = 0.00005;
    struct Case {
        const char* what;
        std::vector<OutlineEdge> edges;
        bool invalid;
    };
    const std::vector<Case> cases = {
        {"square with gaps at every corner",
         {{{0, 0}, {50, 0}}, {{50 + g, 0}, {50, 50}}, {{50, 50 + g}, {0, 50}}, {{0, 50 - g}, {0, g}}},
         false},
        {"neighbours overlapping a little at a corner",
         {{{0, 0}, {50 + g, 0}}, {{50, 0}, {50, 50}}, {{50, 50}, {0, 50}}, {{0, 50}, {0, 0}}},
         false},
        {"neighbour folding back along its predecessor",
         {{{0, 0}, {50, 0}}, {{50 + g, 0}, {40, 0}}, {{40, 0}, {0, 50}}, {{0, 50}, {0, 0}}},
         true},
        {"far edges touching at a point",
         {{{0, 0}, {4, 0}}, {{4, 0}, {4, 4}}, {{4, 4}, {2, 0}}, {{2, 0}, {0, 4}}, {{0, 4}, {0, 0}}},
         true},
        {"bow tie", {{{0, 0}, {4, 4}}, {{4, 4}, {4, 0}}, {{4, 0}, {0, 4}}, {{0, 4}, {0, 0}}}, true},
        {"zero-length edge", {{{0, 0}, {4, 0}}, {{4, 0}, {4, 0}}, {{4, 0}, {0, 3}}, {{0, 3}, {0, 0}}}, true},
        {"two edges", {{{0, 0}, {4, 0}}, {{4, 0}, {0, 0}}}, true},
        {"not finite", {{{0, 0}, {4, 0}}, {{4, 0}, {0, NAN}}, {{0, 3}, {0, 0}}}, true},
        {"collinear far edges a gap apart",
         {{{0, 0}, {2, 0}},
          {{2, 0}, {2, 1}},
          {{2, 1}, {3, 1}},
          {{3, 1}, {3, 0}},
          {{3, 0}, {5, 0}},
          {{5, 0}, {5, 5}},
          {{5, 5}, {0, 5}},
          {{0, 5}, {0, 0}}},
         false},
        {"collinear far edges meeting end to end",
         {{{0, 0}, {2, 0}},
          {{2, 0}, {2, 1}},
          {{2, 1}, {3, 1}},
          {{3, 1}, {2, 0}},
          {{2, 0}, {5, 0}},
          {{5, 0}, {5, 5}},
          {{5, 5}, {0, 5}},
          {{0, 5}, {0, 0}}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hasInvalidIntersections(std::span<const OutlineEdge>(c.edges)), c.invalid);
        EXPECT_EQ(hasInvalidIntersections(c.edges.size(), [&](std::size_t i) { return c.edges[i]; }), c.invalid);
    }
}

// The strict test as a plain scan of every edge in ring order: the reference for the banded one.
bool scanInside(const std::vector<Vec2>& v, Vec2 p) {
    const std::size_t n = v.size();
    if (n == 0) return false;
    bool inside = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = i == 0 ? n - 1 : i - 1;
        const Vec2 d = v[j] - v[i];
        if (!(length(d) > 1e-14)) return false;
        if (std::fabs(cross(d, p - v[i])) / length(d) < 1e-7 && dot(p - v[i], d) >= 0 &&
            dot(p - v[j], v[i] - v[j]) >= 0)
            return false;
        if ((v[i].y > p.y) != (v[j].y > p.y)) {
            const double x = (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x;
            if (x > p.x) inside = !inside;
        }
    }
    return inside;
}

double distanceToRing(const std::vector<Vec2>& v, Vec2 p) {
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < v.size(); ++i) {
        const Vec2 a = v[i], b = v[(i + 1) % v.size()], d = b - a;
        const double t = std::clamp(dot(p - a, d) / dot(d, d), 0.0, 1.0);
        best = std::min(best, length(p - (a + d * t)));
    }
    return best;
}

Aabb2 boxOf(const std::vector<Vec2>& ring) {
    Aabb2 box;
    for (const Vec2& p : ring) box.expand(p);
    return box;
}

TEST(StrictInside, AgreesWithBoostWithinOnRandomGridRings) {
    std::mt19937_64 rng(3);
    int inside = 0, outside = 0;
    for (int round = 0; round < 8000; ++round) {
        std::uniform_int_distribution<int> coord(0, 8), count(3, 14);
        std::vector<Vec2> ring(static_cast<std::size_t>(count(rng)));
        for (Vec2& p : ring) p = {static_cast<double>(coord(rng)), static_cast<double>(coord(rng))};
        if (repeatsNeighbour(ring) || hasInvalidIntersections(ring)) continue;
        const BPolygon poly = boostPolygon(ring);
        const RingContainment test(ring, boxOf(ring));
        std::uniform_real_distribution<double> real(-0.5, 8.5);
        std::uniform_int_distribution<int> half(-1, 17);
        for (int k = 0; k < 40; ++k) {
            // Grid and half-grid points fall on edges, vertices and vertex rows; real points fall anywhere.
            const Vec2 p = k % 2 ? Vec2{real(rng), real(rng)} : Vec2{half(rng) * 0.5, half(rng) * 0.5};
            if (k % 2 && distanceToRing(ring, p) < 1e-6) continue;
            const bool ours = test.strictlyInside(p);
            ASSERT_EQ(ours, bg::within(BPoint{p.x, p.y}, poly)) << "round " << round << " point " << p.x << "," << p.y;
            ASSERT_EQ(ours, scanInside(ring, p));
            (ours ? inside : outside) += 1;
        }
    }
    EXPECT_GT(inside, 2000);
    EXPECT_GT(outside, 10000);
}

TEST(StrictInside, BandedLargeRingsMatchTheScanAndBoost) {
    std::mt19937_64 rng(5);
    for (int round = 0; round < 8; ++round) {
        std::vector<Vec2> ring = starRing(rng, round % 2 ? 4096 : 300, round % 3 == 0);
        if (round % 4 == 3) {
            // Long spikes across the whole height make many edges span many bands.
            for (std::size_t i = 0; i < ring.size(); i += 2) ring[i] = ring[i] * 2.0;
            if (hasInvalidIntersections(ring)) continue;
        }
        const Aabb2 box = boxOf(ring);
        const RingContainment test(ring, box);
        const BPolygon poly = boostPolygon(ring);
        std::uniform_real_distribution<double> x(box.minX - 10, box.maxX + 10), y(box.minY - 10, box.maxY + 10),
            side(-2e-7, 2e-7), along(0, 1);
        std::uniform_int_distribution<std::size_t> vertex(0, ring.size() - 1);
        for (int k = 0; k < 1500; ++k) {
            Vec2 p;
            switch (k % 4) {
                case 0: p = ring[vertex(rng)]; break;  // on a vertex
                case 1: {                              // on an edge or within a few 1e-7 of it
                    const std::size_t i = vertex(rng);
                    const Vec2 a = ring[i], b = ring[(i + 1) % ring.size()], d = b - a;
                    p = a + d * along(rng) + Vec2{-d.y, d.x} * (side(rng) / length(d));
                    break;
                }
                default: p = {x(rng), y(rng)};
            }
            const bool ours = test.strictlyInside(p);
            ASSERT_EQ(ours, scanInside(ring, p)) << "round " << round << " point " << k;
            if (distanceToRing(ring, p) > 1e-6) {
                ASSERT_EQ(ours, bg::within(BPoint{p.x, p.y}, poly));
            }
        }
    }
}

TEST(StrictInside, EdgeRulesOfTheTest) {
    const std::vector<Vec2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const RingContainment test(square, boxOf(square));
    EXPECT_TRUE(test.strictlyInside({5, 5}));
    EXPECT_FALSE(test.strictlyInside({5, 0}));       // on an edge
    EXPECT_FALSE(test.strictlyInside({5, 0.5e-7}));  // within 1e-7 of it
    EXPECT_TRUE(test.strictlyInside({5, 2e-7}));
    EXPECT_FALSE(test.strictlyInside({10, 10}));  // on a vertex
    EXPECT_FALSE(test.strictlyInside({15, 5}));
    EXPECT_FALSE(test.strictlyInside({10 + 0.5e-7, 5}));  // outside, but also within 1e-7
    // A repeated closing point is a zero-length edge: nothing is inside.
    std::vector<Vec2> closed = square;
    closed.push_back(square.front());
    EXPECT_FALSE(RingContainment(closed, boxOf(closed)).strictlyInside({5, 5}));
    EXPECT_FALSE(RingContainment({}, Aabb2{}).strictlyInside({0, 0}));
}

}  // namespace
}  // namespace ov
