// The RUDEZAV flood at its largest: 100,000 walls (a 17,800 x 17,800 room and short partition pieces inside
// it) on the full 192 x 192 grid for 2000 iterations, next to the NumPy version of the same model
// (tests/data/rudezav/flood_numpy.py) in the same run. The NumPy figure times only its wall flags and flood,
// not its input, loop check or result collection; ours times the whole call. The last benchmark reports the
// speed-up over NumPy.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/commands/dud_leak.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace {

using ov::dud_leak::Wall;

constexpr double kCell = 100.0;
constexpr int kIterations = 2000;
constexpr double kSide = 17800.0;  // 178 cells: the largest grid, 192 x 192 with its margins
const ov::Vec2 kSource{kSide / 2 + 37, kSide / 2 + 41};

const std::vector<Wall>& walls() {
    static const std::vector<Wall> list = [] {
        std::vector<Wall> w{
            {{0, 0}, {kSide, 0}}, {{kSide, 0}, {kSide, kSide}}, {{kSide, kSide}, {0, kSide}}, {{0, kSide}, {0, 0}}};
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> at(200.0, kSide - 200.0), len(20.0, 150.0);
        while (w.size() < ov::dud_leak::kWallLimit) {
            const ov::Vec2 a{at(rng), at(rng)};
            const bool horizontal = rng() & 1;
            const double l = len(rng);
            w.push_back({a, horizontal ? ov::Vec2{a.x + l, a.y} : ov::Vec2{a.x, a.y + l}});
        }
        return w;
    }();
    return list;
}

ov::testing::TempDir& scratch() {
    static ov::testing::TempDir dir{"bench-leak-flood"};
    return dir;
}

double& numpySeconds() {
    static double seconds = 0;
    return seconds;
}

void BM_LeakFloodNumPy(benchmark::State& state) {
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "%.17g %d %.17g %.17g\n", kCell, kIterations, kSource.x, kSource.y);
    text += line;
    for (const Wall& w : walls()) {
        std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g\n", w.a.x, w.a.y, w.b.x, w.b.y);
        text += line;
    }
    const std::string plan = scratch().file("plan.txt", text).string();
    double seconds = 0;
    for (auto _ : state) {
        int status = -1;
        const std::string out =
            ov::testing::runTool({"/usr/bin/python3", ORV_BENCH_NUMPY_SCRIPT, plan, "--time"}, {}, &status);
        const std::size_t at = out.find("seconds ");
        if (status != 0 || out.find("status ok") == std::string::npos || at == std::string::npos) {
            state.SkipWithError("the NumPy flood failed");
            return;
        }
        seconds = std::stod(out.substr(at + 8));
        state.SetIterationTime(seconds);
    }
    numpySeconds() = seconds;
    state.counters["walls"] = static_cast<double>(walls().size());
}

void BM_LeakFloodOurs(benchmark::State& state) {
    const std::vector<Wall>& w = walls();
    for (auto _ : state) {
        const ov::dud_leak::Result r = ov::dud_leak::simulate(w, kSource, kCell, kIterations);
        if (!r.ok) {
            state.SkipWithError(r.message.c_str());
            return;
        }
        benchmark::DoNotOptimize(r.exteriorFraction);
    }
    state.counters["walls"] = static_cast<double>(w.size());
    state.counters["cell_updates"] = benchmark::Counter(
        192.0 * 192.0 * kIterations * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (numpySeconds() > 0) {
        state.counters["speedup_vs_numpy"] =
            benchmark::Counter(numpySeconds() * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
}

}  // namespace

BENCHMARK(BM_LeakFloodNumPy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeakFloodOurs)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
