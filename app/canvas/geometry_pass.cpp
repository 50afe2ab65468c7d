// The painters of one geometry painting pass: strokes through the clips and linetypes, paths, dots, grips,
// texts and each kind's geometry.

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "core/drawing/linetype_catalog.h"
#include "core/drawing/polyline_width_mesh.h"
#include "core/geometry/text_layout.h"
#include "path_thinning.h"
#include "text/shx/vector_text.h"

#include "geometry_pass.h"

namespace ov::app::native_paint {

namespace {

// The length of one repeat of a linetype's pattern at its scale.
double linetypePeriod(std::span<const double> pattern, double scale) {
    double period = 0;
    for (const double e : pattern) period += std::fabs(e);
    return period * std::fabs(scale);
}

}  // namespace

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

// A world segment through the clipping planes and, for leaves, the clip program; far from the cull's
// shapes, nothing.
void GeometryPass::strokeWorld(ov::Vec2 a, ov::Vec2 b) {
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

// A segment of the entity's own coordinates with its linetype: its part in the view (and a few pixels
// round it), every dash there from the pattern's place at its start. A pattern finer than a pixel with
// more dashes there than a frame draws one by one draws as the line it looks like.
void GeometryPass::styledSegment(ov::Vec2 a, ov::Vec2 b, double phase) {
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
    const ov::Aabb2 near{visible.minX - margin, visible.minY - margin, visible.maxX + margin, visible.maxY + margin};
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

// What stands for an entity too small to draw: a dot of the line width at the middle of its world box,
// kept by the clips in force. Nothing inside the view vanishes for being small.
void GeometryPass::dot(const ov::Aabb2& world) {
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

void GeometryPass::path(std::uint64_t id) {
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
    const bool wide = std::any_of(rec->vertices.begin(), rec->vertices.end(),
                                  [](const ov::PolylineVertex& v) { return v.startWidth > 0.0 || v.endWidth > 0.0; });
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

void GeometryPass::grip(ov::Vec2 p, bool hot) {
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

void GeometryPass::text(std::uint64_t id) {
    const ov::TextRec* stored = prepared ? prepared->text : doc.geometry.textView(id);
    if (!stored) return;
    if (!leafText) return textRecord(*stored);
    if (leafText->empty()) return;  // an attribute without a value draws nothing
    ov::TextRec replaced = *stored;
    replaced.text = *leafText;
    textRecord(replaced);
}

void GeometryPass::textRecord(const ov::TextRec& record) {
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
void GeometryPass::paintKind(std::uint64_t id, const ov::LayerRecord& layer, std::optional<ov::EntityType> known) {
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

}  // namespace ov::app::native_paint

ov::Aabb2 ov::app::textInkBox(const ov::TextRec& text) {
    const double r = native_paint::textReach(text) * text.height;
    if (!std::isfinite(r) || !(r >= 0.0)) return {};
    return {text.position.x - r, text.position.y - r, text.position.x + r, text.position.y + r};
}
