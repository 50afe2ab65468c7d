#pragma once
// Splitting a line, polyline or curve in two at a picked point, joining lines and open polylines whose ends
// meet into one open polyline, and the end of a line that LINE continues from. Split and join replace
// their inputs: the results have new ids in the source's style (join: the first id's style).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

class GeometryStore;

namespace ops {

// The two new ids (first piece, second piece), or an empty list when the pick gives no split (an end,
// a closed path, another kind).
std::vector<std::uint64_t> splitEntityAtPoint(GeometryStore& store, std::uint64_t id, Vec2 pick);

// The joined polyline's id; none unless every id is a distinct live line or open path and each pass finds
// exactly one piece that meets an end of the chain within the tolerance.
std::optional<std::uint64_t> joinEntities(GeometryStore& store, std::span<const std::uint64_t> ids, double tolerance);

// The end point of a line nearer the point (the start on a tie); none for other kinds.
std::optional<Vec2> lineContinuationAnchor(const GeometryStore& store, std::uint64_t lineId, Vec2 point);

}  // namespace ops
}  // namespace ov
