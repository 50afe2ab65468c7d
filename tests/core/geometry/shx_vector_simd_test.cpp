/*
 * Checks the stroke placement kernels in two ways: each kernel against a plain sine and cosine
 * calculation, and the dispatching transform against the kernel that the process-wide cursor
 * choice and the list length call for. The kernels share one signature, so a parameterised suite
 * runs the same body over them and skips those the processor lacks. Further tests pin a
 * hand-computed placement, an output shorter than its input, and the lengths at which the backend
 * changes. Random input comes from fixed seeds, so a failure repeats.
 */
#include "core/geometry/shx_vector_simd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/geometry/simd_dispatch.h"

namespace ov::shx::vector_text {
namespace {

using Kernel = void (*)(std::span<const Stroke>, std::span<Stroke>, const Transform&);

// Coordinates stay within -100 to 100, which the tolerance in the kernel test counts on with its
// 100 * scale term.
std::vector<Stroke> randomStrokes(std::mt19937_64& rng, std::size_t n) {
    std::uniform_real_distribution<double> coord(-100, 100);
    std::vector<Stroke> strokes(n);
    for (Stroke& s : strokes) s = {{coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
    return strokes;
}

// The placement computed independently: rotate, then scale, then translate.
Vec2 place(Vec2 p, const Transform& t) {
    const double x = p.x * std::cos(t.rotation) - p.y * std::sin(t.rotation);
    const double y = p.x * std::sin(t.rotation) + p.y * std::cos(t.rotation);
    return {x * t.scale + t.translationX, y * t.scale + t.translationY};
}

// A case with usable false has to be skipped, since running instructions the processor lacks would
// end the whole test program.
struct KernelCase {
    const char* name;
    Kernel kernel;
    bool usable;
};

class StrokeKernels : public ::testing::TestWithParam<KernelCase> {};

TEST_P(StrokeKernels, PlaceEveryStrokeAndStopAtTheInputLength) {
    const KernelCase& k = GetParam();
    if (!k.usable) GTEST_SKIP() << k.name << " is not usable on this processor";
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> angle(-7, 7), scale(0.01, 50), shift(-1e4, 1e4);
    // Lengths 0 to 70 take in the empty list as well as full vectors with leftovers of different
    // sizes.
    for (std::size_t n = 0; n <= 70; ++n) {
        const Transform t{shift(rng), shift(rng), scale(rng), angle(rng)};
        const std::vector<Stroke> in = randomStrokes(rng, n);
        // The output is two strokes longer than the input and filled with a marker, so a kernel
        // that runs on to the output's length is caught.
        std::vector<Stroke> out(n + 2, Stroke{{-3, -3}, {-3, -3}});
        k.kernel(in, out, t);
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 from = place(in[i].from, t), to = place(in[i].to, t);
            // A few units in the last place of the translated coordinates.
            const double tol = 1e-12 * (std::fabs(t.translationX) + std::fabs(t.translationY) + 100 * t.scale);
            ASSERT_NEAR(out[i].from.x, from.x, tol) << k.name << " n=" << n << " i=" << i;
            ASSERT_NEAR(out[i].from.y, from.y, tol) << k.name << " n=" << n << " i=" << i;
            ASSERT_NEAR(out[i].to.x, to.x, tol) << k.name << " n=" << n << " i=" << i;
            ASSERT_NEAR(out[i].to.y, to.y, tol) << k.name << " n=" << n << " i=" << i;
        }
        for (std::size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i].from, (Vec2{-3, -3})) << k.name << " n=" << n;
    }
}

// The name becomes part of the test's name, where gtest accepts letters, digits and underscores,
// hence AVX512 without the hyphen.
INSTANTIATE_TEST_SUITE_P(Kernels, StrokeKernels,
                         ::testing::Values(KernelCase{"Scalar", detail::transformScalar, true},
                                           KernelCase{"AVX2", detail::transformAvx2, processorSimdFeatures().avx2},
                                           KernelCase{"AVX512", detail::transformAvx512,
                                                      processorSimdFeatures().avx512},
                                           KernelCase{"Dispatched", transform, true}),
                         [](const ::testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

TEST(StrokeTransform, QuarterTurnAndShortOutput) {
    const std::vector<Stroke> in{{{1, 0}, {0, 2}}};
    std::vector<Stroke> out(1);
    // (1, 0) turns to (0, 1), scales to (0, 2) and shifts to (10, 22); (0, 2) goes through (-2, 0)
    // and (-4, 0) to (6, 20).
    transform(in, out, Transform{10, 20, 2, std::numbers::pi / 2});
    EXPECT_NEAR(out[0].from.x, 10, 1e-14);
    EXPECT_NEAR(out[0].from.y, 22, 1e-14);
    EXPECT_NEAR(out[0].to.x, 6, 1e-14);
    EXPECT_NEAR(out[0].to.y, 20, 1e-14);

    std::mt19937_64 rng(3);
    const std::vector<Stroke> many = randomStrokes(rng, 40);
    // 40 strokes do not fit in 39 places, and then nothing is written, not even the strokes that
    // would have fitted.
    std::vector<Stroke> shorter(39, Stroke{{5, 5}, {5, 5}});
    transform(many, shorter, Transform{1, 1, 1, 1});
    for (const Stroke& s : shorter) EXPECT_EQ(s.from, (Vec2{5, 5}));
}

TEST(StrokeTransform, UsesTheCursorChoiceForLongLists) {
    // The kernels may round differently in the last bit, so the result must be that of the kernel the
    // process-wide choice names for the list's length.
    std::mt19937_64 rng(11);
    const Transform t{123.456, -654.321, 3.7, 0.9};
    // The lengths sit on both sides of the two minimums, 16 for AVX2 and 32 for AVX-512.
    for (const std::size_t n : {15u, 16u, 31u, 32u, 200u}) {
        const std::vector<Stroke> in = randomStrokes(rng, n);
        std::vector<Stroke> got(n), want(n);
        transform(in, got, t);
        const CursorSimdBackend b = cursorSimdBackend();
        if (b == CursorSimdBackend::Avx512 && n >= 32)
            detail::transformAvx512(in, want, t);
        else if (b == CursorSimdBackend::Avx2 && n >= 16)
            detail::transformAvx2(in, want, t);
        else
            detail::transformScalar(in, want, t);
        for (std::size_t i = 0; i < n; ++i) {
            // Equality is exact here, because a tolerance would hide that another kernel had been
            // used.
            ASSERT_EQ(got[i].from, want[i].from) << n << " " << i;
            ASSERT_EQ(got[i].to, want[i].to) << n << " " << i;
        }
    }
}

TEST(StrokeTransform, BackendNamesFollowTheChoiceAndTheMinimumLength) {
    const CursorSimdBackend b = cursorSimdBackend();
    EXPECT_STREQ(transformBackend(), cursorSimdBackendName(b));
    struct Case {
        std::size_t count;
        const char* avx512;
        const char* avx2;
    };
    // Under the AVX-512 choice a list of 16 to 31 strokes falls back to the scalar kernel, not to
    // AVX2.
    const Case cases[] = {{0, "Scalar", "Scalar"}, {15, "Scalar", "Scalar"}, {16, "Scalar", "AVX2"},
                          {31, "Scalar", "AVX2"},  {32, "AVX-512", "AVX2"},  {100000, "AVX-512", "AVX2"}};
    for (const Case& c : cases) {
        const char* want = b == CursorSimdBackend::Avx512 ? c.avx512 : b == CursorSimdBackend::Avx2 ? c.avx2 : "Scalar";
        EXPECT_STREQ(transformBackendForCount(c.count), want) << c.count;
    }
}

}  // namespace
}  // namespace ov::shx::vector_text
