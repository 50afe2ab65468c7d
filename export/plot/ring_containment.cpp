#include "ring_containment.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

// Rings this small are scanned whole.
constexpr std::size_t kScanWhole = 48;
constexpr std::uint32_t kQueriesBeforeBands = 4;

}  // namespace

RingContainment::RingContainment(std::span<const Vec2> ring, const Aabb2& box) : ring_(ring) {
    const std::size_t n = ring.size();
    containsNothing_ = n == 0 || n > 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n && !containsNothing_; ++i) {
        const Vec2 d = ring[i] - ring[i == 0 ? n - 1 : i - 1];
        if (!(d.x * d.x + d.y * d.y > 1e-28)) containsNothing_ = true;  // an edge no longer than 1e-14
    }
    // An edge whose band range misses the point by this much can neither hold the point within 1e-7 nor be
    // crossed by its ray, also after rounding of coordinates of this size.
    const double extent = std::max({std::fabs(box.minX), std::fabs(box.maxX), std::fabs(box.minY), std::fabs(box.maxY),
                                    box.maxX - box.minX, box.maxY - box.minY});
    margin_ = 1e-6 + 1e-12 * extent;
    yLow_ = box.minY - margin_;
    yHigh_ = box.maxY + margin_;
}

bool RingContainment::edgeAllows(std::size_t i, Vec2 p, bool& inside) const {
    const Vec2 a = ring_[i], b = ring_[i == 0 ? ring_.size() - 1 : i - 1];
    // The distance test only where p comes within the margin of the edge's box: farther out it cannot pass.
    if (p.x >= std::min(a.x, b.x) - margin_ && p.x <= std::max(a.x, b.x) + margin_ &&
        p.y >= std::min(a.y, b.y) - margin_ && p.y <= std::max(a.y, b.y) + margin_) {
        const Vec2 d = b - a;
        if (std::fabs(cross(d, p - a)) / length(d) < 1e-7 && dot(p - a, d) >= 0 && dot(p - b, a - b) >= 0) return false;
    }
    if ((a.y > p.y) != (b.y > p.y)) {
        const double x = (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
        if (x > p.x) inside = !inside;
    }
    return true;
}

std::uint32_t RingContainment::bandOf(double y) const {
    const double k = std::floor((y - yLow_) / bandHeight_);
    if (!(k > 0)) return 0;
    return k >= bands_ ? bands_ - 1 : static_cast<std::uint32_t>(k);
}

void RingContainment::buildBands() const {
    built_ = true;
    const std::size_t n = ring_.size();
    // Each edge's band range at the finest count; halving the count halves every band number exactly (the
    // height doubles, a power of two), so coarser counts need no second look at the coordinates.
    std::uint32_t finest = static_cast<std::uint32_t>(std::clamp<std::size_t>(n / 4, 1, 4096));
    bandHeight_ = (yHigh_ - yLow_) / finest;
    if (!(bandHeight_ > 0) || !std::isfinite(bandHeight_)) {
        finest = 1;
        bandHeight_ = 1.0;
    }
    bands_ = finest;
    std::vector<std::uint32_t> lo(n), hi(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = ring_[i], b = ring_[i == 0 ? n - 1 : i - 1];
        lo[i] = bandOf(std::min(a.y, b.y) - margin_);
        hi[i] = bandOf(std::max(a.y, b.y) + margin_);
    }
    // Fewer bands while long edges would be listed in too many of them.
    int shift = 0;
    for (; (finest >> shift) > 1; ++shift) {
        std::size_t listed = 0;
        for (std::size_t i = 0; i < n; ++i) listed += (hi[i] >> shift) - (lo[i] >> shift) + 1;
        if (listed <= 8 * n) break;
    }
    bands_ = ((finest - 1) >> shift) + 1;
    bandHeight_ = std::ldexp(bandHeight_, shift);
    bandStart_.assign(bands_ + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::uint32_t k = lo[i] >> shift; k <= hi[i] >> shift; ++k) ++bandStart_[k + 1];
    for (std::uint32_t k = 0; k < bands_; ++k) bandStart_[k + 1] += bandStart_[k];
    bandEdges_.resize(bandStart_[bands_]);
    std::vector<std::uint32_t> fill(bandStart_.begin(), bandStart_.end() - 1);
    for (std::size_t i = 0; i < n; ++i)
        for (std::uint32_t k = lo[i] >> shift; k <= hi[i] >> shift; ++k)
            bandEdges_[fill[k]++] = static_cast<std::uint32_t>(i);
}

bool RingContainment::strictlyInside(Vec2 p) const {
    if (containsNothing_) return false;
    bool inside = false;
    if (ring_.size() <= kScanWhole) {
        for (std::size_t i = 0; i < ring_.size(); ++i)
            if (!edgeAllows(i, p, inside)) return false;
        return inside;
    }
    if (!(p.y >= yLow_ && p.y <= yHigh_)) return false;  // no edge near the point's row: nothing to cross
    if (!built_ && ++queries_ <= kQueriesBeforeBands) {
        // A ring asked only a few times is cheaper to scan than to band.
        for (std::size_t i = 0; i < ring_.size(); ++i)
            if (!edgeAllows(i, p, inside)) return false;
        return inside;
    }
    if (!built_) buildBands();
    const std::uint32_t band = bandOf(p.y);
    for (std::uint32_t k = bandStart_[band]; k < bandStart_[band + 1]; ++k)
        if (!edgeAllows(bandEdges_[k], p, inside)) return false;
    return inside;
}

}  // namespace ov
