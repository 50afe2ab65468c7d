// The recent drawings: the thumbnail computed when a drawing is remembered (a drawing of 1,000,000 lines,
// which gets line boxes only, against one of 20,000 entities, which also gets its entity boxes), and one paint
// of the panel with ten entries of 160 boxes each on a private X server (Xvfb, 1920 × 1080 × 24).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "app/flows/recent_preview.h"
#include "app/shell/app.h"
#include "test_support/temp_dir.h"
#include "test_support/xvfb_server.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace {

ov::Document lines(int n) {
    ov::Document d;
    for (int i = 0; i < n; ++i) d.geometry.addLine({0.0, 0.0 + i}, {10.0 + i % 97, 0.5 * i}, d.currentEntityStyle());
    return d;
}

void BM_RecentPreview(benchmark::State& state) {
    const ov::Document d = lines(static_cast<int>(state.range(0)));
    std::size_t boxes = 0;
    for (auto _ : state) {
        const auto preview = ov::app::recentPreview(d);
        boxes = preview.size();
        benchmark::DoNotOptimize(preview.data());
    }
    state.counters["boxes"] = static_cast<double>(boxes);
}
BENCHMARK(BM_RecentPreview)->Arg(20000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_PaintRecentPanel(benchmark::State& state) {
    ov::testing::XvfbServer server;
    ov::testing::TempDir config{"orv-bench-config"};
    ::setenv("DISPLAY", server.name().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ::unsetenv("ORVALINE_STARTUP_TRACE");
    auto app = std::make_unique<App>();
    if (app->startUp(std::nullopt) != 0) {
        state.SkipWithError("no display");
        return;
    }
    XResizeWindow(app->display, app->window, 1920, 1080);
    app->windowWidth = 1920;
    app->windowHeight = 1080;
    app->rebuildLayout();
    const auto preview = ov::app::recentPreview(lines(300));
    for (int i = 0; i < 10; ++i)
        app->flowsState.recentDrawings.push_back({0, "drawing" + std::to_string(i) + ".ovbin", "/d/x.ovbin", preview});
    app->panelsState.recentPanelOpen = true;
    app->draw(false);
    for (auto _ : state) {
        app->panels.drawRecentPanel();
        XSync(app->display, False);
    }
    state.counters["rows"] = static_cast<double>(app->panelsState.recentHits.size());
    app->shutDown();
}
BENCHMARK(BM_PaintRecentPanel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
