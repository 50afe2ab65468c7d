// The CUPS tools as children in their own process group: one pipe, non-blocking reads with 40 ms polls, the
// output cap, the deadline and SIGKILL to the group, the child always collected; the parsers of lpstat's
// output and the lp argument vector.

#include "app/print/cups.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace ov::linux_ui::cups {

namespace {

using Clock = std::chrono::steady_clock;

bool asciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Waits for the child, retrying when a signal interrupts the wait.
int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

bool validQueue(std::string_view name) {
    if (name.empty() || name.size() > 127 || !asciiAlnum(name.front())) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return asciiAlnum(c) || c == '-' || c == '.' || c == '_'; });
}

std::string_view mediaName(ov::ui_common::PrintPaperSize paper) {
    static constexpr std::string_view kMedia[5] = {"iso_a0_841x1189mm", "iso_a1_594x841mm", "iso_a2_420x594mm",
                                                   "iso_a3_297x420mm", "iso_a4_210x297mm"};
    const auto i = static_cast<std::size_t>(paper);
    return i < 5 ? kMedia[i] : std::string_view();
}

CommandResult execute(const std::vector<std::string>& args, unsigned timeoutMs) {
    CommandResult result;
    if (args.empty() || args.front().empty()) return result;
    // Everything the child needs is built before the fork: after it only async-signal-safe calls run.
    std::vector<std::string> argText = args;
    std::vector<char*> argv;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (pid == 0) {
        // Its own process group, so a deadline ends whatever the tool started too (a filter, a backend).
        ::setpgid(0, 0);
        ::close(fds[0]);
        if (::dup2(fds[1], STDOUT_FILENO) < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) ::_exit(127);
        if (fds[1] != STDOUT_FILENO && fds[1] != STDERR_FILENO) ::close(fds[1]);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(fds[1]);
    const int fd = fds[0];
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    bool collected = false, endOfFile = false, cut = false;
    int status = 0;
    std::string output;
    char chunk[4096];
    for (;;) {
        if (!endOfFile) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                if (output.size() + static_cast<std::size_t>(n) > kOutputLimit) {
                    cut = true;
                    break;
                }
                output.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A read error other than "no data yet" ends the stream like its end.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) endOfFile = true;
        }
        if (!collected) {
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                collected = true;
            } else if (r < 0 && errno != EINTR) {
                cut = true;  // the child cannot be asked about: treated as gone wrong
                break;
            }
        }
        // Output written just before the exit is read to the end first.
        if (collected && endOfFile) break;
        const auto now = Clock::now();
        if (now >= deadline) {
            cut = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        const int wait = static_cast<int>(std::clamp<long long>(left, 1, 40));
        if (endOfFile) {
            ::usleep(static_cast<useconds_t>(wait) * 1000u);
        } else {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, wait);
        }
    }
    ::close(fd);
    if (cut) {
        // The group outlives a tool that exited while what it started still holds the pipe.
        ::kill(-pid, SIGKILL);
        if (!collected) {
            ::kill(pid, SIGKILL);
            status = reap(pid);
        }
        result.exitCode = status < 0 ? -1 : exitCodeOf(status);
        result.output = kTimeoutText;
        return result;
    }
    result.exitCode = exitCodeOf(status);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.output = std::move(output);
    return result;
}

bool parseQueueListing(std::string_view output, std::vector<std::string>& queues) {
    queues.clear();
    for (;;) {
        const std::size_t feed = output.find('\n');
        std::string_view line = output.substr(0, feed);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (validQueue(line) && std::find(queues.begin(), queues.end(), line) == queues.end()) {
            queues.emplace_back(line);
            if (queues.size() > kQueueLimit) {
                queues.clear();
                return false;
            }
        }
        if (feed == std::string_view::npos) break;
        output.remove_prefix(feed + 1);
    }
    return true;
}

std::string parseDefaultQueue(std::string_view output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r' || output.back() == ' '))
        output.remove_suffix(1);
    const std::size_t colon = output.rfind(':');
    if (colon != std::string_view::npos) output.remove_prefix(colon + 1);
    while (!output.empty() && (output.front() == ' ' || output.front() == '\t')) output.remove_prefix(1);
    return std::string(output);
}

Destinations discover() {
    Destinations found;
    const CommandResult listing = execute({"lpstat", "-e"}, kDiscoveryTimeoutMs);
    if (!listing.ok) {
        found.error = "CUPS queues unavailable: " + listing.output;
        return found;
    }
    if (!parseQueueListing(listing.output, found.queues)) {
        found.error = "CUPS queue listing exceeds limit";
        return found;
    }
    const CommandResult fallback = execute({"lpstat", "-d"}, kDiscoveryTimeoutMs);
    if (fallback.ok) {
        const std::string name = parseDefaultQueue(fallback.output);
        if (std::find(found.queues.begin(), found.queues.end(), name) != found.queues.end()) found.defaultQueue = name;
    }
    if (found.queues.empty()) found.error = "No CUPS printer queues found";
    return found;
}

std::vector<std::string> jobArgs(const std::string& pdfPath, const Settings& settings,
                                 ov::ui_common::PrintPaperSize paper) {
    if ((!settings.queue.empty() && !validQueue(settings.queue)) || settings.sides > 2 || settings.copies < 1 ||
        settings.copies > 999 || static_cast<int>(paper) > 4)
        return {};
    static const char* const kSides[3] = {"sides=one-sided", "sides=two-sided-long-edge", "sides=two-sided-short-edge"};
    std::vector<std::string> args{"lp"};
    if (!settings.queue.empty()) {
        args.emplace_back("-d");
        args.push_back(settings.queue);
    }
    args.emplace_back("-n");
    args.push_back(std::to_string(settings.copies));
    // The portrait media name for landscape sheets too: the PDF page carries the orientation.
    args.emplace_back("-o");
    args.push_back("media=" + std::string(mediaName(paper)));
    args.emplace_back("-o");
    args.emplace_back("print-scaling=none");
    args.emplace_back("-o");
    args.emplace_back(kSides[settings.sides]);
    // A file name that begins with "-" is a file, not an option.
    args.emplace_back("--");
    args.push_back(pdfPath);
    return args;
}

}  // namespace ov::linux_ui::cups
