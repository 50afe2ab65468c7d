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
    // When not empty: only these top-level entities (ascending ids) are painted, and block instances only with
    // `withInstances` (GeometryPaint::opaqueInstances tells whether they painted opaque lines alone).
    std::vector<std::uint64_t> only;
    bool withInstances = false;

    void addSegment(ov::Vec2 a, ov::Vec2 b);
    void addBox(const ov::Aabb2& box);
    bool nearSegment(ov::Vec2 a, ov::Vec2 b) const;
    bool nearBox(const ov::Aabb2& box) const;
    // Whether a top-level text's glyphs may come near (textInkBox, narrowed across a single line).
    bool nearText(const ov::TextRec& text) const;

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

    // A run of a sampled polyline's points [first, last]; last is the point count where a closed polyline's
    // last segment ends at its first point.
    struct Run {
        std::size_t first, last;
    };
    // Whether a polyline segment from a to b with the bulge may come near: its points (and the chords between
    // them) keep within the box of its chord grown by its sagitta, and an arc's within a thin ring about its
    // centre.
    bool nearArc(ov::Vec2 a, ov::Vec2 b, double bulge) const;
    // The point runs of the polyline's vertex segments whose arcs may come near, a polyline's points being
    // sampled per segment (polylineSegmentPieces); false when `points` is not the count of that sampling.
    bool nearSegmentRuns(std::span<const ov::PolylineVertex> vertices, bool closed, std::size_t points,
                         std::vector<Run>& runs) const;
    // Calls f(i) for the pieces (pts[i], pts[i + 1], the last wrapping to pts[0]) of the runs that come near,
    // boxes of a few pieces at a time; stops when f returns true and says so.
    template <class F>
    bool forNearPieces(std::span<const ov::Vec2> pts, std::span<const Run> runs, F&& f) const {
        constexpr std::size_t kRun = 16;
        const auto at = [&](std::size_t i) { return pts[i == pts.size() ? 0 : i]; };
        for (const Run& run : runs) {
            for (std::size_t first = run.first; first < run.last; first += kRun) {
                const std::size_t last = std::min(run.last, first + kRun);
                double x0 = pts[first].x, x1 = x0, y0 = pts[first].y, y1 = y0;
                for (std::size_t i = first + 1; i <= last; ++i) {
                    const ov::Vec2 p = at(i);
                    x0 = std::min(x0, p.x);
                    x1 = std::max(x1, p.x);
                    y0 = std::min(y0, p.y);
                    y1 = std::max(y1, p.y);
                }
                if (!nearBox({x0, y0, x1, y1})) continue;
                for (std::size_t i = first; i < last; ++i)
                    if (f(i)) return true;
            }
        }
        return false;
    }

    // Calls f(a, b) for the pieces of a plain path (a closed one's last point joined to its first) that may
    // come near: a polyline's in the segments whose arcs come near, any other's in runs of a few points.
    template <class F>
    void forPathPiecesNear(const ov::PathRec& rec, std::span<const ov::Vec2> pts, std::vector<Run>& runs, F&& f) const {
        if (rec.kind == ov::EntityType::Polyline && !rec.spline &&
            nearSegmentRuns(rec.vertices, rec.closed, pts.size(), runs)) {
            forNearPieces(pts, runs, [&](std::size_t i) {
                f(pts[i], pts[i + 1 == pts.size() ? 0 : i + 1]);
                return false;
            });
            return;
        }
        forNearRuns(pts, [&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i) f(pts[i], pts[i + 1]);
            return false;
        });
        if (rec.closed && pts.size() > 2) f(pts.back(), pts.front());
    }
};

class GeometryPaint {
public:
    // What the painting walks: the canvas's candidate leases over a whole view (their lists must then stay
    // untouched until the painting ends), or a query of the store for a region.
    enum class Source { Leases, Query };

    // The document's top-level entities and block leaves that meet `visible`, painted into the canvas's
    // current draw target over its current view (imported content and the fit rectangle are not part of it).
    // With `clip`, the rectangle the target is clipped to while it paints: the thin lines that lie wholly
    // under lines painted after them are left out (ThinLineCover), which changes no pixel. Top-level entities of
    // ids from `idsBelow` on are left out (the scene paints the newest alone over the rest once it is done).
    GeometryPaint(Canvas& canvas, const ov::Document& doc, const ov::Aabb2& visible, Source source,
                  const PaintCull* cull = nullptr, const Rect* clip = nullptr, std::uint64_t idsBelow = UINT64_MAX);
    ~GeometryPaint();
    GeometryPaint(const GeometryPaint&) = delete;
    GeometryPaint& operator=(const GeometryPaint&) = delete;

    // Paints on until everything is painted (true) or the deadline has passed (false: call again); under a
    // deadline short of time_point::max(), also until a key or button event waits.
    bool paintUntil(std::chrono::steady_clock::time_point deadline);
    // How far, in window pixels, any entity painted so far reached past the window box of its bounds.
    int reachPixels() const;
    // Whether the block instances painted so far drew opaque lines and fills alone, which give the same pixels
    // when painted again over themselves: no dot (it gives way to an earlier one), text or surface.
    bool opaqueInstances() const;
    // The thin segments and whole entities left out so far, wholly under later lines.
    std::uint64_t hiddenSegments() const;

private:
    struct Work;
    std::unique_ptr<Work> work_;
};

// Where a top-level text's glyphs may reach: they are painted from its anchor at most a height wide each and a
// line spacing down per line, in any direction the text turns.
ov::Aabb2 textInkBox(const ov::TextRec& text);

// Whether one of the drawing's newest top-level entities, painted alone over what lies below it, gives the
// pixels a whole painting would: a path, which a whole painting paints after every older top-level entity
// (ascending ids) and before the block instances, standing as itself and not as a dot (a dot gives way to an
// earlier dot in its pixel).
bool paintsOnTop(const Canvas& canvas, const ov::Document& doc, std::uint64_t id);

// The rectangle of the last fit, while the fit is shown.
void paintFittedBounds(Canvas& canvas);

// The canvas's state for its own painters.
inline CanvasState& paintedState(const Canvas& canvas) { return canvas.canvasState; }

}  // namespace ov::app
