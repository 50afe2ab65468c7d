// The canvas view: the maps, the split panes, the wheel zoom rule, fit to drawing, the grid's levels of
// detail and line plans, the hatch stride and the CAD font family, as tables and through an App.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <span>
#include <vector>

#include "app/canvas/canvas_view.h"
#include "app_fixture.h"
#include "pixel_probe.h"

namespace ov::app_test {
namespace {

using ov::ui_common::MultiViewMode;

TEST(CanvasTables, SplitPanesOfAThousandPixelCanvas) {
    const Rect canvas{10, 20, 1000, 600};
    EXPECT_EQ(ov::ui_common::splitPaneRectOf(canvas, MultiViewMode::Vertical, 0.5, 1.0f, 0), (Rect{10, 20, 498, 600}));
    EXPECT_EQ(ov::ui_common::splitPaneRectOf(canvas, MultiViewMode::Vertical, 0.5, 1.0f, 1), (Rect{512, 20, 498, 600}));
    EXPECT_EQ(ov::ui_common::splitPaneRectOf(canvas, MultiViewMode::Horizontal, 0.5, 1.0f, 0),
              (Rect{10, 20, 1000, 298}));
    EXPECT_EQ(ov::ui_common::splitPaneRectOf(canvas, MultiViewMode::Horizontal, 0.5, 1.0f, 7),
              (Rect{10, 322, 1000, 298}));
    // Any pane of the single view is the whole canvas; a tiny scale keeps the divider at 2 pixels.
    EXPECT_EQ(ov::ui_common::splitPaneRectOf(canvas, MultiViewMode::Single, 0.5, 1.0f, 1), canvas);
    EXPECT_EQ(ov::ui_common::splitPaneRectOf(canvas, MultiViewMode::Vertical, 0.5, 0.25f, 1).x, 10 + 499 + 2);
    // The first length stays inside 1..a-1.
    EXPECT_EQ(ov::ui_common::splitPaneRectOf(canvas, MultiViewMode::Vertical, 0.0, 1.0f, 0).width, 1);
    EXPECT_EQ(ov::ui_common::splitPaneRectOf(canvas, MultiViewMode::Vertical, 1.0, 1.0f, 0).width, 995);
}

TEST(CanvasTables, WheelZoom) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double scale, steps, lo, hi, expected;
    };
    for (const Case& c : std::vector<Case>{
             {1, 1, 1e-12, 1e4, 1.15},
             {1, -1, 1e-12, 1e4, 1 / 1.15},
             {1, 600, 1e-12, 1e4, 1e4},  // 1.15^512 is past the limit
             {1, -600, 1e-12, 1e4, 1e-12},
             {1, 0, 1e-12, 1e4, 1},
             {1, nan, 1e-12, 1e4, 1},
             {-2, 1, 1e-12, 1e4, -2},
             {1, 1, 0, 1e4, 1},
             {1, 1, 5, 4, 1},
             {1e6, 1, 1e-12, 1e4, 1e4},  // clamped into the range first
         })
        EXPECT_NEAR(ov::ui_common::applyDirectWheelZoom(c.scale, c.steps, c.lo, c.hi), c.expected,
                    std::abs(c.expected) * 1e-12)
            << c.scale << " " << c.steps;
}

TEST(CanvasTables, GridLevelsOfDetailAndSpacingStepUp) {
    struct Lod {
        double base, current, expected;
    };
    for (const Lod& c : std::vector<Lod>{{1, 1, 2},
                                         {1, 2, 5},
                                         {1, 5, 10},
                                         {1, 15, 20},
                                         {0, 150, 200},
                                         {10, 5, 10},
                                         {1, 1e12, 1e9},
                                         {1, std::numeric_limits<double>::infinity(), 1}})
        EXPECT_DOUBLE_EQ(ov::nextGridLodSpacing(c.base, c.current), c.expected) << c.base << " " << c.current;
    for (const auto& [in, out] : std::vector<std::pair<double, double>>{
             {0.5, 1}, {1, 10}, {10, 100}, {99, 100}, {100, 1000}, {150, 1000}, {1e9, 1e9}, {NAN, 1}})
        EXPECT_DOUBLE_EQ(ov::gridSpacingStepUp(in), out) << in;
}

TEST(CanvasTables, HatchStride) {
    const Aabb2 fivePixels{0, 0, 5, 1};
    const Aabb2 hundredPixels{0, 0, 100, 40};
    EXPECT_EQ(ov::viewportHatchStride(fivePixels, 1.0, 1000, false), 0u);
    EXPECT_EQ(ov::viewportHatchStride(hundredPixels, 1.0, 1000, false), 5u);  // budget 200
    EXPECT_EQ(ov::viewportHatchStride(hundredPixels, 1.0, 10, false), 1u);
    EXPECT_EQ(ov::viewportHatchStride(hundredPixels, 1.0, 1000, true), 1u);
    EXPECT_EQ(ov::viewportHatchStride(Aabb2{}, 1.0, 1000, false), 1u);
    EXPECT_EQ(ov::viewportHatchStride(Aabb2{0, 0, 1e6, 1e6}, 1.0, 100000, false), 49u);  // budget 2048
    EXPECT_EQ(ov::viewportHatchStride(Aabb2{0, 0, 10, 10}, 1.0, 1000, false), 21u);      // budget floor 48
}

// A family whose lines would lie under four pixels apart keeps every k-th line, so a dense pattern seen from
// far reads as hatching and not as a solid fill; one wide enough apart, or with no spacing, is left alone.
TEST(CanvasTables, DenseHatchFamiliesAreThinnedToFourPixels) {
    const double diagonal = std::sqrt(0.5), kPi = std::acos(-1.0);
    struct Case {
        double angle;
        Vec2 offset;
        double pixelsPerUnit;
        bool thinned;
        double gapPixels;  // across the lines afterwards
    };
    const Case cases[] = {
        {kPi / 4, {-3.175 * diagonal, 3.175 * diagonal}, 0.5, true, 3 * 3.175 * 0.5},  // ANSI31 from far: 1.6 px
        {0, {1.5, 1}, 1.0, true, 4},                                                   // 1 px apart, shifted along
        {kPi / 4, {-3.175 * diagonal, 3.175 * diagonal}, 10, false, 31.75},            // near: kept
        {0, {5, 0}, 1.0, false, 0},                                                    // no spacing across
        {0, {0, 1}, 0.0, false, 0},                                                    // no scale yet
    };
    for (const Case& c : cases) {
        std::vector<HatchPatternLineDef> families{{c.angle, {0, 0}, c.offset, {}}};
        EXPECT_EQ(ov::thinHatchFamilies(families, c.pixelsPerUnit), c.thinned) << c.pixelsPerUnit;
        const Vec2 o = families[0].offset;
        const double gap = std::fabs(-o.x * std::sin(c.angle) + o.y * std::cos(c.angle)) * c.pixelsPerUnit;
        EXPECT_NEAR(gap, c.gapPixels, 1e-9) << c.pixelsPerUnit;
        if (c.thinned) {
            EXPECT_GE(gap, ov::kHatchMinPixels);
        }
    }
}

std::array<Vec2, 4> cornersOf(double x0, double y0, double x1, double y1) {
    return {Vec2{x0, y1}, Vec2{x1, y1}, Vec2{x0, y0}, Vec2{x1, y0}};
}

TEST(CanvasTables, RectangularGridPlan) {
    // Spacing 1 at scale 1: 1 → 2 → 5 → 10 → 20 pixels; majors stay on multiples of 10 units.
    const auto plan = ov::ui_common::makeRectangularViewportGridPlan(cornersOf(0, 0, 200, 100), {0, 0}, 0, 1, 1);
    EXPECT_DOUBLE_EQ(plan.displaySpacing, 20);
    EXPECT_DOUBLE_EQ(plan.baseSpacing, 1);
    ASSERT_EQ(plan.lines.size(), 11u + 6u);
    EXPECT_DOUBLE_EQ(plan.lines[1].start.x, 20);
    EXPECT_TRUE(plan.lines[1].major);
    EXPECT_DOUBLE_EQ(plan.lines[1].start.y, -20);
    EXPECT_DOUBLE_EQ(plan.lines[1].end.y, 120);
    // At an extreme zoom-out the line budget holds.
    for (double scale : {1e-12, 1e-6, 1e-3, 1.0, 1e4}) {
        const auto huge =
            ov::ui_common::makeRectangularViewportGridPlan(cornersOf(-1e15, -1e15, 1e15, 1e15), {0, 0}, 0.3, 1, scale);
        EXPECT_LE(huge.lines.size(), 512u) << scale;
    }
    // A rotated plane: lines run along the plane's axes.
    const auto turned =
        ov::ui_common::makeRectangularViewportGridPlan(cornersOf(-50, -50, 50, 50), {0, 0}, std::acos(-1) / 2, 10, 2);
    ASSERT_FALSE(turned.lines.empty());
    EXPECT_NEAR(turned.lines[0].start.y, turned.lines[0].end.y, 1e-9);  // constant along = constant world y
    // Degenerate views draw nothing.
    EXPECT_TRUE(ov::ui_common::makeRectangularViewportGridPlan(cornersOf(NAN, 0, 1, 1), {0, 0}, 0, 1, 1).lines.empty());
}

TEST(CanvasTables, PolarGridPlanSpokesRingsAndBudget) {
    const auto corners = cornersOf(-100, -100, 100, 100);
    struct Spokes {
        double increment, step;
        std::size_t count;
    };
    for (const Spokes& c : std::vector<Spokes>{{1, 5, 72}, {NAN, 15, 24}, {0, 15, 24}, {360, 180, 2}, {15, 15, 24}}) {
        const auto plan = ov::ui_common::makePolarViewportGridPlan(corners, {0, 0}, 0, 10, 1, c.increment, 12, 4096);
        EXPECT_DOUBLE_EQ(plan.spokeStep, c.step) << c.increment;
        std::size_t spokes = 0;
        for (const auto& line : plan.lines)
            if (line.start == Vec2{0, 0}) ++spokes;
        EXPECT_EQ(spokes, c.count) << c.increment;
    }
    // Origin inside the view: rings from k = 1; spokes at 0, 90, 180, 270 degrees are major.
    const auto plan = ov::ui_common::makePolarViewportGridPlan(corners, {0, 0}, 0, 10, 1, 15, 12, 4096);
    EXPECT_TRUE(plan.polar);
    EXPECT_DOUBLE_EQ(plan.displaySpacing, 20);  // 10 units at 1 px < 12 px
    EXPECT_TRUE(plan.lines[0].major);
    EXPECT_FALSE(plan.lines[1].major);
    EXPECT_TRUE(plan.lines[6].major);
    const Vec2 ring = plan.lines[24].start;
    EXPECT_NEAR(std::hypot(ring.x, ring.y), 20.0, 1e-9);
    // Origin far outside: the first ring sits near the view's nearest edge.
    const auto far = ov::ui_common::makePolarViewportGridPlan(corners, {10000, 0}, 0, 10, 1, 15, 12, 4096);
    double nearest = 1e300;
    for (const auto& line : far.lines)
        if (!(line.start == Vec2{10000, 0}))
            nearest = std::min(nearest, std::hypot(line.start.x - 10000, line.start.y));
    EXPECT_GT(nearest, 9000.0);
    // Extreme zooms keep the 4096-line budget; fewer than 32 allowed lines draw nothing.
    for (double scale : {1e-9, 1e-3, 1.0, 1e3, 1e6}) {
        const auto p = ov::ui_common::makePolarViewportGridPlan(cornersOf(-1e9, -1e9, 1e9, 1e9), {0, 0}, 0, 1e-4, scale,
                                                                0.1, 12, 4096);
        EXPECT_LE(p.lines.size(), 4096u) << scale;
    }
    EXPECT_TRUE(ov::ui_common::makePolarViewportGridPlan(corners, {0, 0}, 0, 10, 1, 15, 12, 31).lines.empty());
    EXPECT_TRUE(ov::ui_common::makePolarViewportGridPlan(corners, {0, 0}, 0, 10, 0, 15, 12, 4096).lines.empty());
}

TEST(CanvasTables, CadFontFamily) {
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"", "sans"},
             {"C:\\Fonts\\romans.shx", "sans"},
             {"/usr/share/fonts/DejaVuSans.ttf", "DejaVuSans"},
             {"  Arial  ", "Arial"},
             {"Arial.TTF", "Arial"},
             {"fonts/", "sans"},
             {".ttf", "sans"},
             {std::string(129, 'a'), "sans"},
             {std::string(128, 'a'), std::string(128, 'a')},
             {"\tNoto\tSans ", "sans"},
             {"Noto Sans CJK KR", "Noto Sans CJK KR"},
             {"ROMANS.SHX", "sans"},
             {"x.otf", "x"},
             {"y.ttc", "y"},
         })
        EXPECT_EQ(ov::linux_ui::cad_text::family(in), out) << in;
}

// The batch map gives every point the pixel the point-by-point map gives it: halves either side of zero on
// both axes, the clamp's edges, values far out and not finite, at whole and half-pixel origins and odd
// scales, for batches of every length (the vector kernel takes two points a step, the rest one by one).
TEST(CanvasTables, BatchMapGivesEveryPointItsOwnPixel) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Vec2> points{
        {0.5, 0.5},          {-0.5, -0.5},        {-800.5, 500.5},     {1.5, -2.5},  {-0.0, 0.0}, {31959.5, -32259.5},
        {31960.0, 32260.0},  {-32560.4999, 0},    {1e300, -1e300},     {inf, 3},     {3, -inf},   {nan, nan},
        {DBL_MAX, -DBL_MAX}, {DBL_MIN, 4.9e-324}, {12345.678, -0.499}, {1e-17, 7.25}};
    std::uint32_t seed = 7;
    for (int i = 0; i < 301; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double a = static_cast<double>(seed >> 8) / 65536.0 - 128.0;
        seed = seed * 1664525u + 1013904223u;
        points.push_back({a * 37.0, static_cast<double>(seed >> 4) / 1024.0 - 2e5});
    }
    struct View {
        Rect canvas;
        double scale;
        Vec2 centre;
    };
    for (const View& v : {View{{0, 0, 1600, 1000}, 1.0, {0, 0}}, View{{13, 7, 1601, 999}, 0.37, {-4.25, 1e3}},
                          View{{0, 0, 640, 480}, 123.456, {0.1, -0.2}}, View{{0, 0, 100, 100}, 0.0, {0, 0}},
                          View{{0, 0, 100, 100}, 1.0, {nan, 0}}, View{{0, 0, 100, 100}, 2.0, {0, inf}}}) {
        SCOPED_TRACE(v.scale);
        const ov::ui_common::ScreenMap map(v.canvas, v.scale, v.centre);
        for (const std::size_t count :
             {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, points.size()}) {
            std::vector<std::pair<int, int>> out(count + 1, {-1, -1});
            map.mapAll(std::span<const Vec2>(points.data(), count), out.data());
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(out[i], map(points[i])) << "point " << i << " of " << count;
            EXPECT_EQ(out[count], std::make_pair(-1, -1));  // nothing written past the batch
        }
    }
    // The halves themselves, at the whole-pixel origin (800, 500): away from zero on either side of it.
    const ov::ui_common::ScreenMap plain(Rect{0, 0, 1600, 1000}, 1.0, {0, 0});
    std::vector<std::pair<int, int>> out(4);
    plain.mapAll(std::span<const Vec2>(points.data(), 4), out.data());
    EXPECT_EQ(out[0], std::make_pair(801, 500));
    EXPECT_EQ(out[1], std::make_pair(800, 501));
    EXPECT_EQ(out[2], std::make_pair(-1, -1));
    EXPECT_EQ(out[3], std::make_pair(802, 503));
}

using CanvasView = AppOnXvfb;

TEST_F(CanvasView, MapsClampFarPointsAndZeroNonFiniteOnes) {
    app->canvasState.viewCenter = {0, 0};
    app->canvasState.zoom = 1.0;
    const Rect r = app->canvas.activeCanvas();
    const int cx = static_cast<int>(std::lround(r.x + r.width * 0.5));
    const int cy = static_cast<int>(std::lround(r.y + r.height * 0.5));
    EXPECT_EQ(app->canvas.worldToScreen({1e9, 0}), std::make_pair(32760, cy));
    EXPECT_EQ(app->canvas.worldToScreen({-1e9, -1e9}), std::make_pair(-32760, 32760));
    EXPECT_EQ(app->canvas.worldToScreen({std::numeric_limits<double>::quiet_NaN(), 0}), std::make_pair(0, cy));
    EXPECT_EQ(app->canvas.worldToScreen({0, std::numeric_limits<double>::infinity()}), std::make_pair(cx, 0));
    app->canvasState.zoom = 0.0;
    EXPECT_EQ(app->canvas.worldToScreen({5, 5}), std::make_pair(0, 0));
    app->canvasState.zoom = 2.0;
    app->canvasState.viewCenter = {10, 20};
    const Vec2 back = app->canvas.screenToWorld(app->canvas.worldToScreen({13, 17}).first,
                                                app->canvas.worldToScreen({13, 17}).second);
    EXPECT_NEAR(back.x, 13, 0.5);
    EXPECT_NEAR(back.y, 17, 0.5);
    const InteractionViewport v = app->canvas.interactionViewport();
    EXPECT_EQ(v.scale, 2.0);
    EXPECT_EQ(v.widthPx, r.width);
    EXPECT_DOUBLE_EQ(v.visible.minX, 10 - r.width / 4.0);
    EXPECT_DOUBLE_EQ(v.visible.maxY, 20 + r.height / 4.0);
}

TEST_F(CanvasView, SplitViewPanesKeepTheirOwnViews) {
    app->canvasState.viewCenter = {5, 6};
    app->canvasState.zoom = 3.0;
    submit("SPLITVIEW");
    EXPECT_EQ(app->statusText, "SPLITVIEW VERTICAL");
    EXPECT_EQ(app->canvasState.splitMode, MultiViewMode::Vertical);
    EXPECT_EQ(app->canvasState.paneViews[1].centerX, 5);
    EXPECT_EQ(app->canvasState.paneViews[1].scale, 3.0);
    EXPECT_EQ(app->canvas.activeCanvas(), app->canvas.splitPaneRect(0));

    // A click into pane 1 makes it active; its view changes; turning the split off keeps it.
    const Rect p1 = app->canvas.splitPaneRect(1);
    app->canvas.activateSplitPane(p1.x + 10, p1.y + 10);
    EXPECT_EQ(app->canvasState.activePane, 1u);
    app->canvasState.viewCenter = {100, 200};
    app->canvasState.zoom = 0.5;
    app->canvas.activateSplitPane(app->canvas.splitPaneRect(0).x + 1, app->canvas.splitPaneRect(0).y + 1);
    EXPECT_EQ(app->canvasState.activePane, 0u);
    EXPECT_EQ(app->canvasState.viewCenter.x, 5);
    EXPECT_EQ(app->canvasState.zoom, 3.0);
    app->canvas.activateSplitPane(p1.x + 10, p1.y + 10);
    EXPECT_EQ(app->canvasState.viewCenter.x, 100);
    submit("SPLITVIEW OFF");
    EXPECT_EQ(app->statusText, "SPLITVIEW OFF");
    EXPECT_EQ(app->canvasState.splitMode, MultiViewMode::Single);
    EXPECT_EQ(app->canvasState.activePane, 0u);
    EXPECT_EQ(app->canvasState.viewCenter.y, 200);
    EXPECT_EQ(app->canvasState.zoom, 0.5);
    // ON reopens the remembered orientation; HORIZONTAL switches it.
    submit("SPLITVIEW HORIZONTAL");
    EXPECT_EQ(app->statusText, "SPLITVIEW HORIZONTAL");
    submit("SPLITVIEW OFF");
    submit("SPLITVIEW ON");
    EXPECT_EQ(app->canvasState.splitMode, MultiViewMode::Horizontal);
    submit("SPLITVIEW SIDEWAYS");
    EXPECT_EQ(app->statusText, "Usage: SPLITVIEW [ON/OFF/VERTICAL/HORIZONTAL]");
}

TEST_F(CanvasView, SplitViewIsRefusedOnASmallCanvas) {
    app->layout().canvas = Rect{app->layout().canvas.x, app->layout().canvas.y, 419, 340};
    app->paintState.metrics.scale = 1.0f;
    app->canvas.changeSplitMode(MultiViewMode::Vertical);
    EXPECT_EQ(app->statusText, "SPLITVIEW requires a larger canvas");
    EXPECT_EQ(app->canvasState.splitMode, MultiViewMode::Single);
    app->layout().canvas.width = 420;
    app->canvas.changeSplitMode(MultiViewMode::Vertical);
    EXPECT_EQ(app->canvasState.splitMode, MultiViewMode::Vertical);
}

TEST_F(CanvasView, SplitPanesShowLabelsAndTheDivider) {
    submit("SPLITVIEW VERTICAL");
    const Rect p0 = app->canvas.splitPaneRect(0), p1 = app->canvas.splitPaneRect(1);
    const Snapshot divider = grab(*app, Rect{p0.right(), p0.y + 50, p1.x - p0.right(), 1});
    ASSERT_EQ(divider.rgb.size(), 4u);
    for (std::uint32_t c : divider.rgb) EXPECT_EQ(c, rgbOf(*app, app->painter.borderColor()));
    // Each label box holds ink; the active one in the accent colour, the other muted.
    auto inkColours = [&](const Rect& pane) {
        const Rect label{pane.x + 8, pane.y + 8, 115, 23};
        const Snapshot s = grab(*app, label);
        std::set<std::uint32_t> colours;
        for (std::uint32_t c : s.rgb)
            if (c != 0x232323) colours.insert(c);
        return colours;
    };
    EXPECT_TRUE(inkColours(p0).contains(rgbOf(*app, app->paintState.accentPixel)));
    EXPECT_TRUE(inkColours(p1).contains(rgbOf(*app, app->paintState.mutedPixel)));
    EXPECT_FALSE(inkColours(p1).contains(rgbOf(*app, app->paintState.accentPixel)));
}

TEST_F(CanvasView, WheelZoomKeepsThePointersWorldPoint) {
    app->canvasState.viewCenter = {0, 0};
    app->canvasState.zoom = 1.0;
    const Rect r = app->canvas.activeCanvas();
    const int px = r.x + r.width / 4, py = r.y + r.height / 3;
    const Vec2 before = app->canvas.screenToWorld(px, py);
    app->canvasState.fitActive = true;
    app->canvas.wheelZoomAt(px, py, 1.0);
    EXPECT_DOUBLE_EQ(app->canvasState.zoom, 1.15);
    const Vec2 after = app->canvas.screenToWorld(px, py);
    EXPECT_NEAR(after.x, before.x, 1e-9);
    EXPECT_NEAR(after.y, before.y, 1e-9);
    EXPECT_FALSE(app->canvasState.fitActive);
    // Outside the canvas the wheel does nothing.
    app->canvas.wheelZoomAt(r.x - 5, py, 1.0);
    EXPECT_DOUBLE_EQ(app->canvasState.zoom, 1.15);
}

TEST_F(CanvasView, FitCentresTheDrawingAndDrawsItsRectangleInTheAccent) {
    submit("ZOOMEXTENTS");
    EXPECT_EQ(app->statusText, "No visible objects to fit");
    EXPECT_FALSE(app->canvasState.fitActive);

    // A single point: centred, 0.9 of the canvas per unit.
    Document& doc = app->document;
    doc.geometry.addPoint({7, 8}, doc.currentEntityStyle());
    submit("ZOOMEXTENTS");
    const Rect r = app->canvas.activeCanvas();
    EXPECT_EQ(app->canvasState.viewCenter, (Vec2{7, 8}));
    EXPECT_DOUBLE_EQ(app->canvasState.zoom, std::min(0.9 * r.height, 0.9 * r.width));

    doc.geometry.addLine({0, 0}, {100, 50}, doc.currentEntityStyle());
    submit("ZOOMEXTENTS");
    EXPECT_EQ(app->statusText, "Zoom extents + drawing bounds");
    EXPECT_TRUE(app->canvasState.fitActive);
    EXPECT_DOUBLE_EQ(app->canvasState.zoom, std::min(r.height * 0.9 / 50, r.width * 0.9 / 100));
    const auto [x0, y0] = app->canvas.worldToScreen({0, 50});
    const auto [x1, y1] = app->canvas.worldToScreen({100, 0});
    const std::uint32_t accentRgb = rgbOf(*app, app->paintState.accentPixel);
    EXPECT_EQ(probe(*app, (x0 + x1) / 2, y0), accentRgb);      // top edge
    EXPECT_EQ(probe(*app, x0, (y0 + y1) / 2 + 7), accentRgb);  // left edge, off the diagonal line
    EXPECT_EQ(probe(*app, (x0 + x1) / 2, y1), accentRgb);      // bottom edge
}

}  // namespace
}  // namespace ov::app_test
