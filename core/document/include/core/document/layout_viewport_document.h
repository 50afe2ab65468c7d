/*
 * Looks up, numbers and builds layout viewports for a document; the builders take it as const and
 * hand the viewport back, so adding it to the document is left to the caller.
 */
#pragma once
// Layout viewport functions over a whole document: its viewports, layers, entities, blocks, isolation and
// working-plane origin.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/drawing/layout_viewport.h"
#include "core/geometry/types.h"

namespace ov {

// Declaring the name is enough here because the functions only take the document by reference.
struct Document;

std::uint32_t nextLayoutViewportId(const Document& document);
// Chosen for a non-const document, so the caller can edit the viewport through the pointer; a
// const document gets the read-only overload.
LayoutViewport* findLayoutViewport(Document& document, std::string_view text);
const LayoutViewport* findLayoutViewport(const Document& document, std::string_view text);
Aabb2 layoutPaperBounds(const Document& document);
Aabb2 layoutModelBounds(const Document& document);
LayoutViewport makeRectangularLayoutViewport(const Document& document, Vec2 cornerA, Vec2 cornerB);
LayoutViewport makePolygonalLayoutViewport(const Document& document, std::span<const Vec2> points);
// Unlike the other builders, this one reports success as a bool, so the viewport comes back
// through out.
bool makeObjectLayoutViewport(const Document& document, std::uint64_t entityId, LayoutViewport& out,
                              std::string* message);
LayoutViewport makeFitLayoutViewport(const Document& document);

}  // namespace ov
