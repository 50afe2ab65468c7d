/*
 * Chooses one cubic evaluation kernel for the process from the processor's features and an
 * environment variable, then sends each batch to it. The scalar loop serves as the fallback.
 */
#include "core/geometry/math_simd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ov::math {

namespace detail {

std::size_t evaluateCubicBatchScalar(const CubicPolynomial2D& curve, std::span<const double> parameters,
                                     std::span<Vec2> outputs) {
    // The shorter span sets the count; outputs beyond it are left untouched, and the count is
    // returned.
    const std::size_t n = std::min(parameters.size(), outputs.size());
    for (std::size_t i = 0; i < n; ++i) outputs[i] = curve.evaluate(parameters[i]);
    return n;
}

MathSimdBackend chooseMathSimdBackend(SimdFeatures features, const char* value) {
    // Compares exactly, case included, and must not be called while value is null, because strcmp
    // would read through it.
    const auto is = [value](const char* text) { return std::strcmp(value, text) == 0; };
    if (value != nullptr) {
        if (is("SCALAR") || is("scalar") || is("NEON") || is("neon")) return MathSimdBackend::Scalar;
        // A named kernel that the processor lacks gives Scalar, not the next best one: "AVX512"
        // with only AVX2 present runs the scalar loop.
        if (is("AVX2") || is("avx2")) return features.avx2 ? MathSimdBackend::Avx2 : MathSimdBackend::Scalar;
        if (is("AVX512") || is("avx512") || is("AVX-512") || is("avx-512"))
            return features.avx512 ? MathSimdBackend::Avx512 : MathSimdBackend::Scalar;
    }
    // Unset or unknown: AVX2 first; AVX-512 runs by default only where AVX2 is missing.
    if (features.avx2) return MathSimdBackend::Avx2;
    if (features.avx512) return MathSimdBackend::Avx512;
    return MathSimdBackend::Scalar;
}

}  // namespace detail

std::array<bool, 4> mathSimdCapabilities() {
    const SimdFeatures f = processorSimdFeatures();
    return {true, f.avx2, true, f.avx512};
}

MathSimdBackend mathSimdBackend() {
    // Initialized once, on the first call, so a later change of the variable has no effect and
    // every batch in a process uses the same kernel.
    static const MathSimdBackend backend =
        detail::chooseMathSimdBackend(processorSimdFeatures(), std::getenv("ORVALINE_MATH_SIMD"));
    return backend;
}

const char* mathSimdBackendName(MathSimdBackend backend) {
    switch (backend) {
        case MathSimdBackend::Avx2: return "AVX2";
        case MathSimdBackend::Avx512: return "AVX-512";
        case MathSimdBackend::Neon: return "NEON";
        case MathSimdBackend::Scalar: break;
    }
    return "Scalar";
}

const char* mathSimdBackendName() { return mathSimdBackendName(mathSimdBackend()); }

std::size_t evaluateCubicBatch(const CubicPolynomial2D& curve, std::span<const double> parameters,
                               std::span<Vec2> outputs) {
    switch (mathSimdBackend()) {
        case MathSimdBackend::Avx2: return detail::evaluateCubicBatchAvx2(curve, parameters, outputs);
        case MathSimdBackend::Avx512: return detail::evaluateCubicBatchAvx512(curve, parameters, outputs);
        case MathSimdBackend::Scalar:
        // No NEON kernel is called here, so that value shares the scalar loop below.
        case MathSimdBackend::Neon: break;
    }
    return detail::evaluateCubicBatchScalar(curve, parameters, outputs);
}

}  // namespace ov::math
