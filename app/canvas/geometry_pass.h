#pragma once
// What the native geometry painter looks up of an entity and how it paints one: the state of one painting
// pass and the painters of each kind over Xlib (fills with opacity and raster images with cairo). Private to
// the painter's files.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/canvas/canvas.h"
#include "core/drawing/line_style_engine.h"
#include "core/geometry/clip_core.h"
#include "core/geometry/clipping_plane_core.h"
#include "core/render/cairo_cad_text.h"
#include "dot_grid.h"
#include "geometry_paint.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <cairo.h>

#include "x_strokes.h"

namespace ov::app::native_paint {

constexpr std::uint32_t kSelectedRgb = 0xFF00FF;
constexpr std::uint32_t kLockedRgb = 0xFF8A00;

// Each 8-bit channel c becomes (p·c + 50) / 100.
inline std::uint32_t percentOf(std::uint32_t rgb, std::uint32_t p) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) out |= ((((rgb >> shift) & 0xFF) * p + 50) / 100) << shift;
    return out;
}

inline std::uint32_t halved(std::uint32_t rgb) { return (rgb >> 1) & 0x7F7F7F; }

// How far a text's glyphs reach from its anchor, in text heights: at most a height wide a glyph (and one to
// spare) along its longest line, a line spacing down per line.
double textReach(const ov::TextRec& rec);

// The larger side of a box in pixels (negative extents count as 0).
inline double pixelSpan(const ov::Aabb2& box, double scale) {
    return std::max(std::max(0.0, box.maxX - box.minX), std::max(0.0, box.maxY - box.minY)) * scale;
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
inline int strokePixels(double lineweightMm, bool selected, float strokeFactor) {
    double w = ov::lineweightDip96(lineweightMm, 1.0f);
    if (selected) w = std::max(w, 2.0);
    return std::max(1, static_cast<int>(std::lroundf(static_cast<float>(w) * strokeFactor)));
}

inline bool hasDashes(const ov::ResolvedLineStyle& style) { return style.linetype && !style.linetype->pattern.empty(); }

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
    void strokeWorld(ov::Vec2 a, ov::Vec2 b);

    bool keeps(ov::Vec2 world) const {
        if (!planes.planes.empty() && !ov::clippingPlaneProgramKeepsWorldPoint(planes, world)) return false;
        return !clipActive() || ov::clipProgramKeepsWorldPoint(*clip, world);
    }

    // A segment of the entity's own coordinates with its linetype: its part in the view (and a few pixels
    // round it), every dash there from the pattern's place at its start. A pattern finer than a pixel with
    // more dashes there than a frame draws one by one draws as the line it looks like.
    void styledSegment(ov::Vec2 a, ov::Vec2 b, double phase);

    void plainSegment(ov::Vec2 a, ov::Vec2 b) { strokeWorld(toWorld(a), toWorld(b)); }

    // A path's pixels (pixelPath) joined by segments; a path on one pixel stands as that pixel.
    void paintPixels(std::span<const std::pair<int, int>> path) {
        if (path.size() == 1) return segment(path[0].first, path[0].second, path[0].first, path[0].second);
        for (std::size_t i = 0; i + 1 < path.size(); ++i)
            segment(path[i].first, path[i].second, path[i + 1].first, path[i + 1].second);
    }

    // What stands for an entity too small to draw: a dot of the line width at the middle of its world box,
    // kept by the clips in force. Nothing inside the view vanishes for being small.
    void dot(const ov::Aabb2& world);

    void fillScreenPolygon(std::span<const ov::Vec2> world);

    void fillCell(const std::array<ov::Vec2, 4>& local);

    void path(std::uint64_t id);

    // The surface's loops of more than two points in window pixels.
    std::vector<std::vector<ov::Vec2>> windowLoops(const std::vector<std::vector<ov::Vec2>>& loops) const;

    // Window loops as one cairo path; false when there is none.
    static bool tracePath(cairo_t* cr, const std::vector<std::vector<ov::Vec2>>& loops);

    // The surface's loops as one cairo path in window pixels; false when no loop has 3 points.
    bool loopPath(cairo_t* cr, const std::vector<std::vector<ov::Vec2>>& loops);

    static double opacityOf(const ov::SurfaceAppearance& look);

    void translucentFill(const std::vector<std::vector<ov::Vec2>>& loops, const ov::SurfaceAppearance& look,
                         bool evenOdd = true);

    // The loops as one filled cairo path in the colour, over the canvas only.
    void fillLoops(const std::vector<std::vector<ov::Vec2>>& loops, std::uint32_t c, double opacity, bool evenOdd);

    // A fill too dear for cairo's exact one (its cost grows with the boundary's crossings): its coverage over
    // the pixels the clip leaves, as a mask of the source colour.
    static void coverageFill(cairo_t* cr, const std::vector<std::vector<ov::Vec2>>& window, bool evenOdd);

    void rasterImage(std::uint64_t id, const std::vector<std::vector<ov::Vec2>>& loops,
                     const ov::SurfaceAppearance& look);

    void surface(std::uint64_t id, const ov::LayerRecord& layer);

    void grip(ov::Vec2 p, bool hot);

    void text(std::uint64_t id);

    void textRecord(const ov::TextRec& record);

    // The entity's geometry by kind (looked up unless known), in the pixel and width already set.
    void paintKind(std::uint64_t id, const ov::LayerRecord& layer, std::optional<ov::EntityType> known = {});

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

}  // namespace ov::app::native_paint
