#pragma once
// The numeric core of the SVG import: path data flattened into polylines in SVG user units, transform lists
// read into one affine map, and the range-checked mapping of points into the drawing. Faults throw
// std::runtime_error with fixed messages.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/geometry/types.h"

namespace ov::svg {

// (x, y) -> (a x + c y + e, b x + d y + f), as the six arguments of SVG's matrix().
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// A after B: B is applied first.
Affine mul(const Affine& A, const Affine& B);
// Throws "SVG transformed coordinate exceeds safe CAD range" when a coordinate is not finite or beyond 1e12.
Vec2 checkedApply(const Affine& m, Vec2 p);
// Appends p unless it lies within 1e-12 of the last point.
void addUnique(std::vector<Vec2>& points, Vec2 p);

// One subpath of compiled path data: its points are CompiledPath::points[first, first + count).
struct PathSub {
    std::size_t first = 0;
    std::size_t count = 0;
    bool closed = false;
};

// The subpaths of one "d" attribute in the order they begin, their points in one array.
struct CompiledPath {
    std::vector<Vec2> points;
    std::vector<PathSub> subpaths;
    std::span<const Vec2> pointsOf(const PathSub& sub) const { return {points.data() + sub.first, sub.count}; }
};

// The curve parameters k/16, k = 1..16, at which a cubic segment is sampled.
extern const std::array<double, 16> kCubicSampleT;

// A read position over path data.
struct PathCursor {
    std::string_view text;
    std::size_t offset = 0;

    // The next number, after white space and commas; false at the end or before a letter (a command).
    // Throws "Invalid SVG path number".
    bool number(double& out);
};

// Flattens path data. Throws the path messages, and "SVG point budget exceeded" as soon as the subpaths hold
// more than maxPoints points, so a long attribute never holds more than the import could accept.
CompiledPath compilePath(std::string_view d, std::uint64_t maxPoints = UINT64_MAX);

// An SVG transform list as one map (the leftmost function applied last).
Affine parseTransform(std::string_view text);

}  // namespace ov::svg
