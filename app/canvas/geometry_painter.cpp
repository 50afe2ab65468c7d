// The native geometry painter: one document's top-level entities and block leaves drawn with Xlib (fills
// with opacity and raster images with cairo), over the imported content the scene renderer draws first.
// Visible sets come from the App's candidate leases; anything spanning two pixels or less is skipped.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <tuple>

#include "app/canvas/canvas.h"
#include "app/canvas/fill_coverage.h"
#include "core/document/view_fitting.h"
#include "core/drawing/filled_cell_clip.h"
#include "core/drawing/hatch_baker.h"
#include "core/drawing/line_style_engine.h"
#include "core/drawing/linetype_catalog.h"
#include "core/drawing/polyline_width_mesh.h"
#include "core/geometry/clip_core.h"
#include "core/geometry/clipping_plane_core.h"
#include "core/geometry/parallel_for.h"
#include "core/geometry/polyline_sampling.h"
#include "core/geometry/side_thread.h"
#include "core/geometry/text_layout.h"
#include "core/render/cairo_cad_text.h"
#include "dot_grid.h"
#include "geometry_paint.h"
#include "path_thinning.h"
#include "text/shx/vector_text.h"
#include "thin_line_cover.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <cairo.h>

#include "x_strokes.h"

using ov::app::Canvas;
using ov::app::CanvasState;

namespace fs = std::filesystem;

namespace {

// A batch prepared beside the painting, on a thread kept for the whole painting: a thread started for each of
// the few hundred batches of a large view cost the painting thread more than its waits for them.
class Beside {
public:
    // Whether a task was given and not yet taken back with get().
    bool valid() const { return given_; }

    // Runs `task` beside; std::system_error when no thread can be started (then nothing was given).
    void start(std::function<void()> task) {
        thread_.start();
        thread_.give([this, task = std::move(task)] {
            try {
                task();
            } catch (...) {
                failure_ = std::current_exception();
            }
        });
        given_ = true;
    }

    void wait() { thread_.wait(); }

    // Waits for the task and takes it back, rethrowing what it threw.
    void get() {
        thread_.wait();
        given_ = false;
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    std::exception_ptr failure_;  // the task's, read once it has run
    bool given_ = false;
    ov::SideThread thread_;  // last: it ends, after the task under way, before what the task writes
};

constexpr std::uint32_t kSelectedRgb = 0xFF00FF;
constexpr std::uint32_t kLockedRgb = 0xFF8A00;

// Each 8-bit channel c becomes (p·c + 50) / 100.
std::uint32_t percentOf(std::uint32_t rgb, std::uint32_t p) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) out |= ((((rgb >> shift) & 0xFF) * p + 50) / 100) << shift;
    return out;
}

std::uint32_t halved(std::uint32_t rgb) { return (rgb >> 1) & 0x7F7F7F; }

short clampPolygonCoordinate(int v) { return static_cast<short>(std::clamp(v, -32768, 32767)); }

// How far a text's glyphs reach from its anchor, in text heights: at most a height wide a glyph (and one to
// spare) along its longest line, a line spacing down per line.
double textReach(const ov::TextRec& rec) {
    std::size_t longest = 0, current = 0, lines = 1;
    for (const unsigned char c : rec.text) {
        if (c == '\n') {
            ++lines;
            current = 0;
        } else if ((c & 0xC0) != 0x80) {
            longest = std::max(longest, ++current);
        }
    }
    return static_cast<double>(longest + 1) + std::max(rec.lineSpacing, 1.0) * static_cast<double>(lines);
}

bool boxesMeet(const ov::Aabb2& a, const ov::Aabb2& b) {
    return !a.empty() && !b.empty() && a.maxX >= b.minX && a.minX <= b.maxX && a.maxY >= b.minY && a.minY <= b.maxY;
}

ov::Aabb2 mapBox(const ov::AffineFunction2D& f, const ov::Aabb2& box) {
    ov::Aabb2 out;
    if (box.empty()) return out;
    for (const ov::Vec2 p : {ov::Vec2{box.minX, box.minY}, ov::Vec2{box.maxX, box.minY}, ov::Vec2{box.maxX, box.maxY},
                             ov::Vec2{box.minX, box.maxY}})
        out.expand(f.apply(p));
    return out;
}

// The larger side of a box in pixels (negative extents count as 0).
double pixelSpan(const ov::Aabb2& box, double scale) {
    return std::max(std::max(0.0, box.maxX - box.minX), std::max(0.0, box.maxY - box.minY)) * scale;
}

bool invertMap(const ov::AffineFunction2D& f, ov::AffineFunction2D& inverse) {
    const double det = f.xAxis.x * f.yAxis.y - f.yAxis.x * f.xAxis.y;
    if (!std::isfinite(det) || std::abs(det) <= 1e-18) return false;
    const ov::Vec2 ix{f.yAxis.y / det, -f.xAxis.y / det};
    const ov::Vec2 iy{-f.yAxis.x / det, f.xAxis.x / det};
    inverse.xAxis = ix;
    inverse.yAxis = iy;
    inverse.origin = -(ix * f.origin.x + iy * f.origin.y);
    return true;
}

// How the cover weighs a candidate: painted as ever, thin segments alone, or ink inside a box.
enum class Weight : std::uint8_t { AsEver, Thin, Box };

// What the workers look up of a top-level candidate ahead of its painting: its style, kind and line, path or
// text record (one probe of the store's id map, a cache miss in a large drawing) and, for a plain path, the
// segments between its window pixels (pixelPath) with the box of those pixels.
struct PreparedEntity {
    const ov::EntityStyle* style = nullptr;
    // A copy of *style made ahead of the painting on the workers, which read it there: the painting reads the
    // batch in order, where the store's records lie scattered.
    ov::EntityStyle styleCopy;
    ov::EntityType kind{};  // none
    const ov::LineRec* line = nullptr;
    const ov::TextRec* text = nullptr;
    const ov::PathRec* path = nullptr;
    std::span<const ov::Vec2> points;  // the path's
    bool pathReady = false;
    // Work::plainPath's answer, told once a look-up (then `plainTold`): its widths are a walk over the vertices.
    const ov::PathRec* plain = nullptr;
    bool plainTold = false;
    // Weighed whole by its box: how far its ink reaches past the window box of its bounds (Work::inkReach),
    // when that was told without mapping; -1 when not.
    int reach = -1;
    // The segments were mapped for the cull: only those near its shapes, none at all when none comes near.
    bool culled = false;
    // How the cover weighed it (Work::weigh), and its first slot of shown flags in its task. `kept`: what
    // lies under later lines is left out of its painting, and `segments` holds the rest of a thin one's
    // segments, the box what all of it inks.
    Weight weight = Weight::AsEver;
    std::uint32_t slot = 0;
    bool kept = false;
    bool whole = false;  // weighed: wholly under later lines, told by its box alone
    // Looked up ahead of its painting: the layer it is painted on (Work::paintedLayer), null for none.
    const ov::LayerRecord* layer = nullptr;
    bool layerKnown = false;
    int inkWidth = 1;  // weighed as a box: of its strokes
    std::vector<XSegment> segments;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;

    // A segment more, the box widened to it (the first sets it).
    void put(int x0, int y0, int x1, int y1) {
        if (segments.empty()) {
            minX = maxX = x0;
            minY = maxY = y0;
        }
        minX = std::min({minX, x0, x1});
        maxX = std::max({maxX, x0, x1});
        minY = std::min({minY, y0, y1});
        maxY = std::max({maxY, y0, y1});
        segments.push_back(
            XSegment{static_cast<short>(x0), static_cast<short>(y0), static_cast<short>(x1), static_cast<short>(y1)});
    }
};

// The resolutions of the last few stored styles: a drawing's entities mostly share a handful of styles, and
// the plot-style look-up is the dearest step of a frame. A resolution stays valid until the next call.
struct StyleResolver {
    static constexpr std::size_t kKept = 16;
    std::array<std::array<std::uint64_t, 2>, kKept> keys;
    std::array<ov::ResolvedLineStyle, kKept> resolved;
    std::size_t count = 0, next = 0, last = 0;
    // The CAD fonts asked about, and whether each has outlines to paint with.
    std::vector<std::pair<std::string, bool>> fonts;
    bool cairo = false;  // a cairo context to paint texts with

    // Whether a text in the font is painted with the font's own glyphs (SHX strokes or outlines), not the UI
    // font that stands in where it has none.
    bool fontPaints(const std::string& font) {
        if (!cairo) return false;
        for (const auto& [name, paints] : fonts)
            if (name == font) return paints;
        return fonts.emplace_back(font, ov::render::cadFontUsable(ov::cadFontFamily(font))).second;
    }

    // Styles kept are told by their bytes, two words each: equal bytes resolve alike, and a style whose bytes
    // differ but which compares equal (a scale of -0) is only resolved once more. Painting asks at every entity.
    static_assert(sizeof(ov::EntityStyle) == 16 &&
                  sizeof(ov::EntityStyle::color) + sizeof(ov::EntityStyle::layer) + sizeof(ov::EntityStyle::flags) +
                          sizeof(ov::EntityStyle::linetype) + sizeof(ov::EntityStyle::linetypeScale) ==
                      16);
    static std::array<std::uint64_t, 2> bytesOf(const ov::EntityStyle& style) {
        std::array<std::uint64_t, 2> words;
        std::memcpy(words.data(), &style, sizeof style);
        return words;
    }

    const ov::ResolvedLineStyle& operator()(const ov::Document& doc, const ov::EntityStyle& stored) {
        const std::array<std::uint64_t, 2> key = bytesOf(stored);
        if (last < count && keys[last] == key) return resolved[last];
        for (std::size_t i = 0; i < count; ++i)
            if (keys[i] == key) return resolved[last = i];
        last = next;
        next = (next + 1) % kKept;
        count = std::max(count, last + 1);
        keys[last] = key;
        resolved[last] = ov::resolveLineStyle(stored, doc.layers, doc.plotStyles, doc.plotStylesEnabled, doc.ltscale,
                                              &doc.linetypes);
        return resolved[last];
    }
};

// The window pixels of a stroke of the lineweight; a selected one is at least 2 points wide.
int strokePixels(double lineweightMm, bool selected, float strokeFactor) {
    double w = ov::lineweightDip96(lineweightMm, 1.0f);
    if (selected) w = std::max(w, 2.0);
    return std::max(1, static_cast<int>(std::lroundf(static_cast<float>(w) * strokeFactor)));
}

// The length of one repeat of a linetype's pattern at its scale.
double linetypePeriod(std::span<const double> pattern, double scale) {
    double period = 0;
    for (const double e : pattern) period += std::fabs(e);
    return period * std::fabs(scale);
}

bool hasDashes(const ov::ResolvedLineStyle& style) { return style.linetype && !style.linetype->pattern.empty(); }

// The state of one drawGeometry call and the painters of its entities; a leaf painter sets `leaf`.
struct GeometryPass {
    GeometryPass(Canvas& owner, const ov::Document& painted, ov::Aabb2 view, double viewScale)
        : app(owner),
          doc(painted),
          display(owner.host.display),
          gc(owner.host.gc),
          target(owner.paintState.drawTarget),
          map(owner.screenMap()),
          segments(display, target, gc),
          visible(view),
          scale(viewScale) {}

    Canvas& app;
    const ov::Document& doc;
    Display* display;
    GC gc;
    Drawable target;
    const ov::app::PaintCull* cull = nullptr;
    const ov::ui_common::ScreenMap map;
    ov::linux_ui::SegmentBatch segments;
    // The foreground and line width last given to the graphics context (no pixel of a visual is all ones).
    static constexpr unsigned long kNoPixel = ~0UL;
    unsigned long gcPixel = kNoPixel;
    int gcWidth = -1;
    ov::ClippingPlaneProgram planes;
    ov::Aabb2 visible;
    double scale;
    // The entity now painted.
    const ov::ResolvedLineStyle* style = nullptr;
    unsigned long pixel = kNoPixel;
    std::uint32_t paintRgb = 0;
    int lineWidth = 1;
    bool selected = false;
    // Set while a block leaf is painted: its world map and exact clip program.
    const ov::AffineFunction2D* leaf = nullptr;
    const ov::ClipProgram* clip = nullptr;
    const std::string* leafText = nullptr;     // a leaf's attribute value, which replaces its text
    const PreparedEntity* prepared = nullptr;  // set while a prepared top-level candidate is painted
    // A leaf path's pixels (pixelPath of its placed points), mapped ahead on the workers.
    std::span<const std::pair<int, int>> leafPixels;
    bool leafPixelsReady = false;
    ov::Aabb2 rootBox;
    bool rootUnbounded = false;
    std::vector<ov::LinetypeStroke> strokes;
    std::vector<ov::ClippedSegment> pieces;
    std::vector<ov::Vec2> placed;
    std::vector<ov::app::PaintCull::Run> runs;  // a culled polyline's near runs
    std::vector<std::pair<int, int>> pixels;
    ov::app::DotGrid dots;
    StyleResolver resolver;

    const ov::ResolvedLineStyle& resolve(const ov::EntityStyle& stored) { return resolver(doc, stored); }
    std::vector<XPoint> points;
    // The window pixels the entity now painted reached (its ink box), and how far any painted entity's ink went
    // past the box of its bounds: a region repainted later must take in the entities that near.
    int inkMinX = 0, inkMinY = 0, inkMaxX = 0, inkMaxY = 0;
    bool inked = false;
    int reach = 0;

    void ink(int x, int y, int r = 0) {
        if (!inked) {
            inkMinX = inkMaxX = x;
            inkMinY = inkMaxY = y;
            inked = true;
        }
        inkMinX = std::min(inkMinX, x - r);
        inkMaxX = std::max(inkMaxX, x + r);
        inkMinY = std::min(inkMinY, y - r);
        inkMaxY = std::max(inkMaxY, y + r);
    }
    // A block leaf's text, painted from its anchor with glyphs of the given height.
    void inkText(int x, int y, const ov::TextRec& rec, double pixelHeight) {
        const double extent = textReach(rec) * std::min(pixelHeight, 4096.0);
        ink(x, y, static_cast<int>(std::ceil(std::min(extent, 65536.0))));
    }
    // Ends the entity's ink: how far it reached past the window box of its world box.
    void endInk(const ov::Aabb2& box) {
        if (!inked || box.empty()) {
            inked = false;
            return;
        }
        inked = false;
        const auto [x0, y0] = map({box.minX, box.maxY});
        const auto [x1, y1] = map({box.maxX, box.minY});
        const int past = std::max({x0 - inkMinX, inkMaxX - x1, y0 - inkMinY, inkMaxY - y1, 0});
        // Strokes are as wide as the line width about their path.
        reach = std::max(reach, past + lineWidth / 2 + 1);
    }

    ov::Vec2 toWorld(ov::Vec2 p) const { return leaf ? leaf->apply(p) : p; }
    bool clipActive() const { return clip && !clip->regions.empty(); }

    void segment(int x0, int y0, int x1, int y1) {
        ink(x0, y0);
        ink(x1, y1);
        segments.add(x0, y0, x1, y1);
    }

    void line(ov::Vec2 a, ov::Vec2 b) {
        const auto [x0, y0] = map(a);
        const auto [x1, y1] = map(b);
        segment(x0, y0, x1, y1);
    }

    // A world segment through the clipping planes and, for leaves, the clip program; far from the cull's
    // shapes, nothing.
    void strokeWorld(ov::Vec2 a, ov::Vec2 b) {
        if (cull && !cull->nearSegment(a, b)) return;
        if (!planes.planes.empty()) {
            ov::ClippedSegment kept;
            if (!ov::clipSegmentToClippingPlaneProgram(planes, a, b, kept)) return;
            a = kept.start;
            b = kept.end;
        }
        if (clipActive()) {
            pieces.clear();
            ov::clipSegmentToProgram(*clip, a, b, pieces);
            for (const ov::ClippedSegment& piece : pieces) line(piece.start, piece.end);
            return;
        }
        line(a, b);
    }

    bool keeps(ov::Vec2 world) const {
        if (!planes.planes.empty() && !ov::clippingPlaneProgramKeepsWorldPoint(planes, world)) return false;
        return !clipActive() || ov::clipProgramKeepsWorldPoint(*clip, world);
    }

    // A segment of the entity's own coordinates with its linetype: its part in the view (and a few pixels
    // round it), every dash there from the pattern's place at its start. A pattern finer than a pixel with
    // more dashes there than a frame draws one by one draws as the line it looks like.
    void styledSegment(ov::Vec2 a, ov::Vec2 b, double phase) {
        const std::span<const double> pattern =
            style && style->linetype ? style->linetype->pattern : std::span<const double>{};
        if (pattern.empty()) {
            strokeWorld(toWorld(a), toWorld(b));
            return;
        }
        constexpr std::size_t kStrokesAtOnce = 2048;
        constexpr double kMostStrokes = 1 << 22;  // a view of many thousand pixels of a pattern of many dashes
        const double local = ov::length(b - a), period = linetypePeriod(pattern, style->linetypeScale);
        const double pixelsPerUnit = local > 0 ? ov::length(toWorld(b) - toWorld(a)) / local * scale : 0.0;
        double t0 = 0, t1 = 1;
        const double margin = (lineWidth + 4) / std::max(scale, 1e-300);
        const ov::Aabb2 near{visible.minX - margin, visible.minY - margin, visible.maxX + margin,
                             visible.maxY + margin};
        if (!visible.empty() && !ov::clipSegmentToBox(toWorld(a), toWorld(b), near, t0, t1)) return;
        const double shown = (t1 - t0) * local;
        const double needed = period > 0 ? (shown / period + 2) * static_cast<double>(pattern.size()) : 0.0;
        if (t0 > 0 || t1 < 1) {
            const ov::Vec2 d = b - a;
            phase += t0 * local;
            b = a + d * t1;
            a = a + d * t0;
        }
        if ((needed > kStrokesAtOnce && !(period * pixelsPerUnit >= 1.0)) || !(needed <= kMostStrokes)) {
            strokeWorld(toWorld(a), toWorld(b));
            return;
        }
        strokes.clear();
        ov::appendLinetypeStrokes(strokes, a, b, pattern, phase, style->linetypeScale,
                                  std::max<std::size_t>(kStrokesAtOnce, static_cast<std::size_t>(needed) + 1));
        for (const ov::LinetypeStroke& s : strokes) {
            if (!s.dot) {
                strokeWorld(toWorld(s.start), toWorld(s.end));
                continue;
            }
            const ov::Vec2 p = toWorld(s.start);
            if (!keeps(p)) continue;
            const int r = lineWidth < 2 ? 1 : lineWidth;
            const auto [x, y] = map(p);
            ink(x, y, r);
            segments.flush();
            XFillArc(display, target, gc, x - r, y - r, static_cast<unsigned>(2 * r), static_cast<unsigned>(2 * r), 0,
                     23040);
        }
    }

    void plainSegment(ov::Vec2 a, ov::Vec2 b) { strokeWorld(toWorld(a), toWorld(b)); }

    // A path's pixels (pixelPath) joined by segments; a path on one pixel stands as that pixel.
    void paintPixels(std::span<const std::pair<int, int>> path) {
        if (path.size() == 1) return segment(path[0].first, path[0].second, path[0].first, path[0].second);
        for (std::size_t i = 0; i + 1 < path.size(); ++i)
            segment(path[i].first, path[i].second, path[i + 1].first, path[i + 1].second);
    }

    // What stands for an entity too small to draw: a dot of the line width at the middle of its world box,
    // kept by the clips in force. Nothing inside the view vanishes for being small.
    void dot(const ov::Aabb2& world) {
        const ov::Vec2 c{(world.minX + world.maxX) * 0.5, (world.minY + world.maxY) * 0.5};
        if (!ov::isFinite(c)) return;
        if (!planes.planes.empty() && !ov::clippingPlaneProgramKeepsWorldPoint(planes, c)) return;
        if (clipActive() && !ov::clipProgramKeepsWorldPoint(*clip, c)) return;
        const auto [x, y] = map(c);
        if (!dots.claim(x, y)) return;
        segments.flush();
        ink(x, y, lineWidth / 2);
        XFillRectangle(display, target, gc, x - (lineWidth - 1) / 2, y - (lineWidth - 1) / 2,
                       static_cast<unsigned>(lineWidth), static_cast<unsigned>(lineWidth));
    }

    void fillScreenPolygon(std::span<const ov::Vec2> world) {
        if (world.size() < 3) return;
        points.clear();
        for (const ov::Vec2 p : world) {
            const auto [x, y] = map(p);
            ink(x, y);
            points.push_back(XPoint{clampPolygonCoordinate(x), clampPolygonCoordinate(y)});
        }
        segments.flush();
        XFillPolygon(display, target, gc, points.data(), static_cast<int>(points.size()), Complex, CoordModeOrigin);
    }

    void fillCell(const std::array<ov::Vec2, 4>& local) {
        std::vector<ov::Vec2> cell(local.begin(), local.end());
        if (cell.size() == 4 && cell[3] == cell[0]) cell.pop_back();  // a join triangle
        for (ov::Vec2& p : cell) p = toWorld(p);
        if (!planes.planes.empty()) {
            cell = ov::clipConvexPolygonToClippingPlaneProgram(planes, cell);
            if (cell.size() < 3) return;
        }
        if (clipActive()) {
            std::vector<std::vector<ov::Vec2>> polygons;
            if (!ov::clipFilledCellToProgram(cell, *clip, polygons, 65536)) return;
            for (const std::vector<ov::Vec2>& polygon : polygons) fillScreenPolygon(polygon);
            return;
        }
        fillScreenPolygon(cell);
    }

    void path(std::uint64_t id) {
        // Only a dash pattern reads the running phase.
        const bool dashed = style && style->linetype && !style->linetype->pattern.empty();
        if (prepared && prepared->pathReady && !dashed && !leaf && !clipActive() && planes.planes.empty() &&
            prepared->culled == (cull != nullptr)) {
            if (prepared->segments.empty()) return;
            ink(prepared->minX, prepared->minY);
            ink(prepared->maxX, prepared->maxY);
            segments.add(prepared->segments);
            return;
        }
        // A leaf's pixels were mapped ahead only for a plain path, unclipped, with no planes or cull.
        if (leaf && leafPixelsReady && !dashed) return paintPixels(leafPixels);
        const ov::PathRec* rec = doc.geometry.pathView(id);
        if (!rec) return;
        const bool wide = std::any_of(rec->vertices.begin(), rec->vertices.end(), [](const ov::PolylineVertex& v) {
            return v.startWidth > 0.0 || v.endWidth > 0.0;
        });
        if (wide) {
            const ov::PolylineWidthMesh mesh = ov::makePolylineWidthMesh(rec->vertices, rec->closed);
            for (const auto& cell : mesh.polygons) fillCell(cell);
            for (const auto& segment : mesh.lines) styledSegment(segment[0], segment[1], 0.0);
            return;
        }
        const std::span<const ov::Vec2> pts = doc.geometry.pathPointSpan(id);
        if (pts.size() < 2) return;
        if (!dashed && pts.size() > 2 && planes.planes.empty() && !clipActive() && !cull) {
            // Points on the pixel of the point before draw nothing: a curve stored finer than the view is drawn
            // with the segments the screen can show.
            if (leaf) {
                placed.clear();
                for (const ov::Vec2 p : pts) placed.push_back(leaf->apply(p));
            }
            ov::app::pixelPath(leaf ? std::span<const ov::Vec2>(placed) : pts, rec->closed, map, pixels);
            paintPixels(pixels);
            return;
        }
        if (cull && !leaf && !dashed) {
            // Only the pieces near the region can paint into it.
            cull->forPathPiecesNear(*rec, pts, runs, [&](ov::Vec2 a, ov::Vec2 b) { styledSegment(a, b, 0.0); });
            return;
        }
        double phase = 0.0;
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            styledSegment(pts[i], pts[i + 1], phase);
            if (dashed) phase += std::hypot(pts[i + 1].x - pts[i].x, pts[i + 1].y - pts[i].y);
        }
        if (rec->closed && pts.size() > 2) styledSegment(pts.back(), pts.front(), phase);
    }

    // The surface's loops of more than two points in window pixels.
    std::vector<std::vector<ov::Vec2>> windowLoops(const std::vector<std::vector<ov::Vec2>>& loops) const {
        std::vector<std::vector<ov::Vec2>> out;
        for (const std::vector<ov::Vec2>& loop : loops) {
            if (loop.size() <= 2) continue;
            std::vector<ov::Vec2>& to = out.emplace_back();
            to.reserve(loop.size());
            for (const ov::Vec2 p : loop) {
                const auto [x, y] = map(toWorld(p));
                to.push_back({static_cast<double>(x), static_cast<double>(y)});
            }
        }
        return out;
    }

    // Window loops as one cairo path; false when there is none.
    static bool tracePath(cairo_t* cr, const std::vector<std::vector<ov::Vec2>>& loops) {
        for (const std::vector<ov::Vec2>& loop : loops) {
            cairo_move_to(cr, loop.front().x, loop.front().y);
            for (std::size_t i = 1; i < loop.size(); ++i) cairo_line_to(cr, loop[i].x, loop[i].y);
            cairo_close_path(cr);
        }
        return !loops.empty();
    }

    // The surface's loops as one cairo path in window pixels; false when no loop has 3 points.
    bool loopPath(cairo_t* cr, const std::vector<std::vector<ov::Vec2>>& loops) {
        return tracePath(cr, windowLoops(loops));
    }

    static double opacityOf(const ov::SurfaceAppearance& look) {
        return std::isnan(look.materialParams[0]) ? 1.0 : std::clamp(look.materialParams[0], 0.0, 1.0);
    }

    void translucentFill(const std::vector<std::vector<ov::Vec2>>& loops, const ov::SurfaceAppearance& look,
                         bool evenOdd = true) {
        fillLoops(loops, look.baseColor, opacityOf(look), evenOdd);
    }

    // The loops as one filled cairo path in the colour, over the canvas only.
    void fillLoops(const std::vector<std::vector<ov::Vec2>>& loops, std::uint32_t c, double opacity, bool evenOdd) {
        segments.flush();
        cairo_t* cr = app.painter.vectorChrome();
        if (!cr) return;
        const Rect area = app.activeCanvas();
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, area.x, area.y, std::max(0, area.width), std::max(0, area.height));
        cairo_clip(cr);
        cairo_new_path(cr);
        const std::vector<std::vector<ov::Vec2>> window = windowLoops(loops);
        cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, opacity);
        if (ov::app::exactFillAffordable(window)) {
            if (tracePath(cr, window)) {
                cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                cairo_fill(cr);
            }
        } else {
            coverageFill(cr, window, evenOdd);
        }
        cairo_restore(cr);
        cairo_surface_flush(cairo_get_target(cr));
    }

    // A fill too dear for cairo's exact one (its cost grows with the boundary's crossings): its coverage over
    // the pixels the clip leaves, as a mask of the source colour.
    static void coverageFill(cairo_t* cr, const std::vector<std::vector<ov::Vec2>>& window, bool evenOdd) {
        double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
        cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
        const int left = static_cast<int>(std::floor(cx0)), top = static_cast<int>(std::floor(cy0));
        const Rect clipped{left, top, static_cast<int>(std::ceil(cx1)) - left, static_cast<int>(std::ceil(cy1)) - top};
        ov::app::FillCoverage coverage = ov::app::coverFill(window, clipped, evenOdd);
        if (coverage.empty()) return;
        cairo_surface_t* mask = cairo_image_surface_create_for_data(coverage.alpha.data(), CAIRO_FORMAT_A8,
                                                                    coverage.width, coverage.height, coverage.stride);
        if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS) {
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
            cairo_matrix_t m;
            cairo_matrix_init_scale(&m, 1.0 / coverage.step, 1.0 / coverage.step);
            cairo_matrix_translate(&m, -coverage.x, -coverage.y);
            cairo_pattern_set_matrix(pattern, &m);
            cairo_pattern_set_filter(pattern, coverage.step == 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
            cairo_mask(cr, pattern);
            cairo_pattern_destroy(pattern);
        }
        cairo_surface_destroy(mask);
    }

    void rasterImage(std::uint64_t id, const std::vector<std::vector<ov::Vec2>>& loops,
                     const ov::SurfaceAppearance& look) {
        segments.flush();
        cairo_t* cr = app.painter.vectorChrome();
        if (!cr) return;
        fs::path path(look.materialTexts[0]);
        std::error_code ec;
        const fs::path& drawing = app.links.activeDocumentPath();
        if (!fs::is_regular_file(path, ec) && !path.has_root_directory() && !drawing.empty())
            path = drawing.parent_path() / path;
        if (!fs::is_regular_file(path, ec)) return;
        const fs::file_time_type written = fs::last_write_time(path, ec);
        if (ec) return;
        const std::string key = path.lexically_normal().string();
        auto found = paintedState(app).rasterCache.find(key);
        if (found == paintedState(app).rasterCache.end() || found->second.writeTime != written) {
            auto& refused = paintedState(app).rasterRefused;
            if (const auto r = refused.find(key); r != refused.end() && r->second == written) return;
            ov::linux_ui::raster::Pixels pixels;
            ++paintedState(app).rasterDecodes;
            if (!paintedState(app).rasterDecoder || !paintedState(app).rasterDecoder(path, pixels, nullptr) ||
                !pixels.valid()) {
                if (refused.size() >= 64) refused.clear();
                refused[key] = written;
                return;
            }
            refused.erase(key);
            std::uint64_t others = 0;
            for (const auto& [name, entry] : paintedState(app).rasterCache)
                if (name != key) others += entry.pixels.bytes.size();
            if (paintedState(app).rasterCache.size() > 7 || others + pixels.bytes.size() > 134217728ull)
                paintedState(app).rasterCache.clear();
            CanvasState::CachedRaster& slot = paintedState(app).rasterCache[key];
            slot.pixels = std::move(pixels);
            slot.writeTime = written;
            found = paintedState(app).rasterCache.find(key);
        }
        const ov::Aabb2 box = doc.geometry.bounds(id);
        if (box.empty() || box.maxX - box.minX <= 1e-12 || box.maxY - box.minY <= 1e-12) return;
        ov::linux_ui::raster::Pixels& pixels = found->second.pixels;
        cairo_surface_t* image = cairo_image_surface_create_for_data(
            pixels.bytes.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(pixels.width), static_cast<int>(pixels.height),
            static_cast<int>(pixels.width * 4));
        if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(image);
            return;
        }
        const Rect area = app.activeCanvas();
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, area.x, area.y, std::max(0, area.width), std::max(0, area.height));
        cairo_clip(cr);
        cairo_new_path(cr);
        if (loopPath(cr, loops)) {
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_clip(cr);
            const auto p0 = map(toWorld({box.minX, box.maxY}));
            const auto px = map(toWorld({box.maxX, box.maxY}));
            const auto py = map(toWorld({box.minX, box.minY}));
            const double w = pixels.width, h = pixels.height;
            cairo_matrix_t m;
            cairo_matrix_init(&m, (px.first - p0.first) / w, (px.second - p0.second) / w, (py.first - p0.first) / h,
                              (py.second - p0.second) / h, p0.first, p0.second);
            if (std::abs(m.xx * m.yy - m.xy * m.yx) > 1e-12) {
                cairo_transform(cr, &m);
                cairo_set_source_surface(cr, image, 0, 0);
                cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
                cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
                cairo_paint_with_alpha(cr, opacityOf(look));
            }
        }
        cairo_restore(cr);
        cairo_surface_flush(cairo_get_target(cr));
        cairo_surface_destroy(image);
    }

    void surface(std::uint64_t id, const ov::LayerRecord& layer) {
        const ov::SurfaceAppearance* look = doc.geometry.surfaceAppearanceView(id);
        if (!look) return;
        const std::vector<std::vector<ov::Vec2>> loops = doc.geometry.surfaceLoops(id);
        if (planes.planes.empty() && !clipActive()) {
            const bool translucentLayer = layer.name.size() >= 12 && layer.name.compare(0, 12, "DUD_RUDEZAV_") == 0;
            // Filled regions of imported artwork keep their source's fill rule (even-odd or non-zero).
            const ov::EntityStyle* stored = doc.geometry.styleView(id);
            const bool filledRegion = stored && (stored->flags & ov::style_flags::kFilledRegion) != 0;
            // Every solid fill is filled (a SOLID, a solid hatch with its islands left open); a solid hatch
            // in the colour it is drawn in.
            if (filledRegion && look->kind == 1)
                translucentFill(loops, *look, (stored->flags & ov::style_flags::kEvenOddRegion) != 0);
            else if (look->kind == 1)
                translucentFill(loops, *look);
            else if (stored && ov::isSolidHatch(*look, *stored))
                fillLoops(loops, paintRgb, opacityOf(*look), true);
            else if (look->kind == 1)
                translucentFill(loops, *look);
            else if (look->kind == 2 && !look->materialTexts[0].empty())
                rasterImage(id, loops, *look);
            if (translucentLayer && !leaf) return;
        }
        // Only a dash pattern reads the running phase.
        const bool dashed = style && style->linetype && !style->linetype->pattern.empty();
        for (const std::vector<ov::Vec2>& loop : loops) {
            if (loop.size() <= 1) continue;
            double phase = 0.0;
            for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
                styledSegment(loop[i], loop[i + 1], phase);
                if (dashed) phase += std::hypot(loop[i + 1].x - loop[i].x, loop[i + 1].y - loop[i].y);
            }
            if (loop.size() > 2) styledSegment(loop.back(), loop.front(), phase);
        }
        if (look->patternLines.empty()) {
            const std::size_t count = look->hatchSegments.size();
            if (count == 0) return;
            std::uint64_t stride = 1;
            if (!leaf)
                stride = ov::viewportHatchStride(doc.geometry.bounds(id), scale, count, selected);
            else if (!rootUnbounded)
                stride = ov::viewportHatchStride(rootBox, scale, count, selected);
            if (stride == 0) return;
            for (std::size_t i = 0; i < count; i += stride)
                plainSegment(look->hatchSegments[i].a, look->hatchSegments[i].b);
            return;
        }
        ov::Aabb2 box = visible;
        const ov::Aabb2* clipBox = &box;
        if (leaf) {
            ov::AffineFunction2D inverse;
            if (invertMap(*leaf, inverse))
                box = mapBox(inverse, visible);
            else
                clipBox = nullptr;
        }
        // Lines closer than a few pixels would merge: the view thins them, and lays the tone the full pattern
        // inks (solid, for lines a pixel apart, as print shows them) under the lines it keeps.
        double pixelsPerUnit = scale;
        if (leaf) pixelsPerUnit *= std::sqrt(std::fabs(leaf->xAxis.x * leaf->yAxis.y - leaf->yAxis.x * leaf->xAxis.y));
        ov::SurfaceAppearance thinned;  // the pattern only: all the baking reads
        const ov::SurfaceAppearance* pattern = look;
        double coverage = 0.0;
        if (std::vector<ov::HatchPatternLineDef> families = look->patternLines;
            ov::thinHatchFamilies(families, pixelsPerUnit, &coverage)) {
            thinned.kind = look->kind;
            thinned.patternLines = std::move(families);
            pattern = &thinned;
            if (planes.planes.empty() && !clipActive() && coverage > 0.0)
                fillLoops(loops, paintRgb, coverage * opacityOf(*look), true);
        }
        const std::vector<ov::SurfaceHatchSegment> segments =
            ov::resolveSurfaceHatchSegments(loops, *pattern, clipBox, selected ? 32768 : 8192);
        for (const ov::SurfaceHatchSegment& s : segments) plainSegment(s.a, s.b);
    }

    void grip(ov::Vec2 p, bool hot) {
        if (!keeps(p)) return;
        const float ui = app.paintState.metrics.scale;
        const int h = static_cast<int>(std::lroundf((hot ? 5.0f : 4.0f) * ui));
        const auto [x, y] = map(p);
        ink(x, y, h + 1);
        segments.flush();
        XDrawRectangle(display, target, gc, x - h, y - h, static_cast<unsigned>(2 * h), static_cast<unsigned>(2 * h));
        if (hot)
            XFillRectangle(display, target, gc, x - h + 2, y - h + 2, static_cast<unsigned>(std::max(1, 2 * h - 3)),
                           static_cast<unsigned>(std::max(1, 2 * h - 3)));
    }

    void text(std::uint64_t id) {
        const ov::TextRec* stored = prepared ? prepared->text : doc.geometry.textView(id);
        if (!stored) return;
        if (!leafText) return textRecord(*stored);
        if (leafText->empty()) return;  // an attribute without a value draws nothing
        ov::TextRec replaced = *stored;
        replaced.text = *leafText;
        textRecord(replaced);
    }

    void textRecord(const ov::TextRec& record) {
        const ov::TextRec* rec = &record;
        const ov::Vec2 at = toWorld(rec->position);
        if (!keeps(at)) return;
        const auto [sx, sy] = map(at);
        if (leaf) {
            segments.flush();
            const ov::Vec2 u = leaf->applyLinear({1.0, 0.0}), v = leaf->applyLinear({0.0, 1.0});
            const double lu = std::hypot(u.x, u.y), lv = std::hypot(v.x, v.y);
            const bool square = lu > 1e-12 && lv > 1e-12 && std::abs(u.x * v.x + u.y * v.y) <= 1e-6 * lu * lv;
            // Fonts keep no box of their own (a sheared leaf falls back to the UI font at its own size).
            inkText(sx, sy, *rec,
                    square ? rec->height * scale * std::max(lu, lv)
                           : std::max(rec->height * scale * (lu + lv), app.paintState.metrics.scale * 24.0));
            const double cross = u.x * v.y - u.y * v.x;
            // The placement's size goes into the text's height (an attribute value may stand hundreds of times
            // its definition's size): the painting stretches a text only so far, and skips one its own height
            // puts under a pixel.
            std::optional<ov::TextRec> sized;
            if (square && lv != 1.0) {
                sized = *rec;
                sized->height *= lv;
                sized->referenceWidth *= lv;
            }
            if (!square || !app.paintCadText(sized ? *sized : *rec, at, rec->rotation + std::atan2(u.y, u.x), lu / lv,
                                             cross < 0.0 ? -1.0 : 1.0, pixel))
                app.painter.text(sx, sy, ov::cadTextContent(rec->text, rec->multiline), pixel, false);
            return;
        }
        // Paragraph texts are outline-font texts: they skip the SHX strokes.
        const std::string& font = rec->fontName.empty() ? doc.textFont : rec->fontName;
        if (!rec->multiline &&
            app.paintShxText(*rec, at, font, [this](int x0, int y0, int x1, int y1) { segment(x0, y0, x1, y1); }))
            return;
        segments.flush();
        if (app.paintCadText(*rec, at, rec->rotation, 1.0, 1.0, pixel)) return;
        const int h = std::max(static_cast<int>(std::lround(rec->height * scale * rec->lineSpacing)),
                               static_cast<int>(std::lroundf(14.0f * app.paintState.metrics.scale)));
        const ov::ShownText shown(rec->text, rec->multiline);
        std::string_view rest = shown.text();
        for (int i = 0;; ++i) {
            const std::size_t feed = rest.find('\n');
            app.painter.text(sx, sy + i * h, std::string(rest.substr(0, feed)), pixel, false);
            if (feed == std::string_view::npos) break;
            rest.remove_prefix(feed + 1);
        }
    }

    // The entity's geometry by kind (looked up unless known), in the pixel and width already set.
    void paintKind(std::uint64_t id, const ov::LayerRecord& layer, std::optional<ov::EntityType> known = {}) {
        switch (known ? *known : prepared ? prepared->kind : doc.geometry.typeOf(id)) {
            case ov::EntityType::Line: {
                const ov::LineRec* rec = prepared ? prepared->line : doc.geometry.lineView(id);
                if (!rec) return;
                styledSegment(rec->a, rec->b, 0.0);
                if (selected && !leaf) {
                    auto hot = [this](ov::Vec2 p) {
                        const auto& anchor = doc.lineContinuationPoint;
                        return anchor && std::hypot(p.x - anchor->x, p.y - anchor->y) <= 1e-9;
                    };
                    grip(rec->a, hot(rec->a));
                    grip(rec->b, hot(rec->b));
                }
                return;
            }
            case ov::EntityType::Polyline:
            case ov::EntityType::Curve: path(id); return;
            case ov::EntityType::Surface: surface(id, layer); return;
            case ov::EntityType::Point: {
                const std::optional<ov::PointRec> rec = doc.geometry.point(id);
                if (!rec) return;
                const ov::Vec2 p = toWorld(rec->position);
                if (!keeps(p)) return;
                const int r = static_cast<int>(std::lroundf(3.0f * app.paintState.metrics.scale));
                const auto [x, y] = map(p);
                segment(x - r, y, x + r, y);
                segment(x, y - r, x, y + r);
                return;
            }
            case ov::EntityType::Dimension: {
                const std::optional<ov::DimensionRec> rec = doc.geometry.dimension(id);
                if (!rec) return;
                const ov::DimensionGraphics drawn = ov::dimensionGraphics(*rec, doc.dimensionStyleOf(*rec));
                // Parts of a colour of their own are drawn in it, unless the dimension is selected.
                const std::uint32_t own = paintRgb;
                const bool parts = !selected && drawn.hasPartColors();
                const auto part = [&](std::uint32_t c) {
                    if (parts) setPixel(c == ov::kDimensionColorByOwner ? own : c);
                };
                for (std::size_t i = 0; i < drawn.lines.size(); ++i) {
                    part(drawn.lineColor(i));
                    styledSegment(drawn.lines[i][0], drawn.lines[i][1], 0.0);
                }
                // Arrowheads and measured text a pixel or two high stand as dots, as any entity that small
                // does: drawn in full they cost a frame of a large drawing at fit zoom much and show nothing.
                const ov::Vec2 up = leaf ? leaf->applyLinear({0.0, 1.0}) : ov::Vec2{0.0, 1.0};
                const double pixels = std::hypot(up.x, up.y) * scale;
                const auto pointDot = [&](ov::Vec2 local) {
                    const ov::Vec2 at = toWorld(local);
                    dot(ov::Aabb2{at.x, at.y, at.x, at.y});
                };
                const auto span = [&](ov::Vec2 a, ov::Vec2 b) { return std::hypot(b.x - a.x, b.y - a.y) * pixels; };
                for (std::size_t i = 0; i < drawn.arrowheads.size(); ++i) {
                    const auto& tri = drawn.arrowheads[i];
                    part(drawn.arrowColor(i));
                    if (span(tri[0], tri[1]) <= 2.0 && span(tri[0], tri[2]) <= 2.0)
                        pointDot(tri[0]);
                    else
                        fillCell({tri[0], tri[1], tri[2], tri[0]});
                }
                for (std::size_t i = 0; i < drawn.blockTexts.size(); ++i) {
                    const ov::TextRec& t = drawn.blockTexts[i];
                    part(drawn.blockTextColor(i));
                    if (t.height * pixels <= 2.0)
                        pointDot(t.position);
                    else
                        textRecord(t);
                }
                if (drawn.hasText) {
                    part(drawn.textColor);
                    if (drawn.text.height * pixels <= 2.0)
                        pointDot(drawn.text.position);
                    else
                        textRecord(ov::dimensionTextRecord(drawn.text, rec->style, doc.textFont));
                }
                part(ov::kDimensionColorByOwner);
                return;
            }
            case ov::EntityType::Text: text(id); return;
            default: return;
        }
    }

    // Another colour at the same width.
    void setPixel(std::uint32_t rgb) {
        if (rgb != paintRgb || pixel == kNoPixel) pixel = app.painter.rgbPixel(rgb);
        paintRgb = rgb;
        if (pixel == gcPixel) return;
        segments.flush();
        XSetForeground(display, gc, pixel);
        gcPixel = pixel;
    }

    void setPaint(std::uint32_t rgb, double lineweightMm) {
        // Neighbours mostly share a colour: its pixel is asked of the painter's table only when it changes.
        if (rgb != paintRgb || pixel == kNoPixel) pixel = app.painter.rgbPixel(rgb);
        paintRgb = rgb;
        lineWidth = strokePixels(lineweightMm, selected, app.paintState.metrics.strokeFactor);
        // Neighbouring entities mostly share their paint: their segments go out together.
        if (pixel == gcPixel && lineWidth == gcWidth) return;
        segments.flush();
        // Only what changed: a block's entities change colour at every instance, each a request of its own.
        if (pixel != gcPixel) XSetForeground(display, gc, pixel);
        if (lineWidth != gcWidth)
            XSetLineAttributes(display, gc, ov::linux_ui::xLineWidth(lineWidth), LineSolid, CapButt, JoinMiter);
        gcPixel = pixel;
        gcWidth = lineWidth;
    }

    // The entity's colour before selection and lock: 70 % when dimmed, halved on a frozen layer.
    static std::uint32_t baseColor(const ov::ResolvedLineStyle& resolved, const ov::EntityStyle& stored,
                                   const ov::LayerRecord& layer) {
        std::uint32_t c = resolved.color & 0xFFFFFF;
        if (stored.flags & ov::style_flags::kDimmed) c = percentOf(c, 70);
        if (layer.frozen) c = halved(c);
        return c;
    }
};

bool ownerChainHas(const ov::BlockManager& blocks, std::uint64_t instance, std::uint64_t wanted) {
    for (int level = 0; level <= 256 && instance != 0; ++level) {
        if (instance == wanted) return true;
        const ov::BlockInstance* rec = blocks.instance(instance);
        if (!rec) return false;
        instance = rec->parent;
    }
    return false;
}

bool ownerChainInList(const ov::BlockManager& blocks, std::uint64_t instance, const std::vector<std::uint64_t>& list) {
    for (int level = 0; level <= 256 && instance != 0; ++level) {
        if (std::find(list.begin(), list.end(), instance) != list.end()) return true;
        const ov::BlockInstance* rec = blocks.instance(instance);
        if (!rec) return false;
        instance = rec->parent;
    }
    return false;
}

ov::Aabb2 definitionBox(const ov::BlockDefinition& def) {
    return ov::Aabb2{def.bounds[0], def.bounds[1], def.bounds[2], def.bounds[3]};
}

}  // namespace

namespace {

double pointSegmentDistance2(ov::Vec2 p, ov::Vec2 a, ov::Vec2 b) {
    const ov::Vec2 d = b - a;
    const double len2 = d.x * d.x + d.y * d.y;
    double t = len2 > 0.0 ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double dx = a.x + d.x * t - p.x, dy = a.y + d.y * t - p.y;
    return dx * dx + dy * dy;
}

double cross(ov::Vec2 o, ov::Vec2 a, ov::Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

bool segmentsCross(ov::Vec2 a, ov::Vec2 b, ov::Vec2 c, ov::Vec2 d) {
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Whether any part of a–b lies inside the box (Liang–Barsky).
bool segmentMeetsBox(ov::Vec2 a, ov::Vec2 b, const ov::Aabb2& box) {
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - box.minX, box.maxX - a.x, a.y - box.minY, box.maxY - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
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

ov::Aabb2 ov::app::textInkBox(const ov::TextRec& text) {
    const double r = textReach(text) * text.height;
    if (!std::isfinite(r) || !(r >= 0.0)) return {};
    return {text.position.x - r, text.position.y - r, text.position.x + r, text.position.y + r};
}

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
    if (!boxesMeet(box, bounds)) return false;
    const double r2 = radius * radius;
    for (const Shape& s : shapes) {
        // Most shapes of a many-shaped cull lie far from a given segment: their boxes, grown with room for
        // the rounding of the distances below, tell it cheaply.
        const ov::Aabb2 near = grown(boxOf(s.a, s.b), radius);
        const double slack = radius + 1e-9 * (std::abs(s.a.x) + std::abs(s.a.y) + std::abs(s.b.x) + std::abs(s.b.y));
        if (!boxesMeet(box, grown(near, slack))) continue;
        if (s.box) {
            if (segmentMeetsBox(a, b, near)) return true;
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
    if (box.empty() || !boxesMeet(box, bounds)) return false;
    const ov::Aabb2 near = grown(box, radius);
    for (const Shape& s : shapes)
        if (s.box ? boxesMeet(near, boxOf(s.a, s.b)) : segmentMeetsBox(s.a, s.b, near)) return true;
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

struct ov::app::GeometryPaint::Work {
    Work(Canvas& owner, const ov::Document& painted, const ov::Aabb2& visible, Source source, const PaintCull* only,
         const Rect* clip, std::uint64_t idsBelow)
        : canvas(owner),
          cull(only),
          doc(painted),
          selectedSet(paintedState(owner).selectionCache.selected(painted)),
          pass(owner, painted, visible, paintedState(owner).zoom),
          editStackActive(!painted.blockEditStack.empty() && painted.blockEditStack.back() != 0),
          editView(ov::makeBlockEditIsolationView(painted)),
          scaleUsable(paintedState(owner).zoom > 0.0 && std::isfinite(paintedState(owner).zoom)),
          leafState(painted, painted.blockEditStack.empty() ? 0 : painted.blockEditStack.back()) {
        if (doc.clippingPlaneEnabled) {
            const ov::ClippingPlaneStackEntry entry{doc.clippingPlaneOrigin, doc.clippingPlaneNormal,
                                                    ov::AffineFunction2D{}};
            pass.planes = ov::compileClippingPlaneProgram({&entry, 1});
        }
        pass.cull = cull;
        pass.dots.reset(owner.activeCanvas());
        const auto& lb = editView.localBounds;
        viewActive = editView.instanceId != 0 && editView.definitionId != 0 && lb[0] <= lb[2] && lb[1] <= lb[3] &&
                     !editView.worldBounds.empty();
        placeEditedBlock();
        const bool withRoots = !cull || cull->only.empty() || cull->withInstances;
        bool rootsCollected = false;
        // Top-level entities: the lease's list over the whole view, or the store's answer for a region.
        if (!viewActive) {
            if (source == Source::Leases) {
                // Many block roots are listed beside the top-level list: both only read the drawing, each lease
                // is kept apart, and the roots' list is a walk of every instance on one thread.
                constexpr std::size_t kListedBeside = 4096;
                std::future<void> listed;
                if (withRoots && doc.blocks.instances.size() >= kListedBeside) {
                    try {
                        listed = std::async(std::launch::async, [this, source] { collectRoots(source); });
                        rootsCollected = true;
                    } catch (const std::system_error&) {
                        // No thread to spare: listed below.
                    }
                }
                topLevel = paintedState(owner).candidateLease.visibleCandidates(doc.geometry, pass.visible);
                if (listed.valid()) listed.get();
            } else {
                // Boxes only for the entities the painting keeps: a box of a path walks its points.
                std::vector<std::uint64_t> ids;
                if (cull && !cull->only.empty())
                    ids = cull->only;
                else
                    doc.geometry.queryAabbInto(pass.visible, ids);
                if (cull) {
                    cullOnWorkers(ids);
                } else {
                    queried.reserve(ids.size());
                    for (const std::uint64_t id : ids) queried.push_back({id, ov::Aabb2{}});
                    boxesLater = true;
                }
                topLevel = queried;
            }
            // Both lists are ascending.
            topLevel = topLevel.first(static_cast<std::size_t>(
                std::lower_bound(topLevel.begin(), topLevel.end(), idsBelow,
                                 [](const ov::ViewportCandidate& c, std::uint64_t id) { return c.id < id; }) -
                topLevel.begin()));
        }
        if (withRoots && !rootsCollected) collectRoots(source);
        anyInstanceSelected = !doc.selectedBlockInstances.empty();
        if (clip && source == Source::Leases && !cull && pass.planes.planes.empty() && coverable()) {
            covering = true;
            textsPainted = canvas.painter.vectorChrome() != nullptr;
            cover.reset(*clip);
            coverNext = topLevel.size();
            coverSlot.assign(topLevel.size(), 0);
        }
    }

    // Whether thin lines painted into the target give the pixels the cover reads them by: plain copies over
    // every plane, on a server whose thin lines keep to the nearest pixels (asked once).
    bool coverable() const {
        XGCValues values;
        if (!XGetGCValues(pass.display, pass.gc, GCFunction | GCPlaneMask | GCFillStyle, &values) ||
            values.function != GXcopy || values.fill_style != FillSolid || values.plane_mask != AllPlanes)
            return false;
        std::optional<bool>& known = paintedState(canvas).thinLinesAsCovered;
        if (!known) known = ov::app::serverDrawsThinLinesSo(pass.display, pass.target);
        return *known;
    }

    // The candidates that reach the cull, with their boxes, into `queried` in the order given: tested on the
    // workers, since most candidates of a region crossed by long entities are left out and each test waits on
    // the memory of its record; the store is only read, and the window's thread waits for them.
    void cullOnWorkers(const std::vector<std::uint64_t>& ids) {
        constexpr std::size_t kTask = 512;
        std::vector<ov::Aabb2> boxes(ids.size());
        std::vector<unsigned char> keep(ids.size(), 0);
        parallelFor((ids.size() + kTask - 1) / kTask, ov::bulkWorkers(), [&](std::size_t task) {
            std::vector<PaintCull::Run> runs;
            for (std::size_t k = task * kTask, last = std::min(ids.size(), k + kTask); k < last; ++k) {
                if (!reachesCull(ids[k], runs)) continue;
                keep[k] = 1;
                boxes[k] = doc.geometry.bounds(ids[k]);
            }
        });
        for (std::size_t k = 0; k < ids.size(); ++k)
            if (keep[k]) queried.push_back({ids[k], boxes[k]});
        culled = true;
    }

    // Placement boxes of the block being edited.
    void placeEditedBlock() {
        if (viewActive || !editStackActive) return;
        const ov::BlockInstance* edited = doc.blocks.instance(doc.blockEditStack.back());
        const ov::BlockDefinition* def = edited ? doc.blocks.definition(edited->definitionId) : nullptr;
        if (!def || !def->boundsValid) return;
        for (const ov::BlockInstance& instance : doc.blocks.instances) {
            if (instance.definitionId != edited->definitionId) continue;
            if (doc.isolationActive && !ownerChainInList(doc.blocks, instance.id, doc.isolatedBlockInstances)) continue;
            ov::Aabb2 box = mapBox(doc.blocks.worldTransform(instance.id), definitionBox(*def));
            if (box.empty()) continue;
            placements.push_back(box);
            placementUnion.expand(box);
        }
    }

    void collectRoots(Source source) {
        if (viewActive) {
            const ov::BlockInstance* instance = doc.blocks.instance(editView.instanceId);
            const ov::BlockDefinition* def = instance ? doc.blocks.definition(instance->definitionId) : nullptr;
            if (!instance || !def) return;
            ov::BlockViewportCandidate root;
            root.instanceId = instance->id;
            if (def->boundsValid)
                root.bounds = mapBox(doc.blocks.worldTransform(instance->id), definitionBox(*def));
            else
                root.unbounded = true;
            roots.push_back(root);
            return;
        }
        if (source == Source::Leases) {
            const auto visibleRoots = paintedState(canvas).blockCandidateLease.visibleRoots(doc.blocks, pass.visible);
            roots.assign(visibleRoots.begin(), visibleRoots.end());
            return;
        }
        // A region: the roots of the whole view (the lease keeps them while the blocks stay) that meet it.
        for (const ov::BlockViewportCandidate& root :
             paintedState(canvas).blockCandidateLease.visibleRoots(doc.blocks, canvas.interactionViewport().visible))
            if (root.unbounded || boxesMeet(root.bounds, pass.visible)) roots.push_back(root);
    }

    // Whether any of a polyline's segments, arcs and all, comes near the cull's shapes: its points lie on them,
    // so most long polylines are left out without a look at their points.
    bool arcsNearCull(const ov::PathRec& rec) const {
        const std::vector<ov::PolylineVertex>& v = rec.vertices;
        if (v.size() < 2) return true;
        const std::size_t segments = rec.closed ? v.size() : v.size() - 1;
        for (std::size_t i = 0; i < segments; ++i)
            if (cull->nearArc(v[i].point, v[(i + 1) % v.size()].point, v[i].bulge)) return true;
        return false;
    }

    // Whether the entity's geometry comes near the cull's shapes.
    bool reachesCull(std::uint64_t id, std::vector<PaintCull::Run>& runs) const {
        const ov::GeometryStore& g = doc.geometry;
        switch (g.typeOf(id)) {
            case ov::EntityType::Line: {
                const ov::LineRec* rec = g.lineView(id);
                return rec && cull->nearSegment(rec->a, rec->b);
            }
            case ov::EntityType::Polyline:
            case ov::EntityType::Curve: {
                const ov::PathRec* rec = g.pathView(id);
                if (!rec) return false;
                const bool wide = std::any_of(rec->vertices.begin(), rec->vertices.end(),
                                              [](const auto& v) { return v.startWidth > 0.0 || v.endWidth > 0.0; });
                const std::span<const ov::Vec2> pts = g.pathPointSpan(id);
                if (wide || pts.size() < 2) return cull->nearBox(g.bounds(id));
                const bool polyline = rec->kind == ov::EntityType::Polyline && !rec->spline;
                // Only the points of the segments that come near are read.
                if (polyline && cull->nearSegmentRuns(rec->vertices, rec->closed, pts.size(), runs))
                    return cull->forNearPieces(pts, runs, [&](std::size_t i) {
                        return cull->nearSegment(pts[i], pts[i + 1 == pts.size() ? 0 : i + 1]);
                    });
                if (polyline && !arcsNearCull(*rec)) return false;
                const bool near = cull->forNearRuns(pts, [&](std::size_t first, std::size_t last) {
                    for (std::size_t i = first; i < last; ++i)
                        if (cull->nearSegment(pts[i], pts[i + 1])) return true;
                    return false;
                });
                if (near) return true;
                return rec->closed && pts.size() > 2 && cull->nearSegment(pts.back(), pts.front());
            }
            case ov::EntityType::Text: {
                const ov::TextRec* rec = g.textView(id);
                return rec && cull->nearText(*rec);
            }
            default: return cull->nearBox(g.bounds(id));
        }
    }

    // The batch of top-level candidates that starts at `begin`, looked up: taken from the look-ahead when that
    // prepared it. The one after is then prepared on a thread of its own while this one is painted. In a whole
    // painting the batches grow, so a whole view of a large drawing wakes the workers a few dozen times, not
    // hundreds; a painting between events prepares small batches, so it gives way to input at once.
    void prepareBatch(std::size_t begin) {
        constexpr std::size_t kLargestBatch = 32768;
        const auto take = [&](std::size_t from) {
            const std::size_t count = std::min(whole ? batchSize : kFirstBatch, topLevel.size() - from);
            if (whole) batchSize = std::min(batchSize * 2, kLargestBatch);
            return count;
        };
        const bool mapPaths = pass.planes.planes.empty();
        if (ahead.valid()) ahead.get();
        if (aheadBegin == begin) {
            std::swap(prepared, next);
        } else {
            fillBatch(prepared, begin, take(begin), mapPaths);
        }
        preparedBegin = begin;
        aheadBegin = kNoBatch;
        const std::size_t after = begin + prepared.size();
        if (after >= topLevel.size()) return;
        const std::size_t count = take(after);
        try {
            ahead.start([this, after, count, mapPaths] { fillBatch(next, after, count, mapPaths); });
            aheadBegin = after;
        } catch (const std::system_error&) {
            // No thread to spare: the next batch is prepared when it is reached.
        }
    }

    // The candidates from `begin` on (`count` of them) looked up and their plain paths mapped to pixels into
    // `out`, on the workers: the store and the view are only read. Painting after weighing, what the cover
    // kept of a candidate stands in for its mapping.
    void fillBatch(std::vector<PreparedEntity>& out, std::size_t begin, std::size_t count, bool mapPaths) const {
        constexpr std::size_t kTask = 128;
        out.resize(count);
        parallelFor((count + kTask - 1) / kTask, ov::bulkWorkers(), [&](std::size_t task) {
            std::vector<PaintCull::Run> runs;
            std::vector<std::pair<int, int>> pixels;
            const std::size_t first = task * kTask, last = std::min(count, first + kTask);
            lookUpRun(begin + first, last - first, out.data() + first);
            for (std::size_t k = first; k < last; ++k) {
                PreparedEntity& e = out[k];
                e.layer = paintedLayer(topLevel[begin + k], e.style);
                e.layerKnown = true;
                if (e.style) e.styleCopy = *e.style;
                if (const KeptRun* run =
                        covering && coverSlot[begin + k] != 0 ? &kept[coverSlot[begin + k] - 1] : nullptr) {
                    const auto from = keptSegments.begin() + static_cast<std::ptrdiff_t>(run->first);
                    e.segments.assign(from, from + static_cast<std::ptrdiff_t>(run->count));
                    e.minX = run->minX;
                    e.minY = run->minY;
                    e.maxX = run->maxX;
                    e.maxY = run->maxY;
                    e.kept = true;
                    continue;
                }
                if (mapPaths) mapPath(topLevel[begin + k], e, runs, pixels);
            }
        });
    }

    // The candidates [from, from + count) of topLevel looked up into `out`: the id map's entry of each asked for
    // a few candidates ahead, a path's vertices and points as soon as it is found, since what comes after the
    // look-ups reads them (the entries and those lists lie apart in a large drawing, a cache miss apiece).
    void lookUpRun(std::size_t from, std::size_t count, PreparedEntity* out) const {
        constexpr std::size_t kLookAhead = 8;
        for (std::size_t k = 0; k < count; ++k) {
            if (k + kLookAhead < count) doc.geometry.prefetchView(topLevel[from + k + kLookAhead].id);
            PreparedEntity& e = out[k];
            lookUp(topLevel[from + k], e);
            __builtin_prefetch(e.style);
            if (!e.path) continue;
            __builtin_prefetch(e.path->vertices.data());
            __builtin_prefetch(e.points.data());
        }
    }

    // What the workers look up of a candidate: its style, kind and line, path or text record.
    void lookUp(const ov::ViewportCandidate& candidate, PreparedEntity& e) const {
        const ov::GeometryStore::EntityView v = doc.geometry.view(candidate.id);
        e.style = v.style;
        e.kind = v.kind;
        e.line = v.line;
        e.text = v.text;
        e.path = v.path;
        e.points = v.points;
        e.pathReady = false;
        e.culled = cull != nullptr;
        e.weight = Weight::AsEver;
        e.kept = false;
        e.whole = false;
        e.layerKnown = false;
        e.plainTold = false;
        e.reach = -1;
    }

    // The strokes paintTopLevel paints a candidate with, where the cover may weigh it: on a painted layer,
    // not selected and not a dot.
    struct Stroke {
        int width;
        bool thin;  // one pixel, no dashes
    };
    std::optional<Stroke> strokeOf(const ov::ViewportCandidate& candidate, const PreparedEntity& e,
                                   StyleResolver& resolver) const {
        if (!paintedLayer(candidate, e.style) || selectedSet.contains(candidate.id) ||
            paintsAsDot(candidate, e.kind, false))
            return std::nullopt;
        const ov::ResolvedLineStyle& style = resolver(doc, *e.style);
        const int width = strokePixels(style.lineweightMm, false, canvas.paintState.metrics.strokeFactor);
        return Stroke{width, width == 1 && !hasDashes(style)};
    }

    // Whether the candidate paints thin segments alone (weigh's rules, told without mapping a path) all of
    // which lie in tiles the cover had whole at the chunk's start: then nothing of it shows, and its box
    // (which holds its pixels) is all that counts of it.
    bool coveredWhole(const ov::ViewportCandidate& candidate, PreparedEntity& e,
                      const std::optional<Stroke>& stroke) const {
        if (!stroke || !stroke->thin) return false;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        switch (e.kind) {
            case ov::EntityType::Line: {
                if (!e.line) return false;
                std::tie(x0, y0) = pass.map(e.line->a);
                std::tie(x1, y1) = pass.map(e.line->b);
                // Ends inside a finite box map inside its window box (the map is monotone on each axis): the ink
                // reaches a pixel past it, however the ends lie.
                const ov::Aabb2& b = candidate.bounds;
                const auto inside = [&](ov::Vec2 p) {
                    return p.x >= b.minX && p.x <= b.maxX && p.y >= b.minY && p.y <= b.maxY;
                };
                if (std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY) &&
                    inside(e.line->a) && inside(e.line->b))
                    e.reach = 1;
                break;
            }
            case ov::EntityType::Point: {
                const std::optional<ov::PointRec> rec = doc.geometry.point(candidate.id);
                if (!rec) return false;
                const int r = static_cast<int>(std::lroundf(3.0f * canvas.paintState.metrics.scale));
                std::tie(x0, y0) = pass.map(rec->position);
                x1 = x0 + r;
                y1 = y0 + r;
                x0 -= r;
                y0 -= r;
                break;
            }
            case ov::EntityType::Polyline:
            case ov::EntityType::Curve: {
                // mapPath's plain path, whose pixels keep within its box.
                if (!plainPath(candidate, e)) return false;
                std::tie(x0, y0) = pass.map({candidate.bounds.minX, candidate.bounds.maxY});
                std::tie(x1, y1) = pass.map({candidate.bounds.maxX, candidate.bounds.minY});
                // inkReach maps the same corners into the box they span.
                e.reach = candidate.bounds.empty() ? 0 : std::max({x0 - x1, y0 - y1, 0}) + 1;
                break;
            }
            default: return false;
        }
        e.minX = std::min(x0, x1);
        e.maxX = std::max(x0, x1);
        e.minY = std::min(y0, y1);
        e.maxY = std::max(y0, y1);
        if (!cover.summarizedCovered(e.minX, e.minY, e.maxX, e.maxY)) return false;
        e.segments.clear();
        e.weight = Weight::Thin;
        e.whole = true;
        return true;
    }

    // A plain path's segments between its window pixels (pixelPath) with the box of those pixels; for the cull,
    // only those near its shapes.
    // The record of a path mapPath maps: more than two points, no widths, more than a dot (dots are not mapped).
    const ov::PathRec* plainPath(const ov::ViewportCandidate& candidate, PreparedEntity& e) const {
        if (e.plainTold) return e.plain;
        e.plainTold = true;
        e.plain = plainRecord(candidate, e);
        return e.plain;
    }
    // plainPath's rule itself.
    const ov::PathRec* plainRecord(const ov::ViewportCandidate& candidate, const PreparedEntity& e) const {
        if (e.kind != ov::EntityType::Polyline && e.kind != ov::EntityType::Curve) return nullptr;
        if (!candidate.bounds.empty() && scaleUsable && pixelSpan(candidate.bounds, paintedState(canvas).zoom) <= 2.0)
            return nullptr;
        const ov::PathRec* rec = e.path;
        if (!rec || e.points.size() <= 2 ||
            std::any_of(rec->vertices.begin(), rec->vertices.end(),
                        [](const ov::PolylineVertex& v) { return v.startWidth > 0.0 || v.endWidth > 0.0; }))
            return nullptr;
        return rec;
    }

    void mapPath(const ov::ViewportCandidate& candidate, PreparedEntity& e, std::vector<PaintCull::Run>& runs,
                 std::vector<std::pair<int, int>>& pixels) const {
        const ov::PathRec* rec = plainPath(candidate, e);
        if (!rec) return;
        const std::span<const ov::Vec2> pts = e.points;
        if (cull) {
            mapCulledPath(*rec, pts, runs, e);
            return;
        }
        ov::app::pixelPath(pts, rec->closed, pass.map, pixels);
        e.segments.clear();
        e.segments.reserve(pixels.size());
        int px = pixels.front().first, py = pixels.front().second;
        e.minX = e.maxX = px;
        e.minY = e.maxY = py;
        for (std::size_t i = 1; i < pixels.size(); ++i) {
            const auto [x, y] = pixels[i];
            e.segments.push_back(
                XSegment{static_cast<short>(px), static_cast<short>(py), static_cast<short>(x), static_cast<short>(y)});
            e.minX = std::min(e.minX, x);
            e.maxX = std::max(e.maxX, x);
            e.minY = std::min(e.minY, y);
            e.maxY = std::max(e.maxY, y);
            px = x;
            py = y;
        }
        // A path on one pixel stands as that pixel.
        if (e.segments.empty())
            e.segments.push_back(XSegment{static_cast<short>(px), static_cast<short>(py), static_cast<short>(px),
                                          static_cast<short>(py)});
        e.pathReady = true;
    }

    // How the cover weighs a candidate, in the rules paintTopLevel paints it by: as thin solid segments and
    // nothing else (a line's one and a point's cross, mapped here into `e`, or a plain path mapped ahead), or as
    // ink kept inside a box (a single-line text, a surface; the box into `e`), which covers nothing itself.
    Weight weigh(const ov::ViewportCandidate& candidate, PreparedEntity& e, const std::optional<Stroke>& stroke,
                 StyleResolver& resolver) const {
        if (!stroke) return Weight::AsEver;
        const int width = stroke->width;
        const bool thin = stroke->thin;
        const auto box = [&](ov::Vec2 at, double rx, double ry) {
            const auto [x, y] = pass.map(at);
            const int wx = static_cast<int>(std::ceil(std::min(rx, 65536.0)));
            const int wy = static_cast<int>(std::ceil(std::min(ry, 65536.0)));
            e.minX = x - wx;
            e.maxX = x + wx;
            e.minY = y - wy;
            e.maxY = y + wy;
            return Weight::Box;
        };
        const double zoom = paintedState(canvas).zoom;
        switch (e.kind) {
            case ov::EntityType::Line: {
                if (!thin || !e.line) return Weight::AsEver;
                const auto [x0, y0] = pass.map(e.line->a);
                const auto [x1, y1] = pass.map(e.line->b);
                e.segments.clear();
                e.put(x0, y0, x1, y1);
                return Weight::Thin;
            }
            case ov::EntityType::Point: {
                const std::optional<ov::PointRec> rec = doc.geometry.point(candidate.id);
                if (!thin || !rec) return Weight::AsEver;
                const int r = static_cast<int>(std::lroundf(3.0f * canvas.paintState.metrics.scale));
                const auto [x, y] = pass.map(rec->position);
                e.segments.clear();
                e.put(x - r, y, x + r, y);
                e.put(x, y - r, x, y + r);
                return Weight::Thin;
            }
            case ov::EntityType::Polyline:
            case ov::EntityType::Curve: return thin && e.pathReady ? Weight::Thin : Weight::AsEver;
            case ov::EntityType::Text: {
                const ov::TextRec* rec = e.text;
                if (!rec || !resolver.fontPaints(rec->fontName.empty() ? doc.textFont : rec->fontName) ||
                    rec->multiline || rec->text.find('\n') != std::string::npos ||
                    rec->alignment.horizontal == ov::text_align::kAligned ||
                    rec->alignment.horizontal == ov::text_align::kFit || !(rec->alignment.widthFactor <= 1.0f) ||
                    !std::isfinite(rec->rotation) || !ov::isFinite(rec->position))
                    return Weight::AsEver;
                // Its glyphs, SHX strokes or outlines in the drawing's font, keep within two text heights a
                // character of the anchor, whichever way the text turns and is aligned, and a line spacing below.
                const double reach = (2.0 * textReach(*rec) + 2.0) * rec->height * zoom + 2.0;
                if (!std::isfinite(reach)) return Weight::AsEver;
                return box(rec->position, reach, reach);
            }
            case ov::EntityType::Surface: {
                // Its fills, images and hatch lines keep inside its loops, its outline strokes (dots of a dash
                // pattern among them) within a stroke width of them.
                const ov::Aabb2& b = candidate.bounds;
                if (b.empty() || !ov::isFinite(ov::Vec2{b.minX, b.minY}) || !ov::isFinite(ov::Vec2{b.maxX, b.maxY}))
                    return Weight::AsEver;
                const double margin = width + 2.0;
                e.inkWidth = width;
                return box({(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2}, (b.maxX - b.minX) / 2 * zoom + margin,
                           (b.maxY - b.minY) / 2 * zoom + margin);
            }
            default: return Weight::AsEver;
        }
    }

    // How far past the window box of its bounds a candidate's ink reaches (GeometryPass::endInk's rule), for
    // ink in the box held in `e` of strokes `width` wide.
    int inkReach(const ov::ViewportCandidate& candidate, const PreparedEntity& e, int width) const {
        const ov::Aabb2& b = candidate.bounds;
        if (b.empty()) return 0;
        const auto [x0, y0] = pass.map({b.minX, b.maxY});
        const auto [x1, y1] = pass.map({b.maxX, b.minY});
        return std::max({x0 - e.minX, e.maxX - x1, y0 - e.minY, e.maxY - y1, 0}) + width / 2 + 1;
    }

    // Weighing done: the candidates painted from here on are those something of which shows, sorted out a part
    // at a time on the workers (a million candidates took 5 ms on this thread).
    void keepShown() {
        constexpr std::size_t kPart = 65536;
        const std::size_t n = topLevel.size(), parts = (n + kPart - 1) / kPart;
        const auto part = [&](std::size_t p) { return std::pair{p * kPart, std::min(n, (p + 1) * kPart)}; };
        std::vector<std::size_t> at(parts + 1, 0);
        parallelFor(parts, ov::bulkWorkers(), [&](std::size_t p) {
            const auto [first, last] = part(p);
            at[p + 1] = static_cast<std::size_t>(std::count_if(coverSlot.begin() + static_cast<std::ptrdiff_t>(first),
                                                               coverSlot.begin() + static_cast<std::ptrdiff_t>(last),
                                                               [](std::uint32_t slot) { return slot != kGone; }));
        });
        for (std::size_t p = 0; p < parts; ++p) at[p + 1] += at[p];
        std::vector<ov::ViewportCandidate> left;
        std::vector<std::uint32_t> slots;
        ov::reserveOnWorkers(left, at[parts]);
        ov::reserveOnWorkers(slots, at[parts]);
        left.resize(at[parts]);
        slots.resize(at[parts]);
        parallelFor(parts, ov::bulkWorkers(), [&](std::size_t p) {
            const auto [first, last] = part(p);
            for (std::size_t k = first, out = at[p]; k < last; ++k) {
                if (coverSlot[k] == kGone) continue;
                left[out] = topLevel[k];
                slots[out++] = coverSlot[k];
            }
        });
        queried = std::move(left);
        topLevel = queried;
        coverSlot = std::move(slots);
    }

    // The box a box-weighed candidate inks, as a piece.
    static XSegment boxPiece(const PreparedEntity& e) {
        return {static_cast<short>(std::clamp(e.minX, -32768, 32767)),
                static_cast<short>(std::clamp(e.minY, -32768, 32767)),
                static_cast<short>(std::clamp(e.maxX, -32768, 32767)),
                static_cast<short>(std::clamp(e.maxY, -32768, 32767))};
    }

    // A piece of the chunk being weighed, in the bands of rows it meets: a thin segment, or the box of an entity
    // painted as a box; `slot` numbers it within its task (shown at the task's first slot + slot).
    struct Piece {
        XSegment line;
        std::uint32_t slot;
        bool box;
    };

    // The candidates [coverNext - count, coverNext) weighed last to first against the cover of the lines
    // painted after them, then what shows of each kept. The rows are walked a group of whole tile rows at a
    // time, each by one worker that walks the pieces meeting it, so the workers never meet; the groups are a
    // few for each worker, taken as they come, since where a chunk's walking lies changes from chunk to chunk.
    void coverChunk(std::size_t count) {
        constexpr int kTile = ov::app::ThinLineCover::kTile;
        const Rect& area = cover.area();
        const int tileRows = (area.height + kTile - 1) / kTile;
        // The longest phase of a large view's picture, and it only reads: all the hardware threads, not the
        // bulk jobs' share.
        const unsigned workers = ov::hardwareWorkers();
        const int groupRows = std::max(1, tileRows / (4 * static_cast<int>(workers)));
        const unsigned groups = static_cast<unsigned>((tileRows + groupRows - 1) / groupRows);
        const std::size_t end = coverNext, begin = end - std::min(end, count), n = end - begin;
        // Candidates a task: the first chunks, under a cover still open, map and place nearly every one, so
        // they are cut finer for the workers to share them evenly.
        const std::size_t kTask = std::clamp<std::size_t>(n / (8 * std::size_t{workers}), 16, 128);
        const std::size_t tasks = (n + kTask - 1) / kTask;
        const auto tileRow = [&](int y) { return std::clamp((y - area.y) / kTile, 0, tileRows - 1); };
        cover.summarize();
        // Lists only grow from chunk to chunk: each entry keeps the memory its lists took, which fresh entries
        // would take (and fault in) anew every chunk. Room for the largest chunk is taken at the first, its
        // pages touched on the workers: growing with the chunks moved every entry each time, on this thread
        // alone.
        if (weighed.capacity() == 0) {
            weighed.reserve(std::min(end, kLargestChunk));
            ov::touchPagesOnWorkers(weighed.data(), weighed.capacity() * sizeof(PreparedEntity));
        }
        if (weighed.size() < n) weighed.resize(n);
        taskSlots.assign(tasks + 1, 0);
        if (pieces.size() < tasks * groups) pieces.resize(tasks * groups);
        parallelFor(tasks, workers, [&](std::size_t task) {
            std::vector<PaintCull::Run> runs;
            std::vector<std::pair<int, int>> pixels;
            StyleResolver resolver;
            resolver.cairo = textsPainted;
            for (unsigned group = 0; group < groups; ++group) pieces[task * groups + group].clear();
            std::uint32_t slots = 0;
            // A piece into the groups of rows it meets. A segment over tiles whole at the chunk's start
            // marks nothing and shows nowhere (every pixel it may touch lies in its box): it is left unshown
            // without a walk, and most segments of a path only partly under earlier ones are such.
            const auto place = [&](const XSegment& g, bool box) {
                const std::uint32_t slot = slots++;
                const int top = std::min(g.y1, g.y2), bottom = std::max(g.y1, g.y2);
                const int left = std::min(g.x1, g.x2), right = std::max(g.x1, g.x2);
                if (bottom < area.y || top >= area.bottom() || right < area.x || left >= area.right()) return;
                if (!box && cover.summarizedCovered(left, top, right, bottom)) return;
                for (int group = tileRow(top) / groupRows, end = tileRow(bottom) / groupRows; group <= end; ++group)
                    pieces[task * groups + static_cast<std::size_t>(group)].push_back({g, slot, box});
            };
            const std::size_t first = task * kTask, last = std::min(n, first + kTask);
            lookUpRun(begin + first, last - first, weighed.data() + first);
            for (std::size_t k = first; k < last; ++k) {
                PreparedEntity& e = weighed[k];
                const ov::ViewportCandidate& candidate = topLevel[begin + k];
                e.slot = slots;
                // Told once for both: the layer, selection and style look-ups are the same.
                const std::optional<Stroke> stroke = strokeOf(candidate, e, resolver);
                if (coveredWhole(candidate, e, stroke)) continue;
                mapPath(candidate, e, runs, pixels);
                e.weight = weigh(candidate, e, stroke, resolver);
                e.slot = slots;
                if (e.weight == Weight::Thin) {
                    for (const XSegment& line : e.segments) place(line, false);
                } else if (e.weight == Weight::Box) {
                    e.whole = cover.summarizedCovered(e.minX, e.minY, e.maxX, e.maxY);
                    if (!e.whole) place(boxPiece(e), true);
                }
            }
            taskSlots[task + 1] = slots;
        });
        for (std::size_t t = 0; t < tasks; ++t) taskSlots[t + 1] += taskSlots[t];
        shown.assign(taskSlots[tasks], 0);
        parallelFor(groups, workers, [&](std::size_t group) {
            const int top = area.y + static_cast<int>(group) * groupRows * kTile;
            const int bottom = std::min(area.bottom(), top + groupRows * kTile);
            for (std::size_t t = tasks; t-- > 0;) {
                const std::vector<Piece>& list = pieces[t * groups + group];
                for (std::size_t i = list.size(); i-- > 0;) {
                    const Piece& p = list[i];
                    const XSegment& g = p.line;
                    if (p.box ? cover.shows(g.x1, g.y1, g.x2, g.y2, top, bottom)
                              : cover.paint(g.x1, g.y1, g.x2, g.y2, top, bottom))
                        std::atomic_ref<std::uint8_t>(shown[taskSlots[t] + p.slot]).store(1, std::memory_order_relaxed);
                }
            }
        });
        // What shows of each: all of it (painted as ever), or the rest of its segments, or nothing (then only the
        // reach of the ink it would leave counts); gathered by task, then joined in order.
        if (taskKept.size() < tasks) taskKept.resize(tasks);
        if (taskKeptSegments.size() < tasks) taskKeptSegments.resize(tasks);
        taskReach.assign(tasks, 0);
        taskGone.assign(tasks, 0);
        parallelFor(tasks, workers, [&](std::size_t task) {
            std::vector<std::pair<std::size_t, KeptRun>>& runs = taskKept[task];
            std::vector<XSegment>& segments = taskKeptSegments[task];
            runs.clear();
            segments.clear();
            // Counted here and stored once: the tasks' entries share cache lines.
            int reach = 0;
            std::uint64_t gone = 0;
            for (std::size_t k = task * kTask, last = std::min(n, k + kTask); k < last; ++k) {
                const PreparedEntity& e = weighed[k];
                if (e.weight == Weight::AsEver) continue;
                const auto first = shown.begin() + static_cast<std::ptrdiff_t>(taskSlots[task] + e.slot);
                KeptRun run{static_cast<std::uint32_t>(segments.size()), 0, e.minX, e.minY, e.maxX, e.maxY};
                if (e.weight == Weight::Box) {
                    if (!e.whole && *first) continue;
                    // A top-level text's reach is its own.
                    if (e.kind != ov::EntityType::Text)
                        reach = std::max(reach, inkReach(topLevel[begin + k], e, e.inkWidth));
                    coverSlot[begin + k] = kGone;
                    ++gone;
                    continue;
                } else {
                    const std::size_t showing =
                        e.whole ? 0
                                : static_cast<std::size_t>(std::count(
                                      first, first + static_cast<std::ptrdiff_t>(e.segments.size()), std::uint8_t{1}));
                    if (showing == e.segments.size() && !e.whole) continue;
                    if (showing == 0) {
                        reach =
                            std::max(reach, e.whole && e.reach >= 0 ? e.reach : inkReach(topLevel[begin + k], e, 1));
                        coverSlot[begin + k] = kGone;
                        ++gone;
                        continue;
                    } else {
                        run.count = static_cast<std::uint32_t>(showing);
                        for (std::size_t j = 0; j < e.segments.size(); ++j)
                            if (first[static_cast<std::ptrdiff_t>(j)]) segments.push_back(e.segments[j]);
                    }
                }
                runs.emplace_back(k, run);
            }
            taskReach[task] = reach;
            taskGone[task] = gone;
        });
        for (std::size_t task = 0; task < tasks; ++task) {
            const std::uint32_t base = static_cast<std::uint32_t>(keptSegments.size());
            keptSegments.insert(keptSegments.end(), taskKeptSegments[task].begin(), taskKeptSegments[task].end());
            goneReach = std::max(goneReach, taskReach[task]);
            hiddenWhole += taskGone[task];
            for (auto [k, run] : taskKept[task]) {
                run.first += base;
                hiddenSegments += weighed[k].segments.size() - run.count;
                kept.push_back(run);
                coverSlot[begin + k] = static_cast<std::uint32_t>(kept.size());
            }
        }
        if (begin == 0) keepShown();
        coverNext = begin;
    }

    // The segments of a plain path that the cull keeps, mapped as the painter's culled path strokes them:
    // the pieces near its shapes, a polyline's only in the segments whose arcs come near.
    void mapCulledPath(const ov::PathRec& rec, std::span<const ov::Vec2> pts, std::vector<PaintCull::Run>& runs,
                       PreparedEntity& e) const {
        e.segments.clear();
        const auto piece = [&](ov::Vec2 a, ov::Vec2 b) {
            if (!cull->nearSegment(a, b)) return;
            const auto [x0, y0] = pass.map(a);
            const auto [x1, y1] = pass.map(b);
            e.put(x0, y0, x1, y1);
        };
        cull->forPathPiecesNear(rec, pts, runs, piece);
        e.pathReady = true;
    }

    void paintTopLevel(std::size_t index) {
        ov::ViewportCandidate candidate = topLevel[index];
        const std::uint64_t id = candidate.id;
        if (cull && !culled && !reachesCull(id, pass.runs)) return;
        if (boxesLater) candidate.bounds = doc.geometry.bounds(id);
        const PreparedEntity* ready = nullptr;
        if (!boxesLater) {
            if (index < preparedBegin || index >= preparedBegin + prepared.size()) prepareBatch(index);
            ready = &prepared[index - preparedBegin];
        }
        const ov::EntityStyle* stored =
            ready ? (ready->style && ready->layerKnown ? &ready->styleCopy : ready->style) : doc.geometry.styleView(id);
        const ov::LayerRecord* layer = ready && ready->layerKnown ? ready->layer : paintedLayer(candidate, stored);
        if (!layer) return;
        const ov::ResolvedLineStyle& resolved = pass.resolve(*stored);
        pass.selected = selectedSet.contains(id);
        const bool locked = (stored->flags & ov::style_flags::kLocked) || layer->locked;
        std::uint32_t colour = pass.selected ? kSelectedRgb
                               : locked      ? kLockedRgb
                                             : GeometryPass::baseColor(resolved, *stored, *layer);
        if (!placements.empty()) {
            const bool inZone = boxesMeet(candidate.bounds, placementUnion) &&
                                std::any_of(placements.begin(), placements.end(),
                                            [&](const ov::Aabb2& p) { return boxesMeet(candidate.bounds, p); });
            if (!inZone) colour = percentOf(colour, 30);
        }
        if (doc.xrefEditInstance != 0) colour = percentOf(colour, 30);
        pass.style = &resolved;
        pass.setPaint(colour, resolved.lineweightMm);
        const ov::EntityType kind = ready ? ready->kind : doc.geometry.typeOf(id);
        if (paintsAsDot(candidate, kind, pass.selected)) {
            pass.dot(candidate.bounds);
            pass.endInk(candidate.bounds);
            return;
        }
        if (ready && ready->kept) {
            // Some of its segments lie under later lines: the rest, with the ink of all of them.
            pass.ink(ready->minX, ready->minY);
            pass.ink(ready->maxX, ready->maxY);
            pass.segments.add(ready->segments);
            pass.endInk(candidate.bounds);
            return;
        }
        pass.prepared = ready;
        pass.paintKind(id, *layer);
        pass.prepared = nullptr;
        // A top-level text's reach is its own (textInkBox): it does not widen every region.
        if (kind == ov::EntityType::Text)
            pass.inked = false;
        else
            pass.endInk(candidate.bounds);
    }

    // The layer a top-level candidate is painted on, null where nothing of it is painted.
    const ov::LayerRecord* paintedLayer(const ov::ViewportCandidate& candidate, const ov::EntityStyle* stored) const {
        if (!stored || (stored->flags & ov::style_flags::kComponentOnly)) return nullptr;
        const ov::LayerRecord* layer = doc.layers.view(stored->layer);
        if (!layer || !layer->on) return nullptr;
        if (doc.isolationActive && std::find(doc.isolatedEntities.begin(), doc.isolatedEntities.end(), candidate.id) ==
                                       doc.isolatedEntities.end())
            return nullptr;
        if (!pass.planes.planes.empty() && !ov::clippingPlaneProgramMayIntersectAabb(pass.planes, candidate.bounds))
            return nullptr;
        return layer;
    }

    // A top-level candidate too small to draw stands as a dot; a point and a selected entity never do.
    bool paintsAsDot(const ov::ViewportCandidate& candidate, ov::EntityType kind, bool selected) const {
        return kind != ov::EntityType::Point && !selected && !candidate.bounds.empty() && scaleUsable &&
               pixelSpan(candidate.bounds, paintedState(canvas).zoom) <= 2.0;
    }

    // Whether the whole instance is under a pixel: then it paints as one dot.
    bool rootAsDot(const ov::BlockViewportCandidate& root) const {
        if (viewActive || anyInstanceSelected || editStackActive || root.unbounded) return false;
        const ov::Aabb2& b = root.bounds;
        return !b.empty() && scaleUsable && pixelSpan(b, paintedState(canvas).zoom) < 1.0;
    }

    // Whether paintRoot walks the root's leaves.
    bool rootWalked(const ov::BlockViewportCandidate& root) const {
        return !rootAsDot(root) && !pass.visible.empty() && (!cull || root.unbounded || cull->nearBox(root.bounds));
    }

    // A leaf of the roots being painted, kept from their walk: its clips and attribute value are copied, since
    // the walk's own live only during its callback.
    struct LeafItem {
        ov::BlockManager::ResolvedLeaf leaf;
        std::uint32_t clipFirst = 0, clipCount = 0;
        std::int32_t text = -1;  // in its task's texts
        // Looked up on the workers: its style, kind, layer, world box and, for a plain path, its pixels in its
        // task's pixels.
        ov::EntityStyle style;  // on the layer it is drawn on
        bool styled = false;
        bool instanceLocked = false;  // its instance, or one it lies in, is locked
        const ov::LayerRecord* layer = nullptr;
        ov::EntityType kind{};
        ov::Aabb2 box;
        std::uint32_t pixelFirst = 0, pixelCount = 0;
        bool pixelsReady = false;
    };

    // A worker's share of a batch of roots: the leaves of the roots it walked, by root, with what they point
    // into. A task stops after the root that fills its share of the batch's leaves.
    struct RootTask {
        std::vector<LeafItem> items;
        std::vector<ov::ClipStackEntry> clips;
        std::vector<std::string> texts;
        std::vector<std::pair<int, int>> pixels;
        std::vector<std::size_t> rootEnd;  // in items, of each root walked
        bool filled = false;               // stopped before its last root
    };
    // A root of the batch: its leaves in a task's items.
    struct RootLeaves {
        std::uint32_t task;
        std::size_t first, last;
    };

    // A batch of roots: from `first` on, `count` of them in `tasks` tasks of kRootsPerTask, each task stopping
    // after the root that fills its `share` of the leaves.
    static constexpr std::size_t kRootsPerTask = 64;
    struct RootPlan {
        std::size_t first = 0, count = 0, tasks = 0, share = 0;
    };
    // The leaves of a batch's roots, by root, as the tasks that walked them keep them.
    struct RootBatch {
        std::vector<RootTask> tasks;
        std::vector<RootLeaves> leaves;
        std::size_t begin = 0;
        std::size_t leafCount = 0;  // of the tasks that hold its roots
    };

    // The roots from `first` on, a batch at a time (in a whole painting the batches grow; between events they
    // stay small, so that input waits for one only). The batch's roots are as many as hold about the leaves
    // wanted at the leaves per root seen so far.
    RootPlan planRoots(std::size_t first) {
        constexpr std::size_t kLargestBatch = 65536;
        const std::size_t limit = whole ? leafBatch : kFirstBatch;
        if (whole) leafBatch = std::min(leafBatch * 2, kLargestBatch);
        const std::size_t left = roots.size() - first;
        const std::size_t wanted =
            rootsSeen == 0 ? limit / 4 : limit * rootsSeen / std::max<std::size_t>(leavesSeen, rootsSeen);
        RootPlan plan;
        plan.first = first;
        plan.count = std::clamp<std::size_t>(wanted, 1, std::min(left, kLargestBatch));
        plan.tasks = (plan.count + kRootsPerTask - 1) / kRootsPerTask;
        plan.share = std::max<std::size_t>(1, (limit + plan.tasks - 1) / plan.tasks);
        return plan;
    }

    // The batch walked on the workers a run of roots a task, then their look-ups and the pixels of their plain
    // paths prepared there as well: the store, the blocks and the view are only read. It ends at the first
    // task that filled its share.
    void fillRoots(RootBatch& out, const RootPlan& plan) const {
        out.begin = plan.first;
        out.leaves.clear();
        out.leafCount = 0;
        if (out.tasks.size() < plan.tasks) out.tasks.resize(plan.tasks);
        const bool mapPaths = pass.planes.planes.empty() && !cull;
        const double zoom = paintedState(canvas).zoom;
        const auto prepare = [&](std::size_t t) {
            RootTask& task = out.tasks[t];
            task.items.clear();
            task.clips.clear();
            task.texts.clear();
            task.pixels.clear();
            task.rootEnd.clear();
            task.filled = false;
            const std::size_t from = plan.first + t * kRootsPerTask,
                              to = plan.first + std::min(plan.count, (t + 1) * kRootsPerTask);
            for (std::size_t r = from; r < to; ++r) {
                if (r > from && task.items.size() >= plan.share) {
                    task.filled = true;
                    break;
                }
                if (rootWalked(roots[r]))
                    doc.blocks.visitResolvedLeavesInAabbLod(
                        roots[r].instanceId, pass.visible, 0.0, [&](const ov::BlockManager::ResolvedLeaf& leaf) {
                            LeafItem& item = task.items.emplace_back();
                            item.leaf = leaf;
                            item.leaf.attributeText = nullptr;
                            item.leaf.clips = {};
                            item.clipFirst = static_cast<std::uint32_t>(task.clips.size());
                            item.clipCount = static_cast<std::uint32_t>(leaf.clips.size());
                            task.clips.insert(task.clips.end(), leaf.clips.begin(), leaf.clips.end());
                            if (leaf.attributeText) {
                                item.text = static_cast<std::int32_t>(task.texts.size());
                                task.texts.push_back(*leaf.attributeText);
                            }
                        });
                task.rootEnd.push_back(task.items.size());
            }
            std::vector<ov::Vec2> placed;
            std::vector<std::pair<int, int>> pixels;
            const ov::GeometryStore& g = doc.geometry;
            // Leaves come an instance at a time: its lock is walked up once.
            std::uint64_t lockedOf = 0;
            bool locked = false;
            for (LeafItem& item : task.items) {
                item.leaf.clips =
                    std::span<const ov::ClipStackEntry>(task.clips).subspan(item.clipFirst, item.clipCount);
                if (item.text >= 0) item.leaf.attributeText = &task.texts[static_cast<std::size_t>(item.text)];
                const std::uint64_t id = item.leaf.entityId;
                const ov::EntityStyle* stored = g.styleView(id);
                if (!stored) continue;
                item.style = *stored;
                item.style.layer = item.leaf.drawnLayer(stored->layer, doc.layers);
                item.styled = true;
                if (item.leaf.instanceId != lockedOf || lockedOf == 0) {
                    lockedOf = item.leaf.instanceId;
                    locked = doc.blocks.instanceEffectivelyLocked(lockedOf);
                }
                item.instanceLocked = locked;
                item.layer = doc.layers.view(item.style.layer);
                item.box = mapBox(item.leaf.world, g.bounds(id));
                // path()'s pixel route: a plain path of more than two points, unclipped, not drawn as a dot.
                const ov::EntityType kind = g.typeOf(id);
                item.kind = kind;
                if (!mapPaths || item.clipCount != 0 ||
                    (kind != ov::EntityType::Polyline && kind != ov::EntityType::Curve) ||
                    (!item.box.empty() && scaleUsable && pixelSpan(item.box, zoom) <= 2.0))
                    continue;
                const ov::PathRec* rec = g.pathView(id);
                const std::span<const ov::Vec2> pts = g.pathPointSpan(id);
                if (!rec || pts.size() <= 2 ||
                    std::any_of(rec->vertices.begin(), rec->vertices.end(),
                                [](const ov::PolylineVertex& v) { return v.startWidth > 0.0 || v.endWidth > 0.0; }))
                    continue;
                placed.clear();
                for (const ov::Vec2 p : pts) placed.push_back(item.leaf.world.apply(p));
                ov::app::pixelPath(placed, rec->closed, pass.map, pixels);
                item.pixelFirst = static_cast<std::uint32_t>(task.pixels.size());
                item.pixelCount = static_cast<std::uint32_t>(pixels.size());
                item.pixelsReady = true;
                task.pixels.insert(task.pixels.end(), pixels.begin(), pixels.end());
            }
        };
        if (plan.tasks == 1)
            prepare(0);
        else
            parallelFor(plan.tasks, ov::bulkWorkers(), prepare);
        for (std::size_t t = 0; t < plan.tasks; ++t) {
            const RootTask& task = out.tasks[t];
            std::size_t from = 0;
            for (const std::size_t end : task.rootEnd) {
                out.leaves.push_back({static_cast<std::uint32_t>(t), from, end});
                from = end;
            }
            out.leafCount += task.items.size();
            if (task.filled) break;
        }
    }

    // The batch of roots from `first` on: the one prepared ahead when it starts there. The batch after it is
    // then prepared on a thread of its own while this one is painted.
    void takeRoots(std::size_t first) {
        if (rootsAhead.valid()) rootsAhead.get();
        if (rootsAheadBegin == first)
            std::swap(rootBatch, rootsNext);
        else
            fillRoots(rootBatch, planRoots(first));
        rootsAheadBegin = kNoBatch;
        rootsSeen += rootBatch.leaves.size();
        leavesSeen += rootBatch.leafCount;
        prepareRootsAhead(first + rootBatch.leaves.size());
    }

    // The batch of roots from `first` on prepared beside the painting of what comes before it; the workers are
    // mostly idle while this thread paints.
    void prepareRootsAhead(std::size_t first) {
        if (first >= roots.size() || rootsAheadBegin != kNoBatch) return;
        const RootPlan plan = planRoots(first);
        try {
            rootsAhead.start([this, plan] { fillRoots(rootsNext, plan); });
            rootsAheadBegin = first;
        } catch (const std::system_error&) {
            // No thread to spare: the batch is prepared when it is reached.
        }
    }

    void paintRoot(std::size_t index) {
        if (index < rootBatch.begin || index >= rootBatch.begin + rootBatch.leaves.size()) takeRoots(index);
        const ov::BlockViewportCandidate& root = roots[index];
        if (rootAsDot(root)) {
            // The whole instance is under a pixel: one dot in the colour of what it draws first.
            const ov::Aabb2& b = root.bounds;
            const ov::BlockInstance* instance = doc.blocks.instance(root.instanceId);
            const ov::EntityStyle* leafStyle =
                instance ? doc.geometry.styleView(doc.blocks.firstEntityLeaf(instance->definitionId)) : nullptr;
            if (!leafStyle) return;
            // Drawn on the instance's layer when it lies on layer 0 (a nested reference's layer is not sought).
            ov::EntityStyle drawn = *leafStyle;
            if (drawn.layer == 0 && doc.layers.view(instance->layer)) drawn.layer = instance->layer;
            const ov::EntityStyle* first = &drawn;
            const ov::LayerRecord* layer = doc.layers.view(first->layer);
            if (!layer || !layer->on || layer->frozen) return;
            if (cull && !cull->nearBox(b)) return;
            opaqueInstances = false;
            const ov::ResolvedLineStyle& resolved = pass.resolve(*first);
            pass.selected = false;
            std::uint32_t colour = GeometryPass::baseColor(resolved, *first, *layer);
            if (doc.xrefEditInstance != 0) colour = percentOf(colour, 30);
            pass.setPaint(colour, resolved.lineweightMm);
            pass.dot(b);
            pass.endInk(b);
            return;
        }
        if (!rootWalked(root)) return;
        const double zoom = paintedState(canvas).zoom;
        pass.rootBox = root.bounds;
        pass.rootUnbounded = root.unbounded;
        const RootLeaves& walked = rootBatch.leaves[index - rootBatch.begin];
        const RootTask& task = rootBatch.tasks[walked.task];
        for (std::size_t k = walked.first; k < walked.last; ++k) {
            const LeafItem& item = task.items[k];
            const ov::BlockManager::ResolvedLeaf& leaf = item.leaf;
            if (doc.isolationActive && !ownerChainInList(doc.blocks, leaf.instanceId, doc.isolatedBlockInstances))
                continue;
            if (!item.styled) continue;
            const ov::EntityStyle* stored = &item.style;
            const ov::LayerRecord* layer = item.layer;
            if (!layer || !layer->on) continue;
            const ov::ResolvedLineStyle& resolved = pass.resolve(*stored);
            pass.selected = leafState.selected(leaf);
            const bool locked = (stored->flags & ov::style_flags::kLocked) || layer->locked || item.instanceLocked;
            const ov::Aabb2& box = item.box;
            if (cull && !cull->nearBox(box)) continue;
            const bool inZone =
                placements.empty() ||
                (boxesMeet(box, placementUnion) && std::any_of(placements.begin(), placements.end(),
                                                               [&](const ov::Aabb2& p) { return boxesMeet(box, p); }));
            const bool underRefEdit =
                doc.xrefEditInstance != 0 && ownerChainHas(doc.blocks, leaf.instanceId, doc.xrefEditInstance);
            const ov::EntityType kind = item.kind;
            const bool tiny = !pass.selected && !editStackActive && !underRefEdit && kind != ov::EntityType::Point &&
                              !box.empty() && scaleUsable && pixelSpan(box, zoom) <= 2.0;
            const ov::ClipProgram program = ov::compileExactClipProgram(leaf.clips);
            if (!pass.planes.planes.empty() && !ov::clippingPlaneProgramMayIntersectAabb(pass.planes, box)) continue;
            if (!program.regions.empty() && !ov::clipProgramMayIntersectAabb(program, box)) continue;
            if (tiny ||
                (kind != ov::EntityType::Line && kind != ov::EntityType::Polyline && kind != ov::EntityType::Curve))
                opaqueInstances = false;
            std::uint32_t colour = pass.selected ? kSelectedRgb
                                   : locked      ? kLockedRgb
                                                 : GeometryPass::baseColor(resolved, *stored, *layer);
            if (!inZone || (doc.xrefEditInstance != 0 && !underRefEdit)) colour = percentOf(colour, 30);
            pass.style = &resolved;
            pass.leaf = &leaf.world;
            pass.clip = &program;
            pass.leafText = leaf.attributeText;
            pass.leafPixelsReady = item.pixelsReady;
            if (item.pixelsReady)
                pass.leafPixels =
                    std::span<const std::pair<int, int>>(task.pixels).subspan(item.pixelFirst, item.pixelCount);
            pass.setPaint(colour, resolved.lineweightMm);
            if (tiny)
                pass.dot(box);
            else
                pass.paintKind(leaf.entityId, *layer, kind);
            pass.endInk(box);
            pass.leaf = nullptr;
            pass.clip = nullptr;
            pass.leafText = nullptr;
            pass.leafPixelsReady = false;
        }
    }

    Canvas& canvas;
    const PaintCull* cull;
    bool boxesLater = false;  // the candidates' boxes are taken when they are painted
    bool culled = false;      // topLevel holds only what reaches the cull
    const ov::Document& doc;
    const std::unordered_set<std::uint64_t>& selectedSet;
    GeometryPass pass;
    const bool editStackActive;
    const ov::BlockEditIsolationView editView;
    bool viewActive = false;
    const bool scaleUsable;
    std::vector<ov::Aabb2> placements;
    ov::Aabb2 placementUnion;
    std::vector<ov::ViewportCandidate> queried;
    std::span<const ov::ViewportCandidate> topLevel;
    std::vector<ov::BlockViewportCandidate> roots;
    bool anyInstanceSelected = false;
    bool opaqueInstances = true;  // the block instances painted drew opaque lines and fills alone
    // The prepared batch of top-level candidates, from index preparedBegin on.
    std::vector<PreparedEntity> prepared;
    std::size_t preparedBegin = 0;
    static constexpr std::size_t kFirstBatch = 4096;
    bool whole = false;                   // the painting now runs to its end
    std::size_t batchSize = kFirstBatch;  // of the next batch of a whole painting
    ov::ResolvedLeafViewportStateCache leafState;
    // How far the painting got: top-level entities first, then the block roots.
    std::size_t nextTop = 0;
    std::size_t nextRoot = 0;
    // The cover of the thin lines weighed so far, last to first: while covering, candidates from coverNext on
    // are weighed; what the cover left of each is in its slot (0: all of it, else 1 + its index in `kept`).
    bool covering = false;
    ov::app::ThinLineCover cover;
    std::size_t coverNext = 0;
    std::size_t slicedChunk = 8192;                      // candidates a chunk between events weighs
    static constexpr std::size_t kLargestChunk = 65536;  // and a chunk of a whole painting
    std::vector<std::uint32_t> coverSlot;
    struct KeptRun {
        std::uint32_t first, count;  // in keptSegments
        int minX, minY, maxX, maxY;  // what all of it inks
    };
    // A slot (and a run's count while weighing) of an entity nothing of which shows.
    static constexpr std::uint32_t kGone = 0xFFFFFFFF;
    int goneReach = 0;  // the reach of the ink those would have left
    std::vector<int> taskReach;
    std::vector<std::uint64_t> taskGone;
    std::vector<KeptRun> kept;
    std::vector<XSegment> keptSegments;
    std::uint64_t hiddenSegments = 0;
    std::uint64_t hiddenWhole = 0;
    // Texts are painted with cairo (else the UI font stands in, as wide as it is).
    bool textsPainted = false;
    // The chunk being weighed: its candidates, the pieces of each task by group of rows, where each task's
    // slots start and whether each slot shows.
    std::vector<PreparedEntity> weighed;
    std::vector<std::vector<Piece>> pieces;
    std::vector<std::size_t> taskSlots;
    std::vector<std::uint8_t> shown;
    std::vector<std::vector<std::pair<std::size_t, KeptRun>>> taskKept;
    std::vector<std::vector<XSegment>> taskKeptSegments;
    // The batch of roots being painted; the roots and leaves walked so far, which size the next batch.
    RootBatch rootBatch;
    std::size_t rootsSeen = 0, leavesSeen = 0;
    std::size_t leafBatch = kFirstBatch;  // of the next batch of roots of a whole painting
    // The look-ahead batches, of top-level candidates from aheadBegin on and of roots from rootsAheadBegin on,
    // and their preparations: last, so that they end first.
    static constexpr std::size_t kNoBatch = static_cast<std::size_t>(-1);
    std::vector<PreparedEntity> next;
    RootBatch rootsNext;
    std::size_t aheadBegin = kNoBatch;
    std::size_t rootsAheadBegin = kNoBatch;
    Beside ahead;
    Beside rootsAhead;
};

ov::app::GeometryPaint::GeometryPaint(Canvas& canvas, const ov::Document& doc, const ov::Aabb2& visible, Source source,
                                      const PaintCull* cull, const Rect* clip, std::uint64_t idsBelow)
    : work_(std::make_unique<Work>(canvas, doc, visible, source, cull, clip, idsBelow)) {}

namespace {

// Lists of a painting given up or done, freed on a thread of their own: the tens of thousands of small
// segment lists of a large view cost milliseconds to free, which the next step of a drag would wait for.
template <class... Lists>
void freeAside(Lists&&... lists) {
    auto kept = std::make_unique<std::tuple<std::decay_t<Lists>...>>(std::move(lists)...);
    try {
        std::thread([kept = std::move(kept)]() mutable { kept.reset(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: freed here, as the lambda's capture goes.
    }
}

}  // namespace

ov::app::GeometryPaint::~GeometryPaint() {
    Work& w = *work_;
    // The look-aheads fill `next` and `rootsNext`: they are done before their lists change hands.
    if (w.ahead.valid()) w.ahead.wait();
    if (w.rootsAhead.valid()) w.rootsAhead.wait();
    constexpr std::size_t kFreedHere = 2048;
    if (w.weighed.size() + w.prepared.size() + w.next.size() + w.pieces.size() + w.rootBatch.leaves.size() +
            w.rootsNext.leaves.size() <
        kFreedHere)
        return;
    freeAside(std::move(w.weighed), std::move(w.prepared), std::move(w.next), std::move(w.pieces),
              std::move(w.rootBatch.tasks), std::move(w.rootsNext.tasks), std::move(w.taskKeptSegments),
              std::move(w.keptSegments));
}

int ov::app::GeometryPaint::reachPixels() const { return std::max(work_->pass.reach, work_->goneReach); }

bool ov::app::GeometryPaint::opaqueInstances() const { return work_->opaqueInstances; }

std::uint64_t ov::app::GeometryPaint::hiddenSegments() const { return work_->hiddenSegments + work_->hiddenWhole; }

bool ov::app::GeometryPaint::paintUntil(std::chrono::steady_clock::time_point deadline) {
    Work& w = *work_;
    Canvas& c = w.canvas;
    // Others painted in between: the graphics context's line state is set anew.
    const int baseWidth = std::max(1, static_cast<int>(std::lroundf(c.paintState.metrics.strokeFactor)));
    XSetLineAttributes(c.host.display, c.host.gc, ov::linux_ui::xLineWidth(baseWidth), LineSolid, CapButt, JoinMiter);
    w.pass.gcPixel = w.pass.pixel = GeometryPass::kNoPixel;
    w.pass.gcWidth = -1;
    // The clock is read every few dozen items; a large block root counts as one. A painting between events
    // also gives way to a key, a button or a drag step as soon as one waits: a wheel notch or a pan does not
    // wait out the slice.
    constexpr std::size_t kClockStride = 64;
    std::size_t sinceClock = 0;
    const bool sliced = deadline != std::chrono::steady_clock::time_point::max();
    w.whole = !sliced;
    // Asking the server for input is a read on its socket: a few times a millisecond is enough for a key to
    // be answered at once, every stride of small items cost an eighth of the painting.
    constexpr auto kInputInterval = std::chrono::microseconds(250);
    auto inputAsked = std::chrono::steady_clock::now() - kInputInterval;
    const auto due = [&](bool now) {
        if (!now && ++sinceClock < kClockStride) return false;
        sinceClock = 0;
        const auto at = std::chrono::steady_clock::now();
        if (at >= deadline) return true;
        if (!sliced || (!now && at - inputAsked < kInputInterval)) return false;
        inputAsked = at;
        return ov::linux_ui::inputWaiting(c.host.display);
    };
    // Weighing comes first, a chunk at a time: between events, chunks of a few milliseconds each, so that
    // input waits for one only.
    constexpr auto kChunkTime = std::chrono::milliseconds(8);
    // Each chunk makes a few pool calls in a row, its helpers kept looking between them.
    std::optional<ov::ParallelBurst> burst;
    if (w.coverNext > 0) burst.emplace();
    bool done = false;
    for (;;) {
        if (w.coverNext > 0) {
            const std::size_t before = w.coverNext;
            const auto started = std::chrono::steady_clock::now();
            w.coverChunk(sliced ? w.slicedChunk : Work::kLargestChunk);
            if (sliced) {
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                const double fits = static_cast<double>(before - w.coverNext) *
                                    std::chrono::duration<double>(kChunkTime).count() / std::max(took, 1e-6);
                w.slicedChunk =
                    static_cast<std::size_t>(std::clamp(fits, 2048.0, static_cast<double>(Work::kLargestChunk)));
            }
            if (w.coverNext == 0) burst.reset();
            if (due(true)) break;
            continue;
        }
        if (w.nextTop < w.topLevel.size()) {
            if (w.nextTop == 0) w.prepareRootsAhead(0);
            w.paintTopLevel(w.nextTop++);
        } else if (w.nextRoot < w.roots.size()) {
            w.paintRoot(w.nextRoot++);
            sinceClock = kClockStride - 1;
        } else {
            done = true;
            break;
        }
        if (due(false)) break;
    }
    w.pass.segments.flush();
    XSetLineAttributes(c.host.display, c.host.gc, 0, LineSolid, CapButt, JoinMiter);
    // The drawing may change before the next slice: nothing reads it once this one has ended. What the
    // look-aheads prepared stays as good as the batch being painted.
    if (w.ahead.valid()) w.ahead.wait();
    if (w.rootsAhead.valid()) w.rootsAhead.wait();
    return done;
}

bool ov::app::paintsOnTop(const Canvas& canvas, const ov::Document& doc, std::uint64_t id) {
    const ov::EntityType kind = doc.geometry.typeOf(id);
    if (kind != ov::EntityType::Line && kind != ov::EntityType::Polyline && kind != ov::EntityType::Curve) return false;
    const ov::EntityStyle* style = doc.geometry.styleView(id);
    if (!style || (style->flags & ov::style_flags::kComponentOnly)) return false;
    // paintTopLevel's rule for a dot; a selected entity is never one.
    const double zoom = paintedState(canvas).zoom;
    const ov::Aabb2 box = doc.geometry.bounds(id);
    return paintedState(canvas).selectionCache.selected(doc).contains(id) || box.empty() || !(zoom > 0.0) ||
           !std::isfinite(zoom) || pixelSpan(box, zoom) > 2.0;
}

void ov::app::paintFittedBounds(Canvas& canvas) {
    const CanvasState& state = paintedState(canvas);
    if (!state.fitActive || state.fittedBounds.empty()) return;
    const auto [x0, y0] = canvas.worldToScreen({state.fittedBounds.minX, state.fittedBounds.maxY});
    const auto [x1, y1] = canvas.worldToScreen({state.fittedBounds.maxX, state.fittedBounds.minY});
    XSetForeground(canvas.host.display, canvas.host.gc, canvas.paintState.accentPixel);
    XDrawRectangle(canvas.host.display, canvas.paintState.drawTarget, canvas.host.gc, std::min(x0, x1),
                   std::min(y0, y1), static_cast<unsigned>(std::abs(x1 - x0)),
                   static_cast<unsigned>(std::abs(y1 - y0)));
}

void Canvas::drawGeometry(const ov::Document* given, const Rect* clip) {
    if (!host.display || !host.gc) return;
    const ov::Document& doc = given ? *given : host.document;
    const bool editStackActive = !doc.blockEditStack.empty() && doc.blockEditStack.back() != 0;

    // 1. Imported content first, under the native geometry.
    if (!editStackActive &&
        (doc.semanticStore || doc.xrefRegistry || !doc.xrefOwnerRegistry.expired() || !doc.mviews.views.empty()))
        drawImportedScene(doc);
    if (given) {
        canvasState.candidateLease = ov::ViewportCandidateLease{};
        canvasState.blockCandidateLease = ov::BlockViewportCandidateLease{};
    }

    // 2-6. The entities and block leaves of the view, then 7. the rectangle of the last fit.
    GeometryPaint geometry(*this, doc, interactionViewport().visible, GeometryPaint::Source::Leases, nullptr, clip);
    geometry.paintUntil(std::chrono::steady_clock::time_point::max());
    if (!given) canvasState.geometryReach = geometry.reachPixels();
    paintFittedBounds(*this);
    XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
}
