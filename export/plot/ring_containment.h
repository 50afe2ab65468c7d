#pragma once
// Strict point-in-ring test of the plot preflight's hierarchy check: a point on or within 1e-7 of an edge,
// and every point of a ring with an edge no longer than 1e-14, is not inside; otherwise crossings of a ray
// to +x decide. Edges are bucketed into horizontal bands on the first query, so rings of thousands of points
// answer from the few edges near the point, with the same result as a scan of every edge.

#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

class RingContainment {
public:
    RingContainment() = default;
    // The ring is borrowed and must outlive this object; box spans its points.
    RingContainment(std::span<const Vec2> ring, const Aabb2& box);

    bool strictlyInside(Vec2 p) const;

private:
    // False when p lies on edge i (from point i - 1 to point i); otherwise flips inside when the ray crosses it.
    bool edgeAllows(std::size_t i, Vec2 p, bool& inside) const;
    void buildBands() const;
    std::uint32_t bandOf(double y) const;

    std::span<const Vec2> ring_;
    bool containsNothing_ = true;
    double yLow_ = 0.0;
    double yHigh_ = 0.0;
    double margin_ = 0.0;
    mutable bool built_ = false;
    mutable std::uint32_t queries_ = 0;
    mutable std::uint32_t bands_ = 1;
    mutable double bandHeight_ = 0.0;
    mutable std::vector<std::uint32_t> bandStart_;  // bands_ + 1 offsets into bandEdges_
    mutable std::vector<std::uint32_t> bandEdges_;
};

}  // namespace ov
