#pragma once
// Readers that turn one DXF curve record (or an old POLYLINE with its VERTEX records) into points or exact
// spline data in drawing millimetres. Every reader multiplies coordinates and lengths by `scale`; angles,
// bulges, knots and weights are not scaled. Point readers append to `out`; out flags are written before the
// geometry is examined. None throws for bad input.

#include <optional>
#include <string>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"
#include "import/dxf/dxf_records.h"

namespace ov {

// One straight segment (|bulge| < 1e-12) or circular arc from a to b; the arc is counter-clockwise for a
// positive bulge, in pieces of at most 2.5 degrees, at least 8. Appends a first when points is empty; ends
// closer than 1e-12 add nothing more.
void appendBulgeSegment(std::vector<Vec2>& points, Vec2 a, Vec2 b, double bulge);

// LWPOLYLINE: vertices (10/20, bulges 42), closed = group 70 bit 1, mapped through the OCS with elevation 38.
// False with fewer than 2 vertices or output points.
bool parseLwPolyline(const EntityRecord& record, double scale, std::vector<Vec2>& out, bool& closed);
// The number of points parseLwPolyline gives for the record (fewer than 2 where it fails), with closed set,
// without sampling its arcs; empty when its coordinates are too large to be sure that every point is finite.
std::optional<std::size_t> lwPolylinePointCount(const EntityRecord& record, double scale, bool& closed);

// POLYLINE at span.begin with its VERTEX records. Meshes fail with *error = "POLYLINE mesh/polyface topology
// is not a simple path"; a 3D polyline (flag 8) gives its vertices as they are.
bool parseLegacyPolyline(const std::vector<EntityRecord>& records, RecordSpan span, double scale,
                         std::vector<Vec2>& out, bool& closed, std::string* error);

// MLINE: one point list per element line (vertex + miter * the element's first parameter); lists with fewer
// than 2 points are dropped. closed = group 71 bit 2.
bool parseMLine(const EntityRecord& record, double scale, std::vector<std::vector<Vec2>>& out, bool& closed);

// SPLINE as exact data when ov::nurbs::valid accepts it (degree 71, closed from 70 bit 1, control points
// 10/20, knots 40, weights 41 or all 1).
std::optional<SplineData> readCanonicalSpline(const EntityRecord& record, double scale);

// SPLINE sampled: on its control net when it has at least degree + 1 control points (exact = true), else its
// fit points. A degree above 256, or knots that are not non-decreasing or leave an empty domain, give false.
bool splinePoints(const EntityRecord& record, double scale, std::vector<Vec2>& out, bool& exact);

// A HELIX's spline part: its pairs before the AcDbHelix subclass (whose axis and start points would read as
// control points), so the spline readers take it as the SPLINE it is.
EntityRecord helixSpline(const EntityRecord& record);

// SOLID and TRACE: corners 1, 2, 4, 3 (corner 4 defaults to corner 3) in world x and y through the OCS at the
// elevation, repeated neighbours and a closing repeat dropped.
std::vector<Vec2> solidOutline(const EntityRecord& record, double scale);

// LEADER: its vertices (10/20) in order.
std::vector<Vec2> leaderPoints(const EntityRecord& record, double scale);

// SPLINE given by its fit points (11/21) alone, as the cubic through them with the start and end tangents of
// 12/22 and 13/23 (ov::nurbs::interpolateFitPoints); nothing when fewer than two distinct points are given.
std::optional<SplineData> readFitSpline(const EntityRecord& record, double scale);

}  // namespace ov
