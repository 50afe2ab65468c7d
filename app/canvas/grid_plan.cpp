// Grid levels of detail, the rectangular and polar grid plans, the hatch stride and the wheel zoom rule.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "app/canvas/canvas_view.h"

namespace ov {

// Climbs a 1-2-5 ladder counted in base steps: with base 10, the spacings run 10, 20, 50, 100,
// 200. A current spacing below the base, or one that is not finite, restarts at the base. Results
// stop growing at 1e9, so callers that loop must quit once the answer is no larger than what they
// passed in.
double nextGridLodSpacing(double base, double current) {
    const double b = std::isfinite(base) && base > 0.0 ? base : 100.0;
    if (!std::isfinite(current) || current < b) return b;
    const double r = std::max(current / b, 1.0);
    const double p = std::pow(10.0, std::floor(std::log10(r)));
    const double q = r / p;
    double candidate = p * b * 10.0;
    // The limits sit a hair under 2 and 5 so that a quotient rounded just short of a rung counts
    // as on it. Otherwise the spacing already in use could come back as the next one.
    if (q < 1.999999999999)
        candidate = p * b * 2.0;
    else if (q < 4.999999999999)
        candidate = p * b * 5.0;
    if (!std::isfinite(candidate)) return 1e9;
    return std::min(1e9, std::max(b, candidate));
}

double gridSpacingStepUp(double spacing) {
    if (!std::isfinite(spacing) || spacing < 1.0) return 1.0;
    const double e = std::floor(std::log10(spacing) + 1e-12);
    // A spacing on a power of ten moves to the next one (100 gives 1000), any other rises to the
    // power above it (30 gives 100). The tolerances make a value a rounding error off 100 count as
    // 100.
    double result = spacing <= 1.000000000001 * std::pow(10.0, e)
                        ? std::pow(10.0, e + 1.0)
                        : std::pow(10.0, std::ceil(std::log10(spacing) - 1e-12));
    return std::clamp(result, 1.0, 1e9);
}

// Every how many segments one is wanted, from a budget of two per pixel of the larger side: 300
// pixels allow 600, so 1500 segments give 3. Below 6 pixels the answer is 0, which must be tested
// before it serves as a step or divisor.
std::uint64_t viewportHatchStride(const Aabb2& bounds, double scale, std::uint64_t segmentCount, bool fullDetail) {
    if (fullDetail || bounds.empty() || !(scale > 0.0)) return 1;
    const double w = std::max(0.0, bounds.maxX - bounds.minX) * scale;
    const double h = std::max(0.0, bounds.maxY - bounds.minY) * scale;
    const double extent = std::max(w, h);
    if (extent < 6.0) return 0;
    const auto budget = static_cast<std::uint64_t>(std::clamp(2.0 * extent, 48.0, 2048.0));
    return std::max<std::uint64_t>(1, (segmentCount + budget - 1) / budget);
}

// Widens, in place, the offsets of families whose lines fall closer than kHatchMinPixels, and
// returns whether any changed. The coverage sums one pixel over the old gap for each thinned
// family, up to 1: lines half a pixel apart already count as solid.
bool thinHatchFamilies(std::vector<HatchPatternLineDef>& families, double pixelsPerUnit, double* coverage) {
    if (coverage) *coverage = 0.0;
    if (!(pixelsPerUnit > 0.0) || !std::isfinite(pixelsPerUnit)) return false;
    bool thinned = false;
    double inked = 0.0;
    for (HatchPatternLineDef& f : families) {
        // The gap between neighbouring lines is the offset across the line direction.
        const double gap = std::fabs(f.offset.x * -std::sin(f.angle) + f.offset.y * std::cos(f.angle)) * pixelsPerUnit;
        // An offset running along the lines has no gap across them; it is left alone, which also
        // keeps the division below off zero.
        if (!(gap > 0.0) || !std::isfinite(gap) || gap >= kHatchMinPixels) continue;
        // A whole factor applied to the entire offset keeps every n-th line exactly where it was,
        // its shift along the line included, so the thinned pattern does not slide.
        f.offset = f.offset * std::min(std::ceil(kHatchMinPixels / gap), 1e9);
        inked += 1.0 / std::max(gap, 1e-9);
        thinned = true;
    }
    if (coverage) *coverage = std::min(inked, 1.0);
    return thinned;
}

}  // namespace ov

namespace ov::ui_common {
namespace {

// The snap spacing as the plans use it: the base the major lines count on and the first display spacing.
struct Spacing {
    double base;
    // Held within 1e-4 to 1e9, so for a tiny spacing it can differ from the base.
    double start;
};

Spacing normalizeSpacing(double spacing) {
    const double s = spacing > 1e-9 ? spacing : 1e-9;  // NaN fails the test too
    if (std::isinf(s)) return {100.0, 100.0};
    return {s, std::clamp(s, 1e-4, 1e9)};
}

// Rounds first, so 9.9999999 counts as 10. Zero passes too, which makes the lines through the
// origin major.
bool multipleOfTen(double value) {
    const long long n = std::llround(value);
    return n % 10 == 0;
}

}  // namespace

// Pane 0 is the left or top part, any other number the rest beyond the gap. A canvas 1000 wide at
// scale 1 and ratio 0.5 loses 4 to the gap, giving panes of 498 at offsets 0 and 502.
Rect splitPaneRectOf(const Rect& canvas, MultiViewMode mode, double ratio, float uiScale, std::uint64_t pane) {
    if (mode == MultiViewMode::Single) return canvas;
    const int g = std::max(2, static_cast<int>(std::lroundf(4.0f * uiScale)));
    const bool vertical = mode == MultiViewMode::Vertical;
    const int a = (vertical ? canvas.width : canvas.height) - g;
    long f = std::lround(a * ratio);
    if (f < 1) f = 1;
    const long m = a - 1 > 1 ? a - 1 : 1;
    f = std::min(f, m);
    const int first = static_cast<int>(f);
    if (vertical) {
        if (pane == 0) return Rect{canvas.x, canvas.y, first, canvas.height};
        return Rect{canvas.x + first + g, canvas.y, canvas.width - first - g, canvas.height};
    }
    if (pane == 0) return Rect{canvas.x, canvas.y, canvas.width, first};
    return Rect{canvas.x, canvas.y + first + g, canvas.width, canvas.height - first - g};
}

double applyDirectWheelZoom(double scale, double steps, double minScale, double maxScale) {
    if (!std::isfinite(steps) || steps == 0.0 || !std::isfinite(scale) || scale <= 0.0 || !std::isfinite(minScale) ||
        !std::isfinite(maxScale) || minScale <= 0.0 || minScale > maxScale)
        return scale;
    // Bounding the steps keeps the power finite and above zero however large the wheel delta.
    const double factor = std::pow(1.15, std::clamp(steps, -512.0, 512.0));
    // The scale is brought into range before it is multiplied, so a wheel step acts at once from a
    // limit: with a range of 1 to 100, a scale of 500 zooms out to about 87 instead of sticking at
    // 100.
    return std::clamp(std::clamp(scale, minScale, maxScale) * factor, minScale, maxScale);
}

ViewportGridPlan makeRectangularViewportGridPlan(const std::array<Vec2, 4>& corners, Vec2 origin, double rotation,
                                                 double spacing, double scale) {
    ViewportGridPlan plan;
    plan.baseSpacing = spacing > 1e-9 ? spacing : 1e-9;
    const Spacing sp = normalizeSpacing(spacing);
    const double base = sp.base;
    double f = sp.start;
    if (std::isfinite(scale)) {
        // Coarsens until neighbouring lines are at least 12 pixels apart: base 10 at scale 0.5
        // goes from 10 to 20 to 50, which is 25 pixels.
        for (int i = 0; i < 32 && f * scale < 12.0 && f < 1e9; ++i) {
            const double g = nextGridLodSpacing(base, f);
            if (!std::isfinite(g)) {
                f = 1e9;
                break;
            }
            if (!(g > f)) break;
            f = g;
        }
    }
    const double c = std::cos(rotation), s = std::sin(rotation);
    double alongMin = std::numeric_limits<double>::infinity(), alongMax = -alongMin;
    double acrossMin = alongMin, acrossMax = -alongMin;
    for (const Vec2& p : corners) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return plan;
        const double dx = p.x - origin.x, dy = p.y - origin.y;
        // The corners are measured along the grid's own rotated axes, so the ranges cover the view
        // at any rotation.
        const double along = c * dx + s * dy;
        const double across = -s * dx + c * dy;
        alongMin = std::min(alongMin, along);
        alongMax = std::max(alongMax, along);
        acrossMin = std::min(acrossMin, across);
        acrossMax = std::max(acrossMax, across);
    }
    plan.displaySpacing = f;
    if (!(alongMin <= alongMax) || !(acrossMin <= acrossMax) || !std::isfinite(alongMax - alongMin) ||
        !std::isfinite(acrossMax - acrossMin))
        return plan;
    // Bounds the lines of both directions together: spans of 8000 and 4400 at spacing 10 would
    // need 1240, so with base 10 the spacing grows to 50, needing about 248.
    while ((alongMax - alongMin + acrossMax - acrossMin) / f > 512.0) {
        const double g = nextGridLodSpacing(base, f);
        if (!(g > f)) break;
        f = g;
    }
    const double S = f;
    plan.displaySpacing = S;
    // Snapping outward to multiples of the spacing from the origin keeps lines fixed in the world
    // while the view pans: at spacing 50, -30 to 120 becomes -50 to 150.
    alongMin = std::floor(alongMin / S) * S;
    acrossMin = std::floor(acrossMin / S) * S;
    alongMax = std::ceil(alongMax / S) * S;
    acrossMax = std::ceil(acrossMax / S) * S;
    const Vec2 u{c, s}, v{-s, c};
    constexpr std::size_t kMaxLines = 512;
    plan.lines.reserve(64);
    // The quarter-step slack keeps the last line when the repeated additions round slightly past
    // the end, without letting in another.
    for (double t = alongMin; t <= alongMax + S / 4 && plan.lines.size() < kMaxLines; t += S)
        plan.lines.push_back(
            {origin + u * t + v * (acrossMin - S), origin + u * t + v * (acrossMax + S), multipleOfTen(t / base)});
    if (plan.lines.size() < kMaxLines)
        for (double w = acrossMin; w <= acrossMax + S / 4 && plan.lines.size() < kMaxLines; w += S)
            plan.lines.push_back(
                {origin + u * (alongMin - S) + v * w, origin + u * (alongMax + S) + v * w, multipleOfTen(w / base)});
    return plan;
}

// Spokes go in first and rings, as chords, share what remains of maxLines. Early returns leave the
// plan without lines, which drawGrid checks for.
ViewportGridPlan makePolarViewportGridPlan(const std::array<Vec2, 4>& corners, Vec2 origin, double rotation,
                                           double spacing, double scale, double polarIncrement, double minPixelSpacing,
                                           std::uint64_t maxLines) {
    ViewportGridPlan plan;
    plan.polar = true;
    plan.baseSpacing = spacing > 1e-9 ? spacing : 1e-9;
    const Spacing sp = normalizeSpacing(spacing);
    double d = sp.start;
    if (std::isfinite(scale) && !(scale > 0.0)) {
        plan.displaySpacing = d;
        return plan;
    }
    if (std::isfinite(minPixelSpacing) && minPixelSpacing > 0.0) {
        for (int i = 0; i < 32 && minPixelSpacing > scale * d && d < 1e9; ++i) {
            const double g = nextGridLodSpacing(sp.base, d);
            if (!std::isfinite(g) || g > 1e9) {
                d = 1e9;
                break;
            }
            if (!(g > d)) break;
            d = g;
        }
    }
    plan.displaySpacing = d;
    if (!(scale > 1e-12) || maxLines < 32) return plan;

    Aabb2 box;
    for (const Vec2& p : corners) box.expand(p);
    if (box.empty()) return plan;
    double rMax = 0.0;
    for (const Vec2& p : corners) rMax = std::max(rMax, std::hypot(p.x - origin.x, p.y - origin.y));
    if (!std::isfinite(rMax) || !(rMax > 0.0)) return plan;
    // The nearest point of the corners' upright box gives the inner radius, 0 when the origin lies
    // inside. For a rotated view that box is larger than the view, so the radius may come out too
    // small but not too large.
    const double nx = std::clamp(origin.x, box.minX, box.maxX), ny = std::clamp(origin.y, box.minY, box.maxY);
    const double rMin = std::hypot(origin.x - nx, origin.y - ny);
    // Keeps the visible band to about 48 ring spacings, whatever the pixel spacing allowed.
    while ((rMax - rMin) / d > 48.0) {
        const double g = nextGridLodSpacing(plan.baseSpacing, d);
        if (!(g > d)) break;
        d = g;
        plan.displaySpacing = d;
    }

    double step = 15.0;
    std::uint64_t spokes = 24;
    if (std::isfinite(polarIncrement) && polarIncrement > 0.0) {
        const double z = std::clamp(polarIncrement, 0.1, 180.0);
        double v = z;
        double n = 360.0 / v;
        // Widens the angle until at most 72 spokes remain: 1 degree goes to 2, then 5, which gives
        // exactly 72.
        for (int i = 0; i < 16 && n > 72.0; ++i) {
            const double r = v / z;
            double candidate = z * 10.0 * std::pow(10.0, std::floor(std::log10(r / 5.0 + 1e-12)));
            if (r < 1.999999999999)
                candidate = 2.0 * z;
            else if (r < 4.999999999999)
                candidate = 5.0 * z;
            // Beyond ten increments the formula above can repeat the current angle; doubling
            // guarantees progress. From 0.1 the angles run 0.2, 0.5, 1, 2, 4, 8.
            if (!(candidate > v) || !std::isfinite(candidate)) candidate = 2.0 * v;
            v = std::min(candidate, 180.0);
            n = 360.0 / v;
        }
        step = v;
        // Rounding up covers the full turn when the step does not divide 360: 7 degrees gives 52
        // spokes, the last at 357.
        spokes = static_cast<std::uint64_t>(std::ceil(n));
    }
    spokes = std::max<std::uint64_t>(spokes, 2);
    plan.spokeStep = step;
    plan.lines.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(maxLines, spokes + 1024)));

    constexpr double kDegree = std::numbers::pi / 180.0;
    for (std::uint64_t k = 0; k < spokes && plan.lines.size() < maxLines; ++k) {
        const double a = static_cast<double>(k) * step;
        const double angle = a * kDegree + rotation;
        const Vec2 dir{std::cos(angle), std::sin(angle)};
        // Quarter turns from the plane's rotation are major; the second test below catches a
        // remainder rounded to just under 90.
        const double m = std::fmod(a, 90.0);
        plan.lines.push_back({origin, origin + dir * (1.5 * d + rMax), m < 1e-7 || std::abs(m - 90.0) < 1e-7});
    }
    // Starts at 1 because ring 0 has no radius.
    const double kStart = std::max(1.0, std::floor(rMin / d));
    const double kEnd = std::max(kStart, std::ceil(rMax / d) + 1.0);
    for (double k = kStart; k <= kEnd && plan.lines.size() < maxLines; k += 1.0) {
        const double radius = k * d;
        if (radius + d < rMin) continue;
        // Aims at chords of about 24 pixels: a radius of 100 pixels gives 27. The limits keep
        // small rings round and large ones affordable.
        std::uint64_t m = static_cast<std::uint64_t>(
            std::clamp(std::ceil(2.0 * std::numbers::pi * radius * scale / 24.0), 24.0, 160.0));
        // The loop condition guarantees room for at least one line, so the subtraction cannot
        // wrap. With fewer than 8 chords left, the rings end.
        m = std::min<std::uint64_t>(m, maxLines - plan.lines.size());
        if (m < 8) break;
        const bool major = plan.baseSpacing > 1e-12 && multipleOfTen(radius / plan.baseSpacing);
        auto at = [&](std::uint64_t j) {
            const double angle = rotation + static_cast<double>(j) * 2.0 * std::numbers::pi / static_cast<double>(m);
            return origin + Vec2{std::cos(angle), std::sin(angle)} * radius;
        };
        Vec2 previous = at(0);
        // Running to m inclusive returns to the starting angle and closes the ring.
        for (std::uint64_t j = 1; j <= m; ++j) {
            const Vec2 next = at(j);
            plan.lines.push_back({previous, next, major});
            previous = next;
        }
    }
    return plan;
}

}  // namespace ov::ui_common
