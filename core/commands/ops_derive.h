#pragma once
// New entities derived from existing ones, the sources left as they are: division points along a curve,
// rectangular arrays and arrays along a curve (translated copies), curves blended between two curves, and
// the rectangle around a set of entities. Curves are read as point chains (entityPolyline) and measured
// along their length. Refusals are empty results; exceptions of the store's add operations pass through
// and leave what was already added.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov {

class GeometryStore;

namespace ops {

// Points at 1/count, 2/count, ... (count-1)/count of the curve's length, in the source's style; none for
// count < 2 or a chain of fewer than two points.
std::vector<std::uint64_t> divideEntity(GeometryStore& store, std::uint64_t id, int count);

// Copies of every id moved by (c * spacing.x, r * spacing.y) for each row r and column c except (0, 0),
// rows outside, columns inside, ids in input order; copies the store refuses are skipped. With sources, the
// id each copy was made from, parallel to the result.
std::vector<std::uint64_t> rectangularArray(GeometryStore& store, std::span<const std::uint64_t> ids, int rows,
                                            int columns, Vec2 spacing, std::vector<std::uint64_t>* sources = nullptr);

// Copies of every id moved from the curve's start to the stations at i/(count-1) of its length,
// i = 1..count-1 (the last one at its end); copies keep their orientation. Sources as for rectangularArray.
std::vector<std::uint64_t> arrayAlongCurve(GeometryStore& store, std::span<const std::uint64_t> ids,
                                           std::uint64_t curveId, int count,
                                           std::vector<std::uint64_t>* sources = nullptr);

// count open curves between the two, blend factors k/(count+1), each of max(points) points clamped to
// 8..256 spaced evenly along both curves' lengths, in the first curve's style. All or nothing: none when a
// blend would leave the finite range.
std::vector<std::uint64_t> tweenCurves(GeometryStore& store, std::uint64_t first, std::uint64_t second, int count);

// A closed four-corner polyline on the union of the ids' bounds (counter-clockwise from the minimum
// corner; flat boxes too); none when no id has bounds.
std::optional<std::uint64_t> boundingBoxEntity(GeometryStore& store, std::span<const std::uint64_t> ids,
                                               const EntityStyle& style);

}  // namespace ops
}  // namespace ov
