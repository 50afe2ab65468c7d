// Arcs whose angles a damaged drawing carries far off, or with the end before the start: the store measures,
// decodes and flattens them without stepping through turns (which used to stall on angles like 1e300), into
// an arc of at most one turn.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/geometry/geometry_store.h"
#include "test_support/staged_store.h"

namespace ov {
namespace {

constexpr double kTurn = 2 * std::numbers::pi;

TEST(DamagedArcAngles, EndsComeWithinOneTurnPastTheStart) {
    const struct {
        double start, end, sweep;  // sweep < 0: only checked to lie in (0, one turn]
    } cases[] = {
        {0.0, 0.0, kTurn},                    // equal angles: a whole circle
        {1.0, 0.5, kTurn - 0.5},              // end before start: one turn added
        {0.25, 0.25 + 3 * kTurn, 3 * kTurn},  // an end already past the start stays
        {1e300, 0.0, -1},                     // far off: reduced first
        {1e17, 1e17 - 1.0, -1},               // a turn no longer shows at this size
        {1e308, -1e308, -1},                  // the gap itself overflows
        {-1e300, -1e300, -1},
    };
    for (const auto& c : cases) {
        testing::StagedDrawing d;
        const std::size_t arc = d.arc({10, 20}, 5, c.start, c.end);
        const auto store = d.store();
        ASSERT_TRUE(store) << c.start;
        const auto decoded = store->cachedEntity(arc);
        ASSERT_TRUE(decoded && decoded->primitives.size() == 1) << c.start;
        const DwgCachedPrimitive& p = decoded->primitives[0];
        const double sweep = p.endAngle - p.startAngle;
        if (c.sweep > 0) {
            EXPECT_NEAR(sweep, c.sweep, 1e-12) << c.start;
            EXPECT_EQ(p.startAngle, c.start);
        } else {
            EXPECT_TRUE(sweep > 0 && sweep <= kTurn + 1e-9) << c.start << " sweep " << sweep;
        }
        // Measured as a root near its centre, and flattened into one path on the circle.
        ASSERT_EQ(store->rootCount(), 1u) << c.start;
        const Aabb2 box = store->roots()[0].bounds;
        EXPECT_TRUE(box.minX >= 5 - 1e-9 && box.maxX <= 15 + 1e-9 && box.minY >= 15 - 1e-9 && box.maxY <= 25 + 1e-9)
            << c.start;
        GeometryStore flat;
        ASSERT_TRUE(store->materializeAll(flat, nullptr)) << c.start;
        ASSERT_EQ(flat.liveCount(), 1u);
        const std::vector<Vec2> points = flat.pathPoints(flat.entityIds()[0]);
        EXPECT_GE(points.size(), 9u);
        EXPECT_LE(points.size(), 513u);
        for (const Vec2 q : points) EXPECT_NEAR(std::hypot(q.x - 10, q.y - 20), 5, 1e-5) << c.start;
    }
}

}  // namespace
}  // namespace ov
