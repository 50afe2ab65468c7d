#pragma once
// The brute-force check of hidden-line results: a ray cast from a point of an edge against every face, with
// a tolerance band in which the answer is left open (points on a face's side or in its plane).

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/geometry/hidden_line.h"

namespace ov::testing {

enum class Seen { Visible, Hidden, Unsure };

// Hidden when some face covers the point by more than tol in x/y and lies in front of it by more than tol.
inline Seen oracleSeen(const make2d::CameraPoint& p, const std::vector<make2d::Face>& faces, double tol) {
    bool unsure = false;
    for (const make2d::Face& f : faces) {
        const make2d::CameraPoint* c[3] = {&f.a, &f.b, &f.c};
        const double s = f.area2 > 0 ? 1.0 : -1.0;
        double inside = 1e300;
        for (int k = 0; k < 3; ++k) {
            const make2d::CameraPoint& v = *c[k];
            const make2d::CameraPoint& w = *c[(k + 1) % 3];
            const double ex = w.x - v.x;
            const double ey = w.y - v.y;
            inside = std::min(inside, s * (ex * (p.y - v.y) - ey * (p.x - v.x)) / std::hypot(ex, ey));
        }
        if (inside < -tol) continue;
        const double wa = ((f.c.x - f.b.x) * (p.y - f.b.y) - (f.c.y - f.b.y) * (p.x - f.b.x)) / f.area2;
        const double wb = ((f.a.x - f.c.x) * (p.y - f.c.y) - (f.a.y - f.c.y) * (p.x - f.c.x)) / f.area2;
        const double gap = wa * f.a.depth + wb * f.b.depth + (1 - wa - wb) * f.c.depth - p.depth;
        if (gap < -tol) continue;
        if (std::fabs(gap) <= tol && inside <= tol) continue;  // the edge lies on the face's own side
        if (inside > tol && gap > tol) return Seen::Hidden;
        unsure = true;
    }
    return unsure ? Seen::Unsure : Seen::Visible;
}

inline make2d::CameraPoint edgePoint(const make2d::Edge& e, double t) {
    return {e.a.x + t * (e.b.x - e.a.x), e.a.y + t * (e.b.y - e.a.y), e.a.depth + t * (e.b.depth - e.a.depth)};
}

}  // namespace ov::testing
