#pragma once
// The object coordinate system of a DXF entity, built from its extrusion direction (groups 210/220/230) by the
// arbitrary-axis rule. Readers keep the world x and y of mapped points: entities whose extrusion is not +Z
// are projected onto the world XY plane.

#include "core/geometry/types.h"
#include "import/dxf/dxf_records.h"

namespace ov {

struct OcsBasis3 {
    Vec3 xAxis{1, 0, 0};
    Vec3 yAxis{0, 1, 0};
    Vec3 normal{0, 0, 1};

    // x * xAxis + y * yAxis + z * normal, its world x and y.
    Vec2 toWorld(double x, double y, double z) const {
        return {x * xAxis.x + y * yAxis.x + z * normal.x, x * xAxis.y + y * yAxis.y + z * normal.y};
    }
};

// A zero (or missing) extrusion gives the world basis.
OcsBasis3 ocsBasis(const EntityRecord& record);

// True when the basis is the world basis to 1e-12 (the z parts of the two axes are not looked at).
bool defaultPlanarOcsBasis(const OcsBasis3& basis);

}  // namespace ov
