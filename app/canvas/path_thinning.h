#pragma once
// A sampled path cut down to what the screen shows: curves are stored with a fixed number of points whatever
// their size, and at a fitted view many of those points fall on the pixel of the point before.

#include <span>
#include <utility>
#include <vector>

#include "app/canvas/canvas_view.h"
#include "core/geometry/types.h"

namespace ov::app {

// The window pixels of the path's points (with its first point again at the end when `closed` and the path
// has more than two), each run of points on one pixel taken once, into `out`. Thin or wide, the segments
// between them paint exactly the pixels the segments between all the points paint: the ones left out have no
// length.
void pixelPath(std::span<const ov::Vec2> path, bool closed, const ov::ui_common::ScreenMap& map,
               std::vector<std::pair<int, int>>& out);

}  // namespace ov::app
