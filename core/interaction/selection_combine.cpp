// Merging hits into the document's selection, and selection by resolved colour and by layer.

#include <algorithm>
#include <cfloat>
#include <unordered_set>

#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/interaction/selection_hits.h"
#include "semantic_refs.h"

namespace ov {
namespace {

// Lists this long together are merged through hash sets; shorter ones by linear search (the same result).
constexpr std::size_t kHashedMergeSize = 32;

// Folds each mode other than Replace and Add into Remove, so the combining functions can test for
// Replace, then Add, and treat the rest as removal.
SelectionCombine normalized(SelectionCombine mode) {
    return mode == SelectionCombine::Replace || mode == SelectionCombine::Add ? mode : SelectionCombine::Remove;
}

// A hit without a box widens nothing (its corners would be infinities).
void widenBy(Aabb2& box, const Aabb2& hit) {
    if (hit.empty()) return;
    // Both corners go through min and max, so the box can only grow: x from 0 to 4 widened by a
    // hit from 3 to 9 gives 0 to 9.
    for (const Vec2 c : {Vec2{hit.minX, hit.minY}, Vec2{hit.maxX, hit.maxY}}) {
        box.minX = std::min(box.minX, c.x);
        box.minY = std::min(box.minY, c.y);
        box.maxX = std::max(box.maxX, c.x);
        box.maxY = std::max(box.maxY, c.y);
    }
}

// A hit naming an object already held only widens the held box; the held keys, pick point and
// tolerance stay as they were. New objects go to the end in hit order.
void addImported(std::vector<DwgSemanticSelectionRef>& selected, const std::vector<DwgSemanticSelectionRef>& hits) {
    // The combined length decides: 20 held and 11 hits are searched linearly, 20 and 12 go through
    // the index.
    if (selected.size() + hits.size() < kHashedMergeSize) {
        for (const DwgSemanticSelectionRef& hit : hits) {
            const auto same = std::find_if(selected.begin(), selected.end(), [&](const DwgSemanticSelectionRef& r) {
                return sameImportedObject(r, hit);
            });
            if (same != selected.end())
                widenBy(same->worldBox, hit.worldBox);
            else
                selected.push_back(hit);
        }
        return;
    }
    ImportedObjectIndex index;
    index.reserve(selected.size() + hits.size());
    // Positions go in ascending order, so the index answers with the first match, as the linear
    // search does. It stores positions and not pointers, because push_back may move the elements.
    for (std::size_t i = 0; i < selected.size(); ++i) index.add(selected[i], i);
    for (const DwgSemanticSelectionRef& hit : hits) {
        if (const std::optional<std::size_t> at = index.find(hit)) {
            widenBy(selected[*at].worldBox, hit.worldBox);
        } else {
            selected.push_back(hit);
            // Indexed at once, so a second hit on the same object later in the list widens this
            // entry and is not appended again.
            index.add(hit, selected.size() - 1);
        }
    }
}

// Drops each selected reference that names the same object as some hit. The ones that stay keep
// their order.
void removeImported(std::vector<DwgSemanticSelectionRef>& selected, const std::vector<DwgSemanticSelectionRef>& hits) {
    if (selected.empty() || hits.empty()) return;
    // The rule is symmetric, so one pass over the selection against all hits removes the same references
    // as removing each hit's matches in turn.
    if (selected.size() + hits.size() < kHashedMergeSize) {
        std::erase_if(selected, [&](const DwgSemanticSelectionRef& r) {
            return std::any_of(hits.begin(), hits.end(),
                               [&](const DwgSemanticSelectionRef& h) { return sameImportedObject(r, h); });
        });
        return;
    }
    // Here the index holds the hits and is asked about the selection, the reverse of adding. Only
    // whether a match exists matters, not its position.
    ImportedObjectIndex index;
    index.reserve(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) index.add(hits[i], i);
    std::erase_if(selected, [&](const DwgSemanticSelectionRef& r) { return index.find(r).has_value(); });
}

// Resolved colour of a native entity: its layer's colour when it follows the layer (none for a missing
// layer), else its own.
std::optional<std::uint32_t> resolvedColor(const Document& document, std::uint64_t id) {
    // Only the low 24 bits count, so 0xFF112233 and 0x00112233 are the same colour. An entity
    // without a style has no colour and matches nothing.
    const EntityStyle* style = document.geometry.styleView(id);
    if (!style) return std::nullopt;
    if (style->flags & style_flags::kColorByLayer) {
        const LayerRecord* layer = document.layers.view(style->layer);
        if (!layer) return std::nullopt;
        return layer->color & 0xFFFFFFu;
    }
    return style->color & 0xFFFFFFu;
}

// The whole imported drawing: every primitive lies in this box.
constexpr Aabb2 kEverywhere{-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX};

}  // namespace

// Two outer keys, when both are set, decide alone; otherwise the path keys decide, and the
// semantic id counts only when neither reference has a path key. The relation is not transitive:
// with outer/path keys 5/7, 0/7 and 6/7, the middle one equals both others, yet those two differ.
// Merged lists therefore depend on order, and the first match has to be the one used.
bool sameImportedObject(const DwgSemanticSelectionRef& a, const DwgSemanticSelectionRef& b) {
    if (a.selectionKey != 0 && b.selectionKey != 0) return a.selectionKey == b.selectionKey;
    if (a.instanceKey != 0 && a.instanceKey == b.instanceKey) return true;
    // Exactly one path key set, or two different ones, means different objects even when the
    // semantic ids agree.
    if (a.instanceKey != 0 || b.instanceKey != 0) return false;
    return a.semanticId == b.semanticId;
}

DwgSemanticSelectionRef semanticRefFromLeaf(const DwgSemanticLeafView& leaf) {
    DwgSemanticSelectionRef ref;
    ref.semanticId = leaf.semanticId;
    ref.instanceKey = leaf.instanceKey;
    ref.selectionKey = leaf.selectionKey;
    ref.worldBox = leaf.bounds;
    const Aabb2& b = leaf.bounds;
    // Each corner is halved before the sum, so very large coordinates do not overflow as they
    // could in (min + max) / 2.
    ref.pickPoint = {0.5 * b.minX + 0.5 * b.maxX, 0.5 * b.minY + 0.5 * b.maxY};
    // A leaf of 200 by 40 gets 10. The floor keeps the tolerance positive for a leaf without
    // extent, such as a point.
    ref.pickTolerance = std::max(0.05 * std::max(b.maxX - b.minX, b.maxY - b.minY), 1e-9);
    return ref;
}

void ImportedObjectIndex::reserve(std::size_t n) {
    byOuter_.reserve(n);
    byPath_.reserve(n);
    byEntityNoPath_.reserve(n);
}

// Files each reference twice: once by its strongest key, for queries that have an outer key, and
// once by path or entity alone, for queries that have none. emplace leaves an existing entry in
// place, so the first position added for a key is the one kept.
void ImportedObjectIndex::add(const DwgSemanticSelectionRef& r, std::size_t position) {
    if (r.selectionKey != 0) {
        byOuter_.emplace(r.selectionKey, position);
    } else if (r.instanceKey != 0) {
        // Kept apart from byPath_ because a query with an outer key may match by path only those
        // references that lack an outer key. Looking in byPath_ would also return references whose
        // outer key differs.
        byPathDirect_.emplace(r.instanceKey, position);
    } else {
        byEntityDirect_.emplace(r.semanticId, position);
    }
    if (r.instanceKey != 0)
        byPath_.emplace(r.instanceKey, position);
    else
        byEntityNoPath_.emplace(r.semanticId, position);
}

// Gives the same answer as a linear search with sameImportedObject over the added references, in
// at most two lookups.
std::optional<std::size_t> ImportedObjectIndex::find(const DwgSemanticSelectionRef& b) const {
    auto look = [](const std::unordered_map<std::uint64_t, std::size_t>& map, std::uint64_t key) {
        const auto it = map.find(key);
        return it == map.end() ? std::optional<std::size_t>{} : std::optional<std::size_t>{it->second};
    };
    // Without an outer key in the query, the outer keys of the stored references play no part, so
    // one lookup by path or entity is enough.
    if (b.selectionKey == 0)
        return b.instanceKey != 0 ? look(byPath_, b.instanceKey) : look(byEntityNoPath_, b.semanticId);
    // A reference with an outer key of its own matches by outer key, and one without by the other two rules.
    const std::optional<std::size_t> outer = look(byOuter_, b.selectionKey);
    const std::optional<std::size_t> direct =
        b.instanceKey != 0 ? look(byPathDirect_, b.instanceKey) : look(byEntityDirect_, b.semanticId);
    // Both rules can match different references. With the outer match at position 7 and the direct
    // one at 3, the answer is 3, which a linear search would reach first.
    if (outer && direct) return std::min(*outer, *direct);
    return outer ? outer : direct;
}

// Keeps the order of the current list and appends new ids in hit order. With current {4, 7} and
// hits {7, 9, 9}, Add gives {4, 7, 9} and Remove gives {4}.
std::vector<std::uint64_t> combineSelection(const std::vector<std::uint64_t>& current,
                                            const std::vector<std::uint64_t>& hits, SelectionCombine mode) {
    mode = normalized(mode);
    // Replace hands the hits back as they are, with repeated ids included.
    if (mode == SelectionCombine::Replace) return hits;
    std::vector<std::uint64_t> result = current;
    if (current.size() + hits.size() < kHashedMergeSize) {
        for (const std::uint64_t hit : hits) {
            if (mode == SelectionCombine::Add) {
                if (std::find(result.begin(), result.end(), hit) == result.end()) result.push_back(hit);
            } else {
                if (result.empty()) break;
                // Takes out every occurrence of the id, which matches the set-based branch below.
                std::erase(result, hit);
            }
        }
        return result;
    }
    std::unordered_set<std::uint64_t> set;
    if (mode == SelectionCombine::Add) {
        set.reserve(result.size() + hits.size());
        set.insert(result.begin(), result.end());
        // insert reports true only the first time an id is seen, so ids already selected and
        // repeats among the hits are both skipped.
        for (const std::uint64_t hit : hits)
            if (set.insert(hit).second) result.push_back(hit);
    } else {
        set.reserve(hits.size());
        set.insert(hits.begin(), hits.end());
        std::erase_if(result, [&](std::uint64_t id) { return set.contains(id); });
    }
    return result;
}

// Applies one mode to the three selection lists of the document: native entities, block instances
// and imported references. The first two are compared by id, the third by the same-object rule.
// The command selection is forgotten in each mode, even when the hits are empty.
void combineLogicalSelection(Document& document, const LogicalSelectionHits& hits, SelectionCombine mode) {
    mode = normalized(mode);
    document.forgetCommandSelection();
    if (mode == SelectionCombine::Replace) {
        // Copies first: the hits may be the document's own lists.
        std::vector<std::uint64_t> entities = hits.entities;
        std::vector<std::uint64_t> instances = hits.blockInstances;
        std::vector<DwgSemanticSelectionRef> imported = hits.semantic;
        document.selectedEntities = std::move(entities);
        document.selectedBlockInstances = std::move(instances);
        document.selectedImported = std::move(imported);
        return;
    }
    document.selectedEntities = combineSelection(document.selectedEntities, hits.entities, mode);
    document.selectedBlockInstances = combineSelection(document.selectedBlockInstances, hits.blockInstances, mode);
    if (mode == SelectionCombine::Add)
        addImported(document.selectedImported, hits.semantic);
    else
        removeImported(document.selectedImported, hits.semantic);
}

// Returns nothing for id 0, an unknown entity or one without a resolved colour. The seed need not
// be selectable itself; if it is not, it lends its colour but is absent from the hits.
std::optional<ResolvedColorSelection> selectLogicalByResolvedColor(const Document& document, std::uint64_t seed) {
    if (seed == 0 || !document.geometry.exists(seed)) return std::nullopt;
    const std::optional<std::uint32_t> color = resolvedColor(document, seed);
    if (!color) return std::nullopt;
    ResolvedColorSelection result;
    result.color = *color;
    for (const std::uint64_t id : document.geometry.entityIds()) {
        if (!document.entitySelectable(id)) continue;
        const std::optional<std::uint32_t> c = resolvedColor(document, id);
        if (c && *c == *color) result.hits.entities.push_back(id);
    }
    return result;
}

// A reference carries no colour, so the store is walked twice: first near the seed to read the
// colour of its primitive, then over the whole drawing to collect the objects that have it.
std::optional<ResolvedColorSelection> selectSemanticByResolvedColor(const Document& document,
                                                                    const DwgSemanticSelectionRef& seed) {
    const Aabb2& b = seed.worldBox;
    // The negated comparisons also reject a box with NaN corners, which a plain minX > maxX test
    // would let through.
    if (!document.semanticStore || seed.semanticId == 0 || !(b.minX <= b.maxX) || !(b.minY <= b.maxY))
        return std::nullopt;
    // Widens the search box by twice the pick tolerance: 10 to 20 with a tolerance of 0.5 becomes
    // 9 to 21. The floor gives a margin even when the tolerance is zero.
    const double d = std::max(2.0 * seed.pickTolerance, 1e-9);
    const Aabb2 near{b.minX - d, b.minY - d, b.maxX + d, b.maxY + d};
    std::optional<std::uint32_t> color;
    document.semanticStore->visitVisible(
        near,
        [&](const DwgSemanticLeafView& leaf) {
            // The visitor has no way to end the walk, so once a colour is found the remaining
            // leaves are passed over and the first match stands.
            if (color || !leaf.primitive) return;
            if (leaf.semanticId == seed.semanticId && leaf.instanceKey == seed.instanceKey)
                color = leaf.primitive->style.color & 0xFFFFFFu;
        },
        0.0);
    if (!color) return std::nullopt;
    ResolvedColorSelection result;
    result.color = *color;
    std::vector<DwgSemanticSelectionRef>& refs = result.hits.semantic;
    ImportedObjectIndex index;
    document.semanticStore->visitVisible(
        kEverywhere,
        [&](const DwgSemanticLeafView& leaf) {
            if (!leaf.primitive || (leaf.primitive->style.color & 0xFFFFFFu) != *color) return;
            const DwgSemanticSelectionRef ref = semanticRefFromLeaf(leaf);
            // Further leaves of an object already listed add nothing, so the reference keeps the
            // box and pick point of its first matching leaf.
            if (index.find(ref)) return;
            refs.push_back(ref);
            index.add(ref, refs.size() - 1);
        },
        0.0);
    return result;
}

// The old selection goes before the layer is checked, so an unknown, switched-off or frozen layer
// leaves nothing selected.
void selectObjectsOnLayer(Document& document, std::uint32_t layerId) {
    document.clearSelection();
    const LayerRecord* layer = document.layers.view(layerId);
    if (!layer || !layer->on || layer->frozen) return;
    const GeometryStore& store = document.geometry;
    auto onLayer = [&](std::uint64_t id) {
        const EntityStyle* style = store.styleView(id);
        return style && style->layer == layerId;
    };

    // While a block is open for editing, the candidates are the entity components of the innermost
    // block's definition. The function returns without looking at the rest of the document or the
    // imported drawing.
    if (!document.blockEditStack.empty() && document.blockEditStack.back() != 0) {
        const BlockInstance* inst = document.blocks.instance(document.blockEditStack.back());
        const BlockDefinition* def = inst ? document.blocks.definition(inst->definitionId) : nullptr;
        if (!def) return;
        for (const BlockComponent& c : def->components)
            if (c.kind == BlockComponent::kEntity && c.entityId != 0 && store.exists(c.entityId) && onLayer(c.entityId))
                document.selectedEntities.push_back(c.entityId);
        return;
    }

    for (const std::uint64_t id : store.entityIds())
        if (onLayer(id) && document.entitySelectable(id)) document.selectedEntities.push_back(id);

    for (const BlockInstance& inst : document.blocks.instances) {
        // Only visible instances without a parent are candidates, and each is added at most once,
        // however many of its leaves lie on the layer.
        if (inst.id == 0 || inst.parent != 0 || !document.blockInstanceVisible(inst.id)) continue;
        // On the layer: the reference itself, or a leaf drawn there (its own layer, or its reference's for one
        // on layer 0).
        bool found = inst.layer == layerId;
        // Once found is set, the remaining leaves are still visited but cost no style lookup.
        document.blocks.visitResolvedLeaves(inst.id, [&](const BlockManager::ResolvedLeaf& leaf) {
            const EntityStyle* style = found ? nullptr : store.styleView(leaf.entityId);
            found = found || (style && leaf.drawnLayer(style->layer, document.layers) == layerId);
        });
        if (found) document.selectedBlockInstances.push_back(inst.id);
    }

    if (!document.semanticStore) return;
    // Leaves merge only when all three keys agree, which is stricter than sameImportedObject: two
    // entities with different semantic ids under one outer key remain two references here.
    struct Key {
        std::uint64_t semanticId, pathKey, outerKey;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        // Mixes the keys one after another, so their order affects the result. Unsigned
        // wrap-around is intended; a collision costs time only, since equality compares the full
        // keys.
        std::size_t operator()(const Key& k) const noexcept {
            std::uint64_t h = k.semanticId * 0x9e3779b97f4a7c15ull;
            h ^= k.pathKey + 0x632be59bd9b4e019ull + (h << 6) + (h >> 2);
            h ^= k.outerKey + 0x85ebca6b27d4eb4full + (h << 6) + (h >> 2);
            return static_cast<std::size_t>(h);
        }
    };
    std::unordered_map<Key, std::size_t, KeyHash> byKeys;
    std::vector<DwgSemanticSelectionRef>& refs = document.selectedImported;
    document.semanticStore->visitVisible(
        kEverywhere,
        [&](const DwgSemanticLeafView& leaf) {
            if (!leaf.primitive || leaf.primitive->style.layer != layerId) return;
            const Aabb2& b = leaf.bounds;
            if (!(b.minX <= b.maxX) || !(b.minY <= b.maxY)) return;
            const Key key{leaf.semanticId, leaf.instanceKey, leaf.selectionKey};
            if (const auto it = byKeys.find(key); it != byKeys.end()) {
                // Only the box grows; the pick point and tolerance remain those of the first leaf.
                refs[it->second].worldBox.expand(b);
                return;
            }
            refs.push_back(semanticRefFromLeaf(leaf));
            byKeys.emplace(key, refs.size() - 1);
        },
        0.0);
}

}  // namespace ov
