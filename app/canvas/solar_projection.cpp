// The sun study's 2.5D ground shadows on the canvas: the shadow quadrilaterals of the drawing's objects with a
// solar height, for the sun of the drawing's sun-study context, inside the visible part of the drawing.

#include <algorithm>

#include "app/canvas/canvas.h"
#include "core/compute/shadow_projection.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Canvas;

void Canvas::drawSolarProjection() {
    if (!host.runtime.solarMode || !host.runtime.shadowsEnabled || !(canvasState.zoom > 1e-12)) return;
    if (!host.display || !host.gc || !paintState.drawTarget) return;
    const ov::compute::SolarComputeResult sun = host.runtime.sunContext.current(host.runtime.computeScheduler);
    const Rect r = activeCanvas();
    const ov::Vec2 a = screenToWorld(r.x, r.y), b = screenToWorld(r.right(), r.bottom());
    const ov::Aabb2 visible{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    const std::vector<ov::compute::solar25d::ShadowQuad> quads =
        ov::compute::solar25d::project(host.document, sun.azimuth, sun.elevation, &visible, 50000);
    if (quads.empty()) return;
    XRectangle clip;
    clip.x = static_cast<short>(std::clamp(r.x, -32768, 32767));
    clip.y = static_cast<short>(std::clamp(r.y, -32768, 32767));
    clip.width = static_cast<unsigned short>(std::clamp(r.width, 0, 65535));
    clip.height = static_cast<unsigned short>(std::clamp(r.height, 0, 65535));
    XSetClipRectangles(host.display, host.gc, 0, 0, &clip, 1, Unsorted);
    const unsigned long fill = painter.rgbPixel(0x38517D);
    const unsigned long edge = painter.rgbPixel(0x89A9D1);
    XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
    for (const ov::compute::solar25d::ShadowQuad& quad : quads) {
        XPoint points[5];
        for (int i = 0; i < 4; ++i) {
            const auto [x, y] = worldToScreen(quad.corners[static_cast<std::size_t>(i)]);
            points[i].x = static_cast<short>(x);
            points[i].y = static_cast<short>(y);
        }
        points[4] = points[0];
        XSetForeground(host.display, host.gc, fill);
        XFillPolygon(host.display, paintState.drawTarget, host.gc, points, 4, Convex, CoordModeOrigin);
        XSetForeground(host.display, host.gc, edge);
        XDrawLines(host.display, paintState.drawTarget, host.gc, points, 5, CoordModeOrigin);
    }
    XSetClipMask(host.display, host.gc, None);
}
