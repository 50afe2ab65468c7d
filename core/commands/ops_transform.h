#pragma once
// Moving, rotating, scaling and mirroring entities in place, and the transformed copy that the array
// operations place. Angles are radians, counter-clockwise.

#include <cstdint>
#include <optional>
#include <span>

#include "core/geometry/types.h"

namespace ov {

class GeometryStore;

namespace ops {

// The matrices of the in-place operations.
Mat3 translationBy(Vec2 displacement);
Mat3 rotationAbout(Vec2 centre, double angle);
Mat3 scalingAbout(Vec2 centre, double factor);
// Reflection in the line through a and b; empty when the two points are closer than 1e-15.
std::optional<Mat3> reflectionIn(Vec2 a, Vec2 b);

// Each id goes to the store's transform; ids that name no live entity are ignored by the store.
void move(GeometryStore& store, std::span<const std::uint64_t> ids, Vec2 displacement);
void rotate(GeometryStore& store, std::span<const std::uint64_t> ids, Vec2 centre, double angle);
// The factor is not validated: zero and negative factors reach the store.
void scale(GeometryStore& store, std::span<const std::uint64_t> ids, Vec2 centre, double factor);
// False, with nothing changed, for a degenerate axis; otherwise every live id is reflected.
bool mirror(GeometryStore& store, std::span<const std::uint64_t> ids, Vec2 a, Vec2 b);

// A new entity that copies the source mapped by m, in the source's style; 0 for a missing source, an
// unsupported kind or a copy that would leave the finite range. Unlike the store's clone, a text keeps its height and
// rotation, a spline becomes a curve of its mapped samples and an arc polyline under a non-similarity keeps only mapped
// samples. Used by the array operations; exceptions of the store's add operations pass through.
std::uint64_t cloneEntity(GeometryStore& store, std::uint64_t id, const Mat3& m);

}  // namespace ops
}  // namespace ov
