/*
 * Moves points between the coordinate frames of a context by way of world coordinates: the source
 * frame's map leads out, the target frame's inverse leads in. Projection enters the topology
 * frame, cuts its plane into square cells and hashes the two cell indexes into a key. A value that
 * is not finite, or a frame that cannot be inverted where an inverse is needed, ends the call with
 * an empty result. The methods depend only on their arguments, so the same point and context give
 * the same answer.
 */
#include "lisp/lisp_topology.h"

#include <cmath>
#include <limits>

namespace ov {

namespace {

// NaN fails the comparison as well, so one test rules out NaN and both infinities.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }
// The threshold is absolute: axes (1e-10, 0) and (0, 1e-10) have determinant 1e-20 and count as
// flat. NaN is not caught here, which is why finite() is tested beside it.
bool degenerate(double v) { return std::fabs(v) <= 1e-18; }
bool finite(Vec3 p) { return finite(p.x) && finite(p.y) && finite(p.z); }

// The planar map with its height map, in this order of operations (each product rounded on its own).
std::optional<Vec3> forward(const LispFrameTransform& f, Vec3 p) {
    // With x axis (2, 0), y axis (0, 3) and origin (10, 20), the point (1, 1) lands at (12, 23).
    const double x = (f.xAxis.x * p.x + f.origin.x) + f.yAxis.x * p.y;
    if (!finite(x)) return std::nullopt;
    const double y = (f.xAxis.y * p.x + f.origin.y) + f.yAxis.y * p.y;
    if (!finite(y)) return std::nullopt;
    const double z = f.zScale * p.z + f.zOffset;
    if (!finite(z)) return std::nullopt;
    return Vec3{x, y, z};
}

double determinant(const LispFrameTransform& f) { return f.xAxis.x * f.yAxis.y - f.yAxis.x * f.xAxis.y; }

// The inverse of a frame whose determinant and z scale were checked, applied to a world point.
std::optional<Vec3> inverse(const LispFrameTransform& f, Vec3 w) {
    const double inv = 1.0 / determinant(f);
    const double a = f.yAxis.y * inv, b = -f.yAxis.x * inv, c = -f.xAxis.y * inv, d = f.xAxis.x * inv;
    // The grouping fixes the rounding. A regrouped sum can differ in its last bits and move a
    // point on a cell border into the next cell, and so to another key.
    const double x = (a * w.x - (a * f.origin.x + b * f.origin.y)) + b * w.y;
    if (!finite(x)) return std::nullopt;
    const double y = (c * w.x - (c * f.origin.x + d * f.origin.y)) + d * w.y;
    if (!finite(y)) return std::nullopt;
    const double z = (w.z - f.zOffset) / f.zScale;
    if (!finite(z)) return std::nullopt;
    return Vec3{x, y, z};
}

// inverse divides by the determinant and by the z scale without a test of its own, so this check
// has to come before each call to it.
bool invertible(const LispFrameTransform& f) {
    const double det = determinant(f);
    return finite(det) && !degenerate(det) && finite(f.zScale) && !degenerate(f.zScale);
}

// floor(v / cell) as a signed 64-bit index; empty outside [-2^63, 2^63).
std::optional<std::int64_t> cellIndex(double v, double cell) {
    // Rounding down, not toward zero, keeps the cells around zero apart: with cell size 1, 0.5
    // falls in cell 0 and -0.5 in cell -1.
    const double index = std::floor(v / cell);
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // Written as a negation so that NaN is refused too. The upper bound is exclusive because 2^63
    // itself does not fit, and converting a double outside the range would be undefined.
    if (!(index >= -kLimit && index < kLimit)) return std::nullopt;
    return static_cast<std::int64_t>(index);
}

// Every step can be undone modulo 2^64, so different inputs stay different while neighbouring
// indexes are spread over all the bits.
std::uint64_t mix(std::uint64_t v) {
    v ^= v >> 30;
    v *= 0xbf58476d1ce4e5b9ull;
    v ^= v >> 27;
    v *= 0x94d049bb133111ebull;
    v ^= v >> 31;
    return v;
}

}  // namespace

LispTransformContext LispTransformContext::identity(std::uint64_t id) {
    LispTransformContext context;
    context.id = id;
    // The id doubles as the seed, so identity contexts with different ids give different keys for
    // the same cell.
    context.topologySeed = id;
    context.contextTag = 0;
    context.cellSize = 1.0;
    context.frames.fill(LispFrameTransform{});
    return context;
}

std::optional<Vec3> LispTopologyBridge::frameToWorld(Vec3 p, LispCoordFrame frame,
                                                     const LispTransformContext& context) {
    if (frame >= kLispUserFrameCount || !finite(p)) return std::nullopt;
    const LispFrameTransform& f = context.frames[frame];
    // A flat frame is refused both ways, although this direction needs no inverse.
    if (!finite(f.zScale) || !finite(f.zOffset) || degenerate(f.zScale)) return std::nullopt;
    return forward(f, p);
}

std::optional<Vec3> LispTopologyBridge::worldToFrame(Vec3 world, LispCoordFrame frame,
                                                     const LispTransformContext& context) {
    if (frame >= kLispUserFrameCount || !finite(world)) return std::nullopt;
    const LispFrameTransform& f = context.frames[frame];
    if (!invertible(f)) return std::nullopt;
    return inverse(f, world);
}

// Each axis gets its own offset before mixing. With equal offsets, cells (1, 2) and (2, 1) would
// share a key, and on the diagonal the two halves would cancel out. Two cells can still collide in
// 64 bits; the exact indexes are in cellX and cellY.
std::uint64_t LispTopologyBridge::topologyKey(std::uint64_t seed, std::int64_t cellX, std::int64_t cellY) {
    const std::uint64_t gx = mix(static_cast<std::uint64_t>(cellX) + 0x9e3779b97f4a7c15ull);
    const std::uint64_t gy = mix(static_cast<std::uint64_t>(cellY) + 0x243f6a8885a308d3ull);
    return mix(seed ^ gx ^ gy);
}

std::optional<LispTopologyPointRef> LispTopologyBridge::project(const LispCadPoint& point,
                                                                const LispTransformContext& context) const {
    if (!finite(context.cellSize) || !(context.cellSize > 0.0)) return std::nullopt;
    const LispFrameTransform& topology = context.frames[kLispTopologyFrame];
    if (!finite(topology.zScale) || degenerate(topology.zScale)) return std::nullopt;
    const std::optional<Vec3> world = frameToWorld({point.x, point.y, point.z}, point.frame, context);
    if (!invertible(topology) || !world) return std::nullopt;
    const std::optional<Vec3> local = inverse(topology, *world);
    if (!local) return std::nullopt;
    // With cell size 10, the local point (25, -3) gives the cells 2 and -1.
    const std::optional<std::int64_t> cellX = cellIndex(local->x, context.cellSize);
    const std::optional<std::int64_t> cellY = cellIndex(local->y, context.cellSize);
    if (!cellX || !cellY) return std::nullopt;
    LispTopologyPointRef ref;
    ref.local = *local;
    ref.cellX = *cellX;
    ref.cellY = *cellY;
    ref.key = topologyKey(context.topologySeed, *cellX, *cellY);
    ref.contextTag = context.contextTag;
    ref.reserved = 0;
    // Kept as given, in its own frame. unproject does not read it and works from local alone.
    ref.source = point;
    return ref;
}

std::optional<LispCadPoint> LispTopologyBridge::unproject(const LispTopologyPointRef& ref, LispCoordFrame target,
                                                          const LispTransformContext& context) const {
    if (!finite(ref.local)) return std::nullopt;
    const LispFrameTransform& t = context.frames[kLispTopologyFrame];
    if (!finite(t.zScale) || degenerate(t.zScale)) return std::nullopt;
    // Uses the same order of operations as forward. An overflow here is caught by worldToFrame,
    // which refuses a world point that is not finite.
    const Vec3 world{(t.xAxis.x * ref.local.x + t.origin.x) + t.yAxis.x * ref.local.y,
                     (t.xAxis.y * ref.local.x + t.origin.y) + t.yAxis.y * ref.local.y,
                     t.zScale * ref.local.z + t.zOffset};
    const std::optional<Vec3> local = worldToFrame(world, target, context);
    if (!local) return std::nullopt;
    return LispCadPoint{local->x, local->y, local->z, target};
}

// Goes through world even when source and target are the same frame, so the last bits may change.
// Only the target is inverted: a source frame with parallel axes still works, a target with them
// does not.
std::optional<LispCadPoint> LispTopologyBridge::transform(const LispCadPoint& point, LispCoordFrame target,
                                                          const LispTransformContext& context) const {
    const std::optional<Vec3> world = frameToWorld({point.x, point.y, point.z}, point.frame, context);
    if (!world) return std::nullopt;
    const std::optional<Vec3> local = worldToFrame(*world, target, context);
    if (!local) return std::nullopt;
    return LispCadPoint{local->x, local->y, local->z, target};
}

}  // namespace ov
