/*
 * Adapts a stage's own done/total counts to the whole import's progress scale, where this stage
 * spans 0.66 to 0.87.
 */
#include "import/dwg/import_options.h"

#include <algorithm>
#include <string>

namespace ov {

std::function<void(std::uint64_t, std::uint64_t, std::string_view)> semanticStoreProgress(
    const DwgImportOptions& options) {
    return [&options](std::uint64_t done, std::uint64_t total, std::string_view text) {
        // A zero total would otherwise give 0/0, a NaN the clamp cannot correct.
        double ratio = total != 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
        // Holds the fraction at 0.87 when done exceeds total; 50 of 200 gives 0.7125.
        ratio = std::clamp(ratio, 0.0, 1.0);
        std::string message = "C++ DWG semantic: ";
        message += text;
        emitProgress(options, DwgImportProgress::Phase::Materialize, done, total, 0.66 + 0.21 * ratio, 1,
                     std::move(message));
    };
}

}  // namespace ov
