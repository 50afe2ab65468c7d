#include "path_thinning.h"

#include <algorithm>

namespace ov::app {

void pixelPath(std::span<const ov::Vec2> path, bool closed, const ov::ui_common::ScreenMap& map,
               std::vector<std::pair<int, int>>& out) {
    // Mapped at once, then each run of equal pixels cut to one.
    if (out.size() < path.size() + 1) out.resize(path.size() + 1);
    map.mapAll(path, out.data());
    std::size_t n = static_cast<std::size_t>(
        std::unique(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(path.size())) - out.begin());
    if (closed && path.size() > 2 && out[n - 1] != out[0]) {
        out[n] = out[0];
        ++n;
    }
    out.resize(n);
}

}  // namespace ov::app
