#pragma once
// Batch evaluation of a cubic piece over many parameters, with scalar, AVX2 and AVX-512 kernels that
// give bit-identical results; the kernel is chosen once per process.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/geometry/cubic_polynomial.h"
#include "core/geometry/simd_dispatch.h"
#include "core/geometry/types.h"

namespace ov::math {

enum class MathSimdBackend : std::uint8_t {
    Scalar = 0,
    Avx2 = 1,
    Avx512 = 2,
    Neon = 3,  // named for completeness; no x86 build chooses it
};

// Scalar available (always), AVX2 usable, an always-set flag, AVX-512 usable.
std::array<bool, 4> mathSimdCapabilities();
// From the processor and "ORVALINE_MATH_SIMD"; fixed after the first call.
MathSimdBackend mathSimdBackend();
// "Scalar", "AVX2", "AVX-512" or "NEON".
const char* mathSimdBackendName();
const char* mathSimdBackendName(MathSimdBackend backend);

// outputs[i] = curve.evaluate(parameters[i]) for i < min of the two lengths; returns that count.
std::size_t evaluateCubicBatch(const CubicPolynomial2D& curve, std::span<const double> parameters,
                               std::span<Vec2> outputs);

namespace detail {
std::size_t evaluateCubicBatchScalar(const CubicPolynomial2D& curve, std::span<const double> parameters,
                                     std::span<Vec2> outputs);
// Callable only where the processor allows the instruction set (the dispatcher makes sure).
std::size_t evaluateCubicBatchAvx2(const CubicPolynomial2D& curve, std::span<const double> parameters,
                                   std::span<Vec2> outputs);
std::size_t evaluateCubicBatchAvx512(const CubicPolynomial2D& curve, std::span<const double> parameters,
                                     std::span<Vec2> outputs);

// The choice rule itself; value is the variable's text or null when it is not set.
MathSimdBackend chooseMathSimdBackend(SimdFeatures features, const char* value);
}  // namespace detail

}  // namespace ov::math
