// Four strokes per step: one register holds a stroke's two points (x0 y0 x1 y1).

#include "core/geometry/shx_vector_simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ov::shx::vector_text::detail {

#if defined(__x86_64__)

namespace {

struct Lanes {
    __m256d cos;   // c c c c
    __m256d sin;   // -d d -d d
    __m256d move;  // tx ty tx ty
};

// (c x - d y + tx, d x + c y + ty) for both points of one stroke.
__attribute__((target("avx2"))) inline __m256d mapStroke(__m256d p, const Lanes& k) {
    const __m256d swapped = _mm256_permute_pd(p, 0b0101);  // y0 x0 y1 x1
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(p, k.cos), _mm256_mul_pd(swapped, k.sin)), k.move);
}

}  // namespace

__attribute__((target("avx2"))) void transformAvx2(std::span<const Stroke> in, std::span<Stroke> out,
                                                   const Transform& placement) {
    const Vec2 r = detail::scaledRotation(placement);
    const Lanes k{
        _mm256_set1_pd(r.x), _mm256_setr_pd(-r.y, r.y, -r.y, r.y),
        _mm256_setr_pd(placement.translationX, placement.translationY, placement.translationX, placement.translationY)};
    const double* src = reinterpret_cast<const double*>(in.data());
    double* dst = reinterpret_cast<double*>(out.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    // Four strokes per step, then the last one to three one at a time.
    for (; i + 4 <= n; i += 4)
#pragma GCC unroll 4
        for (std::size_t s = i; s < i + 4; ++s)
            _mm256_storeu_pd(dst + 4 * s, mapStroke(_mm256_loadu_pd(src + 4 * s), k));
    for (; i < n; ++i) _mm256_storeu_pd(dst + 4 * i, mapStroke(_mm256_loadu_pd(src + 4 * i), k));
}

#else

void transformAvx2(std::span<const Stroke> in, std::span<Stroke> out, const Transform& placement) {
    transformScalar(in, out, placement);
}

#endif

}  // namespace ov::shx::vector_text::detail
