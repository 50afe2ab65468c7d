// Each vector kernel side by side with its scalar peer: cubic batch evaluation, the cursor-nearest
// search over the snap cache's 384 points and over 65,536 points, and the SHX stroke transform.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/geometry/math_simd.h"
#include "core/geometry/shx_vector_simd.h"
#include "core/geometry/simd_dispatch.h"
#include "core/interaction/cursor_nearest.h"

namespace {

using CubicKernel = std::size_t (*)(const ov::math::CubicPolynomial2D&, std::span<const double>, std::span<ov::Vec2>);
using CursorKernel = ov::CursorNearestResult (*)(std::span<const std::uint16_t>, std::span<const std::uint16_t>,
                                                 std::uint16_t, std::uint16_t, std::uint32_t);
using StrokeKernel = void (*)(std::span<const ov::shx::vector_text::Stroke>, std::span<ov::shx::vector_text::Stroke>,
                              const ov::shx::vector_text::Transform&);

enum Needs { None, Avx2, Avx512 };

bool usable(Needs needs) {
    const ov::SimdFeatures f = ov::processorSimdFeatures();
    return needs == None || (needs == Avx2 && f.avx2) || (needs == Avx512 && f.avx512);
}

void BM_CubicBatch(benchmark::State& state, CubicKernel kernel, Needs needs) {
    if (!usable(needs)) return state.SkipWithError("not supported by this processor");
    const auto n = static_cast<std::size_t>(state.range(0));
    const ov::math::CubicPolynomial2D curve = ov::math::cubicFromBezier({0, 0}, {1, 3}, {4, -2}, {5, 1});
    std::vector<double> params(n);
    for (std::size_t i = 0; i < n; ++i) params[i] = static_cast<double>(i) / static_cast<double>(n - 1);
    std::vector<ov::Vec2> out(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernel(curve, params, out));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CursorNearest(benchmark::State& state, CursorKernel kernel, Needs needs) {
    if (!usable(needs)) return state.SkipWithError("not supported by this processor");
    const auto n = static_cast<std::size_t>(state.range(0));
    std::mt19937 rng(5);
    std::vector<std::uint16_t> xs(n), ys(n);
    for (auto& x : xs) x = static_cast<std::uint16_t>(rng());
    for (auto& y : ys) y = static_cast<std::uint16_t>(rng());
    for (auto _ : state) benchmark::DoNotOptimize(kernel(xs, ys, 1234, 4321, 0xFFFFFFFFu));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StrokeTransform(benchmark::State& state, StrokeKernel kernel, Needs needs) {
    if (!usable(needs)) return state.SkipWithError("not supported by this processor");
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<ov::shx::vector_text::Stroke> in(n), out(n);
    for (std::size_t i = 0; i < n; ++i) in[i] = {{double(i), 1}, {double(i) + 0.5, 2}};
    const ov::shx::vector_text::Transform t{10, 20, 2.5, 0.3};
    for (auto _ : state) {
        kernel(in, out, t);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

using namespace ov;

BENCHMARK_CAPTURE(BM_CubicBatch, Scalar, math::detail::evaluateCubicBatchScalar, None)->Arg(1024);
BENCHMARK_CAPTURE(BM_CubicBatch, AVX2, math::detail::evaluateCubicBatchAvx2, Avx2)->Arg(1024);
BENCHMARK_CAPTURE(BM_CubicBatch, AVX512, math::detail::evaluateCubicBatchAvx512, Avx512)->Arg(1024);

BENCHMARK_CAPTURE(BM_CursorNearest, Scalar, detail::cursorNearestScalar, None)->Arg(384)->Arg(65536);
BENCHMARK_CAPTURE(BM_CursorNearest, AVX2, detail::cursorNearestAvx2, Avx2)->Arg(384)->Arg(65536);
BENCHMARK_CAPTURE(BM_CursorNearest, AVX512, detail::cursorNearestAvx512, Avx512)->Arg(384)->Arg(65536);

BENCHMARK_CAPTURE(BM_StrokeTransform, Scalar, shx::vector_text::detail::transformScalar, None)->Arg(256);
BENCHMARK_CAPTURE(BM_StrokeTransform, AVX2, shx::vector_text::detail::transformAvx2, Avx2)->Arg(256);
BENCHMARK_CAPTURE(BM_StrokeTransform, AVX512, shx::vector_text::detail::transformAvx512, Avx512)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
