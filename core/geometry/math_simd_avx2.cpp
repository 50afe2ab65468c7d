// Four parameters per step. Built with floating-point contraction off so that every lane rounds
// exactly like CubicPolynomial2D::evaluate.
#include <algorithm>

#include "core/geometry/math_simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ov::math::detail {

#if defined(__x86_64__)

namespace {

__attribute__((target("avx2"))) inline __m256d horner4(__m256d t, double c0, double c1, double c2, double c3) {
    __m256d v = _mm256_mul_pd(t, _mm256_set1_pd(c3));
    v = _mm256_add_pd(v, _mm256_set1_pd(c2));
    v = _mm256_mul_pd(t, v);
    v = _mm256_add_pd(v, _mm256_set1_pd(c1));
    v = _mm256_mul_pd(t, v);
    return _mm256_add_pd(v, _mm256_set1_pd(c0));
}

struct CubicEnds {
    __m256d zero, one, startX, startY, endX, endY;
};

// The curve's own end points where t is exactly 0 or 1, then the four points stored interleaved.
__attribute__((target("avx2"))) inline void storeBlock(const double* parameters, double* out, __m256d x, __m256d y,
                                                       const CubicEnds& e) {
    const __m256d t = _mm256_loadu_pd(parameters);
    const __m256d atEnd = _mm256_cmp_pd(t, e.one, _CMP_EQ_OQ);
    const __m256d atStart = _mm256_cmp_pd(t, e.zero, _CMP_EQ_OQ);
    x = _mm256_blendv_pd(_mm256_blendv_pd(x, e.endX, atEnd), e.startX, atStart);
    y = _mm256_blendv_pd(_mm256_blendv_pd(y, e.endY, atEnd), e.startY, atStart);
    // (x0 y0 x2 y2) and (x1 y1 x3 y3), then the halves in order.
    const __m256d lo = _mm256_unpacklo_pd(x, y);
    const __m256d hi = _mm256_unpackhi_pd(x, y);
    _mm256_storeu_pd(out, _mm256_permute2f128_pd(lo, hi, 0x20));
    _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
}

}  // namespace

__attribute__((target("avx2"))) std::size_t evaluateCubicBatchAvx2(const CubicPolynomial2D& curve,
                                                                   std::span<const double> parameters,
                                                                   std::span<Vec2> outputs) {
    const std::size_t n = std::min(parameters.size(), outputs.size());
    const std::size_t blocks = n / 4 * 4;
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d startX = _mm256_set1_pd(curve.c0.x), startY = _mm256_set1_pd(curve.c0.y);
    const __m256d endX = _mm256_set1_pd(curve.end.x), endY = _mm256_set1_pd(curve.end.y);
    double* out = reinterpret_cast<double*>(outputs.data());
    const CubicEnds ends{zero, one, startX, startY, endX, endY};
    std::size_t i = 0;
    // Horner is a chain of dependent steps: four chains (x and y of two blocks) keep the units busy. The
    // operations per lane are the same, so every lane rounds as before.
    for (; i + 8 <= blocks; i += 8) {
        const __m256d t0 = _mm256_loadu_pd(parameters.data() + i);
        const __m256d t1 = _mm256_loadu_pd(parameters.data() + i + 4);
        const __m256d x0 = horner4(t0, curve.c0.x, curve.c1.x, curve.c2.x, curve.c3.x);
        const __m256d y0 = horner4(t0, curve.c0.y, curve.c1.y, curve.c2.y, curve.c3.y);
        const __m256d x1 = horner4(t1, curve.c0.x, curve.c1.x, curve.c2.x, curve.c3.x);
        const __m256d y1 = horner4(t1, curve.c0.y, curve.c1.y, curve.c2.y, curve.c3.y);
        storeBlock(parameters.data() + i, out + 2 * i, x0, y0, ends);
        storeBlock(parameters.data() + i + 4, out + 2 * i + 8, x1, y1, ends);
    }
    for (; i < blocks; i += 4) {
        const __m256d t = _mm256_loadu_pd(parameters.data() + i);
        storeBlock(parameters.data() + i, out + 2 * i, horner4(t, curve.c0.x, curve.c1.x, curve.c2.x, curve.c3.x),
                   horner4(t, curve.c0.y, curve.c1.y, curve.c2.y, curve.c3.y), ends);
    }
    evaluateCubicBatchScalar(curve, parameters.subspan(blocks, n - blocks), outputs.subspan(blocks, n - blocks));
    return n;
}

#else

std::size_t evaluateCubicBatchAvx2(const CubicPolynomial2D& curve, std::span<const double> parameters,
                                   std::span<Vec2> outputs) {
    return evaluateCubicBatchScalar(curve, parameters, outputs);
}

#endif

}  // namespace ov::math::detail
