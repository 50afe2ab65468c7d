// Eight strokes per step (two per register), the rest two and then one at a time; multiplications
// and additions are fused.

#include "core/geometry/shx_vector_simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ov::shx::vector_text::detail {

#if defined(__x86_64__)

namespace {

struct Lanes {
    __m512d cos;   // c ...
    __m512d sin;   // -d d -d d ...
    __m512d move;  // tx ty tx ty ...
};

__attribute__((target("avx512f"))) inline __m512d mapPair(__m512d p, const Lanes& k) {
    // The zero-masking form: GCC 12 warns about the undefined source vector of the plain one.
    const __m512d swapped = _mm512_maskz_permute_pd(0xFF, p, 0b01010101);
    return _mm512_fmadd_pd(p, k.cos, _mm512_fmadd_pd(swapped, k.sin, k.move));
}

}  // namespace

__attribute__((target("avx512f"))) void transformAvx512(std::span<const Stroke> in, std::span<Stroke> out,
                                                        const Transform& placement) {
    const Vec2 r = detail::scaledRotation(placement);
    const double tx = placement.translationX, ty = placement.translationY;
    const Lanes k{_mm512_set1_pd(r.x), _mm512_setr_pd(-r.y, r.y, -r.y, r.y, -r.y, r.y, -r.y, r.y),
                  _mm512_setr_pd(tx, ty, tx, ty, tx, ty, tx, ty)};
    const double* src = reinterpret_cast<const double*>(in.data());
    double* dst = reinterpret_cast<double*>(out.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
#pragma GCC unroll 4
        for (std::size_t s = i; s < i + 8; s += 2)
            _mm512_storeu_pd(dst + 4 * s, mapPair(_mm512_loadu_pd(src + 4 * s), k));
    for (; i + 2 <= n; i += 2) _mm512_storeu_pd(dst + 4 * i, mapPair(_mm512_loadu_pd(src + 4 * i), k));
    if (i < n) {
        // One stroke left: the lower half of a register, loaded and stored under a mask.
        const __mmask8 half = 0x0F;
        _mm512_mask_storeu_pd(dst + 4 * i, half, mapPair(_mm512_maskz_loadu_pd(half, src + 4 * i), k));
    }
}

#else

void transformAvx512(std::span<const Stroke> in, std::span<Stroke> out, const Transform& placement) {
    transformScalar(in, out, placement);
}

#endif

}  // namespace ov::shx::vector_text::detail
