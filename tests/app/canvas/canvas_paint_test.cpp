// The canvas painters in a running App: every entity kind, block instances, imported leaves and a
// referenced drawing, the state colours, the size cut, the clipping plane, the grid and the raster cache,
// read back from the back buffer at points computed from the view maps.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>

// Before the X11 headers of the fixture, whose None macro would break the store's headers.
#include "test_support/staged_store.h"

#include "app_fixture.h"
#include "core/document/dwg_semantic_store.h"
#include "core/drawing/linetype_catalog.h"
#include "core/drawing/xref_domain.h"
#include "geometry_paint.h"
#include "pixel_probe.h"

namespace ov::app_test {
namespace {

constexpr std::uint32_t kCanvas = 0x232323;

EntityStyle colored(std::uint32_t rgb, std::uint32_t layer = 0) {
    EntityStyle s;
    s.color = rgb;
    s.layer = layer;
    s.flags = 0;
    return s;
}

class CanvasPaint : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        app->canvasState.viewCenter = {0, 0};
        app->canvasState.zoom = 2.0;
        // The painters' own pixels: no snap lattice behind them.
        app->document.gridSnap = false;
    }
    Document& doc() { return app->document; }
    std::pair<int, int> at(Vec2 w) { return app->canvas.worldToScreen(w); }
    std::uint32_t pixel(Vec2 w) {
        const auto [x, y] = at(w);
        return probe(*app, x, y);
    }
    // True when some pixel within `radius` of the world point's pixel has the colour.
    bool near(Vec2 w, std::uint32_t colour, int radius = 2) {
        const auto [x, y] = at(w);
        const Snapshot s = grab(*app, Rect{x - radius, y - radius, 2 * radius + 1, 2 * radius + 1});
        return std::find(s.rgb.begin(), s.rgb.end(), colour) != s.rgb.end();
    }
    std::uint32_t addLayer(const std::string& name) { return doc().layers.create(name).value(); }
    void paint() { app->draw(false); }
    void paintsEveryInstanceWhereItLies(int bigEvery);
};

TEST_F(CanvasPaint, EveryEntityKind) {
    Document& d = doc();
    d.geometry.addLine({-150, 100}, {-50, 100}, colored(0xFF0000));
    const std::vector<PolylineVertex> band{{{0, 100}, 0, 10, 10}, {{100, 100}, 0, 10, 10}};
    d.geometry.addPolyline(band, false, colored(0x00FF00));
    const std::vector<PolylineVertex> arc{{{-150, 0}, 1.0, 0, 0}, {{-110, 0}, 0, 0, 0}};
    d.geometry.addPolyline(arc, false, colored(0x0000FF));
    SplineData spline;
    spline.degree = 2;
    spline.controlPoints = {{-80, 0}, {-60, 40}, {-40, 0}};
    spline.knots = {0, 0, 0, 1, 1, 1};
    spline.weights = {1, 1, 1};
    d.geometry.addSpline(spline, colored(0xFFFF00));
    d.geometry.addPoint({0, 0}, colored(0x00FFFF));
    d.dimTextHeight = 6;
    d.dimArrowSize = 5;
    d.dimExtOffset = 2;
    d.dimExtOverrun = 3;
    d.geometry.addDimension({40, 0}, {100, 0}, {40, 30}, colored(0xFF80FF));
    d.geometry.addText({-150, -80}, "HH", 20, 0, colored(0xFFA0A0));
    SurfaceAppearance hatch;
    hatch.kind = 4;
    hatch.hatchSegments = {{{0, -60}, {60, -60}}, {{0, -80}, {60, -80}}};
    d.geometry.addSurface({{{0, -100}, {60, -100}, {60, -40}, {0, -40}}}, colored(0x80FF80), hatch);
    // A solid fill (an imported SOLID, a solid hatch) is filled, its island left open.
    SurfaceAppearance solid;
    solid.kind = 1;
    solid.baseColor = 0xC08040;
    d.geometry.addSurface({{{80, -100}, {140, -100}, {140, -40}, {80, -40}}, {{100, -80}, {120, -80}, {120, -60}}},
                          colored(0xC08040), solid);
    paint();

    EXPECT_EQ(pixel({-100, 100}), 0xFF0000u);   // line
    EXPECT_EQ(pixel({50, 103}), 0x00FF00u);     // filled band, 6 px off its centre line
    EXPECT_EQ(pixel({50, 108}), kCanvas);       // outside the 10-unit band
    EXPECT_TRUE(near({-130, -20}, 0x0000FFu));  // the bulge arc's bottom
    EXPECT_EQ(pixel({-130, 0}), kCanvas);       // no chord
    EXPECT_TRUE(near({-60, 20}, 0xFFFF00u));    // the spline's midpoint
    const auto [px, py] = at({0, 0});
    EXPECT_EQ(probe(*app, px - 3, py), 0x00FFFFu);  // point cross, half-length 3
    EXPECT_EQ(probe(*app, px, py - 3), 0x00FFFFu);
    EXPECT_EQ(probe(*app, px + 2, py + 2), kCanvas);
    EXPECT_EQ(pixel({40, 15}), 0xFF80FFu);      // dimension: first extension
    EXPECT_EQ(pixel({100, 15}), 0xFF80FFu);     // second extension
    EXPECT_EQ(pixel({70, 30}), 0xFF80FFu);      // dimension line
    EXPECT_EQ(pixel({40, 1}), kCanvas);         // the extension line's offset from the measured point
    EXPECT_EQ(pixel({43.5, 30.5}), 0xFF80FFu);  // the arrowhead at the first extension line, filled
    const auto [mx, my] = at({70, 32});
    const Snapshot measured = grab(*app, Rect{mx - 30, my - 20, 60, 20});  // the measured text above the line
    EXPECT_GT(std::count(measured.rgb.begin(), measured.rgb.end(), 0xFF80FFu), 10);
    EXPECT_EQ(pixel({30, -60}), 0x80FF80u);  // hatch line
    EXPECT_EQ(pixel({30, -70}), kCanvas);    // between hatch lines
    EXPECT_EQ(pixel({0, -70}), 0x80FF80u);   // outline
    EXPECT_EQ(pixel({90, -50}), 0xC08040u);  // solid fill
    EXPECT_EQ(pixel({115, -75}), kCanvas);   // its island
    // Text: ink above the insertion point, in the text colour.
    const auto [tx, ty] = at({-150, -80});
    const Snapshot text = grab(*app, Rect{tx, ty - 40, 60, 42});
    EXPECT_NE(std::count(text.rgb.begin(), text.rgb.end(), 0xFFA0A0u), 0);
}

// A dimension whose style gives its parts colours of their own: extension lines blue, the dimension line and
// its arrowheads yellow, the measured text red; none of it in the dimension's own colour.
TEST_F(CanvasPaint, DimensionPartsInTheirOwnColours) {
    Document& d = doc();
    d.dimTextHeight = 6;
    d.dimArrowSize = 5;
    d.dimExtOffset = 2;
    d.dimExtOverrun = 3;
    d.dimExtColor = 0x0000FF;
    d.dimLineColor = 0xFFFF00;
    d.dimTextColor = 0xFF0000;
    d.geometry.addDimension({40, 0}, {100, 0}, {40, 30}, colored(0xFF80FF));
    paint();
    EXPECT_EQ(pixel({40, 15}), 0x0000FFu);      // first extension
    EXPECT_EQ(pixel({100, 15}), 0x0000FFu);     // second extension
    EXPECT_EQ(pixel({70, 30}), 0xFFFF00u);      // dimension line
    EXPECT_EQ(pixel({43.5, 30.5}), 0xFFFF00u);  // arrowhead
    const auto [mx, my] = at({70, 32});
    const Snapshot measured = grab(*app, Rect{mx - 30, my - 20, 60, 20});
    EXPECT_GT(std::count(measured.rgb.begin(), measured.rgb.end(), 0xFF0000u), 10);
    const Snapshot whole =
        grab(*app, Rect{at({30, 0}).first, at({0, 45}).second, at({110, 0}).first - at({30, 0}).first,
                        at({0, -5}).second - at({0, 45}).second});
    EXPECT_EQ(std::count(whole.rgb.begin(), whole.rgb.end(), 0xFF80FFu), 0);
}

// The whole view painted from the canvas's leases, with the entities looked up and the paths mapped to pixels
// ahead on the workers a batch at a time, against the same view painted entity by entity from a store query:
// the same pixels, over more entities than one batch holds.
TEST_F(CanvasPaint, AWholeViewPaintsAsItsEntitiesDoOneByOne) {
    Document& d = doc();
    app->canvasState.zoom = 1.0;
    SurfaceAppearance solid;
    solid.kind = 1;
    for (int i = 0; i < 6000; ++i) {
        const double x = -320 + (i % 100) * 6.5, y = -200 + (i / 100) * 6.5;
        const std::uint32_t rgb = 0x102030u * static_cast<std::uint32_t>(i % 7 + 1);
        switch (i % 6) {
            case 0: d.geometry.addLine({x, y}, {x + 9, y + 4}, colored(rgb)); break;
            case 1: {
                const std::vector<PolylineVertex> arc{{{x, y}, 1.0, 0, 0}, {{x + 5, y}, 0, 0, 0}};
                d.geometry.addPolyline(arc, false, colored(rgb));
                break;
            }
            case 2: {
                const std::vector<PolylineVertex> box{
                    {{x, y}, 0.4, 0, 0}, {{x + 6, y}, 0, 0, 0}, {{x + 6, y + 5}, 0, 0, 0}, {{x, y + 5}, 0, 0, 0}};
                d.geometry.addPolyline(box, i % 4 == 0, colored(rgb));
                break;
            }
            case 3: {
                SplineData spline;
                spline.degree = 2;
                spline.controlPoints = {{x, y}, {x + 4, y + 8}, {x + 8, y}};
                spline.knots = {0, 0, 0, 1, 1, 1};
                spline.weights = {1, 1, 1};
                d.geometry.addSpline(spline, colored(rgb));
                break;
            }
            case 4: d.geometry.addText({x, y}, "T", 5, 0, colored(rgb)); break;
            default:
                solid.baseColor = rgb;
                d.geometry.addSurface({{{x, y}, {x + 5, y}, {x + 5, y + 5}}}, colored(rgb), solid);
        }
    }
    paint();
    const Rect canvas = app->layout().canvas;
    const Rect inner{canvas.x + 40, canvas.y + 40, canvas.width - 80, canvas.height - 80};
    const Snapshot whole = grab(*app, inner);
    ASSERT_GT(std::count_if(whole.rgb.begin(), whole.rgb.end(), [](std::uint32_t c) { return c != kCanvas; }), 20000);

    app->canvas.fillRect(app->paintState.canvasPixel, canvas);
    ov::app::GeometryPaint one(app->canvas, d, app->canvas.interactionViewport().visible,
                               ov::app::GeometryPaint::Source::Query);
    ASSERT_TRUE(one.paintUntil(std::chrono::steady_clock::time_point::max()));
    const Snapshot reference = grab(*app, inner);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < whole.rgb.size(); ++i) differ += whole.rgb[i] != reference.rgb[i];
    EXPECT_EQ(differ, 0u);
}

// A painting between events stops for a key or button waiting in the queue, or for the pointer moved with a
// button held (a drag's step), well before its deadline, and carries on from there to the same picture; hover
// motion does not stop it, nor a button a whole painting.
// Enough lines that a whole painting prepares its batches ahead and the other one in turn: the same pixels.
TEST_F(CanvasPaint, APaintingBetweenEventsGivesWayToAWaitingButtonOrDragStep) {
    Document& d = doc();
    for (int i = 0; i < 20000; ++i)
        d.geometry.addLine({-150.0 + i % 300, -100.0}, {150.0 - i % 290, 100.0 - i % 7}, colored(0x30A0F0 + i % 9));
    const Rect canvas = app->layout().canvas;
    const auto queue = [&](int type, unsigned state = 0) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = app->display;
        e.xbutton.window = app->window;
        e.xbutton.x = canvas.x + 10;
        e.xbutton.y = canvas.y + 10;
        e.xbutton.state = state;
        if (type != MotionNotify) e.xbutton.button = Button4;
        e.xbutton.same_screen = True;
        XSendEvent(app->display, app->window, False, NoEventMask, &e);
        XSync(app->display, False);
    };
    const auto drain = [&] {
        XEvent e;
        while (XPending(app->display) > 0) XNextEvent(app->display, &e);
    };
    const auto fresh = [&] {
        app->canvas.fillRect(app->paintState.canvasPixel, canvas);
        return std::make_unique<ov::app::GeometryPaint>(app->canvas, d, app->canvas.interactionViewport().visible,
                                                        ov::app::GeometryPaint::Source::Query);
    };
    const auto later = [] { return std::chrono::steady_clock::now() + std::chrono::hours(1); };
    drain();
    ASSERT_TRUE(fresh()->paintUntil(std::chrono::steady_clock::time_point::max()));
    const Snapshot whole = grab(*app, canvas);

    const auto differing = [&] {
        const Snapshot now = grab(*app, canvas);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < whole.rgb.size(); ++i) differ += whole.rgb[i] != now.rgb[i];
        return differ;
    };

    queue(MotionNotify);
    EXPECT_TRUE(fresh()->paintUntil(later()));
    EXPECT_EQ(differing(), 0u);
    drain();

    // A press, and the steps of a middle and a right pan and of a left-button drag.
    for (const auto& [type, state] : {std::pair<int, unsigned>{ButtonPress, 0},
                                      {MotionNotify, Button2Mask},
                                      {MotionNotify, Button3Mask},
                                      {MotionNotify, Button1Mask}}) {
        SCOPED_TRACE(::testing::Message() << "event " << type << " state " << state);
        queue(type, state);
        std::unique_ptr<ov::app::GeometryPaint> sliced = fresh();
        EXPECT_FALSE(sliced->paintUntil(later()));
        EXPECT_TRUE(sliced->paintUntil(std::chrono::steady_clock::time_point::max()));
        sliced.reset();
        EXPECT_EQ(differing(), 0u);
        drain();
    }
}

TEST_F(CanvasPaint, TranslucentFillOnTheDudLayerAndOutlinesUnderAClippingPlane) {
    Document& d = doc();
    const std::uint32_t layer = addLayer("DUD_RUDEZAV_FILL");
    SurfaceAppearance solid;
    solid.kind = 1;
    solid.baseColor = 0x0000FF;
    solid.materialParams[0] = 0.5;
    d.geometry.addSurface({{{-50, -50}, {50, -50}, {50, 50}, {-50, 50}}}, colored(0xFFFFFF, layer), solid);
    paint();
    const std::uint32_t inside = pixel({0, 10});
    EXPECT_NEAR(static_cast<int>((inside >> 16) & 0xFF), 0x12, 2);
    EXPECT_NEAR(static_cast<int>(inside & 0xFF), 0x91, 2);
    EXPECT_EQ(pixel({-50, 0}), inside);  // no outline
    // Under an enabled clipping plane the fill is gone and the outline shows (on the kept side only).
    d.clippingPlaneEnabled = true;
    d.clippingPlaneOrigin = {0, 0};
    d.clippingPlaneNormal = {-1, 0};
    paint();
    EXPECT_EQ(pixel({0, 10}), kCanvas);
    EXPECT_EQ(pixel({-50, 0}), 0xFFFFFFu);
    EXPECT_EQ(pixel({50, 0}), kCanvas);
}

TEST_F(CanvasPaint, ClippingPlaneCutsALine) {
    Document& d = doc();
    d.geometry.addLine({-100, 20}, {100, 20}, colored(0xFF0000));
    d.clippingPlaneEnabled = true;
    d.clippingPlaneOrigin = {10, 0};
    d.clippingPlaneNormal = {1, 0};
    paint();
    EXPECT_EQ(pixel({-50, 20}), kCanvas);
    EXPECT_EQ(pixel({50, 20}), 0xFF0000u);
}

TEST_F(CanvasPaint, StateColoursAndLayers) {
    Document& d = doc();
    const std::uint32_t locked = addLayer("LOCKED");
    const std::uint32_t frozen = addLayer("FROZEN");
    const std::uint32_t off = addLayer("OFF");
    doc().layers.setLocked(locked, true);
    doc().layers.setFrozen(frozen, true);
    doc().layers.setOn(off, false);
    const auto selected = d.geometry.addLine({-100, 80}, {100, 80}, colored(0x123456));
    d.geometry.addLine({-100, 40}, {100, 40}, colored(0x123456, locked));
    d.geometry.addLine({-100, 0}, {100, 0}, colored(0xFF8040, frozen));
    d.geometry.addLine({-100, -40}, {100, -40}, colored(0xFFFFFF, off));
    EntityStyle dimmed = colored(0xC8C8C8);
    dimmed.flags = style_flags::kDimmed;
    d.geometry.addLine({-100, -80}, {100, -80}, dimmed);
    d.selectedEntities = {selected};
    paint();
    EXPECT_EQ(pixel({0, 80}), 0xFF00FFu);
    const auto [sx, sy] = at({0, 80});
    EXPECT_EQ(probe(*app, sx, sy + 1) == 0xFF00FFu || probe(*app, sx, sy - 1) == 0xFF00FFu, true);  // 2 px wide
    EXPECT_EQ(pixel({0, 40}), 0xFF8A00u);
    EXPECT_EQ(pixel({0, 0}), 0x7F4020u);
    EXPECT_EQ(pixel({0, -40}), kCanvas);
    EXPECT_EQ(pixel({0, -80}), 0x8C8C8Cu);  // (70 * 200 + 50) / 100 = 140
}

TEST_F(CanvasPaint, ReferenceEditDimsEverythingOutsideTheEditedReference) {
    Document& d = doc();
    d.geometry.addLine({-100, 60}, {100, 60}, colored(0xC8C8C8));
    EntityStyle member = colored(0xC8C8C8);
    member.flags = style_flags::kComponentOnly;
    const std::vector<std::uint64_t> ids{d.geometry.addLine({0, 0}, {40, 0}, member)};
    const std::uint32_t def = d.blocks.define("B", ids, d.geometry, -1.0f);
    const auto edited = d.blocks.instantiate(def, {{-100, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    d.blocks.instantiate(def, {{50, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    d.xrefEditInstance = edited;
    paint();
    EXPECT_EQ(pixel({0, 60}), 0x3C3C3Cu);   // top level: 30 %
    EXPECT_EQ(pixel({-80, 0}), 0xC8C8C8u);  // under the edited reference
    EXPECT_EQ(pixel({70, 0}), 0x3C3C3Cu);   // another instance: 30 %
}

TEST_F(CanvasPaint, LinetypesDashTheirSegments) {
    EntityStyle dashed = colored(0xFFFFFF);
    dashed.linetype = entityLinetypeFromName("DASHED").value();
    doc().geometry.addLine({-150, 0}, {150, 0}, dashed);
    paint();
    const auto [x0, y] = at({-140, 0});
    const Snapshot row = grab(*app, Rect{x0, y, 520, 1});
    const auto on = std::count(row.rgb.begin(), row.rgb.end(), 0xFFFFFFu);
    EXPECT_GT(on, 100);
    EXPECT_LT(on, 500);
}

// Nothing in the view vanishes for being small: what spans two pixels or less is one dot at its middle.
TEST_F(CanvasPaint, SmallEntitiesAreDots) {
    app->canvasState.zoom = 1.0;
    Document& d = doc();
    d.geometry.addLine({0, 50}, {2.0, 50}, colored(0xFF0000));
    d.geometry.addLine({0, 20}, {2.01, 20}, colored(0x00FF00));
    const auto tiny = d.geometry.addLine({0, -20}, {1, -20}, colored(0x0000FF));
    d.geometry.addPoint({0, -50}, colored(0xFFFF00));
    d.geometry.addLine({60.2, 0}, {60.4, 0}, colored(0xFF8000));  // a fifth of a pixel
    d.geometry.addLine({60.5, 0}, {60.7, 0}, colored(0x80FF00));  // a second one on the same pixel
    paint();
    const auto redDot = grab(*app, Rect{at({1, 50}).first - 3, at({1, 50}).second - 3, 7, 7});
    EXPECT_EQ(std::count(redDot.rgb.begin(), redDot.rgb.end(), 0xFF0000u), 1);
    EXPECT_TRUE(near({1, 20}, 0x00FF00u));
    EXPECT_TRUE(near({0.5, -20}, 0x0000FFu));
    EXPECT_TRUE(near({0, -50}, 0xFFFF00u));
    EXPECT_TRUE(near({60.3, 0}, 0xFF8000u, 1));  // the first dot on a pixel is the one shown
    // A selected one-pixel line is drawn, magenta.
    d.selectedEntities = {tiny};
    paint();
    EXPECT_TRUE(near({0.5, -20}, 0xFF00FFu));
}

TEST_F(CanvasPaint, BlockInstancesLeafByLeaf) {
    Document& d = doc();
    EntityStyle member = colored(0x40C0FF);
    member.flags = style_flags::kComponentOnly;
    const std::vector<std::uint64_t> ids{d.geometry.addLine({0, 0}, {40, 0}, member)};
    const std::uint32_t def = d.blocks.define("B", ids, d.geometry, -1.0f);
    d.blocks.instantiate(def, {{-100, 50}, {1, 0}, {0, 1}}, 0, 0, "");
    d.blocks.instantiate(def, {{50, -50}, {0, 1}, {-1, 0}}, 0, 0, "");  // turned a quarter
    paint();
    EXPECT_EQ(pixel({0, 0}), kCanvas);  // the prototype itself is not drawn
    EXPECT_EQ(pixel({-80, 50}), 0x40C0FFu);
    EXPECT_EQ(pixel({50, -30}), 0x40C0FFu);
    // A selected instance paints its leaves magenta.
    d.selectedBlockInstances = {d.blocks.instances.front().id};
    paint();
    EXPECT_EQ(pixel({-80, 50}), 0xFF00FFu);
    EXPECT_EQ(pixel({50, -30}), 0x40C0FFu);
}

// What a definition holds on layer 0 is drawn on its reference's layer: by that layer's colour, and hidden
// with it; what it holds on another layer keeps that layer. A reference on layer 0 passes on its parent's.
TEST_F(CanvasPaint, BlockContentOnLayerZeroTakesItsReferencesLayer) {
    Document& d = doc();
    const std::uint32_t red = addLayer("RED"), green = addLayer("GREEN");
    d.layers.setColor(red, 0xFF0000);
    d.layers.setColor(green, 0x00FF00);
    d.layers.setColor(0, 0xFFFFFF);
    EntityStyle byLayer;  // layer 0, colour ByLayer
    byLayer.flags |= style_flags::kComponentOnly;
    EntityStyle onGreen = byLayer;
    onGreen.layer = green;
    const std::vector<std::uint64_t> ids{d.geometry.addLine({0, 0}, {20, 0}, byLayer),
                                         d.geometry.addLine({0, 10}, {20, 10}, onGreen)};
    const std::uint32_t def = d.blocks.define("B", ids, d.geometry, -1.0f);
    const std::uint32_t outer = d.blocks.defineEmpty("OUTER", "", {0, 0});
    const std::uint64_t nested = d.blocks.addBlockComponent(outer, def, {{0, 0}, {1, 0}, {0, 1}}, "B");
    ASSERT_NE(nested, 0u);
    d.blocks.refreshAllBounds(d.geometry);
    const std::uint64_t a = d.blocks.instantiate(def, {{-100, 50}, {1, 0}, {0, 1}}, 0, 0, "");
    d.blocks.instantiate(def, {{-100, -50}, {1, 0}, {0, 1}}, 0, 0, "");  // on layer 0
    const std::uint64_t c = d.blocks.instantiate(outer, {{50, 50}, {1, 0}, {0, 1}}, 0, 0, "");
    d.blocks.mutableInstance(a)->layer = red;
    d.blocks.mutableInstance(c)->layer = red;  // the nested reference inside lies on layer 0
    paint();
    EXPECT_EQ(pixel({-90, 50}), 0xFF0000u);
    EXPECT_EQ(pixel({-90, 60}), 0x00FF00u);
    EXPECT_EQ(pixel({-90, -50}), 0xFFFFFFu);
    EXPECT_EQ(pixel({60, 50}), 0xFF0000u);
    // Off, the reference's layer hides what is drawn on it, not what keeps a layer of its own.
    d.layers.setOn(red, false);
    paint();
    EXPECT_EQ(pixel({-90, 50}), kCanvas);
    EXPECT_EQ(pixel({60, 50}), kCanvas);
    EXPECT_EQ(pixel({-90, 60}), 0x00FF00u);
    EXPECT_EQ(pixel({-90, -50}), 0xFFFFFFu);
}

// Thousands of instances, their leaves walked and mapped in batches (more than one in a whole painting, and
// in one given way to input again and again): each leaf shows where it lies, and both paintings agree. Every
// `bigEvery`-th instance (none for 0) is of a block of a hundred leaves and more.
void CanvasPaint::paintsEveryInstanceWhereItLies(int bigEvery) {
    Document& d = doc();
    EntityStyle member = colored(0x40C0FF);
    member.flags = style_flags::kComponentOnly;
    const std::vector<PolylineVertex> box{{{0, 0}, 0, 0, 0}, {{3, 0}, 0, 0, 0}, {{3, 3}, 0, 0, 0}, {{0, 3}, 0, 0, 0}};
    const std::vector<PolylineVertex> arc{{{0, -0.5}, 0.25, 0, 0}, {{3, -0.5}, 0, 0, 0}};
    const std::vector<std::uint64_t> ids{d.geometry.addPolyline(box, true, member),
                                         d.geometry.addPolyline(arc, false, member)};
    const std::uint32_t cell = d.blocks.define("CELL", ids, d.geometry, -1.0f);
    // The other block also draws its top edge over and over: a few of its instances fill a batch.
    std::vector<std::uint64_t> many = ids;
    for (int i = 0; i < 100; ++i) many.push_back(d.geometry.addLine({0, 3}, {3, 3}, member));
    const std::uint32_t big = d.blocks.define("BIG", many, d.geometry, -1.0f);
    std::size_t leaves = 0;
    const Aabb2 view = app->canvas.interactionViewport().visible;
    std::vector<Vec2> at;
    for (double y = std::ceil(view.minY) + 2; y + 5 < view.maxY; y += 5)
        for (double x = std::ceil(view.minX) + 2; x + 5 < view.maxX; x += 5) {
            const bool large = bigEvery > 0 && at.size() % static_cast<std::size_t>(bigEvery) == 0;
            d.blocks.instantiate(large ? big : cell, {{x, y}, {1, 0}, {0, 1}}, 0, 0, "");
            leaves += large ? many.size() : ids.size();
            at.push_back({x, y});
        }
    ASSERT_GT(leaves, 3 * 4096u);
    const Rect canvas = app->layout().canvas;
    const auto fresh = [&] {
        app->canvas.fillRect(app->paintState.canvasPixel, canvas);
        return std::make_unique<ov::app::GeometryPaint>(app->canvas, d, view, ov::app::GeometryPaint::Source::Query);
    };
    XEvent e;
    while (XPending(app->display) > 0) XNextEvent(app->display, &e);
    ASSERT_TRUE(fresh()->paintUntil(std::chrono::steady_clock::time_point::max()));
    const Snapshot whole = grab(*app, canvas);
    // The box's top edge and the arc's lowest point inked within a pixel, the box's middle not.
    const auto inked = [&](Vec2 w) {
        const auto [x, y] = this->at(w);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (x + dx >= canvas.x && x + dx < canvas.right() && y + dy >= canvas.y && y + dy < canvas.bottom() &&
                    whole.at(x + dx, y + dy) == 0x40C0FFu)
                    return true;
        return false;
    };
    std::size_t misplaced = 0;
    for (const Vec2 p : at) {
        const auto [cx, cy] = this->at({p.x + 1.5, p.y + 1.5});
        misplaced += !inked({p.x + 1.5, p.y + 3}) || !inked({p.x + 1.5, p.y - 0.875}) || whole.at(cx, cy) != kCanvas;
    }
    EXPECT_EQ(misplaced, 0u);

    // A button waits before each slice, so each gives way after a few roots.
    std::unique_ptr<ov::app::GeometryPaint> sliced = fresh();
    int slices = 0;
    for (bool done = false; !done && slices < 100000; ++slices) {
        XEvent button{};
        button.xbutton.type = ButtonPress;
        button.xbutton.window = app->window;
        button.xbutton.button = Button4;
        XSendEvent(app->display, app->window, False, NoEventMask, &button);
        XSync(app->display, False);
        done = sliced->paintUntil(std::chrono::steady_clock::now() + std::chrono::hours(1));
        while (XPending(app->display) > 0) XNextEvent(app->display, &e);
    }
    sliced.reset();
    EXPECT_GT(slices, 3);
    const Snapshot now = grab(*app, canvas);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < whole.rgb.size(); ++i) differ += whole.rgb[i] != now.rgb[i];
    EXPECT_EQ(differ, 0u);
}

TEST_F(CanvasPaint, ManyBlockInstancesPaintEachLeafWhereItLies) { paintsEveryInstanceWhereItLies(0); }

// Instances of a hundred leaves among small ones: a batch ends at the instance that fills it, and the
// instances after it come in the next.
TEST_F(CanvasPaint, InstancesOfManyLeavesAmongSmallOnesEachPaintWhereTheyLie) { paintsEveryInstanceWhereItLies(7); }

TEST_F(CanvasPaint, ReferencedDrawingAndImportedLeavesThroughTheSceneRenderer) {
    Document& d = doc();
    auto registry = std::make_shared<XrefRegistry>();
    d.xrefRegistry = registry;
    d.xrefOwnerRegistry = registry;
    auto child = std::make_shared<Document>();
    child->geometry.addLine({0, 0}, {60, 0}, colored(0x00FF00));
    ASSERT_NE(registry->registerLoaded("/orv-nowhere/child.dwg", child, 1), 0u);
    XrefPlacementEdge edge;
    edge.id = registry->graph.nextId++;
    edge.parentAssetId = 0;
    edge.childAssetId = child->xrefAssetId;
    edge.transform = {{-100, 60}, {1, 0}, {0, 1}};
    registry->graph.placements.push_back(edge);
    ov::testing::StagedDrawing imported;
    imported.line({0, -60}, {80, -60}, ov::testing::Look::colored(0x3366FF));
    d.semanticStore = imported.store();
    paint();
    EXPECT_EQ(pixel({-70, 60}), 0x00B300u);  // 70 % of the child's green
    EXPECT_EQ(pixel({40, -60}), 0x3366FFu);
    // Native geometry goes on top of the imported content.
    d.geometry.addLine({40, -100}, {40, 0}, colored(0xFF0000));
    paint();
    EXPECT_EQ(pixel({40, -60}), 0xFF0000u);
}

TEST_F(CanvasPaint, GridLinesInFixedGreyOnComputedLines) {
    doc().snapSpacing = 10;  // 20 px at scale 2
    submit("GRID ON");
    EXPECT_EQ(app->statusText, "GRID ON");
    for (const double x : {-40.0, -30.0, 10.0, 30.0}) EXPECT_EQ(pixel({x, 5}), 0x4E4E4Eu) << x;
    EXPECT_EQ(pixel({15, 5}), kCanvas);
    submit("THEME DARK");
    app->draw(false);
    EXPECT_EQ(pixel({30, 5}), 0x4E4E4Eu);
    // Major lines (every tenth base unit) are a pixel wider.
    const auto [mx, my] = at({100, 5});
    EXPECT_EQ(probe(*app, mx, my) == 0x4E4E4Eu &&
                  (probe(*app, mx - 1, my) == 0x4E4E4Eu || probe(*app, mx + 1, my) == 0x4E4E4Eu),
              true);
    submit("GRID OFF");
    EXPECT_EQ(pixel({30, 5}), kCanvas);
    // While clicks snap to the lattice it is shown, switched on or not; snapping off hides it again.
    submit("SNAP ON");
    app->interaction.setGridSnap(true);
    app->draw(false);
    EXPECT_EQ(pixel({30, 5}), 0x4E4E4Eu);
    EXPECT_EQ(pixel({15, 5}), kCanvas);
    submit("SNAP OFF");
    EXPECT_EQ(app->statusText, "SNAP MASTER OFF");
    EXPECT_EQ(pixel({30, 5}), kCanvas);
}

TEST_F(CanvasPaint, RasterImagesDecodeOncePerFileVersionIntoABoundedCache) {
    Document& d = doc();
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 9; ++i) {
        files.push_back(config / ("image" + std::to_string(i) + ".png"));
        std::ofstream(files.back()) << "x";
    }
    // A decoder that makes every image one opaque red pixel.
    app->canvasState.rasterDecoder = [](const std::filesystem::path&, linux_ui::raster::Pixels& out, std::string*) {
        out.width = 1;
        out.height = 1;
        out.bytes = {0x00, 0x00, 0xFF, 0xFF};  // B, G, R, A
        return true;
    };
    auto image = [&](int i, double x) {
        SurfaceAppearance look;
        look.kind = 2;
        look.materialTexts[0] = files[static_cast<std::size_t>(i)].string();
        look.materialParams[0] = 1.0;
        d.geometry.addSurface({{{x, 0}, {x + 8, 0}, {x + 8, 8}, {x, 8}}}, colored(0xFFFFFF), look);
    };
    for (int i = 0; i < 8; ++i) image(i, -150 + 20 * i);
    paint();
    EXPECT_EQ(app->canvasState.rasterCache.size(), 8u);
    EXPECT_EQ(app->canvasState.rasterDecodes, 8u);
    EXPECT_EQ(pixel({-146, 4}), 0xFF0000u);
    paint();
    EXPECT_EQ(app->canvasState.rasterDecodes, 8u);  // cached
    // Touching a file decodes it again; the new version meets a full cache, which is dropped first, so the
    // other seven are decoded once more in the same frame.
    std::filesystem::last_write_time(files[0], std::filesystem::last_write_time(files[0]) + std::chrono::seconds(5));
    paint();
    EXPECT_EQ(app->canvasState.rasterDecodes, 16u);
    EXPECT_EQ(app->canvasState.rasterCache.size(), 8u);
    paint();
    EXPECT_EQ(app->canvasState.rasterDecodes, 16u);
    // A ninth image clears the cache first.
    image(8, 20);
    paint();
    EXPECT_LE(app->canvasState.rasterCache.size(), 8u);
    EXPECT_TRUE(app->canvasState.rasterCache.contains(files[8].lexically_normal().string()));
    // The real decoder refuses these files (one byte, not a PNG): the image paints nothing and nothing is cached.
    // A refused file version is not decoded again on the next repaint.
    app->canvasState.rasterDecoder = linux_ui::raster::decode;
    app->canvasState.rasterCache.clear();
    paint();
    EXPECT_TRUE(app->canvasState.rasterCache.empty());
    EXPECT_EQ(pixel({-146, 4}), kCanvas);
    const std::uint64_t refusedDecodes = app->canvasState.rasterDecodes;
    paint();
    EXPECT_EQ(app->canvasState.rasterDecodes, refusedDecodes);
    // A real PNG in its place paints through the same decoder.
    ASSERT_EQ(std::system(("convert -size 4x4 xc:'rgb(0,0,255)' PNG24:'" + files[0].string() + "'").c_str()), 0);
    paint();
    EXPECT_EQ(pixel({-146, 4}), 0x0000FFu);
    EXPECT_EQ(app->canvasState.rasterCache.size(), 1u);
}

}  // namespace
}  // namespace ov::app_test
