#pragma once
// The external references of an imported DXF drawing: every XREF block is resolved to a file, recorded as a
// node of the document's XREF tree and, when found, read (in parallel batches) into a linked document of the
// host's XREF registry, placed by an edge per placing INSERT; the referenced files' own XREFs follow level by
// level under the traversal guard. Everything that changes the tree, the report, the guard, the registry or
// the cache runs on the calling thread in a fixed order, so the result does not depend on the batch width.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/document/document.h"
#include "core/drawing/xref_domain.h"
#include "import/dwg/import_options.h"
#include "import/dxf/dxf_reader.h"
#include "import/dxf/validation_report.h"
#include "import/xref/xref_path_index.h"
#include "import/xref/xref_traversal_guard.h"

namespace ov {

// What one import has read of its references, by identity key: each file once, as parsed and as a linked
// document registered in `registry`.
struct DxfXrefCache {
    std::unordered_map<std::string, std::shared_ptr<const ParsedDxf>> parsed;
    std::unordered_map<std::string, std::uint64_t> assets;
    std::shared_ptr<XrefRegistry> registry = std::make_shared<XrefRegistry>();
};

struct XrefScanResult {
    std::shared_ptr<const ParsedDxf> parsed;  // empty when the scan failed
    std::shared_ptr<Document> document;       // the file's own content, its XREFs not followed
    std::size_t entities = 0;                 // model-space records of the file, counted before the build
    std::string error;
};

// Reads one resolved reference: a .dxf (any ASCII case) is parsed and built into a document with `options`
// (whose progress must be empty: scans run side by side); a .dwg is converted to DXF in a private folder
// first, by LibreDWG's dwgread or dwg2dxf, or with the DWG bridge as backend by the dwg2dxf this build ships
// beside it; anything else is refused unopened. Only exhausted memory is thrown.
XrefScanResult scanResolvedXref(const std::filesystem::path& path, const DwgImportOptions& options);

// The XREFs of one parsed file, recorded under parentNodeId and placed in the drawing of parentAssetId (0:
// the host `document`), then one level deeper for each file read. False with a message only when the
// placements of a file cannot be collected; nodes added so far stay.
bool resolveXrefsRecursive(Document& document, const ParsedDxf& parsed, const std::filesystem::path& hostFolder,
                           const DwgImportOptions& options, DwgValidationReport* report, std::uint32_t parentNodeId,
                           std::uint64_t parentAssetId, XrefTraversalGuard& guard, XrefPathIndex& pathIndex,
                           std::uint32_t depth, DxfXrefCache& cache, std::string* error);

// The XREF step of the DXF import driver (registered with setDxfXrefStage): the guard seeded with the
// identity of rootSource (of the file itself when empty), the path index over the host folder, the search roots and
// "ORVALINE_XREF_PATHS", the resolution, the report's traversal, index and check lines, the registry installed on the
// document and the compact tree image round trip.
bool runDxfXrefStage(Document& document, const ParsedDxf& dxf, const std::filesystem::path& dxfPath,
                     const std::filesystem::path& hostFolder, const std::filesystem::path& rootSource,
                     const DwgImportOptions& options, DwgValidationReport* report, std::string* error);

}  // namespace ov
