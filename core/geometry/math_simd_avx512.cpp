// Eight parameters per step. Built with floating-point contraction off: AVX-512 brings fused
// multiply-add, which would change the roundings the scalar evaluator defines.
#include <algorithm>

#include "core/geometry/math_simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ov::math::detail {

#if defined(__x86_64__)

namespace {

// Evaluates c0 + t*(c1 + t*(c2 + t*c3)) from the inside out, one coordinate for eight parameters.
// Each product and each sum is a separate instruction with its own rounding, so the order of the
// steps is part of the result.
__attribute__((target("avx512f"))) inline __m512d horner8(__m512d t, double c0, double c1, double c2, double c3) {
    __m512d v = _mm512_mul_pd(t, _mm512_set1_pd(c3));
    v = _mm512_add_pd(v, _mm512_set1_pd(c2));
    v = _mm512_mul_pd(t, v);
    v = _mm512_add_pd(v, _mm512_set1_pd(c1));
    v = _mm512_mul_pd(t, v);
    return _mm512_add_pd(v, _mm512_set1_pd(c0));
}

}  // namespace

__attribute__((target("avx512f"))) std::size_t evaluateCubicBatchAvx512(const CubicPolynomial2D& curve,
                                                                        std::span<const double> parameters,
                                                                        std::span<Vec2> outputs) {
    const std::size_t n = std::min(parameters.size(), outputs.size());
    // Only whole groups of eight go through the vector loop: n = 19 gives blocks = 16 and leaves
    // three parameters for the scalar call.
    const std::size_t blocks = n / 8 * 8;
    const __m512d zero = _mm512_setzero_pd();
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d startX = _mm512_set1_pd(curve.c0.x), startY = _mm512_set1_pd(curve.c0.y);
    const __m512d endX = _mm512_set1_pd(curve.end.x), endY = _mm512_set1_pd(curve.end.y);
    // Indices 0 to 7 pick lanes of x and 8 to 15 lanes of y, so this yields x0 y0 x1 y1 x2 y2 x3
    // y3; secondHalf does the same for lanes 4 to 7.
    const __m512i firstHalf = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
    const __m512i secondHalf = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
    // The stores below rely on Vec2 being exactly two adjacent doubles, x then y.
    double* out = reinterpret_cast<double*>(outputs.data());
    for (std::size_t i = 0; i < blocks; i += 8) {
        const __m512d t = _mm512_loadu_pd(parameters.data() + i);
        __m512d x = horner8(t, curve.c0.x, curve.c1.x, curve.c2.x, curve.c3.x);
        __m512d y = horner8(t, curve.c0.y, curve.c1.y, curve.c2.y, curve.c3.y);
        // Rounding can leave the polynomial at t = 1 slightly off the stored end point, so lanes
        // equal to 1 take curve.end and lanes equal to 0 take c0. The comparisons are ordered: a
        // NaN parameter matches neither and keeps its polynomial value.
        const __mmask8 atEnd = _mm512_cmp_pd_mask(t, one, _CMP_EQ_OQ);
        const __mmask8 atStart = _mm512_cmp_pd_mask(t, zero, _CMP_EQ_OQ);
        x = _mm512_mask_blend_pd(atStart, _mm512_mask_blend_pd(atEnd, x, endX), startX);
        y = _mm512_mask_blend_pd(atStart, _mm512_mask_blend_pd(atEnd, y, endY), startY);
        _mm512_storeu_pd(out + 2 * i, _mm512_permutex2var_pd(x, firstHalf, y));
        // Offsets count doubles, two per point: i = 8 fills doubles 16 to 23 above and 24 to 31
        // here.
        _mm512_storeu_pd(out + 2 * i + 8, _mm512_permutex2var_pd(x, secondHalf, y));
    }
    evaluateCubicBatchScalar(curve, parameters.subspan(blocks, n - blocks), outputs.subspan(blocks, n - blocks));
    return n;
}

#else

std::size_t evaluateCubicBatchAvx512(const CubicPolynomial2D& curve, std::span<const double> parameters,
                                     std::span<Vec2> outputs) {
    return evaluateCubicBatchScalar(curve, parameters, outputs);
}

#endif

}  // namespace ov::math::detail
