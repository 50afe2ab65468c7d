#include "bridge_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "core/geometry/utf8_text.h"
#include "util/workers/side_thread.h"

namespace ov::bridge_server {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starting node and compiling LibreDWG takes about a third of a second; a program that has not said it is
// ready by then does not serve.
constexpr long kReadySeconds = 60;
// How often a wait for the bridge looks whether the import was cancelled.
constexpr long long kCancelLookMs = 50;
// A bridge program that serves says so near its start (the build writes it into the bridge's launcher); any
// other program standing in for the bridge is only ever run once per drawing.
constexpr std::string_view kServesMark = "orvaline-dwg-bridge-serves/1";

bool declaresServing(const fs::path& program) {
    std::ifstream in(program, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head.find(kServesMark) != std::string::npos;
}

// One bridge process. Its keeper thread starts it and waits for its end, whenever that comes (an idle exit
// included), so it is reaped at once and never left a zombie; the bridge is started with the keeper as its
// parent thread and a death signal, so it ends with this program however the program ends (a thread that
// started it and then returned would take it along).
class Bridge {
public:
    // Starts `argv` with the socket end `fd` as its standard input and output; false when no process started.
    bool start(const char* const* argv, int fd) {
        std::unique_lock lock(mutex_);
        try {
            keeper_.start();
            keeper_.give([this, argv, fd] { keep(argv, fd); });
        } catch (const std::system_error&) {
            return false;
        }
        started_.wait(lock, [this] { return pid_ != 0; });
        return pid_ > 0;
    }

    bool ended() {
        const std::lock_guard lock(mutex_);
        return ended_;
    }

    // Kills it unless it has ended, and waits for its keeper.
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            // Until the keeper reaps it, the pid and its group are still this bridge's.
            if (pid_ > 0 && !ended_) {
                ::kill(-pid_, SIGKILL);
                ::kill(pid_, SIGKILL);
            }
        }
        keeper_.wait();
    }

    ~Bridge() { stop(); }

private:
    void keep(const char* const* argv, int fd) {
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            // Its own process group, as a single run has; the socket as standard input and output.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);  // the program ended before the signal was set
            ::dup2(fd, STDIN_FILENO);
            ::dup2(fd, STDOUT_FILENO);
            ::execv(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        if (child > 0) ::setpgid(child, child);
        {
            const std::lock_guard lock(mutex_);
            pid_ = child > 0 ? child : -1;
        }
        started_.notify_all();
        if (child < 0) return;
        // Waits without reaping, so that stop() never signals a pid that was given to another process.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        const std::lock_guard lock(mutex_);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
    }

    std::mutex mutex_;
    std::condition_variable started_;
    SideThread keeper_;
    pid_t pid_ = 0;  // 0 while starting, -1 when no process started
    bool ended_ = false;
};

struct Server {
    std::mutex mutex;
    fs::path program;
    std::unique_ptr<Bridge> bridge;
    int fd = -1;                      // our end of the socket that is the bridge's standard input and output
    std::string pending;              // what was read past the last answer
    std::map<fs::path, bool> serves;  // by program: declared and started

    // At the program's end a bridge still running is ended with it.
    ~Server() { stop(); }

    void stop() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        bridge.reset();
        pending.clear();
        program.clear();
    }

    // One line of the bridge's output, without its line feed; false at its end, on an error, at the deadline
    // (timedOut then set) or once the import is cancelled (cancelled then set).
    bool readLine(std::string& line, Clock::time_point deadline, const std::atomic<bool>* cancel, bool& timedOut,
                  bool& cancelled) {
        timedOut = cancelled = false;
        for (;;) {
            if (const std::size_t nl = pending.find('\n'); nl != std::string::npos) {
                line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return true;
            }
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                cancelled = true;
                return false;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                timedOut = true;
                return false;
            }
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kCancelLookMs)));
            if (ready < 0 && errno != EINTR) return false;
            if (ready <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            pending.append(buffer, static_cast<std::size_t>(n));
            if (pending.size() > (1u << 20)) return false;  // no answer is that long
        }
    }

    // The bridge ended since its last answer. Its keeper may not have reaped it yet, but a bridge that has died
    // has closed its end of the socket already.
    bool ended() {
        if (!bridge || bridge->ended()) return true;
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
    }

    bool sendAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    bool start(const fs::path& path, long readySeconds, const std::atomic<bool>* cancel, bool& cancelled) {
        cancelled = false;
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
        const std::string file = path.string();
        const char* argv[] = {file.c_str(), "--serve", nullptr};
        bridge = std::make_unique<Bridge>();
        const bool started = bridge->start(argv, sv[1]);
        ::close(sv[1]);
        fd = sv[0];
        if (!started) {
            stop();
            return false;
        }
        program = path;
        std::string line;
        bool timedOut = false;
        if (readLine(line, Clock::now() + std::chrono::seconds(readySeconds), cancel, timedOut, cancelled) &&
            line == "ready")
            return true;
        stop();
        return false;
    }
};

Server& server() {
    static Server s;
    return s;
}

// The arguments as a JSON array of strings.
std::string requestLine(const std::vector<std::string>& arguments) {
    std::string line = "[";
    for (const std::string& a : arguments) {
        if (line.size() > 1) line += ',';
        line += '"';
        for (const char c : a) {
            if (c == '"' || c == '\\') {
                line += '\\';
                line += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                line += escaped;
            } else {
                line += c;
            }
        }
        line += '"';
    }
    return line + "]\n";
}

}  // namespace

Outcome run(const fs::path& program, const std::vector<std::string>& arguments, long timeoutSeconds, int& status,
            const std::atomic<bool>* cancel) {
    // A path the bridge's JSON cannot carry byte for byte goes on the command line.
    for (const std::string& a : arguments)
        if (!isWellFormedUtf8(a)) return Outcome::Unavailable;
    Server& s = server();
    std::unique_lock lock(s.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return Outcome::Unavailable;
    auto known = s.serves.find(program);
    if (known == s.serves.end()) known = s.serves.emplace(program, declaresServing(program)).first;
    if (!known->second) return Outcome::Unavailable;
    if (s.fd >= 0 && (s.program != program || s.ended())) s.stop();
    bool cancelled = false;
    if (s.fd < 0 && !s.start(program, std::min(timeoutSeconds, kReadySeconds), cancel, cancelled)) {
        if (cancelled) return Outcome::Cancelled;
        known->second = false;
        return Outcome::Unavailable;
    }
    if (!s.sendAll(requestLine(arguments))) {
        s.stop();
        return Outcome::Unavailable;
    }
    std::string line;
    bool timedOut = false;
    if (!s.readLine(line, Clock::now() + std::chrono::seconds(timeoutSeconds), cancel, timedOut, cancelled)) {
        // A bridge busy with a drawing cannot be asked to drop it: it is ended, and the next drawing starts
        // another.
        s.stop();
        return cancelled ? Outcome::Cancelled : timedOut ? Outcome::TimedOut : Outcome::Unavailable;
    }
    if (line.empty() || line.size() > 3 ||
        !std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        s.stop();
        return Outcome::Unavailable;
    }
    status = std::stoi(line);
    return Outcome::Ran;
}

}  // namespace ov::bridge_server
