// The pointer as the GUI drives it: every update goes through the interaction context with the running
// command's preview anchor as base, and the resolved point (with its grid point) is what the command
// receives. LINE and CIRCLE must land exactly on the snap points.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/geometry/orvaround.h"
#include "core/interaction/interaction_context.h"

namespace ov {
namespace {

using namespace std::chrono_literals;

class SnapRuntimeTest : public ::testing::Test {
protected:
    Document doc;
    CommandRuntime rt{doc};
    InteractionContext ctx{&doc};
    const InteractionViewport view{10.0, 1000.0, 800.0, {}};  // 10 px per unit, aperture 12.8 px

    void SetUp() override {
        doc.snapSpacing = 100;
        for (const char* line :
             {"LINE 0,0 100,0", "", "LINE 20,-40 80,80", "", "LINE 120,100 260,140", "", "CIRCLE 200,0 50"})
            ASSERT_TRUE(rt.submit(line).ok) << line;
        ctx.snap.invalidate();
    }

    // The pointer comes to rest at p the way a hand does: it arrives near p (35 px away, so nothing held
    // there sticks at p), pauses, and moves slowly onto p; then updates follow until the wanted kind shows
    // (crossings come from the background search) or three seconds pass; without one kind, the first
    // update on p.
    PointerSnapResult restAt(Vec2 p, std::optional<ObjectSnapKind> wanted) {
        const Vec2 near = p + Vec2{3.5, 0};
        ctx.updatePointer(near, rt.previewAnchor(), view);
        std::this_thread::sleep_for(40ms);
        ctx.updatePointer(near, rt.previewAnchor(), view);
        std::this_thread::sleep_for(120ms);  // 35 px in 0.12 s: a slow pointer
        PointerSnapResult r;
        for (int i = 0; i < 3000; ++i) {
            r = ctx.updatePointer(p, rt.previewAnchor(), view);
            if (!wanted || (r.objectHit.found && r.objectHit.kind == *wanted)) break;
            std::this_thread::sleep_for(1ms);
        }
        return r;
    }

    // Clicks the resolved point into the command; the GUI invalidates the snap cache after a change.
    void click(const PointerSnapResult& r) {
        const std::optional<GridTopologyPoint> grid = r.gridHit.found ? std::optional(r.gridHit) : std::nullopt;
        const CommandReply reply = rt.point(r.resolved, grid);
        ASSERT_TRUE(reply.ok) << reply.message;
        ctx.snap.invalidate();
    }
};

Vec2 foot(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    return a + d * (dot(p - a, d) / dot(d, d));
}

TEST_F(SnapRuntimeTest, LineLandsOnEndMidCrossingCentrePerpendicularTangentAndGrid) {
    ASSERT_TRUE(rt.submit("LINE").ok);
    struct Step {
        const char* name;
        Vec2 pointer;
        ObjectSnapKind kind;
        Vec2 exact;
    };
    const Step exactSteps[] = {
        {"END", {100.3, 0.2}, ObjectSnapKind::Endpoint, {100, 0}},
        {"MID", {50.2, -0.3}, ObjectSnapKind::Midpoint, {50, 0}},
        {"INT", {40.3, 0.25}, ObjectSnapKind::Intersection, {40, 0}},
        {"CEN", {200.25, 0.3}, ObjectSnapKind::Center, {200, 0}},
    };
    for (const Step& s : exactSteps) {
        const PointerSnapResult r = restAt(s.pointer, s.kind);
        ASSERT_TRUE(r.objectHit.found) << s.name;
        EXPECT_EQ(r.objectHit.kind, s.kind) << s.name;
        EXPECT_EQ(r.resolved, s.exact) << s.name;
        click(r);
        EXPECT_EQ(rt.points.back(), s.exact) << s.name;
    }

    // Perpendicular from (200, 0) to the slanted line: within the 1e-6 grid of the exact foot.
    const Vec2 perp = foot({200, 0}, {120, 100}, {260, 140});
    PointerSnapResult r = restAt(perp + Vec2{0.2, -0.2}, ObjectSnapKind::Perpendicular);
    ASSERT_TRUE(r.objectHit.found);
    EXPECT_EQ(r.objectHit.kind, ObjectSnapKind::Perpendicular);
    EXPECT_LE(std::fabs(r.resolved.x - perp.x), 1e-6);
    EXPECT_LE(std::fabs(r.resolved.y - perp.y), 1e-6);
    EXPECT_EQ(r.resolved, orvaround::point(r.resolved));
    click(r);

    // Tangent from there to the circle: within the flattening of its 128 chords.
    const Vec2 base = *rt.previewAnchor(), c{200, 0};
    const double radius = 50, flattening = radius * (1 - std::cos(std::numbers::pi / 128));
    const Vec2 d = base - c;
    const double s2 = dot(d, d), h = std::sqrt(s2 - radius * radius);
    const Vec2 q = c + d * (radius * radius / s2), o = Vec2{-d.y, d.x} * (radius * h / s2);
    // Of the two tangent points, the one farther from the circle's vertices and chord midpoints.
    const auto clearance = [&](Vec2 t) {
        double best = 1e9;
        for (int i = 0; i < 256; ++i) {
            const double a = i * std::numbers::pi / 128,
                         rr = i % 2 ? radius * std::cos(std::numbers::pi / 128) : radius;
            best = std::min(best, length(t - (c + Vec2{std::cos(a), std::sin(a)} * rr)));
        }
        return best;
    };
    const Vec2 tangent = clearance(q + o) > clearance(q - o) ? q + o : q - o;
    ASSERT_GT(clearance(tangent), 0.1);
    r = restAt(tangent, ObjectSnapKind::Tangent);
    ASSERT_TRUE(r.objectHit.found);
    EXPECT_EQ(r.objectHit.kind, ObjectSnapKind::Tangent);
    EXPECT_LE(length(r.resolved - tangent), flattening + 1e-6);
    EXPECT_NEAR(dot(r.resolved - c, r.resolved - base), 0.0, radius * 2 * flattening);
    click(r);

    // Far from everything the grid point reaches the command with its lattice indices.
    r = restAt({300.3, -300.2}, std::nullopt);
    EXPECT_FALSE(r.objectHit.found);
    ASSERT_TRUE(r.gridHit.found);
    EXPECT_EQ(r.resolved, (Vec2{300, -300}));
    EXPECT_EQ(r.gridHit.i, 3);
    EXPECT_EQ(r.gridHit.j, -3);
    click(r);
    ASSERT_TRUE(rt.pointGridSnaps.back().has_value());
    EXPECT_EQ(*rt.pointGridSnaps.back(), r.gridHit);

    // The lines drawn run exactly between the snapped points.
    ASSERT_EQ(rt.createdIds.size(), 6u);
    const auto l2 = doc.geometry.line(rt.createdIds[1]);
    EXPECT_EQ(l2->a, (Vec2{50, 0}));
    EXPECT_EQ(l2->b, (Vec2{40, 0}));
    ASSERT_TRUE(rt.submit("").ok);
}

TEST_F(SnapRuntimeTest, CircleTakesItsCentreAndRadiusPointFromSnaps) {
    ASSERT_TRUE(rt.submit("CIRCLE").ok);
    PointerSnapResult r = restAt({0.2, 0.3}, ObjectSnapKind::Endpoint);
    ASSERT_TRUE(r.objectHit.found);
    EXPECT_EQ(r.resolved, (Vec2{0, 0}));
    click(r);
    ASSERT_EQ(rt.previewAnchor(), (Vec2{0, 0}));
    // The radius point on the midpoint of the slanted line (50, 20).
    r = restAt({50.3, 19.8}, ObjectSnapKind::Midpoint);
    ASSERT_TRUE(r.objectHit.found);
    EXPECT_EQ(r.objectHit.kind, ObjectSnapKind::Midpoint);
    EXPECT_EQ(r.resolved, (Vec2{50, 20}));
    const std::uint64_t before = doc.geometry.liveCount();
    click(r);
    ASSERT_EQ(doc.geometry.liveCount(), before + 1);
    EXPECT_EQ(rt.lastPoint, (Vec2{50, 20}));
    const Aabb2 b = doc.geometry.bounds(doc.selectedEntities.at(0));
    EXPECT_NEAR((b.minX + b.maxX) / 2, 0.0, 1e-6);
    EXPECT_NEAR(b.maxX, std::hypot(50.0, 20.0), 1e-6);
}

}  // namespace
}  // namespace ov
