#pragma once
// Routes along the polar grid: between two polar lattice points a chain follows the ring and then the spoke
// instead of cutting straight across. CURVE and its rubber-band preview use it.

#include <vector>

#include "core/geometry/types.h"
#include "core/interaction/grid_snap.h"

namespace ov {

// Appends the arc of radius r about centre from angle a0 to a1 (radians) the short way round, without its
// start point, every `step` radians (clamped to 1-10 degrees, at most 256 points), each on the 1e-6 lattice.
void appendPolarArc(std::vector<Vec2>& out, Vec2 centre, double r, double a0, double a1, double step);

// Appends the route from lattice point from to lattice point to: along from's ring to to's spoke, then
// radially to `to`. Either not a polar lattice point: just to's point. An empty list gets from's point first.
void appendPolarGridRoute(std::vector<Vec2>& out, const GridTopologyPoint& from, const GridTopologyPoint& to,
                          Vec2 centre, double angleOffset, double polarStepDegrees);

// A found point of the polar lattice.
bool isPolarLatticePoint(const GridTopologyPoint& p);

}  // namespace ov
