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
        return Vec2{c * p.x - d * p.y + placement.translationX, d * p.x + c * p.y + placement.translationY};
    };
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = {map(in[i].from), map(in[i].to)};
}

}  // namespace detail

void transform(std::span<const Stroke> in, std::span<Stroke> out, const Transform& placement) {
    if (out.size() < in.size()) return;
    const CursorSimdBackend backend = cursorSimdBackend();
    if (backend == CursorSimdBackend::Avx512 && in.size() >= 32) return detail::transformAvx512(in, out, placement);
    if (backend == CursorSimdBackend::Avx2 && in.size() >= 16) return detail::transformAvx2(in, out, placement);
    detail::transformScalar(in, out, placement);
}

}  // namespace ov::shx::vector_text
