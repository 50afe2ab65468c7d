// The process contract with tools/pdf_ai_import.py: interpreter, script, absolute source and exchange file as
// the argument vector; exit status 0 with the exchange file written, or another status with an optional
// "art.error.txt" beside it. The script runs in a private staging folder, reads nothing from our standard
// input, writes nothing to our standard output (the command-line shell's reply stream), runs in a bounded
// address space and is killed when it runs past its time limit.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "artwork_exchange.h"
#include "exchange/artwork_import.h"

namespace ov {

namespace artwork {

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// The staging folder of one conversion: made by mkdtemp, so it is new, private (mode 0700) and under a name
// nobody could have taken in advance. Removed with everything in it when the import ends; errors ignored.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvaline_art_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            const int code = errno;
            if (code == EEXIST) fail("Cannot create artwork staging directory");
            fail("Cannot create artwork staging directory: " + std::system_category().message(code));
        }
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct Outcome {
    int code = -1;   // exit status, 128 + signal, or -1 when the child could not be started or waited for
    int signal = 0;  // the signal that ended the child, 0 when it exited
    bool timedOut = false;
};

// Waits for the child until the deadline; a pidfd wakes us as soon as it ends, else short sleeps do.
Outcome waitFor(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    Outcome outcome;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            if (pidfd >= 0) ::close(pidfd);
            return outcome;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            outcome.timedOut = true;
            break;
        }
        if (pidfd >= 0) {
            pollfd ready{pidfd, POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    if (WIFEXITED(status))
        outcome.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) {
        outcome.code = 128 + WTERMSIG(status);
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

// Why a child never ran the helper: the step that failed and its errno, written by the child into a
// close-on-exec pipe, which an exec that works closes empty.
struct StartFailure {
    enum Step : int { None, Limit, Streams, Exec } step = None;
    int error = 0;
};

// The address space the helper gets: the lower of its limit and the hard limit this process runs under
// (only a privileged process may raise that).
rlim_t helperAddressSpace() {
    rlimit current{};
    if (::getrlimit(RLIMIT_AS, &current) != 0 || current.rlim_max == RLIM_INFINITY)
        return artwork_limits::kHelperAddressSpaceBytes;
    return std::min<rlim_t>(artwork_limits::kHelperAddressSpaceBytes, current.rlim_max);
}

Outcome runHelper(const std::vector<std::string>& args, std::chrono::seconds limit, StartFailure& failure) {
    // Everything the child touches is made before the fork: after it, only async-signal-safe calls.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const rlim_t addressSpace = helperAddressSpace();
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return {};
    }
    if (pid == 0) {
        const auto failed = [&](StartFailure::Step step) {
            const StartFailure f{step, errno};
            [[maybe_unused]] const ssize_t n = ::write(report[1], &f, sizeof f);
            ::_exit(127);
        };
        // A hostile file may make the converter ask for any amount of memory: it gets a bounded address space
        // and fails (or is killed) inside it rather than taking the machine's memory from everyone else.
        const rlimit space{addressSpace, addressSpace};
        if (::setrlimit(RLIMIT_AS, &space) != 0) failed(StartFailure::Limit);
        // Standard input and output are the shell's command and reply streams: the script gets neither.
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
            failed(StartFailure::Streams);
        if (nothing != STDIN_FILENO) ::close(nothing);
        ::execvp(argv[0], argv.data());
        failed(StartFailure::Exec);
    }
    ::close(report[1]);
    StartFailure read{};
    ssize_t n = 0;
    while ((n = ::read(report[0], &read, sizeof read)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    failure = n == static_cast<ssize_t>(sizeof read) ? read : StartFailure{};
    return waitFor(pid, limit);
}

// The message of a helper that never ran; empty for a missing interpreter, which the install advice answers.
std::string startFailureMessage(const StartFailure& f, const std::string& interpreter) {
    const std::string reason = std::system_category().message(f.error);
    switch (f.step) {
        case StartFailure::Limit: return "Cannot limit the PDF/AI helper's address space: " + reason;
        case StartFailure::Streams: return "Cannot set up the PDF/AI helper's standard streams: " + reason;
        case StartFailure::Exec:
            if (f.error == ENOENT) return {};
            return "Cannot start the PDF/AI helper " + interpreter + ": " + reason;
        case StartFailure::None: break;
    }
    return {};
}

// The script's message, up to the cap; a missing file reads as empty.
std::string readErrorFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text(artwork_limits::kMaxErrorBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(in ? text.size() : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return text;
}

}  // namespace

bool importFileWithin(Document& doc, const std::filesystem::path& source, ArtworkImportReport* report,
                      std::string* error, std::chrono::seconds limit) {
    try {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(std::filesystem::status(source, ec))) fail("Artwork file not found");
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec || exe.empty())
            fail("Cannot locate Orvaline executable for PDF/AI helper: " +
                 (ec ? ec.message() : std::system_category().message(ENOENT)));
        const std::filesystem::path script = exe.parent_path() / "tools" / "pdf_ai_import.py";
        if (!std::filesystem::is_regular_file(std::filesystem::status(script, ec)))
            fail("Missing tools/pdf_ai_import.py beside Orvaline executable: " + script.string());

        const TempFolder staging;
        const std::filesystem::path exchange = staging.path() / "art.bin";
        const char* chosen = std::getenv("ORVALINE_PYTHON");
        const std::string interpreter = chosen != nullptr && *chosen != '\0' ? chosen : "python3";
        StartFailure notStarted;
        const Outcome outcome =
            runHelper({interpreter, script.string(), std::filesystem::absolute(source).string(), exchange.string()},
                      limit, notStarted);
        if (outcome.timedOut) fail("PDF/AI helper timed out after " + std::to_string(limit.count()) + " s");
        if (outcome.code != 0) {
            std::string message = startFailureMessage(notStarted, interpreter);
            if (message.empty()) message = readErrorFile(staging.path() / "art.error.txt");
            if (message.empty() && outcome.signal != 0)
                message = "PDF/AI helper was killed by signal " + std::to_string(outcome.signal);
            if (message.empty())
                message = "PDF/AI helper failed (exit " + std::to_string(outcome.code) +
                          "). Install Python 3, or set ORVALINE_PYTHON to a valid interpreter; the helper needs "
                          "python3-fitz (PyMuPDF).";
            fail(message);
        }
        return ArtworkImport::importExchange(doc, exchange, report, error);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace artwork

bool ArtworkImport::importFile(Document& doc, const std::filesystem::path& source, ArtworkImportReport* report,
                               std::string* error) {
    return artwork::importFileWithin(doc, source, report, error, artwork_limits::kHelperTimeLimit);
}

}  // namespace ov
