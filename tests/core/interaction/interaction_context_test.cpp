// Pointer resolution order (object snap, grid, ortho or polar) and the drafting setters.
#include "core/interaction/interaction_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/document/document.h"

namespace ov {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The first value is the scale, ten pixels to a drawing unit. The grid expectations below depend
// on it: a spacing of 1 is too dense on screen, and 2 units give 20 pixels.
const InteractionViewport kView{10.0, 1000.0, 800.0, {}};

TEST(InteractionContextTest, ObjectSnapBeatsTheGrid) {
    Document doc;
    doc.snapSpacing = 1;
    const std::uint64_t id = doc.geometry.addPoint({0.35, 0.35}, {});
    InteractionContext ctx(&doc);
    const PointerSnapResult r = ctx.updatePointer({0.4, 0.3}, std::nullopt, kView);
    ASSERT_TRUE(r.objectHit.found);
    EXPECT_EQ(r.objectHit.entityId, id);
    // Grid snap is on, as the second half of this test shows without enabling it. An object hit
    // keeps the grid from being reported at all.
    EXPECT_FALSE(r.gridHit.found);
    EXPECT_EQ(r.resolved, (Vec2{0.35, 0.35}));
    EXPECT_EQ(r.raw, (Vec2{0.4, 0.3}));
    EXPECT_FALSE(r.constrained);
    EXPECT_TRUE(ctx.hasLast);
    EXPECT_EQ(ctx.last, r);
    // Without object snap the grid point at 12 px spacing: 1 unit at 10 px coarsens to 2.
    ctx.setObjectSnap(false);
    // A hit on an object must not outlive the switch that allowed it, whether or not `hasLast`
    // survives the setter.
    EXPECT_FALSE(ctx.hasLast && ctx.last.objectHit.found);
    const PointerSnapResult g = ctx.updatePointer({2.3, -1.8}, std::nullopt, kView);
    ASSERT_TRUE(g.gridHit.found);
    EXPECT_FALSE(g.objectHit.found);
    EXPECT_EQ(g.gridHit.spacing, 2.0);
    EXPECT_EQ(g.resolved, (Vec2{2, -2}));
}

TEST(InteractionContextTest, OrthoAndPolarTracking) {
    struct Case {
        const char* name;
        bool ortho, polar;
        double rotation, increment;
        Vec2 pointer;
        std::optional<Vec2> base;
        Vec2 resolved;
        bool constrained;
    };
    const double a50 = 50 * std::numbers::pi / 180;
    // Ortho keeps the larger component along the plane's axes. For the plane turned by 45 degrees,
    // (3, 1) has components 2.83 and -1.41, so it lands on (2, 2). Polar tracking turns the
    // pointer to the nearest step but keeps its distance from the base: 10 units at 45 degrees
    // give 7.071068, where a projection would give about 7.044.
    const Case cases[] = {
        {"tie goes along the first axis", true, false, 0, 15, {3, 3}, Vec2{0, 0}, {3, 0}, true},
        {"second axis", true, false, 0, 15, {2, 3}, Vec2{0, 0}, {0, 3}, true},
        {"rotated plane", true, false, std::numbers::pi / 4, 15, {3, 1}, Vec2{0, 0}, {2, 2}, true},
        {"polar 45 from 50 degrees",
         false,
         true,
         0,
         45,
         {10 * std::cos(a50), 10 * std::sin(a50)},
         Vec2{0, 0},
         {7.071068, 7.071068},
         true},
        {"pointer on the base keeps its place", false, true, 0, 45, {1, 1}, Vec2{1, 1}, {1, 1}, true},
        {"no base: nothing applies", true, false, 0, 15, {1.2345678, 2}, std::nullopt, {1.234568, 2}, false},
        {"NaN pointer stays NaN", true, false, 0, 15, {kNaN, 1}, Vec2{0, 0}, {kNaN, 0}, true},
    };
    for (const Case& c : cases) {
        Document doc;
        // With both snaps off, only ortho or polar tracking can move the pointer.
        doc.gridSnap = false;
        doc.objectSnap = false;
        doc.ortho = c.ortho;
        doc.polar = c.polar;
        doc.polarIncrement = c.increment;
        doc.workingPlane.rotation = c.rotation;
        InteractionContext ctx(&doc);
        const PointerSnapResult r = ctx.updatePointer(c.pointer, c.base, kView);
        // NaN compares unequal to everything, itself included, so a tolerance check could never
        // pass here.
        if (std::isnan(c.resolved.x)) {
            EXPECT_TRUE(std::isnan(r.resolved.x)) << c.name;
        } else {
            EXPECT_NEAR(r.resolved.x, c.resolved.x, 1e-12) << c.name;
            EXPECT_NEAR(r.resolved.y, c.resolved.y, 1e-12) << c.name;
        }
        EXPECT_EQ(r.constrained, c.constrained) << c.name;
    }
}

TEST(InteractionContextTest, SettersWriteTheDocumentAndInvalidate) {
    Document doc;
    InteractionContext ctx(&doc);
    // The steps from here on share one document, and each relies on the state the previous one
    // left. Switching a snap on also switches the master on, while switching it off leaves the
    // master alone.
    doc.snapMaster = false;
    EXPECT_TRUE(ctx.toggleGridSnap() == false);  // grid snap was on: now off, master untouched
    EXPECT_FALSE(doc.snapMaster);
    EXPECT_TRUE(ctx.toggleGridSnap());
    EXPECT_TRUE(doc.snapMaster);
    EXPECT_FALSE(ctx.toggleGridSnap());
    EXPECT_TRUE(doc.snapMaster);
    doc.snapMaster = false;
    EXPECT_FALSE(ctx.toggleObjectSnap());
    EXPECT_TRUE(ctx.toggleObjectSnap());
    EXPECT_TRUE(doc.snapMaster);
    EXPECT_FALSE(ctx.toggleSnapMaster());
    // The master does not touch the two switches under it: object snap was left on above and grid
    // snap off.
    EXPECT_TRUE(doc.objectSnap && doc.gridSnap == false);

    ctx.setPolar(true);
    // Ortho and polar exclude each other. Switching one on clears the other, and switching it off
    // again does not bring the other back.
    ctx.setOrtho(true);
    EXPECT_FALSE(doc.polar);
    ctx.setOrtho(false);
    EXPECT_FALSE(doc.polar);
    EXPECT_TRUE(ctx.togglePolar());
    EXPECT_FALSE(doc.ortho);
    EXPECT_TRUE(ctx.toggleOrtho());
    EXPECT_FALSE(doc.polar);
    ctx.setGridSnap(true);
    ctx.setSnapMaster(false);
    EXPECT_TRUE(doc.gridSnap);
    ctx.setObjectSnapMask(0x5);
    EXPECT_EQ(doc.objectSnapMask, 0x5u);
    ctx.setWorkingPlane({{3, 4}, 0.5});
    EXPECT_EQ(doc.workingPlane.origin, (Vec2{3, 4}));

    struct Spacing {
        double value;
        bool fineGrid;
        double stored;
        bool invalidates;
    };
    // Finite positive values are clamped, to 1 at the bottom or 1e-4 with the fine grid, and to
    // 1e9 at the top. -3, NaN and infinity leave the stored 42 alone and invalidate nothing.
    const Spacing spacings[] = {{0.5, false, 1, true},    {2e9, false, 1e9, true},  {-3, false, 42, false},
                                {kNaN, false, 42, false}, {kInf, false, 42, false}, {0.00001, true, 1e-4, true},
                                {0.5, true, 0.5, true},   {7.25, false, 7.25, true}};
    for (const Spacing& s : spacings) {
        doc.snapSpacing = 42;
        doc.extraGridPrecisionActive = s.fineGrid;
        // The lower floor needs both the flag and a block being edited, so the stack is filled
        // together with the flag.
        doc.blockEditStack = s.fineGrid ? std::vector<std::uint64_t>{9} : std::vector<std::uint64_t>{};
        const std::uint64_t generation = ctx.snap.generation();
        ctx.setSnapSpacing(s.value);
        EXPECT_EQ(doc.snapSpacing, s.stored) << s.value;
        EXPECT_EQ(ctx.snap.generation() != generation, s.invalidates) << s.value;
    }
    // Fine grid without a block edit keeps the ordinary floor.
    doc.extraGridPrecisionActive = true;
    doc.blockEditStack.clear();
    ctx.setSnapSpacing(0.00001);
    EXPECT_EQ(doc.snapSpacing, 1.0);

    doc.polarIncrement = 15;
    // A refused increment must also leave the generation alone, so nothing is invalidated for a
    // value that was not stored.
    for (const double bad : {0.0, -5.0, kNaN, kInf}) {
        const std::uint64_t generation = ctx.snap.generation();
        ctx.setPolarIncrement(bad);
        EXPECT_EQ(doc.polarIncrement, 15.0);
        EXPECT_EQ(ctx.snap.generation(), generation);
    }
    ctx.setPolarIncrement(22.5);
    EXPECT_EQ(doc.polarIncrement, 22.5);

    // A setter zeroes the last result but keeps hasLast.
    ctx.updatePointer({1, 1}, std::nullopt, kView);
    ctx.setOrtho(false);
    EXPECT_TRUE(ctx.hasLast);
    EXPECT_EQ(ctx.last, PointerSnapResult{});
}

TEST(InteractionContextTest, WithoutADocumentNothingHappens) {
    InteractionContext ctx(nullptr);
    // Without a document there is no switch to flip, so a toggle reports false.
    EXPECT_FALSE(ctx.toggleGridSnap());
    EXPECT_FALSE(ctx.togglePolar());
    ctx.setSnapSpacing(5);
    const PointerSnapResult r = ctx.updatePointer({1.23456789, 2}, Vec2{0, 0}, kView);
    // With a document the resolved point is rounded to six decimals even when no snap applies;
    // here it passes through as given, and the base point has no effect.
    EXPECT_EQ(r.resolved, (Vec2{1.23456789, 2}));  // not rounded
    EXPECT_TRUE(ctx.hasLast);
}

}  // namespace
}  // namespace ov
