// Block components and instances: adding and removing components, placing and moving instances, world
// transforms, lock inheritance, clips, attribute values and the stored source transforms.

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "block_internal.h"
#include "core/drawing/block_manager.h"

namespace ov {

namespace {

// Longest parent chain that worldTransform and inheritedLayer follow. It doubles as the size of
// worldTransform's stack array, so that walk needs no allocation. Beyond it both stop quietly:
// worldTransform composes the instance with its nearest 127 ancestors, inheritedLayer looks at 128
// ancestors.
constexpr std::size_t kMaxWorldChain = 128;

using SourceTransforms = std::unordered_map<std::uint64_t, Transform4d>;

// Stores a source transform of an existing record; all 16 values must be finite. Does not touch.
bool storeSourceTransform(SourceTransforms& map, bool recordExists, std::uint64_t id, const Transform4d& t) {
    if (!recordExists || !std::all_of(t.m.begin(), t.m.end(), [](double v) { return std::isfinite(v); })) return false;
    // Overwrites an earlier transform under the same id; a rejected one leaves the earlier value
    // in place.
    map[id] = t;
    return true;
}

// The pointer leads into the map. Inserting other ids does not move it, but storing under the same
// id changes the value it shows.
const Transform4d* findSourceTransform(const SourceTransforms& map, std::uint64_t id) {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// Length is counted in bytes, so a UTF-8 name reaches 255 sooner than its character count
// suggests. Bytes from 0x80 up pass.
bool dxfSymbolNameValid(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    for (const char ch : name) {
        // Where char is signed, a byte such as 0xC3 would be negative and fall below 0x20; the
        // cast keeps non-ASCII names from being refused as control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
        switch (c) {
            case '"':
            case ',':
            case '/':
            case ';':
            case '<':
            case '=':
            case '>':
            case '?':
            case '\\':
            case '|': return false;
            default: break;
        }
    }
    return true;
}

// Returns 0 for an unknown definition. The entity id is stored without a lookup, and the
// definition's separate entity list is left alone.
std::uint64_t BlockManager::addEntityComponent(std::uint32_t definitionId, std::uint64_t entityId,
                                               std::string sourceType, std::string sourceName) {
    const auto it = definitionIndex.find(definitionId);
    if (definitionId == 0 || it == definitionIndex.end()) return 0;
    // Id 0 means "no component", and the counter may wrap or meet an id already in use, so both
    // cases are skipped.
    std::uint64_t id = nextComponentId++;
    while (id == 0 || componentIndex.count(id) != 0) id = nextComponentId++;
    BlockComponent c;
    c.id = id;
    c.kind = BlockComponent::kEntity;
    c.entityId = entityId;
    c.sourceType = std::move(sourceType);
    c.sourceName = std::move(sourceName);
    std::vector<BlockComponent>& comps = definitions[it->second].components;
    comps.push_back(std::move(c));
    // The index holds positions rather than pointers, so it survives reallocation of the vector.
    // Appending leaves the positions of earlier components valid.
    componentIndex[id] = ComponentLocation{it->second, comps.size() - 1};
    touch();
    return id;
}

// Common tail of the two functions below. It only requires that both definitions exist; whether
// the reference would close a cycle is for the caller to decide.
std::uint64_t BlockManager::addBlockComponentRecord(std::uint32_t parentDefinition, std::uint32_t childDefinition,
                                                    const AffineFunction2D& transform, std::string name) {
    const auto it = definitionIndex.find(parentDefinition);
    if (parentDefinition == 0 || it == definitionIndex.end() || !definition(childDefinition)) return 0;
    std::uint64_t id = nextComponentId++;
    while (id == 0 || componentIndex.count(id) != 0) id = nextComponentId++;
    BlockComponent c;
    c.id = id;
    c.kind = BlockComponent::kBlock;
    c.definitionId = childDefinition;
    c.transform = transform;
    c.sourceType = "INSERT";
    c.sourceName = std::move(name);
    std::vector<BlockComponent>& comps = definitions[it->second].components;
    comps.push_back(std::move(c));
    componentIndex[id] = ComponentLocation{it->second, comps.size() - 1};
    touch();
    return id;
}

// Keeps edits free of cycles. If A is already placed inside B, adding B to A asks whether B
// depends on A and returns 0.
std::uint64_t BlockManager::addBlockComponent(std::uint32_t parentDefinition, std::uint32_t childDefinition,
                                              const AffineFunction2D& transform, std::string name) {
    if (!definition(parentDefinition) || !definition(childDefinition) || parentDefinition == childDefinition) return 0;
    if (definitionDependsOn(childDefinition, parentDefinition, 0)) return 0;
    return addBlockComponentRecord(parentDefinition, childDefinition, transform, std::move(name));
}

// Skips the cycle test, so a self-referencing or cyclic structure is stored as given. Code that
// walks definitions must therefore cope with cycles, as the leaf walk and bounds refreshes do by
// passing over a definition already on the current path.
std::uint64_t BlockManager::addImportedBlockComponent(std::uint32_t parentDefinition, std::uint32_t childDefinition,
                                                      const AffineFunction2D& transform, std::string name) {
    return addBlockComponentRecord(parentDefinition, childDefinition, transform, std::move(name));
}

// Takes out every component that places the entity, not just the first. If no component does, it
// returns false and leaves the definition's entity list untouched too.
bool BlockManager::removeEntityComponent(std::uint32_t definitionId, std::uint64_t entityId) {
    BlockDefinition* d = mutableDefinition(definitionId);
    if (!d || entityId == 0) return false;
    const auto removed = std::remove_if(d->components.begin(), d->components.end(), [&](const BlockComponent& c) {
        return c.kind == BlockComponent::kEntity && c.entityId == entityId;
    });
    if (removed == d->components.end()) return false;
    for (auto it = removed; it != d->components.end(); ++it) componentSourceTransforms.erase(it->id);
    d->components.erase(removed, d->components.end());
    d->entities.erase(std::remove(d->entities.begin(), d->entities.end(), entityId), d->entities.end());
    // Erasing shifts later components down: without the one at position 1, those at 2 and 3 move
    // to 1 and 2, and componentIndex would point at the wrong ones.
    rebuildIndexes();
    touch();
    return true;
}

// The pointer leads into a definition's component vector. Adding or removing components there can
// invalidate it, so hold on to the id instead.
const BlockComponent* BlockManager::component(std::uint64_t id) const {
    if (id == 0) return nullptr;
    const auto it = componentIndex.find(id);
    if (it == componentIndex.end()) return nullptr;
    return &definitions[it->second.definition].components[it->second.component];
}

// Reuses the const lookup; casting const away is valid because this object is itself non-const
// here.
BlockComponent* BlockManager::mutableComponent(std::uint64_t id) {
    return const_cast<BlockComponent*>(static_cast<const BlockManager*>(this)->component(id));
}

// A non-empty tag turns the entity into an attribute text in the leaf walk, which then looks up
// the value by this tag.
bool BlockManager::setComponentAttributeTag(std::uint64_t id, std::string tag) {
    BlockComponent* c = mutableComponent(id);
    if (!c || c->kind != BlockComponent::kEntity) return false;
    c->attributeTag = std::move(tag);
    touch();
    return true;
}

// Works for both kinds. A locked block component locks the instances standing for it and what
// hangs below them; a locked entity component is reported by prototypeEffectivelyLocked.
bool BlockManager::setComponentLocked(std::uint64_t id, bool locked) {
    BlockComponent* c = mutableComponent(id);
    if (!c) return false;
    c->locked = locked;
    touch();
    return true;
}

bool BlockManager::setComponentClip(std::uint64_t id, bool enabled, bool inverted, std::span<const Vec2> points) {
    BlockComponent* c = mutableComponent(id);
    if (!c || c->kind != BlockComponent::kBlock) return false;
    // The replacement gets the old revision plus one, 4 becoming 5, even if the points are
    // unchanged.
    c->clip = normalizeClipRegion(enabled, inverted, points, c->clip.revision + 1);
    touch();
    return true;
}

// A non-null result does not mean that clipping is active: the region also needs state 1 and at
// least three points to take part.
const ClipRegion* BlockManager::componentClip(std::uint64_t id) const {
    const BlockComponent* c = component(id);
    return c && c->kind == BlockComponent::kBlock ? &c->clip : nullptr;
}

// Replaces the whole list instead of merging by tag. These values count only while no instance
// stands for the component; otherwise the walk uses the instance's own. The span must not view the
// component's current list, which is overwritten during the copy.
bool BlockManager::setComponentAttributes(std::uint64_t id, std::span<const BlockAttributeValue> attributes) {
    BlockComponent* c = mutableComponent(id);
    if (!c || c->kind != BlockComponent::kBlock) return false;
    c->attributes.assign(attributes.begin(), attributes.end());
    touch();
    return true;
}

bool BlockManager::setComponentSourceTransform4d(std::uint64_t id, const Transform4d& transform) {
    return storeSourceTransform(componentSourceTransforms, component(id) != nullptr, id, transform);
}

const Transform4d* BlockManager::componentSourceTransform4d(std::uint64_t id) const {
    return findSourceTransform(componentSourceTransforms, id);
}

// Unlike the setters, this throws on bad arguments. The checks come before the first change, so a
// refused call uses up no id and leaves no index entry.
std::uint64_t BlockManager::instantiate(std::uint32_t definitionId, const AffineFunction2D& transform,
                                        std::uint64_t parent, std::uint64_t parentComponent, std::string handle) {
    if (!definition(definitionId)) throw std::invalid_argument("block definition not found");
    if (parent != 0 && !instance(parent)) throw std::invalid_argument("parent block instance not found");
    std::uint32_t layer = 0;
    if (parentComponent != 0) {
        const BlockComponent* c = component(parentComponent);
        if (!c || c->kind != BlockComponent::kBlock || c->definitionId != definitionId)
            throw std::invalid_argument("parent block component does not reference definition");
        layer = c->layer;  // it stands for that nested reference
    }
    BlockInstance inst;
    inst.id = nextInstanceId++;
    while (inst.id == 0 || instanceIndex.count(inst.id) != 0) inst.id = nextInstanceId++;
    // Sequence and branch skip 0 on wraparound but, unlike the id, are not compared with numbers
    // in use.
    inst.sequence = nextSequence++;
    if (inst.sequence == 0) inst.sequence = nextSequence++;
    inst.branch = nextBranch++;
    if (inst.branch == 0) inst.branch = nextBranch++;
    inst.definitionId = definitionId;
    inst.layer = layer;
    inst.transform = transform;
    inst.parent = parent;
    inst.parentComponent = parentComponent;
    inst.handle = std::move(handle);
    // Copied out because inst is moved from on the next line.
    const std::uint64_t id = inst.id;
    instances.push_back(std::move(inst));
    instanceIndex[id] = instances.size() - 1;
    // Top-level instances are filed under parent 0, so children(0) lists them.
    childrenIndex[parent].push_back(id);
    // A newer instance takes over a pair that is already present. This agrees with
    // refreshParentComponentPair, which prefers the last one in the vector.
    if (parent != 0 && parentComponent != 0) childByComponent[ParentComponentKey{parent, parentComponent}] = id;
    touch();
    return id;
}

std::uint64_t BlockManager::instantiateTitleBlock(std::uint32_t definitionId, const AffineFunction2D& transform) {
    const BlockDefinition* d = definition(definitionId);
    if (!d || !d->titleBlock) throw std::invalid_argument("title block definition not found");
    return instantiate(definitionId, transform, 0, 0, {});
}

// The pointer leads into the instance vector, which instantiate may reallocate; look the id up
// again after creating an instance.
const BlockInstance* BlockManager::instance(std::uint64_t id) const {
    if (id == 0) return nullptr;
    const auto it = instanceIndex.find(id);
    return it == instanceIndex.end() ? nullptr : &instances[it->second];
}

BlockInstance* BlockManager::mutableInstance(std::uint64_t id) {
    return const_cast<BlockInstance*>(static_cast<const BlockManager*>(this)->instance(id));
}

// Returns a copy, so a caller can reparent the listed instances while iterating.
std::vector<std::uint64_t> BlockManager::children(std::uint64_t parent) const {
    const auto it = childrenIndex.find(parent);
    return it == childrenIndex.end() ? std::vector<std::uint64_t>{} : it->second;
}

// A result of 0 tells the leaf walk to draw the component from its definition, with the
// component's own transform, clip and attributes.
std::uint64_t BlockManager::childInstanceForComponent(std::uint64_t parent, std::uint64_t componentId) const {
    if (parent == 0 || componentId == 0) return 0;
    const auto it = childByComponent.find(ParentComponentKey{parent, componentId});
    return it == childByComponent.end() ? 0 : it->second;
}

// Climbs from a towards the root looking for b. An instance counts as its own descendant. The step
// limit ends the climb if the parents form a loop.
bool BlockManager::isDescendant(std::uint64_t a, std::uint64_t b) const {
    if (a == 0 || b == 0) return false;
    std::uint64_t cur = a;
    for (std::size_t steps = 0; steps <= instances.size(); ++steps) {
        if (cur == b) return true;
        const BlockInstance* inst = instance(cur);
        if (!inst || inst->parent == 0) return false;
        cur = inst->parent;
    }
    return false;
}

// Looks at ancestors only; the instance's own layer is applied later, when the leaf walk enters
// it. With a parent on layer 0 and a grandparent on layer 7 the result is 7.
std::uint32_t BlockManager::inheritedLayer(std::uint64_t id) const {
    const BlockInstance* cur = instance(id);
    for (std::size_t step = 0; cur && cur->parent != 0 && step < kMaxWorldChain; ++step) {
        cur = instance(cur->parent);
        if (cur && cur->layer != 0) return cur->layer;
    }
    return 0;
}

// Maps the instance's space to world space. A parent at (10,0) and a child at (2,3), both
// unrotated and unscaled, give (12,3). An unknown id or a missing ancestor yields the identity.
AffineFunction2D BlockManager::worldTransform(std::uint64_t id) const {
    std::array<const BlockInstance*, kMaxWorldChain> chain{};
    std::size_t n = 0;
    const BlockInstance* cur = instance(id);
    while (cur) {
        chain[n++] = cur;
        if (cur->parent == 0 || n == kMaxWorldChain) break;
        const std::uint64_t next = cur->parent;
        // A parent loop is cut where it closes.
        if (std::any_of(chain.begin(), chain.begin() + n, [&](const BlockInstance* c) { return c->id == next; })) break;
        cur = instance(next);
        if (!cur) return {};
    }
    // The chain runs from the instance up to the root, so taking it from the back composes the
    // outermost transform first.
    AffineFunction2D w;
    while (n > 0) w = compose(w, chain[--n]->transform);
    return w;
}

// The map acts in world space, after the current placement, and the result is converted back to
// the parent's space. With the parent at (10,0), the child at (2,3) and a shift of 5 in x, placed
// is (17,3) and local becomes (7,3).
bool BlockManager::transformInstance(std::uint64_t id, const AffineFunction2D& map, GeometryStore&) {
    BlockInstance* inst = mutableInstance(id);
    if (!inst || instanceEffectivelyLocked(id)) return false;
    const AffineFunction2D placed = compose(map, worldTransform(id));
    AffineFunction2D local = placed;
    if (inst->parent != 0) {
        const auto inverse = block_detail::invertRegular(worldTransform(inst->parent));
        // A parent scaled flat along an axis has no inverse, so no local transform can be derived
        // and the instance stays as it was.
        if (!inverse) return false;
        local = compose(*inverse, placed);
    }
    // A placement beyond the finite range would put infinities into everything drawn through it.
    if (!isFinite(placed) || !isFinite(local)) return false;
    inst->transform = local;
    touch();
    return true;
}

// Makes the (parent, component) entry name the last instance of the vector carrying that pair, as a
// rebuild would.
void BlockManager::refreshParentComponentPair(std::uint64_t parent, std::uint64_t componentId) {
    if (parent == 0 || componentId == 0) return;
    const ParentComponentKey key{parent, componentId};
    // Searched from the back because, in a rebuild, later instances overwrite earlier ones. If A
    // and then B carry the pair and B leaves, the entry goes back to A.
    for (auto it = instances.rbegin(); it != instances.rend(); ++it) {
        if (it->parent == parent && it->parentComponent == componentId) {
            childByComponent[key] = it->id;
            return;
        }
    }
    // With no carrier left, lookups must return 0 so that the component itself is drawn again.
    childByComponent.erase(key);
}

// Inserts a child where a rebuild of the children index would put it: in instance-vector order.
void BlockManager::registerChild(std::uint64_t parent, std::uint64_t child) {
    std::vector<std::uint64_t>& list = childrenIndex[parent];
    const std::size_t pos = instanceIndex.at(child);
    // Orders by vector position, not by id. With siblings at positions 1 and 6, a child at 4 goes
    // between them; if none lies later it is appended.
    const auto at = std::find_if(list.begin(), list.end(), [&](std::uint64_t c) { return instanceIndex.at(c) > pos; });
    list.insert(at, child);
}

// Everything that can refuse the move is settled before the indexes or the instance change, so
// false means nothing was altered. Without keepWorldPlacement the local transform is kept, and the
// instance may therefore jump.
bool BlockManager::reparentInstance(std::uint64_t id, std::uint64_t newParent, std::uint64_t parentComponent,
                                    bool keepWorldPlacement) {
    const BlockInstance* inst = instance(id);
    if (!inst || instanceEffectivelyLocked(id)) return false;
    // Hanging an instance below itself or one of its descendants would close a parent loop.
    if (newParent != 0 && (!instance(newParent) || newParent == id || isDescendant(newParent, id))) return false;
    if (parentComponent != 0) {
        const BlockComponent* c = component(parentComponent);
        if (!c || c->kind != BlockComponent::kBlock || c->definitionId != inst->definitionId) return false;
    }
    AffineFunction2D local = inst->transform;
    if (keepWorldPlacement) {
        // Expressed relative to the new parent: a world position of (12,3) under a parent at (4,0)
        // becomes a local (8,3).
        local = worldTransform(id);
        if (newParent != 0) {
            const auto inverse = block_detail::invertRegular(worldTransform(newParent));
            if (!inverse) return false;
            local = compose(*inverse, local);
        }
    }
    // Saved now because inst and moved point to the same object, and the old values are needed
    // after it is overwritten.
    const std::uint64_t oldParent = inst->parent;
    const std::uint64_t oldComponent = inst->parentComponent;
    // When only the component changes, the children list is already right and keeps its order.
    if (oldParent != newParent) {
        auto list = childrenIndex.find(oldParent);
        if (list != childrenIndex.end()) {
            std::erase(list->second, id);
            if (list->second.empty()) childrenIndex.erase(list);
        }
        registerChild(newParent, id);
    }
    // The new parent and component must be written before the two refreshes below, since those
    // scan the instances for the pair.
    BlockInstance* moved = mutableInstance(id);
    moved->parent = newParent;
    moved->parentComponent = parentComponent;
    moved->transform = local;
    // Another instance may carry the old pair, and a later one the new pair.
    refreshParentComponentPair(oldParent, oldComponent);
    refreshParentComponentPair(newParent, parentComponent);
    touch();
    return true;
}

// Consults no existing lock, so a locked instance can be unlocked again. Descendants are not
// marked; they find the flag by climbing.
bool BlockManager::setInstanceLocked(std::uint64_t id, bool locked) {
    BlockInstance* inst = mutableInstance(id);
    if (!inst) return false;
    inst->locked = locked;
    touch();
    return true;
}

// Locked if the instance, the component it stands for, or either of these for an ancestor is
// locked. It is worked out on each call, so unlocking a parent takes effect at once.
bool BlockManager::instanceEffectivelyLocked(std::uint64_t id) const {
    if (id == 0) return false;
    std::uint64_t cur = id;
    // One step per existing instance is enough for a loop-free chain and ends a looped one.
    for (std::size_t steps = 0; steps < instances.size(); ++steps) {
        const BlockInstance* inst = instance(cur);
        if (!inst) return false;
        if (inst->locked) return true;
        if (inst->parentComponent != 0) {
            const BlockComponent* c = component(inst->parentComponent);
            if (c && c->locked) return true;
        }
        if (inst->parent == 0) return false;
        cur = inst->parent;
    }
    return false;
}

// Answers for an entity as seen through one instance: a lock on the instance or above it covers
// its content, otherwise the entity's component decides.
bool BlockManager::prototypeEffectivelyLocked(std::uint64_t instanceId, std::uint64_t entityId) const {
    if (instanceId == 0 || entityId == 0) return false;
    if (instanceEffectivelyLocked(instanceId)) return true;
    const BlockInstance* inst = instance(instanceId);
    const BlockDefinition* d = inst ? definition(inst->definitionId) : nullptr;
    if (!d) return false;
    // Only direct components are searched, and the first match decides: if the entity is placed
    // twice and just the second component is locked, the answer is false.
    for (const BlockComponent& c : d->components)
        if (c.kind == BlockComponent::kEntity && c.entityId == entityId) return c.locked;
    return false;
}

// Does not check locks, unlike transformInstance and reparentInstance.
bool BlockManager::setInstanceClip(std::uint64_t id, bool enabled, bool inverted, std::span<const Vec2> points) {
    BlockInstance* inst = mutableInstance(id);
    if (!inst) return false;
    inst->clip = normalizeClipRegion(enabled, inverted, points, inst->clip.revision + 1);
    touch();
    return true;
}

const ClipRegion* BlockManager::instanceClip(std::uint64_t id) const {
    const BlockInstance* inst = instance(id);
    return inst ? &inst->clip : nullptr;
}

// These values, not those of the component the instance stands for, fill the attribute texts
// directly in its definition.
bool BlockManager::setInstanceAttributes(std::uint64_t id, std::span<const BlockAttributeValue> attributes) {
    BlockInstance* inst = mutableInstance(id);
    if (!inst) return false;
    inst->attributes.assign(attributes.begin(), attributes.end());
    touch();
    return true;
}

// Kept apart from the 2D placement, which stays unchanged, and in a separate map from component
// transforms, so an instance and a component may share an id.
bool BlockManager::setInstanceSourceTransform4d(std::uint64_t id, const Transform4d& transform) {
    return storeSourceTransform(instanceSourceTransforms, instance(id) != nullptr, id, transform);
}

const Transform4d* BlockManager::instanceSourceTransform4d(std::uint64_t id) const {
    return findSourceTransform(instanceSourceTransforms, id);
}

}  // namespace ov
