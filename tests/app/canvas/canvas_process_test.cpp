// The real Orvaline program showing a drawing: a .ovbin written here with the store and file APIs, opened
// from the command line, read back from screenshots at points computed from the view the program fits;
// then xdotool turns the wheel over the canvas and double-clicks the middle button to fit the view. A drawing of
// 200k entities takes typed lines, gives each back on Ctrl+Z and repaints at a wheel notch, and a drag pans its picture
// before the release.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "app/kit/theme.h"
#include "app/kit/ui_settings.h"
#include "app/kit/window_layout.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "core/document/view_fitting.h"
#include "drawing_pictures.h"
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
    // Drawn in the default dimension settings (a drawing file keeps none): its 250-unit text stays below y = 0.
    doc.geometry.addDimension({0, -400}, {150, -400}, {0, -350}, colored(0xFF80FF));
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

// How many pixels of the rectangle differ between two shots of the same size.
std::size_t differing(const Shot& a, const Shot& b, const Rect& r) {
    std::size_t n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

TEST_F(CanvasProcess, ABigDrawingGivesBackEachTypedLineRepaintsAtAWheelNotchAndPansDuringADrag) {
    // 200k lines, polylines and texts from anywhere to anywhere in a 100 m square.
    Document doc;
    std::mt19937_64 rng(200000);
    std::uniform_real_distribution<double> coord(0.0, 100000.0);
    const EntityStyle style = colored(0x808080);
    for (int i = 0; i < 200000; ++i) {
        const Vec2 p{coord(rng), coord(rng)};
        if (i % 10 < 6) {
            doc.geometry.addLine(p, {coord(rng), coord(rng)}, style);
        } else if (i % 10 < 8) {
            const std::vector<PolylineVertex> v{
                {p, 0.4, 0, 0}, {{coord(rng), coord(rng)}, 0, 0, 0}, {{coord(rng), coord(rng)}, 0, 0, 0}};
            doc.geometry.addPolyline(v, false, style);
        } else {
            doc.geometry.addText(p, "Room " + std::to_string(i), 250.0, 0.0, style);
        }
    }
    const std::filesystem::path file = home.path() / "big.ovbin";
    std::string error;
    ASSERT_TRUE(BinaryFormat::save(doc, file, &error)) << error;

    auto env = environment();
    env["ORVALINE_STARTUP_TRACE"] = "1";
    env["ORVALINE_STATUS_TRACE"] = "1";
    env["LANG"] = "C.UTF-8";
    ov::testing::Child gui({ORVALINE_GUI_PATH, file.string()}, env);
    ASSERT_TRUE(gui.waitForError("[Orvaline status] Opened big.ovbin", std::chrono::seconds(120))) << gui.err();
    const unsigned long id = tracedWindowId(gui.err());
    ASSERT_NE(id, 0u);
    const Rect c = defaultWindowLayout(server.name()).canvas;
    // The pointer off the canvas: no cursor or snap marker in the shots.
    xdotool({"windowfocus", "--sync", std::to_string(id)});
    xdotool({"mousemove", "--window", std::to_string(id), "2", "2"});
    const auto traced = [&](const std::string& line) {
        const std::string err = gui.err();
        int n = 0;
        for (std::size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++n;
        return n;
    };
    const auto statusCount = [&](const std::string& text) { return traced("[Orvaline status] " + text); };
    const auto waitStatus = [&](const std::string& text, int count) {
        for (int i = 0; i < 1200 && statusCount(text) < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return statusCount(text) >= count;
    };
    // Shots until two in a row agree on the canvas: the frame the last input caused is on the screen.
    const auto settled = [&] {
        Shot last = shoot(id);
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Shot next = shoot(id);
            if (next.width == last.width && next.width > 0 && differing(last, next, c) == 0) return next;
            last = std::move(next);
        }
        return last;
    };
    // The opened drawing is painted between events: on a slow machine two equal shots may come while that
    // picture is still under way, so the still picture is taken once its exact scene is traced.
    ASSERT_TRUE(ov::testing::eventually([&] { return traced("[Orvaline frame] scene ") > 0; },
                                        std::chrono::milliseconds(50), std::chrono::seconds(120)))
        << gui.err();
    const Shot before = settled();
    ASSERT_GT(before.width, c.x + c.width);
    const auto type = [&](const std::string& text) {
        xdotool({"type", "--delay", "20", text});
        xdotool({"key", "Return"});
    };
    const std::vector<std::pair<std::string, std::string>> lines{
        {"10000,10000", "90000,20000"}, {"90000,20000", "50000,90000"}, {"50000,90000", "10000,10000"}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        type("LINE");
        type(lines[i].first);
        type(lines[i].second);
        xdotool({"key", "Return"});
        ASSERT_TRUE(waitStatus("LINE finished", static_cast<int>(i + 1))) << gui.err();
    }
    const Shot drawn = settled();
    ASSERT_EQ(drawn.width, before.width);
    EXPECT_GT(differing(before, drawn, c), 300u);  // three long lines across the view
    // Each Ctrl+Z gives one line back, the last first, until the drawing is as it was opened.
    // The opened drawing is revision 1, each line one more.
    for (int i = 1; i <= 3; ++i) {
        xdotool({"key", "ctrl+z"});
        ASSERT_TRUE(waitStatus("UNDO compiled revision #" + std::to_string(4 - i) + " | ", 1)) << gui.err();
    }
    EXPECT_EQ(statusCount("UNDO compiled revision #1 | Opened: big.ovbin"), 1) << gui.err();
    const Shot undone = settled();
    ASSERT_EQ(undone.width, before.width);
    EXPECT_LE(differing(before, undone, c), static_cast<std::size_t>(c.width * c.height / 1000))
        << "a line stays on screen";

    // A wheel notch over the canvas shows the new view at once (the status trace gives its time).
    xdotool({"mousemove", "--window", std::to_string(id), std::to_string(c.x + c.width / 2),
             std::to_string(c.y + c.height / 2)});
    const Shot under = settled();
    const int scenesBeforeNotch = traced("[Orvaline frame] scene ");
    xdotool({"click", "4"});
    ASSERT_TRUE(gui.waitForError("[Orvaline frame] button 4 ")) << gui.err();
    const Shot zoomed = shoot(id);
    ASSERT_EQ(zoomed.width, under.width);
    EXPECT_GT(differing(under, zoomed, c), static_cast<std::size_t>(c.width * c.height / 100));
    std::smatch m;
    const std::string err = gui.err();
    ASSERT_TRUE(std::regex_search(err, m, std::regex(R"(\[Orvaline frame\] button 4 ([0-9.]+) ms)")));
    RecordProperty("wheel_frame_ms", m[1].str());
    std::printf("wheel notch to frame at 200k entities: %s ms\n", m[1].str().c_str());

    // A middle-button drag moves the picture while the button is still held: the kept scene shown moved by
    // the drag, its exact one painted between events (a scene frame traced) rather than the whole scene
    // painted at each step.
    // The still picture is the exact one of the zoomed view, painted between events after the notch: on a
    // slow machine two equal shots may come while it is still under way.
    const auto scenes = [&] { return traced("[Orvaline frame] scene "); };
    (void)ov::testing::eventually([&] { return scenes() > scenesBeforeNotch; });
    const Shot still = settled();
    const int scenesBefore = scenes();
    const int cx = c.x + c.width / 2, cy = c.y + c.height / 2, drag = 120;
    xdotool({"mousedown", "2"});
    for (int step = 1; step <= 4; ++step)
        xdotool(
            {"mousemove", "--window", std::to_string(id), std::to_string(cx + step * drag / 4), std::to_string(cy)});
    // The inner part of the canvas, away from the pointer's cross: where the still picture, moved, is seen.
    const Rect inner{c.x + drag + 10, c.y + 10, c.width - drag - 20, c.height / 2 - 40};
    const auto movedAway = [&](const Shot& s) {
        std::size_t same = 0, unmoved = 0;
        for (int y = inner.y; y < inner.y + inner.height; ++y)
            for (int x = inner.x; x < inner.x + inner.width; ++x) {
                same += s.at(x, y) == still.at(x - drag, y);
                unmoved += s.at(x, y) != still.at(x, y);
            }
        const std::size_t area = static_cast<std::size_t>(inner.width) * static_cast<std::size_t>(inner.height);
        return same > area * 98 / 100 && unmoved > area / 100;
    };
    Shot during;
    const bool moved = ov::testing::eventually([&] {
        during = shoot(id);
        return during.width == still.width && movedAway(during);
    });
    const bool exactFollowed = ov::testing::eventually([&] { return scenes() > scenesBefore; });
    xdotool({"mouseup", "2"});
    EXPECT_TRUE(moved) << "the picture did not follow the drag before the release";
    EXPECT_TRUE(exactFollowed) << gui.err();

    requestWindowClose(server.name(), id);
    // The changed drawing asks before closing: D discards. D is pressed until the window has gone, since the
    // prompt shows no status line to wait for; a D typed before it opens only lands on the command line.
    ov::testing::eventually(
        [&] {
            if (gui.exited()) return true;
            xdotool({"key", "--window", std::to_string(id), "d"});
            return false;
        },
        std::chrono::milliseconds(200));
    EXPECT_EQ(gui.wait(), 0);
}

}  // namespace
}  // namespace ov::app_test

namespace ov::app_test {
namespace {

// The program opens a DXF of every kind of dimension and shows it as ezdxf's drawing add-on draws it: the
// screenshot's canvas, fitted as the program fits a drawing it opens, compared by ink.
TEST_F(CanvasProcess, TheProgramShowsDimensionsAsEzdxfDrawsThem) {
    const std::filesystem::path file = home.path() / "dimensions.dxf";
    std::filesystem::copy_file(std::filesystem::path(ORV_TEST_DATA_DIR) / "ink" / "dimensions.dxf", file);
    Document doc;
    std::string error;
    ASSERT_TRUE(importDrawing(file, doc, &error)) << error;
    const std::optional<Aabb2> box = visibleGeometryBoundsImpl(doc, false);
    ASSERT_TRUE(box);
    const Rect c = defaultWindowLayout(server.name()).canvas;
    const double scale = std::min(0.9 * c.width / (box->maxX - box->minX), 0.9 * c.height / (box->maxY - box->minY));
    const Vec2 centre{(box->minX + box->maxX) * 0.5, (box->minY + box->maxY) * 0.5};
    const testing::InkWindow window{centre.x - c.width / (2 * scale),
                                    centre.y - c.height / (2 * scale),
                                    centre.x + c.width / (2 * scale),
                                    centre.y + c.height / (2 * scale),
                                    c.width,
                                    c.height};

    auto env = environment();
    env["ORVALINE_STARTUP_TRACE"] = "1";
    ov::testing::Child gui({ORVALINE_GUI_PATH, file.string()}, env);
    ASSERT_TRUE(gui.waitForError("event.map-notify")) << gui.err();
    std::smatch m;
    const std::string err = gui.err();
    ASSERT_TRUE(std::regex_search(err, m, std::regex("stage=first-frame id=0x([0-9a-f]+)")));
    const unsigned long id = std::stoul(m[1].str(), nullptr, 16);
    // The import runs in the background and ends with a notice over the canvas's corner, which the user
    // closes (its Close button, as the notice lays it out at UI scale 1); the canvas is read once the
    // drawing is on it and stays as it is.
    const View v{c, centre, scale};
    const auto [lx, ly] = v.map({50, 0});  // on the dimensioned line
    const int noticeWidth = std::min(320, c.width - 28), button = (noticeWidth - 32) / 2;
    const int closeX = c.right() - 14 - noticeWidth + 12 + button + 8 + button / 2, closeY = c.bottom() - 14 - 35 + 13;
    Shot shot, before;
    for (int i = 0; i < 200; ++i) {
        shot = shoot(id);
        const bool drawn = shot.width > closeX && shot.at(lx, ly) != 0x232323u;
        if (drawn && shot.at(closeX, closeY) != 0x232323u) {
            xdotool({"mousemove", "--window", std::to_string(id), std::to_string(closeX), std::to_string(closeY)});
            xdotool({"click", "1"});
        } else if (drawn && shot.rgb == before.rgb) {
            break;
        }
        before = shot;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(shot.width, c.right());
    std::vector<unsigned char> ink;
    for (int y = c.y; y < c.bottom(); ++y)
        for (int x = c.x; x < c.right(); ++x) {
            const std::uint32_t p = shot.at(x, y);
            const unsigned char value = p == 0x232323u || p == 0x4E4E4Eu ? 255 : 0;  // canvas or snap lattice
            ink.insert(ink.end(), {value, value, value});
        }
    ASSERT_TRUE(ov::linux_ui::writeReviewPng(home.path() / "screen.png", static_cast<unsigned>(c.width),
                                             static_cast<unsigned>(c.height), ink, &error))
        << error;
    ASSERT_TRUE(testing::renderDxfReference(file, window, home.path() / "reference.png"));
    const testing::InkScore score = testing::compareInk(home.path() / "reference.png", home.path() / "screen.png");
    EXPECT_GE(score.f1, 0.9) << score.output;
}

}  // namespace
}  // namespace ov::app_test
