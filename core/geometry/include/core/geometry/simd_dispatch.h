#pragma once
// Processor features of the vector kernels and the process-wide kernel choice of the cursor-nearest
// search, which the SHX stroke transform shares. Both are computed once on first use.

#include <cstdint>

namespace ov {

// What the processor and the operating system together allow (CPUID feature bits and XGETBV state).
struct SimdFeatures {
    bool avx2 = false;
    bool avx512 = false;
    // BMI1, BMI2 and POPCNT: the bit-scan instructions without their portable stand-ins.
    bool bitManipulation = false;
    // AVX-512 with byte and word instructions, 128/256-bit forms and VBMI2's byte compress (needs avx512).
    bool avx512Vbmi2 = false;
};

// Detected once per process; every caller sees the same value.
SimdFeatures processorSimdFeatures();

enum class CursorSimdBackend : std::uint8_t {
    Scalar = 0,
    Avx2 = 1,
    Avx512 = 2,
};

// From the processor, narrowed by "ORVALINE_CURSOR_SIMD"; fixed after the first call.
CursorSimdBackend cursorSimdBackend();
// "Scalar", "AVX2" or "AVX-512".
const char* cursorSimdBackendName();
const char* cursorSimdBackendName(CursorSimdBackend backend);

namespace detail {
// The choice rule itself; value is the variable's text or null when it is not set.
CursorSimdBackend chooseCursorSimdBackend(SimdFeatures features, const char* value);
}  // namespace detail

}  // namespace ov
