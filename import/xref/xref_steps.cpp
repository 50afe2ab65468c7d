/*
 * Turns import options into the guard's limits, the resolver's options and the index's folder
 * list, builds graph edges from placements, and runs two checks on a finished document. The
 * resolver and the index draw on the same configured and environment roots, in the same order,
 * while the host folder goes to the index alone. Both document checks return false on failure and
 * write their text only when an error string is supplied.
 */
#include "xref_steps.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "core/document/resolved_drawing_stats.h"
#include "import/xref/xref_report.h"
#include "import/xref/xref_tree_db.h"

namespace ov {

namespace fs = std::filesystem;

bool withinXrefPlacementBudget(const Document& document, std::string* error) {
    // A total equal to the budget still passes.
    if (expandedXrefPlacements(document, kXrefPlacementBudget) <= kXrefPlacementBudget) return true;
    if (error) *error = kXrefPlacementBudgetMessage;
    return false;
}

XrefTraversalLimits xrefLimitsOf(const DwgImportOptions& options) {
    return {options.xrefMaxDepth, options.xrefMaxUniqueAssets, options.xrefMaxPlacementUses, options.xrefMaxLoads,
            options.xrefMaxTraceLines};
}

XrefResolveOptions xrefResolveOptionsOf(const DwgImportOptions& options, XrefPathIndex& index) {
    XrefResolveOptions r;
    r.searchRoots = options.xrefSearchRoots;
    for (fs::path& root : environmentXrefRoots()) r.searchRoots.push_back(std::move(root));
    r.maxSearchDepth = options.xrefPathIndexDepth;
    r.allowFilenameRecovery = true;
    // Only the address is kept, so the index must outlive the returned options.
    r.pathIndex = &index;
    return r;
}

std::vector<fs::path> xrefIndexRoots(const fs::path& hostFolder, const DwgImportOptions& options) {
    std::vector<fs::path> roots{hostFolder};
    roots.insert(roots.end(), options.xrefSearchRoots.begin(), options.xrefSearchRoots.end());
    for (fs::path& root : environmentXrefRoots()) roots.push_back(std::move(root));
    return roots;
}

fs::path absoluteXrefFolder(const fs::path& folder) {
    std::error_code ec;
    // An empty folder stands for the working folder. Normalising "." under /work gives "/work/",
    // whose trailing separator is stripped below to "/work"; a bare root such as "/" has no
    // relative part and stays whole.
    fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, ec).lexically_normal();
    if (ec) return folder;
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    return absolute;
}

XrefPlacementEdge xrefPlacementEdge(const XrefPlacement& p, std::uint64_t parentAsset, std::uint64_t childAsset,
                                    const fs::path& path, bool overlay, std::uint32_t nodeId, std::uint32_t layer) {
    // Clamping comes before the narrowing cast: 0 or -3 becomes 1, and 70000 becomes 65535 instead
    // of wrapping to 4464.
    const auto count = [](std::int32_t n) { return static_cast<std::uint16_t>(std::clamp<std::int32_t>(n, 1, 65535)); };
    XrefPlacementEdge edge;
    edge.parentAssetId = parentAsset;
    edge.childAssetId = childAsset;
    edge.path = path;
    edge.transform = p.transform;
    edge.clip = p.clip;
    edge.columns = count(p.columns);
    edge.rows = count(p.rows);
    edge.overlay = overlay;
    edge.visible = true;
    edge.layerId = layer;
    edge.color = p.color;
    edge.colorByLayer = p.colorByLayer;
    edge.linetypeByLayer = p.linetypeByLayer;
    edge.linetype = p.linetype;
    edge.linetypeScale = p.linetypeScale;
    edge.xrefNodeId = nodeId;
    return edge;
}

bool roundTripXrefTreeDb(Document& document, DwgValidationReport* report, std::string* error) {
    auto db = std::make_shared<XrefTreeDb>();
    // The image is attached before encoding, so it stays on the document when a step below fails;
    // after a failed encode it is empty.
    document.xrefTreeDb = db;
    std::string message;
    if (!db->encode(document.xrefTree, &message)) {
        if (error) *error = "XREF compact DB encode failed: " + message;
        return false;
    }
    // Decoding goes into a scratch tree, leaving the document's own tree untouched.
    XrefTree scratch;
    if (!db->decode(scratch, &message)) {
        if (error) *error = "XREF compact DB decode validation failed: " + message;
        return false;
    }
    if (report)
        report->checks.push_back("PASS: XREF compact DB round-trip " + std::to_string(db->nodeCount) + " nodes / " +
                                 std::to_string(db->placementCount) + " placements / " +
                                 std::to_string(db->totalBytes) + " bytes");
    return true;
}

}  // namespace ov
