#pragma once
// The outside DWG decoders: which one this machine has, where their programs are, and running them. They
// are started with an argument vector (no shell), standard input from /dev/null and standard output onto
// standard error (so a chatty converter cannot write into a JSON-RPC stream), and each run is bounded by
// decoderTimeoutSeconds.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "import/dwg/import_options.h"
#include "import/dxf/validation_report.h"

namespace ov {

// The bridge program: ORVALINE_DWG_BRIDGE alone when set, else beside the running program.
std::filesystem::path linuxBridge();
// A tool named by an environment variable (a bare name is searched on PATH), else the default on PATH.
std::filesystem::path linuxTool(const char* variable, const char* defaultName);
// The first PATH entry holding anything under that name; empty entries stand for the current folder.
std::filesystem::path findOnPath(const std::string& name);

inline constexpr std::uintmax_t kUnknownInputSize = UINTMAX_MAX;

// Seconds one decoder run over a drawing of `inputBytes` may take: ORVALINE_DWG_TIMEOUT_S when it is a positive
// whole number, else 20 s and 10 s more per whole MiB of the drawing, at most 600 s (an unknown size).
long decoderTimeoutSeconds(std::uintmax_t inputBytes);

// Runs the program to its end; true only on a normal exit with status 0. The program ends with the calling
// thread; once `cancel` (when not null) is set it is ended and ImportCancelled is thrown. The run is bounded
// by decoderTimeoutSeconds(inputBytes).
bool linuxExec(const std::filesystem::path& program, const std::vector<std::string>& arguments, std::string* error,
               const std::atomic<bool>* cancel = nullptr, std::uintmax_t inputBytes = kUnknownInputSize);

// Runs the bridge into the staging file `output`, once more with one worker when a parallel run fails.
bool bridgeToStaging(const std::filesystem::path& bridge, const std::filesystem::path& input,
                     const std::filesystem::path& output, std::uint64_t requestId, std::uint32_t workers,
                     bool boundedMemory, std::uint32_t batchEntities, const DwgImportOptions* options,
                     std::string* error);

// A new folder of mode 0700 in the temporary folder, or an empty path; abandoned ones of its pattern are
// removed first.
std::filesystem::path uniqueImportDir();

// A private working folder, removed with everything in it when the object ends (errors ignored). While it
// lives it is held (holdFolder), so one left by a program that was killed is told apart from one in use and
// removed by the next folder of its pattern that is made.
class DwgWorkFolder {
public:
    // mkdtemp of `pattern` (ending in "XXXXXX") in the temporary folder; an empty path when that fails.
    explicit DwgWorkFolder(const char* pattern);
    explicit DwgWorkFolder(std::filesystem::path made);
    ~DwgWorkFolder() { remove(); }
    DwgWorkFolder(const DwgWorkFolder&) = delete;
    DwgWorkFolder& operator=(const DwgWorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void remove();

private:
    std::filesystem::path path_;
    int ownerFd_ = -1;
};

}  // namespace ov
