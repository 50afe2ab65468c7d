#pragma once
// The option record of every DWG and DXF import and its progress reports. The DXF reader and decoder report
// through emitProgress; import/dwg re-exports these names for the import drivers.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ov {

struct DwgImportProgress {
    enum class Phase : std::uint8_t {
        Prepare = 0,
        Read = 1,
        Schedule = 2,
        Decode = 3,
        Materialize = 4,
        Xrefs = 5,
        Validate = 6,
        Done = 7,
    };

    Phase phase = Phase::Prepare;
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0 when unknown
    double fraction = 0.0;    // of the whole import, 0..1
    std::uint32_t workers = 1;
    std::string message;
};

// Callers construct it with the defaults and change single fields. The import never modifies it; it must
// outlive the import call.
struct DwgImportOptions {
    bool validationFollows = true;  // the DXF stage ends at Validate (0.90) instead of Done (1.0)
    // A window shows the drawing next: its spatial index is built with the import's count of what it draws,
    // in one walk instead of two, and the memory the import freed is left for the window to give back
    // (returnFreedMemory) once the drawing is shown, since that walks every heap (10 ms at 1M entities).
    bool viewFollows = false;
    bool snapshotSource = true;        // record a DWG source file in the drawing version store first
    std::filesystem::path reportPath;  // the validation report as JSON, when not empty
    bool resolveXrefs = true;
    bool graftXrefs = false;  // copy referenced geometry into the host instead of linked documents
    std::vector<std::filesystem::path> xrefSearchRoots;
    std::uint32_t xrefPathIndexDepth = 3;
    // Limits of the XREF traversal guard, in this order; 0 means no limit except for the depth.
    std::uint32_t xrefMaxDepth = 256;
    std::uint64_t xrefMaxUniqueAssets = 0;
    std::uint64_t xrefMaxPlacementUses = 0;
    std::uint64_t xrefMaxLoads = 0;
    std::uint64_t xrefMaxTraceLines = 4096;
    bool parallelDecode = true;
    bool shuffleDecode = true;
    std::uint32_t workers = 0;  // 0: the hardware thread count
    std::uint64_t minParallelJobs = 512;
    std::uint64_t eagerGpuSceneLimit = 250000;
    // Called synchronously, possibly from a worker thread but never from two at once; must not call back
    // into the import.
    std::function<void(const DwgImportProgress&)> progress;
    // When not null, set by the caller (from any thread) to stop the import: it then throws ImportCancelled
    // where it next looks, at every progress report, in the long loops between them and while an outside
    // decoder runs (which is ended). Must outlive the import call.
    const std::atomic<bool>* cancel = nullptr;
};

inline constexpr const char* kImportCancelledMessage = "Import cancelled";

// What an import whose cancel flag was set throws.
struct ImportCancelled : std::runtime_error {
    ImportCancelled() : std::runtime_error(kImportCancelledMessage) {}
};

void throwIfCancelled(const DwgImportOptions& options);

// The one caller of options.progress: nothing when it is empty; otherwise a record with workers at least 1
// and the fraction clamped to [0, 1]. A cancelled import throws ImportCancelled here first.
void emitProgress(const DwgImportOptions& options, DwgImportProgress::Phase phase, std::uint64_t done,
                  std::uint64_t total, double fraction, std::uint32_t workers, std::string message);

}  // namespace ov
