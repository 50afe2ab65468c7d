// Frame time of the scene renderer over 100k and 1M native lines, each at least 3 pixels long on a
// 1920 x 1080 canvas: into a backend that only counts (the renderer's own cost) and into the cairo image
// backend, beside a plain cairo loop stroking the same lines into the same kind of image (the peer). The
// renderer starts no thread; one frame is one render call on the calling thread.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "core/document/document.h"
#include "core/render/cairo_image_backend.h"
#include "core/render/scene_renderer.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Scene {
    ov::Document document;
    std::vector<std::pair<ov::Vec2, ov::Vec2>> lines;
};

// Lines of 3 to 12 world units at one unit per pixel, spread over the canvas.
const Scene& sceneOf(std::int64_t count) {
    static std::map<std::int64_t, std::unique_ptr<Scene>> scenes;
    auto& slot = scenes[count];
    if (slot) return *slot;
    slot = std::make_unique<Scene>();
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> x(0, kWidth), y(0, kHeight), angle(0, 6.283185307179586), len(3, 12);
    ov::EntityStyle style;
    style.flags = 0;
    style.color = 0xE0E0E0;
    slot->document.geometry.reserve(
        {.entities = static_cast<std::uint64_t>(count), .lines = static_cast<std::uint64_t>(count)});
    slot->lines.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const ov::Vec2 a{x(rng), y(rng)};
        const double t = angle(rng), l = len(rng);
        const ov::Vec2 b{a.x + l * std::cos(t), a.y + l * std::sin(t)};
        slot->document.geometry.addLine(a, b, style);
        slot->lines.push_back({a, b});
    }
    slot->document.plotStylesEnabled = false;
    slot->document.geometry.queryAabb({0, 0, kWidth, kHeight});  // the spatial index is built before timing
    return *slot;
}

ov::render::FrameInfo frame() {
    ov::render::FrameInfo f;
    f.visibleWorld = {0, 0, kWidth, kHeight};
    f.worldPerPixel = 1.0;
    f.pixelRatio = 1.0;
    return f;
}

class NullBackend : public ov::render::IRenderBackend {
public:
    void beginFrame(const ov::render::FrameInfo&) override {}
    void line(ov::Vec2 a, ov::Vec2 b, const ov::render::PrimitiveStyle&) override {
        ++lines;
        sum += a.x + b.y;
    }
    void point(ov::Vec2, double, const ov::render::PrimitiveStyle&) override {}
    void text(const ov::render::TextPrimitive&, const ov::render::PrimitiveStyle&) override {}
    void endFrame() override {}
    std::uint64_t lines = 0;
    double sum = 0;
};

ov::render::SceneRenderOptions options() {
    ov::render::SceneRenderOptions o;
    o.drawNativeAtRoot = true;
    return o;
}

void BM_RenderLinesNullBackend(benchmark::State& state) {
    const Scene& scene = sceneOf(state.range(0));
    NullBackend backend;
    for (auto _ : state) {
        ov::render::CoreSceneRenderer renderer;
        const auto stats = renderer.render(scene.document, frame(), backend, options());
        benchmark::DoNotOptimize(stats.nativeDrawn);
    }
    if (backend.lines != static_cast<std::uint64_t>(state.iterations() * state.range(0)))
        state.SkipWithError("not every line was drawn");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RenderLinesNullBackend)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_RenderLinesCairoBackend(benchmark::State& state) {
    const Scene& scene = sceneOf(state.range(0));
    ov::render::CairoImageBackend image(kWidth, kHeight);
    for (auto _ : state) {
        ov::render::CoreSceneRenderer renderer;
        const auto stats = renderer.render(scene.document, frame(), image, options());
        if (stats.nativeDrawn != static_cast<std::uint64_t>(state.range(0))) state.SkipWithError("lines missing");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RenderLinesCairoBackend)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The peer: the same lines, same width, caps and colour, stroked one by one by cairo directly into an image of
// the same size.
void BM_PlainCairoLines(benchmark::State& state) {
    const Scene& scene = sceneOf(state.range(0));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 1.0);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0xE0 / 255.0, 0xE0 / 255.0, 0xE0 / 255.0);
        for (const auto& [a, b] : scene.lines) {
            cairo_move_to(cr, a.x, kHeight - a.y);
            cairo_line_to(cr, b.x, kHeight - b.y);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainCairoLines)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
