/*
 * Checks that moving, rotating, scaling, mirroring and cloning entities change what they should
 * and leave the rest alone. The tests fill a fresh store, apply an operation to ids in it and read
 * the records back through those ids. The first three tests edit entities in place, so the id
 * stays valid; the clone tests pass a matrix and get a new id, with 0 meaning that nothing was
 * cloned. Expected values are small enough to work out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/geometry/geometry_store.h"
#include "core/geometry/orvaround.h"
#include "ops_test_support.h"
#include "ops_transform.h"

namespace ov::ops {
namespace {

constexpr double kPi = std::numbers::pi;

// Compares the coordinates one at a time, so eps bounds the error in x and in y, not the length of
// the difference.
void expectNear(Vec2 got, Vec2 want, double eps = 1e-9) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
}

struct PointCase {
    const char* name;
    // A plain function pointer is enough here because the lambdas in the table capture nothing.
    void (*apply)(GeometryStore&, std::span<const std::uint64_t>);
    Vec2 from;
    Vec2 to;
};

TEST(OpsTransform, InPlaceOperationsMapPoints) {
    const PointCase cases[] = {
        {"move",
         [](GeometryStore& s, std::span<const std::uint64_t> ids) {
             move(s, ids, {3, -2});
         },
         {1, 1},
         {4, -1}},
        {"rotate 90",
         [](GeometryStore& s, std::span<const std::uint64_t> ids) {
             rotate(s, ids, {0, 0}, kPi / 2);
         },
         {1, 0},
         {0, 1}},
        {"rotate -90 about (1,1)",
         [](GeometryStore& s, std::span<const std::uint64_t> ids) {
             rotate(s, ids, {1, 1}, -kPi / 2);
         },
         {2, 1},
         {1, 0}},
        {"rotate 2pi",
         [](GeometryStore& s, std::span<const std::uint64_t> ids) {
             // In doubles the sine of 2 * kPi is not exactly 0, so a full turn returns to the
             // start only up to a tiny error, which the rounding in the final comparison absorbs.
             rotate(s, ids, {7, -3}, 2 * kPi);
         },
         {1.25, 9.5},
         {1.25, 9.5}},
        {"scale 2 about (1,1)",
         [](GeometryStore& s, std::span<const std::uint64_t> ids) {
             scale(s, ids, {1, 1}, 2);
         },
         {2, 3},
         {3, 5}},
        {"scale 0 collapses",
         [](GeometryStore& s, std::span<const std::uint64_t> ids) {
             // Factor 0 is accepted for a point: whatever its position, it lands on the centre
             // (1,1).
             scale(s, ids, {1, 1}, 0);
         },
         {2, 3},
         {1, 1}},
        {"scale -1 reflects through the centre",
         [](GeometryStore& s, std::span<const std::uint64_t> ids) {
             // The offset from the centre is (1,2); negated and added to (1,1) it gives (0,-1).
             scale(s, ids, {1, 1}, -1);
         },
         {2, 3},
         {0, -1}},
        {"mirror in x = 0",
         [](GeometryStore& s, std::span<const std::uint64_t> ids) {
             // Mirroring reports whether it was applied, so the lambda checks the result itself;
             // the table's function type returns nothing.
             EXPECT_TRUE(mirror(s, ids, {0, 0}, {0, 1}));
         },
         {2, 3},
         {-2, 3}},
        {"mirror in y = x",
         [](GeometryStore& s, std::span<const std::uint64_t> ids) {
             EXPECT_TRUE(mirror(s, ids, {1, 1}, {5, 5}));
         },
         {2, 0},
         {0, 2}},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryStore store;
        const std::uint64_t id = store.addPoint(c.from, {});
        const std::vector<std::uint64_t> ids{id, 999};  // a dead id is ignored
        c.apply(store, ids);
        // The comparison is exact, so the expected point goes through the same rounding as stored
        // positions. Without it, the rotation by 90 degrees could miss (0,1) by the error in
        // cos(kPi / 2), which is not quite 0.
        EXPECT_EQ(store.point(id)->position, orvaround::point(c.to));
    }
}

TEST(OpsTransform, MirrorRefusesDegenerateAxisAndSkipsDeadIds) {
    GeometryStore store;
    const auto a = store.addLine({1, 0}, {2, 0}, {});
    const auto b = store.addLine({3, 0}, {4, 1}, {});
    store.erase(b);
    const std::uint64_t ids[] = {a, b};
    // Taken after the adds and the erase, so that only the mirror calls below could change it.
    const auto before = store.revision;
    EXPECT_FALSE(mirror(store, ids, {5, 5}, {5, 5}));
    // Doubles near 5 are about 8.9e-16 apart, so 5 + 1e-16 is 5 again and this axis has no length
    // either.
    EXPECT_FALSE(mirror(store, ids, {5, 5}, {5 + 1e-16, 5}));
    EXPECT_FALSE(mirror(store, ids, {0, 0}, {INFINITY, 1}));
    EXPECT_EQ(store.revision, before);
    // The list still contains the erased b. A dead id neither makes the call fail nor comes back
    // to life.
    EXPECT_TRUE(mirror(store, ids, {0, 0}, {0, 1}));
    EXPECT_EQ(store.line(a)->a, (Vec2{-1, 0}));
    EXPECT_FALSE(store.exists(b));
}

TEST(OpsTransform, MirrorFlipsBulgesOfPolylines) {
    GeometryStore store;
    const std::vector<PolylineVertex> v{{{0, 0}, 0.5, 1, 2}, {{4, 0}, 0, 0, 0}};
    const auto id = store.addPolyline(v, false, {});
    const std::uint64_t ids[] = {id};
    // Both vertices lie on the axis and stay put, but a reflection reverses the direction of turn,
    // so the bulge changes sign from 0.5 to -0.5. The widths do not depend on the side and keep
    // their order.
    ASSERT_TRUE(mirror(store, ids, {0, 0}, {1, 0}));
    const auto p = store.path(id);
    ASSERT_EQ(p->vertices.size(), 2u);
    EXPECT_DOUBLE_EQ(p->vertices[0].bulge, -0.5);
    EXPECT_DOUBLE_EQ(p->vertices[0].startWidth, 1);
}

TEST(OpsClone, LinePointDimensionFollowTheMatrixAndKeepStyle) {
    GeometryStore store;
    const Mat3 m = rotationAbout({0, 0}, kPi / 2);
    const auto line = store.addLine({1, 0}, {2, 0}, test::colouredStyle(0xFF0000, 3));
    const auto pt = store.addPoint({3, 0}, test::colouredStyle(0xFF0000, 3));
    const auto dim = store.addDimension({1, 0}, {2, 0}, {1, 1}, test::colouredStyle(0xFF0000, 3));
    const auto l2 = cloneEntity(store, line, m);
    ASSERT_NE(l2, 0u);
    EXPECT_NE(l2, line);
    expectNear(store.line(l2)->a, {0, 1});
    expectNear(store.line(l2)->b, {0, 2});
    EXPECT_EQ(store.styleOf(l2), test::colouredStyle(0xFF0000, 3));
    expectNear(store.point(cloneEntity(store, pt, m))->position, {0, 3});
    const auto d2 = store.dimension(cloneEntity(store, dim, m));
    // A quarter turn takes (x,y) to (-y,x), so the dimension's third point goes from (1,1) to
    // (-1,1).
    expectNear(d2->p3, {-1, 1});
    EXPECT_EQ(cloneEntity(store, 12345, m), 0u);
    // The source is untouched.
    EXPECT_EQ(store.line(line)->a, (Vec2{1, 0}));
}

TEST(OpsClone, TextKeepsHeightAndRotation) {
    GeometryStore store;
    const auto t = store.addText({1, 0}, "Label", 2.5, 0.25, test::colouredStyle(0xFF0000, 3), "Font", false, 0, 1.2);
    // The position follows the matrix: (1,0) is scaled to (3,0) and turned to (0,3). The factor 3
    // and the quarter turn must not reach the text's height or rotation.
    const auto c = cloneEntity(store, t, rotationAbout({0, 0}, kPi / 2) * scalingAbout({0, 0}, 3));
    const auto rec = store.text(c);
    ASSERT_TRUE(rec);
    expectNear(rec->position, {0, 3});
    EXPECT_DOUBLE_EQ(rec->height, 2.5);
    // Compared with the source's stored rotation, not with the literal 0.25, so the check holds
    // for whatever form the store keeps it in.
    EXPECT_DOUBLE_EQ(rec->rotation, store.text(t)->rotation);
    EXPECT_EQ(rec->text, "Label");
    EXPECT_EQ(rec->fontName, "Font");
}

TEST(OpsClone, SplineBecomesCurveOfMappedSamples) {
    GeometryStore store;
    SplineData s;
    s.degree = 2;
    s.controlPoints = {{0, 0}, {1, 2}, {2, 0}};
    s.knots = {0, 0, 0, 1, 1, 1};
    s.weights = {1, 1, 1};
    const auto spline = store.addSpline(s, {});
    const Mat3 m = translationBy({10, 0});
    const auto c = cloneEntity(store, spline, m);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(store.typeOf(c), EntityType::Curve);
    // The clone has no spline record any more; its shape is held by the sampled points alone.
    EXPECT_FALSE(store.spline(c));
    const auto src = store.pathPoints(spline), dst = store.pathPoints(c);
    // Must be fatal: the loop below indexes both lists with the same i.
    ASSERT_EQ(src.size(), dst.size());
    for (std::size_t i = 0; i < src.size(); ++i) expectNear(dst[i], orvaround::point(m.apply(src[i])));
}

TEST(OpsClone, ArcPolylineKeepsBulgesOnlyUnderSimilarity) {
    GeometryStore store;
    const std::vector<PolylineVertex> v{{{0, 0}, 1.0, 0.5, 1.0}, {{2, 0}, 0, 0, 0}};
    const auto id = store.addPolyline(v, false, {});
    const auto moved = store.path(cloneEntity(store, id, translationBy({5, 5})));
    ASSERT_EQ(moved->vertices.size(), 2u);
    EXPECT_DOUBLE_EQ(moved->vertices[0].bulge, 1.0);
    EXPECT_DOUBLE_EQ(moved->vertices[0].endWidth, 1.0);
    EXPECT_EQ(moved->vertices[1].point, (Vec2{7, 5}));
    // Stretching x alone turns a circle into an ellipse, which a bulge cannot describe. The clone
    // therefore has no bulge vertices and carries mapped sample points instead.
    const auto stretchedId = cloneEntity(store, id, Mat3::scaling(2, 1));
    const auto stretched = store.path(stretchedId);
    EXPECT_TRUE(stretched->vertices.empty());
    const auto src = store.pathPoints(id), dst = store.pathPoints(stretchedId);
    ASSERT_EQ(src.size(), dst.size());
    // The tolerance is wider than the default 1e-9 because rounding to a 1e-6 lattice can shift a
    // coordinate by up to 0.5e-6.
    for (std::size_t i = 0; i < src.size(); ++i) expectNear(dst[i], {src[i].x * 2, src[i].y}, 1e-6);
}

TEST(OpsClone, SurfaceMapsLoopsHatchFamiliesAndSegments) {
    GeometryStore store;
    SurfaceAppearance look;
    look.kind = 4;
    look.patternName = "ANSI31";
    // The hatch family has its own origin, which must move with the outline, or the pattern would
    // slide against the surface.
    look.patternLines = {{kPi / 4, {0, 0}, {0, 1}, {}}};
    look.hatchSegments = {{{0, 0}, {1, 1}}};
    const auto surf = store.addSurface({{{0, 0}, {1, 0}, {1, 1}}}, test::colouredStyle(0xFF0000, 3), look);
    const auto plain = store.addSurface({{{0, 0}, {1, 0}, {1, 1}}}, {}, SurfaceAppearance{});
    const Mat3 m = translationBy({2, 3});
    const auto c = cloneEntity(store, surf, m);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(store.surfaceLoops(c), (std::vector<std::vector<Vec2>>{{{2, 3}, {3, 3}, {3, 4}}}));
    const auto copied = *store.surfaceAppearance(c);
    EXPECT_EQ(copied.patternName, "ANSI31");
    ASSERT_EQ(copied.hatchSegments.size(), 1u);
    EXPECT_EQ(copied.hatchSegments[0].a, (Vec2{2, 3}));
    ASSERT_EQ(copied.patternLines.size(), 1u);
    EXPECT_EQ(copied.patternLines[0].origin, (Vec2{2, 3}));
    EXPECT_EQ(store.styleOf(c), test::colouredStyle(0xFF0000, 3));
    // A surface with default appearance must stay equal to the default, so the clone may not leave
    // traces such as a shifted origin in it.
    EXPECT_EQ(*store.surfaceAppearance(cloneEntity(store, plain, m)), SurfaceAppearance{});
}

}  // namespace
}  // namespace ov::ops
