#include "core/geometry/geometry_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>

#include "core/geometry/text_layout.h"

namespace ov {
namespace {

const EntityStyle kStyle{};
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

SplineData cubicBezier() {
    SplineData s;
    s.degree = 3;
    s.controlPoints = {{0.1234567, 0}, {1, 2}, {3, 2}, {4, 0.0000004}};
    s.knots = {0, 0, 0, 0, 1, 1, 1, 1};
    s.weights = {1, 1, 1, 1};
    return s;
}

std::vector<PolylineVertex> halfCircle(double bulge = 1.0) { return {{{0, 0}, bulge, 0, 0}, {{2, 0}, 0, 0, 0}}; }

TEST(GeometryStoreTest, NewStoreIsEmptyAndHandsOutIdsFromOne) {
    GeometryStore s;
    EXPECT_EQ(s.liveCount(), 0u);
    EXPECT_EQ(s.typeOf(1), EntityType::None);
    EXPECT_EQ(s.styleOf(1), EntityStyle{});
    EXPECT_EQ(EntityStyle{}.flags, 0x0003);
    EXPECT_FALSE(s.exists(0));
    EXPECT_EQ(s.allocateId(), 1u);
    EXPECT_EQ(s.allocateId(), 2u);
}

TEST(GeometryStoreTest, IdsAreConsecutiveAndNeverReusedAfterErase) {
    GeometryStore s;
    const auto a = s.addLine({0, 0}, {1, 1}, kStyle);
    const auto b = s.addPoint({2, 2}, kStyle);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    const auto rev = s.revision;
    ASSERT_TRUE(s.erase(b));
    EXPECT_FALSE(s.erase(b));
    EXPECT_EQ(s.revision, rev + 1);
    EXPECT_EQ(s.liveCount(), 1u);
    EXPECT_FALSE(s.points[0].alive);  // the record stays until purge
    EXPECT_FALSE(s.point(b).has_value());
    EXPECT_EQ(s.addPoint({3, 3}, kStyle), 3u);
}

TEST(GeometryStoreTest, IdSpaceExhaustion) {
    GeometryStore s;
    s.nextId = std::numeric_limits<std::uint64_t>::max() - 1;
    EXPECT_EQ(s.addPoint({0, 0}, kStyle), std::numeric_limits<std::uint64_t>::max() - 1);
    const auto rev = s.revision;
    try {
        s.addPoint({0, 0}, kStyle);
        FAIL() << "expected overflow";
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "entity id space exhausted");
    }
    EXPECT_EQ(s.liveCount(), 1u);
    EXPECT_EQ(s.revision, rev);
    s.nextId = 0;
    EXPECT_THROW(s.allocateId(), std::overflow_error);
}

TEST(GeometryStoreTest, MutationClockRisesAcrossStores) {
    GeometryStore a, b;
    a.addPoint({0, 0}, kStyle);
    const auto stampA = a.mutationStamp;
    b.addPoint({0, 0}, kStyle);
    EXPECT_GT(b.mutationStamp, stampA);
    a.addPoint({1, 1}, kStyle);
    EXPECT_GT(a.mutationStamp, b.mutationStamp);
    GeometryStore copy = a;
    EXPECT_EQ(copy.revision, a.revision);
    EXPECT_EQ(copy.mutationStamp, a.mutationStamp);
}

TEST(GeometryStoreTest, ReassignId) {
    GeometryStore s;
    for (int i = 0; i < 9; ++i) s.addLine({double(i), 0}, {double(i), 1}, kStyle);
    EXPECT_FALSE(s.reassignId(0, 5));
    EXPECT_FALSE(s.reassignId(5, 0));
    EXPECT_FALSE(s.reassignId(42, 43));

    const auto rev = s.revision;
    const auto stamp = s.mutationStamp;
    EXPECT_TRUE(s.reassignId(7, 7));
    EXPECT_EQ(s.revision, rev);
    EXPECT_EQ(s.mutationStamp, stamp);

    EXPECT_FALSE(s.reassignId(3, 4));
    EXPECT_EQ(s.revision, rev);
    EXPECT_THROW(s.reassignId(3, std::numeric_limits<std::uint64_t>::max()), std::overflow_error);
    EXPECT_TRUE(s.exists(3));

    ASSERT_TRUE(s.reassignId(3, 100));
    EXPECT_EQ(s.nextId, 101u);
    EXPECT_TRUE(s.idsReassigned);
    EXPECT_FALSE(s.exists(3));
    ASSERT_TRUE(s.line(100));
    EXPECT_EQ(s.line(100)->a.x, 2.0);
    EXPECT_EQ(s.idsByType(EntityType::Line), (std::vector<std::uint64_t>{1, 2, 4, 5, 6, 7, 8, 9, 100}));
    EXPECT_EQ(s.addPoint({0, 0}, kStyle), 101u);
}

TEST(GeometryStoreTest, ClearStartsIdsAgainButKeepsCountingRevisions) {
    GeometryStore s;
    s.addLine({0, 0}, {1, 1}, kStyle);
    s.addText({0, 0}, "A", 1, 0, kStyle);
    const auto rev = s.revision;
    s.clear();
    EXPECT_EQ(s.liveCount(), 0u);
    EXPECT_EQ(s.revision, rev + 1);
    EXPECT_TRUE(s.pointArena.empty());
    EXPECT_EQ(s.addPoint({0, 0}, kStyle), 1u);
}

TEST(GeometryStoreTest, RebuildRefsFromAliveFlags) {
    GeometryStore s;
    s.lines.push_back({2, {0, 0}, {1, 0}, kStyle, true});
    s.lines.push_back({7, {0, 0}, {1, 0}, kStyle, false});
    s.points.push_back({9, {0, 0}, kStyle, true});
    s.texts.push_back({});
    s.texts.back().id = 4;
    s.texts.back().alive = true;
    const auto rev = s.revision;
    s.rebuildRefs();
    EXPECT_EQ(s.nextId, 10u);
    EXPECT_EQ(s.allIds(), (std::vector<std::uint64_t>{2, 4, 9}));
    EXPECT_EQ(s.typeOf(4), EntityType::Text);
    EXPECT_EQ(s.revision, rev);
    for (auto& l : s.lines) l.alive = false;
    s.points[0].alive = s.texts[0].alive = false;
    s.rebuildRefs();
    EXPECT_EQ(s.nextId, 1u);
}

// Every refusal names its reason and leaves the store as it was.
TEST(GeometryStoreTest, RefusalsHaveExactTextsAndChangeNothing) {
    SplineData allEqualKnots = cubicBezier();
    allEqualKnots.knots.assign(8, 1.0);
    SplineData zeroWeight = cubicBezier();
    zeroWeight.weights[1] = 0;
    SplineData farPoint = cubicBezier();
    farPoint.controlPoints[2].x = 2e12;
    SplineData shortKnots = cubicBezier();
    shortKnots.knots.pop_back();
    EntityStyle component;
    component.flags |= style_flags::kComponentOnly;

    struct Case {
        const char* message;
        std::function<void(GeometryStore&)> add;
    };
    const std::vector<Vec2> one{{0, 0}};
    const Case cases[] = {
        {"addPath requires Polyline or Curve",
         [&](GeometryStore& s) { s.addPath(one, false, EntityType::Line, kStyle); }},
        {"path requires at least one point",
         [&](GeometryStore& s) { s.addPath({}, false, EntityType::Curve, kStyle); }},
        {"polyline has too few vertices", [&](GeometryStore& s) { s.addPolyline(halfCircle(0), true, kStyle); }},
        {"polyline has too few vertices",
         [&](GeometryStore& s) {
             s.addPolyline(std::vector<PolylineVertex>{{{0, 0}}}, false, kStyle);
         }},
        {"degenerate polyline segment",
         [&](GeometryStore& s) {
             s.addPolyline(std::vector<PolylineVertex>{{{0, 0}}, {{1, 0}}, {{0, 0}}}, true, kStyle);
         }},
        {"degenerate polyline segment",
         [&](GeometryStore& s) {
             s.addPolyline(std::vector<PolylineVertex>{{{0, 0}}, {{5e-10, 0}}}, false, kStyle);
         }},
        {"invalid polyline vertex",
         [&](GeometryStore& s) {
             s.addPolyline(std::vector<PolylineVertex>{{{0, 0}, 1000001}, {{1, 0}}}, false, kStyle);
         }},
        {"invalid polyline vertex",
         [&](GeometryStore& s) {
             s.addPolyline(std::vector<PolylineVertex>{{{0, 0}, 0, -1}, {{1, 0}}}, false, kStyle);
         }},
        {"invalid polyline vertex",
         [&](GeometryStore& s) {
             s.addPolyline(std::vector<PolylineVertex>{{{kNaN, 0}}, {{1, 0}}}, false, kStyle);
         }},
        // The first offending vertex or segment in order decides.
        {"degenerate polyline segment",
         [&](GeometryStore& s) {
             s.addPolyline(std::vector<PolylineVertex>{{{0, 0}}, {{0, 0}}, {{kInf, 0}}}, false, kStyle);
         }},
        {"invalid native SPLINE data", [&](GeometryStore& s) { s.addSpline(allEqualKnots, kStyle); }},
        {"invalid native SPLINE data", [&](GeometryStore& s) { s.addSpline(zeroWeight, kStyle); }},
        {"invalid native SPLINE data", [&](GeometryStore& s) { s.addSpline(farPoint, kStyle); }},
        {"invalid native SPLINE data", [&](GeometryStore& s) { s.addSpline(shortKnots, kStyle); }},
        {"text entity requires non-empty text",
         [&](GeometryStore& s) {
             s.addText({0, 0}, "", 1, 0, kStyle);
         }},
        {"text height must be positive",
         [&](GeometryStore& s) {
             s.addText({0, 0}, "A", 0, 0, kStyle);
         }},
        {"text height must be positive",
         [&](GeometryStore& s) {
             s.addText({0, 0}, "A", kNaN, 0, kStyle);
         }},
        {"text height must be positive",
         [&](GeometryStore& s) {
             s.addText({0, 0}, "", -1, 0, component);
         }},
        {"surface requires an outer loop with >=3 points", [&](GeometryStore& s) { s.addSurface({}, kStyle, {}); }},
        {"surface requires an outer loop with >=3 points",
         [&](GeometryStore& s) {
             s.addSurface({{{0, 0}, {1, 0}}}, kStyle, {});
         }},
        {"surface loop requires >=3 points",
         [&](GeometryStore& s) {
             s.addSurface({{{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, kStyle, {});
         }},
        // No infinity or NaN ever enters the store, whatever the kind.
        {"entity values must be finite",
         [&](GeometryStore& s) {
             s.addLine({kNaN, 0}, {1, 1}, kStyle);
         }},
        {"entity values must be finite",
         [&](GeometryStore& s) {
             s.addLine({0, 0}, {1, -kInf}, kStyle);
         }},
        {"entity values must be finite",
         [&](GeometryStore& s) {
             s.addPoint({0, kInf}, kStyle);
         }},
        {"entity values must be finite",
         [&](GeometryStore& s) {
             s.addDimension({0, 0}, {1, 0}, {kNaN, 1}, kStyle);
         }},
        {"entity values must be finite",
         [&](GeometryStore& s) {
             s.addPath(std::vector<Vec2>{{0, 0}, {kInf, 0}}, false, EntityType::Curve, kStyle);
         }},
        {"entity values must be finite",  // straight spans between finite vertices, arcs beyond the range
         [&](GeometryStore& s) {
             s.addPolyline(std::vector<PolylineVertex>{{{-1.7e308, 0}, 1}, {{1.7e308, 0}}}, false, kStyle);
         }},
        {"entity values must be finite",
         [&](GeometryStore& s) {
             s.addText({kNaN, 0}, "A", 1, 0, kStyle);
         }},
        {"entity values must be finite",
         [&](GeometryStore& s) {
             s.addText({0, 0}, "A", kInf, 0, kStyle);
         }},
        {"entity values must be finite",
         [&](GeometryStore& s) {
             s.addText({0, 0}, "A", 1, kNaN, kStyle);
         }},
        {"entity values must be finite",
         [&](GeometryStore& s) {
             s.addText({0, 0}, "A", 1, 0, kStyle, "", true, kInf);
         }},
        {"entity values must be finite",
         [&](GeometryStore& s) {
             s.addSurface({{{0, 0}, {1, 0}, {0, kInf}}}, kStyle, {});
         }},
        {"entity values must be finite",
         [&](GeometryStore& s) {
             SurfaceAppearance look;
             look.patternLines = {{0.0, {0, 0}, {0, kNaN}, {}}};
             s.addSurface({{{0, 0}, {1, 0}, {0, 1}}}, kStyle, look);
         }},
    };
    for (const Case& c : cases) {
        GeometryStore s;
        s.addLine({0, 0}, {1, 1}, kStyle);
        const auto rev = s.revision, stamp = s.mutationStamp, next = s.nextId;
        const auto arena = s.pointArena.size();
        try {
            c.add(s);
            ADD_FAILURE() << "accepted; expected: " << c.message;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(s.liveCount(), 1u) << c.message;
        EXPECT_EQ(s.revision, rev) << c.message;
        EXPECT_EQ(s.mutationStamp, stamp) << c.message;
        EXPECT_EQ(s.nextId, next) << c.message;
        EXPECT_EQ(s.pointArena.size(), arena) << c.message;
        EXPECT_TRUE(s.paths.empty() && s.texts.empty() && s.surfaces.empty() && s.loopArena.empty()) << c.message;
    }
}

// An edit whose result would not be finite is refused whole: false (0 for a clone), the store unchanged.
TEST(GeometryStoreTest, EditsBeyondTheFiniteRangeAreRefusedWhole) {
    GeometryStore s;
    const auto line = s.addLine({0, 0}, {1e308, 0}, kStyle);
    const auto poly = s.addPolyline(std::vector<PolylineVertex>{{{0, 0}, 0.5, 1, 1}, {{1e308, 0}}}, false, kStyle);
    const auto text = s.addText({1e308, 0}, "A", 1, 0, kStyle);
    SurfaceAppearance look;
    look.hatchSegments = {{{0, 0}, {1e308, 0}}};
    const auto surf = s.addSurface({{{0, 0}, {1, 0}, {0, 1}}}, kStyle, look);
    Mat3 shift;
    shift.m[0] = {1, 0, 1e308};
    Mat3 nan;
    nan.m[0] = {kNaN, 0, 0};
    const std::vector<std::uint64_t> ids{line, poly, text, surf};
    const auto rev = s.revision;
    const auto next = s.nextId;
    const std::vector<Vec2> arena = s.pointArena;
    for (const std::uint64_t id : ids) {
        for (const Mat3& m : {shift, nan}) {
            EXPECT_FALSE(s.transformKeepsFinite(id, m)) << id;
            EXPECT_FALSE(s.transform(id, m)) << id;
            EXPECT_EQ(s.clone(id, m), 0u) << id;
        }
        EXPECT_TRUE(s.transformKeepsFinite(id, Mat3::identity())) << id;
    }
    EXPECT_FALSE(s.stretchVertices(line, {1e307, -1, kInf, 1}, {1e308, 0}));
    EXPECT_FALSE(s.stretchVertices(poly, {1e307, -1, kInf, 1}, {1e308, 0}));
    SurfaceAppearance broken;
    broken.patternScale = kInf;
    EXPECT_FALSE(s.setSurfaceAppearance(surf, broken));
    EXPECT_EQ(s.revision, rev);
    EXPECT_EQ(s.nextId, next);
    EXPECT_EQ(s.pointArena, arena);
    EXPECT_EQ(s.line(line)->b.x, 1e308);
    EXPECT_EQ(s.surfaceAppearance(surf)->patternScale, 1.0);
}

// A similarity can bring neighbouring vertices of a polyline within the store's minimum segment: such a map
// is refused like a non-finite one, since the store (and so the file reader) would refuse what it leaves.
TEST(GeometryStoreTest, MapsThatMergeNeighbouringVerticesAreRefused) {
    GeometryStore s;
    const std::vector<PolylineVertex> steps{{{0, 0}, 0, 0, 0}, {{0, 1}, 0.5, 0, 0}, {{5, 1}, 0, 0, 0}};
    const auto poly = s.addPolyline(steps, false, kStyle);
    Mat3 tiny;
    tiny.m[0] = {1e-12, 0, 0};
    tiny.m[1] = {0, 1e-12, 0};
    Mat3 small;
    small.m[0] = {1e-3, 0, 0};
    small.m[1] = {0, 1e-3, 0};
    EXPECT_FALSE(s.transformKeepsFinite(poly, tiny));
    EXPECT_FALSE(s.transform(poly, tiny));
    EXPECT_EQ(s.clone(poly, tiny), 0u);
    EXPECT_EQ(s.path(poly)->vertices[1].point, (Vec2{0, 1}));
    EXPECT_TRUE(s.transform(poly, small));
    EXPECT_EQ(s.path(poly)->vertices[2].point, (Vec2{5e-3, 1e-3}));
}

TEST(GeometryStoreTest, CoordinatesSnapButExactDataDoesNot) {
    GeometryStore s;
    const auto line = s.addLine({0.1234567, -0.0000004}, {1, 1}, kStyle);
    EXPECT_DOUBLE_EQ(s.line(line)->a.x, 0.123457);
    EXPECT_EQ(s.line(line)->a.y, 0.0);
    EXPECT_FALSE(std::signbit(s.line(line)->a.y));

    std::vector<PolylineVertex> verts{{{0.1234567, 0}, 0, 0.5, 0.25}, {{3.0000004, 1}, 0, 0, 0}, {{5, 0}, 0, 0, 0}};
    const auto pl = s.addPolyline(verts, false, kStyle);
    ASSERT_TRUE(s.path(pl));
    EXPECT_EQ(s.path(pl)->vertices, verts);
    EXPECT_EQ(s.pathPointSpan(pl)[0].x, 0.123457);
    EXPECT_EQ(s.pathPointSpan(pl)[1].x, 3.0);

    const auto curve = s.addSpline(cubicBezier(), kStyle);
    EXPECT_EQ(*s.spline(curve), cubicBezier());
    const auto pts = s.pathPointSpan(curve);
    ASSERT_EQ(pts.size(), 49u);  // one non-empty span: H = 48
    EXPECT_EQ(pts.front(), (Vec2{0.123457, 0}));
    EXPECT_EQ(pts.back(), (Vec2{4, 0}));
    EXPECT_FALSE(s.spline(pl).has_value());

    const auto text = s.addText({0, 0}, "A", 1, 0.12345678901234567, kStyle);
    EXPECT_DOUBLE_EQ(s.text(text)->rotation, 0.123456789012);
}

TEST(GeometryStoreTest, PolylineArcIsSampledAndVerticesKept) {
    GeometryStore s;
    const auto id = s.addPolyline(halfCircle(), false, kStyle);
    EXPECT_EQ(s.pathPointSpan(id).size(), 145u);  // 143 inner points and both ends
    EXPECT_EQ(s.path(id)->vertices.size(), 2u);
    for (Vec2 p : s.pathPointSpan(id)) EXPECT_NEAR(length(p - Vec2{1, 0}), 1.0, 1e-6);
    EXPECT_LT(s.pathPointSpan(id)[72].y, -0.999);  // bulge 1 from (0,0) to (2,0) runs counter-clockwise: below
}

TEST(GeometryStoreTest, SplineSampleCount) {
    SplineData s;
    s.degree = 3;
    for (int i = 0; i < 13; ++i) s.controlPoints.push_back({double(i), double(i % 2)});
    s.weights.assign(13, 1.0);
    s.knots = {0, 0, 0, 0};
    for (int i = 1; i < 10; ++i) s.knots.push_back(i);
    s.knots.insert(s.knots.end(), {10, 10, 10, 10});
    GeometryStore store;
    EXPECT_EQ(store.pathPointSpan(store.addSpline(s, kStyle)).size(), 241u);  // 10 spans: 240 segments
}

TEST(GeometryStoreTest, RationalQuadraticChainIsSampledOnTheCircle) {
    // A full circle as four rational quadratic arcs.
    const double w = std::sqrt(0.5);
    SplineData s;
    s.degree = 2;
    s.closed = true;
    s.controlPoints = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    s.weights = {1, w, 1, w, 1, w, 1, w, 1};
    s.knots = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    GeometryStore store;
    const auto id = store.addSpline(s, kStyle);
    const auto pts = store.pathPointSpan(id);
    ASSERT_EQ(pts.size(), 97u);  // 4 spans: 96 segments
    for (Vec2 p : pts) EXPECT_NEAR(length(p), 1.0, 1.5e-6);
    EXPECT_TRUE(store.path(id)->closed);
}

TEST(GeometryStoreTest, TextFieldsAreNormalised) {
    GeometryStore s;
    EntityStyle component;
    component.flags |= style_flags::kComponentOnly;
    EXPECT_NO_THROW(s.addText({0, 0}, "", 1, 0, component));
    // The text keeps the codes it was written with; one that shows nothing is refused.
    const auto a = s.addText({0, 0}, "%%c10", 1, 0, kStyle, "", true, -5, 10);
    EXPECT_EQ(s.text(a)->text, "%%c10");
    EXPECT_THROW(s.addText({0, 0}, "{%%u%%u}", 1, 0, kStyle, "", true), std::invalid_argument);
    EXPECT_EQ(s.text(a)->lineSpacing, 4.0);
    EXPECT_EQ(s.text(a)->referenceWidth, 0.0);
    const auto b = s.addText({0, 0}, "x", 1, 0, kStyle, "", false, kNaN, 0.1);
    EXPECT_EQ(s.text(b)->lineSpacing, 0.5);
    EXPECT_EQ(s.text(b)->referenceWidth, 0.0);
}

TEST(GeometryStoreTest, SurfaceLoopsFollowEachOtherInTheArena) {
    GeometryStore s;
    SurfaceAppearance look;
    look.patternName = "ANSI31";
    const auto id = s.addSurface({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {3, 2}, {3, 3}}}, kStyle, look);
    EXPECT_EQ(s.surfaceLoopCount(id), 2u);
    EXPECT_EQ(s.loopArena[1].firstPoint, s.loopArena[0].firstPoint + 4);
    EXPECT_EQ(s.surfaceLoops(id)[1], (std::vector<Vec2>{{2, 2}, {3, 2}, {3, 3}}));
    EXPECT_TRUE(s.surfaceLoopSpan(id, 2).empty());
    EXPECT_EQ(s.surfaceAppearance(id)->patternName, "ANSI31");
    EXPECT_TRUE(s.surfaceLoops(s.addPoint({0, 0}, kStyle)).empty());
}

TEST(GeometryStoreTest, ViewsRefuseOtherKinds) {
    GeometryStore s;
    const auto line = s.addLine({0, 0}, {1, 0}, kStyle);
    EXPECT_EQ(s.pathView(line), nullptr);
    EXPECT_EQ(s.textView(line), nullptr);
    EXPECT_EQ(s.surfaceAppearanceView(line), nullptr);
    EXPECT_NE(s.styleView(line), nullptr);
    EXPECT_TRUE(s.pathPointSpan(line).empty());
    EXPECT_FALSE(s.point(line));
    EXPECT_EQ(s.surfaceLoopCount(line), 0u);
}

// The one-look-up view answers as the views by kind do, for every kind and after a purge moves records.
TEST(GeometryStoreTest, EntityViewMatchesTheViewsByKind) {
    GeometryStore s;
    std::vector<std::uint64_t> ids;
    for (std::uint32_t round = 0; round < 2; ++round) {
        EntityStyle style;
        style.color = 0x100 + round;
        ids.push_back(s.addLine({0, 0}, {1, 0}, style));
        const Vec2 pts[] = {{0, 0}, {1, 1}, {2, 0}};
        ids.push_back(s.addPath(pts, false, EntityType::Polyline, style));
        ids.push_back(s.addSpline(cubicBezier(), style));
        ids.push_back(s.addPoint({3, 3}, style));
        ids.push_back(s.addDimension({0, 0}, {4, 0}, {2, 1}, style));
        ids.push_back(s.addText({1, 1}, "ab", 1.0, 0.0, style));
        ids.push_back(s.addSurface({{{0, 0}, {1, 0}, {1, 1}}}, style, SurfaceAppearance{}));
    }
    // The first round's records gone: the second's move down their lists.
    for (std::size_t i = 0; i < 7; ++i) ASSERT_TRUE(s.erase(ids[i]));
    s.purge();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        const std::uint64_t id = ids[i];
        const GeometryStore::EntityView v = s.view(id);
        EXPECT_EQ(v.kind, s.typeOf(id));
        EXPECT_EQ(v.style, s.styleView(id));
        EXPECT_EQ(v.line, s.lineView(id));
        EXPECT_EQ(v.path, s.pathView(id));
        EXPECT_EQ(v.text, s.textView(id));
        EXPECT_EQ(v.points.data(), s.pathPointSpan(id).data());
        EXPECT_EQ(v.points.size(), s.pathPointSpan(id).size());
        if (i >= 7) {
            ASSERT_NE(v.style, nullptr);
            EXPECT_EQ(v.style->color, 0x101u);
        }
    }
    EXPECT_EQ(s.view(0).kind, EntityType::None);
    EXPECT_EQ(s.view(s.allocateId() + 1000).style, nullptr);
}

TEST(GeometryStoreTest, TransformSnapsAndMapsEveryKind) {
    GeometryStore s;
    const auto line = s.addLine({0, 0}, {1, 0}, kStyle);
    s.transform(line, Mat3::translation(0.0000004, 0));
    EXPECT_EQ(s.line(line)->a.x, 0.0);
    s.transform(line, Mat3::translation(0.0000006, 0));
    EXPECT_DOUBLE_EQ(s.line(line)->a.x, 0.000001);

    // A mirror keeps a polyline's arc (bulge flips); a non-uniform scale drops the exact vertices.
    std::vector<PolylineVertex> v = halfCircle();
    v[0].startWidth = 0.5;
    const auto pl = s.addPolyline(v, false, kStyle);
    const auto samples = s.pathPoints(pl);
    ASSERT_TRUE(s.transform(pl, Mat3::scaling(-1, 1)));
    EXPECT_EQ(s.path(pl)->vertices[0].bulge, -1.0);
    EXPECT_EQ(s.path(pl)->vertices[0].startWidth, 0.5);
    EXPECT_EQ(s.path(pl)->vertices[1].point, (Vec2{-2, 0}));
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(s.pathPoints(pl)[i].x, -samples[i].x, 1e-6);
    ASSERT_TRUE(s.transform(pl, Mat3::scaling(2, 1)));
    EXPECT_TRUE(s.path(pl)->vertices.empty());

    // Spline control points follow the map unsnapped.
    const auto curve = s.addSpline(cubicBezier(), kStyle);
    s.transform(curve, Mat3::translation(1e-7, 0));
    EXPECT_EQ(s.spline(curve)->controlPoints[0].x, 0.1234567 + 1e-7);

    // Text: rotating by 90 degrees turns the baseline; scaling (2, 3) scales height by 3, width by 2.
    const auto t = s.addText({1, 0}, "A", 1, 0, kStyle, "", true, 4, 1.2);
    s.transform(t, Mat3::rotation(std::numbers::pi / 2));
    EXPECT_NEAR(s.text(t)->position.x, 0, 1e-12);
    EXPECT_DOUBLE_EQ(s.text(t)->position.y, 1);
    EXPECT_DOUBLE_EQ(s.text(t)->rotation, std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(s.text(t)->height, 1);
    const auto t2 = s.addText({0, 0}, "A", 1, 0, kStyle, "", true, 4, 1.2);
    s.transform(t2, Mat3::scaling(2, 3));
    EXPECT_DOUBLE_EQ(s.text(t2)->height, 3);
    EXPECT_EQ(s.text(t2)->rotation, 0);
    EXPECT_DOUBLE_EQ(s.text(t2)->referenceWidth, 8);

    // Surfaces carry their hatch with them; the pattern scale stays.
    SurfaceAppearance look;
    look.patternScale = 2;
    look.hatchSegments = {{{0, 0}, {1, 1}}};
    look.patternLines = {{0.0, {0, 0}, {0, 1}, {1.0, -0.5}}};
    const auto surf = s.addSurface({{{0, 0}, {1, 0}, {0, 1}}}, kStyle, look);
    s.transform(surf, Mat3::translation(5, 0) * Mat3::scaling(2, 2));
    const auto moved = *s.surfaceAppearance(surf);
    EXPECT_EQ(moved.hatchSegments[0].b, (Vec2{7, 2}));
    EXPECT_EQ(moved.patternScale, 2);
    EXPECT_EQ(moved.patternLines[0].origin, (Vec2{5, 0}));
    EXPECT_EQ(moved.patternLines[0].offset, (Vec2{0, 2}));
    EXPECT_EQ(moved.patternLines[0].dashes, (std::vector<double>{2.0, -1.0}));
    EXPECT_EQ(s.surfaceLoops(surf)[0][1], (Vec2{7, 0}));
    EXPECT_FALSE(s.transform(999, Mat3::identity()));
}

TEST(GeometryStoreTest, StretchVertices) {
    GeometryStore s;
    const Aabb2 aroundB{0.5, -1, 1.5, 1};
    const auto line = s.addLine({0, 0}, {1, 0}, kStyle);
    ASSERT_TRUE(s.stretchVertices(line, aroundB, {0, 2}));
    EXPECT_EQ(s.line(line)->a, (Vec2{0, 0}));
    EXPECT_EQ(s.line(line)->b, (Vec2{1, 2}));

    const auto rev = s.revision;
    EXPECT_FALSE(s.stretchVertices(line, {10, 10, 11, 11}, {1, 1}));
    EXPECT_FALSE(s.stretchVertices(line, {1, 1, 0, 0}, {1, 1}));
    EXPECT_FALSE(s.stretchVertices(line, aroundB, {kNaN, 0}));
    EXPECT_FALSE(s.stretchVertices(s.addSpline(cubicBezier(), kStyle), {-10, -10, 10, 10}, {1, 0}));
    EXPECT_EQ(s.revision, rev + 1);  // only the spline's add

    // Moving vertex 1 onto vertex 2 would collapse a segment: refused, nothing changes.
    const auto pl = s.addPolyline(std::vector<PolylineVertex>{{{0, 0}}, {{1, 0}}, {{2, 0}}}, false, kStyle);
    const auto before = s.path(pl)->vertices;
    EXPECT_FALSE(s.stretchVertices(pl, {0.9, -1, 1.1, 1}, {1, 0}));
    EXPECT_EQ(s.path(pl)->vertices, before);
    // A valid stretch re-samples from the moved vertices.
    ASSERT_TRUE(s.stretchVertices(pl, {0.9, -1, 1.1, 1}, {0, 3}));
    EXPECT_EQ(s.path(pl)->vertices[1].point, (Vec2{1, 3}));
    EXPECT_EQ(s.pathPoints(pl), (std::vector<Vec2>{{0, 0}, {1, 3}, {2, 0}}));
}

TEST(GeometryStoreTest, StyleTextAndAppearanceEdits) {
    GeometryStore s;
    const auto line = s.addLine({0, 0}, {1, 0}, kStyle);
    EntityStyle red{0xFF0000, 3, 0, 1, 2.0f};
    ASSERT_TRUE(s.setStyle(line, red));
    EXPECT_EQ(s.styleOf(line), red);
    EXPECT_FALSE(s.setStyle(99, red));

    const auto t = s.addText({0, 0}, "A", 1, 0, kStyle);
    auto rev = s.revision;
    EXPECT_TRUE(s.setTextContent(t, "A"));
    EXPECT_EQ(s.revision, rev);
    EXPECT_TRUE(s.setTextContent(t, "%%d"));
    EXPECT_EQ(s.text(t)->text, "%%d");  // not decoded on edit
    EXPECT_FALSE(s.setTextContent(line, "x"));

    const auto multi = s.addText({0, 0}, "M", 2.5, 0.5, kStyle, "romans", true, 40, 2);
    const auto single = s.addText({5, 5}, "S", 1, 0, kStyle, "", false, 0, 1.2);
    ASSERT_TRUE(s.copyTextProperties(multi, single));
    const TextRec r = *s.text(single);
    EXPECT_EQ(r.height, 2.5);
    EXPECT_EQ(r.rotation, 0.5);
    EXPECT_EQ(r.fontName, "romans");
    EXPECT_EQ(r.lineSpacing, 2);
    EXPECT_EQ(r.referenceWidth, 0);
    EXPECT_EQ(r.position, (Vec2{5, 5}));
    EXPECT_FALSE(s.copyTextProperties(line, single));

    const auto surf = s.addSurface({{{0, 0}, {1, 0}, {0, 1}}}, kStyle, {});
    SurfaceAppearance look;
    look.kind = 4;
    look.baseColor = 0x123456;
    EXPECT_TRUE(s.setSurfaceAppearance(surf, look));
    EXPECT_EQ(*s.surfaceAppearance(surf), look);
    EXPECT_FALSE(s.setSurfaceAppearance(line, look));
}

TEST(GeometryStoreTest, PolylineBulge) {
    EXPECT_DOUBLE_EQ(*polylineBulge({0, 0}, {1, 1}, {2, 0}), -1.0);
    EXPECT_DOUBLE_EQ(*polylineBulge({0, 0}, {1, -1}, {2, 0}), 1.0);
    EXPECT_FALSE(polylineBulge({0, 0}, {1, 0}, {2, 0}));
    // A quarter circle counter-clockwise: tan(pi / 8).
    const double r = std::sqrt(0.5);
    EXPECT_NEAR(*polylineBulge({1, 0}, {r, r}, {0, 1}), std::tan(std::numbers::pi / 8), 1e-12);
}

TEST(GeometryStoreTest, TransformPolylineVerticesNeedsASimilarity) {
    std::vector<PolylineVertex> v = halfCircle();
    v[1].endWidth = 1;
    const auto before = v;
    EXPECT_FALSE(transformPolylineVertices(v, Mat3::scaling(1, 2)));
    EXPECT_EQ(v, before);
    ASSERT_TRUE(transformPolylineVertices(v, Mat3::rotation(0.3) * Mat3::scaling(-3, 3)));
    EXPECT_EQ(v[0].bulge, -1.0);
    EXPECT_DOUBLE_EQ(v[1].endWidth, 3);
}

// ---- bounds and listings

TEST(GeometryStoreTest, BoundsPerKind) {
    GeometryStore s;
    EXPECT_TRUE(s.bounds(1).empty());
    const auto pl = s.addPolyline(std::vector<PolylineVertex>{{{0, 0}, 0, 1, 3}, {{10, 0}}}, false, kStyle);
    EXPECT_EQ(s.bounds(pl), (Aabb2{-6, -6, 16, 6}));
    const auto p = s.addPoint({2, 3}, kStyle);
    EXPECT_EQ(s.bounds(p), (Aabb2{2, 3, 2, 3}));
    const auto d = s.addDimension({0, 0}, {4, 1}, {2, -3}, kStyle);
    EXPECT_EQ(s.bounds(d), (Aabb2{0, -3, 4, 1}));
    const auto curve = s.addSpline(cubicBezier(), kStyle);
    EXPECT_EQ(s.bounds(curve).maxY, 2.0);  // widened to the control points
    SurfaceAppearance look;
    look.hatchSegments = {{{-100, -100}, {100, 100}}};
    const auto surf = s.addSurface({{{0, 0}, {4, 0}, {0, 4}}, {{1, 1}, {2, 1}, {1, -2}}}, kStyle, look);
    EXPECT_EQ(s.bounds(surf), (Aabb2{0, -2, 4, 4}));
}

// The box of the laid-out lettering: from the tallest letter of the first line down to the descenders of the
// last, as wide as the widest line, placed by the alignment and turned by the rotation.
TEST(GeometryStoreTest, TextBoundsCoverEveryDrawnLine) {
    GeometryStore s;
    const TextFontProportions f;
    const double w = 2 * estimatedTextAdvance("cde"), top = 2 * f.ascender, bottom = -2.4 - 2 * f.descender;
    const auto two = s.addText({0, 0}, "ab\ncde", 2, 0, kStyle, "", false, 0, 1.2);
    EXPECT_EQ(s.bounds(two), (Aabb2{0, bottom, w, top}));
    const auto turned = s.addText({0, 0}, "ab\ncde", 2, std::numbers::pi / 2, kStyle, "", false, 0, 1.2);
    const Aabb2 r = s.bounds(turned);
    EXPECT_NEAR(r.minX, -top, 1e-9);
    EXPECT_NEAR(r.maxX, -bottom, 1e-9);
    EXPECT_NEAR(r.minY, 0, 1e-9);
    EXPECT_NEAR(r.maxY, w, 1e-9);
    // Centred on its point, or hanging below it from the top of its capitals.
    TextAlignment centre;
    centre.horizontal = text_align::kCenter;
    const Aabb2 c = s.bounds(s.addText({10, 0}, "cde", 2, 0, kStyle, "", false, 0, 1.2, centre));
    EXPECT_NEAR(c.minX, 10 - w / 2, 1e-9);
    EXPECT_NEAR(c.maxX, 10 + w / 2, 1e-9);
    TextAlignment hang;
    hang.vertical = text_align::kTop;
    const Aabb2 t = s.bounds(s.addText({0, 0}, "cde", 2, 0, kStyle, "", false, 0, 1.2, hang));
    EXPECT_NEAR(t.maxY, 2 * f.ascender - 2, 1e-9);
    EXPECT_NEAR(t.minY, -2 - 2 * f.descender, 1e-9);
    // A paragraph wraps at its width: two lines of "word", each narrower than the box.
    const double word = estimatedTextAdvance("word");
    const Aabb2 p = s.bounds(s.addText({0, 0}, "word word", 1, 0, kStyle, "", true, word * 1.5, 1.0, hang));
    EXPECT_NEAR(p.maxX, word, 1e-9);
    EXPECT_NEAR(p.minY, -2 - f.descender, 1e-9);
}

TEST(GeometryStoreTest, IdListings) {
    GeometryStore s;
    EntityStyle red;
    red.color = 0xFF0000;
    s.addLine({0, 0}, {1, 0}, kStyle);
    s.addLine({0, 0}, {1, 0}, red);
    s.addLine({0, 0}, {1, 0}, kStyle);
    s.addPath(std::vector<Vec2>{{0, 0}}, true, EntityType::Curve, kStyle);
    s.addPath(std::vector<Vec2>{{0, 0}, {1, 1}}, false, EntityType::Polyline, red);
    s.erase(2);
    EXPECT_EQ(s.allIds(), (std::vector<std::uint64_t>{1, 3, 4, 5}));
    EXPECT_EQ(s.idsByType(EntityType::Line), (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(s.idsByType(EntityType::Curve), (std::vector<std::uint64_t>{4}));
    EXPECT_EQ(s.idsByType(EntityType::Polyline), (std::vector<std::uint64_t>{5}));
    EXPECT_TRUE(s.idsByType(EntityType::None).empty());
    EXPECT_TRUE(s.idsByType(static_cast<EntityType>(4)).empty());
    EXPECT_EQ(s.idsByColor(0xFFFFFF), (std::vector<std::uint64_t>{1, 3, 4}));
    EXPECT_EQ(s.idsByColor(0xFF0000), (std::vector<std::uint64_t>{5}));
    s.reassignId(1, 50);
    EXPECT_EQ(s.idsByType(EntityType::Line), (std::vector<std::uint64_t>{3, 50}));
}

// A large store lists its ids on the workers: the same sorted live ids, with erased records, ids out of their
// lists' order and, in the second case, one id so far out that the ids are too sparse for that listing.
TEST(GeometryStoreTest, ALargeStoreListsTheLiveIdsInOrder) {
    for (const bool far : {false, true}) {
        SCOPED_TRACE(far);
        GeometryStore s;
        for (int i = 0; i < 150000; ++i) {
            if (i % 7 == 0)
                s.addPoint({1.0 * i, 0}, kStyle);
            else
                s.addLine({0, 0}, {1.0 * i, 1}, kStyle);
        }
        s.addText({0, 0}, "T", 1, 0, kStyle);
        for (std::uint64_t id = 3; id < 150000; id += 11) ASSERT_TRUE(s.erase(id));
        ASSERT_TRUE(s.reassignId(1, s.nextId + 5));  // the first line's id now after every other
        if (far) {
            ASSERT_TRUE(s.reassignId(2, std::uint64_t{1} << 40));
        }
        std::vector<std::uint64_t> expected;
        for (const auto& r : s.lines)
            if (r.alive) expected.push_back(r.id);
        for (const auto& r : s.points)
            if (r.alive) expected.push_back(r.id);
        for (const auto& r : s.texts)
            if (r.alive) expected.push_back(r.id);
        std::sort(expected.begin(), expected.end());
        const std::span<const std::uint64_t> ids = s.entityIds();
        EXPECT_EQ(std::vector<std::uint64_t>(ids.begin(), ids.end()), expected);
    }
}

// The sorted id list is kept in step with additions, erasures and records put back by images (undo and
// redo), however they interleave with reads of it: it always equals the live records of the lists, sorted.
TEST(GeometryStoreTest, TheIdListFollowsEveryAdditionErasureAndImage) {
    GeometryStore s;
    std::mt19937 rng(96);
    std::vector<EntityImages> undone;
    const auto live = [&] {
        std::vector<std::uint64_t> ids;
        const auto gather = [&](const auto& records) {
            for (const auto& r : records)
                if (r.alive) ids.push_back(r.id);
        };
        gather(s.lines);
        gather(s.paths);
        gather(s.points);
        gather(s.dimensions);
        gather(s.texts);
        gather(s.surfaces);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        const std::span<const std::uint64_t> now = s.entityIds();
        const auto pick = [&] { return now[rng() % now.size()]; };
        switch (rng() % 8) {
            case 0:
            case 1: s.addLine({0, 0}, {1, 1}, kStyle); break;
            case 2: s.addText({0, 0}, "T", 1, 0, kStyle); break;
            case 3: s.addPoint({2, 2}, kStyle); break;
            case 4:
                if (!now.empty()) s.erase(now.back());
                break;
            case 5:
                // Erased in the middle, recorded to be put back later.
                if (!now.empty()) {
                    const std::uint64_t id = pick();
                    EntityImages before = s.images(std::span<const std::uint64_t>(&id, 1));
                    s.erase(id);
                    undone.push_back(std::move(before));
                }
                break;
            case 6:
                if (!undone.empty()) {
                    s.exchange(std::move(undone.back()));
                    undone.pop_back();
                }
                break;
            default:
                // A line turned into a text under the same id: moved to another list.
                if (!now.empty()) {
                    GeometryStore other;
                    const std::uint64_t id = pick();
                    other.addText({5, 5}, "X", 1, 0, kStyle);
                    EntityImages image = other.images(std::vector<std::uint64_t>{1});
                    image.entries.front().id = id;
                    s.exchange(std::move(image));
                }
        }
        const std::span<const std::uint64_t> after = s.entityIds();
        ASSERT_EQ(std::vector<std::uint64_t>(after.begin(), after.end()), live());
    }
}

}  // namespace
}  // namespace ov
