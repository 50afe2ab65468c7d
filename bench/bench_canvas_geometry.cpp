// The native geometry painter at fit zoom on a private X server (Xvfb): 100k and 1M random lines painted
// by App::drawGeometry, side by side with a plain XDrawLine loop over the same screen segments (the peer:
// what Xlib alone costs for those lines); and many small outline-font texts painted one by one under the
// scene's clip, as the exact picture of a large drawing at fit zoom paints its room labels. Each iteration
// is waited for until the server has drawn it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/shell/app.h"
#include "core/geometry/entity.h"
#include "test_support/temp_dir.h"
#include "test_support/xvfb_server.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

#include "app/kit/scene_viewport_clip.h"

namespace {

struct Session {
    ov::testing::XvfbServer server;
    ov::testing::TempDir config{"orv-bench-config"};
    std::unique_ptr<App> app;
    std::size_t lines = 0;
    std::vector<XSegment> segments;

    Session() {
        ::setenv("DISPLAY", server.name().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        ::unsetenv("ORVALINE_STARTUP_TRACE");
        app = std::make_unique<App>();
        if (app->startUp(std::nullopt) != 0) throw std::runtime_error("no display");
    }
    ~Session() { app->shutDown(); }

    // A drawing of n lines 40 to 400 units long in a 100,000 × 60,000 box, fitted to the canvas.
    void load(std::size_t n) {
        if (lines == n) return;
        ov::Document& doc = app->document;
        doc = ov::Document{};
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> x(0, 100000), y(0, 60000), length(40, 400), angle(0, 6.283185307);
        ov::EntityStyle style;
        style.color = 0xE0E0E0;
        style.flags = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const ov::Vec2 a{x(random), y(random)};
            const double l = length(random), t = angle(random);
            doc.geometry.addLine(a, {a.x + l * std::cos(t), a.y + l * std::sin(t)}, style);
        }
        app->canvasState.candidateLease = ov::ViewportCandidateLease{};
        app->canvas.zoomExtents();
        app->canvasState.fitActive = false;
        // The peer's segments: every line's screen image, as the painter maps it.
        segments.clear();
        for (const std::uint64_t id : doc.geometry.entityIds()) {
            const ov::LineRec* line = doc.geometry.lineView(id);
            const auto [x0, y0] = app->canvas.worldToScreen(line->a);
            const auto [x1, y1] = app->canvas.worldToScreen(line->b);
            segments.push_back(XSegment{static_cast<short>(x0), static_cast<short>(y0), static_cast<short>(x1),
                                        static_cast<short>(y1)});
        }
        lines = n;
    }
};

Session& session() {
    static Session s;
    return s;
}

void BM_DrawGeometryAtFitZoom(benchmark::State& state) {
    Session& s = session();
    s.load(static_cast<std::size_t>(state.range(0)));
    App& app = *s.app;
    for (auto _ : state) {
        app.canvas.drawGeometry(nullptr);
        XSync(app.display, False);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawGeometryAtFitZoom)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_PlainXDrawLineLoop(benchmark::State& state) {
    Session& s = session();
    s.load(static_cast<std::size_t>(state.range(0)));
    App& app = *s.app;
    XSetForeground(app.display, app.gc, app.painter.rgbPixel(0xE0E0E0));
    XSetLineAttributes(app.display, app.gc, 1, LineSolid, CapButt, JoinMiter);
    for (auto _ : state) {
        for (const XSegment& g : s.segments)
            XDrawLine(app.display, app.paintState.drawTarget, app.gc, g.x1, g.y1, g.x2, g.y2);
        XSync(app.display, False);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainXDrawLineLoop)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Texts "Room N" (as many as the first argument, as tall as the second in tenths of a pixel) at random places
// of the canvas, painted in one colour.
void BM_PaintSmallCadTexts(benchmark::State& state) {
    App& app = *session().app;
    const double pixels = static_cast<double>(state.range(1)) / 10.0;
    app.canvasState.viewCenter = {0, 0};
    app.canvasState.zoom = pixels / 250.0;
    const Rect area = app.canvas.activeCanvas();
    std::mt19937_64 random(11);
    std::uniform_int_distribution<int> x(area.x, area.right() - 1), y(area.y, area.bottom() - 1);
    std::vector<std::pair<ov::TextRec, ov::Vec2>> texts(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts[i].first.text = "Room " + std::to_string(i + 1);
        texts[i].first.height = 250;
        texts[i].second = app.canvas.screenToWorld(x(random), y(random));
    }
    const unsigned long pixel = app.painter.rgbPixel(0xE0E0E0);
    for (auto _ : state) {
        app.painter.vectorChrome();
        {
            ov::linux_ui::SceneViewportClip clip(
                {app.display, app.gc, app.paintState.xftDraw, app.paintState.chromeContext},
                ov::linux_ui::workspaceOf(area));
            for (const auto& [text, at] : texts) app.canvas.paintCadText(text, at, 0.0, 1.0, 1.0, pixel);
        }
        XSync(app.display, False);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PaintSmallCadTexts)->Args({5000, 30})->Args({5000, 120})->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
