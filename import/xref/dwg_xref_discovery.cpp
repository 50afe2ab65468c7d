/*
 * Follows the external references of a staged DWG through nested files and brings their content
 * into the import. runDwgXrefStage is the way in: it counts the inserts, has
 * expandDirectBridgeXrefs walk the references depth first, and then checks the result. The walk
 * fills a tree with one node per outcome and a cache of staged files by identity key, while a
 * guard shared by the whole recursion keeps the chain of ancestors and the budgets. Afterwards the
 * cached files are either grafted into the host, innermost first, or handed on to be built as
 * linked documents.
 */
#include "import/xref/dwg_xref_discovery.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "core/drawing/xref_path.h"
#include "import/dwg/decoder_backends.h"
#include "import/dwg/dwg_staging.h"
#include "import/dwg/native_probe.h"
#include "import/dwg/xref_graft.h"
#include "import/xref/dwg_xref_use.h"
#include "import/xref/xref_mview_adapter.h"
#include "import/xref/xref_report.h"
#include "import/xref/xref_resolver.h"
#include "xref_steps.h"

namespace ov {

namespace fs = std::filesystem;

namespace {

// Ignores the result on purpose of the limit: past it the text is dropped, while the counters kept
// next to each call still show the full numbers.
void warn(DwgValidationReport& report, std::string text) { report.addLimitedWarning(std::move(text)); }

// Changes just the letters a to z, so the result doesn't depend on the locale and the bytes of
// other UTF-8 characters stay whole.
std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Request ids of nested bridge runs: distinct within the process, also across imports on several threads.
std::uint64_t nestedRequestId() {
    static std::atomic<std::uint64_t> sequence{1};
    // The atomic step gives each call its own number, even if two threads read the same clock
    // value.
    const std::uint64_t taken = sequence.fetch_add(1);
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The process id is shifted into the upper 32 bits, so that two processes starting at the same
    // instant still get different ids.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(::getpid())) << 32) ^ static_cast<std::uint64_t>(ns) ^
           taken;
}

}  // namespace

// A node with a handle is matched by the handle alone; without one, name and recorded path must
// both agree. The first match wins. Index 0 is a valid position, so callers must test the bool
// before using it.
std::pair<std::size_t, bool> findXrefDefinition(const DwgStagingDocument& document, const XrefNode& node) {
    for (std::size_t i = 0; i < document.blocks.size(); ++i) {
        const DwgStagedBlock& b = document.blocks[i];
        if (!b.isXref) continue;
        const bool match = node.definitionHandle.empty() ? b.name == node.blockName && b.xrefPath == node.recordedPath
                                                         : b.handle == node.definitionHandle;
        if (match) return {i, true};
    }
    return {0, false};
}

// Stages one referenced file in a work folder of its own: probe, bridge run, then reading the
// staging file into `document`. On failure the reason goes to `error` if it is not null, and
// `document` must not be used.
bool loadDirectXrefStage(const fs::path& resolved, const DwgImportOptions& options, DwgStagingDocument& document,
                         std::string* error) {
    const auto fail = [&](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    DwgWorkFolder folder(uniqueImportDir());
    if (folder.path().empty()) return fail("failed creating nested XREF import directory");
    const fs::path staging = folder.path() / "xref.ovdwg";
    const std::uint64_t requestId = nestedRequestId();
    DwgNativePreparation prep;
    std::string message;
    if (!DwgNativePipeline::prepare(resolved, options.workers, prep, &message))
        return fail("native XREF probe/manifest failed: " + message);
    // The plan's worker count applies only if parallel decoding was asked for; otherwise the
    // nested run gets one worker.
    const std::uint32_t workers = options.parallelDecode ? prep.plan.decoderWorkers : 1;
    if (!bridgeToStaging(linuxBridge(), resolved, staging, requestId, workers, prep.plan.boundedMemory,
                         prep.plan.batchEntities, &options, &message))
        return fail(message);
    // The staging file lies in the work folder, so it has to be read before the folder is removed.
    // The read result is tested after the removal, so both outcomes clean up.
    const bool read = DwgStaging::read(staging, document, &message);
    folder.remove();
    if (!read) return fail(message);
    // The id was passed to the bridge and must come back in the file. A different one means that
    // the staging data does not belong to this run.
    if (document.requestId != requestId) return fail("nested XREF staging request ID mismatch");
    return true;
}

// Handles the references of one file and calls itself for each child it expands. False is kept for
// a failed collection of uses, here or deeper down; missing, ambiguous, cyclic or unloadable files
// go into the tree and the report, and the walk continues.
bool discoverDirectBridgeXrefsRecursive(const DwgStagingDocument& document, const fs::path& path,
                                        const DwgImportOptions& options, XrefTree& tree, DwgValidationReport& report,
                                        std::uint32_t parentNodeId, XrefTraversalGuard& guard, DwgXrefStageCache& cache,
                                        XrefPathIndex& pathIndex, std::uint32_t depth, std::string* error) {
    if (!options.resolveXrefs || guard.stopped()) return true;
    const XrefResolveOptions resolveOptions = xrefResolveOptionsOf(options, pathIndex);
    // The folder of the file being walked, not of the top drawing: a path recorded in a nested
    // file is looked up from where that file lies.
    const fs::path hostFolder = absoluteXrefFolder(path.parent_path());
    const dwg_xref_use::Collection uses = dwg_xref_use::collect(document);
    if (!uses.error.empty()) {
        if (error) *error = uses.error;
        return false;
    }
    if (uses.nestedCyclesCut != 0)
        warn(report, "Nested BLOCK cycles cut during XREF discovery: " + std::to_string(uses.nestedCyclesCut));
    if (uses.unresolvedInsertTargets != 0)
        warn(report, "Unresolved INSERT target BLOCKs: " + std::to_string(uses.unresolvedInsertTargets));

    for (const dwg_xref_use::Use& use : uses.uses) {
        // Tested on each round because the recursion below shares the guard and may have stopped
        // it.
        if (guard.stopped()) break;
        if (use.definitionIndex >= document.blocks.size()) continue;
        const DwgStagedBlock& b = document.blocks[use.definitionIndex];
        // Counted before any outcome is known. A use that is then cut off by a budget leaves the
        // resolved count short, which keeps xrefStatus from saying PASS.
        ++report.xrefsDiscovered;
        // Four listed placements count as 4; with none listed the insert count is taken, and if
        // that is 0 the use still counts as 1.
        const std::uint64_t placements =
            std::max<std::uint64_t>(use.placements.empty() ? use.insertCount : use.placements.size(), 1);
        const std::string label = "parent=" + std::to_string(parentNodeId) + " definition=" + b.name +
                                  " handle=" + b.handle + " mode=" + (b.isOverlay ? "OVERLAY" : "ATTACHMENT") +
                                  " placements=" + std::to_string(placements);
        // A refusal ends the loop but not the import: the function goes on to return true with the
        // nodes found so far.
        if (!guard.accountPlacement(placements, depth, label)) break;
        // Adds a node for the current use under the current parent and returns its id, where 0
        // means that none was made.
        const auto addNode = [&](XrefNodeStatus status, const fs::path& resolved, bool loaded) {
            return tree.addResolved(parentNodeId, b.xrefPath, resolved, status, b.isOverlay, Aabb2{}, b.name, b.handle,
                                    use.insertCount, use.handles, loaded, use.placements);
        };
        // Handled before the resolver, as there is no path to look for. It counts as missing, not
        // as a failed load.
        if (b.xrefPath.empty()) {
            addNode(XrefNodeStatus::Invalid, {}, true);
            report.xrefSearchTrace.push_back("definition=" + b.name + " recorded= status=INVALID attempts=[]");
            ++report.xrefsMissing;
            warn(report, "XREF block has no recorded path: " + b.name);
            continue;
        }
        const XrefResolution resolution =
            XrefResolver::resolve(xrefPathFromUtf8(b.xrefPath), hostFolder, resolveOptions);
        report.xrefSearchTrace.push_back(xrefSearchTraceLine(b.name, b.xrefPath, hostFolder, resolution));
        if (resolution.status != XrefResolveStatus::RESOLVED) {
            // Maps the resolver's status to a node status by number: 2 becomes 3, and everything
            // from 3 up becomes 4. This depends on the order of the enumerators in both types, so
            // neither can be reordered alone.
            const auto status = std::min<std::uint8_t>(static_cast<std::uint8_t>(resolution.status), 3) + 1;
            addNode(static_cast<XrefNodeStatus>(status), {}, true);
            if (resolution.status == XrefResolveStatus::AMBIGUOUS) {
                ++report.xrefsAmbiguous;
                warn(report, "Ambiguous Xref filename recovery blocked: " + b.xrefPath);
            } else {
                ++report.xrefsMissing;
                warn(report, "Missing Xref: " + b.xrefPath + " (host " + xrefPathToUtf8(hostFolder) + ")");
            }
            continue;
        }
        const fs::path& resolved = resolution.resolved;
        // The file's identity for the guard and the cache. The graft builds its key with the same
        // function from the node's path, and the two must match for it to find the staging.
        const std::string key = xrefCacheKey(resolved);
        if (key.empty()) {
            addNode(XrefNodeStatus::Invalid, resolved, false);
            ++report.xrefsLoadFailed;
            warn(report, "Xref identity unavailable: " + xrefPathToUtf8(resolved));
            continue;
        }
        // Has to come before loading and descending. If A refers to B and B back to A, the second
        // A is an ancestor: it gets a Cycle node and the walk doesn't go round again.
        if (guard.isAncestor(key)) {
            addNode(XrefNodeStatus::Cycle, resolved, false);
            report.xrefLoadTrace.push_back(xrefLoadTraceLine(b.name, resolved, "CYCLE_BLOCKED", 0, 0));
            ++report.xrefsCycles;
            guard.enter(key, depth + 1, label);
            warn(report, "Xref cycle blocked: " + key);
            continue;
        }
        if (!guard.accountAsset(key, depth + 1, label)) break;

        std::shared_ptr<const DwgStagingDocument> child;
        // A file used in several places is staged once and shared. The pointer is to const, so no
        // user can change it for the others.
        if (const auto hit = cache.find(key); hit != cache.end() && hit->second) {
            child = hit->second;
            report.xrefLoadTrace.push_back(
                xrefLoadTraceLine(b.name, resolved, "CACHE_HIT", child->entities.size(), child->blocks.size()));
        } else {
            // Charged only when the cache has no entry, so repeated uses of a loaded file cost no
            // further load.
            if (!guard.accountLoad(key, depth + 1, label)) break;
            // Compared in upper case, so .dwg and .DWG both pass.
            if (upperAscii(xrefPathToUtf8(resolved.extension())) != ".DWG") {
                addNode(XrefNodeStatus::LoadFailed, resolved, true);
                ++report.xrefsLoadFailed;
                report.xrefLoadTrace.push_back(xrefLoadTraceLine(b.name, resolved, "UNSUPPORTED_EXTENSION", 0, 0));
                warn(report,
                     "Resolved Xref is not a DWG and cannot enter DirectBridge tree: " + xrefPathToUtf8(resolved));
                continue;
            }
            auto staged = std::make_shared<DwgStagingDocument>();
            std::string message;
            if (!loadDirectXrefStage(resolved, options, *staged, &message)) {
                addNode(XrefNodeStatus::LoadFailed, resolved, true);
                ++report.xrefsLoadFailed;
                report.xrefLoadTrace.push_back(xrefLoadTraceLine(b.name, resolved, "LOAD_FAILED", 0, 0));
                warn(report, "Xref bridge failed: " + xrefPathToUtf8(resolved) + " (" + message + ")");
                continue;
            }
            child = staged;
            // Stored only after a successful load; a file that failed has no entry here, and its
            // next use tries again.
            cache[key] = child;
            report.xrefLoadTrace.push_back(
                xrefLoadTraceLine(b.name, resolved, "LOADED", child->entities.size(), child->blocks.size()));
        }

        // The node is added before descending because its id becomes the parent id of the child's
        // own references.
        const std::uint32_t id = addNode(XrefNodeStatus::Resolved, resolved, true);
        // Id 0 stands for the top drawing as a parent, so it can't be a real node. Such a use is
        // counted as a cycle and is not expanded.
        if (id == 0) {
            ++report.xrefsCycles;
            continue;
        }
        ++report.xrefsResolved;
        // An overlay is drawn where it is attached, never expanded.
        if (b.isOverlay) continue;
        // If this refuses, the node stays in the tree as resolved and its references are not
        // walked from here.
        if (!guard.markExpanded(key, depth + 1, label)) continue;
        if (!guard.enter(key, depth + 1, label)) continue;
        const bool ok = discoverDirectBridgeXrefsRecursive(*child, resolved, options, tree, report, id, guard, cache,
                                                           pathIndex, depth + 1, error);
        // Undoes the enter above before the result is tested, so the ancestor chain is right on
        // both ways out. A key left behind would make a later sibling use of the same file look
        // like a cycle.
        guard.leave(key);
        if (!ok) return false;
    }
    return true;
}

// Works from the inside out: each child's copy first receives its own children and is then grafted
// into `receiving`. The top call passes parent id 0 and the host.
bool graftDirectBridgeXrefTreeRecursive(DwgStagingDocument& receiving, const XrefTree& tree, std::uint32_t parentNodeId,
                                        const DwgXrefStageCache& cache, DwgValidationReport& report,
                                        std::string* error) {
    // The top drawing has no node, so its children are found by their parent id of 0; other
    // parents list theirs. An unknown parent id has nothing to graft and counts as success.
    std::vector<std::uint32_t> children;
    if (parentNodeId == 0) {
        for (const XrefNode& node : tree.nodes)
            if (node.parentId == 0) children.push_back(node.id);
    } else {
        const auto parent =
            std::find_if(tree.nodes.begin(), tree.nodes.end(), [&](const XrefNode& n) { return n.id == parentNodeId; });
        if (parent == tree.nodes.end()) return true;
        children = parent->children;
    }
    for (const std::uint32_t childId : children) {
        const auto found =
            std::find_if(tree.nodes.begin(), tree.nodes.end(), [&](const XrefNode& n) { return n.id == childId; });
        if (found == tree.nodes.end()) continue;
        const XrefNode& node = *found;
        // Missing, cyclic and failed references have no staging to copy and are passed over
        // without an error.
        if (node.status != XrefNodeStatus::Resolved || !node.loaded) continue;
        const auto [target, defined] = findXrefDefinition(receiving, node);
        // Discovery made the node from a definition in this same document, so failing to find it
        // again means tree and staging no longer agree, and the import stops.
        if (!defined) {
            if (error) *error = "XREF tree target definition vanished before graft: " + node.blockName;
            return false;
        }
        const auto cached = cache.find(xrefCacheKey(node.path));
        if (cached == cache.end() || !cached->second) {
            if (error) *error = "XREF tree has no cached child staging graph: " + xrefPathToUtf8(node.path);
            return false;
        }
        // A copy is needed because the cached document may serve several nodes; grafting into it
        // directly would add its children once more for each use.
        DwgStagingDocument copy = *cached->second;
        if (!graftDirectBridgeXrefTreeRecursive(copy, tree, node.id, cache, report, error)) return false;
        const std::size_t before = receiving.entities.size();
        if (!graftXrefStage(receiving, target, copy, error)) return false;
        // Counted after the nested grafts. If the copy had 100 entities and its child added 40,
        // this adds 140 on top of the 40 the nested call counted, 180 in all. The growth below is
        // counted the same way, so the totals are equal when nothing is lost.
        report.xrefSourceEntities += copy.entities.size();
        report.xrefGraftedEntities += receiving.entities.size() - before;
    }
    return true;
}

// Runs discovery, the optional graft and the path rewrite, in that order. `cache` is replaced only
// after a successful discovery.
bool expandDirectBridgeXrefs(DwgStagingDocument& host, const fs::path& source, const DwgImportOptions& options,
                             XrefTree& tree, DwgValidationReport& report, DwgXrefStageCache& cache,
                             std::string* error) {
    if (!options.resolveXrefs) return true;
    XrefTraversalGuard guard(xrefLimitsOf(options));
    // The top drawing goes on the ancestor chain first, so a nested file that refers back to it is
    // blocked as a cycle.
    if (std::string root = xrefCacheKey(source); !root.empty()) guard.seedRoot(std::move(root));
    const fs::path sourceFolder = absoluteXrefFolder(source.parent_path());
    // Built once and passed down, so that all levels of the walk share one index and its
    // statistics.
    XrefPathIndex index(xrefIndexRoots(sourceFolder, options), options.xrefPathIndexDepth);
    DwgXrefStageCache staged;
    const bool discovered =
        discoverDirectBridgeXrefsRecursive(host, source, options, tree, report, 0, guard, staged, index, 0, error);
    // Published before the result is tested, so the report also shows how far a failed walk got.
    publishXrefTraversal(&report, guard);
    if (!discovered) return false;
    publishXrefPathIndex(report, index.stats());
    cache = staged;
    // The graft must come before the paths are made relative: it uses the nodes' paths for cache
    // keys and may match definitions by recorded path.
    if (options.graftXrefs && !graftDirectBridgeXrefTreeRecursive(host, tree, 0, staged, report, error)) return false;

    // The host's definitions keep the paths of their nodes, relative to the source's folder.
    std::vector<std::pair<std::uint32_t, std::size_t>> topLevel;
    for (const XrefNode& node : tree.nodes) {
        if (node.parentId != 0 || node.status != XrefNodeStatus::Resolved) continue;
        // Positions are noted now, while a node without a handle still has the recorded path its
        // definition has. After the rewrite below, that comparison could fail.
        if (const auto [at, found] = findXrefDefinition(host, node); found) topLevel.emplace_back(node.id, at);
    }
    tree.makePathsRelative(sourceFolder);
    for (const auto& [id, at] : topLevel) {
        const auto node =
            std::find_if(tree.nodes.begin(), tree.nodes.end(), [id = id](const XrefNode& n) { return n.id == id; });
        if (node == tree.nodes.end()) continue;
        DwgStagedBlock& b = host.blocks[at];
        // Leaves a trace line only where the path really changes.
        if (b.xrefPath != node->recordedPath)
            report.xrefSearchTrace.push_back("definition=" + node->blockName +
                                             " normalized_relative=" + node->recordedPath);
        b.xrefPath = node->recordedPath;
    }
    return true;
}

// The report's count of staged XREF definitions is read here and not set, so it must be filled in
// before the call. False means that the import can't go on; unresolved references alone don't
// cause it.
bool runDwgXrefStage(Document& document, DwgStagingDocument& stage, const fs::path& source,
                     const DwgImportOptions& options, const std::vector<std::uint32_t>& layerIds,
                     DwgValidationReport& report, std::string* error) {
    const dwg_xref_use::Collection uses = dwg_xref_use::collect(stage);
    if (!uses.error.empty()) {
        if (error) *error = "XREF INSERT traversal failed: " + uses.error;
        return false;
    }
    // Adds up inserts, not uses: two uses with 3 and 1 inserts give 4.
    for (const dwg_xref_use::Use& use : uses.uses) report.stagedXrefInsertUses += use.insertCount;
    if (uses.unresolvedInsertTargets != 0)
        warn(report,
             "DWG has " + std::to_string(uses.unresolvedInsertTargets) + " INSERTs with missing target definitions");
    if (report.stagedXrefDefinitions != 0 && report.stagedXrefInsertUses == 0)
        warn(report,
             "DWG bridge found XREF definitions but no reachable INSERT references; check INSERT target "
             "mapping/model-space ownership");
    // Lives to the end of the function, because in linked mode the documents are built from the
    // staged files it holds.
    DwgXrefStageCache cache;
    if (options.resolveXrefs) {
        emitProgress(options, DwgImportProgress::Phase::Read, 2, 4, 0.52, 1,
                     "Resolving nested native-pipeline XREF graph (" + std::to_string(report.stagedXrefDefinitions) +
                         " defs / " + std::to_string(report.stagedXrefInsertUses) + " inserts)");
        if (!expandDirectBridgeXrefs(stage, source, options, document.xrefTree, report, cache, error)) return false;
    }
    if (!document.xrefTree.nodes.empty() && !roundTripXrefTreeDb(document, &report, error)) return false;
    // Linked mode, used when grafting is off. The placement budget is tested after the documents
    // are built, and a failure of either step ends the import.
    if (options.resolveXrefs && !options.graftXrefs && !document.xrefTree.nodes.empty() &&
        (!buildLinkedXrefDocuments(document, document.xrefTree, cache, layerIds, report, error) ||
         !withinXrefPlacementBudget(document, error)))
        return false;
    if (options.graftXrefs) {
        // Both totals grow in the same graft step, so a difference means that entities were lost
        // on the way. The check line is added before returning, so the report still shows it.
        if (report.xrefSourceEntities != report.xrefGraftedEntities) {
            report.checks.push_back("FAIL: legacy XREF source graph copied without entity loss");
            if (error) *error = "XREF integrity failure: source entity count differs from grafted entity count";
            return false;
        }
        // The PASS line needs every reference resolved. If one of five is missing, the entity
        // totals can still be equal, but no PASS is claimed for the graph.
        if (report.xrefStatus() == "PASS" && report.xrefsResolved != 0)
            report.checks.push_back("PASS: legacy XREF source graph copied without entity loss (" +
                                    std::to_string(report.xrefGraftedEntities) + " entities)");
    } else if (report.xrefsResolved != 0) {
        report.checks.push_back("PASS: linked XREF source geometry remains document-owned; host graft count = 0");
    }
    // Comes last, when the counters behind the overall XREF line are final.
    appendXrefCheck(report);
    return true;
}

}  // namespace ov
