#pragma once
// A program run as a child process with an environment of the caller's choosing, its standard output and
// error kept in files of a private scratch folder.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_support/eventually.h"
#include "test_support/file_text.h"
#include "test_support/owned_child.h"
#include "test_support/temp_dir.h"

namespace ov::testing {

// The environment of a program under test: a private home with its configuration and data folders, the
// caller's PATH and its sanitizer settings; nothing else of the caller's reaches the child.
inline std::map<std::string, std::string> programEnvironment(const std::filesystem::path& home) {
    std::map<std::string, std::string> env{{"HOME", home.string()},
                                           {"XDG_CONFIG_HOME", (home / "config").string()},
                                           {"XDG_DATA_HOME", (home / "data").string()},
                                           {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        for (const char* prefix : {"ASAN_", "LSAN_", "UBSAN_", "TSAN_"})
            if (entry.rfind(prefix, 0) == 0) env[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    }
    return env;
}

// A child with its standard output and error in files of its own scratch folder. It never outlives the
// test: it dies with the test process, and when the object goes its whole process group is killed (a failed
// assertion or an exception included) before it is collected.
class Child {
public:
    // stdinPath: a file read as standard input (else /dev/null); workDir: the child's working folder.
    Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const std::filesystem::path& stdinPath = {}, const std::filesystem::path& workDir = {}) {
        std::vector<std::string> envText;
        for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (std::string& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argText = args;
        std::vector<char*> argv;
        for (std::string& a : argText) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string input = stdinPath.empty() ? std::string("/dev/null") : stdinPath.string();
        const std::string output = (io_ / "stdout").string(), error = (io_ / "stderr").string();
        const std::string folder = workDir.string();
        // The child reports a failed exec through this pipe; a successful one closes it.
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("cannot start " + args[0]);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report[0]);
            int failure = 0;
            const auto redirect = [](int fd, const char* path, int flags) {
                const int opened = ::open(path, flags, 0600);
                if (opened < 0) return false;
                const bool ok = ::dup2(opened, fd) == fd;
                ::close(opened);
                return ok;
            };
            if (!ownedByTest(parent) || !redirect(0, input.c_str(), O_RDONLY) ||
                !redirect(1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC) ||
                !redirect(2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC) ||
                (!folder.empty() && ::chdir(folder.c_str()) != 0)) {
                failure = errno ? errno : EINVAL;
            } else {
                ::execvpe(argv[0], argv.data(), envp.data());
                failure = errno;
            }
            [[maybe_unused]] const ssize_t n = ::write(report[1], &failure, sizeof failure);
            ::_exit(127);
        }
        ::close(report[1]);
        int failure = 0;
        ssize_t n = 0;
        if (pid_ > 0)
            while ((n = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
            }
        ::close(report[0]);
        if (pid_ < 0 || n > 0) {
            if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            throw std::runtime_error("cannot start " + args[0]);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ <= 0) return;
        // The leader is not collected before this point, so its number still names this group alone.
        ::kill(-pid_, SIGKILL);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::string out() const { return readWhole(io_ / "stdout"); }
    std::string err() const { return readWhole(io_ / "stderr"); }

    // True once standard error holds the text.
    bool waitForError(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (err().find(text) != std::string::npos) return true;
            if (exited()) return err().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Seen without collecting the child: it stays a zombie until the object goes.
    bool exited() {
        if (exited_) return true;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
            exited_ = true;
            status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
        }
        return exited_;
    }
    // The exit status (128 + signal for a signal); -1 when the child is still running at the limit.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!exited()) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }
    pid_t pid() const { return pid_; }

private:
    TempDir io_{"orv-child-io"};
    pid_t pid_ = -1;
    int status_ = 0;
    bool exited_ = false;
};

// The full path of an executable found in a folder of PATH, or nothing.
inline std::optional<std::string> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    const std::string dirs = path;
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return std::nullopt;
}

// qemu's user-mode emulator, when it is installed and can run this build's programs (it cannot run programs
// built with the address or thread sanitizer).
inline std::optional<std::string> usableQemu() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return std::nullopt;
#else
    return findOnPath("qemu-x86_64");
#endif
}

// Runs a tool to its end; its standard output. A tool runs one OpenMP thread: tesseract's threads spin on one
// another, and on a loaded machine a reading of a second then takes minutes.
inline std::string runTool(const std::vector<std::string>& args, std::map<std::string, std::string> env,
                           int* status = nullptr) {
    env.try_emplace("OMP_THREAD_LIMIT", "1");
    Child child(args, env);
    const int rc = child.wait(std::chrono::seconds(60));
    if (status) *status = rc;
    return child.out();
}

}  // namespace ov::testing
