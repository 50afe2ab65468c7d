/*
 * Checks that splitting an entity at a picked point and joining pieces end to end are inverse
 * operations, and that a refused call leaves the store as it was. A split projects the pick onto
 * the entity, adds two pieces in the source's direction and then removes the source; a join starts
 * from the first id, attaches the others at either end of the chain, reversing them where needed,
 * and removes its inputs. Hand-worked cases come first, then random shapes that are split and
 * joined again. Shape is compared through vertices, where the bulge and widths belong to the
 * segment that leaves the vertex.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/geometry/geometry_store.h"
#include "ops_split_join.h"
#include "ops_test_support.h"

namespace ov::ops {
namespace {

// Drops bulges and widths, so a comparison made through this speaks for positions alone.
std::vector<Vec2> pointsOf(const std::vector<PolylineVertex>& v) {
    std::vector<Vec2> out;
    for (const PolylineVertex& x : v) out.push_back(x.point);
    return out;
}

// An id without a path gives an empty list, so a size check fails cleanly instead of an empty
// optional being read.
std::vector<PolylineVertex> verticesOf(const GeometryStore& store, std::uint64_t id) {
    const auto p = store.path(id);
    return p ? p->vertices : std::vector<PolylineVertex>{};
}

TEST(OpsSplit, LineAtAnInnerPoint) {
    GeometryStore store;
    const auto id = store.addLine({0, 0}, {10, 0}, test::colouredStyle(0x00FF00, 2));
    // The pick is 3 off the line and projects to (4,0), which becomes the end of one piece and the
    // start of the next.
    const auto pieces = splitEntityAtPoint(store, id, {4, 3});
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_FALSE(store.exists(id));
    EXPECT_EQ(store.line(pieces[0])->a, (Vec2{0, 0}));
    EXPECT_EQ(store.line(pieces[0])->b, (Vec2{4, 0}));
    EXPECT_EQ(store.line(pieces[1])->a, (Vec2{4, 0}));
    EXPECT_EQ(store.line(pieces[1])->b, (Vec2{10, 0}));
    EXPECT_EQ(store.styleOf(pieces[1]), test::colouredStyle(0x00FF00, 2));
}

TEST(OpsSplit, RefusalsLeaveTheStoreAlone) {
    GeometryStore store;
    const auto line = store.addLine({0, 0}, {10, 0}, {});
    // Refused below even at its exact middle, so it is the length of the line that rules the split
    // out, not the place of the pick.
    const auto tiny = store.addLine({0, 0}, {1e-8, 0}, {});
    const std::vector<PolylineVertex> tri{{{0, 0}, 0, 0, 0}, {{4, 0}, 0, 0, 0}, {{4, 3}, 0, 0, 0}};
    const auto closed = store.addPolyline(tri, true, {});
    const auto text = store.addText({0, 0}, "t", 1, 0, {});
    const auto count = store.liveCount();
    EXPECT_TRUE(splitEntityAtPoint(store, line, {1e-8, 0}).empty());  // within 1e-9 of the start
    EXPECT_TRUE(splitEntityAtPoint(store, line, {-5, 1}).empty());    // projects before the start
    EXPECT_TRUE(splitEntityAtPoint(store, line, {10, 2}).empty());
    EXPECT_TRUE(splitEntityAtPoint(store, line, {INFINITY, 0}).empty());
    EXPECT_TRUE(splitEntityAtPoint(store, tiny, {0.5e-8, 0}).empty());
    EXPECT_TRUE(splitEntityAtPoint(store, closed, {2, 0}).empty());
    EXPECT_TRUE(splitEntityAtPoint(store, text, {0, 0}).empty());
    EXPECT_TRUE(splitEntityAtPoint(store, 4242, {0, 0}).empty());
    // One count after the whole series is enough: a leftover piece or a removed source would
    // change it.
    EXPECT_EQ(store.liveCount(), count);
}

TEST(OpsSplit, SamplePathAtNearestSegment) {
    GeometryStore store;
    const std::vector<Vec2> pts{{0, 0}, {10, 0}, {10, 10}};
    const auto id = store.addPath(pts, false, EntityType::Curve, test::colouredStyle(0x00FF00, 2));
    // (10,4) on the second segment is 2 away, while the first segment is about 4.5 away at its
    // nearest, so the second one is cut.
    const auto pieces = splitEntityAtPoint(store, id, {12, 4});
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(store.pathPoints(pieces[0]), (std::vector<Vec2>{{0, 0}, {10, 0}, {10, 4}}));
    EXPECT_EQ(store.pathPoints(pieces[1]), (std::vector<Vec2>{{10, 4}, {10, 10}}));
    EXPECT_EQ(store.typeOf(pieces[0]), EntityType::Curve);
    // Nearest the first point: the first piece is two equal points.
    const auto again = splitEntityAtPoint(store, pieces[0], {-3, -3});
    // A sampled path still splits at its very end, unlike the bulge polylines below, which refuse
    // there.
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(store.pathPoints(again[0]), (std::vector<Vec2>{{0, 0}, {0, 0}}));
    EXPECT_EQ(store.pathPoints(again[1]), (std::vector<Vec2>{{0, 0}, {10, 0}, {10, 4}}));
}

TEST(OpsSplit, BulgePolylineInsideASegmentAndAtAVertex) {
    const std::vector<PolylineVertex> v{{{0, 0}, 1.0, 2, 4}, {{2, 0}, 0, 1, 1}, {{6, 0}, 0, 0, 0}};
    GeometryStore store;
    const auto id = store.addPolyline(v, false, test::colouredStyle(0x00FF00, 2));
    // (1,-1) is the middle of the half circle.
    const auto pieces = splitEntityAtPoint(store, id, {1, -1.2});
    ASSERT_EQ(pieces.size(), 2u);
    const auto a = verticesOf(store, pieces[0]), b = verticesOf(store, pieces[1]);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 3u);
    // A bulge is the tangent of a quarter of the sweep. The half circle has bulge 1 = tan(45°), so
    // each quarter circle gets tan(22.5°), about 0.414; halving the bulge itself would give the
    // wrong arc.
    EXPECT_NEAR(a[0].bulge, std::tan(std::atan(1.0) / 2), 1e-15);
    EXPECT_DOUBLE_EQ(a[0].startWidth, 2);
    // The width runs evenly from 2 to 4 along the segment, so it is 3 at the middle, and the
    // second piece has to start with the same 3.
    EXPECT_NEAR(a[0].endWidth, 3, 1e-12);
    EXPECT_NEAR(a[1].point.x, 1, 1e-12);
    EXPECT_NEAR(a[1].point.y, -1, 1e-12);
    // Compared exactly: both pieces must hold the same split point, not two separately rounded
    // ones.
    EXPECT_EQ(b[0].point, a[1].point);
    EXPECT_NEAR(b[0].startWidth, 3, 1e-12);
    EXPECT_DOUBLE_EQ(b[0].endWidth, 4);
    EXPECT_EQ(b[1], v[1]);
    EXPECT_EQ(b[2], v[2]);

    // Nearest an inner vertex: split there, no vertex added.
    const auto id2 = store.addPolyline(v, false, {});
    const auto atVertex = splitEntityAtPoint(store, id2, {2, 0.5});
    ASSERT_EQ(atVertex.size(), 2u);
    // The shared vertex is copied whole, so the first piece's last vertex keeps the widths 1, 1
    // though no segment leaves it there.
    EXPECT_EQ(verticesOf(store, atVertex[0]), (std::vector<PolylineVertex>{v[0], v[1]}));
    EXPECT_EQ(verticesOf(store, atVertex[1]), (std::vector<PolylineVertex>{v[1], v[2]}));
    // Nearest either end: nothing.
    const auto id3 = store.addPolyline(v, false, {});
    EXPECT_TRUE(splitEntityAtPoint(store, id3, {-1, 0.5}).empty());
    EXPECT_TRUE(splitEntityAtPoint(store, id3, {9, 0}).empty());
    EXPECT_TRUE(store.exists(id3));
}

TEST(OpsJoin, TwoLinesSharingAnEnd) {
    GeometryStore store;
    const auto a = store.addLine({0, 0}, {5, 0}, test::colouredStyle(0x00FF00, 2));
    const auto b = store.addLine({5, 5}, {5, 0}, {});
    const std::vector<std::uint64_t> ids{a, b};
    // The second line ends at the shared point, so it has to be turned round before it can follow
    // the first.
    const auto joined = joinEntities(store, ids, 1e-9);
    ASSERT_TRUE(joined);
    EXPECT_FALSE(store.exists(a));
    EXPECT_FALSE(store.exists(b));
    const auto p = store.path(*joined);
    EXPECT_FALSE(p->closed);
    EXPECT_EQ(pointsOf(p->vertices), (std::vector<Vec2>{{0, 0}, {5, 0}, {5, 5}}));
    // The style comes from the first id; the second line has the default one.
    EXPECT_EQ(p->style, test::colouredStyle(0x00FF00, 2));
}

TEST(OpsJoin, AttachesAtEitherEndAndReversesArcs) {
    // The chain starts with the middle piece; the arc piece meets its start with the arc's own start.
    GeometryStore store;
    const auto mid = store.addLine({0, 0}, {4, 0}, {});
    const std::vector<PolylineVertex> arc{{{0, 0}, 0.5, 1, 3}, {{-2, 2}, 0, 0, 0}};
    const auto left = store.addPolyline(arc, false, {});
    const std::vector<std::uint64_t> ids{mid, left};
    // A tolerance of zero is valid and accepts ends whose coordinates are equal.
    const auto joined = joinEntities(store, ids, 0.0);
    ASSERT_TRUE(joined);
    const auto v = verticesOf(store, *joined);
    ASSERT_EQ(v.size(), 3u);
    // To lead into (0,0) the arc is run backwards: its bulge changes sign and its widths 1, 3
    // become 3, 1.
    EXPECT_EQ(v[0], (PolylineVertex{{-2, 2}, -0.5, 3, 1}));
    // The joint takes the data of the segment that leaves it, here the straight line's zeros
    // rather than the arc's.
    EXPECT_EQ(v[1], (PolylineVertex{{0, 0}, 0, 0, 0}));
    EXPECT_EQ(v[2].point, (Vec2{4, 0}));
}

TEST(OpsJoin, Refusals) {
    struct Case {
        const char* name;
        std::vector<std::pair<Vec2, Vec2>> lines;
        double tolerance;
        bool duplicate;
    };
    // In the T junction two pieces compete for the point (1,0), and in the ring the last piece
    // meets both ends of the chain. The 1e-10 piece is shorter than the tolerance, so it cannot be
    // told which of its ends attaches. In these cases the join has to refuse rather than choose.
    const Case cases[] = {
        {"one id", {{{0, 0}, {1, 0}}}, 1e-9, false},
        {"T junction", {{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}, {{1, 0}, {1, 1}}}, 1e-9, false},
        {"triangle ring", {{{0, 0}, {1, 0}}, {{1, 0}, {0, 1}}, {{0, 1}, {0, 0}}}, 1e-9, false},
        {"both ends of a piece meet the chain end", {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1e-10}}}, 1e-9, false},
        {"gap beyond the tolerance", {{{0, 0}, {1, 0}}, {{1.1, 0}, {2, 0}}}, 0.01, false},
        {"negative tolerance", {{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}}, -1, false},
        {"tolerance not finite", {{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}}, NAN, false},
        {"same id twice", {{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}}, 1e-9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryStore store;
        std::vector<std::uint64_t> ids;
        for (const auto& [a, b] : c.lines) ids.push_back(store.addLine(a, b, {}));
        if (c.duplicate) ids.back() = ids.front();
        EXPECT_FALSE(joinEntities(store, ids, c.tolerance));
        // Both lines stay in the store even in the duplicate case, where just the id list is
        // changed, so the count of lines is right for every row.
        EXPECT_EQ(store.liveCount(), c.lines.size());
    }
    GeometryStore store;
    const std::vector<PolylineVertex> tri{{{0, 0}, 0, 0, 0}, {{4, 0}, 0, 0, 0}, {{4, 3}, 0, 0, 0}};
    const auto closed = store.addPolyline(tri, true, {});
    const auto line = store.addLine({0, 0}, {-1, 0}, {});
    // Placed exactly on the line's far end, so the refusal is due to the kind of entity and not to
    // a gap.
    const auto pt = store.addPoint({-1, 0}, {});
    EXPECT_FALSE(joinEntities(store, std::vector<std::uint64_t>{line, closed}, 1e-9));
    EXPECT_FALSE(joinEntities(store, std::vector<std::uint64_t>{line, pt}, 1e-9));
    EXPECT_FALSE(joinEntities(store, std::vector<std::uint64_t>{line, 999}, 1e-9));
}

TEST(OpsJoin, HugeCoordinatesCompareByDistance) {
    GeometryStore store;
    const auto a = store.addLine({-1e200, 0}, {1e200, 0}, {});
    const auto b = store.addLine({1e200, 0}, {1e200, 1e200}, {});
    // Squaring 1e200 overflows to infinity, and so does squaring the tolerance 1e190; compared as
    // squares, ends 1e200 apart would seem to meet. As plain distances, just the shared corner is
    // within the tolerance.
    EXPECT_TRUE(joinEntities(store, std::vector<std::uint64_t>{a, b}, 1e190));
}

TEST(OpsLineAnchor, NearerEndStartOnTie) {
    GeometryStore store;
    const auto l = store.addLine({0, 0}, {10, 0}, {});
    const auto pt = store.addPoint({0, 0}, {});
    EXPECT_EQ(*lineContinuationAnchor(store, l, {9, 5}), (Vec2{10, 0}));
    // (5,7) is equally far from both ends, and the start wins.
    EXPECT_EQ(*lineContinuationAnchor(store, l, {5, 7}), (Vec2{0, 0}));
    EXPECT_FALSE(lineContinuationAnchor(store, pt, {0, 0}));
    EXPECT_FALSE(lineContinuationAnchor(store, 77, {0, 0}));
}

// --- Properties on random input: split then join gives the original back. ---

TEST(OpsSplitJoinProperties, RandomBulgePolylinesRoundTrip) {
    // The callback returns false when the pick was refused and true when a split took place; the
    // number of splits is checked at the end.
    const int split = test::countAppliedRounds(1507, 2000, 6, [](test::PolylineRound& r) {
        GeometryStore& store = r.store;
        const auto& v = r.vertices;
        const auto pieces = splitEntityAtPoint(store, r.id, r.randomPoint(60));
        if (pieces.empty()) {
            EXPECT_TRUE(store.exists(r.id));
            return false;
        }
        EXPECT_EQ(pieces.size(), 2u);
        EXPECT_FALSE(store.exists(r.id));
        const auto a = verticesOf(store, pieces[0]), b = verticesOf(store, pieces[1]);
        EXPECT_LE(test::worstOffCarrier(a, v, false), 1e-9);
        EXPECT_LE(test::worstOffCarrier(b, v, false), 1e-9);
        // Exact equality here is what lets the join below work with a tolerance as small as 1e-9.
        EXPECT_EQ(a.back().point, b.front().point);

        // Join in either order restores the original vertex points, with the split point kept when it
        // was not a vertex; the two halves of a split segment make up its sweep.
        const std::vector<std::uint64_t> order = r.index % 2 ? std::vector<std::uint64_t>{pieces[0], pieces[1]}
                                                             : std::vector<std::uint64_t>{pieces[1], pieces[0]};
        // Whichever piece comes first, the other meets it end to start, so neither is reversed and
        // the result runs in the original direction.
        const auto joined = joinEntities(store, order, 1e-9);
        EXPECT_TRUE(joined);
        // The split itself did take place, so the round still counts, but there is no joined path
        // to look at.
        if (!joined) return true;
        const auto j = verticesOf(store, *joined);
        // The first piece ends at the split point, so that is its index in the joined chain too.
        // With a of 3 vertices the split point is j[2], and the halves of the cut segment leave
        // j[1] and j[2].
        const std::size_t splitIndex = a.size() - 1;
        std::vector<PolylineVertex> restored = j;
        // One vertex more than the original means the cut fell inside a segment; a cut at a vertex
        // adds none.
        if (j.size() == v.size() + 1) {
            const PolylineVertex& left = j[splitIndex - 1];
            const PolylineVertex& right = j[splitIndex];
            // Sweeps add up, bulges do not: bulge 1 cut in the middle gives atan(0.414) twice,
            // which is π/8 + π/8 = π/4 = atan(1).
            EXPECT_NEAR(std::atan(left.bulge) + std::atan(right.bulge), std::atan(v[splitIndex - 1].bulge), 1e-12);
            EXPECT_NEAR(left.startWidth, v[splitIndex - 1].startWidth, 1e-12);
            EXPECT_NEAR(right.endWidth, v[splitIndex - 1].endWidth, 1e-12);
            restored.erase(restored.begin() + static_cast<std::ptrdiff_t>(splitIndex));
            // The halves were just checked within a tolerance, so the original segment is put back
            // to let the comparison below be exact for the rest.
            restored[splitIndex - 1] = v[splitIndex - 1];
        }
        EXPECT_EQ(pointsOf(restored), pointsOf(v));
        // The loop below indexes both lists, so it must not run when their lengths differ.
        if (restored.size() != v.size()) return true;
        for (std::size_t i = 0; i + 1 < v.size(); ++i) EXPECT_EQ(restored[i], v[i]) << "segment " << i;
        EXPECT_EQ(store.styleOf(*joined), test::colouredStyle(0x00FF00, 2));
        return true;
    });
    // Without this floor the test could pass with nearly every pick refused and nothing compared.
    EXPECT_GT(split, 1000);
}

TEST(OpsSplitJoinProperties, RandomLinesAndSampleCurvesRoundTrip) {
    std::mt19937_64 rng(1508);
    std::uniform_real_distribution<double> coord(-60.0, 60.0);
    for (int round = 0; round < 500; ++round) {
        GeometryStore store;
        const Vec2 a{std::round(coord(rng)), std::round(coord(rng))}, b{std::round(coord(rng)), std::round(coord(rng))};
        // Rounding to whole numbers can make the two ends equal, and a line without length cannot
        // be split.
        if (a == b) continue;
        const auto line = store.addLine(a, b, {});
        // The shift of (0.5, -0.5) generally takes the pick off the line, so the split has to
        // project it.
        const auto pieces = splitEntityAtPoint(store, line, a + (b - a) * 0.37 + Vec2{0.5, -0.5});
        ASSERT_EQ(pieces.size(), 2u);
        const auto joined = joinEntities(store, pieces, 1e-9);
        ASSERT_TRUE(joined);
        const auto j = pointsOf(verticesOf(store, *joined));
        ASSERT_EQ(j.size(), 3u);
        // The ends must be carried over bit for bit; just the middle point is computed.
        EXPECT_EQ(j.front(), a);
        EXPECT_EQ(j.back(), b);

        std::vector<Vec2> pts;
        for (int i = 0; i < 5; ++i) pts.push_back({coord(rng), coord(rng)});
        const auto curve = store.addPath(pts, false, EntityType::Curve, {});
        const auto stored = store.pathPoints(curve);
        // A pick anywhere will do, because a sampled path splits even when an end is nearest.
        const auto halves = splitEntityAtPoint(store, curve, {coord(rng), coord(rng)});
        ASSERT_EQ(halves.size(), 2u);
        auto first = store.pathPoints(halves[0]);
        const auto second = store.pathPoints(halves[1]);
        ASSERT_EQ(first.back(), second.front());
        // The split point was added to both halves, so dropping one copy from each leaves the
        // stored points.
        first.pop_back();
        first.insert(first.end(), second.begin() + 1, second.end());
        EXPECT_EQ(first, stored);
    }
}

TEST(OpsSplit, FailedSecondPieceLeavesTheSource) {
    // A store at its id limit: the first piece takes the last id, the second throws.
    GeometryStore store;
    const std::vector<PolylineVertex> v{{{0, 0}, 0, 0, 0}, {{4, 0}, 0, 0, 0}, {{4, 4}, 0, 0, 0}};
    const auto id = store.addPolyline(v, false, {});
    // Set after the polyline is added, so that the source still gets an ordinary id.
    store.nextId = ~std::uint64_t{0} - 1;
    const auto before = store.liveCount();
    EXPECT_THROW(splitEntityAtPoint(store, id, {2, 0.1}), std::overflow_error);
    // The source may be erased only once both pieces exist, or the exception would lose the shape.
    EXPECT_TRUE(store.exists(id));
    // The first piece had already been added when the second threw, so an equal count shows that
    // it was taken out again.
    EXPECT_EQ(store.liveCount(), before);
}

}  // namespace
}  // namespace ov::ops
