#pragma once
// The references of a DWG import that are not grafted, as linked documents: each referenced file
// materialized once from its staged drawing into a document registered in a fresh XrefRegistry that the host
// owns, each placement an edge of the registry's graph with its layer in the parent's layer table; and the
// same mirrored into the placed-view model (LinkedDocumentRegistry and MViewStore). Staged drawings leave
// the cache as soon as their documents exist. A failure leaves the host's registries as they were.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/drawing/xref_tree.h"
#include "import/dxf/validation_report.h"
#include "import/xref/dwg_xref_discovery.h"

namespace ov {

// The identity key the stage cache is keyed by (xrefCacheKey).
std::string stageKey(const std::filesystem::path& path);

// layerMap: the host's layer id per staged layer index of the host's stage.
bool buildLinkedXrefDocuments(Document& host, const XrefTree& tree, DwgXrefStageCache& cache,
                              const std::vector<std::uint32_t>& layerMap, DwgValidationReport& report,
                              std::string* error);
bool buildLinkedXrefDocuments(Document& host, const XrefTree& tree, DwgXrefStageCache& cache,
                              DwgValidationReport& report, std::string* error);

// buildLinkedXrefDocuments without a layer map, then every edge as a placed view of its parent document.
bool buildLinkedMviewDocuments(Document& host, const XrefTree& tree, DwgXrefStageCache& cache,
                               DwgValidationReport& report, std::string* error);

}  // namespace ov
