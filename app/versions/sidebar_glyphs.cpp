// The page glyphs of the sidebar's navigation rows: one-pixel X lines.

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
