#include "core/document/resolved_geometry.h"

#include <cstdint>
#include <vector>

#include "core/document/document.h"
#include "core/drawing/block_manager.h"
#include "core/geometry/entity.h"

namespace ov {

namespace {

Mat3 matrixOf(const AffineFunction2D& f) {
    Mat3 m;
    m.m = {{{f.xAxis.x, f.yAxis.x, f.origin.x}, {f.xAxis.y, f.yAxis.y, f.origin.y}, {0.0, 0.0, 1.0}}};
    return m;
}

}  // namespace

GeometryStore materializeResolvedGeometry(const Document& document) {
    GeometryStore resolved = document.geometry;

    std::vector<std::uint64_t> members;
    for (const std::uint64_t id : resolved.entityIds()) {
        const EntityStyle* style = resolved.styleView(id);
        if (style && (style->flags & style_flags::kComponentOnly) != 0) members.push_back(id);
    }

    // The walker has already composed an attribute value's own placement into the leaf's world function.
    document.blocks.visitResolvedLeaves(0, [&](const BlockManager::ResolvedLeaf& leaf) {
        if (!resolved.exists(leaf.entityId)) return;
        if (leaf.attributeText && leaf.attributeText->empty() && resolved.typeOf(leaf.entityId) == EntityType::Text)
            return;  // an attribute without a value draws nothing
        const std::uint64_t copy = resolved.clone(leaf.entityId, matrixOf(leaf.world));
        if (copy == 0) return;
        if (leaf.attributeText && resolved.typeOf(copy) == EntityType::Text)
            resolved.setTextContent(copy, *leaf.attributeText);
        EntityStyle style = resolved.styleOf(copy);
        style.flags = static_cast<std::uint16_t>(style.flags & ~style_flags::kComponentOnly);
        // What the definition holds on layer 0 is drawn on its reference's layer.
        style.layer = leaf.drawnLayer(style.layer, document.layers);
        resolved.setStyle(copy, style);
    });

    for (const std::uint64_t id : members) resolved.erase(id);
    return resolved;
}

}  // namespace ov
