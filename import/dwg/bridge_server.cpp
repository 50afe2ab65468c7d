#include "bridge_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>

#include "core/geometry/utf8_text.h"

namespace ov::bridge_server {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starting node and compiling LibreDWG takes about a third of a second; a program that has not said it is
// ready by then does not serve.
constexpr long kReadySeconds = 60;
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

struct Server {
    std::mutex mutex;
    fs::path program;
    pid_t pid = -1;
    int fd = -1;                      // our end of the socket that is the bridge's standard input and output
    std::string pending;              // what was read past the last answer
    std::map<fs::path, bool> serves;  // by program: declared and started

    // At the program's end the bridge meets the end of its input and ends itself.
    ~Server() {
        if (fd >= 0) ::close(fd);
    }

    void stop() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid = -1;
        pending.clear();
        program.clear();
    }

    // One line of the bridge's output, without its line feed; false at its end, on an error or at the deadline
    // (timedOut then set).
    bool readLine(std::string& line, Clock::time_point deadline, bool& timedOut) {
        timedOut = false;
        for (;;) {
            if (const std::size_t nl = pending.find('\n'); nl != std::string::npos) {
                line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                timedOut = true;
                return false;
            }
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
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

    // The bridge ended since its last answer (it is reaped then).
    bool ended() {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return false;
        pid = -1;
        return true;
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

    bool start(const fs::path& path, long readySeconds) {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
        const std::string file = path.string();
        const char* argv[] = {file.c_str(), "--serve", nullptr};
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(sv[0]);
            ::close(sv[1]);
            return false;
        }
        if (child == 0) {
            // Its own process group, as a single run has; the socket as standard input and output.
            ::setpgid(0, 0);
            ::dup2(sv[1], STDIN_FILENO);
            ::dup2(sv[1], STDOUT_FILENO);
            ::execv(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(sv[1]);
        ::setpgid(child, child);
        pid = child;
        fd = sv[0];
        program = path;
        std::string line;
        bool timedOut = false;
        if (readLine(line, Clock::now() + std::chrono::seconds(readySeconds), timedOut) && line == "ready") return true;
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

Outcome run(const fs::path& program, const std::vector<std::string>& arguments, long timeoutSeconds, int& status) {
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
    if (s.fd < 0 && !s.start(program, std::min(timeoutSeconds, kReadySeconds))) {
        known->second = false;
        return Outcome::Unavailable;
    }
    if (!s.sendAll(requestLine(arguments))) {
        s.stop();
        return Outcome::Unavailable;
    }
    std::string line;
    bool timedOut = false;
    if (!s.readLine(line, Clock::now() + std::chrono::seconds(timeoutSeconds), timedOut)) {
        s.stop();
        return timedOut ? Outcome::TimedOut : Outcome::Unavailable;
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
