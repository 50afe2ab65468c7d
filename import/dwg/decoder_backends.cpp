#include "import/dwg/decoder_backends.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "bridge_server.h"
#include "core/geometry/file_entries.h"
#include "import/dwg/dwg_import.h"

namespace ov {

namespace fs = std::filesystem;

namespace {

constexpr long kDefaultTimeoutSeconds = 600;
// A healthy bridge reads a megabyte in well under a second; a run that takes many times that is stuck in a
// damaged drawing, and one of a few kilobytes is given up in seconds rather than minutes.
constexpr long kBaseTimeoutSeconds = 20;
constexpr long kTimeoutSecondsPerMiB = 10;
constexpr const char* kTimedOut = "Linux DWG decoder timed out";

bool regularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

const char* nonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

std::uintmax_t fileSize(const fs::path& p) {
    std::error_code ec;
    const std::uintmax_t n = fs::file_size(p, ec);
    return ec ? kUnknownInputSize : n;
}

enum class Wait { Exited, Lost, TimedOut };

// Waits for the child, killing its process group once the time is up, or once `cancel` is set: the import
// then leaves with ImportCancelled.
Wait waitBounded(pid_t pid, int& status, long timeoutSeconds, const std::atomic<bool>* cancel) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    auto pause = std::chrono::milliseconds(1);
    bool cancelled = false;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return Wait::Exited;
        if (done < 0 && errno != EINTR) {
            status = 0;  // the child is gone some other way; nothing more to learn about it
            return Wait::Lost;
        }
        cancelled = cancel && cancel->load(std::memory_order_relaxed);
        if (cancelled || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (cancelled) throw ImportCancelled();
    return Wait::TimedOut;
}

std::string firstLineOf(const fs::path& log) {
    std::ifstream in(log, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

// The bridge's exit statuses for a drawing it could not stage and for a command line it does not serve:
// refusals that a second run over the same bytes would repeat.
constexpr int kBridgeRefusedDrawing = 1;
constexpr int kBridgeRefusedArguments = 2;

// linuxExec, also telling the exit status (-1 when the child did not exit on its own).
bool runDecoder(const fs::path& program, const std::vector<std::string>& arguments, std::string* error, int* exitStatus,
                long timeoutSeconds, const std::atomic<bool>* cancel) {
    if (exitStatus) *exitStatus = -1;
    if (program.empty()) {
        if (error) *error = "Linux DWG converter executable not found";
        return false;
    }
    // Everything the child needs is made before the fork: after it only async-signal-safe calls are made.
    const std::string path = program.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (error) *error = "Cannot start Linux DWG decoder (fork failed)";
        return false;
    }
    if (pid == 0) {
        // Its own process group, so a timeout ends whatever it started too; no terminal input, and its
        // standard output goes to standard error, away from any protocol on ours. It ends with the thread
        // that waits for it, so with this program however that ends.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        const int nul = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nul >= 0) ::dup2(nul, STDIN_FILENO);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    int status = 0;
    const Wait wait = waitBounded(pid, status, timeoutSeconds, cancel);
    if (wait == Wait::TimedOut) {
        if (error) *error = kTimedOut;
        return false;
    }
    const bool exited = wait == Wait::Exited && WIFEXITED(status);
    if (exitStatus && exited) *exitStatus = WEXITSTATUS(status);
    if (exited && WEXITSTATUS(status) == 0) return true;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (error) *error = "Linux DWG decoder failed (exit=" + std::to_string(code) + ")";
    return false;
}

// The warm bridge of the program when the bridge is ours (run directly) and free, else one run of it.
bool runBridge(const fs::path& program, bool direct, const std::vector<std::string>& args, long timeoutSeconds,
               std::string& error, int& exitStatus, const std::atomic<bool>* cancel) {
    exitStatus = -1;
    int status = 0;
    switch (direct ? bridge_server::run(program, args, timeoutSeconds, status, cancel)
                   : bridge_server::Outcome::Unavailable) {
        case bridge_server::Outcome::Ran:
            exitStatus = status;
            if (status == 0) return true;
            error = "Linux DWG decoder failed (exit=" + std::to_string(status) + ")";
            return false;
        case bridge_server::Outcome::TimedOut: error = kTimedOut; return false;
        case bridge_server::Outcome::Cancelled: throw ImportCancelled();
        case bridge_server::Outcome::Unavailable: break;
    }
    return runDecoder(program, args, &error, &exitStatus, timeoutSeconds, cancel);
}

bool runBridgeOnce(const fs::path& program, const std::vector<std::string>& prefix, const fs::path& input,
                   const fs::path& output, std::uint64_t requestId, std::uint32_t workers, bool boundedMemory,
                   std::uint32_t batchEntities, const DwgImportOptions* options, std::string& error, int& exitStatus) {
    const fs::path heartbeat = output.string() + ".heartbeat";
    const fs::path errorLog = output.string() + ".bridge-error.txt";
    std::error_code ec;
    for (const fs::path& p : {output, heartbeat, errorLog}) fs::remove(p, ec);
    std::vector<std::string> args = prefix;
    for (const std::string& a : {std::string("--input"), input.string(), std::string("--output"), output.string(),
                                 std::string("--request"), std::to_string(requestId), std::string("--heartbeat"),
                                 heartbeat.string(), std::string("--error-log"), errorLog.string()})
        args.push_back(a);
    if (workers != 0) {
        args.push_back("--workers");
        args.push_back(std::to_string(workers));
    }
    if (boundedMemory) {
        args.push_back("--bounded-memory");
        args.push_back("--batch-entities");
        args.push_back(std::to_string(batchEntities));
    }
    if (options != nullptr)
        emitProgress(*options, DwgImportProgress::Phase::Prepare, 0, 0, 0.08, workers != 0 ? workers : 1,
                     "Linux DWG bridge (LibreDWG in node): native semantic import");
    if (runBridge(program, prefix.empty(), args, decoderTimeoutSeconds(fileSize(input)), error, exitStatus,
                  options ? options->cancel : nullptr) &&
        regularFile(output))
        return true;
    if (error.empty()) error = "DWG bridge completed without staging output";
    const std::string line = firstLineOf(errorLog);
    if (!line.empty()) error += "; " + line.substr(0, 500);
    return false;
}

}  // namespace

DwgBackend DwgImport::detectBackend() {
    const fs::path bridge = linuxBridge();
    if (!bridge.empty()) {
        if (bridge.extension() != ".dll" || !linuxTool("ORVALINE_DWG_DOTNET", "dotnet").empty())
            return DwgBackend::NativePipeline;
    }
    if (!linuxTool("ORVALINE_DWGREAD", "dwgread").empty()) return DwgBackend::LibreDwgRead;
    if (!linuxTool("ORVALINE_DWG2DXF", "dwg2dxf").empty()) return DwgBackend::LibreDwg2Dxf;
    return DwgBackend::None;
}

std::string DwgImport::backendName(DwgBackend backend) {
    switch (backend) {
        case DwgBackend::NativePipeline: return "Orvaline Native DWG Pipeline (LibreDWG decoder, node bridge)";
        case DwgBackend::LegacyCoreConsole: return "Legacy AutoCAD Core Console";
        case DwgBackend::LibreDwgRead: return "Legacy LibreDWG dwgread";
        case DwgBackend::LibreDwg2Dxf: return "Legacy LibreDWG dwg2dxf";
        default: return "None";
    }
}

fs::path linuxBridge() {
    if (const char* named = nonEmptyEnv("ORVALINE_DWG_BRIDGE"))
        return regularFile(named) ? fs::path(named) : fs::path();
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path d = self.parent_path();
    for (const fs::path& p : {d / "dwgbridge" / "Orvaline.DwgBridge", d / "Orvaline.DwgBridge",
                              d / "dwgbridge" / "Orvaline.DwgBridge.dll", d / "Orvaline.DwgBridge.dll"})
        if (regularFile(p)) return p;
    return {};
}

fs::path linuxTool(const char* variable, const char* defaultName) {
    if (const char* named = nonEmptyEnv(variable)) {
        const fs::path p(named);
        if (!p.has_parent_path()) return findOnPath(named);
        return regularFile(p) ? p : fs::path();
    }
    return findOnPath(defaultName);
}

fs::path findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    const std::string dirs = path;
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string entry = dirs.substr(start, end - start);
        const fs::path candidate = (entry.empty() ? fs::path(".") : fs::path(entry)) / name;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(candidate, ec))) return candidate;
        start = end + 1;
    }
    return {};
}

long decoderTimeoutSeconds(std::uintmax_t inputBytes) {
    if (const char* v = nonEmptyEnv("ORVALINE_DWG_TIMEOUT_S")) {
        char* end = nullptr;
        errno = 0;
        const long s = std::strtol(v, &end, 10);
        if (errno == 0 && end != v && *end == '\0' && s > 0) return s;
    }
    const std::uintmax_t mib = inputBytes / (std::uintmax_t{1} << 20);
    const std::uintmax_t cap = (kDefaultTimeoutSeconds - kBaseTimeoutSeconds) / kTimeoutSecondsPerMiB;
    return mib >= cap ? kDefaultTimeoutSeconds : kBaseTimeoutSeconds + static_cast<long>(mib) * kTimeoutSecondsPerMiB;
}

bool linuxExec(const fs::path& program, const std::vector<std::string>& arguments, std::string* error,
               const std::atomic<bool>* cancel, std::uintmax_t inputBytes) {
    return runDecoder(program, arguments, error, nullptr, decoderTimeoutSeconds(inputBytes), cancel);
}

bool bridgeToStaging(const fs::path& bridge, const fs::path& input, const fs::path& output, std::uint64_t requestId,
                     std::uint32_t workers, bool boundedMemory, std::uint32_t batchEntities,
                     const DwgImportOptions* options, std::string* error) {
    const auto failWith = [&](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    if (bridge.empty())
        return failWith("Self-contained Orvaline.DwgBridge missing; reinstall Orvaline or set ORVALINE_DWG_BRIDGE");
    fs::path program = bridge;
    std::vector<std::string> prefix;
    if (bridge.extension() == ".dll") {
        program = linuxTool("ORVALINE_DWG_DOTNET", "dotnet");
        if (program.empty()) return failWith("dotnet runtime not found for portable DWG bridge");
        prefix.push_back(bridge.string());
    }
    std::string first;
    int status = -1;
    if (runBridgeOnce(program, prefix, input, output, requestId, workers, boundedMemory, batchEntities, options, first,
                      status))
        return true;
    // A decoder that had to be killed for taking too long is not run a second time, nor one that refused the
    // drawing or its arguments: the same bytes would be refused again.
    if (workers == 1 || first.rfind(kTimedOut, 0) == 0 || status == kBridgeRefusedDrawing ||
        status == kBridgeRefusedArguments)
        return failWith(first);
    if (options != nullptr)
        emitProgress(*options, DwgImportProgress::Phase::Prepare, 0, 0, 0.08, 1,
                     "DWG bridge: retry single-worker safe mode");
    std::string second;
    if (runBridgeOnce(program, prefix, input, output, requestId, 1, boundedMemory, batchEntities, options, second,
                      status))
        return true;
    return failWith(first + "; single-worker retry: " + second);
}

namespace {

// Folders of the same pattern that an ended import left behind (its program was killed) go first.
fs::path makePrivateFolder(const char* pattern) {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return {};
    const std::string_view name(pattern);
    sweepAbandonedFolders(tmp, std::string(name.substr(0, name.size() - std::string_view("XXXXXX").size())));
    std::string made = (tmp / pattern).string();
    if (::mkdtemp(made.data()) == nullptr) return {};
    return made;
}

}  // namespace

fs::path uniqueImportDir() { return makePrivateFolder("OrvalineDwg-XXXXXX"); }

DwgWorkFolder::DwgWorkFolder(const char* pattern) : DwgWorkFolder(makePrivateFolder(pattern)) {}

DwgWorkFolder::DwgWorkFolder(fs::path made) : path_(std::move(made)) {
    if (!path_.empty()) ownerFd_ = holdFolder(path_);
}

void DwgWorkFolder::remove() {
    if (!path_.empty()) {
        std::error_code ec;
        fs::remove_all(path_, ec);
        path_.clear();
    }
    if (ownerFd_ >= 0) ::close(ownerFd_);
    ownerFd_ = -1;
}

}  // namespace ov
