#include "semantic_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/geometry/text_layout.h"
#include "import/dwg/dwg_staging.h"
#include "staged_geometry.h"

namespace ov {

namespace {

constexpr double kTau = 6.283185307179586;

void includeTextBox(Aabb2& box, Vec2 p, double angle, const TextLayoutInput& text) {
    for (const Vec2 c : textPickCorners(text, p, angle)) box.expand(c);
}

}  // namespace

void normalizeArcAngles(double& start, double& end) {
    if (!std::isfinite(start) || !std::isfinite(end) || end > start) return;
    double gap = end - start;
    if (!std::isfinite(gap) || !(start + kTau > start)) {
        start = std::fmod(start, kTau);
        end = std::fmod(end, kTau);
        if (end > start) return;
        gap = end - start;
    }
    end = start + (std::fmod(gap, kTau) + kTau);  // fmod of a gap <= 0 lies in (-turn, 0]
}

Aabb2 transformedBounds(const Aabb2& box, const AffineFunction2D& map) {
    Aabb2 out;
    if (box.empty()) return out;
    out.expand(map.apply({box.minX, box.minY}));
    out.expand(map.apply({box.maxX, box.minY}));
    out.expand(map.apply({box.minX, box.maxY}));
    out.expand(map.apply({box.maxX, box.maxY}));
    return out;
}

Aabb2 placedInsertBounds(const DwgStagedEntity& insert, const Aabb2& definitionBounds, Vec2 base,
                         const AffineFunction2D& parent, int column, int row) {
    const AffineFunction2D cell0 = insertFunction(insert, base, {0, 0});
    const AffineFunction2D cell =
        insertFunction(insert, base, {column * insert.columnSpacing, row * insert.rowSpacing});
    Aabb2 result = transformedBounds(definitionBounds, compose(parent, cell));
    const Vec2 shift = cell.origin - cell0.origin;
    for (const DwgStagedAttribute& a : insert.attributes) {
        if (!a.hasPlacement || !(a.height > 0.0)) continue;
        Aabb2 local;
        const ShownText shown(a.value, false);
        TextLayoutInput text;
        text.text = shown.text();
        text.strokes = shown.strokes();
        text.height = a.height;
        text.alignment = justificationAlignment(a.horizontal, a.vertical);
        if (std::isfinite(a.widthFactor) && a.widthFactor > 0)
            text.alignment.widthFactor = static_cast<float>(a.widthFactor);
        includeTextBox(local, a.position, a.rotation, text);
        local.minX += shift.x;
        local.maxX += shift.x;
        local.minY += shift.y;
        local.maxY += shift.y;
        result.expand(transformedBounds(local, parent));
    }
    return result;
}

void includeCircularArcBounds(Aabb2& box, Vec2 centre, double radius, double start, double sweep) {
    if (!(radius > 0.0) || !std::isfinite(radius) || !std::isfinite(start) || !std::isfinite(sweep)) return;
    auto at = [&](double t) { return Vec2{centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)}; };
    box.expand(at(start));
    box.expand(at(start + sweep));
    constexpr double quarters[4] = {0.0, kTau / 4, kTau / 2, 3 * kTau / 4};
    if (std::fabs(sweep) >= 6.283185307178586) {
        for (const double t : quarters) box.expand(at(t));
        return;
    }
    for (const double t : quarters) {
        double d = std::fmod(sweep >= 0 ? t - start : start - t, kTau);
        if (d < 0) d += kTau;
        if (d <= std::fabs(sweep) + 1e-12) box.expand(at(t));
    }
}

Aabb2 stagedLocalBounds(const DwgStagedEntity& e) {
    namespace k = dwg_staged;
    Aabb2 box;
    switch (e.type) {
        case k::kLine:
            box.expand(e.point);
            box.expand(e.endPoint);
            break;
        case k::kPoint: box.expand(e.point); break;
        case k::kCircle: includeCircularArcBounds(box, e.point, e.radius, 0.0, kTau); break;
        case k::kArc: {
            double start = e.startAngle, end = e.endAngle;
            normalizeArcAngles(start, end);
            includeCircularArcBounds(box, e.point, e.radius, start, end - start);
            break;
        }
        case k::kPolyline: {
            if (e.spline)
                for (const Vec2 p : e.spline->controlPoints) box.expand(p);
            const std::size_t n = e.vertices.size();
            for (const Vec2 p : e.vertices) box.expand(p);
            for (std::size_t i = 0; i < n && i < e.bulges.size(); ++i) {
                if (i + 1 == n && !e.closed) break;
                const double b = e.bulges[i];
                const Vec2 a = e.vertices[i], c = e.vertices[(i + 1) % n];
                const Vec2 chord = c - a;
                const double len = std::sqrt(chord.x * chord.x + chord.y * chord.y);
                const double t = std::tan(2.0 * std::atan(b));
                if (!(std::fabs(b) > 1e-12) || !(len > 1e-12) || !(std::fabs(t) > 1e-15)) continue;
                const Vec2 dir{chord.x / len, chord.y / len};
                const Vec2 centre = (a + c) * 0.5 + Vec2{-dir.y, dir.x} * (len / (2.0 * t));
                const Vec2 r = a - centre;
                includeCircularArcBounds(box, centre, std::sqrt(r.x * r.x + r.y * r.y), std::atan2(r.y, r.x),
                                         4.0 * std::atan(b));
            }
            break;
        }
        case k::kText:
        case k::kMText: {
            const StagedTextLayout layout = stagedTextLayout(e);
            const ShownText shown(stagedShownText(e), e.type == k::kMText);
            includeTextBox(box, e.point, e.rotation,
                           {shown.text(), e.height, e.type == k::kMText, layout.referenceWidth, layout.lineSpacing,
                            layout.alignment, shown.strokes()});
            break;
        }
        case k::kOutlineLoops:
            for (const auto& loop : e.loops)
                for (const Vec2 p : loop) box.expand(p);
            break;
        case k::kHatch: {
            const AffineFunction2D frame{e.point, e.axisX, e.axisY};
            for (const auto& loop : e.loops)
                for (const Vec2 p : loop) box.expand(frame.apply(p));
            break;
        }
        default: break;
    }
    return box;
}

std::pair<int, int> projectedRange1D(const Aabb2& query, const Aabb2& cellBox, Vec2 cellCentre, Vec2 step, int count) {
    if (count <= 1) return {0, 0};
    const double len2 = step.x * step.x + step.y * step.y;
    if (len2 <= 1e-18) return {0, count - 1};
    const double hx = std::max(0.0, 0.5 * (cellBox.maxX - cellBox.minX));
    const double hy = std::max(0.0, 0.5 * (cellBox.maxY - cellBox.minY));
    const Vec2 corners[4] = {{query.minX - hx, query.minY - hy},
                             {query.maxX + hx, query.minY - hy},
                             {query.minX - hx, query.maxY + hy},
                             {query.maxX + hx, query.maxY + hy}};
    double tmin = INFINITY, tmax = -INFINITY;
    for (const Vec2 c : corners) {
        const double t = ((c.x - cellCentre.x) * step.x + (c.y - cellCentre.y) * step.y) / len2;
        tmin = std::min(tmin, t);
        tmax = std::max(tmax, t);
    }
    // Clamped before the conversion so queries far outside the array cannot overflow.
    const double lo = std::clamp(std::floor(tmin) - 1.0, -2.0, count + 1.0);
    const double hi = std::clamp(std::ceil(tmax) + 1.0, -2.0, count + 1.0);
    if (std::isnan(lo) || std::isnan(hi)) return {0, count - 1};
    const int first = std::max(static_cast<int>(lo), 0);
    const int last = std::min(static_cast<int>(hi), count - 1);
    if (first > last) return {0, -1};
    return {first, last};
}

}  // namespace ov
