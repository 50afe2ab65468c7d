// Adding entities: validation, snapping to the 1e-6 grid, id registration.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/geometry/geometry_store.h"
#include "core/geometry/legacy_text.h"
#include "core/geometry/nurbs.h"
#include "core/geometry/orvaround.h"
#include "core/geometry/polyline_sampling.h"
#include "finite_values.h"

namespace ov {

namespace {

using store_detail::allFinite;
using store_detail::requireFinite;

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

double snap(double v) { return orvaround::canonical(v, 1e-6); }
Vec2 snap(Vec2 p) { return {snap(p.x), snap(p.y)}; }

const char* tooManyRecords(EntityType kind) {
    switch (kind) {
        case EntityType::Line: return "too many line records";
        case EntityType::Polyline:
        case EntityType::Curve: return "too many path records";
        case EntityType::Point: return "too many point records";
        case EntityType::Dimension: return "too many dimension records";
        case EntityType::Text: return "too many text records";
        case EntityType::Surface: return "too many surface records";
        case EntityType::None: break;
    }
    return "too many records";
}

void checkIndex(std::size_t index, EntityType kind) {
    if (index > kU32Max) throw std::length_error(tooManyRecords(kind));
}

// Sample count of a spline: H + 1 points.
std::size_t splineSegments(const SplineData& s) {
    const std::size_t p = static_cast<std::size_t>(s.degree);
    const std::size_t n = s.controlPoints.size();
    std::size_t spans = 0;
    for (std::size_t i = p; i < n; ++i)
        if (s.knots[i] < s.knots[i + 1]) ++spans;
    return std::min({std::size_t{16000000} / (p * p), std::size_t{16384}, std::max<std::size_t>(48, 24 * spans)});
}

// A degree-2 knot vector that is a chain of rational quadratic Bezier arcs: clamped ends, every interior knot
// doubled, every segment non-empty. Returns the segment breaks, or nothing.
std::optional<std::vector<double>> quadraticChainBreaks(const SplineData& s) {
    const auto& k = s.knots;
    const std::size_t n = s.controlPoints.size();
    if (s.degree != 2 || n % 2 == 0 || k.size() != n + 3) return std::nullopt;
    if (k[0] != k[1] || k[1] != k[2] || k[n] != k[n + 1] || k[n + 1] != k[n + 2]) return std::nullopt;
    std::vector<double> breaks{k[0]};
    for (std::size_t i = 3; i < n; i += 2) {
        if (k[i] != k[i + 1]) return std::nullopt;
        breaks.push_back(k[i]);
    }
    breaks.push_back(k[n]);
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i)
        if (!(breaks[i] < breaks[i + 1])) return std::nullopt;
    return breaks;
}

Vec2 evaluateQuadraticChain(const SplineData& s, const std::vector<double>& breaks, double u) {
    const std::size_t segments = breaks.size() - 1;
    // The segment whose interval holds u (the last one for the domain end).
    std::size_t seg = static_cast<std::size_t>(std::upper_bound(breaks.begin(), breaks.end(), u) - breaks.begin());
    seg = seg == 0 ? 0 : std::min(seg - 1, segments - 1);
    const double t = std::clamp((u - breaks[seg]) / (breaks[seg + 1] - breaks[seg]), 0.0, 1.0);
    const double b0 = (1 - t) * (1 - t), b1 = 2 * t * (1 - t), b2 = t * t;
    const Vec2 p0 = s.controlPoints[2 * seg], p1 = s.controlPoints[2 * seg + 1], p2 = s.controlPoints[2 * seg + 2];
    const double w0 = b0 * s.weights[2 * seg], w1 = b1 * s.weights[2 * seg + 1], w2 = b2 * s.weights[2 * seg + 2];
    const double w = w0 + w1 + w2;
    return {(w0 * p0.x + w1 * p1.x + w2 * p2.x) / w, (w0 * p0.y + w1 * p1.y + w2 * p2.y) / w};
}

}  // namespace

std::uint64_t GeometryStore::registerRecord(std::uint64_t id, EntityType kind, std::size_t index) {
    refs.assign(id, Ref{kind, static_cast<std::uint32_t>(index)});
    sortedIdsStale = true;
    markSpatialEntityDirty(id);
    bumpRevision();
    return id;
}

std::uint32_t GeometryStore::appendToPointArena(std::span<const Vec2> pts) {
    const std::size_t first = pointArena.size();
    pointArena.resize(first + pts.size());  // grows geometrically, unlike an exact reserve
    std::transform(pts.begin(), pts.end(), pointArena.begin() + static_cast<std::ptrdiff_t>(first),
                   [](Vec2 p) { return snap(p); });
    return static_cast<std::uint32_t>(first);
}

std::uint64_t GeometryStore::addLine(Vec2 a, Vec2 b, const EntityStyle& style) {
    requireFinite(isFinite(a) && isFinite(b));
    const std::uint64_t id = allocateId();
    checkIndex(lines.size(), EntityType::Line);
    lines.push_back(LineRec{id, snap(a), snap(b), style, true});
    return registerRecord(id, EntityType::Line, lines.size() - 1);
}

std::uint64_t GeometryStore::addPoint(Vec2 position, const EntityStyle& style) {
    requireFinite(isFinite(position));
    const std::uint64_t id = allocateId();
    checkIndex(points.size(), EntityType::Point);
    points.push_back(PointRec{id, snap(position), style, true});
    return registerRecord(id, EntityType::Point, points.size() - 1);
}

std::uint64_t GeometryStore::addDimension(Vec2 p1, Vec2 p2, Vec2 p3, const EntityStyle& style) {
    requireFinite(isFinite(p1) && isFinite(p2) && isFinite(p3));
    const std::uint64_t id = allocateId();
    checkIndex(dimensions.size(), EntityType::Dimension);
    dimensions.push_back(DimensionRec{id, snap(p1), snap(p2), snap(p3), style, true});
    return registerRecord(id, EntityType::Dimension, dimensions.size() - 1);
}

std::uint64_t GeometryStore::addPath(std::span<const Vec2> pts, bool closed, EntityType kind,
                                     const EntityStyle& style) {
    if (kind != EntityType::Polyline && kind != EntityType::Curve)
        throw std::invalid_argument("addPath requires Polyline or Curve");
    if (pts.empty()) throw std::invalid_argument("path requires at least one point");
    requireFinite(allFinite(pts));
    if (pointArena.size() + pts.size() > kU32Max) throw std::length_error("shared point arena exceeds 32-bit range");
    const std::uint64_t id = allocateId();
    if (pointArena.size() > kU32Max) throw std::length_error("point arena offset overflow");
    if (pts.size() > kU32Max) throw std::length_error("path point count overflow");
    checkIndex(paths.size(), EntityType::Polyline);
    PathRec rec;
    rec.id = id;
    rec.kind = kind;
    rec.firstPoint = appendToPointArena(pts);
    rec.pointCount = static_cast<std::uint32_t>(pts.size());
    rec.style = style;
    rec.closed = closed;
    rec.alive = true;
    paths.push_back(std::move(rec));
    return registerRecord(id, kind, paths.size() - 1);
}

std::uint64_t GeometryStore::addPolyline(std::span<const PolylineVertex> vertices, bool closed,
                                         const EntityStyle& style) {
    const std::size_t n = vertices.size();
    if (n < 2 || (n == 2 && closed)) throw std::invalid_argument("polyline has too few vertices");
    for (std::size_t i = 0; i < n; ++i) {
        const PolylineVertex& v = vertices[i];
        if (!isFinite(v.point) || !std::isfinite(v.bulge) || std::fabs(v.bulge) > 1e6 || !std::isfinite(v.startWidth) ||
            !std::isfinite(v.endWidth) || v.startWidth < 0 || v.endWidth < 0)
            throw std::invalid_argument("invalid polyline vertex");
        if ((i + 1 < n || closed) && !(length(vertices[(i + 1) % n].point - v.point) > 1e-9))
            throw std::invalid_argument("degenerate polyline segment");
    }
    const std::vector<Vec2> samples = samplePolyline(vertices, closed);
    const std::uint64_t id = addPath(samples, closed, EntityType::Polyline, style);
    paths.back().vertices.assign(vertices.begin(), vertices.end());
    return id;
}

std::uint64_t GeometryStore::addSpline(const SplineData& s, const EntityStyle& style) {
    if (!nurbs::valid(s)) throw std::invalid_argument("invalid native SPLINE data");
    const std::size_t segments = splineSegments(s);
    const double t0 = s.knots[static_cast<std::size_t>(s.degree)];
    const double t1 = s.knots[s.controlPoints.size()];
    const auto chain = quadraticChainBreaks(s);
    std::vector<Vec2> pts;
    pts.reserve(segments + 1);
    for (std::size_t i = 0; i <= segments; ++i) {
        const double u = i == segments ? t1 : t0 + (t1 - t0) * static_cast<double>(i) / static_cast<double>(segments);
        pts.push_back(chain ? evaluateQuadraticChain(s, *chain, u) : nurbs::evaluate(s, u));
    }
    const std::uint64_t id = addPath(pts, s.closed, EntityType::Curve, style);
    paths.back().spline = s;
    return id;
}

std::uint64_t GeometryStore::addText(Vec2 position, const std::string& text, double height, double rotation,
                                     const EntityStyle& style, const std::string& fontName, bool multiline,
                                     double referenceWidth, double lineSpacing) {
    std::string decoded = decodeCadLegacyText(text);
    if (decoded.empty() && (style.flags & style_flags::kComponentOnly) == 0)
        throw std::invalid_argument("text entity requires non-empty text");
    if (!(height > 0)) throw std::invalid_argument("text height must be positive");
    requireFinite(isFinite(position) && std::isfinite(height) && std::isfinite(rotation) &&
                  !std::isinf(referenceWidth));
    const std::uint64_t id = allocateId();
    checkIndex(texts.size(), EntityType::Text);
    TextRec rec;
    rec.id = id;
    rec.position = snap(position);
    rec.height = height;
    rec.rotation = orvaround::canonical(rotation, 1e-12);
    rec.style = style;
    rec.text = std::move(decoded);
    rec.fontName = fontName;
    rec.multiline = multiline;
    rec.referenceWidth = std::fmax(referenceWidth, 0.0);  // fmax drops a NaN
    rec.lineSpacing = std::fmin(std::fmax(lineSpacing, 0.5), 4.0);
    rec.alive = true;
    texts.push_back(std::move(rec));
    return registerRecord(id, EntityType::Text, texts.size() - 1);
}

std::uint64_t GeometryStore::addSurface(const std::vector<std::vector<Vec2>>& loops, const EntityStyle& style,
                                        SurfaceAppearance appearance) {
    if (loops.empty() || loops[0].size() < 3)
        throw std::invalid_argument("surface requires an outer loop with >=3 points");
    if (loopArena.size() + loops.size() > kU32Max) throw std::length_error("surface loop arena exceeds 32-bit range");
    std::size_t total = 0;
    for (const auto& loop : loops) {
        if (loop.size() < 3) throw std::invalid_argument("surface loop requires >=3 points");
        total += loop.size();
        requireFinite(allFinite(loop));
    }
    requireFinite(store_detail::appearanceFinite(appearance));
    if (pointArena.size() + total > kU32Max) throw std::length_error("shared point arena exceeds 32-bit range");
    const std::uint64_t id = allocateId();
    if (loopArena.size() > kU32Max) throw std::length_error("surface loop offset overflow");
    if (loops.size() > kU32Max) throw std::length_error("surface loop count overflow");
    checkIndex(surfaces.size(), EntityType::Surface);
    SurfaceRec rec;
    rec.id = id;
    rec.firstLoop = static_cast<std::uint32_t>(loopArena.size());
    rec.loopCount = static_cast<std::uint32_t>(loops.size());
    for (const auto& loop : loops)
        loopArena.push_back(LoopRef{appendToPointArena(loop), static_cast<std::uint32_t>(loop.size())});
    rec.style = style;
    rec.appearance = std::move(appearance);
    rec.alive = true;
    surfaces.push_back(std::move(rec));
    return registerRecord(id, EntityType::Surface, surfaces.size() - 1);
}

}  // namespace ov
