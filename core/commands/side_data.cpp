/*
 * Carries height entries over to new ids and removes those whose ids are gone, by running small
 * map helpers over tables of pointers to the document's maps. Inheriting has to come before
 * dropping, since a dropped source has nothing left to hand on. A mark taken before an edit lets
 * the later clean-up skip its scan when no counter has moved.
 */
#include "side_data.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "core/document/document.h"

namespace ov {

namespace {

using HeightMap = std::unordered_map<std::uint64_t, double>;

// Every map of the document keyed by entity id, and every one keyed by block-instance id. A new map of
// either kind is added here and nowhere else.
constexpr HeightMap Document::*kEntityMaps[] = {&Document::entitySolarHeights};
constexpr HeightMap Document::*kInstanceMaps[] = {&Document::instanceSolarHeights};
// The same datum kept per entity and per instance: what an exploded instance hands to its leaves.
constexpr std::pair<HeightMap Document::*, HeightMap Document::*> kPairedMaps[] = {
    {&Document::entitySolarHeights, &Document::instanceSolarHeights}};

template <class Map, class Exists>
void dropMissing(Map& map, Exists exists) {
    // erase returns the next valid iterator; advancing an erased one would be undefined.
    for (auto it = map.begin(); it != map.end();) it = exists(it->first) ? std::next(it) : map.erase(it);
}

template <class Map>
void inheritFirst(Map& map, std::uint64_t result, std::span<const std::uint64_t> sources) {
    for (const std::uint64_t source : sources) {
        // The result's own entry does not end the search: for result 7 and sources 7 and 9, an
        // entry of 9 replaces that of 7, which stays only if 9 has none.
        if (source == result) continue;
        const auto it = map.find(source);
        if (it == map.end()) continue;
        map.insert_or_assign(result, it->second);
        return;
    }
}

}  // namespace

void inheritEntitySideData(Document& document, std::uint64_t result, std::span<const std::uint64_t> sources) {
    if (result == 0) return;
    for (const auto map : kEntityMaps) inheritFirst(document.*map, result, sources);
}

void inheritEntitySideData(Document& document, std::uint64_t result, std::initializer_list<std::uint64_t> sources) {
    inheritEntitySideData(document, result, std::span<const std::uint64_t>(sources.begin(), sources.size()));
}

void piecesInheritSideData(Document& document, std::uint64_t source, std::uint64_t firstNewId) {
    const GeometryStore& store = document.geometry;
    // Covers the ids from firstNewId up to nextId - 1: 40 and 43 visit 40, 41 and 42, skipping ids
    // that no longer exist. A firstNewId of 0 does nothing.
    for (std::uint64_t id = firstNewId; id != 0 && id < store.nextId; ++id)
        if (store.exists(id)) inheritEntitySideData(document, id, {source});
}

void leafInheritsSideData(Document& document, std::uint64_t leaf, std::uint64_t component,
                          std::initializer_list<std::uint64_t> instances) {
    if (leaf == 0) return;
    // The component goes first, so its entry wins over those of the instances, which only fill a
    // gap.
    inheritEntitySideData(document, leaf, {component});
    for (const auto& [entityMap, instanceMap] : kPairedMaps) {
        HeightMap& entities = document.*entityMap;
        const HeightMap& byInstance = document.*instanceMap;
        for (const std::uint64_t instance : instances) {
            const auto it = byInstance.find(instance);
            // With instances 5 and 2 in that order and an entry only for 2, the leaf takes that of
            // 2.
            if (it == byInstance.end() || entities.contains(leaf)) continue;
            entities.emplace(leaf, it->second);
            break;
        }
    }
}

void copyBranchSideData(Document& document, std::uint64_t sourceInstance, std::uint64_t copyInstance) {
    const BlockManager& blocks = document.blocks;
    // The copy's children were made in the order of the source's, so the two lists pair up by position.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pending{{sourceInstance, copyInstance}};
    // Works through the branch level by level. The instance count caps the pairs visited, so a
    // loop in the child links cannot keep the list growing forever.
    for (std::size_t i = 0; i < pending.size() && i < blocks.instances.size(); ++i) {
        // The pair is copied, because emplace_back below may reallocate the list and leave a
        // reference dangling.
        const auto [from, to] = pending[i];
        if (from == 0 || to == 0 || from == to) continue;
        const std::uint64_t source[] = {from};
        for (const auto map : kInstanceMaps) inheritFirst(document.*map, to, source);
        const std::vector<std::uint64_t> a = blocks.children(from), b = blocks.children(to);
        // Without equal counts, pairing by position could match the wrong children, so the descent
        // stops here; this pair has already passed on its own entries.
        if (a.size() != b.size()) continue;
        for (std::size_t k = 0; k < a.size(); ++k) pending.emplace_back(a[k], b[k]);
    }
}

void dropOrphanSideData(Document& document) {
    const GeometryStore& store = document.geometry;
    const BlockManager& blocks = document.blocks;
    for (const auto map : kEntityMaps) dropMissing(document.*map, [&](std::uint64_t id) { return store.exists(id); });
    for (const auto map : kInstanceMaps)
        dropMissing(document.*map, [&](std::uint64_t id) { return blocks.instance(id) != nullptr; });
}

SideDataMark sideDataMark(const Document& document) {
    return {document.geometry.revision, document.geometry.mutationStamp, document.blocks.mutationStamp};
}

void dropOrphanSideDataSince(Document& document, const SideDataMark& mark) {
    // A change in any of the three counters triggers the full scan, so the mark has to be read
    // before the edit it is meant to detect.
    if (sideDataMark(document) != mark) dropOrphanSideData(document);
}

}  // namespace ov
