/*
 * Answers questions about the document's current styles and about which entities can be seen,
 * selected or edited, and switches a finer grid on and off. The active dimension style is kept as
 * separate settings and assembled on demand, while other named styles sit in a list. Selection and
 * editing tests combine entity flags with layer state, then add isolation or the block being
 * edited.
 */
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
    // Zero, negative, tiny or non-finite scales fall back to 1.
    style.linetypeScale = std::isfinite(celtscale) && celtscale > 1e-12 ? static_cast<float>(celtscale) : 1.0f;
    return style;
}

namespace {

// Each dimension setting of the document with the style member it is.
template <class Doc, class Style, class F>
void pairDimensionSettings(Doc& d, Style& s, F f) {
    // One list serves both directions: dimensionStyle copies settings into members and
    // setDimensionStyle does the reverse, so a pair added here reaches both.
    f(d.dimTextHeight, s.textHeight);
    f(d.dimArrowSize, s.arrowSize);
    f(d.dimArchTick, s.archTick);
    f(d.dimTickSize, s.tickSize);
    f(d.dimTickAngle, s.tickAngleDeg);
    f(d.dimExtOffset, s.extOffset);
    f(d.dimExtOverrun, s.extOverrun);
    f(d.dimPrecision, s.precision);
    f(d.dimTextGap, s.textGap);
    f(d.dimLineColor, s.lineColor);
    f(d.dimExtColor, s.extColor);
    f(d.dimTextColor, s.textColor);
}

}  // namespace

DimensionStyle Document::dimensionStyle() const {
    DimensionStyle s;
    pairDimensionSettings(*this, s, [](const auto& setting, auto& member) { member = setting; });
    return s;
}

DimensionStyle Document::dimensionStyleOf(const DimensionRec& d) const {
    // The active style's own name, an empty name and a name that is not found all lead to the
    // document's current settings.
    if (d.notes && !d.notes->styleName.empty() && d.notes->styleName != dimStyleName)
        if (const NamedDimensionStyle* s = findDimensionStyle(otherDimensionStyles, d.notes->styleName))
            return s->style;
    return dimensionStyle();
}

std::vector<NamedDimensionStyle> Document::dimensionStyles() const {
    // The active style goes in first, so it wins over a listed style of the same name. With no
    // active name and "Standard" and "A" in the list, the result is "Standard" from the current
    // settings, then "A".
    std::vector<NamedDimensionStyle> styles{{dimStyleName.empty() ? "Standard" : dimStyleName, dimensionStyle()}};
    for (const NamedDimensionStyle& s : otherDimensionStyles)
        if (!s.name.empty() && !findDimensionStyle(styles, s.name)) styles.push_back(s);
    return styles;
}

void Document::setDimensionStyle(const DimensionStyle& s) {
    pairDimensionSettings(*this, s, [](auto& setting, const auto& member) { setting = member; });
}

bool Document::beginExtraGridPrecision() {
    // A second begin is refused because it would overwrite the saved settings with the temporary
    // ones. A block must be under edit; a 0 on top of the stack counts as none.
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
    // Without a matching begin the saved values mean nothing, so the current settings are left
    // alone.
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
    // An entity without a style, or one marked as component only, cannot be selected by itself.
    if (!style || (style->flags & style_flags::kComponentOnly)) return false;
    const LayerRecord* layer = layers.view(style->layer);
    if (!layer || !layer->on || layer->frozen) return false;
    // A locked layer does not prevent selection; only entityEditable tests for it.
    if (!isolationActive) return true;
    return std::find(isolatedEntities.begin(), isolatedEntities.end(), entityId) != isolatedEntities.end();
}

bool Document::entityEditable(std::uint64_t entityId) const {
    const EntityStyle* style = geometry.styleView(entityId);
    if (!style) return false;
    const LayerRecord* layer = layers.view(style->layer);
    // The block's own lock matters only for a component-only entity while a block is being edited.
    // Isolation plays no part in this method, unlike in entitySelectable.
    bool prototypeLocked = false;
    if ((style->flags & style_flags::kComponentOnly) && !blockEditStack.empty() && blockEditStack.back() != 0)
        prototypeLocked = blocks.prototypeEffectivelyLocked(blockEditStack.back(), entityId);
    if (!layer || !layer->on || layer->frozen || layer->locked) return false;
    return (style->flags & style_flags::kLocked) == 0 && !prototypeLocked;
}

}  // namespace ov
