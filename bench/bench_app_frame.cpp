// The GUI's frame and start-up costs on a private X server (Xvfb, 1920 × 1080 × 24) with the window at the
// screen's size: a frame that reuses the cached scene against a frame that paints the scene in full, each with
// the chrome at rest (no flyout, popup or sheet; the properties page) and with all of it up (the FILE and Output
// flyouts, the notice popup, the expanded shortcut sheet, 40 layer rows), the OrvaGit compare frame (two
// versions of a 2000-line drawing side by side) beside the bare canvas frame of that drawing, the steps of a user
// on the mixed drawings of make_synthetic_dxf.py at 2k to 1M entities sent as X events through the program's own
// event loop (a wheel notch and its exact scene beside a bare XDrawLine loop of the lines that view shows, a step
// of a pan drag, a typed LINE point, one typed while the exact scene is being painted until its segment shows in
// the window and many typed during one unfinished exact scene, Ctrl+Z after a line, and the first steps after
// opening), full frames of a 200,000-entity drawing with text imported from DXF (fitted, and a
// detail window of a few hundred texts), the time from the start of the Orvaline program to its
// "event-loop.ready" trace line, and the memory the window holds after its first picture of a mixed drawing
// opened from its DXF beside the peak of orvaline_cli importing the same file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/app.h"
#include "bench_drawings.h"
#include "core/document/binary_format.h"
#include "import/dwg/dwg_import.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"
#include "test_support/xvfb_server.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

struct Session {
    ov::testing::XvfbServer server;
    ov::testing::TempDir config{"orv-bench-config"};
    std::unique_ptr<App> app;

    Session() {
        ::setenv("DISPLAY", server.name().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        ::unsetenv("ORVALINE_STARTUP_TRACE");
        app = std::make_unique<App>();
        if (app->startUp(std::nullopt) != 0) throw std::runtime_error("no display");
        // A drawing in front of the canvas, inside a block being edited, so the scene has content to paint.
        ov::Document& doc = app->document;
        const auto line = doc.geometry.addLine({0, 0}, {100, 50}, doc.currentEntityStyle());
        const auto def = doc.blocks.define("B", std::vector<std::uint64_t>{line}, doc.geometry, -1.0f);
        doc.blockEditStack = {doc.blocks.instantiate(def, ov::AffineFunction2D{{0, 0}, {1, 0}, {0, 1}}, 0, 0, "")};
        for (int i = 0; i < 40; ++i) doc.layers.create("Layer " + std::to_string(i));
        app->canvasState.viewCenter = {50, 25};
        app->canvasState.zoom = 5.0;
        XResizeWindow(app->display, app->window, 1920, 1080);
        app->windowWidth = 1920;
        app->windowHeight = 1080;
        app->rebuildLayout();
        app->draw(false);
    }
    ~Session() { app->shutDown(); }
};

Session& session() {
    static Session s;
    return s;
}

// The chrome at rest, or with every flyout, popup and panel that can be up together.
void chromeUp(App& app, bool up) {
    app.chromeState.topFlyoutOpen = up ? 0 : -1;
    app.chrome.rebuildTopFlyout();
    app.chromeState.hoveredCard = up ? 7 : -1;
    app.chromeState.cardFlyoutScroll = 0;
    app.chrome.rebuildFlyout();
    app.panelsState.noticePopupOpen = up;
    app.panelsState.sheetVisible = up;
    app.panelsState.sheetOpenHeight = up ? scaled(400, app.paintState.metrics.scale) : 0;
    app.panelsState.rightPanelPage = up ? 2 : 0;
    app.panelsState.layerListFirst = 0;
    app.panels.rebuildLayerHits();
    app.draw(false);
}

void frames(benchmark::State& state, bool reuseScene, bool up) {
    App& app = *session().app;
    chromeUp(app, up);
    // Each frame is waited for until the server has drawn it.
    for (auto _ : state) {
        app.draw(reuseScene);
        XSync(app.display, False);
    }
    state.counters["layer_rows"] = static_cast<double>(app.panelsState.layerHits.size());
    chromeUp(app, false);
}

void BM_FrameReusingScene(benchmark::State& state) { frames(state, true, false); }
BENCHMARK(BM_FrameReusingScene)->Unit(benchmark::kMicrosecond);

void BM_FullFrame(benchmark::State& state) { frames(state, false, false); }
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMicrosecond);

void BM_AllChromeFrameReusingScene(benchmark::State& state) { frames(state, true, true); }
BENCHMARK(BM_AllChromeFrameReusingScene)->Unit(benchmark::kMicrosecond);

void BM_AllChromeFullFrame(benchmark::State& state) { frames(state, false, true); }
BENCHMARK(BM_AllChromeFullFrame)->Unit(benchmark::kMicrosecond);

// A 2000-line drawing: alone on the canvas, or in both viewports of the OrvaGit compare view (the sidebar open
// on its Compare page), each frame painted in full.
std::unique_ptr<ov::Document> lines2000() {
    auto doc = std::make_unique<ov::Document>();
    for (int i = 0; i < 2000; ++i)
        doc->geometry.addLine({0.0, i * 0.05}, {100.0, 100.0 - i * 0.05}, doc->currentEntityStyle());
    return doc;
}

void drawingFrames(benchmark::State& state, bool compare) {
    App& app = *session().app;
    chromeUp(app, false);
    ov::Document kept = std::move(app.document);
    app.document = std::move(*lines2000());
    if (compare) {
        auto session = std::make_unique<ov::orvagit::CompareSession>();
        session->drawingPath = "plan.ovbin";
        for (ov::orvagit::CompareSide& side : session->sides) {
            side.commit = std::string(64, 'a');
            side.document = lines2000();
            side.present = true;
        }
        session->view = {{50, 50}, 4.0};
        app.versionsState.compareSession = std::move(session);
        app.versionsState.orvaGitPage = 3;
        app.versions.toggleSidebar(false);
    }
    for (auto _ : state) {
        app.draw(false);
        XSync(app.display, False);
    }
    if (compare) {
        app.versions.toggleSidebar(false);
        app.versionsState.compareSession.reset();
    }
    app.document = std::move(kept);
    app.draw(false);
}
void BM_DrawingCanvasFrame(benchmark::State& state) { drawingFrames(state, false); }
BENCHMARK(BM_DrawingCanvasFrame)->Unit(benchmark::kMicrosecond);
void BM_CompareViewFrame(benchmark::State& state) { drawingFrames(state, true); }
BENCHMARK(BM_CompareViewFrame)->Unit(benchmark::kMicrosecond);

// The drawing of `count` entities that bench/make_synthetic_dxf.py writes (lines, bulged polylines, arcs,
// circles, texts, inserts, splines and hatches over a 100 m square on ten layers), imported from its DXF and
// saved natively once, then opened in the session's window as a user opens it. `again` opens it anew even when
// it is the drawing in front, for the first steps of a session.
App& openSynthetic(std::uint64_t count, bool again = false) {
    App& app = *session().app;
    static std::uint64_t opened = 0;
    if (opened == count && !again) return app;
    static ov::testing::TempDir files{"orv-bench-drawings"};
    const std::filesystem::path path = files.path() / ("synthetic" + std::to_string(count) + ".ovbin");
    if (!std::filesystem::exists(path)) {
        const std::filesystem::path dxf = files.path() / "synthetic.dxf";
        ov::testing::Child generator(
            {"/usr/bin/python3", ORV_BENCH_SOURCE_DIR "/make_synthetic_dxf.py", std::to_string(count), dxf.string()},
            {{"PATH", "/usr/bin:/bin"}});
        if (generator.wait() != 0) throw std::runtime_error("make_synthetic_dxf.py failed");
        ov::Document d;
        std::string error;
        if (!ov::DwgImport::importDxf(d, dxf, nullptr, &error)) throw std::runtime_error("import: " + error);
        std::filesystem::remove(dxf);
        if (!ov::BinaryFormat::save(d, path, &error)) throw std::runtime_error(error);
    }
    const std::uint64_t before = app.activeTabId();
    chromeUp(app, false);
    app.flows.openDocumentPath(path);
    if (before != app.activeTabId()) app.flows.closeTabNow(before);
    app.draw(false);
    XSync(app.display, False);
    opened = count;
    return app;
}

// Sends X events to the window as the server would deliver them, then turns the event loop until they are
// handled and their frame is on the server; with `exact`, also until a scene painted between events is done.
void sendAndRun(App& app, std::vector<XEvent> events, bool exact) {
    for (XEvent& e : events) XSendEvent(app.display, app.window, False, NoEventMask, &e);
    XSync(app.display, False);
    while (XPending(app.display) > 0 || (exact && app.canvas.scenePending())) app.loopTurn();
    XSync(app.display, False);
}

XEvent buttonEvent(App& app, int type, unsigned button, int x, int y) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = app.display;
    e.xbutton.window = app.window;
    e.xbutton.root = DefaultRootWindow(app.display);
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = button;
    e.xbutton.same_screen = True;
    e.xbutton.time = CurrentTime;
    return e;
}

// A key's press and release.
void pressKey(App& app, KeySym sym, unsigned modifiers, std::vector<XEvent>& out) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = app.display;
    e.xkey.window = app.window;
    e.xkey.root = DefaultRootWindow(app.display);
    e.xkey.keycode = XKeysymToKeycode(app.display, sym);
    e.xkey.same_screen = True;
    e.xkey.state = modifiers;
    out.push_back(e);
    e.xkey.type = KeyRelease;
    out.push_back(e);
}

std::vector<XEvent> typed(App& app, const std::string& text) {
    std::vector<XEvent> out;
    for (const char ch : text) {
        const KeySym sym = ch == '\n' ? XK_Return : ch == ',' ? XK_comma : static_cast<KeySym>(ch);
        pressKey(app, sym, ch >= 'A' && ch <= 'Z' ? ShiftMask : 0, out);
    }
    return out;
}

void entityCounters(benchmark::State& state, const App& app) {
    state.counters["entities"] = static_cast<double>(app.document.geometry.entityIds().size());
}

// The bare canvas frame of the opened drawing, its scene painted whole: what a step is measured against.
void BM_SyntheticCanvasFrame(benchmark::State& state) {
    App& app = openSynthetic(static_cast<std::uint64_t>(state.range(0)));
    for (auto _ : state) {
        app.draw(false);
        XSync(app.display, False);
    }
    entityCounters(state, app);
}
BENCHMARK(BM_SyntheticCanvasFrame)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A wheel notch over the middle of the canvas, in and out in turn: the time until its frame is on the server
// (the kept scene shown moved); BM_WheelStepExact waits on until the new view's exact scene is shown too.
void wheelSteps(benchmark::State& state, bool exact) {
    App& app = openSynthetic(static_cast<std::uint64_t>(state.range(0)));
    const Rect c = app.layout().canvas;
    const int x = c.x + c.width / 2, y = c.y + c.height / 2;
    sendAndRun(app, {}, true);
    unsigned button = 4;
    for (auto _ : state) {
        sendAndRun(app, {buttonEvent(app, ButtonPress, button, x, y), buttonEvent(app, ButtonRelease, button, x, y)},
                   exact);
        button = button == 4 ? 5 : 4;
    }
    sendAndRun(app, {}, true);
    entityCounters(state, app);
}
void BM_WheelStep(benchmark::State& state) { wheelSteps(state, false); }
void BM_WheelStepExact(benchmark::State& state) { wheelSteps(state, true); }
BENCHMARK(BM_WheelStep)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WheelStepExact)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The peer of BM_WheelStepExact: a bare loop of XDrawLine calls, thin lines in one colour into the back
// buffer under the canvas's clip, of every line the view after the first notch in shows (each line entity,
// each segment between a path's pixels, each point's cross), waited for until the server has drawn them.
void BM_ShownLinesXDrawLineLoop(benchmark::State& state) {
    App& app = openSynthetic(static_cast<std::uint64_t>(state.range(0)));
    sendAndRun(app, {}, true);
    const Rect c = app.layout().canvas;
    const ov::Vec2 center = app.canvasState.viewCenter;
    const double zoom = app.canvasState.zoom;
    app.canvas.wheelZoomAt(c.x + c.width / 2, c.y + c.height / 2, 1);
    sendAndRun(app, {}, true);
    std::vector<XSegment> lines;
    const ov::GeometryStore& g = app.document.geometry;
    std::vector<std::uint64_t> ids;
    g.queryAabbInto(app.canvas.interactionViewport().visible, ids);
    const auto add = [&](std::pair<int, int> a, std::pair<int, int> b) {
        lines.push_back({static_cast<short>(a.first), static_cast<short>(a.second), static_cast<short>(b.first),
                         static_cast<short>(b.second)});
    };
    const int r = static_cast<int>(std::lroundf(3.0f * app.paintState.metrics.scale));
    for (const std::uint64_t id : ids) {
        if (const ov::LineRec* line = g.lineView(id)) {
            add(app.canvas.worldToScreen(line->a), app.canvas.worldToScreen(line->b));
        } else if (const std::optional<ov::PointRec> point = g.point(id)) {
            const auto [x, y] = app.canvas.worldToScreen(point->position);
            add({x - r, y}, {x + r, y});
            add({x, y - r}, {x, y + r});
        } else if (const ov::PathRec* path = g.pathView(id)) {
            const std::span<const ov::Vec2> pts = g.pathPointSpan(id);
            std::pair<int, int> last = app.canvas.worldToScreen(pts.front());
            for (std::size_t i = 1; i <= pts.size(); ++i) {
                if (i == pts.size() && !path->closed) break;
                const std::pair<int, int> next = app.canvas.worldToScreen(pts[i % pts.size()]);
                if (next == last) continue;
                add(last, next);
                last = next;
            }
        }
    }
    app.canvasState.viewCenter = center;
    app.canvasState.zoom = zoom;
    app.sceneCacheValid = false;
    app.draw(false);
    const XRectangle clip{static_cast<short>(c.x), static_cast<short>(c.y), static_cast<unsigned short>(c.width),
                          static_cast<unsigned short>(c.height)};
    for (auto _ : state) {
        XSetClipRectangles(app.display, app.gc, 0, 0, const_cast<XRectangle*>(&clip), 1, Unsorted);
        XSetForeground(app.display, app.gc, app.painter.rgbPixel(0xE0E0E0));
        XSetLineAttributes(app.display, app.gc, 0, LineSolid, CapButt, JoinMiter);
        for (const XSegment& l : lines)
            XDrawLine(app.display, app.paintState.backBuffer, app.gc, l.x1, l.y1, l.x2, l.y2);
        XSetClipMask(app.display, app.gc, None);
        XSync(app.display, False);
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    entityCounters(state, app);
}
BENCHMARK(BM_ShownLinesXDrawLineLoop)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The pointer rests over the middle of the canvas, as a user's does while typing: each frame snaps it.
void hover(App& app) {
    const Rect c = app.layout().canvas;
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.display = app.display;
    e.xmotion.window = app.window;
    e.xmotion.root = DefaultRootWindow(app.display);
    e.xmotion.x = c.x + c.width / 2;
    e.xmotion.y = c.y + c.height / 2;
    e.xmotion.same_screen = True;
    e.xmotion.time = CurrentTime;
    sendAndRun(app, {e}, true);
}

// One typed point of a running LINE ("x,y" and Return), each drawing one line: the command step, its
// checkpoint and its frame.
void BM_LineStep(benchmark::State& state) {
    App& app = openSynthetic(static_cast<std::uint64_t>(state.range(0)));
    hover(app);
    sendAndRun(app, typed(app, "LINE\n10,10\n"), true);
    int i = 0;
    for (auto _ : state) {
        const std::string point = std::to_string(1000 + (i % 97) * 500) + "," + std::to_string(2000 + (i % 89) * 700);
        sendAndRun(app, typed(app, point + "\n"), false);
        ++i;
    }
    sendAndRun(app, typed(app, "\n"), true);
    entityCounters(state, app);
}
BENCHMARK(BM_LineStep)->Arg(2000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One typed point of a running LINE whose lines cross the whole drawing, corner to corner and side to side:
// every tile along such a line holds some of the drawing, so its repaint is the largest a one-line step makes.
void BM_LongLineStep(benchmark::State& state) {
    App& app = openSynthetic(static_cast<std::uint64_t>(state.range(0)));
    hover(app);
    sendAndRun(app, typed(app, "LINE\n-20000,-20000\n"), true);
    static const char* const kCorners[] = {"120000,120000", "-20000,120000", "120000,-20000", "-20000,-20000"};
    int i = 0;
    for (auto _ : state) {
        sendAndRun(app, typed(app, std::string(kCorners[i % 4]) + "\n"), false);
        ++i;
    }
    sendAndRun(app, typed(app, "\n"), true);
    entityCounters(state, app);
}
BENCHMARK(BM_LongLineStep)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

XEvent motionEvent(App& app, int x, int y, unsigned state) {
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.display = app.display;
    e.xmotion.window = app.window;
    e.xmotion.root = DefaultRootWindow(app.display);
    e.xmotion.x = x;
    e.xmotion.y = y;
    e.xmotion.state = state;
    e.xmotion.same_screen = True;
    e.xmotion.time = CurrentTime;
    return e;
}

// The middle button pressed over the canvas's middle for a drag. Two presses within 350 ms and 6 pixels fit
// the view instead: each run presses 20 pixels from the last one's, so that its steps pan.
std::pair<int, int> beginMiddleDrag(App& app) {
    static int run = 0;
    const Rect c = app.layout().canvas;
    const int x = c.x + c.width / 2, y = c.y + c.height / 2 + (run++ % 2) * 20;
    sendAndRun(app, {motionEvent(app, x, y, 0)}, true);
    sendAndRun(app, {buttonEvent(app, ButtonPress, Button2, x, y)}, false);
    if (!app.canvasState.middlePanActive) throw std::runtime_error("the middle press began no pan");
    return {x, y};
}

// One step of a middle-button pan drag, 6 pixels back and forth: the time until its frame is on the server
// (the kept scene shown moved; the exact one follows between events). No step paints the scene whole.
void BM_PanDragStep(benchmark::State& state) {
    App& app = openSynthetic(static_cast<std::uint64_t>(state.range(0)));
    auto [x, y] = beginMiddleDrag(app);
    const std::uint64_t paints = app.scenePaints;
    int step = 6;
    for (auto _ : state) {
        x += step;
        step = -step;
        sendAndRun(app, {motionEvent(app, x, y, Button2Mask)}, false);
    }
    state.counters["whole_paints"] = static_cast<double>(app.scenePaints - paints);
    sendAndRun(app, {buttonEvent(app, ButtonRelease, Button2, x, y)}, true);
    entityCounters(state, app);
}
BENCHMARK(BM_PanDragStep)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A step of the same drag as a user's comes: while the exact scene of the last step is being painted between
// events. The motion is sent from another connection a few milliseconds into that painting's slice, and timed
// from its sending until its frame is on the server: a painting that does not give way to it shows here.
void BM_PanDragStepDuringScene(benchmark::State& state) {
    App& app = openSynthetic(static_cast<std::uint64_t>(state.range(0)));
    auto [x, y] = beginMiddleDrag(app);
    Display* other = XOpenDisplay(session().server.name().c_str());
    if (!other) throw std::runtime_error("no second connection");
    int step = 6;
    std::uint64_t during = 0;
    for (auto _ : state) {
        x += step;
        step = -step;
        during += app.canvas.scenePending();
        std::chrono::steady_clock::time_point sent;
        XEvent e = motionEvent(app, x, y, Button2Mask);
        e.xmotion.display = other;
        std::thread sender([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            sent = std::chrono::steady_clock::now();
            XSendEvent(other, app.window, False, NoEventMask, &e);
            XFlush(other);
        });
        while (app.lastPointerX != x) app.loopTurn();
        XSync(app.display, False);
        const auto shown = std::chrono::steady_clock::now();
        sender.join();
        state.SetIterationTime(std::chrono::duration<double>(shown - sent).count());
    }
    state.counters["during_scene"] = static_cast<double>(during) / static_cast<double>(state.iterations());
    XCloseDisplay(other);
    sendAndRun(app, {buttonEvent(app, ButtonRelease, Button2, x, y)}, true);
    entityCounters(state, app);
}
BENCHMARK(BM_PanDragStepDuringScene)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One step of plain pointer motion with object snap on: 9 pixels along a sweep over the canvas, so that each
// step searches fresh ground; the time until its frame (cursor, snap marker) is on the server.
void BM_HoverSnapStep(benchmark::State& state) {
    App& app = openSynthetic(static_cast<std::uint64_t>(state.range(0)));
    app.interaction.setSnapMaster(true);
    app.interaction.setObjectSnap(true);
    const Rect c = app.layout().canvas;
    int x = c.x + 20, y = c.y + c.height / 3;
    sendAndRun(app, {motionEvent(app, x, y, 0)}, true);
    const std::uint64_t rebuilds = app.interaction.snap.stats().rebuilds;
    for (auto _ : state) {
        x += 9;
        if (x > c.x + c.width - 20) {
            x = c.x + 20;
            y = y + 13 > c.y + c.height - 20 ? c.y + 20 : y + 13;
        }
        sendAndRun(app, {motionEvent(app, x, y, 0)}, false);
    }
    state.counters["rebuilds"] =
        static_cast<double>(app.interaction.snap.stats().rebuilds - rebuilds) / static_cast<double>(state.iterations());
    app.interaction.setObjectSnap(false);
    entityCounters(state, app);
}
BENCHMARK(BM_HoverSnapStep)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The drawing of range(0) entities opened, the pointer resting over the canvas's middle (returned) and a LINE
// begun at its first point.
std::pair<int, int> lineFromMiddle(benchmark::State& state, App*& out) {
    App& app = openSynthetic(static_cast<std::uint64_t>(state.range(0)));
    hover(app);
    sendAndRun(app, typed(app, "LINE\n10,10\n"), true);
    out = &app;
    const Rect c = app.layout().canvas;
    return {c.x + c.width / 2, c.y + c.height / 2};
}

// The window's pixels at screen points, as the server shows them: one read of the box around them.
std::vector<unsigned long> windowPixels(App& app, const std::vector<std::pair<int, int>>& at) {
    std::vector<unsigned long> out;
    if (at.empty()) return out;
    int x0 = at.front().first, y0 = at.front().second, x1 = x0, y1 = y0;
    for (const auto& [x, y] : at) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    XImage* image = XGetImage(app.display, app.window, x0, y0, static_cast<unsigned>(x1 - x0 + 1),
                              static_cast<unsigned>(y1 - y0 + 1), AllPlanes, ZPixmap);
    out.reserve(at.size());
    for (const auto& [x, y] : at) out.push_back(image ? XGetPixel(image, x - x0, y - y0) : 0);
    if (image) XDestroyImage(image);
    return out;
}

// Sends the events and turns the loop until they are handled and the exact scene is done, reading the window's
// pixels at `probes` after each turn. Gives the seconds from the sending until the probes the step changed show
// what they show at the end and keep showing it: the time until what the events drew (or took away) is on
// screen, however much of the scene is painted before or after it. Of the changed probes only those in the
// line's colour are watched (the most common one where it `appears` at the end, else where it was at the start),
// so that ones where other entities of the scene are painted over it do not decide. None when no probe changed:
// the step showed nothing there, and a time would say nothing.
std::optional<double> secondsUntilShown(App& app, std::vector<XEvent> events,
                                        const std::vector<std::pair<int, int>>& probes, bool appears) {
    using Clock = std::chrono::steady_clock;
    const std::vector<unsigned long> before = windowPixels(app, probes);
    const Clock::time_point start = Clock::now();
    for (XEvent& e : events) XSendEvent(app.display, app.window, False, NoEventMask, &e);
    XSync(app.display, False);
    std::vector<std::pair<Clock::time_point, std::vector<unsigned long>>> seen;
    while (XPending(app.display) > 0 || app.canvas.scenePending()) {
        app.loopTurn();
        XSync(app.display, False);
        seen.emplace_back(Clock::now(), windowPixels(app, probes));
    }
    if (seen.empty()) return std::nullopt;
    const std::vector<unsigned long>& last = seen.back().second;
    const std::vector<unsigned long>& lined = appears ? last : before;
    std::map<unsigned long, int> votes;
    for (std::size_t k = 0; k < probes.size(); ++k)
        if (last[k] != before[k]) ++votes[lined[k]];
    if (votes.empty()) return std::nullopt;
    const unsigned long line = std::max_element(votes.begin(), votes.end(), [](const auto& x, const auto& y) {
                                   return x.second < y.second;
                               })->first;
    std::vector<std::size_t> watched;
    for (std::size_t k = 0; k < probes.size(); ++k)
        if (last[k] != before[k] && lined[k] == line) watched.push_back(k);
    const auto shows = [&](const std::vector<unsigned long>& pixels) {
        return std::all_of(watched.begin(), watched.end(), [&](std::size_t k) { return pixels[k] == last[k]; });
    };
    std::size_t from = seen.size() - 1;
    while (from > 0 && shows(seen[from - 1].second)) --from;
    return std::chrono::duration<double>(seen[from].first - start).count();
}

// Screen points along the segment a to b, a pixel apart and at least 11, its ends left out, that lie inside the
// canvas: in a dense drawing most of a short segment may lie under block instances, which a whole painting
// paints over it.
std::vector<std::pair<int, int>> segmentProbes(App& app, ov::Vec2 a, ov::Vec2 b) {
    const Rect c = app.layout().canvas;
    const auto [ax, ay] = app.canvas.worldToScreen(a);
    const auto [bx, by] = app.canvas.worldToScreen(b);
    const int n = std::clamp(std::max(std::abs(bx - ax), std::abs(by - ay)), 11, 4096);
    std::vector<std::pair<int, int>> out;
    for (int k = 1; k <= n; ++k) {
        const double t = k / (n + 1.0);
        const auto [x, y] = app.canvas.worldToScreen(a + (b - a) * t);
        if (x >= c.x && x < c.right() && y >= c.y && y < c.bottom()) out.emplace_back(x, y);
    }
    return out;
}

// A point near the middle of the view: inside it at either zoom of the alternating notches.
ov::Vec2 pointInView(App& app, int i) {
    const ov::Aabb2 v = app.canvas.interactionViewport().visible;
    const double fx = 0.44 + 0.12 * ((i * 37) % 11) / 10.0, fy = 0.44 + 0.12 * ((i * 53) % 7) / 6.0;
    return {v.minX + (v.maxX - v.minX) * fx, v.minY + (v.maxY - v.minY) * fy};
}

// A point as a user types it, in whole units, and its Return.
std::string typedPoint(ov::Vec2 p) {
    return std::to_string(std::lround(p.x)) + "," + std::to_string(std::lround(p.y)) + "\n";
}

// The keys of a typed point before its Return, handled, and the Return's keys: a point is entered, and timed,
// at its Return.
std::vector<XEvent> typeUpToReturn(App& app, ov::Vec2 p) {
    std::string text = typedPoint(p);
    text.pop_back();
    sendAndRun(app, typed(app, text), false);
    return typed(app, "\n");
}

// A typed LINE point while the exact scene after a wheel notch is being painted between events: the time from
// its keys until its segment is on screen (read from the window's pixels), the rest of the scene painted too.
// The hand that turned the wheel moves the pointer a pixel on its way to the keys, so the pointer's snap search
// at the new scale is under way when they come, and is timed with them.
void BM_LineStepDuringExactScene(benchmark::State& state) {
    App& app = openSynthetic(static_cast<std::uint64_t>(state.range(0)));
    hover(app);
    const Rect c = app.layout().canvas;
    const int x = c.x + c.width / 2, y = c.y + c.height / 2;
    ov::Vec2 last = pointInView(app, 0);
    sendAndRun(app, typed(app, "LINE\n" + typedPoint(last)), true);
    unsigned button = 4;
    int i = 1;
    std::uint64_t underWay = 0;
    std::vector<double> times;
    for (auto _ : state) {
        sendAndRun(app, {buttonEvent(app, ButtonPress, button, x, y), buttonEvent(app, ButtonRelease, button, x, y)},
                   false);
        button = button == 4 ? 5 : 4;
        app.loopTurn();  // a slice of the exact scene
        underWay += app.canvas.scenePending();
        const ov::Vec2 next = pointInView(app, i++);
        std::vector<XEvent> enter{motionEvent(app, x + i % 2, y, 0)};
        for (const XEvent& e : typeUpToReturn(app, next)) enter.push_back(e);
        const std::optional<double> seconds = secondsUntilShown(app, enter, segmentProbes(app, last, next), true);
        if (!seconds) {
            state.SkipWithError("the typed segment changed no probed pixel");
            break;
        }
        state.SetIterationTime(*seconds);
        times.push_back(*seconds);
        last = next;
    }
    state.counters["exact_under_way"] = static_cast<double>(underWay) / static_cast<double>(state.iterations());
    // The typical point beside the mean: the probes a step changed include those the exact scene changed from
    // the moved one shown before it, and where a short segment lies mostly under block instances those can
    // outnumber its own, so that the step is timed until that scene is done.
    if (!times.empty()) {
        std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
        state.counters["median_ms"] = times[times.size() / 2] * 1e3;
    }
    sendAndRun(app, typed(app, "\n"), true);
    entityCounters(state, app);
}
BENCHMARK(BM_LineStepDuringExactScene)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The first steps after the drawing is opened anew, each until its frame is on screen and any scene it starts
// is painted: a move of the pointer over the canvas (an object-snap search at a new place), the first typed point of
// a LINE, and the first Ctrl+Z, after a line was drawn (also after a LAYER typed before the line, which makes
// the line's step change the layer table).
// Each drawing opened anew three times: a session's first steps are few.
#define ORV_FIRST_STEP(bm) \
    BENCHMARK(bm)->Arg(2000)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond)

void BM_FirstHoverAfterOpening(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        App& app = openSynthetic(static_cast<std::uint64_t>(state.range(0)), true);
        sendAndRun(app, {}, true);
        // The pointer enters the canvas away from the middle, then comes to rest over it.
        const Rect c = app.layout().canvas;
        sendAndRun(app, {motionEvent(app, c.x + c.width / 4, c.y + c.height / 4, 0)}, true);
        const std::vector<XEvent> move{motionEvent(app, c.x + c.width / 2, c.y + c.height / 2, 0)};
        state.ResumeTiming();
        sendAndRun(app, move, true);
    }
}
ORV_FIRST_STEP(BM_FirstHoverAfterOpening)->UseRealTime();

void BM_FirstLinePointAfterOpening(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        App& app = openSynthetic(static_cast<std::uint64_t>(state.range(0)), true);
        hover(app);
        sendAndRun(app, {}, true);
        sendAndRun(app, typed(app, "LINE\n"), true);
        const std::vector<XEvent> keys = typeUpToReturn(app, pointInView(app, 0));
        state.ResumeTiming();
        sendAndRun(app, keys, true);
        state.PauseTiming();
        sendAndRun(app, typed(app, "\n"), true);
        state.ResumeTiming();
    }
}
ORV_FIRST_STEP(BM_FirstLinePointAfterOpening)->UseRealTime();

// With `layerFirst`, a LAYER typed before the line changes the layer table first.
void firstUndo(benchmark::State& state, bool layerFirst) {
    for (auto _ : state) {
        state.PauseTiming();
        App& app = openSynthetic(static_cast<std::uint64_t>(state.range(0)), true);
        hover(app);
        if (layerFirst) sendAndRun(app, typed(app, "LAYER MAKE Walls\n"), true);
        const ov::Vec2 a = pointInView(app, 0), b = pointInView(app, 5);
        sendAndRun(app, typed(app, "LINE\n" + typedPoint(a) + typedPoint(b) + "\n"), true);
        std::vector<XEvent> undo;
        pressKey(app, XK_z, ControlMask, undo);
        const std::vector<std::pair<int, int>> probes = segmentProbes(app, a, b);
        state.ResumeTiming();
        const std::optional<double> seconds = secondsUntilShown(app, undo, probes, false);
        if (!seconds) {
            state.SkipWithError("the undo changed no probed pixel");
            break;
        }
        state.SetIterationTime(*seconds);
    }
}
void BM_FirstUndoAfterOpening(benchmark::State& state) { firstUndo(state, false); }
ORV_FIRST_STEP(BM_FirstUndoAfterOpening)->UseManualTime();
void BM_FirstUndoAfterLayerChange(benchmark::State& state) { firstUndo(state, true); }
ORV_FIRST_STEP(BM_FirstUndoAfterLayerChange)->UseManualTime();

// Many typed LINE points while one exact scene after a wheel notch is still unfinished (no slice of it is
// painted between them): the time of each point after range(1) points typed so, from its keys to its frame.
void BM_LinePointsDuringOneExactScene(benchmark::State& state) {
    App* shown = nullptr;
    const auto [x, y] = lineFromMiddle(state, shown);
    App& app = *shown;
    sendAndRun(app, {buttonEvent(app, ButtonPress, 4, x, y), buttonEvent(app, ButtonRelease, 4, x, y)}, false);
    int i = 0;
    const auto point = [&] {
        const std::string at = std::to_string(1000 + (i % 97) * 500) + "," + std::to_string(2000 + (i % 89) * 700);
        ++i;
        return typed(app, at + "\n");
    };
    for (; i < state.range(1);) sendAndRun(app, point(), false);
    const std::uint64_t paints = app.scenePaints;
    std::uint64_t underWay = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<XEvent> keys = point();
        state.ResumeTiming();
        sendAndRun(app, keys, false);
        underWay += app.canvas.scenePending();
    }
    state.counters["exact_under_way"] = static_cast<double>(underWay) / static_cast<double>(state.iterations());
    state.counters["whole_paints"] = static_cast<double>(app.scenePaints - paints);
    sendAndRun(app, typed(app, "\n"), true);
    sendAndRun(app, {buttonEvent(app, ButtonPress, 5, x, y), buttonEvent(app, ButtonRelease, 5, x, y)}, true);
    entityCounters(state, app);
}
BENCHMARK(BM_LinePointsDuringOneExactScene)->Args({2000, 500})->Args({1000000, 500})->Unit(benchmark::kMillisecond);

// Ctrl+Z after a typed line: the journal's step back, the snap state after it and its frame.
void BM_UndoStep(benchmark::State& state) {
    App& app = openSynthetic(static_cast<std::uint64_t>(state.range(0)));
    hover(app);
    std::vector<XEvent> undo;
    pressKey(app, XK_z, ControlMask, undo);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string to = std::to_string(1000 + (i % 97) * 500) + "," + std::to_string(2000 + (i % 89) * 700);
        sendAndRun(app, typed(app, "LINE\n10,10\n" + to + "\n\n"), true);
        state.ResumeTiming();
        sendAndRun(app, undo, false);
        ++i;
    }
    sendAndRun(app, {}, true);
    entityCounters(state, app);
}
BENCHMARK(BM_UndoStep)->Arg(2000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The annotated drawing, imported once; each frame paints the scene anew, showing `span` units across.
constexpr int kAnnotatedEntities = 200000;
constexpr double kAnnotatedSide = 4000.0;

void annotatedFrames(benchmark::State& state, double span) {
    App& app = *session().app;
    chromeUp(app, false);
    static const ov::Document annotated = [] {
        const ov::testing::TempDir dir{"orv-bench-annotated"};
        const std::filesystem::path file = dir.path() / "annotated.dxf";
        {
            std::ofstream out(file);
            ov::bench::writeAnnotatedDxf(out, kAnnotatedEntities, kAnnotatedSide);
        }
        ov::Document d;
        std::string error;
        if (!ov::DwgImport::importDxf(d, file, nullptr, &error)) throw std::runtime_error("import: " + error);
        return d;
    }();
    ov::Document kept = std::move(app.document);
    app.document = annotated;
    app.canvasState.fitActive = false;
    app.canvasState.viewCenter = {kAnnotatedSide / 2, kAnnotatedSide / 2};
    app.canvasState.zoom = app.canvas.activeCanvas().width / span;
    for (auto _ : state) {
        app.draw(false);
        XSync(app.display, False);
    }
    state.counters["entities"] = kAnnotatedEntities;
    app.document = std::move(kept);
    app.canvasState.viewCenter = {50, 25};
    app.canvasState.zoom = 5.0;
    app.draw(false);
}
void BM_AnnotatedCanvasFrameFitted(benchmark::State& state) { annotatedFrames(state, kAnnotatedSide * 1.05); }
BENCHMARK(BM_AnnotatedCanvasFrameFitted)->Unit(benchmark::kMillisecond);
void BM_AnnotatedCanvasFrameDetail(benchmark::State& state) { annotatedFrames(state, kAnnotatedSide / 25); }
BENCHMARK(BM_AnnotatedCanvasFrameDetail)->Unit(benchmark::kMillisecond);

// One painter of the chrome at a time, with all of it up: where a frame's time goes.
template <class Paint>
void painterOnly(benchmark::State& state, Paint paint) {
    App& app = *session().app;
    chromeUp(app, true);
    for (auto _ : state) {
        paint(app);
        XSync(app.display, False);
    }
    chromeUp(app, false);
}
void BM_PaintTopDock(benchmark::State& s) {
    painterOnly(s, [](App& a) { a.chrome.drawTopDock(); });
}
void BM_PaintTabStrip(benchmark::State& s) {
    painterOnly(s, [](App& a) { a.chrome.drawDocumentTabs(); });
}
void BM_PaintToolCards(benchmark::State& s) {
    painterOnly(s, [](App& a) { a.chrome.drawToolCards(); });
}
void BM_PaintRightPanel(benchmark::State& s) {
    painterOnly(s, [](App& a) { a.panels.drawRightPanel(); });
}
void BM_PaintCommandLine(benchmark::State& s) {
    painterOnly(s, [](App& a) { a.chrome.drawCommand(); });
}
void BM_PaintStatusBar(benchmark::State& s) {
    painterOnly(s, [](App& a) { a.chrome.drawStatus(); });
}
void BM_PaintTopFlyout(benchmark::State& s) {
    painterOnly(s, [](App& a) { a.chrome.drawTopFlyout(); });
}
void BM_PaintShortcutSheet(benchmark::State& s) {
    painterOnly(s, [](App& a) { a.chrome.drawShortcutWhitepaper(); });
}
void BM_PaintNoticePopup(benchmark::State& s) {
    painterOnly(s, [](App& a) { a.chrome.drawNoticePopup(); });
}
BENCHMARK(BM_PaintTopDock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintTabStrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintToolCards)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintRightPanel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintCommandLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintStatusBar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintTopFlyout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintShortcutSheet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintNoticePopup)->Unit(benchmark::kMicrosecond);

#ifdef ORVALINE_CLI_PATH
// A figure of /proc/PID/status in MB ("VmRSS", "VmHWM"); 0 when it cannot be read.
double statusMegabytes(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return 0.0;
}

// The highest resident memory in MB of orvaline_cli importing the DXF as IMPORTDXF does, or -1.
double cliImportPeakMegabytes(const std::filesystem::path& dxf, const std::filesystem::path& folder) {
    const std::filesystem::path script = folder / "import.txt";
    std::ofstream(script) << "IMPORTDXF \"" << dxf.string() << "\"\n";
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int in = ::open(script.c_str(), O_RDONLY), out = ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || ::dup2(in, 0) != 0 || ::dup2(out, 1) != 1 || ::dup2(out, 2) != 2) ::_exit(127);
        ::setenv("HOME", folder.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        ::execl(ORVALINE_CLI_PATH, "orvaline_cli", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // in KiB
}

// What a user's window holds once it shows a drawing opened from its DXF, beside what the command shell takes
// at most to import the same file: the mixed drawing of make_synthetic_dxf.py opened by `Orvaline file.dxf`
// on a private X server, its resident memory read when the first picture of it is traced, again once the idle
// work after that picture (the spatial index, memory given back) has settled, and its highest; against the
// peak of `orvaline_cli` importing the file. Memory counters only; the time is that to the first picture.
void BM_WindowMemoryAfterFirstPicture(benchmark::State& state) {
    const std::string count = std::to_string(state.range(0));
    ov::testing::TempDir folder{"orv-bench-memory"};
    const std::filesystem::path dxf = folder.path() / ("mixed" + count + ".dxf");
    ov::testing::Child generator({"/usr/bin/python3", ORV_BENCH_SOURCE_DIR "/make_synthetic_dxf.py", count, dxf},
                                 {{"PATH", "/usr/bin:/bin"}});
    if (generator.wait(std::chrono::minutes(10)) != 0) {
        state.SkipWithError("make_synthetic_dxf.py failed");
        return;
    }
    const double cliPeak = cliImportPeakMegabytes(dxf, folder.path());
    if (cliPeak <= 0) {
        state.SkipWithError("orvaline_cli could not import the drawing");
        return;
    }
    ov::testing::XvfbServer server;
    double atPicture = 0, settled = 0, peak = 0;  // of the last iteration
    for (auto _ : state) {
        peak = 0;
        ov::testing::TempDir home{"orv-bench-home"};
        std::map<std::string, std::string> env = ov::testing::programEnvironment(home.path());
        env["DISPLAY"] = server.name();
        env["ORVALINE_STATUS_TRACE"] = "1";
        env["ORVALINE_STARTUP_TRACE"] = "1";
        const auto start = std::chrono::steady_clock::now();
        ov::testing::Child gui({ORVALINE_GUI_PATH, dxf.string()}, env);
        // The drawing's first picture: the first scene traced after the import's drawing was taken.
        const auto pictured = [&] {
            const std::string err = gui.err();
            const std::size_t ready = err.find("import=ready");
            return ready != std::string::npos && err.find("[Orvaline frame] scene", ready) != std::string::npos;
        };
        // VmHWM misses memory given back by madvise before it is read, so the resident size is sampled too.
        const auto sample = [&] {
            const double now = statusMegabytes(gui.pid(), "VmRSS");
            peak = std::max(peak, now);
            return now;
        };
        const auto deadline = start + std::chrono::minutes(5);
        while (!pictured() && !gui.exited() && std::chrono::steady_clock::now() < deadline) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!pictured()) {
            state.SkipWithError("the window showed no picture of the drawing");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        atPicture = sample();
        // Settled: no change of a megabyte for a second (the idle turns after the picture are quick).
        settled = atPicture;
        for (int still = 0, turns = 0; still < 200 && turns < 6000; ++turns) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const double now = sample();
            still = std::abs(now - settled) < 1.0 ? still + 1 : 0;
            settled = now;
        }
        peak = std::max(peak, statusMegabytes(gui.pid(), "VmHWM"));
    }
    state.counters["cli_import_peak_MB"] = cliPeak;
    state.counters["window_at_picture_MB"] = atPicture;
    state.counters["window_settled_MB"] = settled;
    state.counters["window_peak_MB"] = peak;
    state.counters["settled_per_cli_peak"] = settled / cliPeak;
    state.counters["peak_per_cli_peak"] = peak / cliPeak;
}
BENCHMARK(BM_WindowMemoryAfterFirstPicture)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

// Each iteration starts the program, waits for its ready line and closes it; the time reported is the
// program's own figure for "event-loop.ready" (from its first trace line, before the App is built).
void BM_StartupToEventLoopReady(benchmark::State& state) {
    ov::testing::XvfbServer server;
    ov::testing::TempDir home{"orv-bench-home"};
    const std::map<std::string, std::string> env{{"DISPLAY", server.name()},
                                                 {"HOME", home.path().string()},
                                                 {"XDG_CONFIG_HOME", (home / "config").string()},
                                                 {"ORVALINE_STARTUP_TRACE", "1"},
                                                 {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin"}};
    const std::regex ready(R"(\[Orvaline startup \+(\d+)ms\] event-loop\.ready)");
    double tracedTotal = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ov::testing::Child gui({ORVALINE_GUI_PATH}, env);
        if (!gui.waitForError("event-loop.ready")) {
            state.SkipWithError("the program did not become ready");
            break;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::smatch m;
        const std::string err = gui.err();
        if (std::regex_search(err, m, ready)) tracedTotal += std::stod(m[1].str());
        state.SetIterationTime(wall);
    }
    state.counters["traced_ms"] = benchmark::Counter(tracedTotal, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartupToEventLoopReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
