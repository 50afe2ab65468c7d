#pragma once
// Reading entities as point chains, and the arithmetic of one polyline segment (straight, or a circular arc
// given by the bulge of its first vertex) that the editing operations share. Pure functions: nothing here
// writes to a store.
//
// Segment convention: a segment runs from vertex v (point p0, bulge b) to the next point p1. With chord
// d = p1 - p0 and midpoint m, the centre is m + k * (-d.y, d.x) with k = (1 - b^2) / (4b), the sweep is
// 4 * atan(b) (positive counter-clockwise), and the segment is straight when |b| < 1e-12.

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov {

class GeometryStore;

namespace ops {

// A line's two end points, a path's or spline's stored sample points; empty for other kinds and dead ids.
std::vector<Vec2> entityPolyline(const GeometryStore& store, std::uint64_t id);

// The point at `fraction` (clamped to [0, 1]; NaN reads as 0) of the chain's length; (0, 0) for an empty
// chain.
Vec2 samplePolyline(std::span<const Vec2> points, double fraction);
// samplePolyline at each fraction, the chain's lengths summed once for all of them.
std::vector<Vec2> samplePolylineAt(std::span<const Vec2> points, std::span<const double> fractions);

// --- Segment arithmetic shared by the operations of this folder. ---

inline constexpr double kStraightBulge = 1e-12;
inline constexpr double kTwoPi = 6.283185307179586;

inline bool isStraight(double bulge) { return std::fabs(bulge) < kStraightBulge; }

struct SegmentArc {
    Vec2 centre;
    double radius = 0.0;
    double startAngle = 0.0;
    double sweep = 0.0;  // signed
};

// The circle of a bulge segment from p0 to p1 (meaningless for a straight or zero-length one).
SegmentArc segmentArc(Vec2 p0, Vec2 p1, double bulge);
// Angular position of q measured from the arc's start in its own turning direction, in [0, 2pi).
double arcAngularPosition(const SegmentArc& arc, Vec2 q);

// Points a and b lie within the tolerance of each other; squares that overflow are compared by their roots.
bool endsMeet(Vec2 a, Vec2 b, double tolerance);

// The point at parameter t of the segment from v to next.
Vec2 segmentPointAt(const PolylineVertex& v, Vec2 next, double t);
// The parameter in [0, 1] of the segment point that stands for q; empty for a zero-length chord.
std::optional<double> segmentPickFraction(const PolylineVertex& v, Vec2 next, Vec2 q);

// The bulge of the part of a segment of bulge b that spans `span` of its parameter range.
inline double pieceBulge(double bulge, double span) { return std::tan(std::atan(bulge) * span); }
// The segment's width at parameter t (linear taper).
inline double widthAt(const PolylineVertex& v, double t) { return v.startWidth + (v.endWidth - v.startWidth) * t; }

// The vertex list walked backwards: every segment keeps its shape and taper, the new last vertex carries
// no segment.
std::vector<PolylineVertex> reversedNative(std::span<const PolylineVertex> vertices);

struct LineArcCrossing {
    Vec2 point;
    double lineParam = 0.0;  // 0 at line.a, 1 at line.b, unbounded
};
// The single crossing of the line's infinite carrier with the interior of a one-segment open arc
// polyline; empty when there are none or two, or the path is not such an arc.
std::optional<LineArcCrossing> uniqueLineNativeArcCrossing(const LineRec& line, const PathRec& path);

struct ArcBoundaryHit {
    Vec2 point;
    double angle = 0.0;  // from the segment start in its turning direction, [0, 2pi)
};
// Crossings of a bulge segment's full circle with a finite line (ends with a 1e-9 allowance). Angles are
// not compared with the sweep: callers decide which hits lie on the segment.
std::vector<ArcBoundaryHit> arcBoundaryHits(const PolylineVertex& v, Vec2 next, const LineRec& line);

}  // namespace ops
}  // namespace ov
