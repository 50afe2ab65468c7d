// The real Orvaline program showing a drawing: a .ovbin written here with the store and file APIs, opened
// from the command line, read back from screenshots at points computed from the view the program fits;
// then xdotool turns the wheel over the canvas and double-clicks the middle button to fit the view.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <sstream>
#include <thread>

#include "app/kit/theme.h"
#include "app/kit/ui_settings.h"
#include "app/kit/window_layout.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "core/document/view_fitting.h"
#include "gui_process.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {
namespace {

using Shot = ov::testing::WindowShot;

// The canvas's view as the program computes it: pixels per unit around a centre, y up.
struct View {
    Rect canvas;
    Vec2 center;
    double scale = 1.0;
    std::pair<int, int> map(Vec2 w) const {
        return {static_cast<int>(std::lround((w.x - center.x) * scale + (canvas.width * 0.5 + canvas.x))),
                static_cast<int>(std::lround((canvas.height * 0.5 + canvas.y) - (w.y - center.y) * scale))};
    }
};

EntityStyle colored(std::uint32_t rgb, std::uint32_t layer = 0) {
    EntityStyle s;
    s.color = rgb;
    s.layer = layer;
    s.flags = 0;
    return s;
}

class CanvasProcess : public GuiProcess {
protected:
    CanvasProcess() { startInSetUp = false; }
    Shot shoot(unsigned long id) const { return ov::testing::shootWindow(id, environment()); }
    // Screenshots until the pixel has the colour (the program paints on its own clock); the last one.
    Shot waitFor(unsigned long id, std::pair<int, int> p, std::uint32_t colour) const {
        Shot s;
        ov::testing::eventually(
            [&] {
                s = shoot(id);
                return s.width > p.first && s.height > p.second && s.at(p.first, p.second) == colour;
            },
            std::chrono::milliseconds(50), std::chrono::seconds(60), 100);
        return s;
    }
};

TEST_F(CanvasProcess, TheProgramShowsADrawingAndFitsItWithTheMiddleButton) {
    // The drawing: a line, a wide polyline, a point, a hatched surface, a translucent fill, a block twice.
    Document doc;
    doc.geometry.addLine({0, 0}, {400, 0}, colored(0xFF0000));
    const std::vector<PolylineVertex> band{{{0, 100}, 0, 20, 20}, {{400, 100}, 0, 20, 20}};
    doc.geometry.addPolyline(band, false, colored(0x00FF00));
    doc.geometry.addPoint({200, 200}, colored(0x00FFFF));
    const std::vector<PolylineVertex> arc{{{0, 200}, 1.0, 0, 0}, {{100, 200}, 0, 0, 0}};  // a half circle, below
    doc.geometry.addPolyline(arc, false, colored(0x0000FF));
    SplineData spline;
    spline.degree = 2;
    spline.controlPoints = {{300, 150}, {350, 250}, {400, 150}};
    spline.knots = {0, 0, 0, 1, 1, 1};
    spline.weights = {1, 1, 1};
    doc.geometry.addSpline(spline, colored(0xFFFF00));
    doc.geometry.addDimension({0, -100}, {200, -100}, {0, -50}, colored(0xFF80FF));
    doc.geometry.addText({300, -100}, "HH", 40, 0, colored(0xFFA0A0));
    SurfaceAppearance hatch;
    hatch.kind = 4;
    hatch.hatchSegments = {{{500, 50}, {600, 50}}};
    doc.geometry.addSurface({{{500, 0}, {600, 0}, {600, 100}, {500, 100}}}, colored(0x80FF80), hatch);
    const std::uint32_t dud = doc.layers.create("DUD_RUDEZAV_").value();
    SurfaceAppearance solid;
    solid.kind = 1;
    solid.baseColor = 0x0000FF;
    solid.materialParams[0] = 0.5;
    doc.geometry.addSurface({{{500, 200}, {600, 200}, {600, 300}, {500, 300}}}, colored(0xFFFFFF, dud), solid);
    EntityStyle member = colored(0xFFFF00);
    member.flags = style_flags::kComponentOnly;
    const std::vector<std::uint64_t> ids{doc.geometry.addLine({0, 0}, {50, 0}, member)};
    const std::uint32_t def = doc.blocks.define("B", ids, doc.geometry, -1.0f);
    doc.blocks.instantiate(def, {{0, 300}, {1, 0}, {0, 1}}, 0, 0, "");
    doc.blocks.instantiate(def, {{200, 300}, {1, 0}, {0, 1}}, 0, 0, "");
    const std::filesystem::path file = home / "canvas.ovbin";
    std::string error;
    ASSERT_TRUE(BinaryFormat::save(doc, file, &error)) << error;
    Document loaded;
    ASSERT_TRUE(BinaryFormat::load(loaded, file, &error)) << error;
    const std::optional<Aabb2> box = visibleGeometryBoundsImpl(loaded, false);
    ASSERT_TRUE(box);

    // The view the program fits on opening, from its own layout.
    const Rect c = defaultWindowLayout(server.name()).canvas;
    View v{c,
           {(box->minX + box->maxX) * 0.5, (box->minY + box->maxY) * 0.5},
           std::min(0.9 * c.width / (box->maxX - box->minX), 0.9 * c.height / (box->maxY - box->minY))};

    start({file.string()});

    Shot shot = waitFor(id, v.map({200, 0}), 0xFF0000);
    EXPECT_EQ(shot.at(v.map({200, 0}).first, v.map({200, 0}).second), 0xFF0000u);  // line
    const auto bandPoint = v.map({200, 100});
    EXPECT_EQ(shot.at(bandPoint.first, bandPoint.second + 3), 0x00FF00u);  // wide polyline, filled
    const auto point = v.map({200, 200});
    EXPECT_EQ(shot.at(point.first - 2, point.second), 0x00FFFFu);                    // point cross
    EXPECT_EQ(shot.at(v.map({550, 50}).first, v.map({550, 50}).second), 0x80FF80u);  // hatch line
    // Empty canvas: its colour or the snap lattice's.
    auto empty = [&](std::pair<int, int> p) {
        const std::uint32_t c = shot.at(p.first, p.second);
        return c == 0x232323u || c == 0x4E4E4Eu;
    };
    EXPECT_TRUE(empty(v.map({550, 75})));  // between hatch lines
    const std::uint32_t blend = shot.at(v.map({550, 250}).first, v.map({550, 250}).second);
    EXPECT_NEAR(static_cast<int>(blend & 0xFF), 0x91, 2);  // translucent blue
    EXPECT_NEAR(static_cast<int>(blend >> 16), 0x12, 2);
    EXPECT_EQ(shot.at(v.map({25, 300}).first, v.map({25, 300}).second), 0xFFFF00u);    // first instance
    EXPECT_EQ(shot.at(v.map({225, 300}).first, v.map({225, 300}).second), 0xFFFF00u);  // second instance
    EXPECT_TRUE(empty(v.map({125, 300})));                                             // between them

    // A middle double click fits the same view and frames the bounds in the accent colour.
    const std::uint32_t accent = ov::ui_common::kLightPalette[ov::ui_common::slot(ov::ui_common::ThemeSlot::Accent)];
    const auto topEdge = v.map({450, box->maxY});
    xdotool({"mousemove", "--window", std::to_string(id), std::to_string(c.x + 40), std::to_string(c.y + 40)});
    xdotool({"click", "--repeat", "2", "--delay", "80", "2"});
    shot = waitFor(id, topEdge, accent);
    EXPECT_EQ(shot.at(topEdge.first, topEdge.second), accent);

    // One wheel notch up over the canvas zooms 1.15 times about the pointer.
    const int px = c.x + c.width / 3, py = c.y + c.height / 2;
    xdotool({"mousemove", "--window", std::to_string(id), std::to_string(px), std::to_string(py)});
    xdotool({"click", "4"});
    const Vec2 under{(px - (c.x + c.width * 0.5)) / v.scale + v.center.x,
                     v.center.y - (py - (c.y + c.height * 0.5)) / v.scale};
    View zoomed = v;
    zoomed.scale = v.scale * 1.15;
    zoomed.center = {under.x - (px - (c.x + c.width * 0.5)) / zoomed.scale,
                     under.y + (py - (c.y + c.height * 0.5)) / zoomed.scale};
    const auto moved = zoomed.map({300, 0});
    shot = waitFor(id, moved, 0xFF0000);
    EXPECT_EQ(shot.at(moved.first, moved.second), 0xFF0000u);
    const auto pointAfter = zoomed.map({200, 200});
    EXPECT_EQ(shot.at(pointAfter.first - 2, pointAfter.second), 0x00FFFFu);
}

}  // namespace
}  // namespace ov::app_test
