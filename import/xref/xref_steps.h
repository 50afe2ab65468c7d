#pragma once
// Steps the XREF traversals of DXF and DWG imports share: the guard's limits and the resolver's options from
// the import options, the folders of the file-name index, a drawing's folder as an absolute path and the
// compact tree image round trip.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/drawing/xref_domain.h"
#include "core/drawing/xref_tree.h"
#include "import/dwg/import_options.h"
#include "import/dxf/validation_report.h"
#include "import/xref/xref_path_index.h"
#include "import/xref/xref_resolver.h"
#include "import/xref/xref_traversal_guard.h"

namespace ov {

XrefTraversalLimits xrefLimitsOf(const DwgImportOptions& options);

// The search roots, then those of "ORVALINE_XREF_PATHS" (read again at every call), over `index`.
XrefResolveOptions xrefResolveOptionsOf(const DwgImportOptions& options, XrefPathIndex& index);

// The host folder first, then the search roots and the environment's.
std::vector<std::filesystem::path> xrefIndexRoots(const std::filesystem::path& hostFolder,
                                                  const DwgImportOptions& options);

// A drawing named relative to the working folder (IMPORTDXF plan.dxf) has its references there too.
std::filesystem::path absoluteXrefFolder(const std::filesystem::path& folder);

// The graph edge of one placement of a reference: its transform, clip, array counts (1 to 65535) and style,
// the path, overlay flag, node and layer given; no array steps and no source handle, which each road sets.
XrefPlacementEdge xrefPlacementEdge(const XrefPlacement& placement, std::uint64_t parentAsset, std::uint64_t childAsset,
                                    const std::filesystem::path& path, bool overlay, std::uint32_t nodeId,
                                    std::uint32_t layer);

// What the placements of one import's references may expand to (expandedXrefPlacements), the DXF import's
// block budget: the window draws, picks and snaps through every one of them.
inline constexpr std::uint64_t kXrefPlacementBudget = 10000000;
inline constexpr const char* kXrefPlacementBudgetMessage = "XREF placement expansion exceeds the import budget";

// False with kXrefPlacementBudgetMessage when the document's references expand past the budget.
bool withinXrefPlacementBudget(const Document& document, std::string* error);

// Encodes the document's tree into its compact image and decodes it again; the check line on success.
bool roundTripXrefTreeDb(Document& document, DwgValidationReport* report, std::string* error);

}  // namespace ov
