// The kernel choices are made once per process from the processor, so the probe program runs in processes
// of its own: natively, and under qemu's user-mode emulator as a Nehalem, which has SSE4.2 but no AVX2.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ProbeRun {
    int exit_code = -1;
    std::string out;
};

ProbeRun run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    ProbeRun r;
    if (rc == 0) {
        char buf[256];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(fds[0]);
    return r;
}

std::optional<std::string> find_qemu() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / "qemu-x86_64";
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return std::nullopt;
}

TEST(KernelProcess, NativeKernelsAgree) {
    const ProbeRun r = run({ORVADB_KERNEL_PROBE});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    EXPECT_NE(r.out.find(avx2 ? "scan=AVX2 (i64)" : "scan=scalar"), std::string::npos) << r.out;
}

TEST(KernelProcess, NoAvx2ProcessorUsesScalarKernelsWithTheSameRows) {
    const std::optional<std::string> qemu = find_qemu();
    if (!qemu) GTEST_SKIP() << "qemu-x86_64 is not installed";
    const ProbeRun r = run({*qemu, "-cpu", "Nehalem", ORVADB_KERNEL_PROBE});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "scan=scalar codec=x86-sse4.2-crc ok=1\n");
    const ProbeRun old = run({*qemu, "-cpu", "core2duo", ORVADB_KERNEL_PROBE});
    EXPECT_EQ(old.out, "scan=scalar codec=scalar ok=1\n");
}

}  // namespace
