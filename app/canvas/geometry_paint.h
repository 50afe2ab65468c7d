#pragma once
// The native geometry painter as work that can stop and go on: the scene pass paints a whole view a slice
// at a time between events, and a region that changed with only the entities that meet it.

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <vector>

#include "app/canvas/canvas.h"

namespace ov::app {

// Where a painting matters, in world units: near segments (a changed line's path) or inside boxes (any other
// change). Entities whose geometry keeps farther than `radius` from every shape are left out before anything
// of them is looked up, so repainting a thin changed region costs the entities that cross it.
struct PaintCull {
    struct Shape {
        ov::Vec2 a, b;
        bool box = false;  // the box with corners a and b, else the segment a–b
    };
    std::vector<Shape> shapes;
    double radius = 0.0;
    ov::Aabb2 bounds;  // of every shape, grown by the radius

    void addSegment(ov::Vec2 a, ov::Vec2 b);
    void addBox(const ov::Aabb2& box);
    bool nearSegment(ov::Vec2 a, ov::Vec2 b) const;
    bool nearBox(const ov::Aabb2& box) const;

    // Calls f(first, last) for each run of a path's points [first, last] whose box comes near; no segment of
    // the other runs does, so a long curve that passes far away costs a box per few points. Stops when f
    // returns true and says so.
    template <class F>
    bool forNearRuns(std::span<const ov::Vec2> pts, F&& f) const {
        constexpr std::size_t kRun = 16;
        for (std::size_t first = 0; first + 1 < pts.size(); first += kRun) {
            const std::size_t last = std::min(pts.size() - 1, first + kRun);
            double x0 = pts[first].x, x1 = x0, y0 = pts[first].y, y1 = y0;
            for (std::size_t i = first + 1; i <= last; ++i) {
                x0 = std::min(x0, pts[i].x);
                x1 = std::max(x1, pts[i].x);
                y0 = std::min(y0, pts[i].y);
                y1 = std::max(y1, pts[i].y);
            }
            if (nearBox({x0, y0, x1, y1}) && f(first, last)) return true;
        }
        return false;
    }
};

class GeometryPaint {
public:
    // What the painting walks: the canvas's candidate leases over a whole view (their lists must then stay
    // untouched until the painting ends), or a query of the store for a region.
    enum class Source { Leases, Query };

    // The document's top-level entities and block leaves that meet `visible`, painted into the canvas's
    // current draw target over its current view (imported content and the fit rectangle are not part of it).
    GeometryPaint(Canvas& canvas, const ov::Document& doc, const ov::Aabb2& visible, Source source,
                  const PaintCull* cull = nullptr);
    ~GeometryPaint();
    GeometryPaint(const GeometryPaint&) = delete;
    GeometryPaint& operator=(const GeometryPaint&) = delete;

    // Paints on until everything is painted (true) or the deadline has passed (false: call again).
    bool paintUntil(std::chrono::steady_clock::time_point deadline);
    // How far, in window pixels, any entity painted so far reached past the window box of its bounds.
    int reachPixels() const;

private:
    struct Work;
    std::unique_ptr<Work> work_;
};

// Where a top-level text's glyphs may reach: they are painted from its anchor at most a height wide each and a
// line spacing down per line, in any direction the text turns.
ov::Aabb2 textInkBox(const ov::TextRec& text);

// The rectangle of the last fit, while the fit is shown.
void paintFittedBounds(Canvas& canvas);

// The canvas's state for its own painters.
inline CanvasState& paintedState(const Canvas& canvas) { return canvas.canvasState; }

}  // namespace ov::app
