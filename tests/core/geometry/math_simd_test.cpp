/*
 * Holds the batch kernels for cubic curves to the scalar evaluate() bit for bit, then checks how a
 * kernel is chosen. One parameterised suite runs the same two tests on the scalar, AVX2, AVX-512
 * and dispatched entry points and skips those the processor cannot run. The choice itself is
 * tested as a function of processor flags and an environment value, and then as a process-wide
 * result that stays fixed once made.
 */
#include "core/geometry/math_simd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ov::math {
namespace {

using Kernel = std::size_t (*)(const CubicPolynomial2D&, std::span<const double>, std::span<Vec2>);

// Compares the stored bits because == would not do here: it calls a NaN unequal to itself and
// calls -0.0 equal to 0.0. Copying through memcpy keeps the reinterpretation well defined.
bool sameBits(double a, double b) {
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// A random piece with coefficients over a wide range of magnitudes and signs.
CubicPolynomial2D randomCubic(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-20, 20);
    // Scales a fraction by a power of two, so 0.5 with exponent 3 gives 4. Magnitudes stay below
    // 2^20, and sums of very unlike terms make a different order of operations show up in the last
    // bits.
    const auto v = [&] {
        return Vec2{std::ldexp(mantissa(rng), exponent(rng)), std::ldexp(mantissa(rng), exponent(rng))};
    };
    if (rng() % 2) return cubicFromBezier(v(), v(), v(), v());
    return cubicFromCoefficients(v(), v(), v(), v());
}

// Parameters in and around [0, 1], with the exact ends and special values mixed in.
std::vector<double> randomParameters(std::mt19937_64& rng, std::size_t n) {
    std::uniform_real_distribution<double> t(-1.5, 2.5);
    const double specials[] = {0.0,
                               1.0,
                               -0.0,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               1e300,
                               std::nextafter(1.0, 2.0)};
    std::vector<double> out(n);
    // About one parameter in five is a special value, so ordinary and special values can share a
    // SIMD block and a lane that disturbs its neighbours is noticed.
    for (double& v : out) v = rng() % 5 == 0 ? specials[rng() % std::size(specials)] : t(rng);
    return out;
}

struct KernelCase {
    const char* name;
    Kernel kernel;
    // When false, the test must skip before calling the kernel, since running unsupported
    // instructions would kill the process.
    bool usable;
};

class CubicBatchKernels : public ::testing::TestWithParam<KernelCase> {};

TEST_P(CubicBatchKernels, BitIdenticalToScalarEvaluation) {
    const KernelCase& k = GetParam();
    if (!k.usable) GTEST_SKIP() << k.name << " is not usable on this processor";
    std::mt19937_64 rng(20240611);
    // Every length up to a few blocks of both widths, then a long batch.
    std::vector<std::size_t> lengths;
    // Length 0 covers the empty batch, and consecutive lengths give each remainder after blocks of
    // 4 or 8 doubles.
    for (std::size_t n = 0; n <= 41; ++n) lengths.push_back(n);
    lengths.push_back(1000);
    for (int round = 0; round < 20; ++round) {
        const CubicPolynomial2D curve = randomCubic(rng);
        for (const std::size_t n : lengths) {
            const std::vector<double> params = randomParameters(rng, n);
            // The extra element lies outside the span handed to the kernel and keeps its marker
            // value unless the kernel writes too far.
            std::vector<Vec2> got(n + 1, Vec2{-7, -7});
            ASSERT_EQ(k.kernel(curve, params, std::span<Vec2>(got).first(n)), n);
            for (std::size_t i = 0; i < n; ++i) {
                const Vec2 want = curve.evaluate(params[i]);
                ASSERT_TRUE(sameBits(got[i].x, want.x) && sameBits(got[i].y, want.y))
                    << k.name << " n=" << n << " i=" << i << " t=" << params[i];
            }
            EXPECT_EQ(got[n], (Vec2{-7, -7})) << "wrote past the batch";
        }
    }
}

TEST_P(CubicBatchKernels, WritesOnlyTheShorterLength) {
    const KernelCase& k = GetParam();
    if (!k.usable) GTEST_SKIP() << k.name << " is not usable on this processor";
    const CubicPolynomial2D curve = cubicFromCoefficients({1, 0}, {1, 1}, {0, 2}, {3, 0});
    std::vector<double> params(40);
    for (std::size_t i = 0; i < params.size(); ++i) params[i] = static_cast<double>(i) / 39.0;
    // The input always has ten more parameters than the output has room: 10, 16 and 27 parameters
    // for 0, 6 and 17 places. The return value must be the shorter length.
    for (const std::size_t room : {0u, 6u, 17u}) {
        std::vector<Vec2> out(room + 3, Vec2{-1, -1});
        EXPECT_EQ(k.kernel(curve, std::span<const double>(params).first(10 + room), std::span<Vec2>(out).first(room)),
                  room);
        for (std::size_t i = room; i < out.size(); ++i) EXPECT_EQ(out[i], (Vec2{-1, -1}));
    }
}

// The dispatched entry is always usable because it picks its own kernel. The names become part of
// the test names, where GoogleTest accepts only letters, digits and underscores, hence "AVX512"
// without a hyphen.
INSTANTIATE_TEST_SUITE_P(
    Kernels, CubicBatchKernels,
    ::testing::Values(KernelCase{"Scalar", detail::evaluateCubicBatchScalar, true},
                      KernelCase{"AVX2", detail::evaluateCubicBatchAvx2, processorSimdFeatures().avx2},
                      KernelCase{"AVX512", detail::evaluateCubicBatchAvx512, processorSimdFeatures().avx512},
                      KernelCase{"Dispatched", evaluateCubicBatch, true}),
    [](const ::testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

TEST(MathSimdChoice, FollowsTheVariableAndTheProcessor) {
    struct Row {
        const char* value;
        MathSimdBackend none, avx2Only, avx512Only, both;
    };
    using B = MathSimdBackend;
    // With no request, AVX2 wins over AVX-512 when both are present. A recognised request the
    // processor cannot meet falls back to Scalar, not to the other SIMD kernel: "AVX2" with only
    // AVX-512 present gives Scalar.
    const Row rows[] = {
        {nullptr, B::Scalar, B::Avx2, B::Avx512, B::Avx2},
        {"SCALAR", B::Scalar, B::Scalar, B::Scalar, B::Scalar},
        {"scalar", B::Scalar, B::Scalar, B::Scalar, B::Scalar},
        {"AVX2", B::Scalar, B::Avx2, B::Scalar, B::Avx2},
        {"avx2", B::Scalar, B::Avx2, B::Scalar, B::Avx2},
        {"AVX512", B::Scalar, B::Scalar, B::Avx512, B::Avx512},
        {"avx512", B::Scalar, B::Scalar, B::Avx512, B::Avx512},
        {"AVX-512", B::Scalar, B::Scalar, B::Avx512, B::Avx512},
        {"avx-512", B::Scalar, B::Scalar, B::Avx512, B::Avx512},
        {"NEON", B::Scalar, B::Scalar, B::Scalar, B::Scalar},
        {"neon", B::Scalar, B::Scalar, B::Scalar, B::Scalar},
        // Unlisted spellings count as unset.
        {"Avx2", B::Scalar, B::Avx2, B::Avx512, B::Avx2},
        {"", B::Scalar, B::Avx2, B::Avx512, B::Avx2},
        {"avx2 ", B::Scalar, B::Avx2, B::Avx512, B::Avx2},
    };
    for (const Row& r : rows) {
        const std::string label = r.value ? r.value : "(unset)";
        EXPECT_EQ(detail::chooseMathSimdBackend({false, false}, r.value), r.none) << label;
        EXPECT_EQ(detail::chooseMathSimdBackend({true, false}, r.value), r.avx2Only) << label;
        EXPECT_EQ(detail::chooseMathSimdBackend({false, true}, r.value), r.avx512Only) << label;
        EXPECT_EQ(detail::chooseMathSimdBackend({true, true}, r.value), r.both) << label;
    }
}

TEST(MathSimdChoice, NamesAndCapabilities) {
    EXPECT_STREQ(mathSimdBackendName(MathSimdBackend::Scalar), "Scalar");
    EXPECT_STREQ(mathSimdBackendName(MathSimdBackend::Avx2), "AVX2");
    EXPECT_STREQ(mathSimdBackendName(MathSimdBackend::Avx512), "AVX-512");
    EXPECT_STREQ(mathSimdBackendName(MathSimdBackend::Neon), "NEON");
    const std::array<bool, 4> caps = mathSimdCapabilities();
    EXPECT_TRUE(caps[0]);
    EXPECT_TRUE(caps[2]);
    EXPECT_EQ(caps[1], processorSimdFeatures().avx2);
    EXPECT_EQ(caps[3], processorSimdFeatures().avx512);
    // The process-wide choice never names a kernel the processor lacks.
    const MathSimdBackend chosen = mathSimdBackend();
    // Each line is an implication written as "not chosen, or available", so a Scalar choice passes
    // both.
    EXPECT_TRUE(chosen != MathSimdBackend::Avx2 || caps[1]);
    EXPECT_TRUE(chosen != MathSimdBackend::Avx512 || caps[3]);
}

TEST(MathSimdChoice, FixedAfterTheFirstCall) {
    // Both choices have to be read before the environment changes, so that they are already made
    // when the variables are overwritten.
    const MathSimdBackend chosen = mathSimdBackend();
    const CursorSimdBackend cursor = cursorSimdBackend();
    const char* old = std::getenv("ORVALINE_MATH_SIMD");
    // The text is copied because the pointer from getenv may stop being valid once setenv changes
    // the same variable.
    const std::string saved = old ? old : "";
    const char* other = chosen == MathSimdBackend::Scalar ? "avx2" : "scalar";
    setenv("ORVALINE_MATH_SIMD", other, 1);
    setenv("ORVALINE_CURSOR_SIMD", other, 1);
    EXPECT_EQ(mathSimdBackend(), chosen);
    EXPECT_EQ(cursorSimdBackend(), cursor);
    // Later tests in the process share this environment, so the old value is put back, or the
    // variable removed if it was not set.
    if (old)
        setenv("ORVALINE_MATH_SIMD", saved.c_str(), 1);
    else
        unsetenv("ORVALINE_MATH_SIMD");
    unsetenv("ORVALINE_CURSOR_SIMD");
}

}  // namespace
}  // namespace ov::math
