#pragma once
// Area, centroid and second moments of regions bounded by a closed polygon or a closed chain of
// cubic pieces. The moments are those of the region with positive area whatever the orientation;
// the signed area keeps it (counter-clockwise positive). None of these throws or allocates.

#include <span>

#include "core/geometry/cubic_polynomial.h"
#include "core/geometry/types.h"

namespace ov::math {

// Every field is zero when `valid` is false.
struct BoundaryMoments2D {
    bool valid = false;
    double signedArea = 0.0;
    double area = 0.0;
    Vec2 centroid;
    double ixOrigin = 0.0;   // integral of y^2
    double iyOrigin = 0.0;   // integral of x^2
    double ixyOrigin = 0.0;  // integral of x y
    double ix = 0.0;         // about the horizontal axis through the centroid
    double iy = 0.0;         // about the vertical axis through the centroid
    double ixy = 0.0;        // product moment about the centroid
};

struct PrincipalMoments {
    bool valid = false;
    double imax = 0.0;
    double imin = 0.0;
    double angle = 0.0;  // radians
};

// Twice the signed area (the closing edge implied); 0 for fewer than 3 points.
double signedTwiceAreaFast(std::span<const Vec2> points);
// Absolute area summed in extended precision; 0 for fewer than 3 points.
double polygonAreaAccurate(std::span<const Vec2> points);
BoundaryMoments2D integratePolygonMoments(std::span<const Vec2> points);

// Each piece ends where the next starts and the last ends at the first's start, within
// max(absolute, relative * max(1, |coordinates|)) per coordinate.
bool cubicLoopContinuousClosed(std::span<const CubicPolynomial2D> pieces, double relativeTolerance,
                               double absoluteTolerance);
BoundaryMoments2D integrateCubicLoopMoments(std::span<const CubicPolynomial2D> pieces);

PrincipalMoments principalMoments(const BoundaryMoments2D& moments);

}  // namespace ov::math
