// UI text cost per frame: a panel of 60 labels (Latin and Hangul) measured and fitted into their rows with
// the widget kit (App::textW and App::textRect, with the text tracking off and at its default 0.15 DIP),
// beside bare Xft calls for the same strings (one XftTextExtentsUtf8 and one XftDrawStringUtf8 each). Every
// frame is waited for until the server has drawn it, on a private X server (Xvfb, 1920 × 1080 × 24).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/app.h"
#include "test_support/temp_dir.h"
#include "test_support/xvfb_server.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

namespace {

struct Session {
    ov::testing::XvfbServer server;
    ov::testing::TempDir config{"orv-bench-config"};
    std::unique_ptr<App> app;
    std::vector<std::string> labels;

    Session() {
        ::setenv("DISPLAY", server.name().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        ::unsetenv("ORVALINE_STARTUP_TRACE");
        app = std::make_unique<App>();
        if (app->startUp(std::nullopt) != 0) throw std::runtime_error("no display");
        const char* words[] = {"Layer 0",         "Line weight 0.25 mm", "도면 관리",      "Snap: endpoint",
                               "Plot style CTB",  "레이어 색상",         "Grid spacing",   "Command: LINE",
                               "Recent drawings", "Sun study 12:00",     "블록 편집 모드", "Export PDF"};
        for (int i = 0; i < 60; ++i) labels.push_back(std::string(words[i % 12]) + " " + std::to_string(i));
    }
    ~Session() { app->shutDown(); }
};

Session& session() {
    static Session s;
    return s;
}

Rect row(int i) { return Rect{40 + (i / 20) * 320, 80 + (i % 20) * 30, 300, 30}; }

void paintPanel(benchmark::State& state, float tracking) {
    Session& s = session();
    App& app = *s.app;
    app.paintState.displaySettings.textTracking = tracking;
    const unsigned long ink = app.paintState.textPixel;
    std::int64_t width = 0;
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i) {
            width += app.painter.textW(s.labels[static_cast<std::size_t>(i)], i % 3 == 0);
            app.painter.textRect(row(i), s.labels[static_cast<std::size_t>(i)], ink, i % 3 == 0, 0, 6.0f);
        }
        XSync(app.display, False);
    }
    benchmark::DoNotOptimize(width);
    state.counters["labels_per_s"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PanelWidgetKitTrackingOff(benchmark::State& state) { paintPanel(state, 0.0f); }
BENCHMARK(BM_PanelWidgetKitTrackingOff)->Unit(benchmark::kMicrosecond);

void BM_PanelWidgetKitTrackingDefault(benchmark::State& state) { paintPanel(state, 0.15f); }
BENCHMARK(BM_PanelWidgetKitTrackingDefault)->Unit(benchmark::kMicrosecond);

// The peer: the same fonts, strings and rows, drawn straight with Xft at the row's left margin.
void BM_PanelBareXft(benchmark::State& state) {
    Session& s = session();
    App& app = *s.app;
    XftColor colour;
    XRenderColor value{0x1212, 0x4343, 0x3737, 0xFFFF};
    XftColorAllocValue(app.display, DefaultVisual(app.display, app.screen), app.colormap, &value, &colour);
    std::int64_t width = 0;
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i) {
            const std::string& label = s.labels[static_cast<std::size_t>(i)];
            XftFont* font = i % 3 == 0 ? app.paintState.uiSmallFont : app.paintState.uiFont;
            XGlyphInfo extents;
            XftTextExtentsUtf8(app.display, font, reinterpret_cast<const FcChar8*>(label.data()),
                               static_cast<int>(label.size()), &extents);
            width += extents.xOff;
            const Rect r = row(i);
            XftDrawStringUtf8(app.paintState.xftDraw, &colour, font, r.x + 6,
                              r.y + (font->ascent + r.height - font->descent) / 2,
                              reinterpret_cast<const FcChar8*>(label.data()), static_cast<int>(label.size()));
        }
        XSync(app.display, False);
    }
    XftColorFree(app.display, DefaultVisual(app.display, app.screen), app.colormap, &colour);
    benchmark::DoNotOptimize(width);
    state.counters["labels_per_s"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PanelBareXft)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
