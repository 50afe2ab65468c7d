/*
 * Applies a placement (scale, rotation, translation) to a list of strokes, with the kernel chosen
 * on each call from the processor's backend and the length of the list. transform checks the room
 * in the output, then hands over to a vector kernel or to transformScalar. Both take their factors
 * from scaledRotation, so the cosine and sine are computed once per call, not per stroke.
 */
#include "core/geometry/shx_vector_simd.h"

#include <cmath>

#include "core/geometry/simd_dispatch.h"

namespace ov::shx::vector_text {

namespace detail {

Vec2 scaledRotation(const Transform& placement) {
    return {placement.scale * std::cos(placement.rotation), placement.scale * std::sin(placement.rotation)};
}

void transformScalar(std::span<const Stroke> in, std::span<Stroke> out, const Transform& placement) {
    const Vec2 r = scaledRotation(placement);
    const double c = r.x, d = r.y;
    const auto map = [&](Vec2 p) {
        // With scale 2 and a quarter turn, c is about 0 and d is 2, so (1, 0) lands near (0, 2)
        // before the translation.
        return Vec2{c * p.x - d * p.y + placement.translationX, d * p.x + c * p.y + placement.translationY};
    };
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = {map(in[i].from), map(in[i].to)};
}

}  // namespace detail

namespace {

// Shortest list for which a vector kernel pays for its set-up.
std::size_t minimumCount(CursorSimdBackend backend) {
    switch (backend) {
        case CursorSimdBackend::Avx512: return 32;
        case CursorSimdBackend::Avx2: return 16;
        case CursorSimdBackend::Scalar: break;
    }
    return 0;
}

CursorSimdBackend backendForCount(std::size_t count) {
    const CursorSimdBackend backend = cursorSimdBackend();
    // On an AVX2 backend 15 strokes run in scalar code and 16 in the vector kernel.
    return count >= minimumCount(backend) ? backend : CursorSimdBackend::Scalar;
}

}  // namespace

void transform(std::span<const Stroke> in, std::span<Stroke> out, const Transform& placement) {
    // An output shorter than the input is left untouched, with no report to the caller.
    if (out.size() < in.size()) return;
    switch (backendForCount(in.size())) {
        case CursorSimdBackend::Avx512: return detail::transformAvx512(in, out, placement);
        case CursorSimdBackend::Avx2: return detail::transformAvx2(in, out, placement);
        case CursorSimdBackend::Scalar: break;
    }
    detail::transformScalar(in, out, placement);
}

const char* transformBackend() { return cursorSimdBackendName(cursorSimdBackend()); }

const char* transformBackendForCount(std::size_t count) { return cursorSimdBackendName(backendForCount(count)); }

}  // namespace ov::shx::vector_text
