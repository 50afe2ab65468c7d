#include "path_thinning.h"

namespace ov::app {

void pixelPath(std::span<const ov::Vec2> path, bool closed, const ov::ui_common::ScreenMap& map,
               std::vector<std::pair<int, int>>& out) {
    out.clear();
    if (path.empty()) return;
    const auto take = [&](ov::Vec2 p) {
        const std::pair<int, int> pixel = map(p);
        if (out.empty() || out.back() != pixel) out.push_back(pixel);
    };
    for (const ov::Vec2 p : path) take(p);
    if (closed && path.size() > 2) take(path.front());
}

}  // namespace ov::app
