/*
 * Loads the drawings a DXF refers to, level by level, and turns their placements into edges of a
 * dependency graph. For each drawing, the traversal resolves the XREF blocks to files and records
 * tree nodes, scans the files in batches, merges the results in list order, and only then descends
 * into the loaded ones. A shared guard limits the work and holds the path of open drawings for
 * spotting cycles; a shared cache keeps loaded drawings by file key. A reference that cannot be
 * found is noted on its node and does not fail the import.
 */
#include "import/xref/dxf_xref_resolution.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/drawing/xref_path.h"
#include "dxf_xref_uses.h"
#include "import/dwg/decoder_backends.h"
#include "import/dwg/dwg_import.h"
#include "import/dxf/dxf_records.h"
#include "import/xref/xref_report.h"
#include "import/xref/xref_resolver.h"
#include "util/workers/beside.h"
#include "xref_steps.h"

namespace ov {

namespace fs = std::filesystem;

namespace {

// One XREF of the current file that was resolved, accepted by the guard and recorded as a tree node.
struct Pending {
    std::uint32_t nodeId = 0;
    std::size_t nodeIndex = 0;  // position of the node in the tree's list
    std::string key;
    fs::path resolvedPath;
    std::string definition;
    bool overlay = false;
    std::string label;
    // Points into the uses collected for the current drawing, which must outlive the pending list;
    // null when the block has no recorded use.
    const DxfXrefUse* use = nullptr;
};

// Zero options.workers means as many as the machine reports; hardware_concurrency may itself
// answer 0, hence the floor of one.
std::uint32_t hardwareWorkers(const DwgImportOptions& options) {
    if (options.workers != 0) return options.workers;
    return std::max(1u, std::thread::hardware_concurrency());
}

// At least one even with nothing pending, because the result serves as the step of the batch loop
// and as the divisor in scanOptions.
std::size_t batchWidth(const DwgImportOptions& options, std::size_t pending) {
    if (!options.parallelDecode) return 1;
    return std::max<std::size_t>(1, std::min<std::size_t>(hardwareWorkers(options), pending));
}

// The options of the scans of one batch: no progress (they run side by side), no XREFs of their own (the
// traversal follows them), and the batch's share of the workers.
DwgImportOptions scanOptions(const DwgImportOptions& options, std::size_t width) {
    DwgImportOptions s = options;
    s.progress = nullptr;
    s.validationFollows = false;
    s.viewFollows = false;  // a referenced drawing is indexed when first painted
    s.resolveXrefs = false;
    s.reportPath.clear();
    // 8 workers over a width of 3 leave each scan 2 of its own. The share must not be 0, since
    // hardwareWorkers reads 0 as a request for the machine's full count.
    s.workers = std::max<std::uint32_t>(1, hardwareWorkers(options) / static_cast<std::uint32_t>(width));
    return s;
}

void warn(DwgValidationReport* report, std::string text) {
    if (report) report->addLimitedWarning(std::move(text));
}

// Every placement of a loaded reference becomes an edge from the referencing drawing to its asset.
void placeAsset(XrefRegistry& registry, const Pending& record, std::uint64_t parentAssetId, std::uint64_t childAssetId,
                DwgValidationReport* report) {
    if (!record.use) return;
    const DxfXrefUse& use = *record.use;
    for (std::size_t k = 0; k < use.placements.size(); ++k) {
        const XrefPlacement& p = use.placements[k];
        XrefPlacementEdge edge = xrefPlacementEdge(p, parentAssetId, childAssetId, record.resolvedPath, record.overlay,
                                                   record.nodeId, p.layerIndex);
        edge.columnStep = use.columnSteps[k];
        edge.rowStep = use.rowSteps[k];
        // An INSERT reached through blocks places the reference once per enclosing placement: its handle
        // names none of them alone, and the graph would merge them under it.
        if (!use.throughBlocks[k]) edge.sourceHandle = p.sourceHandle;
        if (registry.addPlacement(std::move(edge)) == 0)
            warn(report, "XREF placement refused by the dependency graph: " + xrefPathToUtf8(record.resolvedPath) +
                             (p.sourceHandle.empty() ? std::string() : " (INSERT " + p.sourceHandle + ")"));
    }
}

void settleUnloaded(XrefTree& tree, const Pending& record, XrefNodeStatus status) {
    XrefNode& node = tree.nodes[record.nodeIndex];
    node.status = status;
    node.loaded = false;
}

std::vector<std::string> xrefBlockNames(const ParsedDxf& parsed) {
    std::vector<std::string> names;
    for (const auto& [name, block] : parsed.blocks)
        if (block.isXref) names.push_back(name);
    // Sorted, so the node order does not hang on the hash map's.
    std::sort(names.begin(), names.end());
    return names;
}

// The DXF converter of a nested DWG: with the DWG bridge as backend the dwg2dxf that ships beside it (unless
// ORVALINE_DWG2DXF names another), else the backend's own LibreDWG tool.
bool convertNestedDwg(const fs::path& dwg, std::optional<DwgWorkFolder>& folder, fs::path& dxf, std::string& error) {
    // The work folder is created in the caller's optional, so it lasts until the caller has
    // finished reading the DXF. True means that dxf names an existing file; false means that error
    // is set.
    DwgBackend backend = DwgImport::detectBackend();
    fs::path program;
    if (backend == DwgBackend::NativePipeline) {
        const char* named = std::getenv("ORVALINE_DWG2DXF");
        const fs::path shipped = linuxBridge().parent_path() / "dwg2dxf";
        // The shipped tool is used only when the variable is unset or empty and the file exists;
        // otherwise linuxTool looks for one.
        program = (named && *named) || !xrefIsFile(shipped) ? linuxTool("ORVALINE_DWG2DXF", "dwg2dxf") : shipped;
        if (program.empty()) {
            error = "nested DWG Xref direct-scan is not implemented in the current direct-scan path";
            return false;
        }
        backend = DwgBackend::LibreDwg2Dxf;
    } else if (backend == DwgBackend::None) {
        error = "no DWG backend available to inspect nested xref";
        return false;
    }
    std::string message;
    if (backend == DwgBackend::LibreDwgRead) {
        folder.emplace("orvaline_xref_scan_XXXXXX");
        dxf = folder->path() / "drawing.dxf";
        if (folder->path().empty() ||
            !linuxExec(linuxTool("ORVALINE_DWGREAD", "dwgread"), {"-O", "DXF", "-o", dxf.string(), dwg.string()},
                       &message) ||
            !xrefIsFile(dxf)) {
            error = "LibreDWG dwgread -O DXF conversion failed";
            return false;
        }
        return true;
    }
    if (program.empty()) program = linuxTool("ORVALINE_DWG2DXF", "dwg2dxf");
    folder.emplace("orvaline_dwg2dxf_XXXXXX");
    std::error_code ec;
    // The tool runs on a copy, and its output is expected beside that copy in the work folder:
    // plan.dwg has to give plan.dxf there.
    const fs::path copy = folder->path() / dwg.filename();
    if (folder->path().empty() || !fs::copy_file(dwg, copy, fs::copy_options::none, ec)) {
        error = "failed to stage DWG for dwg2dxf";
        return false;
    }
    dxf = folder->path() / (dwg.stem().string() + ".dxf");
    if (!linuxExec(program, {"-y", copy.string()}, &message) || !xrefIsFile(dxf)) {
        error = "LibreDWG dwg2dxf conversion failed";
        return false;
    }
    return true;
}

}  // namespace

// Success is signalled by parsed, which is set last; on a failed load it stays null and error
// tells why. Calls run side by side, so each one writes only to its own result.
XrefScanResult scanResolvedXref(const fs::path& path, const DwgImportOptions& options) {
    XrefScanResult result;
    const std::string extension = upper(xrefPathToUtf8(path.extension()));
    // Declared at function scope so that a converted DXF outlasts both the parsing and the
    // building, which are given its path.
    std::optional<DwgWorkFolder> converted;
    fs::path dxfPath = path;
    if (extension == ".DWG") {
        if (!convertNestedDwg(path, converted, dxfPath, result.error)) return result;
    } else if (extension != ".DXF") {
        result.error = "nested xref is not DWG/DXF: " + xrefPathToUtf8(path);
        return result;
    }
    auto parsed = std::make_shared<ParsedDxf>();
    if (!parseDxf(dxfPath, *parsed, &result.error, options.parallelDecode ? options.workers : 1)) return result;
    // The build gives the records back as it goes.
    result.entities = parsed->entities.size();
    try {
        result.document = std::make_shared<Document>(buildDxfDocument(*parsed, dxfPath, options, nullptr));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // A referenced drawing that cannot be built is a failed load of that reference, not of the host.
        result.document.reset();
        result.error = e.what();
        return result;
    }
    result.parsed = std::move(parsed);
    return result;
}

// Zero for parentNodeId and parentAssetId stands for the host drawing. The result is true also
// when the guard has stopped the traversal, with what was gathered left in place; it is false only
// when collecting the uses of this drawing or of a deeper one failed. Guard, path index and cache
// are shared by all levels, so their state spans the whole tree.
bool resolveXrefsRecursive(Document& document, const ParsedDxf& parsed, const fs::path& hostFolder,
                           const DwgImportOptions& options, DwgValidationReport* report, std::uint32_t parentNodeId,
                           std::uint64_t parentAssetId, XrefTraversalGuard& guard, XrefPathIndex& pathIndex,
                           std::uint32_t depth, DxfXrefCache& cache, std::string* error) {
    if (!options.resolveXrefs || guard.stopped()) return true;
    const std::vector<std::string> names = xrefBlockNames(parsed);
    if (names.empty()) return true;
    const XrefResolveOptions resolveOptions = xrefResolveOptionsOf(options, pathIndex);
    // Uses are collected against the layers of the drawing that holds the INSERTs: the registered
    // document for a nested drawing, the host document when there is none.
    const std::shared_ptr<Document> parentDocument = parentAssetId ? cache.registry->document(parentAssetId) : nullptr;
    const DxfXrefUses uses = collectDxfXrefUses(parsed, parentDocument ? parentDocument->layers : document.layers);
    if (!uses.error.empty()) {
        if (error) *error = "XREF INSERT traversal failed: " + uses.error;
        return false;
    }
    if (uses.nestedCyclesCut != 0)
        warn(report, "Nested BLOCK cycles cut during XREF discovery: " + std::to_string(uses.nestedCyclesCut));
    XrefTree& tree = document.xrefTree;

    // Discovery: each XREF block resolved, recorded and, when its file may be loaded, kept for the batches.
    std::vector<Pending> pending;
    for (const std::string& name : names) {
        if (guard.stopped()) break;
        const BlockSrc& block = parsed.blocks.at(name);
        if (report) ++report->xrefsDiscovered;
        const DxfXrefUse* use = uses.find(name);
        const std::size_t placements = use ? use->placements.size() : 0;
        // A definition that no INSERT places is still charged to the guard as one placement, while
        // its node records the true count of zero.
        const std::uint64_t count = std::max<std::uint64_t>(placements, 1);
        const std::string label = "parent=" + std::to_string(parentNodeId) + " definition=" + name +
                                  " mode=" + (block.isOverlay ? "OVERLAY" : "ATTACHMENT") +
                                  " placements=" + std::to_string(count);
        if (!guard.accountPlacement(count, depth, label)) break;
        const XrefResolution resolution =
            XrefResolver::resolve(xrefPathFromUtf8(block.xrefPath), hostFolder, resolveOptions);
        if (report)
            report->xrefSearchTrace.push_back(xrefSearchTraceLine(name, block.xrefPath, hostFolder, resolution));
        const auto addNode = [&](XrefNodeStatus status, const fs::path& resolved) {
            return tree.addResolved(parentNodeId, block.xrefPath, resolved, status, block.isOverlay, Aabb2{}, name,
                                    block.handle, static_cast<std::uint32_t>(placements), {}, true,
                                    use ? use->placements : std::vector<XrefPlacement>{});
        };
        if (resolution.status != XrefResolveStatus::RESOLVED) {
            // One enum is mapped onto the other by number: 2 becomes 3, and anything from 3
            // upwards becomes 4. Renumbering either enum breaks the match.
            const auto status = std::min<std::uint8_t>(static_cast<std::uint8_t>(resolution.status), 3) + 1;
            addNode(static_cast<XrefNodeStatus>(status), {});
            if (resolution.status == XrefResolveStatus::AMBIGUOUS) {
                if (report) ++report->xrefsAmbiguous;
                warn(report, "Ambiguous Xref filename recovery blocked: " + block.xrefPath);
            } else {
                if (report) ++report->xrefsMissing;
                warn(report, "Missing Xref: " + block.xrefPath + " (host " + xrefPathToUtf8(hostFolder) + ")");
            }
            continue;
        }
        // From here on the key, not the path as written in the block, identifies the file. Guard,
        // cache and batches all compare it, so two definitions with the same key can share one
        // load.
        const std::string key = xrefCacheKey(resolution.resolved);
        if (key.empty()) {
            addNode(XrefNodeStatus::Invalid, resolution.resolved);
            if (report) ++report->xrefsLoadFailed;
            warn(report, "Xref identity unavailable: " + xrefPathToUtf8(resolution.resolved));
            continue;
        }
        // Only drawings open above this point make a cycle; the same file referenced twice side by
        // side is not one. The blocked reference gets a node for the record but never joins
        // pending, so it is neither loaded nor placed.
        if (guard.isAncestor(key)) {
            addNode(XrefNodeStatus::Cycle, resolution.resolved);
            guard.enter(key, depth + 1, label);
            if (report) {
                report->xrefLoadTrace.push_back(xrefLoadTraceLine(name, resolution.resolved, "CYCLE_BLOCKED", 0, 0));
                ++report->xrefsCycles;
            }
            warn(report, "Xref cycle blocked: " + key);
            continue;
        }
        if (!guard.accountAsset(key, depth + 1, label)) break;
        const std::uint32_t id = addNode(XrefNodeStatus::Resolved, resolution.resolved);
        // Without a node id there is nothing to settle later, and nodes.size() - 1 below would
        // name some other node.
        if (id == 0) {
            if (report) ++report->xrefsCycles;
            continue;
        }
        pending.push_back({id, tree.nodes.size() - 1, key, resolution.resolved, name, block.isOverlay, label, use});
    }

    // Batches: scans side by side, then merged and settled in list order on this thread.
    const std::size_t width = batchWidth(options, pending.size());
    const DwgImportOptions scanWith = scanOptions(options, width);
    for (std::size_t start = 0; start < pending.size(); start += width) {
        const std::size_t end = std::min(pending.size(), start + width);
        std::vector<const Pending*> launched;
        std::unordered_set<std::string> taken;
        for (std::size_t i = start; i < end && !guard.stopped(); ++i) {
            const Pending& record = pending[i];
            // taken covers duplicates within this batch, cache.parsed the files loaded by earlier
            // batches or levels. A record skipped here still gets its own edges below, through the
            // cache.
            if (cache.parsed.contains(record.key) || taken.contains(record.key)) continue;
            if (!guard.accountLoad(record.key, depth + 1, record.label)) break;
            taken.insert(record.key);
            launched.push_back(&record);
        }
        // Sized before the scans start, so each one writes its own element without a lock. Guard,
        // registry and report are left to this thread.
        std::vector<XrefScanResult> scans(launched.size());
        sideBySide(launched.size(),
                   [&](std::size_t i) { scans[i] = scanResolvedXref(launched[i]->resolvedPath, scanWith); });

        std::unordered_set<std::string> failed;
        // Following launch order instead of finishing order keeps the sequence of registrations
        // and report lines independent of which scan ends first.
        for (std::size_t i = 0; i < launched.size(); ++i) {
            const Pending* record = launched[i];
            XrefScanResult scan = std::move(scans[i]);
            std::uint64_t asset = 0;
            if (scan.parsed) {
                asset = cache.registry->registerLoaded(record->resolvedPath, scan.document, 1);
                if (asset == 0) scan.error = "XREF registry rejected path";
            }
            if (asset != 0) {
                if (report)
                    report->xrefLoadTrace.push_back(xrefLoadTraceLine(
                        record->definition, record->resolvedPath, "LOADED", scan.entities, scan.parsed->blocks.size()));
                // This moves the records away, so the trace line above has to read the block count
                // first. parsed and assets are filled as a pair, which lets the descent call
                // assets.at without a check.
                cache.parsed.emplace(record->key, std::move(scan.parsed));
                cache.assets.emplace(record->key, asset);
            } else {
                failed.insert(record->key);
                if (report)
                    report->xrefLoadTrace.push_back(
                        xrefLoadTraceLine(record->definition, record->resolvedPath, "LOAD_FAILED", 0, 0));
                warn(report, "Xref resolved but nested scan skipped: " + xrefPathToUtf8(record->resolvedPath) + " (" +
                                 scan.error + ")");
            }
        }

        // Only a reference whose drawing is loaded counts as resolved, and only it is placed.
        for (std::size_t i = start; i < end; ++i) {
            const Pending& record = pending[i];
            if (const auto asset = cache.assets.find(record.key); asset != cache.assets.end()) {
                if (report) ++report->xrefsResolved;
                placeAsset(*cache.registry, record, parentAssetId, asset->second, report);
            } else if (failed.contains(record.key)) {
                settleUnloaded(tree, record, XrefNodeStatus::LoadFailed);
                if (report) ++report->xrefsLoadFailed;
            } else {
                // Neither loaded nor failed: the guard ended the launching before this file was
                // scanned, so the node gives up its Resolved status.
                settleUnloaded(tree, record, XrefNodeStatus::None);
            }
        }
    }

    // Deeper levels once every file of this one is read, so the batch width changes nothing but time. Overlays
    // are drawn where attached but never expanded.
    for (const Pending& record : pending) {
        if (guard.stopped()) break;
        if (record.overlay) continue;
        const auto file = cache.parsed.find(record.key);
        if (file == cache.parsed.end()) continue;
        if (!guard.markExpanded(record.key, depth + 1, record.label)) continue;
        // enter puts the key on the path that isAncestor tests, and leave takes it off again.
        // leave comes before ok is looked at, so a failure deeper down also leaves the path as it
        // was.
        if (!guard.enter(record.key, depth + 1, record.label)) continue;
        // A second owner keeps the records alive for the whole descent, during which deeper levels
        // add to the cache.
        const std::shared_ptr<const ParsedDxf> child = file->second;
        // The child's references are resolved from its own folder: for /proj/refs/site.dxf that is
        // /proj/refs, not the folder of the host.
        const bool ok =
            resolveXrefsRecursive(document, *child, record.resolvedPath.parent_path(), options, report, record.nodeId,
                                  cache.assets.at(record.key), guard, pathIndex, depth + 1, cache, error);
        guard.leave(record.key);
        if (!ok) return false;
    }
    return true;
}

// Runs the whole traversal for one host drawing. The registry reaches the document only after a
// traversal that recorded at least one node; with none, the call succeeds and leaves the
// document's registry fields as they were.
bool runDxfXrefStage(Document& document, const ParsedDxf& dxf, const fs::path& dxfPath, const fs::path& hostGiven,
                     const fs::path& rootSource, const DwgImportOptions& options, DwgValidationReport* report,
                     std::string* error) {
    const fs::path hostFolder = absoluteXrefFolder(hostGiven);
    // Has to hold the host's key before the traversal starts, so that a reference back to the host
    // is met as an ancestor.
    XrefTraversalGuard guard(xrefLimitsOf(options));
    // A converted DWG's references lead back to the DWG, never to the private DXF made of it.
    if (std::string root = xrefCacheKey(rootSource.empty() ? dxfPath : rootSource); !root.empty())
        guard.seedRoot(std::move(root));
    XrefPathIndex index(xrefIndexRoots(hostFolder, options), options.xrefPathIndexDepth);
    DxfXrefCache cache;
    const bool resolved =
        resolveXrefsRecursive(document, dxf, hostFolder, options, report, 0, 0, guard, index, 0, cache, error);
    // Published before the failure return, so a failed traversal also leaves its figures in the
    // report.
    publishXrefTraversal(report, guard);
    if (!resolved) return false;
    if (report) {
        publishXrefPathIndex(*report, index.stats());
        appendXrefCheck(*report);
    }
    if (document.xrefTree.nodes.empty()) return true;

    document.xrefRegistry = cache.registry;
    document.xrefOwnerRegistry = cache.registry;
    // Each drawing is read once, but placing the next under two names twenty-four times over places 2^24.
    if (!withinXrefPlacementBudget(document, error)) return false;
    return roundTripXrefTreeDb(document, report, error);
}

}  // namespace ov
