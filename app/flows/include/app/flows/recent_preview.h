#pragma once
// The thumbnail of a recent drawing: a few outline boxes of its lines and entities in 0..1000 units of its
// visible bounds, sampled so a drawing of any size costs at most 120 line visits and 160 bounds queries.

#include <vector>

#include "app/flows/flows.h"

namespace ov::app {

inline constexpr std::size_t kPreviewLineBoxes = 120;
inline constexpr std::size_t kPreviewBoxes = 160;
// Above this many live entities only lines are sampled: listing the ids of a larger drawing costs too much.
inline constexpr std::uint64_t kPreviewEntityLimit = 20000;

// Empty when nothing visible has bounds.
std::vector<RecentDrawing::PreviewBox> recentPreview(const ov::Document& document);

}  // namespace ov::app
