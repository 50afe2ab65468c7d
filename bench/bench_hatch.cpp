// Hatch baking at the exporters' segment budget of 250,000: a brick pattern read from PAT text across a
// room outline with a round column, next to the same sweep with solid lines only (the cost of the sweep
// itself, without dash cutting).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

#include "core/drawing/hatch_baker.h"
#include "core/drawing/hatch_pattern_edit.h"
#include "core/drawing/hatch_pattern_file.h"

namespace {

constexpr std::uint64_t kBudget = 250000;

std::vector<std::vector<ov::Vec2>> roomWithColumn() {
    std::vector<std::vector<ov::Vec2>> loops{{{0, 0}, {10000, 0}, {10000, 8000}, {0, 8000}}};
    std::vector<ov::Vec2> column;
    for (int i = 0; i < 64; ++i) {
        const double a = 2 * std::numbers::pi * i / 64;
        column.push_back({5000 + 600 * std::cos(a), 4000 + 600 * std::sin(a)});
    }
    loops.push_back(column);
    return loops;
}

std::vector<ov::HatchPatternLineDef> brick(double scale) {
    std::istringstream in(
        "*AR-BRSTD,Standard brick pattern\n0, 0,0, 0,67.7418\n"
        "90, 0,0, 67.7418,101.6, 67.7418,-67.7418\n");
    ov::pat::PatternMap map;
    if (!ov::pat::parse(in, map, nullptr) || map.empty()) std::abort();
    return ov::normalizeHatchPatternDefinitions(map.begin()->second.lines, scale, 0.3);
}

// Bakes until the budget is full, and reports the segment count so that a short result cannot pass.
void bakeToBudget(benchmark::State& state, const std::vector<ov::HatchPatternLineDef>& families) {
    const auto loops = roomWithColumn();
    std::size_t segments = 0;
    for (auto _ : state) {
        const auto out = ov::bakeHatchPatternByLineIntegral(loops, families, kBudget, nullptr);
        segments = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    if (segments != kBudget) state.SkipWithError("budget not reached");
    state.counters["segments"] = static_cast<double>(segments);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(segments));
}

void BM_BakeBrickHatch250k(benchmark::State& state) { bakeToBudget(state, brick(0.1)); }
BENCHMARK(BM_BakeBrickHatch250k)->Unit(benchmark::kMillisecond);

// Two crossing families of solid lines 0.08 apart: about 280,000 lines, one segment each (two beside the
// column), so the budget ends the sweep.
void BM_BakeSolidLines250k(benchmark::State& state) {
    const auto solid = [](double a) {
        return ov::HatchPatternLineDef{a, {0, 0}, {-std::sin(a) * 0.08, std::cos(a) * 0.08}, {}};
    };
    bakeToBudget(state, {solid(0.3), solid(1.9)});
}
BENCHMARK(BM_BakeSolidLines250k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
