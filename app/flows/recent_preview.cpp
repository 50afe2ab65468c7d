// The recent drawing's thumbnail boxes.

#include "app/flows/recent_preview.h"

#include <algorithm>
#include <cmath>

#include "core/document/view_fitting.h"

namespace ov::app {
namespace {

using Box = RecentDrawing::PreviewBox;

// A preview unit: rounded half away from zero and kept within 0..1000. A value that is not a number (a
// spread of infinite width) counts as 0.
std::int32_t unit(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::round(v), 0.0, 1000.0));
}

}  // namespace

std::vector<Box> recentPreview(const ov::Document& document) {
    std::vector<Box> boxes;
    const std::optional<Aabb2> found = ov::visibleGeometryBoundsImpl(document, false);
    if (!found || found->empty()) return boxes;
    const Aabb2 b = *found;
    const double sx = 1000.0 / std::max(b.maxX - b.minX, 1e-6);
    const double sy = 1000.0 / std::max(b.maxY - b.minY, 1e-6);
    auto add = [&](double x1, double y1, double x2, double y2) {
        boxes.push_back(
            Box{unit((x1 - b.minX) * sx), unit((b.maxY - y2) * sy), unit((x2 - x1) * sx), unit((y2 - y1) * sy)});
    };
    boxes.reserve(kPreviewBoxes);

    // Lines first, erased records counted in the sampling step.
    const GeometryStore& store = document.geometry;
    const std::size_t n = store.lines.size();
    const std::size_t lineStep = n <= kPreviewLineBoxes ? 1 : (n + kPreviewLineBoxes - 1) / kPreviewLineBoxes;
    for (std::size_t i = 0; i < n && boxes.size() < kPreviewLineBoxes; i += lineStep) {
        const LineRec& line = store.lines[i];
        if (!line.alive) continue;
        if (std::isnan(line.a.x) || std::isnan(line.a.y) || std::isnan(line.b.x) || std::isnan(line.b.y)) continue;
        add(std::min(line.a.x, line.b.x), std::min(line.a.y, line.b.y), std::max(line.a.x, line.b.x),
            std::max(line.a.y, line.b.y));
    }

    // Then every entity by its bounds (lines again among them), for drawings small enough to list.
    if (store.liveCount() > kPreviewEntityLimit) return boxes;
    const std::span<const std::uint64_t> ids = store.entityIds();
    const std::size_t c = ids.size();
    const std::size_t step = c <= kPreviewBoxes ? 1 : (c + kPreviewBoxes - 1) / kPreviewBoxes;
    for (std::size_t i = 0; i < c && boxes.size() < kPreviewBoxes; i += step) {
        const Aabb2 e = store.bounds(ids[i]);
        if (!e.empty()) add(e.minX, e.minY, e.maxX, e.maxY);
    }
    return boxes;
}

}  // namespace ov::app
