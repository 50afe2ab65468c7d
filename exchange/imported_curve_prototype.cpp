/*
 * Turns one loose curve into a block member with a single placed instance, changing the geometry
 * store first and the block manager after it. The order matters: the definition must exist before
 * the curve can join it, and its bounds are refreshed once the curve is in.
 */
#include "exchange/imported_curve_prototype.h"

#include "core/document/document.h"
#include "core/drawing/block_manager.h"
#include "core/geometry/entity.h"
#include "core/geometry/geometry_store.h"

namespace ov {

std::optional<std::pair<std::uint32_t, std::uint64_t>> preserveImportedCurveAsPrototype(Document& document,
                                                                                        std::uint64_t entityId,
                                                                                        std::string_view prefix,
                                                                                        std::string label) {
    GeometryStore& store = document.geometry;
    if (entityId == 0 || !store.exists(entityId) || store.typeOf(entityId) != EntityType::Curve) return std::nullopt;

    EntityStyle style = store.styleOf(entityId);
    // Added to the flags already there, so those set at import, such as kPlotStyleMappingOff,
    // survive.
    style.flags |= style_flags::kComponentOnly;
    if (!store.setStyle(entityId, style)) return std::nullopt;

    const std::string p = prefix.empty() ? std::string("IMPORT") : std::string(prefix);
    BlockManager& blocks = document.blocks;
    // The entity id tells the names apart: prefix "PDF_AI" and entity 42 give "PDF_AI_CURVE_42".
    const std::uint32_t definitionId = blocks.defineEmpty(p + "_CURVE_" + std::to_string(entityId), label, Vec2{0, 0});
    if (definitionId == 0) return std::nullopt;
    if (blocks.addEntityComponent(definitionId, entityId, p + "_CURVE_SOURCE", label) == 0) return std::nullopt;
    if (!blocks.refreshBounds(definitionId, store)) return std::nullopt;
    // The last use of the label, so only here may it be moved.
    const std::uint64_t instanceId = blocks.instantiate(definitionId, AffineFunction2D{}, 0, 0, std::move(label));
    if (instanceId == 0) return std::nullopt;
    return std::make_pair(definitionId, instanceId);
}

}  // namespace ov
