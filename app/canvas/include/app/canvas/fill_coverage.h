#pragma once
// Solid fills whose cost an exact polygon fill cannot bound. cairo's fill works out every point where the
// boundary crosses itself, so a star of 20,000 points costs it tens of seconds; the coverage here samples
// 4 × 4 points per pixel, each edge marking where it crosses a row of points and one running sum per row
// giving every point its winding number, so its cost is the edges, the rows they pass and the points,
// whatever they cross. It is given a budget of such steps: a fill that would take more is sampled coarser.

#include <cstdint>
#include <span>
#include <vector>

#include "app/kit/window_layout.h"
#include "core/geometry/types.h"

namespace ov::app {

// Fills up to this many edges, crossing one another at most kExactFillCrossings times, keep the exact
// polygon fill (and its picture); the crossings are counted only that far.
inline constexpr std::size_t kExactFillEdges = 1024;
inline constexpr std::size_t kExactFillCrossings = 256;
// Steps one fill may cost the window's thread (shared among the workers): a few milliseconds.
inline constexpr std::uint64_t kFillCoverageBudget = std::uint64_t{64} << 20;

// Whether the loops (window pixels, each closed back to its first point) are few edges crossing each other
// little enough for the exact polygon fill.
bool exactFillAffordable(std::span<const std::vector<Vec2>> loops);

// The coverage of a filled region over a window rectangle: one 8-bit sample per `step` × `step` window pixels
// from (x, y), rows `stride` bytes apart (a multiple of 4, as cairo's A8 images want).
struct FillCoverage {
    int x = 0, y = 0;
    int width = 0, height = 0;  // samples
    int step = 1;
    int stride = 0;
    std::vector<unsigned char> alpha;

    bool empty() const { return width <= 0 || height <= 0; }
};

// The coverage of the loops (window pixels) inside `area` by the even-odd or the nonzero rule, the share of
// each sample's 16 points the rule fills. Samples coarsen until the steps stay within `budget`; empty when
// the loops do not meet the area. Edges with a coordinate that is not finite are left out.
FillCoverage coverFill(std::span<const std::vector<Vec2>> loops, const Rect& area, bool evenOdd,
                       std::uint64_t budget = kFillCoverageBudget);

}  // namespace ov::app
