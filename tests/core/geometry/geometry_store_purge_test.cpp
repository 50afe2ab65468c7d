#include <gtest/gtest.h>

#include <numbers>

#include "core/geometry/geometry_store.h"

namespace ov {
namespace {

const EntityStyle kStyle{};

TEST(GeometryStorePurgeTest, PurgeWithoutErasedRecordsKeepsEverything) {
    GeometryStore s;
    s.addPath(std::vector<Vec2>{{0, 0}, {1, 1}}, false, EntityType::Polyline, kStyle);
    const auto surf =
        s.addSurface({{{0, 0}, {4, 0}, {0, 4}}, {{1, 1}, {2, 1}, {1, 2}}, {{3, 3}, {3.5, 3}, {3, 3.5}}}, kStyle, {});
    const auto pl = s.addPolyline(std::vector<PolylineVertex>{{{0, 0}, 1}, {{2, 0}}}, false, kStyle);
    const auto loopsBefore = s.surfaceLoops(surf);
    const auto pointsBefore = s.pathPoints(pl);
    const auto rev = s.revision;
    EXPECT_EQ(s.purge(), 0u);
    EXPECT_EQ(s.revision, rev + 1);
    EXPECT_EQ(s.surfaceLoops(surf), loopsBefore);
    EXPECT_EQ(s.pathPoints(pl), pointsBefore);
    EXPECT_EQ(s.path(pl)->vertices.size(), 2u);
    EXPECT_EQ(s.pathPointSpan(1).data(), s.pointArena.data());  // the paths' points come first
}

TEST(GeometryStorePurgeTest, PurgeCompactsAndRetiresErasedIds) {
    GeometryStore s;
    const auto a = s.addPath(std::vector<Vec2>{{0, 0}, {1, 1}, {2, 2}}, false, EntityType::Curve, kStyle);
    const auto b = s.addPath(std::vector<Vec2>{{5, 5}, {6, 6}}, true, EntityType::Polyline, kStyle);
    s.addLine({0, 0}, {1, 0}, kStyle);
    const auto d = s.addPoint({7, 7}, kStyle);
    const auto e = s.addText({0, 0}, "x", 1, 0, kStyle);
    s.erase(a);
    s.erase(d);
    s.erase(e);
    EXPECT_EQ(s.purge(), 3u);
    EXPECT_EQ(s.pointArena.size(), 2u);
    EXPECT_EQ(s.pathPoints(b), (std::vector<Vec2>{{5, 5}, {6, 6}}));
    EXPECT_EQ(s.allIds(), (std::vector<std::uint64_t>{2, 3}));
    // Erased ids are never handed out again, even when they were the largest.
    EXPECT_EQ(s.addPoint({0, 0}, kStyle), 6u);
}

TEST(GeometryStorePurgeTest, PurgeDropsRecordsThatPointOutsideTheArenas) {
    GeometryStore s;
    const auto p = s.addPath(std::vector<Vec2>{{0, 0}, {1, 1}}, false, EntityType::Polyline, kStyle);
    const auto surf = s.addSurface({{{0, 0}, {4, 0}, {0, 4}}}, kStyle, {});
    const auto keep = s.addSurface({{{0, 0}, {2, 0}, {0, 2}}}, kStyle, {});
    s.paths[0].pointCount = 1000;
    s.loopArena[0].pointCount = 1000;
    EXPECT_EQ(s.purge(), 2u);
    EXPECT_FALSE(s.exists(p));
    EXPECT_FALSE(s.exists(surf));
    EXPECT_EQ(s.surfaceLoops(keep)[0], (std::vector<Vec2>{{0, 0}, {2, 0}, {0, 2}}));
}

TEST(GeometryStorePurgeTest, CloneEveryKind) {
    GeometryStore s;
    const Mat3 move = Mat3::translation(10, 0);
    EXPECT_EQ(s.clone(1, move), 0u);

    const auto line = s.addLine({0, 0}, {1, 0}, EntityStyle{0xFF0000, 2, 0, 3, 0.5f});
    const auto copy = s.clone(line, Mat3::identity());
    EXPECT_NE(copy, line);
    EXPECT_EQ(s.line(copy)->a, s.line(line)->a);
    EXPECT_EQ(s.styleOf(copy), s.styleOf(line));
    s.erase(line);
    EXPECT_EQ(s.clone(line, move), 0u);

    const auto pt = s.addPoint({1, 2}, kStyle);
    EXPECT_EQ(s.point(s.clone(pt, move))->position, (Vec2{11, 2}));
    const auto dim = s.addDimension({0, 0}, {1, 0}, {0, 1}, kStyle);
    EXPECT_EQ(s.dimension(s.clone(dim, move))->p3, (Vec2{10, 1}));

    // A spline clone mirrors the exact data and resamples.
    SplineData sp;
    sp.degree = 2;
    sp.controlPoints = {{0, 0}, {1, 2}, {2, 0}};
    sp.knots = {0, 0, 0, 1, 1, 1};
    sp.weights = {1, 1, 1};
    const auto curve = s.addSpline(sp, kStyle);
    const auto mirrored = s.clone(curve, Mat3::scaling(1, -1));
    EXPECT_EQ(s.spline(mirrored)->controlPoints[1], (Vec2{1, -2}));
    EXPECT_EQ(s.pathPoints(mirrored).size(), s.pathPoints(curve).size());

    // A bulged polyline clone matches a polyline added and then transformed.
    const std::vector<PolylineVertex> verts{{{0, 0}, 0.5, 0.1, 0.2}, {{3, 0}, 0, 0, 0}, {{3, 3}, 0, 0, 0}};
    const auto pl = s.addPolyline(verts, false, kStyle);
    const Mat3 turn = Mat3::translation(1, 2) * Mat3::rotation(0.7);
    const auto cloned = s.clone(pl, turn);
    const auto manual = s.addPolyline(verts, false, kStyle);
    s.transform(manual, turn);
    EXPECT_EQ(s.path(cloned)->vertices, s.path(manual)->vertices);
    EXPECT_EQ(s.pathPoints(cloned), s.pathPoints(manual));

    // Plain paths keep their kind and closed flag.
    const auto plain = s.addPath(std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}}, true, EntityType::Curve, kStyle);
    const auto plainCopy = s.clone(plain, move);
    EXPECT_EQ(s.typeOf(plainCopy), EntityType::Curve);
    EXPECT_TRUE(s.path(plainCopy)->closed);
    EXPECT_EQ(s.pathPoints(plainCopy)[2], (Vec2{11, 1}));

    // Texts go through the text transform.
    const auto t = s.addText({1, 0}, "T", 2, 0, kStyle, "romans", false, 0, 1.5);
    const auto tc = s.clone(t, Mat3::rotation(std::numbers::pi / 2));
    EXPECT_NEAR(s.text(tc)->rotation, std::numbers::pi / 2, 1e-12);  // re-snapped to 1e-12 by the add
    EXPECT_EQ(s.text(tc)->fontName, "romans");
    EXPECT_EQ(s.text(tc)->lineSpacing, 1.5);

    // A hatched surface rotated by 90 degrees carries its families and segments along.
    SurfaceAppearance look;
    look.kind = 4;
    look.patternLines = {{0.0, {0, 0}, {0, 1}, {}}};
    look.hatchSegments = {{{0, 0}, {1, 0}}};
    const auto surf = s.addSurface({{{0, 0}, {1, 0}, {0, 1}}}, kStyle, look);
    const auto sc = s.clone(surf, Mat3::rotation(std::numbers::pi / 2));
    const SurfaceAppearance turned = *s.surfaceAppearance(sc);
    EXPECT_DOUBLE_EQ(turned.patternLines[0].angle, std::numbers::pi / 2);
    EXPECT_NEAR(turned.patternLines[0].offset.x, -1, 1e-15);
    EXPECT_NEAR(turned.hatchSegments[0].b.y, 1, 1e-15);
    EXPECT_EQ(turned.kind, 4);
}

}  // namespace
}  // namespace ov
