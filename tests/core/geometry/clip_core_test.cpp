/*
 * Checks polygon clip regions, the stacks that place them in the world and the programs compiled
 * from those stacks. The fixed cases pin single results; the random ones build a stack, compile it
 * and compare its answers for points, boxes and segments with a second clipper that works on
 * integers. That clipper gets the raw polygons, mapped to the world up front, and never sees the
 * normalised points. Each random test draws from one seeded generator, so adding or moving a draw
 * changes the cases that follow it.
 */
#include "core/geometry/clip_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace ov {
namespace {

// Counter-clockwise from the origin. Both matter to the key tests, since normalisation reverses a
// clockwise polygon and the key depends on the vertex the list starts with.
const std::vector<Vec2> kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// Takes inverted before enabled, the reverse of normalizeClipRegion, so region(kSquare, false,
// false) is a disabled region and not an inverted one.
ClipRegion region(std::vector<Vec2> pts, bool inverted = false, bool enabled = true) {
    return normalizeClipRegion(enabled, inverted, pts, 1);
}

TEST(ClipSegmentToBox, MeetsAndClipsAgreeExceptOnTouches) {
    const Aabb2 box{0, 0, 10, 10};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Vec2 p, q;
        bool meets, clips;
    };
    // The corner case shows where the two functions part: from (-5,5) to (5,15), x >= 0 holds from
    // t = 0.5 on and y <= 10 holds up to t = 0.5, so the common range is a single parameter. That
    // meets the box but leaves no length to clip. A zero-length segment is the exception and
    // counts as clipped when its point is in the closed box.
    const Case cases[] = {
        {{-5, 5}, {15, 5}, true, true},      // across
        {{2, 2}, {3, 3}, true, true},        // inside
        {{4, 4}, {4, 4}, true, true},        // a point inside
        {{-5, 5}, {-1, 5}, false, false},    // short of it
        {{-5, -5}, {15, -1}, false, false},  // below it
        {{-5, 5}, {5, 15}, true, false},     // through its corner only
        {{10, 5}, {15, 5}, true, false},     // from an end on its right edge, outwards
        {{0, 10}, {0, 10}, true, true},      // a point on its corner
        {{12, 12}, {12, 12}, false, false},  // a point outside
        {{-5, 10}, {15, 10}, true, true},    // along its top edge
        {{-5, 11}, {15, 11}, false, false},  // along a line above it
        {{nan, 5}, {5, 5}, true, true},      // a coordinate not a number bounds nothing
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that each case starts from the whole segment, whatever the
        // previous call did to the range.
        double t0 = 0.0, t1 = 1.0;
        EXPECT_EQ(segmentMeetsBox(c.p, c.q, box), c.meets) << c.p.x << "," << c.p.y << " " << c.q.x << "," << c.q.y;
        EXPECT_EQ(clipSegmentToBox(c.p, c.q, box, t0, t1), c.clips)
            << c.p.x << "," << c.p.y << " " << c.q.x << "," << c.q.y;
    }
}

TEST(ClipRegion, Normalisation) {
    const ClipRegion cw = region({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    // The states used in these tests are 0 for a region that is switched off, 1 for one that clips
    // and 2 for a polygon that was rejected.
    EXPECT_EQ(cw.state, 1);
    EXPECT_EQ(cw.shape, 0);
    // A clockwise polygon comes back simply reversed, so its first vertex is the last one given,
    // (10,0), and not the original start.
    EXPECT_EQ(cw.points, (std::vector<Vec2>{{10, 0}, {10, 10}, {0, 10}, {0, 0}}));
    EXPECT_EQ(cw.bounds, (Aabb2{0, 0, 10, 10}));
    EXPECT_NE(cw.key, 0u);

    // Six points become four: one trailing (0,0) repeats its neighbour and the other repeats the
    // first vertex.
    const ClipRegion closed = region({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {0, 0}});
    EXPECT_EQ(closed.points.size(), 4u);
    EXPECT_EQ(closed.key, region(kSquare).key) << "repeats and the closing point are dropped before hashing";

    std::vector<Vec2> rotated;
    for (const Vec2 p : kSquare) {
        const double a = std::numbers::pi / 6;
        rotated.push_back({p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)});
    }
    // Shape 0 covers rectangles at any angle. After the turn by 30 degrees the coordinates are
    // rounded, so the corners are right angles only to within rounding and an exact comparison
    // with zero could miss them.
    EXPECT_EQ(region(rotated).shape, 0);
    EXPECT_EQ(region({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}).shape, 2) << "L-shape";
    std::vector<Vec2> pentagon;
    for (int i = 0; i < 5; ++i)
        pentagon.push_back({std::cos(i * 2 * std::numbers::pi / 5), std::sin(i * 2 * std::numbers::pi / 5)});
    // Shape 1 is a convex polygon that is not a rectangle; shape 2, as for the L above, is a
    // concave one.
    EXPECT_EQ(region(pentagon).shape, 1);
    EXPECT_EQ(region({{0, 0}, {10, 0}, {12, 10}, {0, 10}}).shape, 1) << "four corners, not all right angles";

    // Revision 0 is raised to 1, while other values such as 7 pass through.
    EXPECT_EQ(normalizeClipRegion(true, false, kSquare, 0).revision, 1u);
    EXPECT_EQ(normalizeClipRegion(true, false, kSquare, 7).revision, 7u);
}

TEST(ClipRegion, Rejections) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Distinct points in order round the unit circle, so the polygon has nothing wrong with it
    // except the number of its points.
    std::vector<Vec2> many(5000);
    for (std::size_t i = 0; i < many.size(); ++i) {
        const double a = 2 * std::numbers::pi * static_cast<double>(i) / 5000;
        many[i] = {std::cos(a), std::sin(a)};
    }
    struct Case {
        const char* name;
        std::vector<Vec2> pts;
    };
    const std::vector<Case> cases{
        {"two points", {{0, 0}, {1, 1}}},
        {"5000 points", many},
        {"collinear", {{0, 0}, {1, 1}, {2, 2}}},
        {"NaN", {{0, 0}, {1, 0}, {nan, 1}}},
        {"beyond 1e15", {{0, 0}, {1.0000001e15, 0}, {0, 1}}},
        {"repeats leave two points", {{0, 0}, {0, 0}, {1, 1}, {1, 1}}},
    };
    // A rejected region must be wiped completely, with no points, empty bounds and key 0, and it
    // must clip nothing: even a point as far out as (1e9, 1e9) is kept.
    for (const Case& c : cases) {
        const ClipRegion r = region(c.pts);
        EXPECT_EQ(r.state, 2) << c.name;
        EXPECT_TRUE(r.points.empty()) << c.name;
        EXPECT_TRUE(r.bounds.empty()) << c.name;
        EXPECT_EQ(r.key, 0u) << c.name;
        EXPECT_TRUE(clipRegionKeepsLocalPoint(r, {1e9, 1e9})) << c.name;
    }
    // The coordinate limit is inclusive: 1e15 passes here, while 1.0000001e15 is rejected above.
    EXPECT_EQ(region({{0, 0}, {1e15, 0}, {0, 1}}).state, 1);
    // Disabled: a bad count is no clip at all; a good count keeps the cleaned polygon without clipping.
    const ClipRegion two = region({{0, 0}, {1, 1}}, false, false);
    EXPECT_EQ(two.state, 0);
    EXPECT_TRUE(two.points.empty());
    const ClipRegion off = region(kSquare, false, false);
    EXPECT_EQ(off.state, 0);
    EXPECT_EQ(off.points.size(), 4u);
    // The enabled flag is not part of the key, so switching a region off leaves the key as it was.
    EXPECT_EQ(off.key, region(kSquare).key);
    EXPECT_TRUE(clipRegionKeepsLocalPoint(off, {50, 50}));
    // Three points are a good count, so the geometry is still examined and the collinear polygon
    // gives state 2, although the region is disabled.
    EXPECT_EQ(region({{0, 0}, {1, 1}, {2, 2}}, false, false).state, 2);
}

TEST(ClipRegion, KeyDependsOnInversionAndStartingVertex) {
    const ClipRegion a = region(kSquare);
    EXPECT_NE(a.key, region(kSquare, true).key);
    // The same square, listed from its second vertex. The points are hashed in the order they are
    // stored, with no common starting vertex chosen first.
    EXPECT_NE(a.key, region({{10, 0}, {10, 10}, {0, 10}, {0, 0}}).key);
    EXPECT_EQ(a.key, region(kSquare).key);
}

// The boundary belongs to the polygon whether or not the region is inverted. A normal region
// therefore keeps its edges and corners and an inverted one removes them, so no point is kept by
// both.
TEST(ClipRegion, BoundaryPointsAreInside) {
    const ClipRegion normal = region(kSquare);
    const ClipRegion inverted = region(kSquare, true);
    for (const Vec2 p : {Vec2{5, 0}, Vec2{10, 3}, Vec2{0, 0}, Vec2{10, 10}, Vec2{0, 7.5}}) {
        EXPECT_TRUE(clipRegionKeepsLocalPoint(normal, p)) << p.x << "," << p.y;
        EXPECT_FALSE(clipRegionKeepsLocalPoint(inverted, p)) << p.x << "," << p.y;
    }
    EXPECT_TRUE(clipRegionKeepsLocalPoint(normal, {5, 5}));
    EXPECT_FALSE(clipRegionKeepsLocalPoint(normal, {10.001, 5}));
    EXPECT_TRUE(clipRegionKeepsLocalPoint(inverted, {-1, 5}));
    EXPECT_FALSE(clipRegionKeepsLocalPoint(normal, {std::nan(""), 5}));
}

TEST(ClipStack, LevelsThatClipNothing) {
    const ClipRegion sq = region(kSquare);
    const ClipRegion off = region(kSquare, false, false);
    const ClipRegion bad = region({{0, 0}, {1, 1}});
    const AffineFunction2D singular{{0, 0}, {1, 1}, {2, 2}};
    // One entry for each way a level can have no effect: no region, a disabled region, a rejected
    // region, and a good region under a map whose axes (1,1) and (2,2) are parallel and so cannot
    // be inverted.
    const std::vector<ClipStackEntry> stack{{nullptr, {}, 1}, {&off, {}, 2}, {&bad, {}, 3}, {&sq, singular, 4}};
    EXPECT_TRUE(clipStackKeepsWorldPoint(stack, {100, 100}));
    const ClipProgram p = compileExactClipProgram(stack);
    // No regions together with complete set means that nothing needs clipping. A program that ran
    // out of budget also has no regions but is not complete, so callers need the flag to tell the
    // two apart.
    EXPECT_TRUE(p.complete);
    EXPECT_TRUE(p.regions.empty());
    EXPECT_TRUE(clipProgramKeepsWorldPoint(p, {100, 100}));
    std::vector<ClippedSegment> out;
    clipSegmentToProgram(p, {-50, 3}, {50, 3}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].start, (Vec2{-50, 3}));
    // A literal, because the other hash tests only compare values from the same run. A change to
    // the hashing that alters the result for these three entries fails here even if equal stacks
    // still hash alike.
    EXPECT_EQ(clipStackHash(std::span(stack).first(3)), 0x14650fb0739d0383u);
}

TEST(ClipProgram, BudgetAndKey) {
    const ClipRegion a = region(kSquare), b = region(kSquare, true);
    const std::vector<ClipStackEntry> stack{{&a, {}, 10}, {&b, {{20, 0}, {1, 0}, {0, 1}}, 11}};
    const ClipProgram exact = compileExactClipProgram(stack);
    ASSERT_EQ(exact.regions.size(), 2u);
    EXPECT_EQ(exact.regions[1].owner, 11u);
    EXPECT_EQ(exact.regions[1].regionKey, b.key);
    // Program bounds are in world space: the local 0 to 10 in x, shifted by 20, becomes 20 to 30.
    EXPECT_EQ(exact.regions[1].bounds, (Aabb2{20, 0, 30, 10}));
    EXPECT_EQ(exact.key, clipStackHash(stack));
    // Two levels clip but the budget allows one. The program then drops all its regions instead of
    // keeping the first, and answers yes to everything: (-100,-100) is kept although the square
    // alone would remove it. The key still describes the full stack.
    const ClipProgram limited = compileClipProgram(stack, 1);
    EXPECT_FALSE(limited.complete);
    EXPECT_TRUE(limited.regions.empty());
    EXPECT_EQ(limited.key, exact.key);
    EXPECT_TRUE(clipProgramKeepsWorldPoint(limited, {-100, -100}));
    EXPECT_TRUE(clipProgramMayIntersectAabb(limited, Aabb2{500, 500, 600, 600}));
    // The hash covers owner and placement.
    std::vector<ClipStackEntry> moved = stack;
    moved[0].owner = 12;
    EXPECT_NE(clipStackHash(moved), exact.key);
    moved = stack;
    // The shift is tiny but changes the stored double, and that is enough to change the hash.
    moved[1].localToWorld.origin.y = 1e-9;
    EXPECT_NE(clipStackHash(moved), exact.key);
}

TEST(ClipProgram, BoxTests) {
    const ClipRegion a = region(kSquare), hole = region(kSquare, true);
    const std::vector<ClipStackEntry> stack{{&a, {}, 1}, {&hole, {{100, 100}, {1, 0}, {0, 1}}, 2}};
    const ClipProgram p = compileExactClipProgram(stack);
    EXPECT_TRUE(clipProgramMayIntersectAabb(p, Aabb2{10, 10, 20, 20})) << "touching meets";
    EXPECT_FALSE(clipProgramMayIntersectAabb(p, Aabb2{10.5, 0, 20, 20}));
    // An empty box is never ruled out here, although it has no points that could be kept.
    EXPECT_TRUE(clipProgramMayIntersectAabb(p, Aabb2{}));
    // The box lies wholly inside the hole, which spans 100 to 110 on both axes, so none of it is
    // kept and the answer is still yes. The first level is cut off with subspan because it would
    // rule the box out by itself.
    EXPECT_TRUE(
        clipProgramMayIntersectAabb(compileExactClipProgram(std::span(stack).subspan(1)), Aabb2{102, 102, 103, 103}))
        << "inverted regions never rule a box out";
}

TEST(ClipSegment, CrossingsAlongEdgesAndMerging) {
    const ClipRegion sq = region(kSquare);
    const ClipProgram p = compileExactClipProgram(std::vector<ClipStackEntry>{{&sq, {}, 1}});
    std::vector<ClippedSegment> out;
    // The same vector goes into each call without being cleared, so the size checks also require
    // every call to replace the pieces left by the one before.
    clipSegmentToProgram(p, {-5, 4}, {15, 4}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].start.x, 0, 1e-12);
    EXPECT_NEAR(out[0].end.x, 10, 1e-12);
    // The line y = 0 runs along the bottom edge, and since the boundary is inside, the part from x
    // = 0 to 10 must survive.
    clipSegmentToProgram(p, {-5, 0}, {15, 0}, out);
    ASSERT_EQ(out.size(), 1u) << "along an edge";
    EXPECT_NEAR(out[0].start.x, 0, 1e-12);
    EXPECT_NEAR(out[0].end.x, 10, 1e-12);
    clipSegmentToProgram(p, {-5, 20}, {15, 20}, out);
    EXPECT_TRUE(out.empty());
    clipSegmentToProgram(p, {3, 3}, {3, 3}, out);
    EXPECT_EQ(out.size(), 1u) << "a kept point";
    clipSegmentToProgram(p, {30, 3}, {30, 3}, out);
    EXPECT_TRUE(out.empty());

    // Through the reflex corner of an L the segment stays inside: one piece, not two.
    const ClipRegion ell = region({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}});
    const ClipProgram lp = compileExactClipProgram(std::vector<ClipStackEntry>{{&ell, {}, 1}});
    // The segment passes exactly through (5,5) at its middle. The cut found there must be merged
    // away, and ends that were not cut come back bit for bit.
    clipSegmentToProgram(lp, {2, 8}, {8, 2}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].start, (Vec2{2, 8}));
    EXPECT_EQ(out[0].end, (Vec2{8, 2}));
    // Leaving and re-entering the L gives two pieces.
    clipSegmentToProgram(lp, {2, 8}, {8, 8}, out);
    ASSERT_EQ(out.size(), 1u);
    // At x = 8 the L ends at y = 5 and the segment does not come back in, so there is a single
    // piece from y = 2 to 5.
    clipSegmentToProgram(lp, {8, 2}, {8, 12}, out);
    ASSERT_EQ(out.size(), 1u);
    // This line is y = 8 - x/2. It leaves at x = 5, where y = 5.5 is above the lower arm, comes
    // back in at (6,5) and leaves for good at (10,3).
    clipSegmentToProgram(lp, {2, 7}, {12, 2}, out);
    ASSERT_EQ(out.size(), 2u);
}

// Independent clipper in exact integer arithmetic. Every coordinate of the random cases is a
// multiple of 1/65536, so scaled by 65536 it is an integer and every test is exact.
constexpr double kScale = 65536;
// World coordinates in units of 1/65536, so 2.5 is stored as 163840.
struct IPoint {
    std::int64_t x, y;
};
// Rounding is harmless only for inputs on the grid. A coordinate with a finer fraction would be
// moved, and the tests built on it would no longer be exact.
IPoint toInt(Vec2 p) {
    return {static_cast<std::int64_t>(std::llround(p.x * kScale)),
            static_cast<std::int64_t>(std::llround(p.y * kScale))};
}

// A point is on an edge when the cross product is zero and the point is in the box spanned by the
// two ends. An edge between repeated points has a zero cross product everywhere, but its box is a
// single point, so it matches only there.
bool onBoundary(const std::vector<IPoint>& poly, IPoint p) {
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const IPoint a = poly[i], b = poly[(i + 1) % poly.size()];
        // Widened before multiplying, because the product of two 64-bit values need not fit in 64
        // bits.
        const __int128 c =
            static_cast<__int128>(b.x - a.x) * (p.y - a.y) - static_cast<__int128>(b.y - a.y) * (p.x - a.x);
        if (c == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
            p.y <= std::max(a.y, b.y))
            return true;
    }
    return false;
}

// Counts the edges crossed by a ray from p towards larger x. The answer for a point on the
// boundary depends on which edge it lies on, so callers must ask onBoundary first.
bool evenOdd(const std::vector<IPoint>& poly, IPoint p) {
    bool inside = false;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const IPoint a = poly[i], b = poly[(i + 1) % poly.size()];
        // An end at exactly the height of p counts as below it. A vertex on the ray is therefore
        // not counted twice where the outline passes through, and horizontal edges are skipped.
        if ((a.y > p.y) == (b.y > p.y)) continue;
        // p.x < a.x + (p.y - a.y)(b.x - a.x)/(b.y - a.y), multiplied out with the sign of b.y - a.y.
        const __int128 lhs = static_cast<__int128>(p.x - a.x) * (b.y - a.y);
        const __int128 rhs = static_cast<__int128>(p.y - a.y) * (b.x - a.x);
        // For p = (1,5) and the edge from (4,0) to (4,10), lhs is -3 * 10 = -30 and rhs is 0, so
        // the edge is crossed. Listed downwards, lhs is 30 and the comparison must turn round to
        // give the same answer.
        if (b.y > a.y ? lhs < rhs : lhs > rhs) inside = !inside;
    }
    return inside;
}

struct BruteLevel {
    std::vector<IPoint> world;
    bool inverted;
};

bool bruteKeeps(const std::vector<BruteLevel>& levels, Vec2 p) {
    const IPoint q = toInt(p);
    for (const BruteLevel& l : levels) {
        const bool inside = onBoundary(l.world, q) || evenOdd(l.world, q);
        // Equality covers both ways to lose a point: outside a normal polygon (false, false) and
        // inside an inverted one (true, true). A point must pass every level, and an empty list
        // keeps everything.
        if (inside == l.inverted) return false;
    }
    return true;
}

bool bruteOnAnyBoundary(const std::vector<BruteLevel>& levels, Vec2 p) {
    for (const BruteLevel& l : levels)
        if (onBoundary(l.world, toInt(p))) return true;
    return false;
}

// The entries hold raw pointers into regions. Moving the struct keeps them valid because the
// vector's storage moves along, but a copy would still point into the original.
struct RandomStack {
    std::vector<ClipRegion> regions;  // owned here; entries point into it
    std::vector<ClipStackEntry> entries;
    std::vector<BruteLevel> brute;
};

// Exact maps on the grid: quarter turns, mirror images, scale 1/2, 1 or 2, integer shifts.
AffineFunction2D randomMap(std::mt19937_64& rng) {
    const double scales[] = {0.5, 1, 2};
    const double s = scales[rng() % 3];
    Vec2 x{s, 0}, y{0, s};
    for (std::uint64_t k = rng() % 4; k > 0; --k) {
        // A quarter turn sends (s,0) to (0,s) with no rounding, unlike a turn through sine and
        // cosine. Both axes must turn together to stay perpendicular.
        x = {-x.y, x.x};
        y = {-y.y, y.x};
    }
    // Negating one axis alone makes the map a mirror image, which reverses the winding of the
    // placed polygon.
    if (rng() % 2) y = -y;
    std::uniform_int_distribution<int> shift(-10, 10);
    return {{double(shift(rng)), double(shift(rng))}, x, y};
}

// Concave star polygons of integer points, sometimes clockwise, with repeated points now and then.
std::vector<Vec2> randomPolygon(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> count(3, 14), centre(-4, 4);
    std::uniform_real_distribution<double> radius(3, 18), jitter(0.1, 0.9);
    const int n = count(rng);
    const double cx = centre(rng), cy = centre(rng);
    std::vector<Vec2> pts;
    for (int i = 0; i < n; ++i) {
        // Each vertex stays within the middle of its own sector of the circle, so the angles
        // increase with i before rounding. The independent radii are what make the outline
        // concave.
        const double a = 2 * std::numbers::pi * (i + jitter(rng)) / n, r = radius(rng);
        pts.push_back({std::round(cx + r * std::cos(a)), std::round(cy + r * std::sin(a))});
        if (rng() % 10 == 0) pts.push_back(pts.back());
    }
    if (rng() % 2) std::reverse(pts.begin(), pts.end());
    return pts;
}

RandomStack randomStack(std::mt19937_64& rng) {
    RandomStack s;
    const int levels = 1 + static_cast<int>(rng() % 4);
    // Leaves room for the two extra levels added after the loop.
    s.regions.reserve(static_cast<std::size_t>(levels) + 2);
    for (int l = 0; l < levels; ++l) {
        ClipRegion r;
        std::vector<Vec2> pts;
        // Rounding to integers can produce a polygon that is rejected, for example a collinear
        // one, so this draws again until the region clips.
        do {
            pts = randomPolygon(rng);
            r = normalizeClipRegion(true, rng() % 3 == 0, pts, 1);
        } while (r.state != 1);
        const AffineFunction2D map = randomMap(rng);
        s.regions.push_back(r);
        BruteLevel b{{}, r.inverted};
        // Uses the raw points, with their repeats and original winding, so a mistake in
        // normalisation cannot reach both sides of the comparison.
        for (const Vec2 p : pts) b.world.push_back(toInt(map.apply(p)));
        s.brute.push_back(b);
        s.entries.push_back({nullptr, map, static_cast<std::uint64_t>(l)});
    }
    // Levels that must not clip: a disabled region and a singular placement.
    s.regions.push_back(normalizeClipRegion(false, false, kSquare, 1));
    s.entries.push_back({nullptr, randomMap(rng), 100});
    s.regions.push_back(normalizeClipRegion(true, false, kSquare, 1));
    s.entries.push_back({nullptr, {{0, 0}, {1, 2}, {2, 4}}, 101});
    // The pointers are set only now, after the last push_back, and before the shuffle, since entry
    // i matches region i only until then.
    for (std::size_t i = 0; i < s.entries.size(); ++i) s.entries[i].region = &s.regions[i];
    // The brute list keeps its old order. That is fine because a point is kept only if all levels
    // keep it, whatever their order.
    std::shuffle(s.entries.begin(), s.entries.end(), rng);
    return s;
}

// Grid points plus every world vertex and edge midpoint, so boundaries are hit often.
std::vector<Vec2> probePoints(std::mt19937_64& rng, const RandomStack& s) {
    std::uniform_int_distribution<int> q(-160, 160);
    std::vector<Vec2> pts;
    for (int i = 0; i < 400; ++i) pts.push_back({q(rng) / 4.0, q(rng) / 4.0});
    for (const BruteLevel& l : s.brute)
        for (std::size_t i = 0; i < l.world.size(); ++i) {
            const IPoint a = l.world[i], b = l.world[(i + 1) % l.world.size()];
            pts.push_back({a.x / kScale, a.y / kScale});
            // Vertices are multiples of 1/2, so midpoints are multiples of 1/4 and stay on the
            // exact grid.
            pts.push_back({(a.x + b.x) / (2 * kScale), (a.y + b.y) / (2 * kScale)});
        }
    return pts;
}

TEST(ClipRandom, PointsAgainstAnExactClipper) {
    std::mt19937_64 rng(2024);
    int kept = 0, removed = 0, boundary = 0;
    for (int round = 0; round < 300; ++round) {
        const RandomStack s = randomStack(rng);
        const ClipProgram program = compileExactClipProgram(s.entries);
        // The disabled level and the singular one must leave no region in the program.
        ASSERT_EQ(program.regions.size(), s.brute.size());
        for (const Vec2 p : probePoints(rng, s)) {
            const bool want = bruteKeeps(s.brute, p);
            ASSERT_EQ(clipStackKeepsWorldPoint(s.entries, p), want) << "round " << round << " at " << p.x << "," << p.y;
            ASSERT_EQ(clipProgramKeepsWorldPoint(program, p), want) << "round " << round << " at " << p.x << "," << p.y;
            (want ? kept : removed)++;
            boundary += bruteOnAnyBoundary(s.brute, p);
        }
    }
    // The cases must exercise all three kinds of point.
    EXPECT_GT(kept, 1000);
    EXPECT_GT(removed, 1000);
    EXPECT_GT(boundary, 1000);
}

TEST(ClipRandom, BoxesNeverRuleOutKeptPoints) {
    std::mt19937_64 rng(77);
    std::uniform_int_distribution<int> q(-160, 160), extent(0, 40);
    int ruledOut = 0;
    for (int round = 0; round < 300; ++round) {
        const RandomStack s = randomStack(rng);
        const ClipProgram program = compileExactClipProgram(s.entries);
        for (int b = 0; b < 10; ++b) {
            const double x0 = q(rng) / 4.0, y0 = q(rng) / 4.0;
            const Aabb2 box{x0, y0, x0 + extent(rng) / 4.0, y0 + extent(rng) / 4.0};
            // Only a no is checked. The box test may say yes for a box with nothing kept in it,
            // but a no must mean that not one sample is kept.
            if (clipProgramMayIntersectAabb(program, box)) continue;
            ++ruledOut;
            // Quarter steps are exact in binary, so the loops do reach maxX and maxY and the box's
            // far edges are tested too.
            for (double x = box.minX; x <= box.maxX; x += 0.25)
                for (double y = box.minY; y <= box.maxY; y += 0.25)
                    ASSERT_FALSE(bruteKeeps(s.brute, {x, y})) << "round " << round;
        }
    }
    EXPECT_GT(ruledOut, 100);
}

TEST(ClipRandom, SegmentsAgainstAnExactClipper) {
    std::mt19937_64 rng(31337);
    std::uniform_int_distribution<int> q(-160, 160);
    int compared = 0, alongEdges = 0;
    for (int round = 0; round < 300; ++round) {
        const RandomStack s = randomStack(rng);
        const ClipProgram program = compileExactClipProgram(s.entries);
        for (int k = 0; k < 10; ++k) {
            Vec2 a{q(rng) / 4.0, q(rng) / 4.0}, b{q(rng) / 4.0, q(rng) / 4.0};
            const bool alongEdge = k % 3 == 0;
            if (alongEdge) {
                // Along a region edge, from half its length before it to half after it.
                const BruteLevel& l = s.brute[rng() % s.brute.size()];
                const std::size_t i = rng() % l.world.size();
                const IPoint e0 = l.world[i], e1 = l.world[(i + 1) % l.world.size()];
                const Vec2 v0{e0.x / kScale, e0.y / kScale}, v1{e1.x / kScale, e1.y / kScale};
                a = v0 + (v1 - v0) * -0.5;
                b = v0 + (v1 - v0) * 1.5;
            }
            const Vec2 d = b - a;
            // An edge between repeated points has no length, and the projections below divide by
            // dot(d, d).
            if (dot(d, d) == 0) continue;
            std::vector<ClippedSegment> out;
            clipSegmentToProgram(program, a, b, out);
            std::vector<std::pair<double, double>> spans;
            for (const ClippedSegment& piece : out) {
                const double s0 = dot(piece.start - a, d) / dot(d, d), s1 = dot(piece.end - a, d) / dot(d, d);
                ASSERT_LT(s0, s1);
                // The cross product is the distance from the line times the length of d, so this
                // allows a distance of 1e-9 segment lengths.
                ASSERT_LE(std::fabs(cross(piece.start - a, d)), 1e-9 * dot(d, d)) << "piece off the segment";
                if (!spans.empty()) {
                    // Pieces must come in order along the segment with a real gap between them;
                    // two that touch should have been merged.
                    ASSERT_GT(s0, spans.back().second) << "pieces overlap or touch";
                }
                spans.push_back({s0, s1});
            }
            // Dyadic samples are exact grid points. A sample is left out near a cut, and where it is
            // on a boundary whose kept state differs from its close neighbours' (a crossing or a
            // touching vertex); runs along an edge are compared.
            for (int j = 1; j < 256; ++j) {
                // In an along-edge case the edge itself covers t = 0.25 to 0.75, so the samples
                // from j = 64 to 192 lie on the boundary.
                const double t = j / 256.0;
                const Vec2 p = a + d * t;
                bool nearCut = false, covered = false;
                for (const auto& [s0, s1] : spans) {
                    nearCut |= std::fabs(t - s0) < 1e-9 || std::fabs(t - s1) < 1e-9;
                    covered |= s0 < t && t < s1;
                }
                if (nearCut) continue;
                const bool want = bruteKeeps(s.brute, p);
                if (bruteOnAnyBoundary(s.brute, p)) {
                    // d is a multiple of 1/4, so a step of 1/4096 along it is a multiple of
                    // 1/16384 and the neighbours are still exact grid points.
                    const double h = 1.0 / 4096;
                    if (bruteKeeps(s.brute, a + d * (t - h)) != want || bruteKeeps(s.brute, a + d * (t + h)) != want)
                        continue;
                    alongEdges += alongEdge;
                }
                ++compared;
                ASSERT_EQ(covered, want) << "round " << round << " t=" << t;
            }
        }
    }
    // Guards against the skips above emptying the test. At most 300 * 10 * 255 = 765000 samples
    // can be compared.
    EXPECT_GT(compared, 100000);
    EXPECT_GT(alongEdges, 10000);
}

}  // namespace
}  // namespace ov
