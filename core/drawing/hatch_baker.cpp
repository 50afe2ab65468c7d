#include "core/drawing/hatch_baker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ov {

namespace {

constexpr std::uint8_t kPatternHatch = 4;
// A family whose lines across the bounds number more than this is far too fine to draw; skip it.
constexpr double kMaxLineSpan = 200000.0;
// Line indices beyond this are no longer distinct doubles.
constexpr double kMaxLineIndex = 9007199254740992.0;

struct Line {
    Vec2 r;  // a point of the line: dash phase 0
    double c = 0.0, s = 0.0;
};

// Parameters along the line where it crosses loop edges. An edge counts its start point but not its end
// point, so a vertex shared by two edges is counted once.
void collectCrossings(std::span<const std::vector<Vec2>> loops, const Line& line, std::vector<double>& ts) {
    ts.clear();
    for (const std::vector<Vec2>& loop : loops) {
        const std::size_t n = loop.size();
        if (n < 2) continue;
        for (std::size_t j = 0; j < n; ++j) {
            const Vec2 a = loop[j];
            const Vec2 e = loop[j + 1 == n ? 0 : j + 1] - a;
            const double den = line.c * e.y - line.s * e.x;
            if (std::fabs(den) <= 1e-12) continue;
            const double ax = a.x - line.r.x, ay = a.y - line.r.y;
            const double u = (line.s * ax - line.c * ay) / den;
            if (u >= -1e-10 && u < 0.9999999999) ts.push_back((e.y * ax - e.x * ay) / den);
        }
    }
}

// Even-odd crossing count of a horizontal ray towards +x over every loop of at least three points.
bool insideLoops(std::span<const std::vector<Vec2>> loops, Vec2 m) {
    bool inside = false;
    for (const std::vector<Vec2>& loop : loops) {
        const std::size_t n = loop.size();
        if (n < 3) continue;
        for (std::size_t j = 0; j < n; ++j) {
            const Vec2 a = loop[j];
            const Vec2 b = loop[j + 1 == n ? 0 : j + 1];
            if ((m.y < a.y) != (m.y < b.y) && m.x < a.x + (b.x - a.x) * (m.y - a.y) / (b.y - a.y)) inside = !inside;
        }
    }
    return inside;
}

// The parameter range of the line inside a non-empty box; false when the line misses it.
bool clipRange(const Aabb2& box, const Line& line, double& tlo, double& thi) {
    tlo = -std::numeric_limits<double>::infinity();
    thi = std::numeric_limits<double>::infinity();
    const auto axis = [&](double dir, double at, double lo, double hi) {
        if (std::fabs(dir) <= 1e-15) return lo <= at && at <= hi;
        const double t1 = (lo - at) / dir, t2 = (hi - at) / dir;
        tlo = std::max(tlo, std::min(t1, t2));
        thi = std::min(thi, std::max(t1, t2));
        return true;
    };
    if (!axis(line.c, line.r.x, box.minX, box.maxX) || !axis(line.s, line.r.y, box.minY, box.maxY)) return false;
    return tlo <= thi;
}

void bakeLine(std::span<const std::vector<Vec2>> loops, const Line& line, const HatchPatternLineDef& family,
              std::uint64_t budget, const Aabb2* clip, std::vector<double>& ts, std::vector<SurfaceHatchSegment>& out) {
    collectCrossings(loops, line, ts);
    if (ts.size() < 2) return;
    std::sort(ts.begin(), ts.end());
    std::size_t kept = 1;
    for (std::size_t k = 1; k < ts.size(); ++k)
        if (!(ts[k] - ts[kept - 1] <= 1e-9)) ts[kept++] = ts[k];
    ts.resize(kept);

    double tlo = 0.0, thi = 0.0;
    if (clip && (clip->empty() || !clipRange(*clip, line, tlo, thi))) return;
    const Vec2 d{line.c, line.s};
    for (std::size_t k = 0; k + 1 < ts.size(); ++k) {
        double lo = ts[k], hi = ts[k + 1];
        if (hi - lo <= 1e-10) continue;
        if (clip) {
            lo = std::max(lo, tlo);
            hi = std::min(hi, thi);
            if (hi - lo <= 1e-10) continue;
        }
        if (insideLoops(loops, line.r + d * ((lo + hi) / 2)))
            appendHatchDashInterval(out, line.r, d, lo, hi, family.dashes, budget);
    }
}

}  // namespace

std::vector<SurfaceHatchSegment> bakeHatchPatternByLineIntegral(std::span<const std::vector<Vec2>> loops,
                                                                std::span<const HatchPatternLineDef> families,
                                                                std::uint64_t budget, const Aabb2* clip) {
    std::vector<SurfaceHatchSegment> out;
    if (loops.empty() || families.empty()) return out;
    // An empty clip box keeps no line at all.
    if (clip && clip->empty()) return out;
    Aabb2 bounds;
    for (const std::vector<Vec2>& loop : loops)
        for (const Vec2 p : loop) bounds.expand(p);
    // Nothing can be drawn around a point at infinity.
    if (bounds.empty() || !std::isfinite(bounds.minX) || !std::isfinite(bounds.minY) || !std::isfinite(bounds.maxX) ||
        !std::isfinite(bounds.maxY))
        return out;
    if (clip) {
        bounds = {std::max(bounds.minX, clip->minX), std::max(bounds.minY, clip->minY),
                  std::min(bounds.maxX, clip->maxX), std::min(bounds.maxY, clip->maxY)};
        // Nothing can be drawn around a point at infinity.
        if (bounds.empty() || !std::isfinite(bounds.minX) || !std::isfinite(bounds.minY) ||
            !std::isfinite(bounds.maxX) || !std::isfinite(bounds.maxY))
            return out;
    }

    std::vector<double> ts;
    for (const HatchPatternLineDef& family : families) {
        if (out.size() >= budget) break;
        const double c = std::cos(family.angle), s = std::sin(family.angle);
        const double spacing = family.offset.x * s - family.offset.y * c;
        if (!(std::fabs(spacing) > 1e-12)) continue;
        const auto index = [&](double x, double y) {
            return ((x - family.origin.x) * s - (y - family.origin.y) * c) / spacing;
        };
        double lowest = index(bounds.minX, bounds.minY), highest = lowest;
        for (const double k :
             {index(bounds.maxX, bounds.minY), index(bounds.maxX, bounds.maxY), index(bounds.minX, bounds.maxY)}) {
            lowest = std::isnan(k) ? k : std::min(lowest, k);
            highest = std::isnan(k) ? k : std::max(highest, k);
        }
        const double kmin = std::floor(lowest) - 1, kmax = std::ceil(highest) + 1;
        // Also skips families with non-finite numbers, whose range is NaN or infinite.
        if (!(kmax - kmin <= kMaxLineSpan) || !(std::fabs(kmin) <= kMaxLineIndex) ||
            !(std::fabs(kmax) <= kMaxLineIndex))
            continue;
        for (auto i = static_cast<std::int64_t>(kmin); i <= static_cast<std::int64_t>(kmax) && out.size() < budget;
             ++i) {
            const Line line{family.origin + family.offset * static_cast<double>(i), c, s};
            bakeLine(loops, line, family, budget, clip, ts, out);
        }
    }
    return out;
}

void appendHatchDashInterval(std::vector<SurfaceHatchSegment>& out, Vec2 base, Vec2 direction, double t0, double t1,
                             std::span<const double> dashes, std::uint64_t budget) {
    double lo = std::min(t0, t1);
    const double hi = std::max(t0, t1);
    if (!(hi - lo > 1e-10) || out.size() >= budget) return;
    if (!std::isfinite(lo) || !std::isfinite(hi)) return;
    const auto emit = [&](double from, double to) { out.push_back({base + direction * from, base + direction * to}); };

    double cycle = 0.0;
    for (const double d : dashes) cycle += std::fabs(d);
    if (dashes.empty() || !(cycle > 1e-12)) {
        emit(lo, hi);
        return;
    }

    double phase = std::fmod(lo, cycle);
    if (phase < 0) phase += cycle;
    const std::size_t count = dashes.size();
    std::size_t m = 0;
    double running = 0.0;
    for (; m < count; ++m) {
        running += std::fabs(dashes[m]);
        if (running > phase) break;
    }
    if (m == count) m = count - 1;
    double h = dashes[m];
    double rest = running - phase;
    const double dotLength = std::max(cycle * 1e-6, 1e-6);

    // Each cycle that can draw anything draws within two cycles' worth of elements; longer runs without a
    // segment mean the cycle is below what the coordinates can resolve here (or draws nothing at all).
    std::size_t idle = 0;
    for (;;) {
        if (out.size() >= budget) return;
        const double e = std::min(lo + std::max(rest, 1e-12), hi);
        if (h >= 0 && e - lo > 1e-10) {
            emit(lo, e);
            idle = 0;
        } else if (++idle > 2 * count) {
            return;
        }
        if (e >= hi - 1e-10) return;
        m = m + 1 == count ? 0 : m + 1;
        h = dashes[m];
        rest = std::fabs(h) > 1e-12 ? std::fabs(h) : dotLength;
        lo = e;
    }
}

std::vector<SurfaceHatchSegment> resolveSurfaceHatchSegments(std::span<const std::vector<Vec2>> loops,
                                                             const SurfaceAppearance& appearance, const Aabb2* clip,
                                                             std::uint64_t budget) {
    if (appearance.kind != kPatternHatch) return {};
    if (!appearance.patternLines.empty())
        return bakeHatchPatternByLineIntegral(loops, appearance.patternLines, budget, clip);
    std::vector<SurfaceHatchSegment> out;
    const bool filter = clip && !clip->empty();
    for (const SurfaceHatchSegment& seg : appearance.hatchSegments) {
        if (out.size() >= budget) break;
        if (filter) {
            Aabb2 box;  // a NaN end point poisons the box, which then meets nothing
            box.expand(seg.a);
            box.expand(seg.b);
            if (!box.intersects(*clip)) continue;
        }
        out.push_back(seg);
    }
    return out;
}

}  // namespace ov
