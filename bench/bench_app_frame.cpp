// The GUI's frame and start-up costs on a private X server (Xvfb, 1920 × 1080 × 24): a frame that reuses
// the cached scene against a frame that paints the scene in full, and the time from the start of the
// Orvaline program to its "event-loop.ready" trace line.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include "app/shell/app.h"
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
        app->canvasState.viewCenter = {50, 25};
        app->canvasState.zoom = 5.0;
        app->draw(false);
    }
    ~Session() { app->shutDown(); }
};

Session& session() {
    static Session s;
    return s;
}

void BM_FrameReusingScene(benchmark::State& state) {
    App& app = *session().app;
    app.draw(false);
    // Each frame is waited for until the server has drawn it.
    for (auto _ : state) {
        app.draw(true);
        XSync(app.display, False);
    }
    state.counters["scene_paints"] = static_cast<double>(app.scenePaints);
}
BENCHMARK(BM_FrameReusingScene)->Unit(benchmark::kMicrosecond);

void BM_FullFrame(benchmark::State& state) {
    App& app = *session().app;
    for (auto _ : state) {
        app.draw(false);
        XSync(app.display, False);
    }
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMicrosecond);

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
