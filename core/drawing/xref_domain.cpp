/*
 * Keeps the registered external documents and the graph of placements between them. An asset is
 * matched by a key made from the identity of its path, not by the path as written. The registry
 * checks that the assets a placement names are registered and then hands it to the graph, which
 * refuses cycles, conflicting handles and ids in use. Parent id 0 stands for no parent asset and
 * skips the parent checks. Adding, erasing or clipping a placement advances the graph's revision;
 * touching, unloading or reloading an asset advances that asset's own serial.
 */
#include "core/drawing/xref_domain.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "core/drawing/xref_identity.h"
#include "placement_array_bounds.h"
#include "record_ids.h"

namespace ov {

// ---- placement graph ----

std::uint64_t XrefDependencyGraph::add(XrefPlacementEdge edge) {
    if (edge.childAssetId == 0) return 0;
    // A placement without a parent asset cannot close a loop, since nothing can contain id 0 as a
    // child.
    if (edge.parentAssetId != 0 &&
        (edge.parentAssetId == edge.childAssetId || wouldCreateCycle(edge.parentAssetId, edge.childAssetId)))
        return 0;
    // A count of zero is taken as one, so a stored placement has at least one column and one row.
    if (edge.columns == 0) edge.columns = 1;
    if (edge.rows == 0) edge.rows = 1;
    // Adding a handle again under the same parent returns the id already there and discards the
    // new edge, its transform and clip included. The same handle with another child is a conflict
    // and gives 0. Placements with an empty handle never match here and may repeat.
    if (const XrefPlacementEdge* same = placementBySourceHandle(edge.parentAssetId, edge.sourceHandle))
        return same->childAssetId == edge.childAssetId ? same->id : 0;
    if (!detail::assignRecordId(edge.id, nextId, [this](std::uint64_t id) { return placement(id) != nullptr; }))
        return 0;
    const std::uint64_t id = edge.id;
    // May reallocate the list, after which pointers obtained earlier from placement() or
    // placementsFrom() are no longer valid.
    placements.push_back(std::move(edge));
    detail::advanceSerial(revision);
    return id;
}

bool XrefDependencyGraph::erase(std::uint64_t id) { return detail::eraseFirstWithId(placements, id, revision); }

// The id count starts again at 1, so an id kept from before may later name a different placement.
void XrefDependencyGraph::clear() { detail::clearRecords(placements, revision, nextId); }

const XrefPlacementEdge* XrefDependencyGraph::placement(std::uint64_t id) const {
    return detail::firstWithId(placements, id);
}

XrefPlacementEdge* XrefDependencyGraph::placement(std::uint64_t id) { return detail::firstWithId(placements, id); }

// Replaces the whole region, taking its own revision as given; the graph's revision advances even
// if the new clip equals the old one.
bool XrefDependencyGraph::setClip(std::uint64_t id, ClipRegion clip) {
    XrefPlacementEdge* edge = placement(id);
    if (!edge) return false;
    edge->clip = std::move(clip);
    detail::advanceSerial(revision);
    return true;
}

const XrefPlacementEdge* XrefDependencyGraph::placementBySourceHandle(std::uint64_t parentAssetId,
                                                                      std::string_view handle) const {
    if (handle.empty()) return nullptr;
    for (const XrefPlacementEdge& edge : placements)
        if (edge.parentAssetId == parentAssetId && edge.sourceHandle == handle) return &edge;
    return nullptr;
}

// The pointers refer into `placements` and last only until that list changes. Parent 0 gives the
// placements that have no parent asset.
std::vector<const XrefPlacementEdge*> XrefDependencyGraph::placementsFrom(std::uint64_t parentAssetId) const {
    std::vector<const XrefPlacementEdge*> out;
    for (const XrefPlacementEdge& edge : placements)
        if (edge.parentAssetId == parentAssetId) out.push_back(&edge);
    return out;
}

// Walks down from the child and looks for the parent. With 1 containing 2 and 2 containing 3,
// placing 1 into 3 starts at 1, goes on to 2 and meets 3, so it is refused.
bool XrefDependencyGraph::wouldCreateCycle(std::uint64_t parentAssetId, std::uint64_t childAssetId) const {
    if (parentAssetId == 0) return false;
    if (parentAssetId == childAssetId) return true;
    // Everything reachable below the child: the parent among it would contain itself.
    std::unordered_set<std::uint64_t> visited{childAssetId};
    std::vector<std::uint64_t> pending{childAssetId};
    while (!pending.empty()) {
        const std::uint64_t asset = pending.back();
        pending.pop_back();
        for (const XrefPlacementEdge& edge : placements) {
            if (edge.parentAssetId != asset) continue;
            if (edge.childAssetId == parentAssetId) return true;
            // An asset reached by several routes is expanded once, which also ends the walk if the
            // stored edges already form a loop.
            if (visited.insert(edge.childAssetId).second) pending.push_back(edge.childAssetId);
        }
    }
    return false;
}

Aabb2 xrefArrayPlacementBounds(const XrefPlacementEdge& edge, const Aabb2& localBounds) {
    return detail::arrayPlacementBounds(edge.transform, edge.columnStep, edge.rowStep, edge.columns, edge.rows,
                                        localBounds);
}

// ---- registry ----

namespace {

// Carries the identity along with the key made from it, so assetForKey can store both without
// resolving the path a second time.
struct AssetKey {
    XrefStableIdentity identity;
    std::string key;
};

AssetKey assetKey(const std::filesystem::path& path) {
    AssetKey k{xrefStableIdentity(path), {}};
    k.key = xrefIdentityKey(k.identity);
    return k;
}

// The asset registered under the key, or a new one (serial 1, no document); either way it takes over the path and
// identity texts just computed.
XrefDocumentAsset& assetForKey(std::vector<XrefDocumentAsset>& assets, std::uint64_t& nextAssetId,
                               const std::filesystem::path& path, AssetKey k) {
    auto it = std::find_if(assets.begin(), assets.end(), [&k](const XrefDocumentAsset& a) { return a.key == k.key; });
    if (it == assets.end()) {
        // May reallocate the list: asset pointers taken earlier do not survive the registration of
        // a new path.
        assets.emplace_back();
        it = std::prev(assets.end());
        it->id = nextAssetId++;
    }
    it->path = path;
    it->canonicalPath = std::move(k.identity.canonicalPath);
    it->key = std::move(k.key);
    return *it;
}

}  // namespace

// Works out the identity anew on each call, which consults the file system. The result is 0 both
// for a path that yields no key and for one that is not registered.
std::uint64_t XrefRegistry::find(const std::filesystem::path& path) const {
    const AssetKey k = assetKey(path);
    if (k.key.empty()) return 0;
    for (const XrefDocumentAsset& a : assets)
        if (a.key == k.key) return a.id;
    return 0;
}

const XrefDocumentAsset* XrefRegistry::asset(std::uint64_t id) const { return detail::firstWithId(assets, id); }

XrefDocumentAsset* XrefRegistry::asset(std::uint64_t id) { return detail::firstWithId(assets, id); }

std::shared_ptr<Document> XrefRegistry::document(std::uint64_t id) const {
    const XrefDocumentAsset* a = asset(id);
    if (!a || a->state != XrefAssetState::Loaded) return nullptr;
    // The caller shares ownership, so a document in use outlives an unload or reload of its asset.
    return a->document;
}

bool XrefRegistry::touch(std::uint64_t id) {
    XrefDocumentAsset* a = asset(id);
    if (!a) return false;
    detail::advanceSerial(a->serial);
    return true;
}

std::uint64_t XrefRegistry::addPlacement(XrefPlacementEdge edge) {
    if (assets.empty()) return 0;
    const XrefDocumentAsset* child = asset(edge.childAssetId);
    if (!child) return 0;
    if (edge.parentAssetId != 0 && !asset(edge.parentAssetId)) return 0;
    // Filled in once, when the placement is added; a later change of the asset's path does not
    // reach it.
    if (edge.path.empty()) edge.path = child->path;
    return graph.add(std::move(edge));
}

// Gives up the registry's hold on the document but keeps the asset, its id and its placements, so
// storeReload can bring it back under the same id.
bool XrefRegistry::unload(std::uint64_t id) {
    XrefDocumentAsset* a = asset(id);
    if (!a) return false;
    a->document.reset();
    detail::advanceSerial(a->serial);
    a->state = XrefAssetState::Unloaded;
    return true;
}

// Loaded is refused because there is no document to go with it. A path registered before keeps its
// id but loses its document.
std::uint64_t XrefRegistry::registerUnavailable(const std::filesystem::path& path, XrefAssetState state) {
    if (state == XrefAssetState::Loaded) return 0;
    AssetKey k = assetKey(path);
    if (k.key.empty()) return 0;
    XrefDocumentAsset& a = assetForKey(assets, nextAssetId, path, std::move(k));
    a.document.reset();
    a.state = state;
    return a.id;
}

std::uint64_t XrefRegistry::storeLoaded(const std::filesystem::path& path, std::shared_ptr<Document> document,
                                        std::uint64_t serial) {
    if (!document) return 0;
    AssetKey k = assetKey(path);
    if (k.key.empty()) return 0;
    XrefDocumentAsset& a = assetForKey(assets, nextAssetId, path, std::move(k));
    a.document = std::move(document);
    a.state = XrefAssetState::Loaded;
    // Serial 0 stands for no value, so a caller that passes 0 gets 1.
    a.serial = serial == 0 ? 1 : serial;
    return a.id;
}

// Without a new document nothing changes, and the asset keeps the one it has.
bool XrefRegistry::storeReload(std::uint64_t id, std::shared_ptr<Document> document) {
    XrefDocumentAsset* a = asset(id);
    if (!a || !document) return false;
    a->document = std::move(document);
    detail::advanceSerial(a->serial);
    a->state = XrefAssetState::Loaded;
    return true;
}

}  // namespace ov
