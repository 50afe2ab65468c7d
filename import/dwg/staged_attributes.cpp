#include <cmath>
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
    attribute.hasLocalTransform = false;
    const bool textDefinition = definition.type == dwg_staged::kText || definition.type == dwg_staged::kMText;
    if (!attribute.hasPlacement || attribute.tag.empty() || !textDefinition || !(definition.height > 1e-12)) return;
    const AffineFunction2D f = insertFunction(insert, base, Vec2{0, 0});
    const Vec2 x = f.xAxis, y = f.yAxis;
    const double det = x.x * y.y - y.x * x.y;
    if (!std::isfinite(det) || std::fabs(det) <= 1e-18) return;
    const auto inverse = [&](Vec2 v) { return Vec2{(y.y * v.x - y.x * v.y) / det, (-x.y * v.x + x.x * v.y) / det}; };
    const double k = attribute.height / definition.height;
    if (!std::isfinite(k) || !(k > 0.0)) return;
    // The attribute's own width factor: its letters are that much wider than the definition's.
    const double w = attribute.widthFactor > 0 && definition.widthFactor > 0 && std::isfinite(attribute.widthFactor)
                         ? attribute.widthFactor / definition.widthFactor
                         : 1.0;
    const double phi = attribute.rotation, psi = definition.rotation;
    const Vec2 u = inverse(Vec2{k * w * std::cos(phi), k * w * std::sin(phi)});
    const Vec2 v = inverse(Vec2{-k * std::sin(phi), k * std::cos(phi)});
    AffineFunction2D local;
    local.xAxis = u * std::cos(psi) - v * std::sin(psi);
    local.yAxis = u * std::sin(psi) + v * std::cos(psi);
    local.origin = inverse(attribute.position - f.origin) - local.applyLinear(definition.point);
    if (!std::isfinite(local.origin.x) || !std::isfinite(local.origin.y)) return;
    attribute.localTransform = local;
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
                attribute.hasLocalTransform = false;
                continue;
            }
            resolveAttributeLocalTransform(insert, base, document.entities[found->second], attribute);
        }
    }
}

}  // namespace ov
