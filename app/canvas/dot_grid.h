#pragma once
// Objects smaller than a pixel are drawn as dots, and a whole drawing at fit zoom puts many of them on one
// pixel: a frame sends each pixel's dot to the X server once.

#include <cstdint>
#include <vector>

#include "app/kit/window_layout.h"

namespace ov::app {

class DotGrid {
public:
    // Starts a frame over the area; without an area every claim is granted.
    void reset(const Rect& area) {
        area_ = area;
        bits_.assign(area.empty() ? 0 : (static_cast<std::size_t>(area.width) * area.height + 63) / 64, 0);
    }
    // True when the pixel's dot is still to be drawn this frame (and now counts as drawn); false outside the
    // area too, where nothing shows.
    bool claim(int x, int y) {
        if (area_.empty()) return true;
        if (x < area_.x || y < area_.y || x >= area_.right() || y >= area_.bottom()) return false;
        const std::size_t i = static_cast<std::size_t>(y - area_.y) * area_.width + (x - area_.x);
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (bits_[i / 64] & bit) return false;
        bits_[i / 64] |= bit;
        return true;
    }

private:
    Rect area_;
    std::vector<std::uint64_t> bits_;
};

}  // namespace ov::app
