// One-pixel X lines: the page glyphs of the sidebar's navigation rows and the outlines of the compare
// viewports, pixel-exact where the kit's vector strokes would blend into their neighbours.

#include "app/versions/versions.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Versions;
namespace gitui = ov::ui_common::orvagit;

void Versions::drawGlyph(int page, int x, int y, int size) {
    if (!host.display || !host.gc) return;
    const float q = static_cast<float>(size);
    XSetForeground(host.display, host.gc, painter.rgbPixel(gitui::kGlyphLine));
    XSetLineAttributes(host.display, host.gc, 1, LineSolid, CapButt, JoinMiter);
    for (const gitui::GlyphSegment& g : gitui::glyphOf(page))
        XDrawLine(host.display, paintState.drawTarget, host.gc, x + gitui::px(g[0], q), y + gitui::px(g[1], q),
                  x + gitui::px(g[2], q), y + gitui::px(g[3], q));
    XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
}

void Versions::outline(const Rect& r, unsigned long pixel) {
    if (!host.display || !host.gc || r.width < 1 || r.height < 1) return;
    XSetForeground(host.display, host.gc, pixel);
    XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
    XDrawRectangle(host.display, paintState.drawTarget, host.gc, r.x, r.y, static_cast<unsigned>(r.width - 1),
                   static_cast<unsigned>(r.height - 1));
}
