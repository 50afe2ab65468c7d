/*
 * Turns a polyline with widths into filled polygons, plus plain lines where the band has no width.
 * Vertices are first flattened into samples, with arcs cut into short chords; neighbouring samples
 * then give four-cornered pieces. Joins of equal width are mitred by moving the corners of both
 * pieces. Gaps that remain are filled with triangles, so the mitring must come before any polygon
 * is written.
 */
#include "core/drawing/polyline_width_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ov {
namespace {

constexpr double kArcStep = 0.02181661564992912;  // 1.25 degrees
// The arc angle stays within a full turn, about 288 steps of 1.25 degrees, so this is an upper
// guard.
constexpr double kMaxArcSteps = 2048.0;

// The two widths differ where one segment ends at another width than the next one starts with.
struct Sample {
    Vec2 p;
    double in = 0.0;   // width with which the band arrives
    double out = 0.0;  // width with which it leaves
};

// The band between two neighbouring samples; left is the side of the direction turned 90 degrees
// counterclockwise.
struct Piece {
    Vec2 leftStart, rightStart, leftEnd, rightEnd;
};

double width(double w) { return w > 0.0 ? w : 0.0; }

double squaredDistance(Vec2 a, Vec2 b) { return dot(a - b, a - b); }

bool finiteVertex(const PolylineVertex& v) {
    return isFinite(v.point) && std::isfinite(v.bulge) && std::isfinite(v.startWidth) && std::isfinite(v.endWidth);
}

// Unit vector of v, or false when v is not longer than 1e-15.
bool unit(Vec2 v, Vec2& out) {
    const double len = length(v);
    if (!(len > 1e-15)) return false;
    out = v * (1.0 / len);
    return true;
}

}  // namespace

// Fewer than two vertices, or one value that is not finite, gives an empty mesh.
PolylineWidthMesh makePolylineWidthMesh(std::span<const PolylineVertex> vertices, bool closed) {
    PolylineWidthMesh mesh;
    const std::size_t count = vertices.size();
    if (count < 2) return mesh;
    if (!std::all_of(vertices.begin(), vertices.end(), finiteVertex)) return mesh;

    std::vector<Sample> samples;
    samples.reserve(count + 16);
    // For a closed polyline the arriving width is provisional: the closing segment overwrites it,
    // unless that segment is too short and gets skipped.
    samples.push_back({vertices[0].point, closed ? width(vertices[count - 1].endWidth) : width(vertices[0].startWidth),
                       width(vertices[0].startWidth)});

    const std::size_t segments = closed ? count : count - 1;
    for (std::size_t j = 1; j <= segments; ++j) {
        const PolylineVertex& from = vertices[j - 1];
        const PolylineVertex& to = vertices[j % count];
        const bool closing = closed && j == count;
        const Vec2 chord = to.point - from.point;
        if (!(length(chord) > 1e-12)) continue;

        std::size_t steps = 1;
        double included = 0.0, radius = 0.0, startAngle = 0.0;
        Vec2 centre;
        // The bulge is the tangent of a quarter of the arc angle. Bulge 1 gives a half circle: k =
        // 0 puts the centre on the chord's midpoint. A negative bulge flips both angle and k, so
        // the arc runs clockwise.
        if (std::fabs(from.bulge) > 1e-12) {
            included = 4.0 * std::atan(from.bulge);
            const double k = (1.0 - from.bulge * from.bulge) / (4.0 * from.bulge);
            centre = (from.point + to.point) * 0.5 + Vec2{-chord.y, chord.x} * k;
            radius = length(from.point - centre);
            startAngle = std::atan2(from.point.y - centre.y, from.point.x - centre.x);
            const double n = std::ceil(std::fabs(included) / kArcStep);
            steps = static_cast<std::size_t>(std::clamp(n, 1.0, kMaxArcSteps));
        }
        const double w0 = width(from.startWidth), w1 = width(from.endWidth);
        for (std::size_t l = 1; l <= steps; ++l) {
            const double t = static_cast<double>(l) / static_cast<double>(steps);
            const double w = w0 + (w1 - w0) * t;
            if (l < steps) {
                const double a = startAngle + included * t;
                samples.push_back({centre + Vec2{std::cos(a), std::sin(a)} * radius, w, w});
            } else if (closing) {
                // The closing segment ends on sample 0, so it adds no second sample there.
                samples[0].in = w;
            } else {
                samples.push_back({to.point, w, width(to.startWidth)});
            }
        }
    }

    const std::size_t u = samples.size();
    if (u <= 1) return mesh;
    const std::size_t p = closed ? u : u - 1;

    std::vector<Piece> pieces(p);
    for (std::size_t k = 0; k < p; ++k) {
        const Sample& a = samples[k];
        const Sample& b = samples[(k + 1) % u];
        const Vec2 d = b.p - a.p;
        const double len = length(d);
        // Coincident samples have no direction; a zero normal folds the piece onto the centre
        // line.
        const Vec2 n = len > 1e-15 ? Vec2{-d.y, d.x} * (1.0 / len) : Vec2{};
        const double hs = std::max(0.0, a.out) / 2.0, he = std::max(0.0, b.in) / 2.0;
        pieces[k] = {a.p + n * hs, a.p - n * hs, b.p + n * he, b.p - n * he};
    }

    // Join samples: every sample of a closed polyline, the inner ones of an open one.
    const std::size_t firstJoin = closed ? 0 : 1;
    const std::size_t endJoin = closed ? u : u - 1;
    for (std::size_t s = firstJoin; s < endJoin; ++s) {
        const Sample& at = samples[s];
        const double scale = std::max({at.out, at.in, 1.0});
        // Where the width jumps, no mitre can fit both bands, and the join is left to the
        // triangles below.
        if (!(std::fabs(at.in - at.out) <= 1e-9 * scale)) continue;
        // Adding p before subtracting 1 keeps the unsigned index from wrapping at s = 0.
        Piece& prev = pieces[(s + p - 1) % p];
        Piece& next = pieces[s % p];
        Vec2 e, g, m;
        if (!unit(prev.leftEnd - at.p, e) || !unit(next.leftStart - at.p, g)) continue;
        // At a full reversal the normals cancel; the zero vector makes c = 0 and the mitre is
        // refused.
        if (!unit(e + g, m)) m = Vec2{};
        const double c = dot(m, g);
        // c is the cosine of half the turn, and the mitre reaches half the width divided by c. A
        // right-angle turn at width 2 reaches about 1.41. The limit of 0.25 stops spikes longer
        // than four half widths, at turns beyond about 151 degrees.
        if (!(c >= 0.25)) continue;
        const Vec2 w = m * ((at.out / 2.0) / c);
        prev.leftEnd = next.leftStart = at.p + w;
        prev.rightEnd = next.rightStart = at.p - w;
    }

    mesh.polygons.reserve(p + 2 * (endJoin - firstJoin));
    for (std::size_t k = 0; k < p; ++k) {
        const Piece& q = pieces[k];
        // Both ends must be without width; a band tapering to a point at one end stays a polygon.
        if (squaredDistance(q.leftStart, q.rightStart) <= 1e-24 && squaredDistance(q.leftEnd, q.rightEnd) <= 1e-24)
            mesh.lines.push_back({samples[k].p, samples[(k + 1) % u].p});
        else
            mesh.polygons.push_back({q.leftStart, q.leftEnd, q.rightEnd, q.rightStart});
    }
    for (std::size_t s = firstJoin; s < endJoin; ++s) {
        const Sample& at = samples[s];
        if (!(at.in > 0.0 || at.out > 0.0)) continue;
        const Piece& prev = pieces[(s + p - 1) % p];
        const Piece& next = pieces[s % p];
        // Mitred corners coincide and add nothing. Elsewhere the triangle repeats the centre point
        // as its fourth corner.
        if (length(prev.leftEnd - next.leftStart) > 1e-10)
            mesh.polygons.push_back({at.p, prev.leftEnd, next.leftStart, at.p});
        if (length(prev.rightEnd - next.rightStart) > 1e-10)
            mesh.polygons.push_back({at.p, prev.rightEnd, next.rightStart, at.p});
    }
    return mesh;
}

}  // namespace ov
