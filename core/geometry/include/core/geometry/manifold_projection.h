#pragma once
// Projection of points onto a wrap-around lattice over a reference box, with a residual per point
// that restores it: 16,777,215 steps across the box in x and 8,388,607 in y.

#include <cstdint>
#include <span>

#include "core/geometry/types.h"

namespace ov {

struct ManifoldPoint2 {
    std::uint64_t code = 0;  // bits 0-23: x lattice index, bits 24-46: y lattice index
    Vec2 residual;           // the point minus the lattice point that code names inside the box
};

struct ManifoldProjection2D {
    explicit ManifoldProjection2D(const Aabb2& box);

    // Invalid projection or non-finite point: code 0 and residual (0, 0).
    ManifoldPoint2 forwardProject(Vec2 p) const;
    // Fills the first min(points, outputs) outputs.
    void forwardProject(std::span<const Vec2> points, std::span<ManifoldPoint2> outputs) const;
    // The residual alone when the projection is not valid.
    Vec2 inverseProject(const ManifoldPoint2& q) const;
    void inverseProject(std::span<const ManifoldPoint2> points, std::span<Vec2> outputs) const;

    Vec2 origin;
    Vec2 corner;
    Vec2 size;
    Vec2 inverseSize;    // (0, 0) when not valid
    bool valid = false;  // the box has finite, positive width and height
};

}  // namespace ov
