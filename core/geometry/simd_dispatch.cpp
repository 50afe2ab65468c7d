/*
 * Reads the processor's vector features through CPUID and picks the cursor backend from them and
 * an environment variable. Features and backend are each worked out on first use and kept in
 * function-local statics, so changing the variable later has no effect. The variable can lower the
 * choice but never raise it above what the processor and the operating system support.
 */
#include "core/geometry/simd_dispatch.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace ov {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// XGETBV needs OSXSAVE, which the caller checks first; inline assembly keeps this file free of
// target-specific compile options.
std::uint64_t readXcr0() {
    std::uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

SimdFeatures detectFeatures() {
    SimdFeatures f;
    const unsigned highest = __get_cpuid_max(0, nullptr);
    if (highest < 1) return f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(1, a, b, c, d);
    const bool popcnt = (c >> 23) & 1u;
    if (highest >= 7) {
        unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
        __cpuid_count(7, 0, a7, b7, c7, d7);
        // BMI1 and BMI2 work on general registers, so this flag needs no saved vector state and is
        // set before the early returns below.
        f.bitManipulation = popcnt && ((b7 >> 3) & 1u) && ((b7 >> 8) & 1u);
    }
    const bool osxsave = (c >> 27) & 1u;
    const bool avx = (c >> 28) & 1u;
    // xgetbv faults when OSXSAVE is off, so this return has to come before readXcr0.
    if (!osxsave || !avx) return f;
    const std::uint64_t xcr0 = readXcr0();
    if ((xcr0 & 0x6u) != 0x6u) return f;  // SSE and AVX register state
    if (highest < 7) return f;
    __cpuid_count(7, 0, a, b, c, d);
    f.avx2 = (b >> 5) & 1u;
    // An XCR0 of 0x07 is enough for AVX2 but not here, since 0x07 & 0xE6 is 0x06.
    f.avx512 = ((b >> 16) & 1u) && (xcr0 & 0xE6u) == 0xE6u;  // plus opmask and upper ZMM state
    f.avx512Vbmi2 = f.avx512 && ((b >> 30) & 1u) && ((b >> 31) & 1u) && ((c >> 6) & 1u);  // BW, VL, VBMI2
    return f;
}
#else
SimdFeatures detectFeatures() { return {}; }
#endif

bool equals(const char* value, const char* text) { return std::strcmp(value, text) == 0; }

}  // namespace

SimdFeatures processorSimdFeatures() {
    static const SimdFeatures features = detectFeatures();
    return features;
}

namespace detail {

CursorSimdBackend chooseCursorSimdBackend(SimdFeatures features, const char* value) {
    const CursorSimdBackend best = features.avx512 ? CursorSimdBackend::Avx512
                                   : features.avx2 ? CursorSimdBackend::Avx2
                                                   : CursorSimdBackend::Scalar;
    if (value == nullptr) return best;
    // Holds an AVX-512 processor down to AVX2; a processor without AVX2 gets scalar code.
    if (equals(value, "AVX2") || equals(value, "avx2"))
        return features.avx2 ? CursorSimdBackend::Avx2 : CursorSimdBackend::Scalar;
    // A request for AVX-512 is no guarantee: a processor with only AVX2 still gets AVX2.
    if (equals(value, "AVX512") || equals(value, "AVX-512") || equals(value, "avx512")) return best;
    // "SCALAR", "scalar" and every unknown spelling, the empty text included.
    return CursorSimdBackend::Scalar;
}

}  // namespace detail

CursorSimdBackend cursorSimdBackend() {
    static const CursorSimdBackend backend =
        detail::chooseCursorSimdBackend(processorSimdFeatures(), std::getenv("ORVALINE_CURSOR_SIMD"));
    return backend;
}

const char* cursorSimdBackendName(CursorSimdBackend backend) {
    switch (backend) {
        case CursorSimdBackend::Avx2: return "AVX2";
        case CursorSimdBackend::Avx512: return "AVX-512";
        case CursorSimdBackend::Scalar: break;
    }
    return "Scalar";
}

const char* cursorSimdBackendName() { return cursorSimdBackendName(cursorSimdBackend()); }

}  // namespace ov
