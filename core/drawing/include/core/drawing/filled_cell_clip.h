#pragma once
// Clipping a filled polygon (a fill or one cell of it) to a clip program: the kept area as convex,
// counter-clockwise pieces that any back end's polygon fill can draw.

#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry/clip_core.h"
#include "core/geometry/types.h"

namespace ov {

// True with nothing added when the cell has fewer than three vertices or lies where nothing is kept; true
// with the cell appended unchanged when the program has no regions; otherwise true with `out` replaced by
// the pieces. False when a polygon cannot be triangulated (then `out` is left alone for the cell, cleared for
// a region), when the pieces exceed `budget` at any stage, or when nothing survives (both clear `out`).
bool clipFilledCellToProgram(std::span<const Vec2> cell, const ClipProgram& program,
                             std::vector<std::vector<Vec2>>& out, std::uint64_t budget);

}  // namespace ov
