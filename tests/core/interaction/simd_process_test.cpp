// The kernel choices are made once per process from the processor and the environment, so each case
// runs the probe program in a process of its own: with the variables set, and, where qemu's user-mode
// emulator is installed, on emulated processors without AVX2 and without AVX-512.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/geometry/simd_dispatch.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace {

struct Run {
    int exitCode = -1;
    std::string out;
};

// Runs argv with the current environment less the two kernel variables, plus `extra`.
Run run(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "ORVALINE_MATH_SIMD=", 19) != 0 && std::strncmp(*e, "ORVALINE_CURSOR_SIMD=", 21) != 0)
            env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    const auto pointers = [](std::vector<std::string>& v) {
        std::vector<char*> p;
        for (std::string& s : v) p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    };
    std::vector<std::string> args = argv;
    std::vector<char*> argp = pointers(args), envp = pointers(env);

    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    Run r;
    if (rc == 0) {
        char buf[512];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(fds[0]);
    return r;
}

std::string line(const char* math, const char* cursor, bool avx2, bool avx512) {
    return std::string("math=") + math + " cursor=" + cursor + " avx2=" + (avx2 ? "1" : "0") +
           " avx512=" + (avx512 ? "1" : "0") + "\n";
}

// What the choice rules give for one environment on a processor with the given features.
struct Expect {
    const char* mathValue;    // null: unset
    const char* cursorValue;  // null: unset
    const char* math;
    const char* cursor;
};

std::vector<Expect> expectations(ov::SimdFeatures f) {
    const char* bestMath = f.avx2 ? "AVX2" : f.avx512 ? "AVX-512" : "Scalar";
    const char* bestCursor = f.avx512 ? "AVX-512" : f.avx2 ? "AVX2" : "Scalar";
    const char* avx2 = f.avx2 ? "AVX2" : "Scalar";
    return {
        {nullptr, nullptr, bestMath, bestCursor},
        {"scalar", "SCALAR", "Scalar", "Scalar"},
        {"AVX2", "avx2", avx2, avx2},
        {"avx512", "AVX-512", f.avx512 ? "AVX-512" : "Scalar", bestCursor},
        {"avx-512", "avx-512", f.avx512 ? "AVX-512" : "Scalar", "Scalar"},
        {"NEON", "", "Scalar", "Scalar"},
        {"Avx2", "Avx2", bestMath, "Scalar"},
    };
}

void checkAll(const std::vector<std::string>& prefix, ov::SimdFeatures f, const std::string& what) {
    for (const Expect& e : expectations(f)) {
        std::vector<std::string> extra;
        if (e.mathValue) extra.push_back(std::string("ORVALINE_MATH_SIMD=") + e.mathValue);
        if (e.cursorValue) extra.push_back(std::string("ORVALINE_CURSOR_SIMD=") + e.cursorValue);
        std::vector<std::string> argv = prefix;
        argv.push_back(ORV_SIMD_PROBE);
        const Run r = run(argv, extra);
        const std::string label = what + " math=" + (e.mathValue ? e.mathValue : "(unset)") +
                                  " cursor=" + (e.cursorValue ? e.cursorValue : "(unset)");
        EXPECT_EQ(r.exitCode, 0) << label << "\n" << r.out;
        EXPECT_EQ(r.out, line(e.math, e.cursor, f.avx2, f.avx512)) << label;
    }
}

// Runs the probe under the emulator with its log of every translated (so executed) instruction, and
// returns the mnemonics of the vector-extension instructions in it: VEX (c4, c5) and EVEX (62)
// prefixes, which in 64-bit mode mean nothing else.
std::vector<std::string> vectorInstructions(const std::string& qemu, const char* cpu) {
    const ov::testing::TempDir scratch{"orv-simd-probe"};
    const std::filesystem::path log = scratch / "in_asm.log";
    const Run r = run({qemu, "-cpu", cpu, "-d", "in_asm", "-D", log.string(), ORV_SIMD_PROBE}, {});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> found;
    std::ifstream in(log);
    for (std::string text; std::getline(in, text);) {
        // "0x4002cbeb6d:  c5 fe 6f 0f              vmovdqu  (%rdi), %ymm1"
        if (text.rfind("0x", 0) != 0) continue;
        const std::size_t colon = text.find(':');
        const std::size_t code = text.find_first_not_of(' ', colon + 1);
        if (colon == std::string::npos || code == std::string::npos) continue;
        const std::string prefix = text.substr(code, 3);
        if (prefix == "c4 " || prefix == "c5 " || prefix == "62 ") {
            std::istringstream words(text.substr(code));
            std::string word;
            while (words >> word && word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0]))) {
            }
            found.push_back(word);
        }
    }
    std::filesystem::remove(log);
    return found;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(SimdProcessChoice, FollowsTheEnvironmentOnThisProcessor) { checkAll({}, ov::processorSimdFeatures(), "native"); }

TEST(SimdProcessChoice, ScalarPathOnAProcessorWithoutAvx) {
    const std::optional<std::string> qemu = ov::testing::usableQemu();
    if (!qemu) GTEST_SKIP() << "needs qemu-x86_64 and an unsanitized build";
    checkAll({*qemu, "-cpu", "Nehalem"}, {false, false}, "Nehalem");
    // Not one AVX instruction ran, in our kernels or in the C library.
    EXPECT_TRUE(vectorInstructions(*qemu, "Nehalem").empty());
}

TEST(SimdProcessChoice, Avx2ProcessorWithoutAvx512) {
    const std::optional<std::string> qemu = ov::testing::usableQemu();
    if (!qemu) GTEST_SKIP() << "needs qemu-x86_64 and an unsanitized build";
    checkAll({*qemu, "-cpu", "Haswell"}, {true, false}, "Haswell");
    // The same log shows the AVX2 kernels at work: the cursor search's widening load and the cubic
    // batch's end-point blend.
    const std::vector<std::string> ran = vectorInstructions(*qemu, "Haswell");
    EXPECT_TRUE(contains(ran, "vpmovzxwd"));
    EXPECT_TRUE(contains(ran, "vblendvpd"));
}

}  // namespace
