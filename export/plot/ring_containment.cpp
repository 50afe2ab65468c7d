#include "ring_containment.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

// Rings this small are scanned whole.
constexpr std::size_t kScanWhole = 48;

}  // namespace

RingContainment::RingContainment(std::span<const Vec2> ring, const Aabb2& box) : ring_(ring) {
    const std::size_t n = ring.size();
    containsNothing_ = n == 0 || n > 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n && !containsNothing_; ++i)
        if (!(length(ring[i] - ring[i == 0 ? n - 1 : i - 1]) > 1e-14)) containsNothing_ = true;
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
    const Vec2 d = b - a;
    if (std::fabs(cross(d, p - a)) / length(d) < 1e-7 && dot(p - a, d) >= 0 && dot(p - b, a - b) >= 0) return false;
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
    bands_ = static_cast<std::uint32_t>(std::clamp<std::size_t>(n / 4, 1, 4096));
    // Fewer bands while long edges would be listed in too many of them.
    for (;; bands_ /= 2) {
        bandHeight_ = (yHigh_ - yLow_) / bands_;
        if (bands_ == 1 || !(bandHeight_ > 0) || !std::isfinite(bandHeight_)) {
            bands_ = 1;
            bandHeight_ = 1.0;
            break;
        }
        std::size_t listed = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 a = ring_[i], b = ring_[i == 0 ? n - 1 : i - 1];
            listed += bandOf(std::max(a.y, b.y) + margin_) - bandOf(std::min(a.y, b.y) - margin_) + 1;
        }
        if (listed <= 8 * n) break;
    }
    bandStart_.assign(bands_ + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            for (std::uint32_t k = 0; k < bands_; ++k) bandStart_[k + 1] += bandStart_[k];
            bandEdges_.resize(bandStart_[bands_]);
        }
        std::vector<std::uint32_t> fill(bandStart_.begin(), bandStart_.end() - 1);
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 a = ring_[i], b = ring_[i == 0 ? n - 1 : i - 1];
            const std::uint32_t lo = bandOf(std::min(a.y, b.y) - margin_);
            const std::uint32_t hi = bandOf(std::max(a.y, b.y) + margin_);
            for (std::uint32_t k = lo; k <= hi; ++k) {
                if (pass == 0)
                    ++bandStart_[k + 1];
                else
                    bandEdges_[fill[k]++] = static_cast<std::uint32_t>(i);
            }
        }
    }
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
    if (!built_) buildBands();
    const std::uint32_t band = bandOf(p.y);
    for (std::uint32_t k = bandStart_[band]; k < bandStart_[band + 1]; ++k)
        if (!edgeAllows(bandEdges_[k], p, inside)) return false;
    return inside;
}

}  // namespace ov
