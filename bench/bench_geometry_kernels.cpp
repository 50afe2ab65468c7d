// The per-coordinate lattice rounding of the geometry store and single-point NURBS evaluation.
#include <benchmark/benchmark.h>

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

void BM_Canonical(benchmark::State& state) {
    const std::vector<double> values = randomCoordinates();
    for (auto _ : state)
        for (const double x : values) benchmark::DoNotOptimize(ov::orvaround::canonical(x, 1e-6));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_Canonical);

// The careful extended-precision computation that canonical must equal.
void BM_CanonicalExtended(benchmark::State& state) {
    const std::vector<double> values = randomCoordinates();
    for (auto _ : state)
        for (const double x : values) benchmark::DoNotOptimize(ov::orvaround::canonicalExtended(x, 1e-6));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_CanonicalExtended);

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
