/*
 * Pins how a text setting and the processor's features combine into one cursor backend, how the
 * backends are named, and that the feature detection claims nothing the compiler's builtins deny.
 * The choice is tested through a function that takes both inputs as arguments, so the table covers
 * processors other than the one running the test.
 */
#include "core/geometry/simd_dispatch.h"

#include <gtest/gtest.h>

#include <string>

namespace ov {
namespace {

TEST(CursorSimdChoice, NarrowsTheProcessorDefault) {
    struct Row {
        const char* value;
        CursorSimdBackend none, avx2Only, both;
    };
    using B = CursorSimdBackend;
    // A setting can lower the default but not raise it: "AVX512" gives Avx2 on a processor with
    // AVX2 alone, and "AVX2" gives Scalar where neither is present.
    const Row rows[] = {
        {nullptr, B::Scalar, B::Avx2, B::Avx512},
        {"SCALAR", B::Scalar, B::Scalar, B::Scalar},
        {"scalar", B::Scalar, B::Scalar, B::Scalar},
        {"AVX2", B::Scalar, B::Avx2, B::Avx2},
        {"avx2", B::Scalar, B::Avx2, B::Avx2},
        {"AVX512", B::Scalar, B::Avx2, B::Avx512},
        {"AVX-512", B::Scalar, B::Avx2, B::Avx512},
        {"avx512", B::Scalar, B::Avx2, B::Avx512},
        // Anything else, the empty text included, asks for the scalar kernel.
        {"avx-512", B::Scalar, B::Scalar, B::Scalar},
        {"", B::Scalar, B::Scalar, B::Scalar},
        {"NEON", B::Scalar, B::Scalar, B::Scalar},
        {"Avx2", B::Scalar, B::Scalar, B::Scalar},
    };
    for (const Row& r : rows) {
        // A std::string must not be built from a null pointer, so the unset row needs its own
        // label.
        const std::string label = r.value ? r.value : "(unset)";
        EXPECT_EQ(detail::chooseCursorSimdBackend({false, false}, r.value), r.none) << label;
        EXPECT_EQ(detail::chooseCursorSimdBackend({true, false}, r.value), r.avx2Only) << label;
        EXPECT_EQ(detail::chooseCursorSimdBackend({true, true}, r.value), r.both) << label;
    }
}

TEST(CursorSimdChoice, Names) {
    EXPECT_STREQ(cursorSimdBackendName(CursorSimdBackend::Scalar), "Scalar");
    EXPECT_STREQ(cursorSimdBackendName(CursorSimdBackend::Avx2), "AVX2");
    EXPECT_STREQ(cursorSimdBackendName(CursorSimdBackend::Avx512), "AVX-512");
    // Without an argument the name is that of the current process-wide choice.
    EXPECT_STREQ(cursorSimdBackendName(), cursorSimdBackendName(cursorSimdBackend()));
}

TEST(ProcessorSimdFeatures, AgreesWithTheCompilerBuiltins) {
    // GCC's own CPUID reading does not look at the operating system's XGETBV state, so it can only
    // claim more than we do, never less.
    __builtin_cpu_init();
    const SimdFeatures f = processorSimdFeatures();
    // Each line reads as "if we claim it, the builtin does too"; a feature only the builtin
    // reports passes.
    EXPECT_TRUE(!f.avx2 || __builtin_cpu_supports("avx2"));
    EXPECT_TRUE(!f.avx512 || __builtin_cpu_supports("avx512f"));
    EXPECT_TRUE(!f.avx512 || f.avx2) << "no known processor has AVX-512F without AVX2";
}

}  // namespace
}  // namespace ov
