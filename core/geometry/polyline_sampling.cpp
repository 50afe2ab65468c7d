#include "core/geometry/polyline_sampling.h"

#include <cmath>

namespace ov {

namespace {

constexpr double kStraightBulge = 1e-12;
constexpr double kPieceSweep = 0.02181661564992912;  // 1.25 degrees in radians
constexpr int kMaxPieces = 2048;

// The pieces of a bulged segment of this sweep.
int sweepPieces(double sweep) {
    const double pieces = std::ceil(std::fabs(sweep) / kPieceSweep);
    // Written so that a NaN sweep (non-finite bulge) gives one piece instead of a bad cast.
    if (!(pieces > 1.0)) return 1;
    return pieces >= kMaxPieces ? kMaxPieces : static_cast<int>(pieces);
}

void appendArcInterior(std::vector<Vec2>& out, Vec2 a, Vec2 b, double bulge) {
    const double f = (1.0 - bulge * bulge) / (4.0 * bulge);
    const Vec2 centre{(a.x + b.x) / 2.0 - (b.y - a.y) * f, (a.y + b.y) / 2.0 + (b.x - a.x) * f};
    const double sweep = 4.0 * std::atan(bulge);
    const double start = std::atan2(a.y - centre.y, a.x - centre.x);
    const double radius = length(a - centre);
    // The sweep counts the pieces as polylineSegmentPieces does, without its arc tangent once more.
    const int n = sweepPieces(sweep);
    const double delta = sweep / n;
    for (int j = 1; j < n; ++j) {
        const double angle = start + j * delta;
        out.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
    }
}

// No fewer than samplePolyline's points, without its arc tangents: a sweep is at most 4 |bulge| and a full
// turn, and the piece more covers rounding. Room taken once rather than grown arc by arc.
std::size_t sampledAtMost(std::span<const PolylineVertex> vertices, std::size_t segments) {
    constexpr double kTurn = 6.283185307179586;
    const std::size_t turnPieces = static_cast<std::size_t>(kTurn / kPieceSweep) + 2;
    std::size_t points = 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const double sweep = 4.0 * std::fabs(vertices[i].bulge);
        if (std::fabs(vertices[i].bulge) < kStraightBulge)
            points += 1;
        else if (sweep < kTurn)
            points += static_cast<std::size_t>(std::ceil(sweep / kPieceSweep)) + 1;
        else
            points += turnPieces;
    }
    return points;
}

}  // namespace

int polylineSegmentPieces(double bulge) {
    if (std::fabs(bulge) < kStraightBulge) return 1;
    return sweepPieces(4.0 * std::atan(bulge));
}

std::vector<Vec2> samplePolyline(std::span<const PolylineVertex> vertices, bool closed) {
    std::vector<Vec2> out;
    if (vertices.empty()) return out;
    const std::size_t count = vertices.size();
    const std::size_t segments = closed ? count : count - 1;
    out.reserve(sampledAtMost(vertices, segments));
    out.push_back(vertices[0].point);
    for (std::size_t i = 0; i < segments; ++i) {
        const Vec2 a = vertices[i].point;
        const Vec2 b = vertices[(i + 1) % count].point;
        const double bulge = vertices[i].bulge;
        if (!(std::fabs(bulge) < kStraightBulge)) appendArcInterior(out, a, b, bulge);
        out.push_back(b);  // the exact end vertex, never recomputed from the arc
    }
    if (closed && out.size() > 1) out.pop_back();
    return out;
}

std::size_t samplePolylineCount(std::span<const PolylineVertex> vertices, bool closed) {
    if (vertices.empty()) return 0;
    const std::size_t count = vertices.size();
    const std::size_t segments = closed ? count : count - 1;
    std::size_t points = 1;
    for (std::size_t i = 0; i < segments; ++i)
        points += static_cast<std::size_t>(polylineSegmentPieces(vertices[i].bulge));
    return closed && points > 1 ? points - 1 : points;
}

}  // namespace ov
