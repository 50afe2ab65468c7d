// A drawing of lines, texts and dimensions (one text and one dimension in ten entities) as a user works on it:
// the canvas frame painted in full on a private X server (Xvfb) at fit zoom, where most entities are under a
// pixel, and zoomed in on a detail, and the drawing exported as SVG. Sizes 10k and 200k entities; run the
// binary of the tree before a change beside the one after it to compare.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "app/shell/app.h"
#include "bench_drawings.h"
#include "exchange/svg_io.h"
#include "test_support/temp_dir.h"
#include "test_support/xvfb_server.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace {

const ov::Document& drawing(std::size_t entities) {
    static std::map<std::size_t, ov::Document> made;
    auto it = made.find(entities);
    if (it == made.end()) it = made.emplace(entities, ov::bench::annotatedDrawing(entities)).first;
    return it->second;
}

struct Session {
    ov::testing::XvfbServer server;
    ov::testing::TempDir config{"orv-bench-config"};
    std::unique_ptr<App> app;
    std::size_t loaded = 0;

    Session() {
        ::setenv("DISPLAY", server.name().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        ::unsetenv("ORVALINE_STARTUP_TRACE");
        app = std::make_unique<App>();
        if (app->startUp(std::nullopt) != 0) throw std::runtime_error("no display");
    }
    ~Session() { app->shutDown(); }

    void load(std::size_t entities) {
        if (loaded == entities) return;
        app->document = drawing(entities);
        app->canvasState.candidateLease = ov::ViewportCandidateLease{};
        app->canvasState.blockCandidateLease = ov::BlockViewportCandidateLease{};
        loaded = entities;
    }
};

Session& session() {
    static Session s;
    return s;
}

// Each frame paints the scene in full and is waited for until the server has drawn it.
void frames(benchmark::State& state, bool fit) {
    Session& s = session();
    s.load(static_cast<std::size_t>(state.range(0)));
    App& app = *s.app;
    app.canvas.zoomExtents();
    app.canvasState.fitActive = false;
    if (!fit) {
        // A detail a twentieth of the drawing wide, at its middle.
        app.canvasState.zoom *= 20;
        app.canvasState.viewCenter = {ov::bench::kAnnotatedWidth / 2, ov::bench::kAnnotatedHeight / 2};
    }
    for (auto _ : state) {
        app.draw(false);
        XSync(app.display, False);
    }
    state.counters["entities"] = static_cast<double>(state.range(0));
}

void BM_CanvasFrameAtFit(benchmark::State& state) { frames(state, true); }
BENCHMARK(BM_CanvasFrameAtFit)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_CanvasFrameZoomedIn(benchmark::State& state) { frames(state, false); }
BENCHMARK(BM_CanvasFrameZoomedIn)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_SvgExport(benchmark::State& state) {
    static const ov::testing::TempDir folder{"annotated-svg-bench"};
    const ov::Document& doc = drawing(static_cast<std::size_t>(state.range(0)));
    std::string error;
    for (auto _ : state)
        if (!ov::SvgIO::exportFile(doc, folder.path() / "drawing.svg", ov::SvgExportOptions{true, true}, &error))
            state.SkipWithError(error.c_str());
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(folder.path() / "drawing.svg"));
}
BENCHMARK(BM_SvgExport)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
