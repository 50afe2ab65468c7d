// One solid fill on a 1000 x 700 canvas: the sampled coverage that stands in for fills cairo cannot bound,
// beside cairo's exact fill of the same loops into an A8 image (the peer), on an ordinary circle of 1,024
// points and on self-crossing stars of 301 and 20,001 points. The coverage's workers are the process's
// pool, as in the window.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <vector>

#include "app/canvas/fill_coverage.h"

namespace {

using Loops = std::vector<std::vector<ov::Vec2>>;

constexpr Rect kArea{0, 0, 1000, 700};

// Points i·k/n of the way round a circle: with k near n/2 every edge crosses most of the others.
Loops star(int n, int k) {
    Loops loops(1);
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * 3.14159265358979323846 * static_cast<double>(i) * k / n;
        loops[0].push_back({500 + 340 * std::cos(a), 350 + 340 * std::sin(a)});
    }
    return loops;
}

const Loops& shape(std::int64_t which) {
    static const Loops shapes[] = {star(1024, 1), star(301, 149), star(20001, 9999), star(100001, 49999)};
    return shapes[which];
}

void BM_Coverage(benchmark::State& state) {
    const Loops& loops = shape(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(ov::app::coverFill(loops, kArea, true));
}

void BM_CairoFill(benchmark::State& state) {
    const Loops& loops = shape(state.range(0));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, kArea.width, kArea.height);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (auto _ : state) {
        for (const auto& loop : loops) {
            cairo_move_to(cr, loop[0].x, loop[0].y);
            for (const ov::Vec2 p : loop) cairo_line_to(cr, p.x, p.y);
            cairo_close_path(cr);
        }
        cairo_fill(cr);
        cairo_surface_flush(s);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

// 0: circle of 1,024 points; 1: star of 301; 2: star of 20,001; 3: star of 100,001 (cairo is not waited for).
BENCHMARK(BM_Coverage)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CairoFill)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
