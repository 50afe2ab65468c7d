// SHX fonts for the resource scan and import: the SHX font library's roots, header check and cache.

#include "app/commands/cad_resources.h"

#include "text/shx/font_discovery.h"
#include "text/shx/font_import.h"

namespace ov::linux_ui {

namespace fs = std::filesystem;

// Hands the SHX font library to the scan and import as three callbacks. They capture nothing, so
// the returned struct may outlive this call.
ov::appload::ShxFontOperations shxFontOperations() {
    ov::appload::ShxFontOperations ops;
    ops.folders = [] { return shx::autoCadFontRoots(); };
    ops.validHeader = [](const fs::path& file) { return shx::validShxHeader(file, nullptr); };
    // Repackages the chosen candidates as a scan result, since that is what importApproved takes,
    // and imports them into the user cache.
    ops.import = [](const std::vector<ov::appload::Candidate>& fonts) {
        shx::ScanResult approved;
        for (const ov::appload::Candidate& c : fonts)
            approved.candidates.push_back({c.path, c.path.filename().string(), c.size, "AutoCAD SHX"});
        const shx::ImportResult cached = shx::importApproved(approved, shx::userCacheRoot());
        ov::appload::ImportResult result;
        result.shxFonts = cached.imported;
        // Reused fonts are reported as unchanged, apart from the imported count.
        result.unchanged = cached.reused;
        result.rejected = cached.rejected;
        if (!cached.message.empty()) result.messages.push_back(cached.message);
        return result;
    };
    return ops;
}

}  // namespace ov::linux_ui
