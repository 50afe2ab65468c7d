// Off-screen targets, window properties, the window layout and frame composition.

#include "app/shell/app.h"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/kit/scene_viewport_clip.h"
#include "core/document/view_fitting.h"

void App::destroyBackBuffer() {
    painter.releaseStamps();
    if (paintState.chromeContext) cairo_destroy(paintState.chromeContext);
    paintState.chromeContext = nullptr;
    if (paintState.chromeSurface) cairo_surface_destroy(paintState.chromeSurface);
    paintState.chromeSurface = nullptr;
    paintState.chromeDrawable = 0;
    if (paintState.xftDraw) XftDrawDestroy(paintState.xftDraw);
    paintState.xftDraw = nullptr;
    if (display && paintState.backBuffer) XFreePixmap(display, paintState.backBuffer);
    for (Pixmap* p : {&paintState.scenePixmap, &paintState.basePixmap, &paintState.sparePixmap}) {
        if (display && *p) XFreePixmap(display, *p);
        *p = 0;
    }
    paintState.backBuffer = 0;
    canvas.forgetScene();
    paintState.backBufferWidth = paintState.backBufferHeight = 0;
    sceneCacheValid = false;
    animating = false;
    paintState.drawTarget = window;
}

void App::ensureBackBuffer() {
    if (!display || !window || windowWidth < 1 || windowHeight < 1) return;
    if (paintState.backBuffer && paintState.backBufferWidth == windowWidth &&
        paintState.backBufferHeight == windowHeight)
        return;
    destroyBackBuffer();
    const unsigned depth = static_cast<unsigned>(DefaultDepth(display, screen));
    paintState.backBuffer =
        XCreatePixmap(display, window, static_cast<unsigned>(windowWidth), static_cast<unsigned>(windowHeight), depth);
    if (!paintState.backBuffer) return;  // frames are then painted straight into the window
    paintState.drawTarget = paintState.backBuffer;
    paintState.backBufferWidth = windowWidth;
    paintState.backBufferHeight = windowHeight;
    for (Pixmap* p : {&paintState.scenePixmap, &paintState.basePixmap, &paintState.sparePixmap})
        *p = XCreatePixmap(display, window, static_cast<unsigned>(windowWidth), static_cast<unsigned>(windowHeight),
                           depth);
    sceneCacheValid = false;
    paintState.xftDraw = XftDrawCreate(display, paintState.backBuffer, DefaultVisual(display, screen), colormap);
}

std::vector<unsigned long> App::windowProperty(Window target, const char* name, Atom type) const {
    std::vector<unsigned long> items;
    if (!display) return items;
    const Atom atom = XInternAtom(display, name, True);
    if (atom == 0) return items;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int rc =
        XGetWindowProperty(display, target, atom, 0, 64, False, type, &actualType, &format, &count, &after, &data);
    if (rc == Success && format == 32 && actualType == type && data) {
        const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + std::min<unsigned long>(count, 64));
    }
    if (data) XFree(data);
    return items;
}

void App::rebuildLayout() {
    LayoutInputs in;
    in.width = windowWidth;
    in.height = windowHeight;
    in.dpi = screenDpi;
    in.settings = paintState.displaySettings;
    in.rulersOn = canvasState.rulerGuides.enabled;
    in.versionStoreMode = canvasState.versionStoreMode;
    layout() = computeWindowLayout(in);
    paintState.metrics = layout().metrics;
    sceneCacheValid = false;
    chrome.rebuildTopFlyout();
    chrome.rebuildFlyout();
}

void App::draw(bool reuseScene) {
    if (!display || !window || !gc) return;
    // 1: targets of the current window size.
    if (windowWidth >= 1 && windowHeight >= 1 &&
        (!paintState.backBuffer || paintState.backBufferWidth != windowWidth ||
         paintState.backBufferHeight != windowHeight))
        ensureBackBuffer();
    if (!paintState.backBuffer) paintState.drawTarget = window;

    // 2-6: the scene, copied back or painted in full.
    const bool split = canvasState.splitMode != ov::ui_common::MultiViewMode::Single && !canvasState.versionStoreMode;
    if (reuseScene && sceneCacheValid && paintState.scenePixmap && paintState.backBuffer && !split) {
        XCopyArea(display, paintState.scenePixmap, paintState.backBuffer, gc, 0, 0, static_cast<unsigned>(windowWidth),
                  static_cast<unsigned>(windowHeight), 0, 0);
        if (paintState.themeTransitionActive) {
            canvas.fillRect(paintState.windowPixel, Rect{0, 0, windowWidth, layout().canvas.y});
            canvas.fillRect(paintState.windowPixel,
                            Rect{0, layout().canvas.y, layout().canvas.x, layout().canvas.height});
            canvas.fillRect(paintState.windowPixel,
                            Rect{layout().canvas.right(), layout().canvas.y, windowWidth - layout().canvas.right(),
                                 layout().canvas.height});
            canvas.fillRect(paintState.windowPixel,
                            Rect{0, layout().canvas.bottom(), windowWidth, windowHeight - layout().canvas.bottom()});
            canvas.fillRect(paintState.panelPixel, layout().topDock);
        }
    } else {
        if (reuseScene) animating = false;
        canvas.paintScene();
        // The version store's compare view or binder page in place of the canvas, kept with the scene so that
        // chrome-only frames (a hover) do not paint both compared drawings again.
        if (versions.drawWorkspacePage() && sceneCacheValid)
            XCopyArea(display, paintState.backBuffer, paintState.scenePixmap, gc, 0, 0,
                      static_cast<unsigned>(windowWidth), static_cast<unsigned>(windowHeight), 0, 0);
    }

    // The version store's workspace band around the canvas.
    versions.drawWorkspaceBand();

    // 7: guides, command previews and the selection overlay go over the scene (never cached), then the print box.
    canvas.drawTransientScene();
    print.drawPrintBox();

    // 8: the frame clock.
    const auto now = std::chrono::steady_clock::now();
    if (lastFrameTime) {
        const double seconds = std::chrono::duration<double>(now - *lastFrameTime).count();
        frameSeconds = std::isnan(seconds) ? 0.016 : std::clamp(seconds, 1.0 / 240.0, 0.05);
    } else {
        frameSeconds = 1.0 / 60.0;
    }
    ++frameCounter;
    lastFrameTime = now;
    frameReducedMotion = reducedMotion;
    animationRequested = false;

    // 9-12: the window's surfaces bottom up: the docks, tabs, cards, panels, command line and status bar, the
    // flyouts over them, the realtime wash, the rulers' unit dial and the inline text edit; then the overlays
    // and popups over that chrome, and the snap marker over everything on the canvas.
    ctbEditor.noteWindowFit();  // the status bar below says when the plot-style editor cannot be shown
    surfaces.paint();

    // 13: end of frame.
    animating = sceneCacheValid && !reducedMotion && (animationRequested || paintState.themeTransitionActive);
    if (paintState.backBuffer)
        XCopyArea(display, paintState.backBuffer, window, gc, 0, 0, static_cast<unsigned>(windowWidth),
                  static_cast<unsigned>(windowHeight), 0, 0);
    XFlush(display);
    traceStatus();
}
