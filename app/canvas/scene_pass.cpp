// The scene pass of a frame: the window's background, the canvas's layers each under its own clip (grid,
// drawing, sun-study shadows), the block-edit frame and the rulers, then the scene kept for frames that change only the
// chrome.

#include <algorithm>

#include "app/canvas/canvas.h"
#include "core/document/view_fitting.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <cairo.h>

#include "app/kit/scene_viewport_clip.h"

using ov::app::Canvas;

void Canvas::fillRect(unsigned long pixel, const Rect& r) {
    if (r.width <= 0 || r.height <= 0) return;
    XSetForeground(host.display, host.gc, pixel);
    XFillRectangle(host.display, paintState.drawTarget, host.gc, r.x, r.y, static_cast<unsigned>(r.width),
                   static_cast<unsigned>(r.height));
}

void Canvas::paintBlockEditFrame() {
    const ov::BlockEditIsolationView view = ov::makeBlockEditIsolationView(host.document);
    if (view.instanceId == 0 || host.layout().canvas.width <= 0 || host.layout().canvas.height <= 0) return;
    const auto& lb = view.localBounds;
    const ov::Aabb2& wb = view.worldBounds;
    if (!(lb[2] >= lb[0] && lb[3] >= lb[1]) || !(wb.maxX >= wb.minX && wb.maxY >= wb.minY)) return;
    XPoint points[5];
    for (int i = 0; i < 5; ++i) {
        const auto [x, y] = worldToScreen(view.corners[static_cast<std::size_t>(i % 4)]);
        points[i].x = static_cast<short>(std::clamp(x, -32768, 32767));
        points[i].y = static_cast<short>(std::clamp(y, -32768, 32767));
    }
    const int s6 = scaled(6, paintState.metrics.scale);
    const int s2 = scaled(2, paintState.metrics.scale);
    const unsigned long outer = painter.rgbPixel(0x071F18);
    const unsigned long inner = painter.rgbPixel(0x3C9B7D);
    XSetLineAttributes(host.display, host.gc, static_cast<unsigned>(std::max(3, s6)), LineSolid, CapRound, JoinRound);
    XSetForeground(host.display, host.gc, outer);
    XDrawLines(host.display, paintState.drawTarget, host.gc, points, 5, CoordModeOrigin);
    XSetLineAttributes(host.display, host.gc, static_cast<unsigned>(std::max(2, s2)), LineSolid, CapRound, JoinRound);
    XSetForeground(host.display, host.gc, inner);
    XDrawLines(host.display, paintState.drawTarget, host.gc, points, 5, CoordModeOrigin);
    XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
}

void Canvas::paintSceneLayers(const Rect& area) {
    // Each layer under its own clip: a painter that leaves a clip or line style behind cannot leak it.
    painter.vectorChrome();
    const ov::linux_ui::SceneClipSinks sinks{host.display, host.gc, paintState.xftDraw, paintState.chromeContext};
    {
        ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(area));
        drawGrid();
    }
    {
        ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(area));
        drawGeometry(nullptr);
    }
    {
        ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(area));
        drawSolarProjection();
    }
}

void Canvas::paintScene() {
    host.sceneInterrupted = false;
    // 3: background.
    fillRect(paintState.windowPixel, Rect{0, 0, host.windowWidth, host.windowHeight});
    fillRect(paintState.panelPixel, host.layout().topDock);
    const float s = paintState.metrics.scale;
    fillRect(paintState.controlPixel, Rect{host.layout().canvas.x + scaled(2, s), host.layout().canvas.y + scaled(4, s),
                                           host.layout().canvas.width, host.layout().canvas.height});
    // 4: the normal scene. The grid, the drawing and the sun-study shadows are painted by their painters in
    // the first three passes when the canvas painters join; the block-edit frame is the fourth.
    const bool split = canvasState.splitMode != ov::ui_common::MultiViewMode::Single && !canvasState.versionStoreMode;
    if (split) {
        drawSplitScene();
    } else {
        fillRect(paintState.canvasPixel, host.layout().canvas);
        paintSceneLayers(host.layout().canvas);
    }
    {
        painter.vectorChrome();
        ov::linux_ui::SceneViewportClip clip({host.display, host.gc, paintState.xftDraw, paintState.chromeContext},
                                             ov::linux_ui::workspaceOf(host.layout().canvas));
        paintBlockEditFrame();
    }
    if (!split) drawRulers();
    // 6: keep the scene for frames that change only the chrome; the split view is painted in full each time.
    // A scene that input interrupted is kept too, so the frames of that input show at once; the loop paints
    // it whole once the input is taken.
    if (paintState.scenePixmap && paintState.backBuffer && !split) {
        XCopyArea(host.display, paintState.backBuffer, paintState.scenePixmap, host.gc, 0, 0,
                  static_cast<unsigned>(host.windowWidth), static_cast<unsigned>(host.windowHeight), 0, 0);
        host.sceneCacheValid = true;
    } else {
        host.sceneCacheValid = false;
    }
    ++host.scenePaints;
}
