// Block definitions: identity, names, labels, clearances, marks, the derived indexes and the checks of the
// definition graph.

#include "core/drawing/block_manager.h"

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_set>

#include "core/geometry/ascii_text.h"
#include "core/geometry/geometry_store.h"
#include "util/workers/parallel_for.h"

namespace ov {

namespace {

// A qualifier is 20 characters long: these three, sixteen more that are not examined, and a
// closing '$' at index 19. The two constants must change together with the index test in
// blockUnqualifiedName.
constexpr std::string_view kQualifierPrefix = "XR$";
constexpr std::size_t kQualifierLength = 20;

}  // namespace

// Strips leading qualifiers one after another, so a name qualified twice loses 40 characters. The
// result is a view into the caller's characters and must not outlive them. A name that is nothing
// but a qualifier comes back empty.
std::string_view blockUnqualifiedName(std::string_view name) {
    while (name.size() > 2 && name.size() >= kQualifierLength && name.substr(0, 3) == kQualifierPrefix &&
           name[kQualifierLength - 1] == '$')
        name.remove_prefix(kQualifierLength);
    return name;
}

// The qualifier is removed first, so a name such as *U5 stays anonymous when it is qualified. An
// empty remainder counts as anonymous too.
bool blockNameIsAnonymous(std::string_view name) {
    const std::string_view rest = blockUnqualifiedName(name);
    return rest.empty() || rest.front() == '*';
}

// A proper name is returned unchanged, qualifier included. Otherwise the label is put together
// from its parts: name "*U5", handle "2A" and source "Door" give "Door / *U5 [2A]", while with no
// source, no handle and id 7 it is "Anonymous / *U5 [7]".
std::string blockDisplayLabel(std::string_view name, std::string_view handle, std::uint32_t id,
                              std::string_view dynamicSourceName) {
    if (!blockNameIsAnonymous(name)) return std::string(name);
    std::string out(dynamicSourceName.empty() ? std::string_view("Anonymous") : dynamicSourceName);
    out += " / ";
    out += name.empty() ? std::string_view("<unnamed>") : name;
    out += " [";
    out += handle.empty() ? std::to_string(id) : std::string(handle);
    out += "]";
    return out;
}

// The inner braces hold the four sides and the last number is the default clearance. A preset
// value outside the three cases yields BlockClearance's own defaults.
BlockClearance clearancePresetRecord(ClearancePreset preset) {
    switch (preset) {
        case ClearancePreset::Preset1: return {{100.0f, 100.0f, 50.0f, 700.0f}, 50.0f};
        case ClearancePreset::Preset2: return {{0.0f, 0.0f, 0.0f, 6000.0f}, 0.0f};
        case ClearancePreset::Preset3: return {{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f};
        default: return {};
    }
}

void BlockManager::touch() {
    // Zero is stepped over when the counter wraps, so serial is never 0 after a change.
    if (++serial == 0) serial = 1;
    mutationStamp = nextMutationStamp();
}

// Goes through definitionIndex, which maps an id to a position in the vector, so the index must be
// in step with definitions. The pointer is good only until definitions is reallocated, which
// defineEmpty may cause.
const BlockDefinition* BlockManager::definition(std::uint32_t id) const {
    if (id == 0) return nullptr;
    const auto it = definitionIndex.find(id);
    return it == definitionIndex.end() ? nullptr : &definitions[it->second];
}

// Reuses the const lookup. The cast is sound because this method is itself non-const, so the
// manager it is called on may be modified.
BlockDefinition* BlockManager::mutableDefinition(std::uint32_t id) {
    return const_cast<BlockDefinition*>(static_cast<const BlockManager*>(this)->definition(id));
}

// A linear scan in storage order. defineEmpty does not check names for duplicates, so several
// definitions can match, and the earliest one is returned.
const BlockDefinition* BlockManager::definitionByName(std::string_view name) const {
    for (const BlockDefinition& d : definitions)
        if (equalsIgnoreAsciiCase(d.name, name)) return &d;
    return nullptr;
}

std::string BlockManager::definitionLabel(std::uint32_t id) const {
    const BlockDefinition* d = definition(id);
    if (!d) return "<missing-definition>";
    // The source is followed for one step only. A source id that no longer resolves is treated
    // like no source, and an anonymous block then gets the "Anonymous" label.
    const BlockDefinition* source = d->dynamicSource != 0 ? definition(d->dynamicSource) : nullptr;
    return blockDisplayLabel(d->name, d->handle, d->id, source ? std::string_view(source->name) : std::string_view());
}

std::uint32_t BlockManager::defineEmpty(std::string name, std::string handle, Vec2 basePoint) {
    // Ids in use are skipped as well as 0, so a restored state whose largest id wrapped the counter can
    // never be handed a duplicate.
    std::uint32_t id = nextDefinitionId++;
    while (id == 0 || definitionIndex.count(id) != 0) id = nextDefinitionId++;
    BlockDefinition d;
    d.id = id;
    d.name = std::move(name);
    d.handle = std::move(handle);
    d.basePoint = basePoint;
    definitions.push_back(std::move(d));
    // The position is taken after the push, so it is that of the new last element.
    definitionIndex[id] = definitions.size() - 1;
    touch();
    return id;
}

std::uint32_t BlockManager::define(std::string name, std::span<const std::uint64_t> entityIds) {
    const std::uint32_t id = defineEmpty(std::move(name), {}, Vec2{0, 0});
    // The definition is looked up by id after defineEmpty has appended it, since a pointer taken
    // earlier might have been invalidated. The ids are stored in the given order, duplicates
    // included.
    mutableDefinition(id)->entities.assign(entityIds.begin(), entityIds.end());
    reserveDefinitionComponents(id, entityIds.size());
    for (const std::uint64_t e : entityIds) addEntityComponent(id, e, {}, {});
    return id;
}

std::uint32_t BlockManager::define(std::string name, std::span<const std::uint64_t> entityIds,
                                   const GeometryStore& store, float clearance) {
    const std::uint32_t id = define(std::move(name), entityIds);
    // A negative clearance means that none is given, and the definition keeps the record it was
    // created with. NaN fails the comparison and has the same effect.
    if (clearance >= 0.0f) {
        BlockDefinition* d = mutableDefinition(id);
        d->clearance.sides.fill(clearance);
        d->clearance.defaultClearance = clearance;
        touch();
    }
    // Comes last because the entities must already be attached to the definition.
    refreshBounds(id, store);
    return id;
}

std::uint32_t BlockManager::defineTitleBlock(std::string name, std::span<const std::uint64_t> entityIds) {
    const std::uint32_t id = define(std::move(name), entityIds);
    mutableDefinition(id)->titleBlock = true;
    return id;
}

// Sets capacity only. The two child maps take the instance count as an estimate, because an
// instance adds at most one entry to childByComponent and at most one parent key to childrenIndex.
void BlockManager::reserve(std::size_t definitionCount, std::size_t componentCount, std::size_t instanceCount) {
    definitions.reserve(definitionCount);
    instances.reserve(instanceCount);
    definitionIndex.reserve(definitionCount);
    componentIndex.reserve(componentCount);
    instanceIndex.reserve(instanceCount);
    childrenIndex.reserve(instanceCount);
    childByComponent.reserve(instanceCount);
}

bool BlockManager::reserveDefinitionComponents(std::uint32_t id, std::size_t count) {
    BlockDefinition* d = mutableDefinition(id);
    if (!d) return false;
    d->components.reserve(count);
    return true;
}

// Refuses an unknown id, an empty name and a name held by another definition. Giving a definition
// its current name succeeds without a touch, so the stamps move only on a real change.
bool BlockManager::renameDefinition(std::uint32_t id, std::string name) {
    BlockDefinition* d = mutableDefinition(id);
    if (!d || name.empty()) return false;
    // A dynamic source must keep a proper name.
    if (blockNameIsAnonymous(name))
        for (const BlockDefinition& other : definitions)
            if (other.dynamicSource == id) return false;
    // The definition itself is left out of the comparison, otherwise keeping its own name would
    // fail. The comparison is case-sensitive, unlike definitionByName.
    for (const BlockDefinition& other : definitions)
        if (other.id != id && other.name == name) return false;
    if (d->name != name) {
        d->name = std::move(name);
        touch();
    }
    return true;
}

bool BlockManager::setDefinitionBasePoint(std::uint32_t id, Vec2 point) {
    BlockDefinition* d = mutableDefinition(id);
    if (!d) return false;
    d->basePoint = point;
    touch();
    return true;
}

bool BlockManager::setDefaultClearance(std::uint32_t id, float value) {
    // Written as a negated comparison so that NaN is refused along with negative values.
    if (!(value >= 0.0f)) return false;
    BlockClearance c;
    c.sides.fill(value);
    c.defaultClearance = value;
    return setClearance(id, c);
}

bool BlockManager::setClearance(std::uint32_t id, const BlockClearance& clearance) {
    BlockDefinition* d = mutableDefinition(id);
    if (!d) return false;
    d->clearance = clearance;
    touch();
    return true;
}

bool BlockManager::applyClearancePreset(std::uint32_t id, ClearancePreset preset) {
    return setClearance(id, clearancePresetRecord(preset));
}

bool BlockManager::setDefinitionExternalReference(std::uint32_t id, bool external, bool overlay, std::string path) {
    BlockDefinition* d = mutableDefinition(id);
    if (!d) return false;
    // Worked out before the fields are overwritten and before path is moved from. Later there
    // would be nothing left to compare.
    const bool differs = d->externalReference != external || d->overlay != overlay || d->externalPath != path;
    d->externalReference = external;
    // Overlay and path have meaning only for an external reference, so clearing external also
    // clears both.
    d->overlay = external && overlay;
    d->externalPath = external ? std::move(path) : std::string();
    if (differs) touch();
    return true;
}

// Links an anonymous definition to the named one it derives from, and a sourceId of 0 removes the
// link. The source must exist, differ from the definition, have a proper name and have no source
// itself. Together with the check in renameDefinition this keeps links one step long, which
// definitionLabel relies on.
bool BlockManager::setDefinitionDynamicSource(std::uint32_t id, std::uint32_t sourceId) {
    BlockDefinition* d = mutableDefinition(id);
    if (!d) return false;
    if (sourceId != 0) {
        const BlockDefinition* source = definition(sourceId);
        if (!source || sourceId == id) return false;
        if (blockNameIsAnonymous(source->name) || source->dynamicSource != 0) return false;
        if (!blockNameIsAnonymous(d->name)) return false;
    }
    if (d->dynamicSource != sourceId) {
        d->dynamicSource = sourceId;
        touch();
    }
    return true;
}

// Derives the five lookup maps again from definitions and instances, which are the authoritative
// data. Needed whenever those vectors were filled or reordered without the maps being maintained.
// It does not call touch, and the source transform maps are left alone.
void BlockManager::rebuildIndexes() {
    std::size_t componentCount = 0;
    for (const BlockDefinition& d : definitions) componentCount += d.components.size();
    definitionIndex.clear();
    componentIndex.clear();
    instanceIndex.clear();
    childrenIndex.clear();
    childByComponent.clear();
    definitionIndex.reserve(definitions.size());
    componentIndex.reserve(componentCount);
    instanceIndex.reserve(instances.size());
    childrenIndex.reserve(instances.size());
    childByComponent.reserve(instances.size());
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        definitionIndex[definitions[i].id] = i;
        // Component ids are the whole key, so they must be unique across all definitions. For a
        // repeated id the later location wins.
        for (std::size_t c = 0; c < definitions[i].components.size(); ++c)
            componentIndex[definitions[i].components[c].id] = ComponentLocation{i, c};
    }
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const BlockInstance& inst = instances[i];
        instanceIndex[inst.id] = i;
        // Top-level instances have parent 0 and are collected under key 0, where treeLines looks
        // for its roots. Children keep the order of the instances vector.
        childrenIndex[inst.parent].push_back(inst.id);
        if (inst.parent != 0 && inst.parentComponent != 0)
            childByComponent[ParentComponentKey{inst.parent, inst.parentComponent}] = inst.id;
    }
}

// Returns the first entity met depth first in component order, or 0 when the definition is unknown
// or leads to no entity.
std::uint64_t BlockManager::firstEntityLeaf(std::uint32_t definitionId) const {
    // Each definition is looked into once: a definition that draws nothing is not walked again by the paths
    // that share it.
    std::unordered_set<std::uint32_t> seen;
    // The lambda receives itself as an argument because it cannot refer to itself by name. The
    // seen set also ends the walk on a cyclic graph.
    const auto walk = [&](auto& self, std::uint32_t id, std::uint32_t depth) -> std::uint64_t {
        if (depth > kMaxNestingDepth || !seen.insert(id).second) return 0;
        const BlockDefinition* d = definition(id);
        if (!d) return 0;
        for (const BlockComponent& c : d->components) {
            if (c.kind == BlockComponent::kEntity && c.entityId != 0) return c.entityId;
            if (c.kind == BlockComponent::kBlock && c.definitionId != 0)
                if (const std::uint64_t e = self(self, c.definitionId, depth + 1)) return e;
        }
        return 0;
    };
    return walk(walk, definitionId, 0);
}

// Tells whether a reaches b through nested blocks, and a definition counts as depending on itself.
// The depth argument is the level at which a already sits, so only the levels remaining up to
// kMaxNestingDepth are searched.
bool BlockManager::definitionDependsOn(std::uint32_t a, std::uint32_t b, std::uint32_t depth) const {
    if (a == 0 || b == 0 || depth > kMaxNestingDepth) return false;
    if (a == b) return true;
    // Breadth first, each definition expanded once at its smallest depth: the same answer as following
    // every path, without the exponential cost of definitions shared along many paths.
    std::unordered_set<std::uint32_t> seen{a};
    std::vector<std::uint32_t> level{a};
    std::vector<std::uint32_t> next;
    for (std::uint32_t k = depth; k <= kMaxNestingDepth && !level.empty(); ++k) {
        next.clear();
        for (const std::uint32_t id : level) {
            const BlockDefinition* d = definition(id);
            if (!d) continue;
            for (const BlockComponent& c : d->components) {
                if (c.kind != BlockComponent::kBlock || c.definitionId == 0) continue;
                // Compared before b is looked up, so a reference to an id without a definition
                // still counts.
                if (c.definitionId == b) return true;
                if (seen.insert(c.definitionId).second) next.push_back(c.definitionId);
            }
        }
        level.swap(next);
    }
    return false;
}

// Depth-first search with an explicit stack, so long chains cannot exhaust the call stack. Besides
// a cycle, a component that refers to an unknown definition makes the result false.
// definitionIndex must be current.
bool BlockManager::validateDefinitionGraphAcyclic() const {
    if (definitions.empty()) return true;
    enum : std::uint8_t { kUnvisited, kOnPath, kFinished };
    std::vector<std::uint8_t> colour(definitions.size(), kUnvisited);
    struct Frame {
        std::size_t definition;
        std::size_t next;
    };
    std::vector<Frame> stack;
    stack.reserve(std::min<std::size_t>(definitions.size(), 256));
    for (std::size_t start = 0; start < definitions.size(); ++start) {
        if (colour[start] != kUnvisited) continue;
        colour[start] = kOnPath;
        stack.push_back({start, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            const std::vector<BlockComponent>& comps = definitions[f.definition].components;
            if (f.next == comps.size()) {
                colour[f.definition] = kFinished;
                stack.pop_back();
                continue;
            }
            // The cursor advances before anything is pushed, because push_back may move the frames
            // and leave f dangling.
            const BlockComponent& c = comps[f.next++];
            if (c.kind != BlockComponent::kBlock || c.definitionId == 0) continue;
            const auto it = definitionIndex.find(c.definitionId);
            if (it == definitionIndex.end()) return false;
            // Reaching a definition still on the path closes a cycle: for A containing B
            // containing A, the second A is found as kOnPath. A finished definition is merely
            // shared and is not entered again.
            if (colour[it->second] == kOnPath) return false;
            if (colour[it->second] == kUnvisited) {
                colour[it->second] = kOnPath;
                stack.push_back({it->second, 0});
            }
        }
    }
    return true;
}

BlockManager copyOnWorkers(const BlockManager& source) {
    constexpr std::size_t kSlice = 4096;
    const std::size_t n = source.instances.size();
    // Below 8192 instances a plain copy is made, without handing anything to workers.
    if (n < 2 * kSlice) return source;
    // Each member below: one added to the manager is copied here too.
    static_assert(sizeof(BlockManager) == 496, "copyOnWorkers copies every member of BlockManager");
    BlockManager copy;
    copy.serial = source.serial;
    copy.mutationStamp = source.mutationStamp;
    copy.nextDefinitionId = source.nextDefinitionId;
    copy.nextComponentId = source.nextComponentId;
    copy.nextInstanceId = source.nextInstanceId;
    copy.nextSequence = source.nextSequence;
    copy.nextBranch = source.nextBranch;
    copy.instances.reserve(n);
    // Must stand between reserve and resize: the storage has to exist, but no elements have been
    // constructed in it yet.
    touchPagesOnWorkers(copy.instances.data(), n * sizeof(BlockInstance));
    // The elements have to exist before the tasks run, since std::copy assigns to them and does
    // not change the vector's size.
    copy.instances.resize(n);
    constexpr std::size_t kIndexes = 8;
    // The first eight tasks copy one container each and the rest copy slices of instances. With
    // 10000 instances there are 8 + 3 tasks, and task 10 copies elements 8192 to 9999. No two
    // tasks write to the same member or range, so no lock is needed, but source must not change
    // meanwhile.
    parallelFor(kIndexes + (n + kSlice - 1) / kSlice, bulkWorkers(), [&](std::size_t task) {
        switch (task) {
            case 0: copy.definitions = source.definitions; break;
            case 1: copy.definitionIndex = source.definitionIndex; break;
            case 2: copy.instanceIndex = source.instanceIndex; break;
            case 3: copy.componentIndex = source.componentIndex; break;
            case 4: copy.componentSourceTransforms = source.componentSourceTransforms; break;
            case 5: copy.instanceSourceTransforms = source.instanceSourceTransforms; break;
            case 6: copy.childrenIndex = source.childrenIndex; break;
            case 7: copy.childByComponent = source.childByComponent; break;
            default: {
                const std::size_t first = (task - kIndexes) * kSlice, last = std::min(n, first + kSlice);
                std::copy(source.instances.begin() + static_cast<std::ptrdiff_t>(first),
                          source.instances.begin() + static_cast<std::ptrdiff_t>(last),
                          copy.instances.begin() + static_cast<std::ptrdiff_t>(first));
            }
        }
    });
    return copy;
}

}  // namespace ov
