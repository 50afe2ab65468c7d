// Branches of instances (an instance and everything below it): clone, explode into model-space entities,
// erase, and the validated replacement of the whole block state.

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "block_internal.h"
#include "core/drawing/block_manager.h"
#include "core/geometry/entity.h"
#include "core/geometry/geometry_store.h"

namespace ov {

namespace {

// The instances of the branches under roots, each once, in breadth-first order. The visited set guards
// against parent loops in restored data.
std::vector<std::uint64_t> collectBranches(const BlockManager& m, std::span<const std::uint64_t> roots) {
    std::vector<std::uint64_t> out;
    std::unordered_set<std::uint64_t> seen;
    for (const std::uint64_t r : roots)
        if (seen.insert(r).second) out.push_back(r);
    // The result doubles as the queue, so the loop runs on while it appends. It goes by index
    // because push_back may move the elements.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto it = m.childrenIndex.find(out[i]);
        if (it == m.childrenIndex.end()) continue;
        for (const std::uint64_t c : it->second)
            if (seen.insert(c).second) out.push_back(c);
    }
    return out;
}

// The axes and the origin become columns: a point (x, y) maps to x * xAxis + y * yAxis + origin.
Mat3 toMat3(const AffineFunction2D& f) {
    Mat3 m;
    m.m = {{{f.xAxis.x, f.yAxis.x, f.origin.x}, {f.xAxis.y, f.yAxis.y, f.origin.y}, {0.0, 0.0, 1.0}}};
    return m;
}

// One more than the largest value; when that would wrap to 0, the start of the widest free run of
// values, so that counting on from it cannot meet a value in use.
template <class T>
T counterAfter(std::vector<T> values) {
    if (values.empty()) return 1;
    std::sort(values.begin(), values.end());
    // The usual case: 3 and 7 give 8, and the gap between them is not filled.
    if (values.back() < std::numeric_limits<T>::max()) return static_cast<T>(values.back() + 1);
    values.erase(std::unique(values.begin(), values.end()), values.end());
    // The first candidate is the run from 1 up to the smallest value, as 0 is never handed out.
    // For 1, 10 and the largest value the runs are 0 wide, 8 wide and then huge, so counting
    // starts at 11.
    T bestStart = 1, bestWidth = static_cast<T>(values.front() - 1);
    for (std::size_t i = 1; i < values.size(); ++i) {
        const T width = static_cast<T>(values[i] - values[i - 1] - 1);
        if (width > bestWidth) {
            bestWidth = width;
            bestStart = static_cast<T>(values[i - 1] + 1);
        }
    }
    return bestStart;
}

}  // namespace

// The map acts in world space, whatever the new parent is; 0 as parent puts the copy at the top
// level. Returns the id of the copied root, or 0.
std::uint64_t BlockManager::cloneBranch(std::uint64_t id, GeometryStore& store, std::uint64_t newParent,
                                        const AffineFunction2D& map) {
    if (!instance(id) || (newParent != 0 && !instance(newParent))) return 0;
    return cloneBranchImpl(id, store, newParent, map, true);
}

std::uint64_t BlockManager::cloneBranchImpl(std::uint64_t id, GeometryStore&, std::uint64_t parent,
                                            const AffineFunction2D& map, bool root) {
    const BlockInstance* source = instance(id);
    if (!source) return 0;
    AffineFunction2D local = source->transform;
    std::uint64_t component = 0;
    if (root && parent != 0) {
        const auto inverse = block_detail::invertRegular(worldTransform(parent));
        if (!inverse) return 0;
        // Chosen so that the copy's world transform is map after the source's. With shifts along x
        // only, a parent at 10, a source at 4 and a map of 5 give a local shift of -1, which lands
        // at 9. A parent transform without an inverse ends the call before anything is made.
        local = compose(*inverse, compose(map, worldTransform(id)));
        component = source->parentComponent != 0 && source->parent != 0 ? source->parentComponent : 0;
    } else if (root) {
        local = compose(map, worldTransform(id));
    } else if (source->parent != 0 && parent != 0) {
        component = source->parentComponent;
    }
    if (!isFinite(local)) return 0;
    // The branch is copied as it was when the call began: a copy placed inside its own source branch is
    // not copied again, and parent loops are followed once.
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> childrenAtStart;
    for (const std::uint64_t member : collectBranches(*this, std::span<const std::uint64_t>(&id, 1)))
        childrenAtStart[member] = children(member);

    struct Pending {
        std::uint64_t source;
        std::uint64_t parent;
    };
    std::unordered_set<std::uint64_t> copied;
    std::vector<Pending> stack;
    std::uint64_t rootCopy = 0;
    auto copyOne = [&](std::uint64_t from, std::uint64_t under, const AffineFunction2D& t, std::uint64_t comp) {
        // Taken by value, since instantiate adds to the instances and could leave a reference into
        // them dangling.
        const BlockInstance s = *instance(from);
        const std::uint64_t made = instantiate(s.definitionId, t, under, comp, s.handle);
        BlockInstance* copy = mutableInstance(made);
        copy->locked = s.locked;
        copy->layer = s.layer;
        copy->titleFields = s.titleFields;
        copy->clip = s.clip;
        copied.insert(from);
        const std::vector<std::uint64_t>& kids = childrenAtStart[from];
        // Pushed in reverse so that the first child is popped first: of children 5 and 6, 5 is
        // copied with everything below it before 6.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, made});
        return made;
    };
    rootCopy = copyOne(id, parent, local, component);
    // Depth first in children order, as the ids of a recursive copy would come out.
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        if (copied.count(p.source) != 0) continue;
        const BlockInstance* s = instance(p.source);
        if (!s) return 0;
        // A child's transform is relative to its parent, so it carries over unchanged; only the
        // root needed a new one.
        copyOne(p.source, p.parent, s->transform, s->parent != 0 ? s->parentComponent : 0);
    }
    return rootCopy;
}

bool BlockManager::canExplodeBranch(std::uint64_t id) const {
    const BlockInstance* inst = instance(id);
    return inst && inst->parent == 0 && !instanceEffectivelyLocked(id);
}

bool BlockManager::explodeBranch(std::uint64_t id, GeometryStore& store, std::vector<std::uint64_t>* created) {
    return explodeBranches(std::span<const std::uint64_t>(&id, 1), store, created);
}

// Works as a whole or not at all. The copies are made first, and the instances go only after every
// root has succeeded, so a failure just has to erase the copies. Repeated ids count once, and
// roots are handled in ascending order.
bool BlockManager::explodeBranches(std::span<const std::uint64_t> ids, GeometryStore& store,
                                   std::vector<std::uint64_t>* created, std::vector<ExplodedLeaf>* origins) {
    std::vector<std::uint64_t> roots(ids.begin(), ids.end());
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    for (const std::uint64_t r : roots)
        if (!canExplodeBranch(r)) return false;
    const std::vector<std::uint64_t> branch = collectBranches(*this, roots);
    // A lock anywhere inside a branch stops the explode, not just one on its root.
    for (const std::uint64_t i : branch)
        if (instanceEffectivelyLocked(i)) return false;
    std::vector<std::uint64_t> made;
    std::vector<ExplodedLeaf> from;
    auto rollBack = [&] {
        for (const std::uint64_t e : made) store.erase(e);
    };
    bool failed = false;
    for (const std::uint64_t r : roots) {
        visitResolvedLeaves(r, [&](const ResolvedLeaf& leaf) {
            // After a failure the remaining leaves are passed over. A leaf whose entity no longer
            // exists is skipped without counting as a failure.
            if (failed || !store.exists(leaf.entityId)) return;
            std::uint64_t copy = 0;
            try {
                copy = store.clone(leaf.entityId, toMat3(leaf.world));
                if (copy != 0) {
                    // Noted before text and style are set: if either throws, the roll back still
                    // finds this copy. The two lists grow together, so entry i of one belongs to
                    // entry i of the other.
                    made.push_back(copy);
                    from.push_back({r, leaf.instanceId, leaf.entityId});
                    // A definition without a value keeps its default text once it is loose geometry.
                    if (leaf.attributeText && !leaf.attributeText->empty() && store.typeOf(copy) == EntityType::Text)
                        store.setTextContent(copy, *leaf.attributeText);
                    EntityStyle style = store.styleOf(copy);
                    // The copies are now entities in their own right; with the flag left on,
                    // ownVisibleBounds, for one, would ignore them.
                    style.flags = static_cast<std::uint16_t>(style.flags & ~style_flags::kComponentOnly);
                    store.setStyle(copy, style);
                }
            } catch (const std::bad_alloc&) {
                // Running out of memory reaches the caller as an exception, after the copies are
                // gone. This handler has to come first, as the next one would catch bad_alloc too.
                rollBack();
                throw;
            } catch (const std::exception&) {
                // The store refuses geometry the transform made invalid: the explode fails as a whole.
                copy = 0;
            }
            if (copy == 0) failed = true;
        });
        if (failed) {
            rollBack();
            return false;
        }
    }
    for (const std::uint64_t i : branch) instanceSourceTransforms.erase(i);
    removeInstances(branch);
    // The caller's lists are written on success only.
    if (created) *created = std::move(made);
    if (origins) *origins = std::move(from);
    return true;
}

// Also accepts a nested instance, where explodeBranch demands one without a parent. The entities
// of the definitions stay in the store.
bool BlockManager::eraseBranch(std::uint64_t id, GeometryStore&) {
    if (!instance(id) || instanceEffectivelyLocked(id)) return false;
    const std::vector<std::uint64_t> branch = collectBranches(*this, std::span<const std::uint64_t>(&id, 1));
    for (const std::uint64_t i : branch) instanceSourceTransforms.erase(i);
    removeInstances(branch);
    return true;
}

// One stable pass over the instance vector and one index rebuild; touches.
void BlockManager::removeInstances(const std::vector<std::uint64_t>& ids) {
    const std::unordered_set<std::uint64_t> gone(ids.begin(), ids.end());
    std::erase_if(instances, [&](const BlockInstance& inst) { return gone.count(inst.id) != 0; });
    rebuildIndexes();
    touch();
}

// Checks the new state completely before touching a member, so false leaves the manager as it was.
bool BlockManager::restore(std::vector<BlockDefinition> defs, std::vector<BlockInstance> insts) {
    std::unordered_map<std::uint32_t, const BlockDefinition*> byId;
    std::unordered_set<std::uint64_t> componentIds;
    for (const BlockDefinition& d : defs) {
        if (d.id == 0 || !byId.emplace(d.id, &d).second) return false;
        // Component ids must be unique across all definitions, not just within one, because an
        // instance refers to its parent component by id alone.
        for (const BlockComponent& c : d.components)
            if (c.id == 0 || !componentIds.insert(c.id).second) return false;
    }
    // A second pass, since a definition may refer to one further down the list.
    for (const BlockDefinition& d : defs) {
        for (const BlockComponent& c : d.components)
            if (c.kind == BlockComponent::kBlock && (c.definitionId == 0 || byId.count(c.definitionId) == 0))
                return false;
        // A dynamic source has to be another, named definition without a source of its own, so
        // such links are one level deep.
        if (d.dynamicSource != 0) {
            const auto source = byId.find(d.dynamicSource);
            if (source == byId.end() || d.dynamicSource == d.id) return false;
            if (blockNameIsAnonymous(source->second->name) || source->second->dynamicSource != 0) return false;
        }
    }
    std::unordered_set<std::uint64_t> instanceIds, branches;
    for (const BlockInstance& inst : insts) {
        if (inst.id == 0 || inst.sequence == 0 || inst.branch == 0 || byId.count(inst.definitionId) == 0) return false;
        if (!instanceIds.insert(inst.id).second || !branches.insert(inst.branch).second) return false;
    }
    // Again a pass of its own: a parent may stand after its child in the list.
    for (const BlockInstance& inst : insts) {
        if (inst.parent != 0 && instanceIds.count(inst.parent) == 0) return false;
        if (inst.parentComponent != 0 && componentIds.count(inst.parentComponent) == 0) return false;
    }

    // The ids are gathered while defs and insts still hold their elements; the moves below empty
    // them.
    std::vector<std::uint32_t> defIds;
    std::vector<std::uint64_t> compIds(componentIds.begin(), componentIds.end()), instIds, sequences, branchNos;
    for (const BlockDefinition& d : defs) defIds.push_back(d.id);
    for (const BlockInstance& inst : insts) {
        instIds.push_back(inst.id);
        sequences.push_back(inst.sequence);
        branchNos.push_back(inst.branch);
    }
    definitions = std::move(defs);
    instances = std::move(insts);
    // These were keyed to the replaced components and instances, whose ids may now stand for
    // something else.
    componentSourceTransforms.clear();
    instanceSourceTransforms.clear();
    nextDefinitionId = counterAfter(std::move(defIds));
    nextComponentId = counterAfter(std::move(compIds));
    nextInstanceId = counterAfter(std::move(instIds));
    nextSequence = counterAfter(std::move(sequences));
    nextBranch = counterAfter(std::move(branchNos));
    rebuildIndexes();
    touch();
    return true;
}

}  // namespace ov
