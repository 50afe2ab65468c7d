// The GUI's frame and start-up costs on a private X server (Xvfb, 1920 × 1080 × 24) with the window at the
// screen's size: a frame that reuses the cached scene against a frame that paints the scene in full, each with
// the chrome at rest (no flyout, popup or sheet; the properties page) and with all of it up (the FILE and Output
// flyouts, the notice popup, the expanded shortcut sheet, 40 layer rows), the OrvaGit compare frame (two
// versions of a 2000-line drawing side by side) beside the bare canvas frame of that drawing, full frames of a
// 200,000-entity drawing with text imported from DXF (fitted, and a detail window of a few hundred texts), and
// the time from the start of the Orvaline program to its "event-loop.ready" trace line.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "app/shell/app.h"
#include "bench_drawings.h"
#include "import/dwg/dwg_import.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"
#include "test_support/xvfb_server.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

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
