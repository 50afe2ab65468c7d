// The per-coordinate lattice rounding of the geometry store and single-point NURBS evaluation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "core/geometry/nurbs.h"
#include "core/geometry/orvaround.h"

namespace {

std::vector<double> randomCoordinates() {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> coord(-1e5, 1e5);
    std::vector<double> v(1 << 16);
    for (double& x : v) x = coord(rng);
    return v;
}

// Rounds the coordinates with `round` for the state's iterations; returns the seconds per value.
template <class Round>
double roundCoordinates(benchmark::State& state, Round round) {
    const std::vector<double> values = randomCoordinates();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (const double x : values) benchmark::DoNotOptimize(round(x, 1e-6));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
    return elapsed.count() / static_cast<double>(state.iterations() * values.size());
}

// Seconds per value of the extended reference, for the ratio of the double path to it in the same run.
double extendedSeconds = 0;

// The careful extended-precision computation that canonical must equal; it runs first.
void BM_CanonicalExtended(benchmark::State& state) {
    extendedSeconds = roundCoordinates(state, ov::orvaround::canonicalExtended);
}
BENCHMARK(BM_CanonicalExtended);

// The store's rounding; vs_extended is its time over the reference's (below 1: faster).
void BM_Canonical(benchmark::State& state) {
    const double seconds = roundCoordinates(state, ov::orvaround::canonical);
    if (extendedSeconds > 0) state.counters["vs_extended"] = seconds / extendedSeconds;
}
BENCHMARK(BM_Canonical);

void BM_NurbsEvaluateCubic(benchmark::State& state) {
    const ov::SplineData s{
        3, false, {{0, 0}, {1, 2}, {3, 2}, {4, 0}, {5, 1}}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {1, 2, 1, 0.5, 1}};
    for (auto _ : state)
        for (int i = 0; i <= 1000; ++i) benchmark::DoNotOptimize(ov::nurbs::evaluate(s, i / 1000.0));
    state.SetItemsProcessed(state.iterations() * 1001);
}
BENCHMARK(BM_NurbsEvaluateCubic);

}  // namespace

BENCHMARK_MAIN();
