#include "core/interaction/ruler_guides.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ov {

namespace {

// Wraps a finite angle into (-180, 180]; anything else gives 0.
double wrapDegrees(double a) {
    if (!std::isfinite(a)) return 0.0;
    a = std::fmod(a, 360.0);
    if (a > 180.0) a -= 360.0;
    if (a <= -180.0) a += 360.0;
    return a;
}

// The unit vector of v; empty when v is degenerate or not finite.
std::optional<Vec2> unit(Vec2 v) {
    if (!isFinite(v)) return std::nullopt;
    const double len = length(v);
    if (!(len > 1e-15)) return std::nullopt;
    const Vec2 d = v * (1.0 / len);
    if (!(dot(d, d) >= 0.5)) return std::nullopt;
    return d;
}

}  // namespace

void RulerGuideSystem::setEnabled(bool on) {
    enabled = on;
    if (!on) dragging = false;
}

bool RulerGuideSystem::begin(RulerEdge edge, Vec2 point, Vec2 rulerDirection) {
    if (!enabled || !isFinite(point)) return false;
    const std::optional<Vec2> d = unit(rulerDirection);
    if (!d) return false;
    const Vec2 perpendicular{-d->y, d->x};
    const Vec2 base = perpendicular * (1.0 / length(perpendicular));
    drag = {edge, point, *d, base, point, base, 0.0, false};
    dragging = true;
    return true;
}

bool RulerGuideSystem::update(Vec2 point, bool polar, double incrementDeg) {
    if (!dragging || !isFinite(point)) return false;
    drag.point = point;
    drag.direction = drag.baseDirection;
    drag.angleDeg = 0.0;
    drag.polar = polar;
    const Vec2 v = point - drag.anchor;
    const double len2 = dot(v, v);
    if (polar && len2 > 1e-18) {
        double a = signedAngleDeg(drag.baseDirection, v * (1.0 / std::sqrt(len2)));
        const double step = std::min(180.0, std::max(0.1, std::fabs(incrementDeg)));
        a = std::nearbyint(a / step) * step;  // the default rounding mode sends halves to even
        a = wrapDegrees(a);
        const double rad = a * std::numbers::pi / 180.0;
        const double c = std::cos(rad), s = std::sin(rad);
        const Vec2 b = drag.baseDirection;
        const Vec2 w{b.x * c - b.y * s, b.x * s + b.y * c};
        const double wl = length(w);
        drag.direction = wl > 1e-15 ? w * (1.0 / wl) : Vec2{0, 0};
        drag.angleDeg = a;
    }
    return true;
}

bool RulerGuideSystem::commit() {
    if (!dragging) return false;
    if (!isFinite(drag.point) || !isFinite(drag.direction) || dot(drag.direction, drag.direction) < 0.5) return false;
    const Vec2 d = drag.direction * (1.0 / length(drag.direction));
    guides.push_back({nextId, drag.point, d, drag.edge, drag.angleDeg});
    ++nextId;
    dragging = false;
    return true;
}

double signedAngleDeg(Vec2 from, Vec2 to) {
    const std::optional<Vec2> f = unit(from), t = unit(to);
    if (!f || !t) return 0.0;
    const double a = std::atan2(f->x * t->y - f->y * t->x, f->x * t->x + f->y * t->y) * 180.0 / std::numbers::pi;
    return wrapDegrees(a);
}

std::optional<std::pair<Vec2, Vec2>> clipInfiniteGuide(Vec2 point, Vec2 direction, const Aabb2& box) {
    if (box.maxX < box.minX || box.maxY < box.minY || !isFinite(point)) return std::nullopt;
    const std::optional<Vec2> d = unit(direction);
    if (!d) return std::nullopt;
    const Aabb2 test{box.minX - 1e-8, box.minY - 1e-8, box.maxX + 1e-8, box.maxY + 1e-8};
    Vec2 accepted[4];
    int count = 0;
    const auto consider = [&](double t) {
        if (count == 4) return;
        const Vec2 c{point.x + t * d->x, point.y + t * d->y};
        if (!(c.x >= test.minX && c.x <= test.maxX && c.y >= test.minY && c.y <= test.maxY)) return;
        for (int i = 0; i < count; ++i) {
            const Vec2 e = c - accepted[i];
            const double d2 = dot(e, e);
            const bool distinct = std::isfinite(d2) ? d2 > 1e-16 : length(e) > 1e-8;
            if (!distinct) return;
        }
        accepted[count++] = c;
    };
    if (std::fabs(d->x) > 1e-15) {
        consider((box.minX - point.x) / d->x);
        consider((box.maxX - point.x) / d->x);
    }
    if (std::fabs(d->y) > 1e-15) {
        consider((box.minY - point.y) / d->y);
        consider((box.maxY - point.y) / d->y);
    }
    if (count < 2) return std::nullopt;
    int bi = 0, bj = 1;
    double best = -1.0;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            const Vec2 e = accepted[j] - accepted[i];
            const double d2 = dot(e, e);
            if (d2 > best) {
                best = d2;
                bi = i;
                bj = j;
            }
        }
    return std::make_pair(accepted[bi], accepted[bj]);
}

}  // namespace ov
