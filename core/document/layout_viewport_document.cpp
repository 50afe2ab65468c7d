/*
 * Answers layout viewport questions for a whole document by passing the parts of it that matter to
 * overloads of the same name, which take those parts and do the work. Nothing is cached: each
 * maker measures the model bounds anew, so a new viewport is based on the geometry, layers, blocks
 * and isolation of that moment.
 */
#include "core/document/layout_viewport_document.h"

#include "core/document/document.h"

namespace ov {

std::uint32_t nextLayoutViewportId(const Document& document) { return nextLayoutViewportId(document.layoutViewports); }

LayoutViewport* findLayoutViewport(Document& document, std::string_view text) {
    return findLayoutViewport(document.layoutViewports, text);
}

const LayoutViewport* findLayoutViewport(const Document& document, std::string_view text) {
    return findLayoutViewport(document.layoutViewports, text);
}

Aabb2 layoutPaperBounds(const Document& document) {
    return layoutPaperBounds(document.geometry, document.layers, document.workingPlane.origin);
}

Aabb2 layoutModelBounds(const Document& document) {
    // The isolation flag and both isolated lists go along, so the bounds can follow an active
    // isolation; the paper bounds above take none of them.
    return layoutModelBounds(document.geometry, document.layers, document.blocks,
                             {document.isolationActive, document.isolatedEntities, document.isolatedBlockInstances});
}

LayoutViewport makeRectangularLayoutViewport(const Document& document, Vec2 cornerA, Vec2 cornerB) {
    return makeRectangularLayoutViewport(document.layoutViewports, layoutModelBounds(document), cornerA, cornerB);
}

LayoutViewport makePolygonalLayoutViewport(const Document& document, std::span<const Vec2> points) {
    return makePolygonalLayoutViewport(document.layoutViewports, layoutModelBounds(document), points);
}

bool makeObjectLayoutViewport(const Document& document, std::uint64_t entityId, LayoutViewport& out,
                              std::string* message) {
    return makeObjectLayoutViewport(document.layoutViewports, layoutModelBounds(document), document.geometry, entityId,
                                    out, message);
}

LayoutViewport makeFitLayoutViewport(const Document& document) {
    return makeFitLayoutViewport(document.layoutViewports, layoutModelBounds(document), layoutPaperBounds(document));
}

}  // namespace ov
