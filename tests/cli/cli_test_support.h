#pragma once
// Helpers of the shell tests: a private scratch folder, whole-file reads and writes, and the banner.

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_shell.h"
#include "core/geometry/simd_dispatch.h"
#include "test_support/child_process.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

namespace ov::cli::test {

namespace fs = std::filesystem;

using TempDir = ov::testing::TempDir;

inline std::string readFile(const fs::path& path) { return ov::testing::readWhole(path); }

inline void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// How often `what` stands in `text` (overlapping places counted).
inline std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct CliRun {
    std::string out;
    std::string err;
    int status = -1;      // exit status, or 128 + signal
    long peakKbytes = 0;  // the shell's largest resident set
};

// Root reads and writes any file; without these two capabilities it honours permission bits like anyone.
enum class Access { Inherited, PermissionBitsHonoured };

constexpr int kCouldNotDropCapabilities = 125;

struct CliOptions {
    Access access = Access::Inherited;
    std::optional<fs::path> stdinPath;          // opened as standard input in place of the input text
    std::chrono::milliseconds timeout{120000};  // then the shell is killed (status 128 + SIGKILL)
    std::optional<rlim_t> addressSpaceBytes;    // a limit of the shell's address space (RLIMIT_AS)
    std::optional<rlim_t> fileSizeBytes;        // a limit of the files the shell writes (RLIMIT_FSIZE, ulimit -f)
};

// The built orvaline_cli as a child process in workDir: scripted standard input, captured output and status.
inline CliRun runCli(const std::string& input, const fs::path& workDir, const CliOptions& options = {}) {
    TempDir io{"orv-cli-io"};
    writeFile(io / "stdin", input);
    const fs::path stdinPath = options.stdinPath.value_or(io / "stdin");
    const int in = ::open(stdinPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const int out = ::open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0 || err < 0) throw std::runtime_error("cannot open the child's standard files");
    // The shell reads a blocking standard input, as from a terminal or a pipe.
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    const char* exe = ORVALINE_CLI_PATH;
    const std::string dir = workDir.string();
    const bool dropCapabilities = options.access == Access::PermissionBitsHonoured && ::geteuid() == 0;

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!ov::testing::ownedByTest(parent)) ::_exit(126);
        if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        if (options.addressSpaceBytes) {
            const struct rlimit limit { *options.addressSpaceBytes, *options.addressSpaceBytes };
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        }
        if (options.fileSizeBytes) {
            const struct rlimit limit { *options.fileSizeBytes, *options.fileSizeBytes };
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        if (dropCapabilities && (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                                 ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
            ::_exit(kCouldNotDropCapabilities);
        char* const argv[] = {const_cast<char*>(exe), nullptr};
        ::execv(exe, argv);
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);
    if (pid < 0) throw std::runtime_error("fork failed");
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    int wait = 0;
    struct rusage usage {};
    for (;;) {
        const pid_t done = ::wait4(pid, &wait, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() > deadline) ::kill(-pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    CliRun run;
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    run.peakKbytes = usage.ru_maxrss;
    run.out = readFile(io / "stdout");
    run.err = readFile(io / "stderr");
    return run;
}

inline CliRun runCli(const std::string& input, const fs::path& workDir, Access access) {
    CliOptions options;
    options.access = access;
    return runCli(input, workDir, options);
}

// The three banner lines, with this machine's cursor kernel.
inline std::string banner() {
    return std::string("Orvaline Vantrelix v1.5.46r CLI\nCursor SIMD: ") + cursorSimdBackendName() +
           "\nType commands; Enter repeats last command; QUIT exits.\n";
}

// python3-ezdxf reads the file strictly as UTF-8 and audits it: "errors=N", the sorted kinds of the
// model-space entities, the sorted names of the named blocks, the sorted layer names.
inline std::vector<std::string> ezdxfAudit(const fs::path& file) {
    const char* script =
        "import sys, ezdxf\n"
        "open(sys.argv[1], encoding='utf-8', errors='strict').read()\n"
        "doc = ezdxf.readfile(sys.argv[1])\n"
        "print('errors=%d' % len(doc.audit().errors))\n"
        "print(' '.join(sorted(e.dxftype() for e in doc.modelspace())))\n"
        "print(' '.join(sorted(b.name for b in doc.blocks if not b.name.startswith('*'))))\n"
        "print(' '.join(sorted(l.dxf.name for l in doc.layers)))\n";
    int status = -1;
    const std::string out = ov::testing::runTool({"/usr/bin/python3", "-c", script, file.string()}, {}, &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(out.substr(from, nl - from));
    return lines;
}

}  // namespace ov::cli::test
