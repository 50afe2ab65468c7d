#include "core/document/document.h"

#include <algorithm>
#include <cmath>

#include "core/drawing/instance_isolation.h"

namespace ov {

void Document::clearSelection() {
    selectedEntities.clear();
    selectedBlockInstances.clear();
    selectedImported.clear();
    forgetCommandSelection();
}

EntityStyle Document::currentEntityStyle() const {
    EntityStyle style = layers.currentStyle();
    style.linetypeScale = std::isfinite(celtscale) && celtscale > 1e-12 ? static_cast<float>(celtscale) : 1.0f;
    return style;
}

DimensionStyle Document::dimensionStyle() const {
    DimensionStyle s;
    s.textHeight = dimTextHeight;
    s.arrowSize = dimArrowSize;
    s.archTick = dimArchTick;
    s.tickSize = dimTickSize;
    s.tickAngleDeg = dimTickAngle;
    s.extOffset = dimExtOffset;
    s.extOverrun = dimExtOverrun;
    s.precision = dimPrecision;
    return s;
}

bool Document::beginExtraGridPrecision() {
    if (extraGridPrecisionActive || blockEditStack.empty() || blockEditStack.back() == 0) return false;
    savedSnapMaster = snapMaster;
    savedGridSnap = gridSnap;
    savedSnapSpacing = snapSpacing;
    extraGridPrecisionActive = true;
    snapSpacing = 0.0001;
    snapMaster = gridSnap = true;
    return true;
}

bool Document::endExtraGridPrecision() {
    if (!extraGridPrecisionActive) return false;
    extraGridPrecisionActive = false;
    snapMaster = savedSnapMaster;
    gridSnap = savedGridSnap;
    snapSpacing = std::min(std::max(savedSnapSpacing, 1.0), 1000000000.0);
    return true;
}

bool Document::blockInstanceVisible(std::uint64_t instanceId) const {
    if (!isolationActive) return true;
    return isolationAdmitsInstance(blocks, isolatedBlockInstances, instanceId);
}

bool Document::entitySelectable(std::uint64_t entityId) const {
    const EntityStyle* style = geometry.styleView(entityId);
    if (!style || (style->flags & style_flags::kComponentOnly)) return false;
    const LayerRecord* layer = layers.view(style->layer);
    if (!layer || !layer->on || layer->frozen) return false;
    if (!isolationActive) return true;
    return std::find(isolatedEntities.begin(), isolatedEntities.end(), entityId) != isolatedEntities.end();
}

bool Document::entityEditable(std::uint64_t entityId) const {
    const EntityStyle* style = geometry.styleView(entityId);
    if (!style) return false;
    const LayerRecord* layer = layers.view(style->layer);
    bool prototypeLocked = false;
    if ((style->flags & style_flags::kComponentOnly) && !blockEditStack.empty() && blockEditStack.back() != 0)
        prototypeLocked = blocks.prototypeEffectivelyLocked(blockEditStack.back(), entityId);
    if (!layer || !layer->on || layer->frozen || layer->locked) return false;
    return (style->flags & style_flags::kLocked) == 0 && !prototypeLocked;
}

}  // namespace ov
