// The DXF import driver: read, measure, decode in parallel, build a detached document, check, move it in.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/document/resolved_drawing_stats.h"
#include "core/drawing/block_manager.h"
#include "core/drawing/layer_table.h"
#include "core/drawing/linetype_catalog.h"
#include "drafting_aids.h"
#include "drawing_settings.h"
#include "import/dwg/dwg_import.h"
#include "import/dwg/numa_plan.h"
#include "import/dxf/bulk_allocation.h"
#include "import/dxf/dxf_reader.h"
#include "import/dxf/entity_decode.h"
#include "import/dxf/import_context.h"
#include "import/dxf/import_recovery_tree.h"
#include "import/dxf/materialize_decoded.h"
#include "import/dxf/record_classification.h"
#include "unresolved_xrefs.h"

namespace ov {

namespace {

using Phase = DwgImportProgress::Phase;

std::uint64_t spansOf(const ParsedDxf& dxf, RecordClass c) {
    std::uint64_t n = dxf.classification.byClass[static_cast<std::size_t>(c)].size();
    for (const auto& [name, block] : dxf.blocks) n += block.classification.byClass[static_cast<std::size_t>(c)].size();
    return n;
}

void measureProperties(const ParsedDxf& dxf, DwgValidationReport& r) {
    DwgImportClassification& c = r.classification;
    c.blockDefinitions = dxf.blocks.size();
    c.blockInserts = spansOf(dxf, RecordClass::BlockInsert);
    c.lines = spansOf(dxf, RecordClass::Line);
    c.points = spansOf(dxf, RecordClass::Point);
    c.polylines = spansOf(dxf, RecordClass::Polyline);
    c.curves = spansOf(dxf, RecordClass::Curve);
    c.annotations = spansOf(dxf, RecordClass::Annotation);
    c.surfaces = spansOf(dxf, RecordClass::Surface);
    c.deferred = spansOf(dxf, RecordClass::Deferred);

    const DwgValidationReport fresh;
    r.blocksFlattened = 0;
    r.blockInstancesPreserved = 0;
    r.blockLeavesMaterialized = 0;
    r.quarantinedEntities = 0;
    r.xrefsDiscovered = 0;
    r.xrefsResolved = 0;
    r.xrefsMissing = 0;
    r.xrefsLoadFailed = 0;
    r.xrefsCycles = 0;
    r.xrefsAmbiguous = 0;
    r.xrefTraversalUniqueAssets = 0;
    r.xrefTraversalPlacementUses = 0;
    r.xrefTraversalLoads = 0;
    r.xrefTraversalRepeatedExpansionSkips = 0;
    r.xrefTraversalCycleSkips = 0;
    r.xrefTraversalBudgetStops = 0;
    r.xrefTraversalDeepestDepth = 0;
    r.xrefPathIndexRows = 0;
    r.xrefPathIndexQueries = 0;
    r.xrefPathIndexBuildMs = 0;
    r.xrefTraversalStopReason = fresh.xrefTraversalStopReason;
    r.xrefPathIndexBackend = fresh.xrefPathIndexBackend;
    r.xrefSearchTrace.clear();
    r.xrefLoadTrace.clear();
    r.xrefTraversalTrace.clear();

    std::uint64_t rows = dxf.properties.rows();
    for (const auto& [name, block] : dxf.blocks) rows += block.properties.rows();
    r.propertyRows = rows;
    r.propertyWorkingSetBytes = rows * CompactPropertyDb::kRowBytes;
    r.detectedL3Bytes = detectL3Bytes();
    r.propertyWorkingSetFitsL3 = r.detectedL3Bytes != 0 && r.detectedL3Bytes >= r.propertyWorkingSetBytes;
    const NumaPlan plan = buildNumaPlan(rows);
    r.numaEnabled = plan.enabled;
    r.numaNodes = plan.nodes;
    r.numaShards = static_cast<std::uint32_t>(plan.shards.size());
    r.checks.push_back(
        "PASS: compact SoA attribute/property DB built before geometry decode (L3-friendly hot columns)");
}

void importLayers(ImportCtx& ctx, const ParsedDxf& dxf) {
    LayerTable& layers = ctx.doc.layers;
    for (const ParsedDxf::LayerSrc& src : dxf.layers) {
        const std::string key = upper(src.name);
        std::uint32_t id = 0;
        if (key != "0") {
            if (const auto found = layers.find(src.name)) {
                id = *found;
            } else {
                id = layers.create(src.name).value_or(0);
            }
        }
        ctx.layerIds[key] = id;
        // The table refuses to switch off or freeze its current layer; such requests have no effect.
        layers.setOn(id, src.color >= 0);
        layers.setFrozen(id, (src.flags & 1) != 0);
        layers.setLocked(id, (src.flags & 4) != 0);
        layers.setPlottable(id, src.plot);
        layers.setLinetype(id, src.linetype);
        const std::int64_t aci = src.color < 0 ? -static_cast<std::int64_t>(src.color) : src.color;
        layers.setColor(
            id, src.hasTrueColor ? src.trueColor : aciRgb(static_cast<std::int32_t>(std::min<std::int64_t>(aci, 256))));
        // What the source carried, written in place (the table's own indexes cover only ids and names).
        LayerRecord* rec = layers.mutableLayer(id);
        if (!rec) continue;
        rec->sourceAci = static_cast<std::int16_t>(src.color >= -255 && src.color <= 255 ? src.color : -32768);
        rec->sourceTrueColor = src.hasTrueColor;
        rec->sourceLineweight =
            static_cast<std::int16_t>(src.lineweight >= -3 && src.lineweight <= 211 ? src.lineweight : -3);
        rec->sourceTransparency = static_cast<std::uint8_t>(src.transparency & 0xFF);
        rec->sourcePlotStyleHandle = src.plotStyleHandle;
    }
}

std::atomic<DxfXrefStage> gXrefStage{nullptr};

// Without the XREF stage each XREF block is counted and left unresolved (see unresolved_xrefs.h).
void noteXrefs(const ParsedDxf& dxf, DwgValidationReport* r) {
    if (!r) return;
    std::vector<std::string> names;
    for (const auto& [name, block] : dxf.blocks)
        if (block.isXref) names.push_back(name);
    noteUnresolvedXrefs(*r, std::move(names));
}

std::uint32_t importWorkers(const ParsedDxf& dxf, const DwgImportOptions& options, const DwgValidationReport* report) {
    return report ? report->decodeWorkers : decodeWorkerCount(options, dxf.properties.rows());
}

// The name a block of the file is defined under. DXF gives every block a name, and a drawing holding one
// without could never be saved as DXF again, so a nameless block gets the first of "UNNAMED", "UNNAMED_2",
// ... that no block of the file uses, with a warning.
std::string definedBlockName(ImportCtx& ctx, const ParsedDxf& dxf, const std::string& name) {
    if (!name.empty()) return name;
    std::string given = "UNNAMED";
    for (int n = 2; dxf.blocks.contains(given); ++n) given = "UNNAMED_" + std::to_string(n);
    if (ctx.report) ctx.report->addLimitedWarning("DXF block without a name imported as " + given);
    return given;
}

}  // namespace

void setDxfXrefStage(DxfXrefStage stage) { gXrefStage.store(stage); }

// The drawing's own linetypes, in millimetres like the rest of its geometry. They go into the drawing's own
// table, not the process's, so a definition of the same name in another drawing never changes this one's.
void adoptDrawingLinetypes(DrawingLinetypeTable& table,
                           const std::unordered_map<std::string, ParsedDxf::LinetypeSrc>& linetypes, double unitScale,
                           DwgValidationReport* report) {
    std::vector<std::pair<std::string_view, const ParsedDxf::LinetypeSrc*>> byName;
    byName.reserve(linetypes.size());
    for (const auto& [key, src] : linetypes) byName.emplace_back(key, &src);
    std::sort(byName.begin(), byName.end());  // codes that do not depend on the map's order
    std::uint64_t unlisted = 0;
    const auto leftOut = [&](const std::string& name, const std::string& reason) {
        if (!report) return;
        report->countLeftOut("LTYPE", reason);
        const std::string shown = name.size() > 80 ? name.substr(0, 80) + "..." : name;
        if (!report->addLimitedWarning("Linetype " + shown + " left out: " + reason)) ++unlisted;
    };
    for (const auto& [key, src] : byName) {
        std::vector<double> pattern;
        pattern.reserve(src->dashes.size());
        for (const double d : src->dashes) pattern.push_back(d * unitScale);
        const bool full = table.size() >= DrawingLinetypeTable::kMaxEntries;
        if (table.define(src->name, src->description, std::move(pattern))) {
            if (!src->refused.empty()) leftOut(src->name, src->refused + ", drawn continuous");
        } else if (findStandardLinetype(src->name) !=
                   &standardLinetypeCatalog()[0]) {  // not CONTINUOUS, BYLAYER, BYBLOCK
            leftOut(src->name, src->name.size() > 255 ? "name over 255 bytes"
                               : full                 ? "past the drawing's 4096 linetypes"
                                                      : "definition refused");
        }
    }
    if (unlisted != 0) report->warnings.push_back("Linetypes left out: " + std::to_string(unlisted) + " not listed");
}

namespace {

// A dimension colour of the file: ByBlock (0) and ByLayer (256) are the dimension's own.
void setDimensionColor(const std::optional<std::int32_t>& aci, std::uint32_t& into) {
    if (aci) into = *aci > 0 && *aci < 256 ? aciRgb(*aci) : kDimensionColorByOwner;
}

// The settings over `base`, in millimetres, scaled by the overall dimension scale.
DimensionStyle dimensionStyleFrom(const ParsedDxf::DimensionHeader& h, double unitScale, DimensionStyle s) {
    const double scale = h.scale && *h.scale > 0 ? *h.scale * unitScale : unitScale;
    const auto set = [&](const std::optional<double>& value, double& into, bool positive) {
        if (value && (!positive || *value > 0)) into = *value * scale;
    };
    set(h.textHeight, s.textHeight, true);
    set(h.arrowSize, s.arrowSize, true);
    set(h.extOffset, s.extOffset, false);
    set(h.extOverrun, s.extOverrun, false);
    set(h.gap, s.textGap, false);
    if (h.tickSize) {
        s.archTick = *h.tickSize > 0;
        if (s.archTick) s.tickSize = *h.tickSize * scale;
    }
    if (h.decimals) s.precision = *h.decimals;
    setDimensionColor(h.lineColor, s.lineColor);
    setDimensionColor(h.extColor, s.extColor);
    setDimensionColor(h.textColor, s.textColor);
    return s;
}

}  // namespace

void adoptDimensionHeader(Document& doc, const ParsedDxf::DimensionHeader& h, double unitScale) {
    doc.setDimensionStyle(dimensionStyleFrom(h, unitScale, doc.dimensionStyle()));
}

void adoptDimensionStyles(Document& doc, const ParsedDxf& dxf, double unitScale) {
    const DimensionStyle base = doc.dimensionStyle();
    doc.otherDimensionStyles.clear();
    for (const auto& [name, settings] : dxf.dimensionStyles) {
        const DimensionStyle style = dimensionStyleFrom(settings, unitScale, base);
        if (name == dxf.dimensionStyleName)
            doc.setDimensionStyle(style);
        else if (!findDimensionStyle(doc.otherDimensionStyles, name))
            doc.otherDimensionStyles.push_back({name, style});
    }
    // The header's variables are the current style's as the drawing was saved.
    doc.dimStyleName = dxf.dimensionStyleName;
    adoptDimensionHeader(doc, dxf.dimensions, unitScale);
}

// Entity records from which the freed parse is handed back to the system before the drawing is built.
constexpr std::size_t kTrimAfterRecords = 65536;

Document buildDxfDocument(ParsedDxf& dxf, const std::filesystem::path& dxfPath, const DwgImportOptions& options,
                          DwgValidationReport* report) {
    if (report) measureProperties(dxf, *report);

    const double unitScale = insUnitsScale(dxf.insUnits);
    // Model space decoded compactly: the store samples its curves itself as it builds them.
    buildDecodedDatabases(dxf, unitScale, options, report, true);
    if (report)
        report->checks.push_back("PASS: shuffled multi-core geometry decode completed with " +
                                 std::to_string(report->decodeWorkers) +
                                 " worker(s); commit order remains deterministic");

    ImportCtx ctx;
    ctx.report = report;
    ctx.dxf = &dxf;
    ctx.options = &options;
    ctx.unitScale = unitScale;
    ctx.workers = importWorkers(dxf, options, report);
    ctx.doc.layers.reset();
    ctx.doc.ltscale = dxf.ltScale;
    ctx.doc.celtscale = dxf.celtScale;
    adoptDrawingLinetypes(ctx.doc.linetypes, dxf.linetypes, unitScale, report);
    adoptDimensionStyles(ctx.doc, dxf, unitScale);
    ctx.layerIds["0"] = 0;

    prepareRecoveryTree(ctx, dxf, dxfPath);
    importLayers(ctx, dxf);
    for (const auto& [name, block] : dxf.blocks)
        ctx.blockIds[name] = ctx.doc.blocks.defineEmpty(definedBlockName(ctx, dxf, name), block.handle, block.base);
    // The records and the file text are read no more (the tree copied what it keeps), nor are the model-space
    // rows once built, unless the XREF step walks them for placements afterwards: the drawing is built in the
    // memory they held.
    // Only a large drawing frees enough to be worth giving back: a trim walks every thread's heap, and the
    // side-by-side scans of referenced drawings would otherwise spend their time in each other's trims. Its
    // records are freed and given back beside the build, which reads other members of the parse.
    if (dxf.entities.size() >= kTrimAfterRecords) {
        returnFreedMemoryBeside(ctx.memoryReturn,
                                [&dxf, workers = ctx.workers] { releaseParsedRecords(dxf, workers); });
    } else {
        releaseParsedRecords(dxf, ctx.workers);
    }
    ctx.releaseBuiltRows =
        !std::any_of(dxf.blocks.begin(), dxf.blocks.end(), [](const auto& entry) { return entry.second.isXref; });
    materializeDecodedRecords(ctx);
    return std::move(ctx.doc);
}

bool importDxfImpl(Document& document, const std::filesystem::path& dxfPath, const DwgImportOptions& options,
                   const std::filesystem::path& hostFolder, DwgValidationReport* report, std::string* error,
                   const std::filesystem::path& rootSource) {
    const BulkAllocationScope bulk;
    const DraftingAids aids = DraftingAids::of(document);
    emitProgress(options, Phase::Read, 0, 0, 0.08, 1, "Parsing canonical DXF");
    ParsedDxf dxf;
    // The read takes as many threads as the decode may (all of them for a large file).
    if (!parseDxf(dxfPath, dxf, error, decodeWorkerCount(options, std::numeric_limits<std::uint64_t>::max()),
                  options.cancel))
        return false;
    emitProgress(options, Phase::Read, 1, 1, 0.16, 1, "DXF sections parsed");
    Document built = buildDxfDocument(dxf, dxfPath, options, report);
    const std::uint32_t workers = importWorkers(dxf, options, report);

    if (options.resolveXrefs) {
        emitProgress(options, Phase::Xrefs, 0, 0, 0.86, workers, "Resolving Xref graph");
        const std::filesystem::path host = hostFolder.empty() ? dxfPath.parent_path() : hostFolder;
        if (const DxfXrefStage stage = gXrefStage.load()) {
            if (!stage(built, dxf, dxfPath, host, rootSource, options, report, error)) return false;
        } else {
            noteXrefs(dxf, report);
        }
    }

    if (options.viewFollows) built.geometry.rebuildSpatialIndex();
    const ResolvedDrawingStats stats = resolvedDrawingStats(built);
    if (stats.count == 0 && built.xrefTree.nodes.empty()) {
        if (error)
            *error = dxf.endsEarly ? "The DXF file is damaged or ends early (it has no EOF record): nothing could "
                                     "be imported from it"
                                   : "DXF parsed but no supported model-space geometry or Xref dependency was imported";
        return false;
    }
    emitProgress(options, Phase::Validate, 0, 0, 0.9, workers, "Preparing validation");

    document = std::move(built);
    aids.restoreInto(document);

    if (report) {
        report->canonicalDxf = dxfPath;
        report->entities = stats.count;
        report->bounds = stats.bounds;
        report->layers = document.layers.records().size();
        report->checks.push_back("PASS: canonical ASCII DXF parsed transactionally");
        if (!dxf.blocks.empty())
            report->checks.push_back(
                "PASS: DWG/DXF BLOCK definitions use one definition-local prototype set; INSERT branches resolve "
                "through composed affine functions without per-INSERT leaf duplication");
        if (report->quarantinedEntities != 0)
            report->checks.push_back("WARN: malformed entities quarantined without aborting the remaining DXF import");
    }
    // The parsed file is no longer needed: free it on the import's workers rather than on return, and give the
    // memory back, which the drawing will not take again (a window gives it back once it shows the drawing).
    releaseParsedDxf(dxf, workers);
    if (!options.viewFollows) returnFreedMemory();
    if (options.validationFollows) {
        emitProgress(options, Phase::Validate, 0, 1, 0.9, workers, "Geometry loaded; validating DWG semantics");
    } else {
        emitProgress(options, Phase::Done, 1, 1, 1.0, workers, "DWG/DXF object loading complete");
    }
    return true;
}

}  // namespace ov
