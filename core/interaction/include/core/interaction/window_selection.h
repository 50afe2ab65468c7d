#pragma once
// Rectangle selection. A window takes what lies wholly inside the box, a crossing what touches it (edges and
// corners count). Over native entities alone, over everything a user can select (native entities, edited
// block components, block instances, reference placements, imported objects), and over imported objects.
// Read-only.

#include <cstdint>
#include <vector>

#include "core/document/document_state.h"
#include "core/geometry/types.h"
#include "core/interaction/selection_hits.h"

namespace ov {

struct Document;

// False when either box is empty; otherwise inner lies inside outer, edges included.
bool boundsFullyInside(const Aabb2& inner, const Aabb2& outer);

std::vector<std::uint64_t> selectByBounds(const Document& document, const Aabb2& window, bool crossing);
LogicalSelectionHits selectLogicalByBounds(const Document& document, const Aabb2& window, bool crossing);
std::vector<DwgSemanticSelectionRef> selectSemanticByBounds(const Document& document, const Aabb2& window,
                                                            bool crossing);

}  // namespace ov
