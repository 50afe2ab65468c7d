// World boxes of selected objects.

#include "core/interaction/selection_bounds.h"

#include <algorithm>

#include "core/document/document.h"
#include "selection_query.h"

namespace ov {
namespace selection_query {
namespace {

Aabb2 instanceLeafBounds(const Document& document, std::uint64_t instanceId) {
    Aabb2 box;
    if (document.isolationActive && !document.blockInstanceVisible(instanceId)) return box;
    if (!document.blocks.instance(instanceId)) return box;
    document.blocks.visitResolvedLeaves(instanceId, [&](const BlockManager::ResolvedLeaf& leaf) {
        if (!leafEntityVisible(document, leaf.entityId, leaf.layer)) return;
        box.expand(transformedBounds(leaf.world, document.geometry.bounds(leaf.entityId)));
    });
    return box;
}

// A component of the definition being edited, seen in world space; none when the entity is no such component.
std::optional<Aabb2> editedComponentBounds(const Document& document, std::uint64_t entityId) {
    if (document.blockEditStack.empty() || document.blockEditStack.back() == 0) return std::nullopt;
    const std::uint64_t edited = document.blockEditStack.back();
    const BlockInstance* inst = document.blocks.instance(edited);
    const BlockDefinition* def = inst ? document.blocks.definition(inst->definitionId) : nullptr;
    if (!def) return std::nullopt;
    const bool component = std::any_of(def->components.begin(), def->components.end(), [&](const BlockComponent& c) {
        return c.kind == BlockComponent::kEntity && c.entityId == entityId;
    });
    if (!component) return std::nullopt;
    return transformedBounds(document.blocks.worldTransform(edited), document.geometry.bounds(entityId));
}

}  // namespace

Aabb2 targetBounds(const Document& document, const LogicalSelectionTarget& target) {
    if (target.blockInstance != 0) return instanceLeafBounds(document, target.blockInstance);
    if (const std::optional<Aabb2> component = editedComponentBounds(document, target.entity)) return *component;
    const EntityStyle* style = document.geometry.styleView(target.entity);
    if (!style || (style->flags & style_flags::kComponentOnly)) return {};
    const LayerRecord* layer = document.layers.view(style->layer);
    if (!layer || !layer->on) return {};
    if (document.isolationActive && std::find(document.isolatedEntities.begin(), document.isolatedEntities.end(),
                                              target.entity) == document.isolatedEntities.end())
        return {};
    return document.geometry.bounds(target.entity);
}

}  // namespace selection_query

std::optional<Aabb2> logicalSelectionBounds(const Document& document) {
    Aabb2 box;
    bool found = false;
    auto unite = [&](const Aabb2& b) {
        if (b.empty()) return;
        box.expand(b);
        found = true;
    };
    for (const std::uint64_t id : document.selectedEntities)
        if (document.geometry.exists(id)) unite(selection_query::targetBounds(document, {id, 0}));
    for (const std::uint64_t id : document.selectedBlockInstances)
        if (id != 0) unite(selection_query::targetBounds(document, {0, id}));
    for (const DwgSemanticSelectionRef& r : document.selectedImported) unite(r.worldBox);
    if (!found) return std::nullopt;
    return box;
}

}  // namespace ov
