#pragma once
// 2.5D shadows of the sun study: every edge of a drawn object is taken as a vertical wall of the height the
// drawing stores for the object (or for the block instance holding it), and its shadow on the ground is the
// quadrilateral between the edge and the edge moved away from the sun by the shadow length.

#include <array>
#include <cstdint>
#include <vector>

#include "core/geometry/types.h"

namespace ov {
struct Document;
}

namespace ov::compute::solar25d {

struct ShadowQuad {
    std::array<Vec2, 4> corners;   // p0, p1, p1 + d, p0 + d
    std::uint64_t entityId = 0;    // the entity whose edge cast the shadow
    std::uint64_t instanceId = 0;  // the block instance whose height was used; 0 for the entity's own
};

// Azimuth in degrees clockwise from the drawing's north (+Y), elevation in degrees above the horizon; a sun
// at or below 0.5 degrees casts nothing. With a clip box only shadows that meet it are kept. Never more than
// `limit` quadrilaterals.
std::vector<ShadowQuad> project(const Document& document, double azimuth, double elevation, const Aabb2* clip,
                                std::uint64_t limit);

}  // namespace ov::compute::solar25d
