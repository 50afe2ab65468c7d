// The object-snap candidate builder and its generators: native entities, block leaves, imported leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "block_root_index.h"
#include "core/document/document.h"
#include "core/geometry/polyline_sampling.h"
#include "object_snap_build.h"
#include "snap_test_drawing.h"
#include "test_support/staged_store.h"

namespace ov {
namespace {

using namespace ov::snap_test;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

ObjectSnapBuildParams around(Vec2 cursor, double radius, std::uint32_t mask = kAllObjectSnapKinds) {
    ObjectSnapBuildParams p;
    p.kindMask = mask;
    p.queryBox = {cursor.x - radius, cursor.y - radius, cursor.x + radius, cursor.y + radius};
    p.radius = radius;
    p.cursor = cursor;
    return p;
}

std::vector<ObjectSnapCandidate> ofKind(const std::vector<ObjectSnapCandidate>& v, ObjectSnapKind k) {
    std::vector<ObjectSnapCandidate> out;
    std::copy_if(v.begin(), v.end(), std::back_inserter(out),
                 [&](const ObjectSnapCandidate& c) { return c.kind == k; });
    return out;
}

bool has(const std::vector<ObjectSnapCandidate>& v, ObjectSnapKind k, Vec2 p, double tol = 1e-9) {
    return std::any_of(v.begin(), v.end(),
                       [&](const ObjectSnapCandidate& c) { return c.kind == k && length(c.point - p) <= tol; });
}

// A real imported drawing that records what the snap builder asks of it and answers from the staged store.
class AskedStore : public DwgSemanticStore {
public:
    explicit AskedStore(std::shared_ptr<DwgSemanticStore> real) : real_(std::move(real)) {}
    mutable int plainCalls = 0, snapCalls = 0;
    mutable Aabb2 window;
    mutable Vec2 cursor, direction;
    mutable std::uint8_t hint = 0;
    void visitVisible(const Aabb2& w, const DwgSemanticLeafVisitor& visit, double minExtent) const override {
        ++plainCalls;
        window = w;
        real_->visitVisible(w, visit, minExtent);
    }
    void visitVisibleForSnap(const Aabb2& w, Vec2 c, Vec2 d, std::uint8_t h,
                             const DwgSemanticLeafVisitor& visit) const override {
        ++snapCalls;
        window = w;
        cursor = c;
        direction = d;
        hint = h;
        real_->visitVisibleForSnap(w, c, d, h, visit);
    }
    void visitVisibleCpu(const Aabb2& w, const DwgSemanticLeafVisitor& v, double m) const override {
        real_->visitVisibleCpu(w, v, m);
    }
    void visitVisiblePartitioned(const Aabb2& w, const DwgVisibleLaneVisitors& l, double m) const override {
        real_->visitVisiblePartitioned(w, l, m);
    }
    void visitGpuSceneSeeds(const DwgGpuSceneSeedVisitor& v) const override { real_->visitGpuSceneSeeds(v); }
    std::vector<DwgSemanticSelectionRef> findTextOccurrences(std::string_view q, std::uint64_t n) const override {
        return real_->findTextOccurrences(q, n);
    }
    std::vector<DwgSemanticSelectionRef> similarOccurrences(const DwgSemanticSelectionRef& r,
                                                            std::uint64_t n) const override {
        return real_->similarOccurrences(r, n);
    }
    std::vector<DwgSemanticSelectionRef> dimensionOccurrences(const std::function<bool(std::uint32_t)>& shown,
                                                              std::uint64_t n) const override {
        return real_->dimensionOccurrences(shown, n);
    }
    std::vector<std::string> blockTreeLines() const override { return real_->blockTreeLines(); }
    bool materializeEditable(Document& d, std::vector<std::string>* w, std::string* e, DwgStoreProgress p,
                             DwgMaterializedIds* ids) const override {
        return real_->materializeEditable(d, w, e, std::move(p), ids);
    }
    bool materializeAll(GeometryStore& g, std::string* e) const override { return real_->materializeAll(g, e); }
    Aabb2 denseBounds(double f) const override { return real_->denseBounds(f); }
    Aabb2 worldBounds() const override { return real_->worldBounds(); }
    std::uint64_t rootCount() const override { return real_->rootCount(); }

private:
    std::shared_ptr<DwgSemanticStore> real_;
};

TEST(ObjectSnapBuilderTest, LineOffersEndsMidpointAndItsSegment) {
    Document doc;
    const std::uint64_t id = doc.geometry.addLine({0, 0}, {4, 0}, {});
    ObjectSnapBuildStats stats;
    ObjectSnapBuildParams p = around({1, 0}, 10);
    p.stats = &stats;
    const auto out = buildObjectSnapCandidates(doc, p);
    // Unbounded: grouped by kind in priority order, each in offer order.
    EXPECT_EQ(out, (std::vector<ObjectSnapCandidate>{{id, {0, 0}, ObjectSnapKind::Endpoint},
                                                     {id, {4, 0}, ObjectSnapKind::Endpoint},
                                                     {id, {2, 0}, ObjectSnapKind::Midpoint}}));
    EXPECT_EQ(stats.pointsOffered, 3u);
    EXPECT_EQ(stats.candidatesReturned, 3u);
    EXPECT_EQ(stats.segmentsOffered, 1u);
    EXPECT_EQ(stats.segmentsKept, 1u);
    EXPECT_FALSE(stats.capped);
}

// A long slanted segment whose bounding box covers the working box is offered although the segment passes far
// from it: the segment's box decides, as the snap statistics count it. Its perpendicular foot lies outside the
// box and is dropped there; the segment through the box gives its own. A segment whose box misses the working
// box is not offered.
TEST(ObjectSnapBuilderTest, SegmentsWhoseBoxTouchesTheWorkingBoxAreOffered) {
    Document doc;
    doc.geometry.addLine({-100, 50}, {50, -100}, {});
    const std::uint64_t through = doc.geometry.addLine({-100, -99}, {100, 101}, {});
    doc.geometry.addLine({10, 10}, {20, 30}, {});
    ObjectSnapBuildStats stats;
    ObjectSnapBuildParams p = around({0, 0}, 1);
    p.basePoint = Vec2{-1, 1};
    p.stats = &stats;
    const auto out = buildObjectSnapCandidates(doc, p);
    EXPECT_EQ(stats.segmentsOffered, 2u);
    EXPECT_EQ(ofKind(out, ObjectSnapKind::Perpendicular),
              (std::vector<ObjectSnapCandidate>{{through, {-0.5, 0.5}, ObjectSnapKind::Perpendicular}}));
}

TEST(ObjectSnapBuilderTest, MaskWindowAndLimitEdgeCases) {
    Document doc;
    doc.geometry.addLine({0, 0}, {10, 0}, {});
    doc.geometry.addLine({5, -5}, {5, 5}, {});
    struct Case {
        const char* name;
        ObjectSnapBuildParams params;
        std::size_t count;
        std::uint64_t pointsOffered;
        std::uint64_t segmentsOffered;
    };
    ObjectSnapBuildParams none = around({5, 0}, 100, 0);
    none.basePoint = Vec2{1, 1};
    ObjectSnapBuildParams whole;  // empty box: every entity, nothing dropped by a window
    whole.radius = 1;
    ObjectSnapBuildParams edge = around({5, 0}, 4);  // working box 5 +- 5: x = 0 and x = 10 lie on its edges
    ObjectSnapBuildParams tight = around({5, 0}, 3.9);
    ObjectSnapBuildParams one = around({5, 0}, 100);
    one.maxCandidates = 1;
    const Case cases[] = {
        {"kind mask 0", none, 0, 0, 0},
        // 4 ends, 2 midpoints, one crossing at (5, 0).
        {"no window", whole, 7, 7, 2},
        {"points on the working box edge are kept", edge, 7, 7, 2},
        {"points beyond it are not", tight, 3, 3, 2},
        {"a limit of one", one, 1, 7, 2},
    };
    for (const Case& c : cases) {
        ObjectSnapBuildStats stats;
        ObjectSnapBuildParams p = c.params;
        p.stats = &stats;
        const auto out = buildObjectSnapCandidates(doc, p);
        EXPECT_EQ(out.size(), c.count) << c.name;
        EXPECT_EQ(stats.pointsOffered, c.pointsOffered) << c.name;
        EXPECT_EQ(stats.segmentsOffered, c.segmentsOffered) << c.name;
    }
    ObjectSnapBuildStats stats;
    one.stats = &stats;
    const auto best = buildObjectSnapCandidates(doc, one);
    ASSERT_EQ(best.size(), 1u);
    // The crossing and both midpoints lie on the cursor: the crossing outranks the midpoints.
    EXPECT_EQ(best[0].kind, ObjectSnapKind::Intersection);
    EXPECT_TRUE(stats.capped);
}

TEST(ObjectSnapBuilderTest, PerpendicularFeetOnlyInsideTheSegment) {
    Document doc;
    const std::uint64_t line = doc.geometry.addLine({0, 0}, {10, 0}, {});
    const std::uint64_t tiny = doc.geometry.addLine({3, 3}, {3 + 1e-10, 3}, {});
    struct Case {
        Vec2 base;
        bool foot;
        Vec2 at;
    };
    const Case cases[] = {
        {{4, 7}, true, {4, 0}}, {{0, 3}, true, {0, 0}}, {{10, -3}, true, {10, 0}}, {{11, 3}, false, {}}};
    for (const Case& c : cases) {
        ObjectSnapBuildParams p = around({5, 0}, 20, 1u << 4);
        p.basePoint = c.base;
        const auto out = buildObjectSnapCandidates(doc, p);
        const auto feet = ofKind(out, ObjectSnapKind::Perpendicular);
        EXPECT_EQ(std::count_if(feet.begin(), feet.end(), [&](auto& f) { return f.entityId == line; }), c.foot ? 1 : 0)
            << c.base.x;
        EXPECT_EQ(has(out, ObjectSnapKind::Perpendicular, c.at), c.foot);
        // A segment shorter than 1e-9 gives no foot.
        EXPECT_FALSE(std::any_of(feet.begin(), feet.end(), [&](auto& f) { return f.entityId == tiny; }));
    }
    // ...but is still collected for crossings.
    ObjectSnapDeferredWork work;
    ObjectSnapBuildParams p = around({5, 0}, 20, (1u << 2) | (1u << 4));
    p.deferIntersections = true;
    p.deferredWork = &work;
    buildObjectSnapCandidates(doc, p);
    EXPECT_TRUE(std::any_of(work.segments.begin(), work.segments.end(), [&](auto& s) { return s.entityId == tiny; }));
}

TEST(ObjectSnapBuilderTest, TangentsOnlyFromOutsideRoundLoops) {
    const auto loop = [](int n, double wobble) {
        std::vector<Vec2> pts;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * kPi * i / n, r = 5 * (1 + (i % 2 ? wobble : -wobble));
            pts.push_back({r * std::cos(a), r * std::sin(a)});
        }
        return pts;
    };
    struct Case {
        const char* name;
        int points;
        double wobble;
        Vec2 base;
        std::size_t tangents;
    };
    const Case cases[] = {
        {"round, base outside", 16, 0, {20, 0}, 2},
        {"seven points never register", 7, 0, {20, 0}, 0},
        {"eight points do", 8, 0, {20, 0}, 2},
        {"base inside", 16, 0, {1, 1}, 0},
        {"base on the circle", 16, 0, {5, 0}, 0},
        {"2 % off round still counts", 16, 0.02, {20, 0}, 2},
        {"4 % off round does not", 16, 0.04, {20, 0}, 0},
    };
    for (const Case& c : cases) {
        Document doc;
        doc.geometry.addPath(loop(c.points, c.wobble), true, EntityType::Curve, {});
        ObjectSnapBuildParams p = around({0, 0}, 30, 1u << 5);
        p.basePoint = c.base;
        const auto out = buildObjectSnapCandidates(doc, p);
        ASSERT_EQ(out.size(), c.tangents) << c.name;
        for (const auto& t : out) {
            // The tangent point is on the fitted circle and the radius to it is perpendicular to the base line.
            EXPECT_NEAR(dot(t.point, t.point - c.base), 0.0, 1e-6 * 25) << c.name;
        }
    }
}

TEST(ObjectSnapBuilderTest, BulgeMidpointsAndShortPaths) {
    Document doc;
    GeometryStore& g = doc.geometry;
    const std::vector<PolylineVertex> half = {{{0, 0}, 1.0, 0, 0}, {{10, 0}, 1e-13, 0, 0}, {{10, 5}, 0, 0, 0}};
    const std::uint64_t poly = g.addPolyline(half, false, {});
    const std::uint64_t single = g.addPath(std::vector<Vec2>{{20, 20}}, false, EntityType::Polyline, {});
    const auto out = buildObjectSnapCandidates(doc, around({10, 10}, 40));
    // Bulge 1 from (0,0) to (10,0): the half circle below the chord; 1e-13 is a straight chord.
    EXPECT_TRUE(has(out, ObjectSnapKind::Midpoint, {5, -5}));
    EXPECT_TRUE(has(out, ObjectSnapKind::Midpoint, {10, 2.5}));
    const auto mids = ofKind(out, ObjectSnapKind::Midpoint);
    EXPECT_EQ(std::count_if(mids.begin(), mids.end(), [&](auto& m) { return m.entityId == poly; }), 2);
    // Vertex points are the ends, not the flattened samples.
    const auto ends = ofKind(out, ObjectSnapKind::Endpoint);
    EXPECT_EQ(std::count_if(ends.begin(), ends.end(), [&](auto& m) { return m.entityId == poly; }), 3);
    // One vertex: an end, and nothing else.
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [&](auto& m) { return m.entityId == single; }), 1);
    EXPECT_TRUE(has(out, ObjectSnapKind::Endpoint, {20, 20}));
}

// Work spared outside the box must not lose what lies in it: the midpoint of an arc that bulges far from its
// chord into the box, and the centre of a closed outline, which is its samples' box, not its vertices'.
TEST(ObjectSnapBuilderTest, FarBulgedMidpointsAndOutlineCentresNearTheBox) {
    Document doc;
    GeometryStore& g = doc.geometry;
    // Bulge 3 from (0,0) to (2,0): the arc's middle lies 3 below the chord.
    g.addPolyline(std::vector<PolylineVertex>{{{0, 0}, 3.0, 0, 0}, {{2, 0}, 0, 0, 0}}, false, {});
    const auto near = buildObjectSnapCandidates(doc, around({1, -3}, 0.5));
    EXPECT_TRUE(has(near, ObjectSnapKind::Midpoint, {1, -3}, 1e-9));
    EXPECT_FALSE(has(near, ObjectSnapKind::Midpoint, {1, 0}, 1e-9));
    // A closed outline of two half circles, also wide: its centre is the middle of the flattened arcs' box.
    const std::uint64_t round = g.addPolyline(
        std::vector<PolylineVertex>{{{100, 0}, 1.0, 2, 2}, {{110, 0}, 0.5, 2, 2}, {{105, 8}, 0, 2, 2}}, true, {});
    Aabb2 samples;
    for (const Vec2 p : g.pathPointSpan(round)) samples.expand(p);
    const Vec2 centre{(samples.minX + samples.maxX) / 2, (samples.minY + samples.maxY) / 2};
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        ObjectSnapBuildParams params = around(centre, 1.0);
        ObjectSnapBoxOffers offers;
        ObjectSnapBoxUpdate update;
        update.offers = &offers;
        const auto out =
            kept ? buildObjectSnapCandidates(doc, params, nullptr, update) : buildObjectSnapCandidates(doc, params);
        const auto centres = ofKind(out, ObjectSnapKind::Center);
        ASSERT_EQ(centres.size(), 1u);
        EXPECT_EQ(centres[0].entityId, round);
        EXPECT_EQ(centres[0].point.x, centre.x);
        EXPECT_EQ(centres[0].point.y, centre.y);
    }
}

TEST(ObjectSnapBuilderTest, LayersFlagsAndTheSnapWindow) {
    Document doc;
    GeometryStore& g = doc.geometry;
    const std::uint32_t locked = *doc.layers.create("L"), frozen = *doc.layers.create("F"),
                        off = *doc.layers.create("O");
    doc.layers.setLocked(locked, true);
    doc.layers.setFrozen(frozen, true);
    doc.layers.setOn(off, false);
    const std::uint64_t onLocked = g.addPoint({1, 1}, styleOn(locked));
    g.addPoint({2, 2}, styleOn(frozen));
    g.addPoint({3, 3}, styleOn(off));
    g.addPoint({4, 4}, styleOn(0, style_flags::kNoObjectSnap));
    g.addPoint({5, 5}, styleOn(0, style_flags::kComponentOnly));
    g.addPoint({6, 6}, styleOn(0, style_flags::kLocked));
    auto out = buildObjectSnapCandidates(doc, around({0, 0}, 20));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].entityId, onLocked);
    EXPECT_EQ(out[1].point, (Vec2{6, 6}));
    // A native entity whose bounds miss the snap window offers nothing.
    doc.objectSnapBoundsEnabled = true;
    doc.objectSnapBounds = {0, 0, 2, 2};
    out = buildObjectSnapCandidates(doc, around({0, 0}, 20));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].entityId, onLocked);
    doc.objectSnapBounds = {};  // enabled but not valid: nothing native at all
    EXPECT_TRUE(buildObjectSnapCandidates(doc, around({0, 0}, 20)).empty());
    // Isolation keeps only the isolated entities.
    doc.objectSnapBoundsEnabled = false;
    doc.isolationActive = true;
    doc.isolatedEntities = {onLocked};
    out = buildObjectSnapCandidates(doc, around({0, 0}, 20));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].entityId, onLocked);
}

TEST(ObjectSnapBuilderTest, DeferredWorkKeepsThe512NearestFarthestFirst) {
    Document doc;
    // 600 vertical segments at x = 1..600; the cursor at x = 0.
    for (int i = 1; i <= 600; ++i) doc.geometry.addLine({double(i), -1}, {double(i), 1}, {});
    ObjectSnapDeferredWork work;
    work.cursor = {7, 7};
    work.limit = 3;
    ObjectSnapBuildStats stats;
    ObjectSnapBuildParams p = around({0, 0}, 1000);
    p.deferIntersections = true;
    p.deferredWork = &work;
    p.stats = &stats;
    const auto out = buildObjectSnapCandidates(doc, p);
    EXPECT_TRUE(ofKind(out, ObjectSnapKind::Intersection).empty());
    ASSERT_EQ(work.segments.size(), 512u);
    EXPECT_EQ(work.segments.front().a.x, 512.0);
    EXPECT_EQ(work.segments.back().a.x, 1.0);
    EXPECT_TRUE(work.truncated);
    EXPECT_TRUE(stats.segmentsTruncated);
    EXPECT_EQ(stats.segmentsOffered, 600u);
    EXPECT_EQ(stats.segmentsKept, 512u);
    EXPECT_EQ(work.tolerance, 1000.0);
    EXPECT_EQ(work.box.minX, -1250.0);
    // Cursor and limit belong to the caller.
    EXPECT_EQ(work.cursor, (Vec2{7, 7}));
    EXPECT_EQ(work.limit, 3u);

    // Deferral asked while crossings are off: the record is left untouched.
    ObjectSnapDeferredWork untouched;
    untouched.tolerance = 42;
    p = around({0, 0}, 1000, 0x3Bu);
    p.deferIntersections = true;
    p.deferredWork = &untouched;
    buildObjectSnapCandidates(doc, p);
    EXPECT_TRUE(untouched.segments.empty());
    EXPECT_EQ(untouched.tolerance, 42.0);
}

TEST(ObjectSnapBuilderTest, DeferredTiesOrderByIdThenPiece) {
    Document doc;
    // Equal distances: two lines and the pieces of one polyline, all 1 from the cursor.
    const std::uint64_t a = doc.geometry.addLine({-1, 1}, {1, 1}, {});
    const std::uint64_t b = doc.geometry.addLine({-1, -1}, {1, -1}, {});
    ObjectSnapDeferredWork work;
    ObjectSnapBuildParams p = around({0, 0}, 5);
    p.deferIntersections = true;
    p.deferredWork = &work;
    buildObjectSnapCandidates(doc, p);
    ASSERT_EQ(work.segments.size(), 2u);
    // Farthest first, so ties come in decreasing id.
    EXPECT_EQ(work.segments[0].entityId, b);
    EXPECT_EQ(work.segments[1].entityId, a);
}

// Block leaves: transformed, clipped (kept ends and midpoints only, kept pieces as index 0 of 1), and,
// while an external reference is edited in place, only what lies under the edited instance.
TEST(ObjectSnapBuilderTest, BlockLeavesClipsAndInPlaceEditing) {
    Document doc;
    GeometryStore& g = doc.geometry;
    const EntityStyle proto = styleOn(0, style_flags::kComponentOnly);
    const std::uint64_t line = g.addLine({0, 0}, {10, 0}, proto);
    const std::uint64_t native = g.addLine({0, 3}, {10, 3}, {});
    const std::vector<std::uint64_t> ids{line};
    const std::uint32_t def = doc.blocks.define("B", ids, g, -1);
    const std::uint64_t inst = doc.blocks.instantiate(def, AffineFunction2D{{100, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    doc.blocks.setInstanceClip(inst, true, false, std::vector<Vec2>{{-1, -1}, {4, -1}, {4, 1}, {-1, 1}});
    doc.blocks.refreshAllBounds(g);

    ObjectSnapDeferredWork work;
    ObjectSnapBuildParams p = around({105, 0}, 50);
    p.deferIntersections = true;
    p.deferredWork = &work;
    const auto out = buildObjectSnapCandidates(doc, p);
    // Only the kept end; the midpoint (105, 0) is clipped away.
    EXPECT_EQ(out, (std::vector<ObjectSnapCandidate>{{line, {100, 0}, ObjectSnapKind::Endpoint}}));
    ASSERT_EQ(work.segments.size(), 1u);
    EXPECT_EQ(work.segments[0], (ObjectSnapSegmentSnapshot{line, inst, {100, 0}, {104, 0}, 0, 1, false}));

    // Editing another instance in place: nothing; editing this one: the leaf, but no native entity.
    doc.blocks.setInstanceClip(inst, false, false, {});
    const std::uint64_t other = doc.blocks.instantiate(def, AffineFunction2D{{0, 50}, {1, 0}, {0, 1}}, 0, 0, "");
    doc.xrefEditInstance = other;
    const auto around0 = around({5, 2}, 200);
    const auto elsewhere = buildObjectSnapCandidates(doc, around0);
    EXPECT_TRUE(std::none_of(elsewhere.begin(), elsewhere.end(), [&](auto& c) { return c.entityId == native; }));
    ASSERT_EQ(elsewhere.size(), 3u);
    for (const auto& c : elsewhere) EXPECT_EQ(c.point.y, 50.0);  // only the edited instance's leaf
    doc.xrefEditInstance = inst;
    const auto edited = buildObjectSnapCandidates(doc, around0);
    EXPECT_EQ(edited.size(), 3u);
    for (const auto& c : edited) EXPECT_EQ(c.entityId, line);
    EXPECT_TRUE(has(edited, ObjectSnapKind::Endpoint, {110, 0}));
}

TEST(ObjectSnapBuilderTest, EditingWalksAtMost255Ancestors) {
    Document doc;
    GeometryStore& g = doc.geometry;
    const std::uint64_t e = g.addPoint({0, 0}, styleOn(0, style_flags::kComponentOnly));
    const std::uint32_t def = doc.blocks.define("P", std::vector<std::uint64_t>{e}, g, -1);
    // A chain of 300 nested instances; the point is reached through the innermost.
    std::vector<std::uint64_t> chain;
    std::uint64_t parent = 0;
    for (int i = 0; i < 300; ++i) {
        parent = doc.blocks.instantiate(def, {}, parent, 0, "");
        chain.push_back(parent);
    }
    struct Case {
        std::size_t editedLevel;  // index into chain; the point's owner is chain.back()
        bool kept;
    };
    for (const Case c : {Case{299, true}, Case{299 - 255, true}, Case{299 - 256, false}, Case{0, false}}) {
        doc.xrefEditInstance = chain[c.editedLevel];
        ObjectSnapBuildStats stats;
        ObjectSnapBuildParams p = around({0, 0}, 1);
        p.stats = &stats;
        ObjectSnapBuilder builder(doc, p);
        builder.offerPoint(ObjectSnapKind::Endpoint, e, {0, 0}, chain.back());
        EXPECT_EQ(stats.pointsOffered, c.kept ? 1u : 0u) << c.editedLevel;
    }
}

// Imported leaves of a real staged drawing: lines, points, arcs, outline loops and a hatch inside a block
// placed at (10, 0); texts, hatches (imported hatches never snap) and frozen layers offer nothing; the
// store's snap query gets the working box, the pointer, its direction and the hint byte.
TEST(ObjectSnapBuilderTest, ImportedLeavesOfARealDrawing) {
    Document doc;
    const std::uint32_t frozen = *doc.layers.create("F");
    doc.layers.setFrozen(frozen, true);
    testing::StagedDrawing d;
    const std::uint32_t frozenStaged = d.addLayer("F", 0xFFFFFF, frozen);
    const std::int32_t b = d.block("B");
    testing::Look in{b};
    d.line({0, 0}, {2, 0}, in);
    d.point({1, 1}, in);
    d.arc({0, 0}, 2, 0, kPi / 2, in);  // a quarter arc of radius 2 about (0, 0)
    d.loops({{{0, 0}, {1, 0}, {1, 1}}}, true, in);
    const std::size_t text = d.text({0, 0}, "T", 1, in);  // nothing to snap
    const std::size_t hatch = d.hatch({{{0, 0}, {1, 0}, {1, 1}}}, true, in);
    const std::size_t hidden = d.point({1, 1}, testing::Look{b, frozenStaged});
    const std::size_t place = d.insert(b, {10, 0});
    const std::uint64_t cell = dwgInstanceKey(0, place, 0, 0);
    auto store = std::make_shared<AskedStore>(d.store());
    doc.semanticStore = store;
    ObjectSnapDeferredWork work;
    ObjectSnapBuildParams p = around({11, 1}, 8);
    p.importQueryHint = 0xA0;
    p.motionDirection = {0, 1};
    p.deferIntersections = true;
    p.deferredWork = &work;
    const auto out = buildObjectSnapCandidates(doc, p);
    EXPECT_EQ(store->snapCalls, 1);
    EXPECT_EQ(store->plainCalls, 0);
    EXPECT_EQ(store->window.minX, 11 - 8 - 2.0);
    EXPECT_EQ(store->hint, 0xA0);
    EXPECT_EQ(store->cursor, (Vec2{11, 1}));
    EXPECT_EQ(store->direction, (Vec2{0, 1}));
    EXPECT_TRUE(has(out, ObjectSnapKind::Endpoint, {10, 0}));
    EXPECT_TRUE(has(out, ObjectSnapKind::Endpoint, {12, 0}));
    EXPECT_TRUE(has(out, ObjectSnapKind::Midpoint, {11, 0}));
    EXPECT_TRUE(has(out, ObjectSnapKind::Endpoint, {11, 1}));
    EXPECT_TRUE(has(out, ObjectSnapKind::Endpoint, {10, 2}));  // arc end
    EXPECT_TRUE(has(out, ObjectSnapKind::Center, {10, 0}));    // arc centre
    EXPECT_TRUE(has(out, ObjectSnapKind::Center, {10.5, 0.5}));
    for (const auto& c : out) {
        EXPECT_NE(c.entityId, dwgSemanticId(text));
        EXPECT_NE(c.entityId, dwgSemanticId(hidden));
        EXPECT_NE(c.entityId, dwgSemanticId(hatch));
    }
    // Segments carry the owner key.
    ASSERT_FALSE(work.segments.empty());
    for (const auto& s : work.segments) EXPECT_EQ(s.instanceId, cell);

    // The plain query when asked for; without a window, or while editing in place, no query at all.
    p.useSnapQuery = false;
    EXPECT_EQ(buildObjectSnapCandidates(doc, p), out);
    EXPECT_EQ(store->plainCalls, 1);
    ObjectSnapBuildParams whole;
    buildObjectSnapCandidates(doc, whole);
    doc.xrefEditInstance = 5;
    buildObjectSnapCandidates(doc, p);
    EXPECT_EQ(store->snapCalls + store->plainCalls, 2);
}

TEST(ObjectSnapBuilderTest, ImportedArcSamplingAndFullCircles) {
    Document doc;
    struct Case {
        double sweepDeg;
        bool closed;
        std::size_t segments;
    };
    for (const Case c : {Case{30, false, 8}, Case{360, true, 48}, Case{720, false, 96}, Case{100, false, 14}}) {
        testing::StagedDrawing d;
        if (c.closed)
            d.circle({0, 0}, 1);
        else
            d.arc({0, 0}, 1, 0.25, 0.25 + c.sweepDeg * kPi / 180);
        doc.semanticStore = d.store();
        ObjectSnapBuildStats stats;
        ObjectSnapBuildParams p = around({0, 0}, 4, (1u << 0) | (1u << 3));
        p.stats = &stats;
        p.basePoint = Vec2{50, 0};
        const auto out = buildObjectSnapCandidates(doc, p);
        const std::size_t ends = ofKind(out, ObjectSnapKind::Endpoint).size();
        const std::size_t centres = ofKind(out, ObjectSnapKind::Center).size();
        // Start, end unless closed, and every sample; the full circle adds its samples' bounds centre.
        EXPECT_EQ(ends, (c.closed ? 1u : 2u) + c.segments + 1) << c.sweepDeg;
        EXPECT_EQ(centres, c.closed ? 2u : 1u) << c.sweepDeg;
    }
}

// Random drawings: every END, MID, CEN, PERP and TAN computed here appears, and nothing else; every true
// crossing in the window is found and every INT lies on two carriers; a bounded build is the first N of
// the ranked unbounded one, whatever the entity order.
TEST(ObjectSnapBuilderTest, RandomDrawingsMatchPointsComputedHere) {
    std::mt19937_64 rng(99);
    std::size_t checkedCrossings = 0, checkedTangents = 0, checkedPerps = 0, checkedPoints = 0;
    for (std::uint64_t seed = 1; seed <= 25; ++seed) {
        RandomDrawing d;
        makeRandomDrawing(d, seed);
        std::uniform_int_distribution<std::size_t> pick(0, d.interesting.size() - 1);
        for (int q = 0; q < 8; ++q) {
            const Vec2 cursor = d.interesting[pick(rng)] + Vec2{0.4, -0.3};
            const double radius = 6;
            const Vec2 base = d.interesting[pick(rng)] + Vec2{13, 7};
            ObjectSnapBuildParams p = around(cursor, radius);
            p.basePoint = base;
            const auto all = buildObjectSnapCandidates(d.doc, p);
            const Aabb2 box{cursor.x - 1.25 * radius, cursor.y - 1.25 * radius, cursor.x + 1.25 * radius,
                            cursor.y + 1.25 * radius};

            std::vector<ObjectSnapCandidate> nonInt;
            std::copy_if(all.begin(), all.end(), std::back_inserter(nonInt),
                         [](auto& c) { return c.kind != ObjectSnapKind::Intersection; });
            const auto expected = expectedPoints(d.model, box, base, kAllObjectSnapKinds);
            std::vector<ObjectSnapCandidate> expTan, expRest, gotTan, gotRest;
            for (const auto& c : expected) (c.kind == ObjectSnapKind::Tangent ? expTan : expRest).push_back(c);
            for (const auto& c : nonInt) (c.kind == ObjectSnapKind::Tangent ? gotTan : gotRest).push_back(c);
            ASSERT_TRUE(sameCandidates(expRest, gotRest, 1e-8)) << "seed " << seed << " query " << q;
            ASSERT_TRUE(sameCandidates(expTan, gotTan, 1e-5)) << "seed " << seed << " query " << q;
            checkedPoints += expRest.size();
            checkedTangents += expTan.size();
            checkedPerps += ofKind(expRest, ObjectSnapKind::Perpendicular).size();

            const auto ints = ofKind(all, ObjectSnapKind::Intersection);
            for (const Vec2 t : trueCrossings(d.model, box)) {
                ASSERT_TRUE(has(ints, ObjectSnapKind::Intersection, t, 1e-7))
                    << "seed " << seed << " crossing " << t.x << "," << t.y;
                ++checkedCrossings;
            }
            // A sample of the crossings (extensions of neighbouring circle chords meet in thousands).
            for (std::size_t i = 0; i < ints.size(); i += 1 + ints.size() / 64) {
                int carriers = 0;
                for (const auto& s : d.model.segments) {
                    const Vec2 dir = s.b - s.a;
                    const double c = cross(dir, ints[i].point - s.a);
                    if (c * c < 1e-14 * dot(dir, dir)) ++carriers;
                }
                ASSERT_GE(carriers, 2) << "seed " << seed;
            }

            // Bounded = the first N of the ranked unbounded list.
            std::vector<RankedSnapCandidate> ranked;
            for (const auto& c : all) ranked.push_back({c, dot(c.point - cursor, c.point - cursor)});
            rankSnapCandidates(ranked);
            for (const std::uint64_t n : {1u, 5u, 40u}) {
                ObjectSnapBuildParams b = p;
                b.maxCandidates = n;
                const auto top = buildObjectSnapCandidates(d.doc, b);
                ASSERT_EQ(top.size(), std::min<std::size_t>(n, ranked.size()));
                for (std::size_t i = 0; i < top.size(); ++i) ASSERT_EQ(top[i], ranked[i].candidate) << seed;
            }
        }
    }
    // The drawings exercise every kind.
    EXPECT_GT(checkedPoints, 500u);
    EXPECT_GT(checkedCrossings, 20u);
    EXPECT_GT(checkedTangents, 10u);
    EXPECT_GT(checkedPerps, 50u);
}

// The index of top-level instances changes what is walked, never what is offered: random placements
// (turned, scaled, clipped, nested, with moved attributes, on a definition without bounds) give the same
// candidates, in the same order, as the walk over every instance; edits are picked up by the keys.
TEST(ObjectSnapBuilderTest, BlockRootIndexOffersWhatTheFullWalkOffers) {
    Document doc;
    GeometryStore& g = doc.geometry;
    const EntityStyle proto = styleOn(0, style_flags::kComponentOnly);
    const std::uint64_t line = g.addLine({-2, -1}, {3, 2}, proto);
    const std::uint64_t ring = g.addPath(circlePoints({0, 0}, 2, 16), true, EntityType::Curve, proto);
    const std::uint64_t text = g.addText({0, 0}, "T", 1, 0, proto);
    BlockManager& bm = doc.blocks;
    const std::uint32_t leaf = bm.define("LEAF", std::vector<std::uint64_t>{line, ring}, g, -1);
    const std::uint32_t tagged = bm.define("TAG", std::vector<std::uint64_t>{text}, g, -1);
    bm.setComponentAttributeTag(bm.definition(tagged)->components.at(0).id, "A");
    const std::uint32_t unbounded = bm.defineEmpty("EMPTYBOUNDS", "", {});
    bm.addEntityComponent(unbounded, line, "", "");
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> pos(-200, 200), turn(0, 6.3), scale(0.2, 3);
    for (int i = 0; i < 300; ++i) {
        const double a = turn(rng), k = scale(rng);
        const AffineFunction2D t{
            {pos(rng), pos(rng)}, {k * std::cos(a), k * std::sin(a)}, {-k * std::sin(a), k * std::cos(a)}};
        const std::uint32_t def = i % 10 == 0 ? tagged : i % 17 == 0 ? unbounded : leaf;
        const std::uint64_t inst = bm.instantiate(def, t, 0, 0, "");
        if (i % 7 == 0)
            bm.setInstanceClip(inst, true, i % 14 == 0, std::vector<Vec2>{{-1, -1}, {2, -1}, {2, 2}, {-1, 2}});
        if (i % 10 == 0) {
            const std::vector<BlockAttributeValue> moved{{"A", "v", true, {{pos(rng), pos(rng)}, {1, 0}, {0, 1}}}};
            bm.setInstanceAttributes(inst, moved);
        }
        if (i % 23 == 0) bm.instantiate(leaf, {{5, 5}, {1, 0}, {0, 1}}, inst, 0, "");
    }
    bm.refreshAllBounds(g);
    BlockRootIndex index;
    std::uniform_real_distribution<double> radius(0.5, 40);
    int withLeaves = 0;
    BlockManager earlier;
    const Vec2 placedAfterUndo{150, -170};
    for (int q = 0; q < 300; ++q) {
        Vec2 at{pos(rng), pos(rng)};
        if (q == 150) {
            // An edit after the index was built: a new instance and a moved prototype.
            bm.instantiate(leaf, {{0, 0}, {1, 0}, {0, 1}}, 0, 0, "");
            g.transform(line, Mat3::translation(0.5, 0));
            bm.refreshAllBounds(g);
            earlier = bm;
        }
        // An instance placed, undone (the earlier block state copied back) and another placed elsewhere: the
        // last state has the count of changes of the one the index was built for, but not its instances.
        if (q == 200) bm.instantiate(leaf, {{-150, 170}, {1, 0}, {0, 1}}, 0, 0, "");
        if (q == 250) {
            bm = earlier;
            bm.instantiate(leaf, {placedAfterUndo, {1, 0}, {0, 1}}, 0, 0, "");
            at = placedAfterUndo;
        }
        ObjectSnapBuildParams p = around(at, radius(rng));
        p.basePoint = Vec2{pos(rng), pos(rng)};
        const auto full = buildObjectSnapCandidates(doc, p);
        const auto indexed = buildObjectSnapCandidates(doc, p, &index);
        ASSERT_EQ(indexed, full) << q;
        withLeaves += !full.empty();
    }
    EXPECT_GT(withLeaves, 150);
}

TEST(ObjectSnapBuilderTest, NonFinitePointsAndRadii) {
    Document doc;
    doc.geometry.addLine({0, 0}, {1, 0}, {});
    ObjectSnapBuildParams p = around({0, 0}, kNaN);  // the box itself is NaN: no window
    p.radius = kNaN;
    EXPECT_EQ(buildObjectSnapCandidates(doc, p).size(), 3u);
    p = around({0, 0}, 1);
    p.cursor = {kNaN, 0};
    p.maxCandidates = 2;
    EXPECT_EQ(buildObjectSnapCandidates(doc, p).size(), 2u);
}

// The ends, midpoints and centres a small box around the pointer offers are those a box around the whole
// drawing offers inside it, also ranked: long bulged polylines and lines crossing the box, arcs, circles,
// splines, hatches and nested block instances, at a table of pointer places and box sizes.
TEST(ObjectSnapBuilderTest, ASmallBoxOffersWhatAWideBoxOffersInsideIt) {
    Document doc;
    GeometryStore& g = doc.geometry;
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> pos(-100, 100), near(-3, 3);
    const double bulges[] = {0.414214, -0.414214, 1.0, -1.0, 0.05, 3.0, 1e-7, 0.0};
    for (int i = 0; i < 60; ++i) {
        g.addLine({pos(rng), pos(rng)}, {pos(rng), pos(rng)}, {});
        std::vector<PolylineVertex> v;
        for (int k = 0, n = 3 + i % 6; k < n; ++k) {
            PolylineVertex pv;
            pv.point = i % 3 == 0 ? Vec2{near(rng), near(rng)} : Vec2{pos(rng), pos(rng)};
            pv.bulge = bulges[(i + k) % 8];
            v.push_back(pv);
        }
        g.addPolyline(v, i % 2 == 0, {});
        const Vec2 c{pos(rng) / 10, pos(rng) / 10};
        g.addPath(circlePoints(c, 1 + i % 7, 64), true, EntityType::Curve, {});
        std::vector<Vec2> arc = circlePoints(c, 2 + i % 5, 48);
        arc.resize(20);
        g.addPath(arc, false, EntityType::Curve, {});
    }
    SplineData spline;
    spline.degree = 3;
    spline.controlPoints = {{-90, -80}, {-20, 60}, {10, -70}, {40, 90}, {80, -10}, {95, 40}};
    spline.knots = {0, 0, 0, 0, 0.333333, 0.666667, 1, 1, 1, 1};
    spline.weights.assign(6, 1.0);
    g.addSpline(spline, {});
    for (int i = 0; i < 12; ++i) {
        const double x = near(rng) * 4, y = near(rng) * 4;
        g.addSurface({{{x, y}, {x + 5, y}, {x + 5, y + 4}, {x, y + 4}}}, {}, {});
    }
    // A door block placed in a room block, the room placed around the middle.
    const EntityStyle proto = styleOn(0, style_flags::kComponentOnly);
    std::vector<PolylineVertex> swing(2);
    swing[0].point = {0, 0};
    swing[0].bulge = 0.414214;
    swing[1].point = {0.9, 0.9};
    const std::uint64_t jamb = g.addLine({0, 0}, {0.9, 0}, proto), leaf = g.addPolyline(swing, false, proto);
    BlockManager& bm = doc.blocks;
    const std::uint32_t door = bm.define("DOOR", std::vector<std::uint64_t>{jamb, leaf}, g, -1);
    const std::uint32_t room = bm.defineEmpty("ROOM", "", {});
    for (int i = 0; i < 40; ++i) {
        const double a = i * 0.7;
        const std::uint64_t placed = bm.instantiate(
            room, {{pos(rng) / 20, pos(rng) / 20}, {std::cos(a), std::sin(a)}, {-std::sin(a), std::cos(a)}}, 0, 0, "");
        bm.instantiate(door, {{near(rng), near(rng)}, {2, 0}, {0, 2}}, placed, 0, "");
    }
    bm.refreshAllBounds(g);

    const std::uint32_t mask = (1u << static_cast<unsigned>(Kind::Endpoint)) |
                               (1u << static_cast<unsigned>(Kind::Midpoint)) |
                               (1u << static_cast<unsigned>(Kind::Center));
    ObjectSnapBuildParams wide = around({0, 0}, 400, mask);
    const std::vector<ObjectSnapCandidate> all = buildObjectSnapCandidates(doc, wide);
    const auto order = [](const ObjectSnapCandidate& a, const ObjectSnapCandidate& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        if (a.entityId != b.entityId) return a.entityId < b.entityId;
        return snap_rank::pointLess(a.point, b.point);
    };
    const struct {
        Vec2 at;
        double radius;
    } places[] = {{{0, 0}, 0.5},   {{0, 0}, 3},          {{1.3, -0.7}, 0.2}, {{-2.5, 2.5}, 1}, {{40, -30}, 6},
                  {{-75, 60}, 15}, {{0.45, 0.45}, 0.05}, {{99, 99}, 2},      {{2, 1}, 30}};
    int withOffers = 0;
    for (const auto& place : places) {
        ObjectSnapBuildParams p = around(place.at, place.radius, mask);
        // The builder's own box: the query box grown by a quarter of the radius.
        const double grow = place.radius / 4;
        const Aabb2 box{p.queryBox.minX - grow, p.queryBox.minY - grow, p.queryBox.maxX + grow, p.queryBox.maxY + grow};
        std::vector<ObjectSnapCandidate> expected;
        std::copy_if(all.begin(), all.end(), std::back_inserter(expected), [&](const ObjectSnapCandidate& c) {
            return c.point.x >= box.minX && c.point.x <= box.maxX && c.point.y >= box.minY && c.point.y <= box.maxY;
        });
        std::vector<ObjectSnapCandidate> got = buildObjectSnapCandidates(doc, p);
        withOffers += !got.empty();
        std::sort(got.begin(), got.end(), order);
        std::sort(expected.begin(), expected.end(), order);
        EXPECT_EQ(got, expected) << place.at.x << "," << place.at.y;
        // The best 24 of them by distance, as the pointer's cache takes them.
        std::vector<RankedSnapCandidate> ranked;
        for (const ObjectSnapCandidate& c : expected)
            ranked.push_back({c, (c.point.x - place.at.x) * (c.point.x - place.at.x) +
                                     (c.point.y - place.at.y) * (c.point.y - place.at.y)});
        rankSnapCandidates(ranked, kSnapDistanceTolerance);
        std::vector<ObjectSnapCandidate> best;
        for (std::size_t i = 0; i < std::min<std::size_t>(ranked.size(), 24); ++i) best.push_back(ranked[i].candidate);
        p.maxCandidates = 24;
        EXPECT_EQ(buildObjectSnapCandidates(doc, p), best) << place.at.x << "," << place.at.y;
    }
    EXPECT_GE(withOffers, 8);
}

// A box shrunk around the pointer that says it settled gives what the whole box gives: the ranked candidates
// of every kind from a base point and the deferred segments; one that cannot tell says so.
TEST(ObjectSnapBuilderTest, AShrunkBoxThatSettledGivesWhatTheWholeBoxGives) {
    Document doc;
    GeometryStore& g = doc.geometry;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> pos(-10, 10), dense(-3, 3), step(-0.6, 0.6);
    // A dense middle in a sparse field, with long polylines through both.
    for (int i = 0; i < 4000; ++i) {
        const Vec2 a = i % 4 == 0 ? Vec2{pos(rng), pos(rng)} : Vec2{dense(rng), dense(rng)};
        g.addLine(a, a + Vec2{step(rng), step(rng)}, {});
        if (i % 20 == 0) g.addPath(circlePoints(a, 0.2 + (i % 7) * 0.1, 48), true, EntityType::Curve, {});
        if (i % 100 == 0)
            g.addPath(std::vector<Vec2>{{-10, pos(rng)}, {0, pos(rng)}, {10, pos(rng)}}, false, EntityType::Polyline,
                      {});
    }
    int settled = 0, unsettled = 0, settledShrunk = 0;
    for (const Vec2 at : {Vec2{0, 0}, Vec2{1.3, -2.1}, Vec2{9.9, 9.9}, Vec2{-12, 0}, Vec2{-5.5, 7}}) {
        // Crossings deferred, or no crossings at all.
        for (const bool deferring : {true, false}) {
            ObjectSnapBuildParams p =
                around(at, 8,
                       deferring ? kAllObjectSnapKinds
                                 : kAllObjectSnapKinds & ~(1u << static_cast<unsigned>(Kind::Intersection)));
            p.basePoint = Vec2{20, 3};
            p.maxCandidates = 24;
            ObjectSnapDeferredWork wholeWork, shrunkWork;
            p.deferIntersections = deferring;
            p.deferredWork = &wholeWork;
            const std::vector<ObjectSnapCandidate> whole = buildObjectSnapCandidates(doc, p);
            for (const double within : {0.125, 0.17, 0.22, 0.3, 0.4, 0.55, 0.75, 1.0, 1.4, 2.0, 2.8, 100.0}) {
                ObjectSnapBuildStats stats;
                p.stats = &stats;
                p.deferredWork = &shrunkWork;
                p.nearestWithin = within;
                const std::vector<ObjectSnapCandidate> shrunk = buildObjectSnapCandidates(doc, p);
                p.stats = nullptr;
                p.nearestWithin = 0;
                p.deferredWork = &wholeWork;
                if (!stats.nearestSettled) {
                    ++unsettled;
                    EXPECT_LT(within, 100.0) << "a box as large as the whole one is the whole one";
                    continue;
                }
                ++settled;
                settledShrunk += within < 100.0;
                EXPECT_EQ(shrunk, whole) << at.x << "," << at.y << " within " << within;
                if (deferring) {
                    EXPECT_EQ(shrunkWork.segments, wholeWork.segments) << at.x << "," << at.y << " within " << within;
                    EXPECT_EQ(shrunkWork.box, wholeWork.box);
                    EXPECT_EQ(shrunkWork.truncated, wholeWork.truncated);
                }
            }
        }
    }
    // Both answers occur: the dense middle settles in a small box, the empty side and the smallest boxes do not.
    EXPECT_GE(settledShrunk, 4);
    EXPECT_GE(settled, 8);
    EXPECT_GE(unsettled, 8);

    // Crossings found at once need every segment of the whole box.
    ObjectSnapBuildParams p = around({0, 0}, 1);
    ObjectSnapBuildStats stats;
    p.maxCandidates = 4;
    p.nearestWithin = 0.25;
    p.stats = &stats;
    EXPECT_EQ(buildObjectSnapCandidates(doc, p).size(), 4u);
    EXPECT_FALSE(stats.nearestSettled);
}

// A bulged polyline offers only the segments of its vertex spans near the box: its perpendicular feet and
// deferred segments are those of the same samples stored as a plain path, which are all walked.
TEST(ObjectSnapBuilderTest, APolylineWalksOnlyTheSpansNearTheBoxAndMissesNothing) {
    Document withVertices, plain;
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> pos(-50, 50);
    const double bulges[] = {0.414214, -1.0, 2.5, 0.0, -0.2, 8.0, 1e-7};
    for (int i = 0; i < 80; ++i) {
        std::vector<PolylineVertex> v;
        for (int k = 0, n = 3 + i % 5; k < n; ++k) {
            PolylineVertex pv;
            pv.point = {pos(rng), pos(rng)};
            pv.bulge = bulges[(i + k) % 7];
            v.push_back(pv);
        }
        const bool closed = i % 2 == 0;
        withVertices.geometry.addPolyline(v, closed, {});
        plain.geometry.addPath(samplePolyline(v, closed), closed, EntityType::Polyline, {});
    }
    const std::uint32_t mask =
        (1u << static_cast<unsigned>(Kind::Perpendicular)) | (1u << static_cast<unsigned>(Kind::Intersection));
    int offered = 0;
    for (const Vec2 at : {Vec2{0, 0}, Vec2{20, -35}, Vec2{-44, 12}, Vec2{48, 48}, Vec2{5, 30}}) {
        for (const double radius : {0.5, 3.0, 12.0}) {
            ObjectSnapBuildParams p = around(at, radius, mask);
            p.basePoint = Vec2{70, -60};
            p.maxCandidates = 64;
            p.deferIntersections = true;
            ObjectSnapDeferredWork a, b;
            p.deferredWork = &a;
            const std::vector<ObjectSnapCandidate> spans = buildObjectSnapCandidates(withVertices, p);
            p.deferredWork = &b;
            const std::vector<ObjectSnapCandidate> all = buildObjectSnapCandidates(plain, p);
            EXPECT_EQ(spans, all) << at.x << "," << at.y << " radius " << radius;
            EXPECT_EQ(a.segments, b.segments) << at.x << "," << at.y << " radius " << radius;
            offered += !a.segments.empty();
        }
    }
    EXPECT_GE(offered, 8);
}

}  // namespace
}  // namespace ov
