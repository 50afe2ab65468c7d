#pragma once
// Nearest points of the drawing's snap lattices: the rectangular grid of the working plane and the
// polar grid of rings and spokes around a centre. Results carry the lattice indices so callers can
// route previews along grid lines, rings and spokes.

#include <cstdint>
#include <optional>

#include "core/geometry/types.h"

namespace ov {

enum class GridTopologyKind : std::uint8_t {
    Rectangular = 0,
    Polar = 1,
};

// Frame of a rectangular lattice: origin + axisU * i * spacing + axisV * j * spacing.
struct GridTopologyBasis {
    Vec2 origin;
    Vec2 axisU{1.0, 0.0};
    Vec2 axisV{0.0, 1.0};
    double spacing = 1.0;
};

// A lattice point. Rectangular: i, j along axisU / axisV, u = i * spacing, v = j * spacing. Polar: i is
// the ring (0 = the centre), j the spoke, u the ring radius, v the spoke angle in radians from the
// lattice rotation. `point` is on the 1e-6 coordinate grid. A result that is not found is all zero.
struct GridTopologyPoint {
    GridTopologyKind kind = GridTopologyKind::Rectangular;
    std::int64_t i = 0;
    std::int64_t j = 0;
    double u = 0.0;
    double v = 0.0;
    Vec2 point;
    double spacing = 0.0;
    bool found = false;

    friend bool operator==(const GridTopologyPoint&, const GridTopologyPoint&) = default;
};

GridTopologyPoint nearestGridTopologyPoint(Vec2 p, const GridTopologyBasis& basis);

// The lattice with axes (cos r, sin r) and (-sin r, cos r); not found when the rotation is not finite.
GridTopologyPoint nearestGridTopologyPoint(Vec2 p, Vec2 origin, double rotation, double spacing);

// Rings every radialSpacing around centre, spokes every stepDegrees (0, 180] from the rotation (radians).
// Spoke indices are not wrapped and may be negative.
GridTopologyPoint nearestPolarGridTopologyPoint(Vec2 p, Vec2 centre, double rotation, double radialSpacing,
                                                double stepDegrees);

struct Document;

// The document's grid snap: not found unless snap master and grid snap are on; the polar lattice around
// polarCentre (else the working-plane origin) while polar tracking is on, else the rectangular lattice of
// the working plane. Spacings are used as stored.
GridTopologyPoint resolveGridTopologySnap(const Document& doc, Vec2 p, std::optional<Vec2> polarCentre);

}  // namespace ov
