#include "sweep_bands.h"

#include <algorithm>
#include <cmath>

namespace ov {

SweepBands::SweepBands(std::span<const SweepBox> boxes, double margin) : boxes_(boxes), margin_(margin) {
    const std::size_t m = boxes.size();
    if (m == 0) {
        start_.assign(2, 0);
        cursor_.assign(1, 0);
        return;
    }
    double lo = boxes[0].minY, hi = boxes[0].maxY, extent = 0.0;
    for (const SweepBox& b : boxes) {
        lo = std::min(lo, b.minY);
        hi = std::max(hi, b.maxY);
        extent += b.maxY - b.minY;
    }
    // Bands about as tall as the mean stroke and the margin, so a query reads few of them and a stroke is
    // listed in few; taller while strokes would be listed more than four times over in all.
    const double span = hi - lo;
    double height = std::max(
        {span / static_cast<double>(std::min<std::size_t>(m, 1u << 20)), extent / static_cast<double>(m), margin});
    y0_ = lo;
    if (!(std::isfinite(span) && span > 0 && std::isfinite(height) && height > 0)) {
        bands_ = 1;
        height_ = 1.0;
    } else {
        for (;;) {
            height_ = height;
            bands_ = static_cast<std::uint32_t>(std::clamp(std::ceil(span / height), 1.0, double(1u << 20)));
            std::size_t listed = 0;
            for (const SweepBox& b : boxes) listed += bandOf(b.maxY) - bandOf(b.minY) + 1;
            if (listed <= 4 * m || bands_ == 1) break;
            height *= 2;
        }
    }
    start_.assign(bands_ + 1, 0);
    for (const SweepBox& b : boxes)
        for (std::uint32_t k = bandOf(b.minY), last = bandOf(b.maxY); k <= last; ++k) ++start_[k + 1];
    for (std::uint32_t k = 0; k < bands_; ++k) start_[k + 1] += start_[k];
    listed_.resize(start_[bands_]);
    cursor_.assign(start_.begin(), start_.end() - 1);
    std::vector<std::uint32_t> fill = cursor_;
    for (std::size_t i = 0; i < m; ++i)
        for (std::uint32_t k = bandOf(boxes[i].minY), last = bandOf(boxes[i].maxY); k <= last; ++k)
            listed_[fill[k]++] = static_cast<std::uint32_t>(i);
}

std::uint32_t SweepBands::bandOf(double y) const {
    const double k = std::floor((y - y0_) / height_);
    if (!(k > 0)) return 0;
    return k >= bands_ ? bands_ - 1 : static_cast<std::uint32_t>(k);
}

void SweepBands::candidates(std::uint32_t a, double reach, std::vector<std::uint32_t>& out) {
    out.clear();
    const SweepBox& box = boxes_[a];
    // The y test compares box.minY against maxY_b + margin; widen the low end by a few units in the last
    // place, so rounding can only add candidates, never drop one.
    const double low = box.minY - margin_;
    const std::uint32_t first = bandOf(low - (std::fabs(low) + margin_) * 1e-15);
    const std::uint32_t last = bandOf(box.maxY + margin_);
    for (std::uint32_t k = first; k <= last; ++k) {
        std::uint32_t& c = cursor_[k];
        const std::uint32_t end = start_[k + 1];
        while (c < end && listed_[c] <= a) ++c;  // a only grows, so every entry is passed once
        for (std::uint32_t i = c; i < end; ++i) {
            const std::uint32_t b = listed_[i];
            if (boxes_[b].minX > reach) break;  // listed in sweep order, so all later ones are out of reach too
            // A stroke listed in several bands of this query is taken from the lowest of them only.
            if (std::max(bandOf(boxes_[b].minY), first) == k) out.push_back(b);
        }
    }
    if (last > first) std::sort(out.begin(), out.end());
}

}  // namespace ov
