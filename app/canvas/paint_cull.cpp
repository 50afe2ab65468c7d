// Where a region's painting matters: the cull's tests of segments, boxes, texts and polyline arcs against the
// shapes near which a repainted region changed.

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/geometry/clip_core.h"
#include "core/geometry/polyline_sampling.h"
#include "geometry_paint.h"

namespace {

// The squared distance, exact to the last bit of what the cull has always kept: the pick distance of the
// interaction core takes a square root and gives a segment shorter than 1e-12 no direction.
double pointSegmentDistance2(ov::Vec2 p, ov::Vec2 a, ov::Vec2 b) {
    const ov::Vec2 d = b - a;
    const double len2 = ov::dot(d, d);
    const double t = std::clamp(len2 > 0.0 ? ov::dot(p - a, d) / len2 : 0.0, 0.0, 1.0);
    const ov::Vec2 off = a + d * t - p;
    return ov::dot(off, off);
}

// Whether a–b and c–d cross at a point inside both (touching and overlapping do not count).
bool segmentsCross(ov::Vec2 a, ov::Vec2 b, ov::Vec2 c, ov::Vec2 d) {
    const double d1 = ov::cross(d - c, a - c), d2 = ov::cross(d - c, b - c), d3 = ov::cross(b - a, c - a),
                 d4 = ov::cross(b - a, d - a);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

ov::Aabb2 grown(ov::Aabb2 box, double r) {
    box.minX -= r;
    box.minY -= r;
    box.maxX += r;
    box.maxY += r;
    return box;
}

ov::Aabb2 boxOf(ov::Vec2 a, ov::Vec2 b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

void ov::app::PaintCull::addSegment(ov::Vec2 a, ov::Vec2 b) {
    shapes.push_back({a, b, false});
    bounds.expand(grown(boxOf(a, b), radius));
}

void ov::app::PaintCull::addBox(const ov::Aabb2& box) {
    if (box.empty()) return;
    shapes.push_back({{box.minX, box.minY}, {box.maxX, box.maxY}, true});
    bounds.expand(grown(box, radius));
}

bool ov::app::PaintCull::nearSegment(ov::Vec2 a, ov::Vec2 b) const {
    const ov::Aabb2 box = boxOf(a, b);
    if (!box.intersects(bounds)) return false;
    const double r2 = radius * radius;
    for (const Shape& s : shapes) {
        // Most shapes of a many-shaped cull lie far from a given segment: their boxes, grown with room for
        // the rounding of the distances below, tell it cheaply.
        const ov::Aabb2 near = grown(boxOf(s.a, s.b), radius);
        const double slack = radius + 1e-9 * (std::abs(s.a.x) + std::abs(s.a.y) + std::abs(s.b.x) + std::abs(s.b.y));
        if (!box.intersects(grown(near, slack))) continue;
        if (s.box) {
            if (ov::segmentMeetsBox(a, b, near)) return true;
            continue;
        }
        if (segmentsCross(a, b, s.a, s.b) || pointSegmentDistance2(a, s.a, s.b) <= r2 ||
            pointSegmentDistance2(b, s.a, s.b) <= r2 || pointSegmentDistance2(s.a, a, b) <= r2 ||
            pointSegmentDistance2(s.b, a, b) <= r2)
            return true;
    }
    return false;
}

bool ov::app::PaintCull::nearBox(const ov::Aabb2& box) const {
    if (box.empty() || !box.intersects(bounds)) return false;
    const ov::Aabb2 near = grown(box, radius);
    for (const Shape& s : shapes)
        if (s.box ? near.intersects(boxOf(s.a, s.b)) : ov::segmentMeetsBox(s.a, s.b, near)) return true;
    return false;
}

bool ov::app::PaintCull::nearText(const ov::TextRec& text) const {
    const ov::Aabb2 box = textInkBox(text);
    if (!nearBox(box)) return false;
    // A single line of lettering at its own width keeps to a band along its baseline, as long either way as
    // textInkBox reaches and a few heights across it (ascenders, descenders, the vertical alignment); the band
    // is tested a square-ish piece at a time. Wrapped, aligned, fit and widened texts keep the whole box.
    const std::uint8_t h = text.alignment.horizontal;
    if (text.multiline || h == ov::text_align::kAligned || h == ov::text_align::kFit ||
        !(text.alignment.widthFactor <= 1.0f) || text.text.find('\n') != std::string::npos ||
        !std::isfinite(text.rotation))
        return true;
    constexpr int kMaxPieces = 64;
    const double along = (box.maxX - box.minX) / 2.0, across = 4.0 * text.height;
    if (!(across < along) || along > kMaxPieces * across) return true;
    const int pieces = static_cast<int>(std::ceil(along / across));
    const double step = 2.0 * along / pieces;
    const ov::Vec2 u{std::cos(text.rotation), std::sin(text.rotation)};
    const double ex = std::abs(u.x) * step / 2.0 + std::abs(u.y) * across;
    const double ey = std::abs(u.y) * step / 2.0 + std::abs(u.x) * across;
    for (int i = 0; i < pieces; ++i) {
        const ov::Vec2 c = text.position + u * (-along + (i + 0.5) * step);
        if (nearBox({c.x - ex, c.y - ey, c.x + ex, c.y + ey})) return true;
    }
    return false;
}

bool ov::app::PaintCull::nearArc(ov::Vec2 a, ov::Vec2 b, double bulge) const {
    const double chord = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    // An arc's points are computed from its centre: a little more for their rounding.
    const double slack = 1e-9 * (chord + std::abs(a.x) + std::abs(a.y) + std::abs(b.x) + std::abs(b.y));
    const double grow = std::abs(bulge) * chord * 0.5 + slack;
    if (!std::isfinite(grow)) return true;
    if (!nearBox(grown(boxOf(a, b), grow))) return false;
    if (std::abs(bulge) < 1e-3) return true;
    // A true arc's points and the chords between them keep within a thin ring about its centre: it comes near
    // where the ring meets the box of some shape grown by the radius.
    const double f = (1.0 - bulge * bulge) / (4.0 * bulge);
    const ov::Vec2 centre{(a.x + b.x) / 2.0 - (b.y - a.y) * f, (a.y + b.y) / 2.0 + (b.x - a.x) * f};
    const double r = std::sqrt((a.x - centre.x) * (a.x - centre.x) + (a.y - centre.y) * (a.y - centre.y));
    const double ringSlack = slack + 1e-9 * (std::abs(centre.x) + std::abs(centre.y) + r);
    if (!std::isfinite(r)) return true;
    const double inner = std::max(0.0, r * (1.0 - 1e-3) - ringSlack), outer = r + ringSlack;
    for (const Shape& s : shapes) {
        const ov::Aabb2 box = grown(boxOf(s.a, s.b), radius);
        const double dx = std::max({box.minX - centre.x, 0.0, centre.x - box.maxX});
        const double dy = std::max({box.minY - centre.y, 0.0, centre.y - box.maxY});
        const double fx = std::max(std::abs(box.minX - centre.x), std::abs(box.maxX - centre.x));
        const double fy = std::max(std::abs(box.minY - centre.y), std::abs(box.maxY - centre.y));
        // Nearest and farthest points of the box from the centre, against the ring's radii squared.
        if (dx * dx + dy * dy <= outer * outer && fx * fx + fy * fy >= inner * inner) return true;
    }
    return false;
}

bool ov::app::PaintCull::nearSegmentRuns(std::span<const ov::PolylineVertex> v, bool closed, std::size_t points,
                                         std::vector<Run>& runs) const {
    runs.clear();
    if (v.size() < 2) return false;
    const std::size_t segments = closed ? v.size() : v.size() - 1;
    std::size_t first = 0;
    for (std::size_t i = 0; i < segments; ++i) {
        const std::size_t last = first + static_cast<std::size_t>(ov::polylineSegmentPieces(v[i].bulge));
        if (last > points) {
            runs.clear();
            return false;
        }
        if (nearArc(v[i].point, v[(i + 1) % v.size()].point, v[i].bulge)) {
            // Neighbouring segments share their vertex: one run.
            if (!runs.empty() && runs.back().last == first)
                runs.back().last = last;
            else
                runs.push_back({first, last});
        }
        first = last;
    }
    // The sampling gives each segment its pieces and an open path its end point besides.
    if (first + (closed ? 0 : 1) == points) return true;
    runs.clear();
    return false;
}
