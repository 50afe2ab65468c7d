// The drafting grid of the active canvas: the working plane's lattice, or rings and spokes while polar
// drafting is on, in one fixed grey in every theme.

#include "app/canvas/canvas.h"

#include <algorithm>
#include <cmath>

#include "app/kit/scene_viewport_clip.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Canvas;

bool Canvas::gridShown() const {
    // Shown while switched on and while clicks snap to it: no click jumps to a lattice the user cannot see.
    return canvasState.gridVisible || (host.document.snapMaster && host.document.gridSnap);
}

std::string Canvas::gridStatusText() const {
    if (canvasState.gridVisible) return "GRID ON";
    return gridShown() ? "GRID OFF · shown while GRID SNAP is on (F9)" : "GRID OFF";
}

void Canvas::drawGrid() {
    if (!gridShown() || !(canvasState.zoom > 1e-12) || !host.display || !host.gc) return;
    const Rect r = activeCanvas();
    const std::array<ov::Vec2, 4> corners{screenToWorld(r.x, r.y), screenToWorld(r.x + r.width, r.y),
                                          screenToWorld(r.x, r.y + r.height),
                                          screenToWorld(r.x + r.width, r.y + r.height)};
    const ov::Vec2 origin = host.document.workingPlane.origin;
    const double rotation = host.document.workingPlane.rotation;
    const ov::ui_common::ViewportGridPlan plan =
        host.document.polar
            ? ov::ui_common::makePolarViewportGridPlan(corners, origin, rotation, host.document.snapSpacing,
                                                       canvasState.zoom, host.document.polarIncrement, 12.0, 4096)
            : ov::ui_common::makeRectangularViewportGridPlan(corners, origin, rotation, host.document.snapSpacing,
                                                             canvasState.zoom);
    if (plan.lines.empty()) return;
    ov::linux_ui::SceneViewportClip clip({host.display, host.gc, nullptr, nullptr}, ov::linux_ui::workspaceOf(r));
    const int k = std::max(1, static_cast<int>(std::lroundf(paintState.metrics.strokeFactor)));
    XSetForeground(host.display, host.gc, painter.rgbPixel(0x4E4E4E));
    int width = -1;
    for (const ov::ui_common::ViewportGridLine& line : plan.lines) {
        const int w = line.major ? k + 1 : k;
        if (w != width) {
            XSetLineAttributes(host.display, host.gc, static_cast<unsigned>(w), LineSolid, CapButt, JoinMiter);
            width = w;
        }
        const auto [x0, y0] = worldToScreen(line.start);
        const auto [x1, y1] = worldToScreen(line.end);
        XDrawLine(host.display, paintState.drawTarget, host.gc, x0, y0, x1, y1);
    }
    XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
}
