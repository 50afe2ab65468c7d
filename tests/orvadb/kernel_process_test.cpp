// The kernel choices are made once per process from the processor, so the probe program runs in processes
// of its own: natively, and under qemu's user-mode emulator as a Nehalem, which has SSE4.2 but no AVX2.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support/child_process.h"

namespace {

struct ProbeRun {
    int exit_code = -1;
    std::string out;
};

ProbeRun run(const std::vector<std::string>& argv) {
    ProbeRun r;
    r.out = ov::testing::runTool(argv, {}, &r.exit_code);
    return r;
}

TEST(KernelProcess, NativeKernelsAgree) {
    const ProbeRun r = run({ORVADB_KERNEL_PROBE});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    EXPECT_NE(r.out.find(avx2 ? "scan=AVX2 (i64)" : "scan=scalar"), std::string::npos) << r.out;
}

TEST(KernelProcess, NoAvx2ProcessorUsesScalarKernelsWithTheSameRows) {
    const std::optional<std::string> qemu = ov::testing::usableQemu();
    if (!qemu) GTEST_SKIP() << "needs qemu-x86_64 and an unsanitized build";
    const ProbeRun r = run({*qemu, "-cpu", "Nehalem", ORVADB_KERNEL_PROBE});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "scan=scalar codec=x86-sse4.2-crc ok=1\n");
    const ProbeRun old = run({*qemu, "-cpu", "core2duo", ORVADB_KERNEL_PROBE});
    EXPECT_EQ(old.exit_code, 0) << old.out;
    EXPECT_EQ(old.out, "scan=scalar codec=scalar ok=1\n");
}

}  // namespace
