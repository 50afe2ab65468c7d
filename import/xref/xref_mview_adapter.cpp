/*
 * Turns a resolved XREF tree and its staged sources into live documents, and the tree's placements
 * into edges between them. A first pass over the nodes materializes one Document per distinct file
 * into an XrefRegistry; a second pass binds placement layers and adds the edges, which need both
 * ends registered. The MVIEW entry point runs that build first and then mirrors the registry's
 * loaded assets and edges into a LinkedDocumentRegistry and per-document views. The stage cache is
 * consumed on the way, while the host receives a registry only once its build has succeeded.
 */
#include "import/xref/xref_mview_adapter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/drawing/linked_document_registry.h"
#include "core/drawing/xref_domain.h"
#include "core/drawing/xref_path.h"
#include "import/dwg/dwg_staging.h"
#include "import/xref/xref_resolver.h"
#include "xref_steps.h"

namespace ov {

namespace fs = std::filesystem;

namespace {

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

std::string layerMappingFailure(const XrefNode& node, std::uint32_t layer) {
    return "XREF placement layer mapping failed for " + xrefPathToUtf8(node.path) +
           " staging-layer=" + std::to_string(layer);
}

// Only the direction of the axis counts, not its length: axis (3, 4) with spacing 10 has length 5
// and gives the step (6, 8). The negated comparison sends a NaN length, as well as a zero one, to
// the zero step.
Vec2 stepAlong(Vec2 axis, double spacing) {
    const double length = std::hypot(axis.x, axis.y);
    if (!(length > 1e-18)) return {0.0, 0.0};
    return axis * (spacing / length);
}

// Linear search; the pointer leads into tree.nodes, and null means that no node has this id.
const XrefNode* nodeById(const XrefTree& tree, std::uint32_t id) {
    for (const XrefNode& node : tree.nodes)
        if (node.id == id) return &node;
    return nullptr;
}

bool linked(const XrefNode& node) { return node.status == XrefNodeStatus::Resolved && !node.path.empty(); }

// Handles that name several placements of one node: an XREF INSERT inside a block placed more than once (or
// as an array). The graph keeps one edge per (parent, handle, child), so those placements go without one.
std::unordered_set<std::string> sharedHandles(const XrefNode& node) {
    // With the handles 2A, 2A and 3B, the second 2A fails to enter `seen` and lands in `shared`,
    // so the result is 2A alone. Empty handles are ignored.
    std::unordered_set<std::string> seen, shared;
    for (const XrefPlacement& p : node.placements)
        if (!p.sourceHandle.empty() && !seen.insert(p.sourceHandle).second) shared.insert(p.sourceHandle);
    return shared;
}

}  // namespace

std::string stageKey(const fs::path& path) { return xrefCacheKey(path); }

// An empty tree succeeds without touching the host. On failure the host's registry members keep
// their old values, but stagings already materialized are gone from the cache and their warnings
// stay in the report, so a retry needs a freshly filled cache.
bool buildLinkedXrefDocuments(Document& host, const XrefTree& tree, DwgXrefStageCache& cache,
                              const std::vector<std::uint32_t>& layerMap, DwgValidationReport& report,
                              std::string* error) {
    if (tree.nodes.empty()) return true;
    auto registry = std::make_shared<XrefRegistry>();
    // A nested placement stores its layer as an index into the parent's staged layer list. The
    // names are copied out here because the first pass erases the stagings, and the second pass
    // needs the names to find the layers in the materialized parent.
    std::unordered_map<std::string, std::vector<std::string>> layerNames;
    for (const auto& [key, stage] : cache) {
        if (!stage) continue;
        std::vector<std::string>& names = layerNames[key];
        for (const DwgStagedLayer& layer : stage->layers) names.push_back(layer.name);
    }

    for (const XrefNode& node : tree.nodes) {
        // Several nodes may lead to the same file. Only the first materializes it; a later one
        // must be skipped here, because its staging has already been erased and the lookup below
        // would fail the import.
        if (!linked(node) || registry->find(node.path) != 0) continue;
        const std::string path = xrefPathToUtf8(node.path);
        const auto staged = cache.find(stageKey(node.path));
        if (staged == cache.end() || !staged->second) return fail(error, "XREF source staging is missing: " + path);
        auto document = std::make_shared<Document>();
        std::vector<std::string> notes;
        std::string message;
        if (!DwgStaging::materialize(*staged->second, *document, &notes, &message))
            return fail(error, "XREF source materialize failed: " + path + " (" + message + ")");
        const std::uint64_t id = registry->registerLoaded(node.path, document, 1);
        if (id == 0) return fail(error, "XREF registry rejected path: " + path);
        // This back link is weak (buildLinkedMviewDocuments has to lock() it), so a document does
        // not keep alive the registry that holds it.
        document->xrefOwnerRegistry = registry;
        document->xrefAssetId = id;
        // Dropping each staging once it is materialized avoids keeping all of them beside the
        // finished documents. The iterator is invalid from here on.
        cache.erase(staged);
        for (const std::string& note : notes)
            if (!report.addLimitedWarning("XREF source " + node.blockName + ": " + note)) break;
    }

    // A separate pass, because a parent may stand after its child in tree.nodes, and both need an
    // asset id before an edge can join them.
    for (const XrefNode& node : tree.nodes) {
        if (!linked(node)) continue;
        const std::uint64_t child = registry->find(node.path);
        if (child == 0) continue;
        std::uint64_t parentAsset = 0;
        const Document* parentDocument = &host;
        const std::vector<std::string>* names = nullptr;
        if (node.parentId != 0) {
            const XrefNode* parent = nodeById(tree, node.parentId);
            // A node whose parent is absent, has no path or was not registered is left out without
            // an error, whereas a registered parent without a document fails the build.
            if (!parent || parent->path.empty()) continue;
            parentAsset = registry->find(parent->path);
            if (parentAsset == 0) continue;
            const std::shared_ptr<Document> document = registry->document(parentAsset);
            if (!document) return fail(error, "XREF parent document is unavailable while resolving placement layer");
            // The raw pointer outlives the local shared_ptr, so it depends on the registry holding
            // the document through the placement loop below.
            parentDocument = document.get();
            const auto found = layerNames.find(stageKey(parent->path));
            if (found != layerNames.end()) names = &found->second;
        }
        const std::unordered_set<std::string> shared = sharedHandles(node);
        for (const XrefPlacement& p : node.placements) {
            const std::uint32_t i = p.layerIndex;
            std::uint32_t layer = 0;
            // Host placements go through layerMap: with the map {7, 9}, index 1 becomes layer 9.
            // An index past the end of the map is used unchanged if the host has such a layer,
            // which is how every index is treated when the map is empty.
            if (node.parentId == 0) {
                if (i < layerMap.size()) {
                    layer = layerMap[i];
                } else if (host.layers.view(i)) {
                    layer = i;
                } else {
                    return fail(error, layerMappingFailure(node, i));
                }
            } else {
                // Nested placements go from index to name to the parent document's layer of that
                // name, so nothing here relies on staged positions matching layer ids.
                std::optional<std::uint32_t> found;
                if (names && i < names->size()) found = parentDocument->layers.find((*names)[i]);
                if (!found) return fail(error, layerMappingFailure(node, i));
                layer = *found;
            }
            XrefPlacementEdge edge = xrefPlacementEdge(p, parentAsset, child, node.path, node.overlay, node.id, layer);
            edge.columnStep = stepAlong(p.transform.xAxis, p.columnSpacing);
            edge.rowStep = stepAlong(p.transform.yAxis, p.rowSpacing);
            if (!shared.contains(p.sourceHandle)) edge.sourceHandle = p.sourceHandle;
            if (registry->addPlacement(std::move(edge)) == 0)
                return fail(error, "XREF dependency graph rejected placement for " + xrefPathToUtf8(node.path));
        }
    }

    host.xrefRegistry = registry;
    host.xrefOwnerRegistry = registry;
    report.checks.push_back(
        "PASS: XREF clean registry owns source assets + placement edges (no host geometry graft, no MVIEW authority)");
    report.checks.push_back(
        "PASS: materialized XREF source staging released eagerly; only compact layer-name metadata survives placement "
        "binding");
    return true;
}

bool buildLinkedXrefDocuments(Document& host, const XrefTree& tree, DwgXrefStageCache& cache,
                              DwgValidationReport& report, std::string* error) {
    return buildLinkedXrefDocuments(host, tree, cache, {}, report, error);
}

// The only failure after the XREF build comes while assets are registered, before any view is
// added; by then the host's XREF registry is already in place.
bool buildLinkedMviewDocuments(Document& host, const XrefTree& tree, DwgXrefStageCache& cache,
                               DwgValidationReport& report, std::string* error) {
    if (!buildLinkedXrefDocuments(host, tree, cache, report, error)) return false;
    const std::shared_ptr<XrefRegistry> registry = host.xrefOwnerRegistry.lock();
    // An empty tree succeeds above without creating a registry; a host that had none before ends
    // here with no linked documents set.
    if (!registry) return true;
    auto linkedRegistry = std::make_shared<LinkedDocumentRegistry>();
    // The linked-document id of each XREF asset.
    std::unordered_map<std::uint64_t, std::uint64_t> linkedOf;
    for (const XrefDocumentAsset& asset : registry->assets) {
        // Assets skipped here get no entry in linkedOf, so edges that have them as parent or child
        // are dropped below.
        if (asset.state != XrefAssetState::Loaded || !asset.document) continue;
        const std::uint64_t id = linkedRegistry->registerLoaded(asset.path, asset.document, asset.serial);
        if (id == 0) return fail(error, "legacy MVIEW registry rejected XREF asset");
        asset.document->linkedOwnerRegistry = linkedRegistry;
        linkedOf.emplace(asset.id, id);
    }
    for (const XrefPlacementEdge& edge : registry->graph.placements) {
        // A view goes into the document that contains the placement: the host for parent asset 0,
        // otherwise the parent's own document.
        Document* parent = &host;
        if (edge.parentAssetId != 0) {
            const auto linkedParent = linkedOf.find(edge.parentAssetId);
            if (linkedParent == linkedOf.end()) continue;
            const std::shared_ptr<Document> document = linkedRegistry->document(linkedParent->second);
            if (!document) continue;
            parent = document.get();
        }
        const XrefDocumentAsset* child = registry->asset(edge.childAssetId);
        const auto linkedChild = linkedOf.find(edge.childAssetId);
        if (!child || linkedChild == linkedOf.end()) continue;
        MViewInstance view;
        view.sourceAsset = linkedChild->second;
        view.sourcePath = child->path;
        view.transform = edge.transform;
        view.clip = edge.clip;
        view.columnStep = edge.columnStep;
        view.rowStep = edge.rowStep;
        view.columns = edge.columns;
        view.rows = edge.rows;
        view.visible = edge.visible ? 1 : 0;
        view.overlay = edge.overlay ? 1 : 0;
        // The edge holds a layer id, the view a position in the parent's records: with the ids 0,
        // 5, 9 the id 9 becomes index 2. An id not found there falls back to index 0.
        const std::vector<LayerRecord>& layers = parent->layers.records();
        const auto layer =
            std::find_if(layers.begin(), layers.end(), [&](const LayerRecord& r) { return r.id == edge.layerId; });
        view.layerIndex = layer == layers.end() ? 0 : static_cast<std::uint32_t>(layer - layers.begin());
        view.color = edge.color;
        view.colorByLayer = edge.colorByLayer ? 1 : 0;
        view.linetypeByLayer = edge.linetypeByLayer ? 1 : 0;
        view.linetype = edge.linetype;
        view.linetypeScale = edge.linetypeScale;
        view.xrefNodeId = edge.xrefNodeId;
        view.sourceHandle = edge.sourceHandle;
        view.sourceSerial = child->serial;
        parent->mviews.add(std::move(view));
    }
    host.linkedDocuments = linkedRegistry;
    host.linkedOwnerRegistry = linkedRegistry;
    report.checks.push_back("PASS: legacy MVIEW compatibility projection mirrored from clean XREF authority");
    return true;
}

}  // namespace ov
