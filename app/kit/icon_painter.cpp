// Vector icons stroked into a rectangle: anti-aliased through cairo, or with Xlib lines and arcs when no
// cairo context can be made.

#include "app/kit/painter.h"

#include <X11/Xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using ov::app::Painter;

// The geometry is fitted into a centred square of 80% of the shorter side: a 40 × 24 rectangle at
// (100, 50) gives side 19.2 and origin (110.4, 52.4). A cached cairo picture is tried first, then
// direct cairo strokes, then Xlib.
void Painter::drawIcon(ov::ui_common::IconKind kind, const Rect& r, unsigned long pixel) {
    if (!host.display || !paintState.drawTarget) return;
    const ov::ui_common::IconGeometry icon = ov::ui_common::iconGeometry(kind);
    const float w = static_cast<float>(r.width);
    const float h = static_cast<float>(r.height);
    const float side = std::min(w, h) > 0.0f ? 0.8f * std::min(w, h) : 0.8f;
    const float ox = static_cast<float>(r.x) + (w - side) / 2.0f;
    const float oy = static_cast<float>(r.y) + (h - side) / 2.0f;
    const float scale = paintState.metrics.scale;
    // A kind without a glyph leaves here, before a picture is cached for it or the graphics
    // context is touched.
    if (icon.segments.empty() && icon.circles.empty()) return;
    // Drawn once per kind, size, colour and scale into a picture of its own, with room around the rectangle for
    // the stroke's width and caps.
    auto strokes = [&](cairo_t* cr, float x0, float y0) {
        cairo_save(cr);
        vectorColor(cr, pixel);
        cairo_set_line_width(cr, std::max(1.35 * scale, 1.0));
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // Adding to i rather than subtracting from size() keeps the unsigned test right for an
        // empty table.
        for (std::size_t i = 0; i + 3 < icon.segments.size(); i += 4) {
            cairo_move_to(cr, x0 + side * icon.segments[i], y0 + side * icon.segments[i + 1]);
            cairo_line_to(cr, x0 + side * icon.segments[i + 2], y0 + side * icon.segments[i + 3]);
        }
        for (std::size_t i = 0; i + 2 < icon.circles.size(); i += 3) {
            // Without a new sub-path cairo_arc would draw a line from the last point to the start
            // of the circle.
            cairo_new_sub_path(cr);
            cairo_arc(cr, x0 + side * icon.circles[i], y0 + side * icon.circles[i + 1], side * icon.circles[i + 2], 0.0,
                      2.0 * 3.14159265358979323846);
        }
        cairo_stroke(cr);
        cairo_restore(cr);
    };
    if (vectorChrome()) {
        // At scale 1 the width 1.35 rounds up to 2, plus 1 gives m = 3, so a 24 × 24 rectangle
        // gets a 30 × 30 picture placed 3 pixels up and left.
        const int m = static_cast<int>(std::ceil(std::max(1.35 * scale, 1.0))) + 1;
        ov::app::PaintState::StampKey key;
        key.kind = 1;
        key.width = std::max(r.width, 0) + 2 * m;
        key.height = std::max(r.height, 0) + 2 * m;
        key.a = pixel;
        key.b = static_cast<std::uint64_t>(kind);
        std::uint32_t scaleBits = 0;
        // The bits of the float go into the key, so scales 1.25 and 1.5 stay distinct where an
        // integer cast would merge them.
        std::memcpy(&scaleBits, &scale, sizeof scaleBits);
        key.c = scaleBits;
        if (stamp(key, r.x - m, r.y - m,
                  [&](cairo_t* cr) { strokes(cr, m + (w - side) / 2.0f, m + (h - side) / 2.0f); }))
            return;
        // When stamp gives false the same strokes go straight to the chrome at window coordinates;
        // the flush completes cairo's pending drawing before anything else draws there.
        cairo_t* cr = vectorChrome();
        strokes(cr, ox, oy);
        cairo_surface_flush(paintState.chromeSurface);
        return;
    }
    if (!host.gc) return;
    auto rnd = [](float v) { return static_cast<int>(std::lround(v)); };
    XSetForeground(host.display, host.gc, pixel);
    // At least 1, because width 0 selects X's thin line, whose exact pixels are left to the
    // server.
    XSetLineAttributes(host.display, host.gc, static_cast<unsigned>(std::max(1, rnd(1.35f * scale))), LineSolid,
                       CapRound, JoinRound);
    for (std::size_t i = 0; i + 3 < icon.segments.size(); i += 4)
        XDrawLine(host.display, paintState.drawTarget, host.gc, rnd(ox + side * icon.segments[i]),
                  rnd(oy + side * icon.segments[i + 1]), rnd(ox + side * icon.segments[i + 2]),
                  rnd(oy + side * icon.segments[i + 3]));
    for (std::size_t i = 0; i + 2 < icon.circles.size(); i += 3) {
        const int radius = rnd(side * icon.circles[i + 2]);
        const int cx = rnd(ox + side * icon.circles[i]);
        const int cy = rnd(oy + side * icon.circles[i + 1]);
        // XDrawArc takes the bounding box's top left corner and size, with angles in 64ths of a
        // degree.
        XDrawArc(host.display, paintState.drawTarget, host.gc, cx - radius, cy - radius,
                 static_cast<unsigned>(2 * radius), static_cast<unsigned>(2 * radius), 0, 360 * 64);
    }
    // The context is shared, so the X default line attributes are put back; the foreground stays
    // at pixel.
    XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
}
