#pragma once
// The external references of a DWG drawing staged by the DWG bridge: every placed XREF block resolved to a
// file, recorded as a node of the import's XREF tree and, when it is a DWG, staged through a bridge run of
// its own (once per file and import) and discovered one level deeper, under the import's traversal guard.
// When the options ask for it the loaded references are grafted into the host's stage; otherwise the driver
// turns them into linked documents (xref_mview_adapter.h). Everything runs on the calling thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/drawing/xref_tree.h"
#include "import/dwg/import_options.h"
#include "import/dwg/staged_model.h"
#include "import/dxf/validation_report.h"
#include "import/xref/xref_path_index.h"
#include "import/xref/xref_traversal_guard.h"

namespace ov {

// The staged referenced drawings of one import, shared read-only, by identity key (xrefCacheKey).
using DwgXrefStageCache = std::unordered_map<std::string, std::shared_ptr<const DwgStagingDocument>>;

// The whole XREF step of one bridge import over the staged host: guard seeded with the source's identity,
// path index over the source's folder, the search roots and "ORVALINE_XREF_PATHS", discovery, the guard
// and the index published into the report, the cache copied into `cache`, the graft when graftXrefs is set
// and the host's top-level XREF paths rewritten relative. False with a message only when a collection of
// XREF uses or the graft fails; nothing happens when resolveXrefs is clear.
bool expandDirectBridgeXrefs(DwgStagingDocument& host, const std::filesystem::path& source,
                             const DwgImportOptions& options, XrefTree& tree, DwgValidationReport& report,
                             DwgXrefStageCache& cache, std::string* error);

// The XREFs of one staged drawing (`path` is its file), recorded under parentNodeId, then one level deeper
// for each DWG staged.
bool discoverDirectBridgeXrefsRecursive(const DwgStagingDocument& document, const std::filesystem::path& path,
                                        const DwgImportOptions& options, XrefTree& tree, DwgValidationReport& report,
                                        std::uint32_t parentNodeId, XrefTraversalGuard& guard, DwgXrefStageCache& cache,
                                        XrefPathIndex& pathIndex, std::uint32_t depth, std::string* error);

// Probes and stages one referenced DWG through the bridge in a private folder, removed afterwards; the
// staging file must carry the run's own request id.
bool loadDirectXrefStage(const std::filesystem::path& resolved, const DwgImportOptions& options,
                         DwgStagingDocument& document, std::string* error);

// Grafts the loaded children of parentNodeId (0: the top level) into `receiving`, each with its own loaded
// subtree grafted into a working copy first.
bool graftDirectBridgeXrefTreeRecursive(DwgStagingDocument& receiving, const XrefTree& tree, std::uint32_t parentNodeId,
                                        const DwgXrefStageCache& cache, DwgValidationReport& report,
                                        std::string* error);

// The position of the XREF block definition a node stands for: by its source handle, or without one by
// name and recorded path; (0, false) when there is none.
std::pair<std::size_t, bool> findXrefDefinition(const DwgStagingDocument& document, const XrefNode& node);

// The XREF steps of the bridge road (registered with setDwgXrefStage): the host's XREF uses counted, the
// expansion, the compact tree image round trip and, when references are not grafted, the linked documents
// in `document` with the host's staged layer map. False with a message fails the import.
bool runDwgXrefStage(Document& document, DwgStagingDocument& stage, const std::filesystem::path& source,
                     const DwgImportOptions& options, const std::vector<std::uint32_t>& layerIds,
                     DwgValidationReport& report, std::string* error);

}  // namespace ov
