// The DWG import driver: the bridge road (probe, bridge, staging file, stage checks, document metadata) and
// the LibreDWG road (converter to DXF, then the DXF import), both into a detached document.
#include "import/dwg/dwg_import.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "core/document/resolved_drawing_stats.h"
#include "core/document/view_fitting.h"
#include "drafting_aids.h"
#include "import/dwg/bridge_coverage.h"
#include "import/dwg/dwg_staging.h"
#include "import/dwg/gpu_scene_step.h"
#include "import/dwg/import_options.h"
#include "import/dwg/native_probe.h"
#include "import/dwg/semantic_store.h"
#include "import/dwg/semantic_store_step.h"
#include "import/dxf/import_outcome.h"
#include "unresolved_xrefs.h"

namespace ov {

namespace fs = std::filesystem;

namespace {

using Phase = DwgImportProgress::Phase;
using Clock = std::chrono::steady_clock;

// Hooks set through the two setters at the end; null means the feature is absent. A run loads each
// into a local before testing and calling it, so a change from another thread cannot fall between
// the two.
std::atomic<ImportSourceSnapshotter> gSnapshotter{nullptr};
std::atomic<DwgXrefStage> gDwgXrefStage{nullptr};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The identifier the bridge must write back into the stage: the clock's nanoseconds since the epoch mixed
// with the process id, so a stale staging file of another import cannot pass for this one's.
std::uint64_t newRequestId() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return static_cast<std::uint64_t>(ns) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
}

// The version signature of a release LibreDWG reads.
bool hasDwgSignature(const fs::path& source) {
    unsigned char head[6] = {};
    std::ifstream in(source, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    return isDwgVersionSignature(head, sizeof head);
}

// One import call: the local report, the caller's outputs and what every exit does with them.
class ImportRun {
public:
    // Keeps references to the document, source and options, so these must outlive the run; report
    // and error may be null.
    ImportRun(Document& document, const fs::path& source, const DwgImportOptions& options, DwgValidationReport* report,
              std::string* error)
        : document_(document), source_(source), options_(options), out_(report), error_(error) {}

    bool run();

private:
    bool bridgeRoad();
    bool libreDwgRoad();
    void snapshotSource();

    // Every refusal ends here: the error text is set if asked for and the report gathered so far
    // is handed out. The caller's document has not been touched at this point, since adopt() alone
    // writes to it.
    bool fail(std::string message) {
        if (error_) *error_ = std::move(message);
        copyOut();
        return false;
    }
    // A failure of a road after its start: the time so far goes into the report.
    bool failTimed(std::string message) {
        r_.totalImportMs = msSince(roadStart_);
        return fail(std::move(message));
    }
    bool failLibreDwg(std::string message) {
        r_.passed = false;
        return failTimed(std::move(message));
    }
    void copyOut() {
        if (out_) *out_ = r_;
    }
    void progress(Phase phase, std::uint64_t done, std::uint64_t total, std::uint32_t workers, std::string message,
                  double fraction) const {
        emitProgress(options_, phase, done, total, fraction, workers, std::move(message));
    }
    // The one place the caller's document changes. The move replaces its state, so the drafting
    // aids saved at the start of the road must be put back after it, and the snapshot link must be
    // set before it.
    void adopt(Document&& detached) {
        detached.importSourceLink = snapshot_;
        document_ = std::move(detached);
        aids_.restoreInto(document_);
    }
    // A failed write is only a warning. It lands in r_, so it reaches the caller if copyOut() runs
    // after this call; the callers keep that order.
    void writeReport(const char* prefix) {
        if (options_.reportPath.empty()) return;
        std::string message;
        if (!r_.writeJson(options_.reportPath, &message)) r_.warnings.push_back(prefix + message);
    }

    Document& document_;
    const fs::path& source_;
    const DwgImportOptions& options_;
    DwgValidationReport* out_;
    std::string* error_;
    DwgValidationReport r_;
    // Stays null unless a snapshot was asked for, a snapshotter is set and it returned a link.
    std::shared_ptr<orvagit::SourceLink> snapshot_;
    DraftingAids aids_;
    Clock::time_point roadStart_ = Clock::now();
};

// Runs the cheap refusals first, extension, file type, then size, and picks the road by the
// backend found. The source and backend are in the report before the first of them, so a refused
// call still says what it was about.
bool ImportRun::run() {
    r_.source = source_;
    r_.backendKind = DwgImport::detectBackend();
    r_.backend = DwgImport::backendName(r_.backendKind);
    if (upperAscii(source_.extension().string()) != ".DWG") return fail("DwgImport::importFile requires a .dwg source");
    // A FIFO or a device would block the probe, the copy or the converter: only a regular file is read.
    std::error_code ec;
    if (!fs::is_regular_file(source_, ec)) return fail("DWG source is not a regular file");
    // What no decoder would take is refused before anything reads, copies or converts it.
    const std::uintmax_t bytes = fs::file_size(source_, ec);
    if (!ec && bytes > kMaxDwgSourceBytes) return fail("DWG input is larger than 1 GiB");
    return r_.backendKind == DwgBackend::NativePipeline ? bridgeRoad() : libreDwgRoad();
}

// Only a drawing that imported is kept in the version store: a refused or damaged file is not copied there.
void ImportRun::snapshotSource() {
    // Both early returns leave the import without a link and without a warning: a snapshot not
    // asked for or not available is no failure. A message from the snapshotter is reported but
    // does not stop the import either.
    if (!options_.snapshotSource) return;
    const ImportSourceSnapshotter snapshotter = gSnapshotter.load();
    if (!snapshotter) return;
    std::string message;
    snapshot_ = snapshotter(source_, message);
    if (!message.empty()) r_.warnings.push_back("Original source snapshot: " + message);
}

// The figures of the bridge road's phases, six decimals each.
std::string phaseLine(const DwgValidationReport& r) {
    char text[320];
    std::snprintf(text, sizeof text, "import_phase_ms bridge=%f staging=%f semantic=%f gpu=%f total=%f", r.bridgeMs,
                  r.stagingReadMs, r.semanticIndexMs, r.gpuSceneCompileMs, r.totalImportMs);
    return text;
}

// Builds everything in a stage, a detached document and a semantic store, and hands the result to
// the caller's document only at the end. The order is probe, bridge, coverage, staging read,
// metadata, XREFs, limits, store, GPU scene, snapshot, adoption; any failure on the way returns
// with the caller's document unchanged.
bool ImportRun::bridgeRoad() {
    roadStart_ = Clock::now();
    if (!options_.reportPath.empty()) {
        std::error_code ec;
        // Of the failures below, only that of the bridge writes a report, so an older file at this
        // path would otherwise be mistaken for the result of this run.
        fs::remove(options_.reportPath, ec);
    }
    // Taken while the caller's document still holds the user's settings; adopt() writes them back.
    aids_ = DraftingAids::of(document_);
    progress(Phase::Prepare, 0, 0, 1, "Native DWG probe + PhasePi schedule", 0.01);

    DwgNativePreparation prep;
    std::string message;
    const Clock::time_point probeStart = Clock::now();
    const bool probed = DwgNativePipeline::prepare(source_, options_.workers, prep, &message);
    r_.nativeProbeMs = msSince(probeStart);
    if (!probed) return failTimed("native DWG front-end rejected input: " + message);
    const DwgNativeFileStats& s = prep.stats;
    const DwgNativeManifestStats& m = prep.manifest;
    r_.nativeSignature = s.signature;
    r_.nativeReleaseYear = s.releaseYear;
    r_.nativeFileBytes = s.fileBytes;
    r_.nativeSampledBytes = s.sampledBytes;
    r_.nativeEntropyBitsPerByte = s.entropyBitsPerByte;
    r_.nativeZeroRatio = s.zeroRatio;
    r_.nativeAsciiRatio = s.asciiRatio;
    r_.nativeFingerprint = s.fingerprint;
    r_.nativeWorkloadScore = prep.plan.workloadScore;
    r_.nativeChunkBytes = prep.plan.chunkBytes;
    r_.nativeChunkCount = prep.plan.chunkCount;
    r_.nativeDecoderWorkers = prep.plan.decoderWorkers;
    r_.nativeNormalizeWorkers = prep.plan.normalizeWorkers;
    r_.nativeManifestBackendAvailable = m.backendAvailable;
    r_.nativeManifestReady = m.ready;
    r_.nativeManifestReused = m.reused;
    r_.nativeManifestRows = m.rows;
    r_.nativeManifestWorkers = m.workers;
    r_.nativeManifestSampleMicros = m.sampleMicros;
    r_.nativeManifestEncodeMicros = m.encodeMicros;
    r_.nativeDecoderFallback = m.decoderFallback;
    r_.checks.push_back("PASS: native DWG envelope/scheduler authority " + r_.nativeSignature + " / " +
                        std::to_string(r_.nativeFileBytes) + " bytes / " + std::to_string(r_.nativeChunkCount) +
                        " chunks");
    // Three cases: a ready manifest is a passed check, a backend without a ready one gives a
    // warning, and no backend at all is passed over in silence. None of them stops the import.
    if (r_.nativeManifestReady) {
        r_.checks.push_back("PASS: OrvaDB native input manifest " + std::to_string(r_.nativeManifestRows) + " rows / " +
                            std::to_string(r_.nativeManifestWorkers) + " workers");
    } else if (r_.nativeManifestBackendAvailable) {
        r_.addLimitedWarning(
            "Native OrvaDB input manifest unavailable; continuing because it is a derived scheduling cache, not DWG "
            "semantic authority");
    }
    const std::uint32_t planWorkers = prep.plan.normalizeWorkers;
    progress(Phase::Prepare, 0, 0, planWorkers, "Native plan ready; starting isolated LibreDWG decoder (node bridge)",
             0.04);

    DwgWorkFolder folder(uniqueImportDir());
    if (folder.path().empty()) return fail("failed to create collision-safe DWG import session directory");
    const fs::path staging = folder.path() / "document.ovdwg";
    const std::uint64_t requestId = newRequestId();
    // One worker unless parallel decoding is on. With a plan of eight workers that gives 1 or 8,
    // and shuffling counts as used only when more than one worker runs.
    std::uint32_t workers = 1;
    if (options_.parallelDecode) {
        workers = planWorkers;
        r_.parallelDecodeEnabled = workers > 1;
        r_.shuffledDecode = workers > 1 && options_.shuffleDecode;
    }
    r_.decodeWorkers = workers;

    const Clock::time_point bridgeStart = Clock::now();
    const bool staged = bridgeToStaging(linuxBridge(), source_, staging, requestId, workers, prep.plan.boundedMemory,
                                        prep.plan.batchEntities, &options_, &message);
    r_.bridgeMs = msSince(bridgeStart);
    // The time and the warning are stored before the report file is written, so the file shows
    // them. fail() is used here instead of failTimed() because the total is already set.
    if (!staged) {
        folder.remove();
        r_.passed = false;
        r_.totalImportMs = msSince(roadStart_);
        r_.warnings.push_back("bridge_failure: " + message);
        writeReport("Report write: ");
        return fail(message);
    }

    const DwgBridgeCoverage coverage = readDwgBridgeCoverage(staging.string() + ".coverage");
    // Entities the bridge left out are counted in its first line; refused linetype definitions are listed
    // beside them, as the DXF import names both.
    const std::uint64_t omitted = coverage.omitted();
    if (omitted != 0) {
        r_.unsupportedGeometricEntities += omitted;
        r_.warnings.push_back("DWG bridge partial entity coverage: " + std::to_string(coverage.normalized) + "/" +
                              std::to_string(coverage.total) + " normalized; " + std::to_string(omitted) +
                              " omitted (see per-handle diagnostics below)");
    }
    if (omitted != 0 || !coverage.kinds.empty()) {
        for (const std::string& line : coverage.diagnostics) r_.addLimitedWarning("DWG object: " + line);
        // Beyond the listed objects, every kind left out is named, as the DXF import names the rows it sets aside.
        std::uint64_t counted = 0;
        for (const auto& [kind, count] : coverage.kinds) {
            r_.warnings.push_back("DWG objects left out: " + std::to_string(count) + " " +
                                  (kind.empty() ? std::string("of unnamed kind") : kind));
            // A kind is a type name, optionally followed by a space and the reason: text after the
            // first space is the reason, and without a space the whole text is the type.
            const std::size_t space = kind.find(' ');
            const std::string type = kind.substr(0, space);
            r_.countLeftOut(type.empty() ? "DWG object" : type,
                            leftOutReason(type, space == std::string::npos ? "" : kind.substr(space + 1)), count);
            // Refused linetypes are listed among the kinds but are not part of omitted, which
            // counts entities. With 10 omitted and kinds of 6 inserts and 3 LTYPE, counted is 6
            // and the remaining 4 are reported as unlisted below.
            if (type != "LTYPE") counted += count;
        }
        // The comparison also keeps the unsigned subtraction from wrapping when the kinds add up
        // to more than omitted.
        if (omitted > counted) r_.countLeftOut("more", "not listed in the report", omitted - counted);
    }

    progress(Phase::Read, 1, 3, 1, "Validating direct DWG staging", 0.32);
    DwgStagingDocument stage;
    const Clock::time_point readStart = Clock::now();
    const bool read = DwgStaging::read(staging, stage, &message);
    r_.stagingReadMs = msSince(readStart);
    if (!read) {
        folder.remove();
        return failTimed(message);
    }
    // The stage must carry the number this run passed to the bridge; any other means the file
    // belongs to another request.
    if (stage.requestId != requestId) {
        folder.remove();
        return fail("DWG staging request ID mismatch");
    }
    // Gathered before the XREF stage runs, which receives the stage and may change its blocks. The
    // names are used only if no such stage is set.
    std::vector<std::string> xrefNames;
    for (const DwgStagedBlock& b : stage.blocks) {
        if (!b.isXref) continue;
        ++r_.stagedXrefDefinitions;
        if (b.isOverlay) ++r_.stagedOverlayDefinitions;
        xrefNames.push_back(b.name);
    }

    Document detached;
    detached.geometry.clear();
    std::vector<std::uint32_t> layerIds;
    std::vector<std::string> metadataNotes;
    if (!DwgStaging::applyDocumentMetadata(stage, detached, &layerIds, &metadataNotes, &message)) {
        folder.remove();
        return failTimed(message);
    }
    for (const std::string& note : metadataNotes)
        if (!r_.addLimitedWarning("DWG metadata: " + note)) break;

    // Marks where the XREF step's own checks begin, so the search for its status line further down
    // cannot remove an equal line from before.
    const std::size_t checksBeforeXrefs = r_.checks.size();
    if (const DwgXrefStage xrefs = gDwgXrefStage.load()) {
        if (!xrefs(detached, stage, source_, options_, layerIds, r_, &message)) {
            folder.remove();
            return failTimed(message);
        }
    } else if (options_.resolveXrefs) {
        progress(Phase::Read, 2, 4, 1,
                 "Resolving nested native-pipeline XREF graph (" + std::to_string(r_.stagedXrefDefinitions) +
                     " defs / " + std::to_string(r_.stagedXrefInsertUses) + " inserts)",
                 0.52);
        noteUnresolvedXrefs(r_, std::move(xrefNames));
    }
    // Referenced drawings grafted into the stage count against the budget with it.
    if (dwgStagedPlacements(stage, kDwgBlockExpansionBudget) > kDwgBlockExpansionBudget) {
        folder.remove();
        return failTimed(kDwgBlockExpansionBudgetMessage);
    }
    if (const std::uint32_t levels = dwgStagedNesting(stage); levels > kDwgDrawnBlockLevels)
        r_.addLimitedWarning("Blocks nested " + std::to_string(levels) + " levels deep: content deeper than " +
                             std::to_string(kDwgDrawnBlockLevels) + " levels is not drawn");
    // The XREF steps close with their status line; on this road it stands among the drawing's closing checks.
    const auto xrefLine = std::find(r_.checks.begin() + static_cast<std::ptrdiff_t>(checksBeforeXrefs), r_.checks.end(),
                                    r_.xrefCheckLine());
    if (xrefLine != r_.checks.end()) r_.checks.erase(xrefLine);
    // Counted after the XREF step, so INSERTs grafted in from referenced drawings are included. A
    // clip counts once its state is nonzero and it has at least three points.
    for (const DwgStagedEntity& e : stage.entities) {
        if (e.type != dwg_staged::kInsert) continue;
        ++r_.stagedInsertEntities;
        if (e.clip.state == 0 || e.clip.points.size() <= 2) continue;
        ++r_.xclipInstances;
        r_.xclipVertices += e.clip.points.size();
        // The index is checked before use: a negative or too large one only keeps the INSERT out
        // of the XREF count.
        if (e.block >= 0 && static_cast<std::size_t>(e.block) < stage.blocks.size() &&
            stage.blocks[static_cast<std::size_t>(e.block)].isXref)
            ++r_.xclipXrefInstances;
    }
    if (r_.xclipInstances != 0)
        r_.checks.push_back("PASS: XCLIP stored as per-INSERT metadata; source geometry remains intact (" +
                            std::to_string(r_.xclipInstances) + " clipped INSERTs)");
    folder.remove();

    // The staged drawing stays a semantic store; it is never expanded into editable geometry during an import.
    progress(Phase::Materialize, 3, 4, 1, "Indexing DWG semantic store (no full materialize)", 0.66);
    const Clock::time_point indexStart = Clock::now();
    // The stage and the layer ids are moved away here; any figure needed from them must be taken
    // above this line.
    std::shared_ptr<DwgStagedSemanticStore> store = DwgStagedSemanticStore::create(
        std::move(stage), std::move(layerIds), &message, semanticStoreProgress(options_));
    r_.semanticIndexMs = msSince(indexStart);
    if (!store) return failTimed(message.empty() ? "DWG semantic store creation failed" : message);
    detached.semanticStore = store;
    const DwgStagedSemanticStore::Stats stats = store->stats();
    reportSemanticStoreStats(stats, r_);
    // Checked before adoption, so a store whose INSERT figures do not hold up fails the import and
    // the caller keeps the old drawing.
    if (!checkSemanticStoreInserts(stats, r_, &message)) return failTimed(message);
    r_.warnings.push_back(semanticRootIndexLine(r_));

    detached.packedScene = compileImportGpuScene(StagedStoreSeeds(*store), options_, r_);
    r_.entities = stats.entities;
    r_.layers = detached.layers.records().size();
    fitImportBounds(store->worldBounds(), store->denseBounds(0.985), visibleGeometryBoundsImpl(detached, false), r_);
    r_.checks.push_back("PASS: LibreDWG bridge direct-read staging validated");
    r_.checks.push_back("PASS: DWG semantic store indexed without full GeometryStore materialization");
    r_.checks.push_back("PASS: BLOCK/INSERT/HATCH records remain grouped; viewport cache is lazy");
    // The status line removed above comes back here, and only if references were found.
    if (r_.xrefsDiscovered != 0) r_.checks.push_back(r_.xrefCheckLine());
    r_.checks.push_back(
        "PASS: semantic leaves receive one disjoint CPU/GPU work-lane owner; shared visibility/INSERT traversal is "
        "computed once");
    r_.checks.push_back(importGpuSceneCheckLine(r_));
    r_.warnings.push_back(
        "direct_dwg_full_materialize=0; semantic_lru_cache=1; analytic_arc_circle=1; "
        "dual_lane_cold_merge=1; gpu_scene_mode=" +
        r_.gpuSceneMode + "; gpu_scene_backend=" + r_.gpuSceneBackend +
        "; cpu_leaves=" + std::to_string(stats.cpuLeaves) + "; gpu_leaves=" + std::to_string(stats.gpuLeaves));
    r_.passed = true;
    if (store->rootCount() == 0)
        r_.checks.push_back("PASS: zero host semantic roots accepted; XREF/paper-space/blank DWG domains remain valid");
    // Must come before adopt(), which puts the link into the document it hands over.
    snapshotSource();
    adopt(std::move(detached));
    // The total is fixed before phaseLine() reads it, the line is added before the report is
    // written, and the report is written before copyOut(), so the caller also sees a warning about
    // the write.
    r_.totalImportMs = msSince(roadStart_);
    r_.warnings.push_back(phaseLine(r_));
    writeReport("Report write: ");
    copyOut();
    progress(Phase::Done, 1, 1, 1, "Native DWG pipeline import complete", 1.0);
    return true;
}

// Converts the drawing to DXF in a work folder with dwgread or dwg2dxf, runs the DXF import on the
// result into a detached document and adopts that. Failures before the adoption go through
// failLibreDwg(), which marks the report as not passed and stores the time spent.
bool ImportRun::libreDwgRoad() {
    roadStart_ = Clock::now();
    if (r_.backendKind == DwgBackend::None)
        return failLibreDwg(
            "Linux DWG decoder missing. Install the Orvaline.DwgBridge (LibreDWG in node; scripts/install-deps.sh) "
            "or LibreDWG dwgread");
    // The signature the bridge road's probe checks, before the file is copied for the converter.
    if (!hasDwgSignature(source_))
        return failLibreDwg("not a DWG file (no version signature of the releases read, 1.1 to 2018)");
    aids_ = DraftingAids::of(document_);
    const DwgWorkFolder work("orvaline-dwg-XXXXXX");
    if (work.path().empty()) return failLibreDwg("Cannot create secure temporary DWG staging directory");
    Document detached;
    const bool dwgread = r_.backendKind == DwgBackend::LibreDwgRead;
    const fs::path converter =
        dwgread ? linuxTool("ORVALINE_DWGREAD", "dwgread") : linuxTool("ORVALINE_DWG2DXF", "dwg2dxf");
    if (converter.empty()) return failLibreDwg("Requested LibreDWG converter is missing");
    progress(Phase::Prepare, 0, 0, 1, "Converting DWG to DXF with LibreDWG", 0.05);

    std::string message;
    fs::path dxf;
    const Clock::time_point convertStart = Clock::now();
    std::error_code ec;
    const std::uintmax_t sourceBytes = fs::file_size(source_, ec);
    const std::uintmax_t bound = ec ? kUnknownInputSize : sourceBytes;
    if (dwgread) {
        dxf = work.path() / "drawing.dxf";
        if (!linuxExec(converter, {"-O", "DXF", "-o", dxf.string(), source_.string()}, &message, options_.cancel,
                       bound))
            return failLibreDwg(message);
        // A converter can end without error and still leave no file, so its exit alone is not
        // taken as success.
        if (!fs::is_regular_file(dxf, ec)) return failLibreDwg("dwgread did not produce DXF");
    } else {
        // dwg2dxf is given a copy in the work folder, and its output is looked for there under the
        // same stem: plan.dwg gives plan.dxf.
        const fs::path copy = work.path() / source_.filename();
        if (!fs::copy_file(source_, copy, fs::copy_options::none, ec))
            return failLibreDwg("Cannot stage DWG for dwg2dxf: " + ec.message());
        if (!linuxExec(converter, {"-y", copy.string()}, &message, options_.cancel, bound))
            return failLibreDwg(message);
        dxf = work.path() / (source_.stem().string() + ".dxf");
        if (!fs::exists(dxf, ec)) return failLibreDwg("dwg2dxf exited successfully without producing DXF");
    }
    r_.bridgeMs = msSince(convertStart);

    // The source's folder and path go along because the DXF lies in the work folder, away from
    // anything stored beside the drawing. The import fills the same report, so the fields below
    // are set after it to describe the DWG import.
    if (!importDxfImpl(detached, dxf, options_, source_.parent_path(), &r_, &message, source_))
        return failLibreDwg("Converted DXF import failed: " + message);
    r_.backend = "Linux LibreDWG / DXF compatibility import";
    r_.warnings.push_back(
        "LibreDWG conversion is an interchange fallback; verify dynamic blocks, proxy objects and XREF fidelity "
        "before editing or saving");
    r_.checks.push_back("PASS: LibreDWG DXF converted into a detached document");
    snapshotSource();
    adopt(std::move(detached));
    const ResolvedDrawingStats stats = resolvedDrawingStats(document_);
    r_.entities = stats.count;
    r_.bounds = stats.bounds;
    r_.layers = document_.layers.records().size();
    r_.source = source_;
    r_.passed = true;
    r_.totalImportMs = msSince(roadStart_);
    progress(Phase::Done, 1, 1, 1, "Linux DWG imported", 1.0);
    writeReport("Validation report: ");
    if (error_) error_->clear();
    copyOut();
    return true;
}

}  // namespace

// Replaces the hook for imports in the whole process; passing null switches snapshots off, and a
// run that has already loaded the old pointer still uses it.
void setImportSourceSnapshotter(ImportSourceSnapshotter snapshotter) { gSnapshotter.store(snapshotter); }

void setDwgXrefStage(DwgXrefStage stage) { gDwgXrefStage.store(stage); }

bool DwgImport::importFile(Document& document, const fs::path& source, const DwgImportOptions& options,
                           DwgValidationReport* report, std::string* error) {
    return ImportRun(document, source, options, report, error).run();
}

bool DwgImport::importDxf(Document& document, const fs::path& source, DwgValidationReport* report, std::string* error) {
    // This form takes the default options with validationFollows turned off; the overload below
    // passes the caller's options through unchanged. Both go round ImportRun, so neither restores
    // drafting aids nor takes a snapshot here.
    DwgImportOptions options;
    options.validationFollows = false;
    return importDxfImpl(document, source, options, source.parent_path(), report, error);
}

bool DwgImport::importDxf(Document& document, const fs::path& source, const DwgImportOptions& options,
                          DwgValidationReport* report, std::string* error) {
    return importDxfImpl(document, source, options, source.parent_path(), report, error);
}

}  // namespace ov
