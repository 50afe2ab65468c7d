/*
 * Checks the layout viewport functions with numbers small enough to work out by hand. The tests
 * cover validation, ids and lookup, the model-to-paper map, the bounds of paper and model, and the
 * makers of rectangular, fitted, polygonal and object viewports. Validation cases begin with the
 * viewport from usable() and spoil it, while the bounds tests share the drawing built by
 * LayoutDrawing. The makers' results are often passed back to validateLayoutViewport, which ties
 * what they produce to what validation accepts.
 */
#include "core/drawing/layout_viewport.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include <gtest/gtest.h>

#include "core/drawing/block_manager.h"
#include "core/drawing/layer_table.h"
#include "core/geometry/geometry_store.h"

namespace ov {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A viewport that passes validation: its paper window covers x 150 to 250 and y 125 to 175, and
// its scale is 50 / 25 = 2. Tests change single fields of it, so a new validation rule must keep
// this base valid or the spoiled cases fail for the wrong reason.
LayoutViewport usable() {
    LayoutViewport v;
    v.paperCenter = {200, 150};
    v.paperSize = {100, 50};
    v.viewCenter = {10, 20};
    v.viewHeight = 25;
    return v;
}

// The tolerance is absolute and leaves room for the rounding of sine and cosine at coordinates of
// a few hundred.
void expectNear(Vec2 actual, Vec2 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
}

TEST(LayoutViewportTest, ValidationNamesTheFirstFailedCheck) {
    struct Case {
        const char* what;
        void (*spoil)(LayoutViewport&);
        const char* message;
    };
    using V = LayoutViewport&;
    // The width of 1e-9 shows that a window must be larger than that, not merely positive. The
    // last row has a bad height and a bad render mode, and the view message must win because that
    // check comes earlier. Reordering the checks in the validator changes this result.
    const Case cases[] = {
        {"width 1e-9", [](V v) { v.paperSize.x = 1e-9; }, "layout viewport has invalid paper window"},
        {"nan centre", [](V v) { v.paperCenter.y = kNaN; }, "layout viewport has invalid paper window"},
        {"height 0", [](V v) { v.viewHeight = 0; }, "layout viewport has invalid model view"},
        {"inf twist", [](V v) { v.twist = kInf; }, "layout viewport has invalid model view"},
        {"nan target", [](V v) { v.viewTarget.z = kNaN; }, "layout viewport has invalid model view"},
        {"zero direction", [](V v) { v.viewDirection = {}; }, "layout viewport has zero view direction"},
        {"render mode 7", [](V v) { v.renderMode = 7; }, "layout viewport render mode is outside DXF VIEWPORT range"},
        {"emptied polygon", [](V v) { v.flags |= layout_viewport_flags::kNonRectangular; },
         "non-rectangular layout viewport has no native polygon or DXF boundary handle"},
        {"two vertices", [](V v) { v.clipPolygon.resize(2); },
         "layout viewport clip polygon has fewer than three vertices"},
        {"inf vertex",
         [](V v) {
             // Three vertices, so that the count check passes and only the infinite coordinate can
             // fail.
             v.clipPolygon = {{0, 0}, {1, 0}, {kInf, 1}};
         },
         "layout viewport clip polygon contains NaN/Inf"},
        {"two faults", [](V v) { v.viewHeight = -1, v.renderMode = 9; }, "layout viewport has invalid model view"},
    };
    std::string message;
    ASSERT_TRUE(validateLayoutViewport(usable(), &message));
    EXPECT_TRUE(message.empty());
    for (const Case& c : cases) {
        LayoutViewport v = usable();
        c.spoil(v);
        // Filled beforehand, so the comparison proves that the failed call replaced the text and
        // did not append to it.
        message = "stale";
        EXPECT_FALSE(validateLayoutViewport(v, &message)) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        // The message is optional; the verdict must be the same without it.
        EXPECT_FALSE(validateLayoutViewport(v, nullptr)) << c.what;
    }
    // A DXF boundary stands in for the polygon; a rectangular viewport needs neither.
    LayoutViewport bounded = usable();
    bounded.flags |= layout_viewport_flags::kNonRectangular;
    bounded.boundaryHandle = "3F";
    EXPECT_TRUE(validateLayoutViewport(bounded, nullptr));
}

TEST(LayoutViewportTest, NextIdNeverRepeatsAnIdInUse) {
    auto ids = [](std::initializer_list<std::uint32_t> list) {
        std::vector<LayoutViewport> out;
        for (std::uint32_t id : list) {
            LayoutViewport v;
            v.id = id;
            out.push_back(v);
        }
        return out;
    };
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(nextLayoutViewportId(ids({})), 1u);
    EXPECT_EQ(nextLayoutViewportId(ids({0})), 1u);
    // Normally the answer is the highest id plus one, here 5 + 1, wherever that id stands in the
    // list.
    EXPECT_EQ(nextLayoutViewportId(ids({5, 2})), 6u);
    // The highest id plus one would wrap to 0, so the search turns to the lowest free id from 1
    // upwards.
    EXPECT_EQ(nextLayoutViewportId(ids({3, kMax})), 1u);
    // With 1 and 2 taken and 4 in use, 3 is the first gap. The repeated 2 and the unsorted order
    // must not matter.
    EXPECT_EQ(nextLayoutViewportId(ids({kMax, 2, 1, 4, 2})), 3u);
    EXPECT_EQ(nextLayoutViewportId(ids({1, 2, 3, kMax})), 4u);
}

TEST(LayoutViewportTest, FindMatchesIdsByNumberAndHandlesExactly) {
    std::vector<LayoutViewport> list(5);
    // "12" is the handle of this entry and also the id of the next one. Writing "0012" matches no
    // handle and is read as the number 12, which reaches the next entry.
    list[0].id = 5, list[0].handle = "12";
    list[1].id = 12;
    list[2].id = 7, list[2].handle = "1A";
    list[3].id = 8, list[3].handle = "4294967296";
    list[4].id = 4294967295u;
    struct Case {
        const char* text;
        int index;  // -1: none
    };
    // Handles are case-sensitive, so "1a" finds nothing. A sign or a leading space rules out
    // reading the text as an id. 4294967296 does not fit in 32 bits and is found only as a handle,
    // while 4294967295 is the largest id that can match.
    const Case cases[] = {{"12", 0}, {"0012", 1}, {"5", 0},          {"1A", 2},         {"1a", -1},
                          {"", -1},  {"+5", -1},  {"4294967296", 3}, {"4294967295", 4}, {" 5", -1}};
    for (const Case& c : cases) {
        // as_const selects the const overload; the call after the loop covers the mutable one.
        // Both return a pointer into the list itself, so it is valid only until the vector
        // reallocates.
        const LayoutViewport* found = findLayoutViewport(std::as_const(list), c.text);
        EXPECT_EQ(found, c.index < 0 ? nullptr : &list[c.index]) << c.text;
    }
    LayoutViewport* mutableFound = findLayoutViewport(list, "1A");
    ASSERT_EQ(mutableFound, &list[2]);
}

TEST(LayoutViewportTest, ModelToPaperScalesAndTurnsAboutTheViewCentre) {
    LayoutViewport v = usable();  // k = paper height 50 / view height 25 = 2
    struct Case {
        double twist;
        Vec2 model;
        Vec2 paper;  // worked out by hand
    };
    const double r3 = std::sqrt(3.0);
    // The offset from the view centre is turned by minus the twist, scaled by k and added to the
    // paper centre. For a quarter turn, model (13, 21) has offset (3, 1), which turns to (1, -3),
    // scales to (2, -6) and lands on (202, 144).
    const Case cases[] = {
        {0.0, {10, 20}, {200, 150}},
        {0.0, {13, 21}, {206, 152}},
        {std::numbers::pi / 2, {10, 20}, {200, 150}},
        {std::numbers::pi / 2, {11, 20}, {200, 148}},  // model (1, 0) becomes paper (0, -k)
        {std::numbers::pi / 2, {13, 21}, {202, 144}},
        {std::numbers::pi / 6, {12, 20}, {200 + 2 * r3, 148}},
        {std::numbers::pi / 6, {10, 22}, {202, 150 + 2 * r3}},
        {-std::numbers::pi, {11, 21}, {198, 148}},
    };
    for (const Case& c : cases) {
        v.twist = c.twist;
        expectNear(layoutViewportModelToPaper(v).apply(c.model), c.paper);
    }
    // A degenerate view height is read as 1e-9, never divided by.
    v.twist = 0;
    v.viewHeight = 0;
    EXPECT_TRUE(std::isfinite(layoutViewportModelToPaper(v).xAxis.x));
}

TEST(LayoutViewportTest, PaperBoundsHoldTheWindowForAnySignOfSize) {
    LayoutViewport v = usable();
    EXPECT_EQ(layoutViewportPaperBounds(v), (Aabb2{150, 125, 250, 175}));
    // The same window with both signs turned: the bounds must not come out with minimum and
    // maximum swapped.
    v.paperSize = {-100, -50};
    EXPECT_EQ(layoutViewportPaperBounds(v), (Aabb2{150, 125, 250, 175}));
}

// A drawing with paper, model content on several layers and one placed block.
struct LayoutDrawing {
    GeometryStore geometry;
    LayerTable layers;
    BlockManager blocks;
    // Layer ids, filled in by the constructor before any geometry is added, since the styles need
    // them.
    std::uint32_t paper = 0, off = 0, frozen = 0;
    std::uint64_t modelLine = 0, frozenLine = 0, memberOnFrozen = 0, instance = 0;

    LayoutDrawing() {
        paper = *layers.create("paper");
        off = *layers.create("OFF");
        frozen = *layers.create("FROZEN");
        layers.setOn(off, false);
        layers.setFrozen(frozen, true);
        modelLine = geometry.addLine({0, 0}, {10, 10}, on(0));
        // This line and the next reach far beyond the rest, so counting either in the model bounds
        // by mistake would show at once.
        geometry.addLine({-500, -500}, {500, 500}, on(paper));
        geometry.addLine({-900, 0}, {-800, 0}, on(off));
        frozenLine = geometry.addLine({0, -20}, {5, -20}, on(frozen));
        EntityStyle member = on(0);
        member.flags |= style_flags::kComponentOnly;
        // Elements of a braced list are evaluated left to right, so the assignment inside it keeps
        // the second member's id without disturbing the order.
        const std::uint64_t members[] = {geometry.addLine({0, 0}, {1, 2}, member),
                                         memberOnFrozen = geometry.addLine({0, 0}, {50, 50}, memberFrozen())};
        const std::uint32_t def = blocks.define("B", members, geometry, -1.0f);
        // The placement doubles the block and puts its origin at (100, 100): the member's end (1,
        // 2) becomes (102, 104).
        instance = blocks.instantiate(def, {{100, 100}, {2, 0}, {0, 2}}, 0, 0, "");
    }
    static EntityStyle on(std::uint32_t layer) {
        EntityStyle s;
        s.layer = layer;
        return s;
    }
    // Reads the frozen layer's id, so it gives the right style only after the constructor has
    // created that layer.
    EntityStyle memberFrozen() const {
        EntityStyle s = on(frozen);
        s.flags |= style_flags::kComponentOnly;
        return s;
    }
    Aabb2 model(const LayoutIsolation& isolation = {}) const {
        return layoutModelBounds(geometry, layers, blocks, isolation);
    }
};

TEST(LayoutViewportTest, PaperBoundsComeFromThePaperLayerOrTheSheet) {
    LayoutDrawing d;
    // The line on the paper layer decides the bounds, and the given point (7, 7) has no effect.
    EXPECT_EQ(layoutPaperBounds(d.geometry, d.layers, {7, 7}), (Aabb2{-500, -500, 500, 500}));
    const GeometryStore empty;
    // Without paper content a sheet of 420 by 297 is placed at the given point: 10 + 420 = 430 and
    // 20 + 297 = 317.
    EXPECT_EQ(layoutPaperBounds(empty, d.layers, {10, 20}), (Aabb2{10, 20, 430, 317}));
    // The line is still in the geometry, but this table has no layer called "paper", so the sheet
    // is used again.
    const LayerTable noPaper;
    EXPECT_EQ(layoutPaperBounds(d.geometry, noPaper, {0, 0}), (Aabb2{0, 0, 420, 297}));
}

TEST(LayoutViewportTest, ModelBoundsShowWhatAViewportShouldFit) {
    LayoutDrawing d;
    // Direct content: the layer-0 line and the frozen (not off) line; block content mapped by its placement, without
    // the member on the frozen layer.
    EXPECT_EQ(d.model(), (Aabb2{0, -20, 102, 104}));

    const std::uint64_t isolatedEntities[] = {d.frozenLine};
    const std::uint64_t isolatedInstances[] = {d.instance};
    EXPECT_EQ(d.model({true, isolatedEntities, {}}), (Aabb2{0, -20, 5, -20}));
    EXPECT_EQ(d.model({true, {}, isolatedInstances}), (Aabb2{100, 100, 102, 104}));
    // Isolation with nothing listed means an empty model, not a return to the whole drawing.
    EXPECT_TRUE(d.model({true, {}, {}}).empty());
}

TEST(LayoutViewportTest, RectangularViewportsTakeTheNextIdAndStackingOrder) {
    std::vector<LayoutViewport> doc;
    // The corners come in reverse order, and the size must still be positive.
    const LayoutViewport first = makeRectangularLayoutViewport(doc, Aabb2{}, {100, 50}, {0, 0});
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.paperCenter, (Vec2{50, 25}));
    EXPECT_EQ(first.paperSize, (Vec2{100, 50}));
    // Nothing to show: the view sits at the origin, as tall as the window.
    EXPECT_EQ(first.viewCenter, (Vec2{0, 0}));
    EXPECT_EQ(first.viewHeight, 50);
    EXPECT_EQ(first.viewDirection, (Vec3{0, 0, 1}));
    EXPECT_EQ(first.snapSpacing, (Vec2{10, 10}));
    EXPECT_EQ(first.gridSpacing, (Vec2{10, 10}));
    EXPECT_EQ(first.flags, 0u);
    EXPECT_TRUE(validateLayoutViewport(first, nullptr));
    doc.push_back(first);
    const LayoutViewport second = makeRectangularLayoutViewport(doc, Aabb2{}, {0, 0}, {0.5, 0.5});
    EXPECT_EQ(second.id, 2u);
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.viewHeight, 1);  // at least 1

    // A status of -4 does not count towards the stacking order, and one above the largest 32-bit
    // value would overflow. Either way the new viewport gets 1.
    doc[0].status = -4;
    doc.push_back(second);
    doc[1].status = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(makeRectangularLayoutViewport(doc, Aabb2{}, {0, 0}, {1, 1}).status, 1);
    doc.pop_back();
    EXPECT_EQ(makeRectangularLayoutViewport(doc, Aabb2{}, {0, 0}, {1, 1}).status, 1);

    // A window collapsed to a line keeps the smallest size, which validation refuses.
    const LayoutViewport flat = makeRectangularLayoutViewport({}, Aabb2{}, {3, 3}, {3, 9});
    // This is the very width that the validation table refuses, so a collapsed window is built
    // without failing but cannot pass as usable.
    EXPECT_EQ(flat.paperSize.x, 1e-9);
    EXPECT_FALSE(validateLayoutViewport(flat, nullptr));
}

TEST(LayoutViewportTest, FittedViewShowsTheWholeModelWithAMargin) {
    const Aabb2 model{0, 0, 200, 50};  // twice as wide as the window's aspect allows at height 50
    const LayoutViewport v = makeRectangularLayoutViewport({}, model, {0, 0}, {100, 50});
    EXPECT_EQ(v.viewCenter, (Vec2{100, 25}));
    EXPECT_EQ(v.viewTarget, (Vec3{100, 25, 0}));
    EXPECT_DOUBLE_EQ(v.viewHeight, 105);  // 1.05 * max(50, 200 / 2)
    // The model corners land inside the paper window, five per cent in from the sides.
    const AffineFunction2D map = layoutViewportModelToPaper(v);
    // k is about 0.476, so the model's width of 200 takes about 95.2 of the window's 100 paper
    // units.
    const double k = 50.0 / 105.0;
    expectNear(map.apply({0, 0}), {50 - 100 * k, 25 - 25 * k});
    expectNear(map.apply({200, 50}), {50 + 100 * k, 25 + 25 * k});
    EXPECT_GT(map.apply({0, 0}).x, 0);
    EXPECT_LT(map.apply({200, 50}).x, 100);

    // A tall model on the same window is limited by its height.
    EXPECT_DOUBLE_EQ(makeRectangularLayoutViewport({}, {0, 0, 10, 80}, {0, 0}, {100, 50}).viewHeight, 84);

    LayoutDrawing d;
    const Aabb2 paper = layoutPaperBounds(d.geometry, d.layers, {0, 0});
    const LayoutViewport fit = makeFitLayoutViewport({}, d.model(), paper);
    EXPECT_EQ(layoutViewportPaperBounds(fit), paper);
    // The middle of the model bounds, x 0 to 102 and y -20 to 104.
    EXPECT_EQ(fit.viewCenter, (Vec2{51, 42}));
}

TEST(LayoutViewportTest, PolygonalViewportsKeepTheirOutline) {
    const std::vector<Vec2> outline{{10, 10}, {50, 10}, {30, 40}};
    const LayoutViewport v = makePolygonalLayoutViewport({}, Aabb2{}, outline);
    EXPECT_EQ(v.clipPolygon, outline);
    // Centre and size come from the outline's bounding box, x 10 to 50 and y 10 to 40, not from
    // the mean of its vertices.
    EXPECT_EQ(v.paperCenter, (Vec2{30, 25}));
    EXPECT_EQ(v.paperSize, (Vec2{40, 30}));
    EXPECT_NE(v.flags & layout_viewport_flags::kNonRectangular, 0u);
    EXPECT_TRUE(validateLayoutViewport(v, nullptr));

    LayoutViewport emptied = v;
    // The non-rectangular flag stays set when the polygon goes, and that mismatch is what
    // validation reports.
    emptied.clipPolygon.clear();
    std::string message;
    EXPECT_FALSE(validateLayoutViewport(emptied, &message));
    EXPECT_EQ(message, "non-rectangular layout viewport has no native polygon or DXF boundary handle");

    const LayoutViewport none = makePolygonalLayoutViewport({}, Aabb2{}, {});
    EXPECT_FALSE(validateLayoutViewport(none, &message));
    // An empty outline has no extent, and the window check runs before the polygon check, so this
    // message comes first.
    EXPECT_EQ(message, "layout viewport has invalid paper window");
}

TEST(LayoutViewportTest, ObjectViewportsNeedAClosedOutline) {
    GeometryStore g;
    const std::vector<Vec2> ring{{0, 0}, {40, 0}, {40, 30}, {0, 30}};
    // The same ring is stored closed and open, so closure alone decides which one is accepted.
    const std::uint64_t closed = g.addPath(ring, true, EntityType::Polyline, EntityStyle{});
    const std::uint64_t open = g.addPath(ring, false, EntityType::Polyline, EntityStyle{});
    const std::uint64_t surface = g.addSurface({{{100, 100}, {120, 100}, {110, 130}}}, EntityStyle{}, {});
    const std::uint64_t line = g.addLine({0, 0}, {1, 1}, EntityStyle{});

    LayoutViewport out;
    std::string message;
    ASSERT_TRUE(makeObjectLayoutViewport({}, Aabb2{}, g, closed, out, &message));
    EXPECT_EQ(out.boundaryEntity, closed);
    EXPECT_EQ(out.clipPolygon, g.pathPoints(closed));
    EXPECT_EQ(out.paperCenter, (Vec2{20, 15}));
    EXPECT_TRUE(validateLayoutViewport(out, nullptr));

    // The viewport from the previous call is reused, so the boundary and polygon must be replaced,
    // not added to.
    ASSERT_TRUE(makeObjectLayoutViewport({}, Aabb2{}, g, surface, out, nullptr));
    EXPECT_EQ(out.boundaryEntity, surface);
    EXPECT_EQ(out.clipPolygon.size(), 3u);
    EXPECT_EQ(out.paperCenter, (Vec2{110, 115}));

    const LayoutViewport before = out;
    // An open path, a plain line and an unknown id fail with one message. The output must keep its
    // earlier boundary and polygon, so a caller can go on using it after a failure.
    for (std::uint64_t id : {open, line, std::uint64_t{999}}) {
        message.clear();
        EXPECT_FALSE(makeObjectLayoutViewport({}, Aabb2{}, g, id, out, &message)) << id;
        EXPECT_EQ(message, "MVIEW Object requires a closed polyline/curve/surface boundary");
        EXPECT_EQ(out.boundaryEntity, before.boundaryEntity);
        EXPECT_EQ(out.clipPolygon, before.clipPolygon);
    }
    EXPECT_FALSE(makeObjectLayoutViewport({}, Aabb2{}, g, open, out, nullptr));
}

TEST(LayoutViewportTest, SwitchingOnAndOffAndLocking) {
    LayoutViewport v = usable();
    v.status = 3;
    // The extra bit 0x8 and the non-rectangular flag stand for state that switching and locking
    // must carry through unchanged.
    v.flags = 0x8 | layout_viewport_flags::kNonRectangular;
    setLayoutViewportOn(v, false);
    // Switching off changes two fields together: the status drops to 0 and the off flag is set.
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.flags, 0x8u | layout_viewport_flags::kNonRectangular | layout_viewport_flags::kOff);
    setLayoutViewportOn(v, true);
    EXPECT_EQ(v.status, 1);  // not the former stacking order
    EXPECT_EQ(v.flags, 0x8u | layout_viewport_flags::kNonRectangular);
    v.status = 4;
    setLayoutViewportOn(v, true);
    // Switching on a viewport that is already on must not reset its place in the stacking order.
    EXPECT_EQ(v.status, 4);

    setLayoutViewportLocked(v, true);
    EXPECT_EQ(v.flags, 0x8u | layout_viewport_flags::kNonRectangular | layout_viewport_flags::kLocked);
    setLayoutViewportLocked(v, false);
    EXPECT_EQ(v.flags, 0x8u | layout_viewport_flags::kNonRectangular);
}

}  // namespace
}  // namespace ov
