// Two points (four coordinates) a step. Built with floating-point contraction off so that every lane rounds
// exactly like ScreenMap::axis: (w - c) × scale + origin, the y axis as origin - (w - c) × scale.
#include "screen_map_simd.h"

#include <cfloat>
#include <cstdint>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ov::ui_common::detail {

static_assert(sizeof(Vec2) == 2 * sizeof(double) && std::is_standard_layout_v<Vec2>);
static_assert(sizeof(std::pair<int, int>) == 2 * sizeof(std::int32_t));

#if defined(__x86_64__)

__attribute__((target("avx2"))) std::size_t mapPointsAvx2(const Vec2* world, std::size_t count, Vec2 center,
                                                          double scale, double originX, double originY,
                                                          std::pair<int, int>* out) {
    const __m256d c = _mm256_setr_pd(center.x, center.y, center.x, center.y);
    // origin + (d × -scale) is origin - d × scale to the bit: negation is exact.
    const __m256d s = _mm256_setr_pd(scale, -scale, scale, -scale);
    const __m256d o = _mm256_setr_pd(originX, originY, originX, originY);
    const __m256d high = _mm256_set1_pd(32760.0), low = _mm256_set1_pd(-32760.0);
    const __m256d half = _mm256_set1_pd(0.5), minusHalf = _mm256_set1_pd(-0.5), one = _mm256_set1_pd(1.0);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d largest = _mm256_set1_pd(DBL_MAX);
    const double* in = reinterpret_cast<const double*>(world);
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256d w = _mm256_loadu_pd(in + 2 * i);
        // Ordered compare: NaN and the infinities fail, and map to 0.
        const __m256d finite = _mm256_cmp_pd(_mm256_and_pd(w, magnitude), largest, _CMP_LE_OQ);
        __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(w, c), s), o);
        v = _mm256_max_pd(_mm256_min_pd(v, high), low);
        // Halves away from zero: the truncation, then a step out where the rest reaches a half.
        const __m256d t = _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d rest = _mm256_sub_pd(v, t);
        const __m256d up = _mm256_and_pd(_mm256_cmp_pd(rest, half, _CMP_GE_OQ), one);
        const __m256d down = _mm256_and_pd(_mm256_cmp_pd(rest, minusHalf, _CMP_LE_OQ), one);
        const __m256d r = _mm256_and_pd(_mm256_sub_pd(_mm256_add_pd(t, up), down), finite);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvtpd_epi32(r));
    }
    return i;
}

#else

std::size_t mapPointsAvx2(const Vec2*, std::size_t, Vec2, double, double, double, std::pair<int, int>*) { return 0; }

#endif

}  // namespace ov::ui_common::detail
