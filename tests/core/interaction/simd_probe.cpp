// Started by simd_process_test.cpp in a fresh process (under a chosen environment, and under an
// emulated processor where one is available): prints the kernel choices of this process, then runs
// every dispatcher against its scalar kernel and exits 1 on any difference.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "core/geometry/math_simd.h"
#include "core/geometry/shx_vector_simd.h"
#include "core/geometry/simd_dispatch.h"
#include "core/interaction/cursor_nearest.h"

namespace {

// Sizes 0 to 40 take in the empty batch and each possible remainder after whole vectors of two,
// four or eight doubles. The comparison is bytewise, so a dispatched kernel must match the scalar
// one to the last bit, the sign of a zero included.
bool cubicBatchAgrees(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> coef(-100, 100), t(-0.5, 1.5);
    for (std::size_t n = 0; n <= 40; ++n) {
        const ov::math::CubicPolynomial2D c = ov::math::cubicFromBezier({coef(rng), coef(rng)}, {coef(rng), coef(rng)},
                                                                        {coef(rng), coef(rng)}, {coef(rng), coef(rng)});
        std::vector<double> params(n);
        // About one parameter in seven is exactly 1.0, to exercise the end-point case; the rest
        // reach past both ends of 0 to 1.
        for (double& p : params) p = rng() % 7 == 0 ? 1.0 : t(rng);
        std::vector<ov::Vec2> got(n), want(n);
        ov::math::evaluateCubicBatch(c, params, got);
        ov::math::detail::evaluateCubicBatchScalar(c, params, want);
        // An empty vector may return a null data pointer, which memcmp must not be given even for
        // zero bytes.
        if (n != 0 && std::memcmp(got.data(), want.data(), n * sizeof(ov::Vec2)) != 0) return false;
    }
    return true;
}

// The sizes sit on and beside multiples of 8 and 16, where a vector loop hands over to its tail; 0
// checks the empty search.
bool cursorAgrees(std::mt19937_64& rng) {
    for (std::size_t n : {0u, 7u, 8u, 9u, 15u, 16u, 17u, 384u}) {
        std::vector<std::uint16_t> xs(n), ys(n);
        // Small coordinates make equal distances likely in the larger sets, so the kernels must
        // also agree on which index wins a tie.
        for (auto& x : xs) x = static_cast<std::uint16_t>(rng() % 64);
        for (auto& y : ys) y = static_cast<std::uint16_t>(rng() % 64);
        const ov::CursorNearestResult got = ov::cursorNearestTorus(xs, ys, 30, 30, 5000);
        const ov::CursorNearestResult want = ov::detail::cursorNearestScalar(xs, ys, 30, 30, 5000);
        // The index is compared only after a hit; without one its value does not count.
        if (got.found != want.found || got.distanceSquared != want.distanceSquared ||
            (want.found && got.index != want.index))
            return false;
    }
    return true;
}

// Unlike the cubic batch, results here may differ by rounding, up to 1e-12.
bool strokesAgree(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> coord(-50, 50);
    for (std::size_t n : {3u, 16u, 40u}) {
        std::vector<ov::shx::vector_text::Stroke> in(n), got(n), want(n);
        for (auto& s : in) s = {{coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
        const ov::shx::vector_text::Transform t{1, 2, 3, 0.5};
        ov::shx::vector_text::transform(in, got, t);
        ov::shx::vector_text::detail::transformScalar(in, want, t);
        for (std::size_t i = 0; i < n; ++i)
            if (std::fabs(got[i].to.x - want[i].to.x) > 1e-12 || std::fabs(got[i].from.y - want[i].from.y) > 1e-12)
                return false;
    }
    return true;
}

}  // namespace

// The choices are printed before the checks, so they appear in the output even when a kernel
// disagrees. The parent test compares the whole output with that one line.
int main() {
    const ov::SimdFeatures f = ov::processorSimdFeatures();
    std::printf("math=%s cursor=%s avx2=%d avx512=%d\n", ov::math::mathSimdBackendName(), ov::cursorSimdBackendName(),
                f.avx2 ? 1 : 0, f.avx512 ? 1 : 0);
    // The fixed seed makes a failure repeatable. The three checks share the generator, so changing
    // how much one draws changes the inputs of those after it.
    std::mt19937_64 rng(1);
    if (!cubicBatchAgrees(rng) || !cursorAgrees(rng) || !strokesAgree(rng)) {
        std::printf("mismatch\n");
        return 1;
    }
    return 0;
}
