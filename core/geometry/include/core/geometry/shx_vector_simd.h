#pragma once
// Placement of SHX pen strokes (rotate, scale, translate), with AVX2 and AVX-512 kernels for long
// stroke lists. The kernel follows the cursor-nearest choice of the process.

#include <cstddef>
#include <span>

#include "core/geometry/types.h"

namespace ov::shx::vector_text {

// One straight pen stroke in drawing units.
struct Stroke {
    Vec2 from;
    Vec2 to;
};

struct Transform {
    double translationX = 0.0;
    double translationY = 0.0;
    double scale = 1.0;
    double rotation = 0.0;  // radians
};

// out[i] = in[i] rotated by the rotation, scaled and translated. Does nothing when out is shorter
// than in. The vector kernels run for 32 strokes or more (AVX-512) or 16 or more (AVX2); they may
// differ from the scalar loop in the last bit.
void transform(std::span<const Stroke> in, std::span<Stroke> out, const Transform& placement);

// Name of the kernel chosen for the process: "AVX-512", "AVX2" or "Scalar".
const char* transformBackend();
// Name of the kernel that transform runs for a list of count strokes ("Scalar" below the chosen kernel's
// minimum length).
const char* transformBackendForCount(std::size_t count);

namespace detail {
// (scale cos r, scale sin r), the linear part every kernel applies.
Vec2 scaledRotation(const Transform& placement);
// out must be at least as long as in, and the processor must allow the instruction set.
void transformScalar(std::span<const Stroke> in, std::span<Stroke> out, const Transform& placement);
void transformAvx2(std::span<const Stroke> in, std::span<Stroke> out, const Transform& placement);
void transformAvx512(std::span<const Stroke> in, std::span<Stroke> out, const Transform& placement);
}  // namespace detail

}  // namespace ov::shx::vector_text
