// The tab strip's placement: as many whole tabs as fit, scrolled so the active tab shows.

#include "app/chrome/document_tabs.h"

#include <algorithm>
#include <cmath>

namespace ov::ui_common::document_tabs {

namespace {

// The least width a tab is given room for.
constexpr float kMinTab = 22.0f;

// How many tabs of width w fit into the room: floor((room − w + 0.001) / w) + 1, at most cap. The quotient
// is clamped before it becomes an integer, so a huge room cannot overflow the count.
std::uint64_t fitting(float room, float w, std::uint64_t cap) {
    const double n = std::floor(static_cast<double>((room - w + 0.001f) / w)) + 1.0;
    if (!(n >= 1.0)) return 1;
    return n >= static_cast<double>(cap) ? cap : static_cast<std::uint64_t>(n);
}

}  // namespace

Layout layout(std::uint64_t tabCount, std::uint64_t activeIndex, float left, float right, float maxTabWidth,
              float maxAddWidth, float maxGap) {
    Layout out;
    // 1. Nothing to place, or no sane room to place it in.
    if (tabCount == 0 || !std::isfinite(left) || !std::isfinite(right) || !(left < right) ||
        !std::isfinite(maxTabWidth) || !std::isfinite(maxAddWidth) || !std::isfinite(maxGap) || !(maxTabWidth > 0.0f) ||
        !(maxAddWidth > 0.0f) || !(maxGap > 0.0f))
        return out;
    const std::uint64_t active = std::min(activeIndex, tabCount - 1);

    // 2. The button, the gap and the tab width from the strip's width.
    const float W = right - left;
    const float addW = std::min(std::max(0.14f * W, 12.0f), maxAddWidth);
    const float gap = std::min(std::max(0.015f * W, 1.0f), maxGap);
    const float avail = W - addW - gap;
    const float tabW = std::min(std::max(avail, kMinTab), maxTabWidth);

    // 3. Whether all tabs fit; 4. with overflow, "..." takes a button and a gap more.
    std::uint64_t n = 0;
    bool overflow = avail < kMinTab;
    if (!overflow) {
        const std::uint64_t fit = fitting(avail, tabW, tabCount + 1);
        overflow = fit < tabCount;
        n = std::min(fit, tabCount);
    }
    if (overflow) {
        out.overflowButton = Span{right - addW, right};
        const float avail2 = W - 2.0f * addW - 2.0f * gap;
        n = avail2 < kMinTab || tabW > avail2 ? 1 : fitting(avail2, tabW, tabCount);
    }

    // 5. The first tab shown: the active one is the last shown once it lies beyond the first n.
    std::uint64_t first = 0;
    if (n == 1)
        first = active;
    else if (activeIndex >= n)
        first = std::min(activeIndex + 1 - n, tabCount - n);

    // 6-7. The tabs, cut at the limit the buttons leave.
    const float limit = overflow ? right - 2.0f * addW - 2.0f * gap : right - addW - gap;
    for (std::uint64_t k = 0; k < n && first + k < tabCount; ++k) {
        const float x0 = left + static_cast<float>(k) * tabW;
        if (x0 >= limit && k > 0) break;
        out.visible.push_back(VisibleTab{first + k, x0, std::min(x0 + tabW, limit)});
    }
    // 8.
    if (out.visible.empty()) out.visible.push_back(VisibleTab{active, left, std::max(limit, left + 1.0f)});

    // 9. "+" follows the last tab, never into "..." nor past the right end.
    out.overflow = overflow;
    out.hiddenCount = tabCount - out.visible.size();
    const float M = overflow ? right - 2.0f * addW - gap : right - addW;
    const float addX0 = std::min(out.visible.back().x1 + gap, M);
    out.addButton = Span{addX0, addX0 + addW};
    return out;
}

std::string stripTitle(const std::string& title) {
    if (title.size() <= 21) return title;
    std::size_t end = 18;
    // Back off continuation bytes (10xxxxxx) so the cut lands before a character's lead byte.
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
    return title.substr(0, end) + "...";
}

}  // namespace ov::ui_common::document_tabs
