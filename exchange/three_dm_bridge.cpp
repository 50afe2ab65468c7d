/*
 * Runs the bridge as a child process and turns the way it ended into a BridgeOutcome. Reading
 * hands the child an open descriptor and decodes the exchange file it leaves; writing hands it a
 * drawing file and returns the bytes of the model it leaves. Both take the same path: make a
 * PrivateFolder, choose program and limit, call run, translate the result with outcomeOf, and
 * fetch the output with readWhole only on Done. The folder must outlive all these steps, since
 * input, output and error text lie in it.
 */
#include "three_dm_bridge.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifndef ORV_3DM_BRIDGE_LAUNCHER
#define ORV_3DM_BRIDGE_LAUNCHER ""
#endif

extern char** environ;

namespace ov::threedm {

namespace {

using Clock = std::chrono::steady_clock;

// A folder of our own for one run, removed with everything in it when the run ends.
class PrivateFolder {
public:
    PrivateFolder() {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec || base.empty()) base = "/tmp";
        std::string pattern = (base / "orvaline-3dm-XXXXXX").string();
        // mkdtemp replaces the six X in the string's own buffer, so path_ can take the name only
        // after this call.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a private folder for the 3DM bridge");
        path_ = pattern;
    }
    // A copy's destructor would delete the folder while the other object still uses it.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() {
        // With an error_code, remove_all reports a failure here instead of throwing a filesystem
        // error out of a destructor, which would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// How one child ended. The meaning of code depends on how, and line is filled only when the child
// ended within the limit and run could collect its status.
struct Run {
    enum How { Exited, Signaled, TimedOut, NotStarted } how = NotStarted;
    int code = 0;  // exit status, signal number or spawn error
    std::string line;
};

// The first line of what the bridge wrote on standard error, printable and short.
std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char buffer[1024] = {};
    in.read(buffer, sizeof buffer);
    std::string line;
    // Stops at the newline, at the end of what was read or at 300 bytes, whichever comes first.
    // Control bytes such as tab or carriage return become spaces; bytes from 0x80 up pass
    // unchanged, so UTF-8 text is kept.
    for (std::streamsize i = 0; i < in.gcount() && buffer[i] != '\n' && line.size() < 300; ++i) {
        const auto c = static_cast<unsigned char>(buffer[i]);
        line.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
    }
    return line;
}

// Starts the program, polls until it ends or the limit passes, and reports which of the two
// happened. inputFd becomes descriptor 3 of the child; -1 means there is none. The caller keeps
// ownership of inputFd.
Run run(const std::filesystem::path& program, const std::vector<std::string>& args, int inputFd,
        const PrivateFolder& folder, std::chrono::milliseconds limit) {
    std::vector<std::string> text{program.string()};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of text, so text must be complete before this loop and must not
    // change until the spawn.
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errorFile = (folder / "bridge.err").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The input first: it may sit on a standard descriptor the opens below replace.
    if (inputFd >= 0) posix_spawn_file_actions_adddup2(&actions, inputFd, 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Closes whatever else the child would inherit, from the first number after those set up
    // above: 4 when descriptor 3 carries the input, otherwise 3. It has to come last, or the
    // source of the dup2 would be gone.
    posix_spawn_file_actions_addclosefrom_np(&actions, inputFd >= 0 ? 4 : 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so the whole of it can be ended, and no signal mask or ignored SIGPIPE of ours.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 means a new group whose id is the child's own pid, which is what lets the kill of
    // -pid below reach its descendants too.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] is used as a path. It returns the error number
    // itself and not through errno; outcomeOf later tells ENOENT from the rest.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    Run result;
    if (rc != 0) {
        result.code = rc;
        return result;
    }

    const Clock::time_point deadline = Clock::now() + limit;
    std::chrono::milliseconds pause{1};
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the child still runs, so the loop can watch the deadline between
        // polls.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            result.how = Run::Exited;
            result.code = -1;  // reaped by someone else: the outcome is unknown
            return result;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon. It collects the child,
            // which would otherwise remain as a zombie, before the caller removes the folder.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            result.how = Run::TimedOut;
            return result;
        }
        // Never sleeps past the deadline. The pauses grow 1, 2, 4, 8, 16, 32 and then stay at 50
        // ms, so a short run is noticed quickly and a long one costs few wakeups.
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds{50});
    }
    if (WIFSIGNALED(status)) {
        result.how = Run::Signaled;
        result.code = WTERMSIG(status);
    } else {
        result.how = Run::Exited;
        result.code = WEXITSTATUS(status);
    }
    result.line = firstLine(folder / "bridge.err");
    return result;
}

// Maps the process result to a status. Exit codes 2 and 3 pass on the bridge's own line, while the
// other failures get a full sentence here. The code -1 that run sets for an unknown outcome lands
// in the default case as Failed.
BridgeOutcome outcomeOf(const Run& r, const std::filesystem::path& program, std::chrono::milliseconds limit) {
    const std::string unavailable = "3DM bridge is not available: ";
    switch (r.how) {
        case Run::NotStarted:
            if (r.code == ENOENT) return {BridgeStatus::Missing, unavailable + program.string() + " was not found"};
            return {BridgeStatus::Missing,
                    unavailable + "cannot start " + program.string() + ": " + std::strerror(r.code)};
        case Run::TimedOut:
            // Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 15000 ms
            // stays 15.
            return {BridgeStatus::Failed, "3DM bridge took longer than " +
                                              std::to_string((limit.count() + 999) / 1000) + " s and was stopped"};
        case Run::Signaled: return {BridgeStatus::Failed, "3DM bridge was stopped by signal " + std::to_string(r.code)};
        case Run::Exited: break;
    }
    switch (r.code) {
        case 0: return {BridgeStatus::Done, {}};
        case 2: return {BridgeStatus::Unreadable, r.line};
        case 3: return {BridgeStatus::Unwritable, r.line};
        // 127 is the status shells use for a command that was not found, so it counts as Missing
        // like a failed spawn.
        case 127: return {BridgeStatus::Missing, unavailable + (r.line.empty() ? "exit status 127" : r.line)};
        default:
            return {BridgeStatus::Failed, "3DM bridge failed (exit status " + std::to_string(r.code) + ")" +
                                              (r.line.empty() ? std::string() : ": " + r.line)};
    }
}

// The whole of a file the bridge wrote into our folder.
bool readWhole(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes, std::string& why) {
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link in place of the output is refused
    // like a missing file.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) {
        why = "3DM bridge wrote no output";
        return false;
    }
    const std::uint64_t size = std::filesystem::file_size(file, ec);
    // The size is checked before the resize below, so an oversized output never leads to a huge
    // allocation.
    if (ec || size > kMaxModelFileBytes) {
        why = "3DM bridge output is not a readable file";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        why = "3DM bridge output could not be read";
        return false;
    }
    return true;
}

std::filesystem::path programOf(const BridgeOptions& options) {
    return options.program.empty() ? bridgeProgram() : options.program;
}

BridgeOutcome failed(std::string message) { return {BridgeStatus::Failed, std::move(message)}; }

}  // namespace

std::filesystem::path bridgeProgram() {
    // A non-empty variable wins without a check that the file exists; a wrong path shows up later
    // as Missing, when the spawn fails.
    if (const char* env = std::getenv("ORVALINE_3DM_BRIDGE"); env && *env) return env;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path beside = exe.parent_path() / "orvaline-3dmbridge";
        if (std::filesystem::is_regular_file(beside, ec)) return beside;
    }
    const std::filesystem::path built = ORV_3DM_BRIDGE_LAUNCHER;
    return built.empty() ? std::filesystem::path("orvaline-3dmbridge") : built;
}

std::chrono::milliseconds bridgeTimeLimit(std::uint64_t modelBytes) {
    // Only whole MiB count: 10.5 MiB shifts down to 10, giving 15000 + 10000 = 25000 ms.
    return std::chrono::milliseconds{15000 + static_cast<std::int64_t>(modelBytes >> 20) * 1000};
}

std::chrono::milliseconds bridgeWriteTimeLimit(std::uint64_t drawingBytes) {
    return std::chrono::milliseconds{30000 + static_cast<std::int64_t>(drawingBytes >> 20) * 3000};
}

BridgeOutcome readModelFile(const std::filesystem::path& file, std::int32_t curveSamples, Model& model,
                            const BridgeOptions& options) {
    // The bridge gets the open file, never the name: nothing in the name can reach its command line, and a
    // FIFO or device is refused before anything waits on it.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {BridgeStatus::Unreadable, std::string("cannot open the 3DM file: ") + std::strerror(errno)};
    // Descriptor 3 is the child's target number. Moving the input to 4 or above keeps source and
    // target of the dup2 in run different, so the child gets a fresh descriptor 3 without the
    // close-on-exec flag.
    if (fd == 3) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 4);
        ::close(fd);
        fd = moved;
        if (fd < 0) return failed("cannot open the 3DM file");
    }
    // Closes the descriptor on each of the returns below and when an exception passes through.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Checks the open descriptor and not the name, so the file examined here is the very one the
    // bridge reads.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {BridgeStatus::Unreadable, "the 3DM path is not a regular file"};

    const PrivateFolder folder;
    const std::filesystem::path program = programOf(options);
    const std::chrono::milliseconds limit =
        options.timeLimit.count() > 0 ? options.timeLimit : bridgeTimeLimit(static_cast<std::uint64_t>(st.st_size));
    const std::string output = (folder / "model.bin").string();
    // Fewer than 8 samples per curve are raised to 8, negative values included.
    const Run r = run(
        program, {"read", "/dev/fd/3", output, "--samples", std::to_string(std::max<std::int32_t>(curveSamples, 8))},
        fd, folder, limit);
    BridgeOutcome outcome = outcomeOf(r, program, limit);
    if (outcome.status != BridgeStatus::Done) return outcome;
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!readWhole(output, bytes, why)) return failed(why);
    try {
        // model is assigned only once decoding has succeeded; after any earlier failure it still
        // holds what the caller passed in.
        model = decodeModel(bytes);
    } catch (const std::runtime_error& e) {
        return failed(e.what());
    }
    return outcome;
}

BridgeOutcome writeModelBytes(std::span<const std::uint8_t> drawing, std::int32_t archiveVersion,
                              std::vector<std::uint8_t>& model, const BridgeOptions& options) {
    const PrivateFolder folder;
    const std::string input = (folder / "drawing.bin").string();
    {
        // The inner block closes the stream before the bridge starts, and the flush inside it
        // brings a write error to light while it can still be reported.
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(drawing.data()), static_cast<std::streamsize>(drawing.size()));
        if (!out.flush()) return failed("cannot write the 3DM bridge input");
    }
    const std::filesystem::path program = programOf(options);
    const std::chrono::milliseconds limit =
        options.timeLimit.count() > 0 ? options.timeLimit : bridgeWriteTimeLimit(drawing.size());
    const std::string output = (folder / "model.3dm").string();
    const Run r =
        run(program, {"write", input, output, "--version", std::to_string(archiveVersion)}, -1, folder, limit);
    BridgeOutcome outcome = outcomeOf(r, program, limit);
    if (outcome.status != BridgeStatus::Done) return outcome;
    std::string why;
    if (!readWhole(output, model, why)) return failed(why);
    return outcome;
}

// Exit status 0 from the probe is the one result that counts as true. Exceptions, such as a
// private folder that cannot be made, become false here, whereas the read and write functions let
// that one through.
bool bridgeStarts(const BridgeOptions& options) {
    try {
        const PrivateFolder folder;
        const std::chrono::milliseconds limit =
            options.timeLimit.count() > 0 ? options.timeLimit : std::chrono::milliseconds{30000};
        const Run r = run(programOf(options), {"probe"}, -1, folder, limit);
        return r.how == Run::Exited && r.code == 0;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace ov::threedm
