#pragma once
// Nearest cached snap candidate to the pointer on a 65,536 x 65,536 torus of 16-bit lattice
// coordinates (differences wrap, so nothing overflows). Scalar, AVX2 and AVX-512 kernels agree.

#include <cstdint>
#include <span>

#include "core/geometry/simd_dispatch.h"

namespace ov {

struct CursorNearestResult {
    std::uint64_t index = 0;            // meaningful only when found
    std::uint32_t distanceSquared = 0;  // the bound when nothing was found
    bool found = false;                 // a point strictly nearer than the bound exists
};

// Searches the common prefix of xs and ys; ties go to the lowest index. Runs the kernel of
// cursorSimdBackend().
CursorNearestResult cursorNearestTorus(std::span<const std::uint16_t> xs, std::span<const std::uint16_t> ys,
                                       std::uint16_t cursorX, std::uint16_t cursorY, std::uint32_t bound);

namespace detail {
CursorNearestResult cursorNearestScalar(std::span<const std::uint16_t> xs, std::span<const std::uint16_t> ys,
                                        std::uint16_t cursorX, std::uint16_t cursorY, std::uint32_t bound);
// Callable only where the processor allows the instruction set (the dispatcher makes sure).
CursorNearestResult cursorNearestAvx2(std::span<const std::uint16_t> xs, std::span<const std::uint16_t> ys,
                                      std::uint16_t cursorX, std::uint16_t cursorY, std::uint32_t bound);
CursorNearestResult cursorNearestAvx512(std::span<const std::uint16_t> xs, std::span<const std::uint16_t> ys,
                                        std::uint16_t cursorX, std::uint16_t cursorY, std::uint32_t bound);
}  // namespace detail

}  // namespace ov
