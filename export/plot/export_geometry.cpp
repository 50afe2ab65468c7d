#include "export_geometry.h"

#include <stdexcept>
#include <vector>

#include "core/document/document.h"

namespace ov {

namespace {

Mat3 matrixOf(const AffineFunction2D& f) {
    Mat3 m;
    m.m[0] = {f.xAxis.x, f.yAxis.x, f.origin.x};
    m.m[1] = {f.xAxis.y, f.yAxis.y, f.origin.y};
    return m;
}

// Adds one entity of `from` to `to` with the given style; 0 when its kind is not plotted.
std::uint64_t copyEntity(const GeometryStore& from, std::uint64_t id, GeometryStore& to, const EntityStyle& style) {
    switch (from.typeOf(id)) {
        case EntityType::Line: {
            const std::optional<LineRec> l = from.line(id);
            return l ? to.addLine(l->a, l->b, style) : 0;
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec* p = from.pathView(id);
            if (!p) return 0;
            // A spline keeps the points it is drawn through, not its exact curve.
            if (p->vertices.empty()) return to.addPath(from.pathPointSpan(id), p->closed, p->kind, style);
            return to.addPolyline(p->vertices, p->closed, style);
        }
        case EntityType::Point: {
            const std::optional<PointRec> p = from.point(id);
            return p ? to.addPoint(p->position, style) : 0;
        }
        case EntityType::Dimension: {
            const std::optional<DimensionRec> d = from.dimension(id);
            if (!d) return 0;
            const std::uint64_t copy = to.addDimension(d->p1, d->p2, d->p3, style);
            if (d->drawn || d->kind != 0) to.setDimensionDrawing(copy, d->kind, d->drawn);
            if (d->notes) to.setDimensionNotes(copy, d->notes);
            return copy;
        }
        case EntityType::Text: {
            const TextRec* t = from.textView(id);
            return t ? to.addText(t->position, t->text, t->height, t->rotation, style, t->fontName, t->multiline,
                                  t->referenceWidth, t->lineSpacing, t->alignment)
                     : 0;
        }
        case EntityType::Surface: {
            const SurfaceAppearance* look = from.surfaceAppearanceView(id);
            return to.addSurface(from.surfaceLoops(id), style, look ? *look : SurfaceAppearance{});
        }
        default: return 0;
    }
}

}  // namespace

std::uint64_t materializeResolvedLeaf(GeometryStore& target, const BlockManager::ResolvedLeaf& leaf,
                                      const LayerTable* layers) {
    if (!target.exists(leaf.entityId)) return 0;
    if (leaf.attributeText && leaf.attributeText->empty() && target.typeOf(leaf.entityId) == EntityType::Text)
        return 0;  // an attribute without a value draws nothing
    std::uint64_t copy = 0;
    try {
        copy = target.clone(leaf.entityId, matrixOf(leaf.world));
    } catch (const std::invalid_argument&) {
        return 0;  // a copy the store refuses is left out
    }
    if (copy == 0) return 0;
    if (leaf.attributeText && target.typeOf(copy) == EntityType::Text) target.setTextContent(copy, *leaf.attributeText);
    EntityStyle style = target.styleOf(copy);
    style.flags &= static_cast<std::uint16_t>(~style_flags::kComponentOnly);
    if (layers) style.layer = leaf.drawnLayer(style.layer, *layers);
    target.setStyle(copy, style);
    return copy;
}

namespace {

// The export geometry made in `work`, a copy of the document's store, keeping its ids: block references expanded
// into world copies of their leaves, the sources of block content and whatever lies on a layer that does not plot
// erased, ByLayer colour and linetype resolved. `clips`, when given, receives the clips of the copies.
void flattenForExport(GeometryStore& work, const Document& document, ExportClips* clips) {
    const BlockManager& blocks = document.blocks;
    // Counted first, so a block graph that fans out without bound is refused before anything is copied.
    std::uint64_t leaves = 0;
    blocks.visitResolvedLeaves(0, [&](const BlockManager::ResolvedLeaf&) {
        if (++leaves > kMaxExportLeaves) throw std::runtime_error("export geometry exceeds 100,000,000 block leaves");
    });

    std::vector<std::uint64_t> gone;
    gone.reserve(work.liveCount());
    for (const std::uint64_t id : work.entityIds())
        if (work.styleView(id)->flags & style_flags::kComponentOnly) gone.push_back(id);
    blocks.visitResolvedLeaves(0, [&](const BlockManager::ResolvedLeaf& leaf) {
        const std::uint64_t copy = materializeResolvedLeaf(work, leaf, &document.layers);
        if (clips && copy != 0 && !leaf.clips.empty())
            clips->emplace(copy, std::vector(leaf.clips.begin(), leaf.clips.end()));
    });
    for (const std::uint64_t id : gone) work.erase(id);
    gone.clear();

    const LayerTable& layers = document.layers;
    const std::vector<std::uint64_t> ids(work.entityIds().begin(), work.entityIds().end());
    for (const std::uint64_t id : ids) {
        const EntityStyle stored = work.styleOf(id);
        if (!layers.plottable(stored.layer)) {
            gone.push_back(id);
            continue;
        }
        EntityStyle style = stored;
        const LayerRecord* layer = layers.view(style.layer);
        if (style.flags & style_flags::kColorByLayer) style.color = layer->color;
        if (style.flags & style_flags::kLinetypeByLayer) {
            // The drawing's own linetype of that name, else the catalogue's.
            if (const std::optional<EntityLinetype> code = document.linetypes.codeOf(layer->linetype)) {
                style.linetype = *code;
                style.flags &= static_cast<std::uint16_t>(~style_flags::kLinetypeByLayer);
            }
        }
        if (!(style == stored)) work.setStyle(id, style);
    }
    for (const std::uint64_t id : gone) {
        work.erase(id);
        if (clips) clips->erase(id);
    }
}

}  // namespace

GeometryStore makeExportGeometry(const Document& document) {
    GeometryStore work = document.geometry;
    flattenForExport(work, document, nullptr);
    // Fresh ids from 1, in the order of the working store.
    GeometryStore result;
    for (const std::uint64_t id : work.entityIds()) {
        try {
            copyEntity(work, id, result, work.styleOf(id));
        } catch (const std::invalid_argument&) {
            // An entity the store refuses to hold is left out.
        }
    }
    // What a dimension draws, its colour already the layer's when it follows the layer.
    expandDimensions(result, document.dimensionStyles(), document.textFont);
    return result;
}

Document exportDocument(const Document& document, ExportClips& clips) {
    Document plotted = document;
    flattenForExport(plotted.geometry, document, &clips);
    plotted.blocks = BlockManager{};
    plotted.isolationActive = false;  // isolation is the screen's: a plot shows the whole drawing
    return plotted;
}

}  // namespace ov
