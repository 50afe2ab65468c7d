#pragma once
// Measuring staged entities without decoding them and placing block definitions without expanding them;
// shared by the semantic store's creation, traversals, searches and report, open to the library's tests.

#include <utility>

#include "core/geometry/types.h"
#include "import/dwg/staged_model.h"

namespace ov {

// The box of a box under a map; empty stays empty.
Aabb2 transformedBounds(const Aabb2& box, const AffineFunction2D& map);

// The world box of array cell (column, row) of an INSERT under parent, its visible attribute texts included.
Aabb2 placedInsertBounds(const DwgStagedEntity& insert, const Aabb2& definitionBounds, Vec2 base,
                         const AffineFunction2D& parent, int column, int row);

// An entity's own box in its owner's coordinates; empty for INSERTs and kinds without geometry.
Aabb2 stagedLocalBounds(const DwgStagedEntity& entity);

// Whether an INSERT's clip boundary clips what it places: enabled, with a polygon of three or more points.
inline bool stagedClipApplies(const ClipRegion& clip) { return clip.state != 0 && clip.points.size() > 2; }

// Moves an arc's end angle past its start by whole turns, to at most one turn past it; finite angles only,
// an end already past the start stays. Computed rather than stepped, so that the far-off angles of a damaged
// drawing cannot stall; when the angles are too large for one turn to show, both are first reduced to a turn.
void normalizeArcAngles(double& start, double& end);

// Grows box by the circular arc from start through the signed sweep (radians).
void includeCircularArcBounds(Aabb2& box, Vec2 centre, double radius, double start, double sweep);

// The cells (first, last) of a one-dimensional array that can meet query; first > last when none.
std::pair<int, int> projectedRange1D(const Aabb2& query, const Aabb2& cellBox, Vec2 cellCentre, Vec2 step, int count);

}  // namespace ov
