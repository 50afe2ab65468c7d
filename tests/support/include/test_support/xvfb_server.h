#pragma once
// A private X server for one test: Xvfb on the first free display number (it reports the number through
// -displayfd), 1920 × 1080 × 24 at 96 dpi, stopped when the object goes. Tests never use a DISPLAY from
// the environment.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "test_support/owned_child.h"

namespace ov::testing {

class XvfbServer {
public:
    XvfbServer() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        // The write end must survive the exec: a duplicate without close-on-exec.
        const int writeEnd = ::fcntl(fds[1], F_DUPFD, 3);
        ::close(fds[1]);
        const std::string fdText = std::to_string(writeEnd);
        const char* argv[] = {"Xvfb", "-displayfd", fdText.c_str(), "-screen", "0",        "1920x1080x24",
                              "-dpi", "96",         "-nolisten",    "tcp",     "-noreset", nullptr};
        // Like every program a test starts, the server goes with the test process, however that ends.
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (quiet < 0 || !ownedByTest(parent) || ::dup2(quiet, 1) != 1 || ::dup2(quiet, 2) != 2) ::_exit(127);
            ::execvp(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(writeEnd);
        if (pid_ < 0) {
            ::close(fds[0]);
            throw std::runtime_error("cannot start Xvfb");
        }
        // The number and a line feed, once the server listens.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char c = 0;
                const ssize_t n = ::read(fds[0], &c, 1);
                if (n <= 0 || c == '\n') break;
                number += c;
            }
            if (std::chrono::steady_clock::now() > deadline) break;
        }
        ::close(fds[0]);
        if (number.empty()) {
            stop();
            throw std::runtime_error("Xvfb reported no display");
        }
        name_ = ":" + number;
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    const std::string& name() const { return name_; }

private:
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace ov::testing
