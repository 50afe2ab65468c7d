#pragma once
// The import entry points of DWG and DXF drawings and their deeper validations. Imports build a detached
// document and move it into the caller's only on success; the caller's document is untouched on failure.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "import/dwg/decoder_backends.h"
#include "import/dwg/import_options.h"
#include "import/dwg/staged_model.h"
#include "import/dxf/dxf_reader.h"
#include "import/dxf/validation_report.h"

namespace ov {

// Writes a document as a DXF file (the DXF export), used by the round-trip validation: true on success, false
// with a message. The export library sits beside the importers, not below them, so the programs that link
// both register it here.
using ValidationDxfWriter = bool (*)(const Document& document, const std::filesystem::path& path, std::string* error);
void setValidationDxfWriter(ValidationDxfWriter writer);

// The XREF step of the DXF import: resolves the XREFs of the decoded file `dxf` against hostFolder into
// `document` (its XREF tree and linked documents), fills the report's XREF fields and checks, and validates
// the tree's compact image; false with a message fails the import. rootSource is the file the user imported
// (the DWG of a converted DXF; empty: dxfPath), which no reference may load again. The XREF code sits above
// the import drivers, so the programs that link both register it here; without it XREF blocks are reported
// unresolved.
using DxfXrefStage = bool (*)(Document& document, const ParsedDxf& dxf, const std::filesystem::path& dxfPath,
                              const std::filesystem::path& hostFolder, const std::filesystem::path& rootSource,
                              const DwgImportOptions& options, DwgValidationReport* report, std::string* error);
void setDxfXrefStage(DxfXrefStage stage);

// The XREF steps of the bridge road over the staged host (`stage`, changed by a graft), its source DWG and
// the staged layers' ids in `document`: the XREF tree, report fields and checks, and the linked documents of
// the references in `document`; false with a message fails the import. Registered like the DXF stage;
// without it XREF blocks are reported unresolved.
using DwgXrefStage = bool (*)(Document& document, DwgStagingDocument& stage, const std::filesystem::path& source,
                              const DwgImportOptions& options, const std::vector<std::uint32_t>& layerIds,
                              DwgValidationReport& report, std::string* error);
void setDwgXrefStage(DwgXrefStage stage);

// The document of a file read by parseDxf, before its external references: the rows decoded, then layers,
// block definitions, entities and instances. `dxf` gives its records back (and its model-space rows, when it
// has no XREF block the XREF step would walk). The report, when given, receives
// the property measures, the decode figures and their check lines. Exceptions as importDxfImpl's.
Document buildDxfDocument(ParsedDxf& dxf, const std::filesystem::path& dxfPath, const DwgImportOptions& options,
                          DwgValidationReport* report);

// Commits a DWG source into the drawing version store before it is imported: the stored snapshot, or null
// with the reason. The version store sits above the importers, so the programs register it here; without
// one an import keeps no snapshot.
using ImportSourceSnapshotter = std::shared_ptr<orvagit::SourceLink> (*)(const std::filesystem::path& source,
                                                                         std::string& message);
void setImportSourceSnapshotter(ImportSourceSnapshotter snapshotter);

// The DXF import driver: reads dxfPath, decodes, materializes into a new document with the file's layers,
// blocks, entities and instances, and moves it into `document` when something was imported. hostFolder
// (the folder of dxfPath when empty) is where recorded XREF paths are resolved. The report, when given, is
// filled along the way and not rolled back; its passed, backend and source belong to the caller. rootSource
// is the DWG a converted DXF came from (see DxfXrefStage). Exceptions of the block manager, the geometry
// store and memory leave the driver with the document untouched.
bool importDxfImpl(Document& document, const std::filesystem::path& dxfPath, const DwgImportOptions& options,
                   const std::filesystem::path& hostFolder, DwgValidationReport* report, std::string* error,
                   const std::filesystem::path& rootSource = {});

// The largest DWG source an import reads (the bridge's own limit): a larger file is refused before it is
// probed, copied or converted.
inline constexpr std::uint64_t kMaxDwgSourceBytes = std::uint64_t{1} << 30;

class DwgImport {
public:
    // Which decoder an import would use now (nothing is cached), and its display name.
    static DwgBackend detectBackend();
    static std::string backendName(DwgBackend backend);

    // One DWG file into `document`, replaced only on success. A file larger than kMaxDwgSourceBytes is refused
    // first. With the DWG bridge (backend 1) the file is probed, staged by the bridge in a private folder and
    // checked; with LibreDWG's tools it is converted to DXF in a private folder and imported as DXF. Only a
    // file that imported is snapshotted into the version store (options.snapshotSource). The report, when given,
    // receives the import's report on success and on failure. Exceptions of the geometry store and the block manager
    // leave the call with the document untouched; callers treat them as a failed import with the exception's text.
    static bool importFile(Document& document, const std::filesystem::path& source, const DwgImportOptions& options,
                           DwgValidationReport* report, std::string* error);

    // The default options with validationFollows cleared; XREFs resolve against the file's own folder.
    static bool importDxf(Document& document, const std::filesystem::path& source, DwgValidationReport* report,
                          std::string* error);
    static bool importDxf(Document& document, const std::filesystem::path& source, const DwgImportOptions& options,
                          DwgValidationReport* report, std::string* error);

    // Compares the DXF file's own entities, block INSERTs evaluated as composed functions, with the document's
    // resolved geometry within the tolerance (millimetres), and checks that the torus projection returns the
    // document's samples to themselves. Appends check lines and fills the function statistics.
    static bool validateFunctionalEquivalence(const std::filesystem::path& dxfPath, const Document& document,
                                              double toleranceMm, DwgValidationReport& report, std::string* error);
    // Writes the document as DXF, imports it again and compares layer count, extents and geometry.
    static bool validateDocumentRoundTrip(const Document& document, double toleranceMm, DwgValidationReport& report,
                                          std::string* error);
};

}  // namespace ov
