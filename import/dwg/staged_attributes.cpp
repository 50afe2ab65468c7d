/*
 * Works out where the attributes of staged INSERTs sit relative to the attribute definitions of
 * the blocks they place. A first pass over the entities indexes definitions by owning block and
 * tag; a second looks up the tags of each INSERT there and hands a match to the resolver, which
 * sets the transform and its flag. The index holds views of the tags and positions in the entity
 * list, so neither may change between the passes.
 */
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/dwg/dwg_staging.h"
#include "import/dxf/insert_function.h"

namespace ov {

AffineFunction2D insertFunction(const DwgStagedEntity& insert, Vec2 base, Vec2 arrayOffset) {
    return insertFunction(insert.point, base, insert.scaleX, insert.scaleY, insert.rotation, arrayOffset, insert.axisX,
                          insert.axisY);
}

void resolveAttributeLocalTransform(const DwgStagedEntity& insert, Vec2 base, const DwgStagedEntity& definition,
                                    DwgStagedAttribute& attribute) {
    // Cleared first, so that an early return cannot leave an older transform marked as valid.
    // localTransform itself keeps its old value then, so read it only when the flag is set.
    attribute.hasLocalTransform = false;
    const bool textDefinition = definition.type == dwg_staged::kText || definition.type == dwg_staged::kMText;
    if (!attribute.hasPlacement || attribute.tag.empty() || !textDefinition) return;
    // The array offset is zero: one transform is computed per INSERT and serves all cells of its
    // array.
    const std::optional<AffineFunction2D> local = attributeLocalTransform(
        insertFunction(insert, base, Vec2{0, 0}),
        TextFrame{attribute.position, attribute.height, attribute.rotation, attribute.widthFactor},
        TextFrame{definition.point, definition.height, definition.rotation, definition.widthFactor});
    if (!local) return;
    attribute.localTransform = *local;
    attribute.hasLocalTransform = true;
}

void resolveDwgDynamicBlockAttributes(DwgStagingDocument& document) {
    const std::size_t blockCount = document.blocks.size();
    if (blockCount == 0 || document.entities.empty()) return;
    // Attribute definitions of each block by exact tag; the first in entity order wins.
    std::vector<std::unordered_map<std::string_view, std::size_t>> definitions(blockCount);
    for (std::size_t i = 0; i < document.entities.size(); ++i) {
        const DwgStagedEntity& e = document.entities[i];
        if (e.ownerBlock < 0 || static_cast<std::size_t>(e.ownerBlock) >= blockCount) continue;
        if (!e.isAttributeDefinition || e.attributeTag.empty()) continue;
        definitions[static_cast<std::size_t>(e.ownerBlock)].emplace(e.attributeTag, i);
    }
    for (DwgStagedEntity& insert : document.entities) {
        if (insert.type != dwg_staged::kInsert || insert.block < 0 ||
            static_cast<std::size_t>(insert.block) >= blockCount)
            continue;
        const auto& table = definitions[static_cast<std::size_t>(insert.block)];
        const Vec2 base = document.blocks[static_cast<std::size_t>(insert.block)].basePoint;
        for (DwgStagedAttribute& attribute : insert.attributes) {
            const auto found = table.find(attribute.tag);
            if (found == table.end()) {
                // A tag with no definition in the block also drops a transform set earlier.
                attribute.hasLocalTransform = false;
                continue;
            }
            resolveAttributeLocalTransform(insert, base, document.entities[found->second], attribute);
        }
    }
}

}  // namespace ov
