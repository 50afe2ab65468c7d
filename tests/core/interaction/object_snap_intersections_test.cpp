// The crossing search of object snapping, against crossings computed here by Cramer's rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/geometry/line_intersection.h"
#include "object_snap_build.h"

namespace ov {
namespace {

// Checks the crossing search in three ways: hand-made tables with known answers, random segments
// compared with an independent brute-force solution, and extreme or non-finite numbers. The full
// search (limit 0) is the reference for the bounded one: its result is ranked by distance from the
// cursor, and the first N entries must equal what a limit of N returns. The line primitive is
// tested on its own first, as it works on infinite lines while the search also applies window,
// tolerance and neighbour rules.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Seg = ObjectSnapSegmentSnapshot;

// The instance comes last here but second in the snapshot, so the return statement reorders it.
// The defaults describe a plain line: the single piece of an open entity, placed through no
// instance.
Seg seg(std::uint64_t id, Vec2 a, Vec2 b, std::uint32_t piece = 0, std::uint32_t count = 1, bool closed = false,
        std::uint64_t instance = 0) {
    return {id, instance, a, b, piece, count, closed};
}

// A default-built box stands for "no limit": with it a crossing at (1001, 1001) is still reported.
const Aabb2 kNoWindow{};

TEST(LineIntersectionTest, CrossesInfiniteLinesAndRefusesParallels) {
    Vec2 out{7, 7};
    EXPECT_TRUE(ops::lineIntersection({0, 0}, {2, 2}, {0, 2}, {2, 0}, out, 1e-10));
    EXPECT_EQ(out, (Vec2{1, 1}));
    // Beyond both ranges still counts.
    EXPECT_TRUE(ops::lineIntersection({0, 0}, {1, 0}, {5, 1}, {5, 2}, out, 1e-10));
    EXPECT_EQ(out, (Vec2{5, 0}));
    // Reset to a value no case produces, so the last check proves that a refused crossing leaves
    // the output untouched.
    out = {7, 7};
    EXPECT_FALSE(ops::lineIntersection({0, 0}, {1, 0}, {0, 1}, {1, 1}, out, 1e-10));
    // These lines are perpendicular, yet refused: the threshold applies to the raw cross product,
    // which shrinks with the lengths, not to the angle.
    EXPECT_FALSE(ops::lineIntersection({0, 0}, {1e-6, 0}, {0, 0}, {0, 1e-6}, out, 1e-10));  // |cross| = 1e-12
    // A NaN cross product makes every comparison false, so a check for "smaller than the
    // threshold" alone would let it through.
    EXPECT_FALSE(ops::lineIntersection({0, 0}, {kNaN, 0}, {0, 0}, {0, 1}, out, 1e-10));
    EXPECT_EQ(out, (Vec2{7, 7}));
}

TEST(ObjectSnapIntersectionsTest, PartEdgeCases) {
    const Aabb2 window{-10, -10, 10, 10};
    struct Case {
        const char* name;
        std::vector<Seg> segments;
        Aabb2 box;
        double tolerance;
        std::vector<ObjectSnapCandidate> expected;
    };
    const auto I = ObjectSnapKind::Intersection;
    // Tolerance lets a segment reach past its end: the T-junction's upright starts 0.5 above the
    // other line, within the tolerance of 1, so the point is (0, 0). Consecutive pieces of one
    // entity merely share a vertex and give nothing; in a closed outline of 4, pieces 3 and 0 are
    // also consecutive. The same id under instances 7 and 8 counts as two objects, so pieces 0 and
    // 1 do cross there.
    const Case cases[] = {
        {"none", {}, window, 1, {}},
        {"one", {seg(1, {0, 0}, {1, 1})}, window, 1, {}},
        {"crossing carries the first id",
         {seg(9, {-1, -1}, {1, 1}), seg(4, {-1, 1}, {1, -1})},
         window,
         1,
         {{9, {0, 0}, I}}},
        {"T-junction with a gap meets on the extension",
         {seg(1, {-2, 0}, {2, 0}), seg(2, {0, 0.5}, {0, 2})},
         window,
         1,
         {{1, {0, 0}, I}}},
        {"parallel", {seg(1, {0, 0}, {2, 0}), seg(2, {0, 0.5}, {2, 0.5})}, window, 1, {}},
        {"collinear", {seg(1, {0, 0}, {2, 0}), seg(2, {1, 0}, {3, 0})}, window, 1, {}},
        {"neighbouring pieces of one polyline",
         {seg(1, {0, 0}, {1, 0}, 0, 3), seg(1, {1, 0}, {1, 1}, 1, 3), seg(1, {1, 1}, {0, 1}, 2, 3)},
         window,
         2,
         // Pieces 0 and 2 are parallel: nothing at all.
         {}},
        {"first and last pieces of a closed outline",
         {seg(1, {0, 0}, {1, 0}, 0, 4, true), seg(1, {0, 1}, {0, 0}, 3, 4, true)},
         window,
         2,
         {}},
        {"pieces two apart cross",
         {seg(1, {0, 0}, {2, 2}, 0, 5), seg(1, {0, 2}, {2, 0}, 2, 5)},
         window,
         3,
         {{1, {1, 1}, I}}},
        {"one entity through two instances",
         {seg(1, {0, 0}, {2, 2}, 0, 2, false, 7), seg(1, {0, 2}, {2, 0}, 1, 2, false, 8)},
         window,
         3,
         {{1, {1, 1}, I}}},
        {"outside the window", {seg(1, {8, 8}, {12, 12}), seg(2, {8, 12}, {12, 8})}, Aabb2{-10, -10, 9, 9}, 5, {}},
        {"no window keeps far points",
         {seg(1, {1000, 1000}, {1002, 1002}), seg(2, {1000, 1002}, {1002, 1000})},
         kNoWindow,
         5,
         {{1, {1001, 1001}, I}}},
        {"tolerance of 0 works with 1e-9 cells",
         {seg(1, {0, 0}, {1, 1}), seg(2, {0, 1}, {1, 0})},
         kNoWindow,
         0,
         {{1, {0.5, 0.5}, I}}},
        {"segments that share no cell", {seg(1, {0, 0}, {1, 0}), seg(2, {5, -1}, {5, 1})}, window, 1, {}},
        {"a segment without finite ends", {seg(1, {kNaN, 0}, {1, 0}), seg(2, {0, -1}, {0, kInf})}, kNoWindow, 1, {}},
    };
    for (const Case& c : cases) {
        // The final 0 is the limit and means "collect everything"; the cursor then has no part in
        // how many are returned.
        EXPECT_EQ(intersectSegments(c.segments, c.box, c.tolerance, {0, 0}, 0), c.expected) << c.name;
        // buildObjectSnapIntersections passes the work through unchanged.
        ObjectSnapDeferredWork work{c.segments, c.box, c.tolerance, {0, 0}, 0, false};
        EXPECT_EQ(buildObjectSnapIntersections(work), c.expected) << c.name;
    }
}

// Each of the three pairs reports its own candidate; equal points are not merged.
TEST(ObjectSnapIntersectionsTest, ThreeLinesThroughOnePointGiveThreeCandidates) {
    const std::vector<Seg> s = {seg(1, {-1, 0}, {1, 0}), seg(2, {0, -1}, {0, 1}), seg(3, {-1, -1}, {1, 1})};
    EXPECT_EQ(intersectSegments(s, kNoWindow, 1, {0, 0}, 0).size(), 3u);
}

TEST(ObjectSnapIntersectionsTest, BoundedModeStopsAtACrossingOnTheCursor) {
    // Crossings at x = 1..5 on y = 0; the one at x = 3 lies exactly on the cursor.
    std::vector<Seg> s = {seg(100, {0, 0}, {6, 0})};
    for (int x = 1; x <= 5; ++x)
        s.push_back(seg(static_cast<std::uint64_t>(x), {static_cast<double>(x), -1}, {static_cast<double>(x), 1}));
    const auto hit = intersectSegments(s, kNoWindow, 10, {3, 0}, 2);
    // One result although two were allowed: nothing can beat distance 0, so the search ends there.
    ASSERT_EQ(hit.size(), 1u);
    EXPECT_EQ(hit[0].point, (Vec2{3, 0}));
    // Distances are now 0.4 to x = 3, 0.6 to x = 4 and 1.4 to x = 5, so the two nearest come back,
    // nearest first.
    const auto near = intersectSegments(s, kNoWindow, 10, {3.4, 0}, 2);
    ASSERT_EQ(near.size(), 2u);
    EXPECT_EQ(near[0].point, (Vec2{3, 0}));
    EXPECT_EQ(near[1].point, (Vec2{4, 0}));
}

// Random segments against brute force: every true crossing in the window is found (every pair of
// crossing segments shares a cell), every candidate lies on both carriers of a pair, and bounded mode
// returns the first N of the ranked collect-all result.
TEST(ObjectSnapIntersectionsTest, RandomSegmentsMatchCramerCrossings) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> pos(-20, 20), len(-6, 6);
    for (int round = 0; round < 40; ++round) {
        std::vector<Seg> s;
        for (int i = 0; i < 60; ++i) {
            const Vec2 a{pos(rng), pos(rng)};
            s.push_back(seg(static_cast<std::uint64_t>(i + 1), a, a + Vec2{len(rng), len(rng)}));
        }
        // Smaller than the area the start points are drawn from, so that crossings outside it
        // occur and must be dropped.
        const Aabb2 window{-8, -8, 8, 8};
        const double tol = 0.7;
        const Vec2 cursor{pos(rng) / 3, pos(rng) / 3};
        const auto all = intersectSegments(s, window, tol, cursor, 0);

        std::vector<Vec2> truth;
        for (std::size_t i = 0; i < s.size(); ++i)
            for (std::size_t j = i + 1; j < s.size(); ++j) {
                // Solves a + da * t = a' + db * u by crossing both sides with db, then with da.
                // For (0,0)-(2,2) and (0,2)-(2,0), det is -8 and both numerators are -4, so t = u
                // = 0.5 and the point is (1, 1).
                const Vec2 da = s[i].b - s[i].a, db = s[j].b - s[j].a, w = s[j].a - s[i].a;
                const double det = cross(da, db);
                if (std::fabs(det) < 1e-10) continue;
                const double t = cross(w, db) / det, u = cross(w, da) / det;
                const Vec2 p = s[i].a + da * t;
                // Only crossings within both segments count as truth. The search may also return
                // points on extensions within tolerance, so the lists are not compared for
                // equality.
                if (t < 0 || t > 1 || u < 0 || u > 1) continue;
                if (p.x < window.minX || p.x > window.maxX || p.y < window.minY || p.y > window.maxY) continue;
                truth.push_back(p);
            }
        for (const Vec2 p : truth) {
            const bool found = std::any_of(all.begin(), all.end(),
                                           [&](const ObjectSnapCandidate& c) { return length(c.point - p) < 1e-9; });
            ASSERT_TRUE(found) << "round " << round << " crossing " << p.x << "," << p.y;
        }
        for (const ObjectSnapCandidate& c : all) {
            ASSERT_EQ(c.kind, ObjectSnapKind::Intersection);
            // On the carrier of its own segment and of some other one.
            int carriers = 0;
            for (const Seg& g : s) {
                const Vec2 d = g.b - g.a;
                // Distance from the point to the infinite line through g, since extensions are
                // allowed. A zero-length segment would give NaN here and not be counted.
                if (std::fabs(cross(d, c.point - g.a)) / length(d) < 1e-9) ++carriers;
            }
            ASSERT_GE(carriers, 2) << round;
        }

        std::vector<RankedSnapCandidate> ranked;
        // The ranking key is the squared distance to the cursor.
        for (const auto& c : all) ranked.push_back({c, dot(c.point - cursor, c.point - cursor)});
        rankSnapCandidates(ranked);
        for (const std::uint64_t limit : {1u, 5u, 96u}) {
            const auto top = intersectSegments(s, window, tol, cursor, limit);
            // Equality relies on the random cursor not hitting a crossing exactly, as a hit at
            // distance 0 may end the bounded search with fewer results.
            ASSERT_EQ(top.size(), std::min<std::size_t>(limit, ranked.size()));
            for (std::size_t i = 0; i < top.size(); ++i) ASSERT_EQ(top[i], ranked[i].candidate) << round;
        }
    }
}

// Indices beyond 32 bits, huge spans, an empty window and non-finite input: bounded work, no
// out-of-range conversion (the sanitizer build checks float casts), crossings still found.
TEST(ObjectSnapIntersectionsTest, HugeCoordinatesStayBounded) {
    // Large enough that a product of two such lengths, or dividing one by a tolerance of 1e-9,
    // overflows to infinity.
    const double big = 1e300;
    struct Case {
        const char* name;
        std::vector<Seg> segments;
        Aabb2 box;
        double tolerance;
        std::size_t expected;
    };
    const Case cases[] = {
        {"cells beyond 32 bits",
         {seg(1, {5e12, 5e12}, {5e12 + 2, 5e12 + 2}), seg(2, {5e12, 5e12 + 2}, {5e12 + 2, 5e12})},
         kNoWindow,
         1e-3,
         1},
        {"a long segment and no window", {seg(1, {-big, 0}, {big, 0}), seg(2, {0, -1}, {0, 1})}, kNoWindow, 1e-9, 1},
        // The products of the crossing overflow: no point, but no runaway either.
        {"both long", {seg(1, {-big, -big}, {big, big}), seg(2, {-big, big}, {big, -big})}, kNoWindow, 1e-9, 0},
        {"quotients that overflow",
         {seg(1, {-1e308, 0}, {1e308, 0}), seg(2, {0, -1e308}, {0, 1e308})},
         kNoWindow,
         1e-300,
         0},
        {"infinite window", {seg(1, {-5, 0}, {5, 0}), seg(2, {0, -5}, {0, 5})}, Aabb2{-kInf, -kInf, kInf, kInf}, 1, 1},
        {"infinite tolerance", {seg(1, {-5, 0}, {5, 0}), seg(2, {0, -5}, {0, 5})}, kNoWindow, kInf, 1},
        {"NaN tolerance", {seg(1, {-5, 0}, {5, 0}), seg(2, {0, -5}, {0, 5})}, kNoWindow, kNaN, 1},
    };
    for (const Case& c : cases) {
        const auto out = intersectSegments(c.segments, c.box, c.tolerance, {0, 0}, 0);
        EXPECT_EQ(out.size(), c.expected) << c.name;
        // A non-finite cursor leaves no usable distances, so only an upper bound on the count is
        // required.
        EXPECT_LE(intersectSegments(c.segments, c.box, c.tolerance, {kNaN, kInf}, 4).size(), c.expected) << c.name;
    }
    // 400 long segments without a window: every pair that crosses is still tested once.
    std::vector<Seg> fan;
    for (int i = 0; i < 400; ++i) {
        // The last angle is 399 * 0.0078 = 3.1122, just short of pi, so no two lines share a
        // direction and all pairs cross at the origin.
        const double a = i * 0.0078;
        fan.push_back(seg(static_cast<std::uint64_t>(i + 1), {-1e6 * std::cos(a), -1e6 * std::sin(a)},
                          {1e6 * std::cos(a), 1e6 * std::sin(a)}));
    }
    // 79800 pairs. The lines crowd together around the origin, so a pair tested again in another
    // shared cell would push the count above this.
    EXPECT_EQ(intersectSegments(fan, kNoWindow, 1e-3, {0, 0}, 0).size(), 400u * 399u / 2u);
}

}  // namespace
}  // namespace ov
