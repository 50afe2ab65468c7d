// Off-screen targets, window properties, the window layout and frame composition.

#include "app/app.h"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/kit/scene_viewport_clip.h"
#include "core/document/view_fitting.h"

void App::destroyBackBuffer() {
    if (chromeContext) cairo_destroy(chromeContext);
    chromeContext = nullptr;
    if (chromeSurface) cairo_surface_destroy(chromeSurface);
    chromeSurface = nullptr;
    chromeDrawable = 0;
    if (xftDraw) XftDrawDestroy(xftDraw);
    xftDraw = nullptr;
    if (display && backBuffer) XFreePixmap(display, backBuffer);
    if (display && scenePixmap) XFreePixmap(display, scenePixmap);
    backBuffer = scenePixmap = 0;
    backBufferWidth = backBufferHeight = 0;
    sceneCacheValid = false;
    animating = false;
    drawTarget = window;
}

void App::ensureBackBuffer() {
    if (!display || !window || windowWidth < 1 || windowHeight < 1) return;
    if (backBuffer && backBufferWidth == windowWidth && backBufferHeight == windowHeight) return;
    destroyBackBuffer();
    const unsigned depth = static_cast<unsigned>(DefaultDepth(display, screen));
    backBuffer =
        XCreatePixmap(display, window, static_cast<unsigned>(windowWidth), static_cast<unsigned>(windowHeight), depth);
    if (!backBuffer) return;  // frames are then painted straight into the window
    drawTarget = backBuffer;
    backBufferWidth = windowWidth;
    backBufferHeight = windowHeight;
    scenePixmap =
        XCreatePixmap(display, window, static_cast<unsigned>(windowWidth), static_cast<unsigned>(windowHeight), depth);
    sceneCacheValid = false;
    xftDraw = XftDrawCreate(display, backBuffer, DefaultVisual(display, screen), colormap);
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
    in.settings = displaySettings;
    // The version-store workspace switches its flag on when it joins the window.
    in.rulersOn = rulerGuides.enabled;
    in.versionStoreMode = false;
    WindowLayout L = computeWindowLayout(in);
    metrics = L.metrics;
    sceneCacheValid = false;
    topDock = L.topDock;
    statusBar = L.statusBar;
    commandLine = L.commandLine;
    rightPanel = L.rightPanel;
    tabStrip = L.tabStrip;
    canvas = L.canvas;
    leftDock = L.leftDock;
    topRuler = L.topRuler;
    sideRuler = L.sideRuler;
    rulerCorner = L.rulerCorner;
    versionSidebar = L.versionSidebar;
    versionNavRows = L.versionNavRows;
    versionActions = L.versionActions;
    commandInput = L.commandInput;
    cardSlots = L.cardSlots;
    groupButtons = L.groupButtons;
    reportButton = L.reportButton;
    versionButton = L.versionButton;
    noticeButton = L.noticeButton;
    quickActionButtons = std::move(L.quickActions);
    noticePopup = L.noticePopup;
    noticePopupButtons = L.noticePopupButtons;
    displayPanel = L.displayPanel;
    displayPanelTall = L.displayPanelTall;
    displaySliders = L.displaySliders;
    displayButtons = L.displayButtons;
    displaySmallButtons = L.displaySmallButtons;
    displayField = L.displayField;
    displayBottomButtons = L.displayBottomButtons;
    displayWideField = L.displayWideField;
    layerPicker = L.layerPicker;
    layerPickerSquare = L.layerPickerSquare;
    // The flyouts and the layer panel rebuild their hit rows from these rectangles when they join.
}

void App::fillRect(unsigned long pixel, const Rect& r) {
    if (r.width <= 0 || r.height <= 0) return;
    XSetForeground(display, gc, pixel);
    XFillRectangle(display, drawTarget, gc, r.x, r.y, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
}

void App::paintBlockEditFrame() {
    const ov::BlockEditIsolationView view = ov::makeBlockEditIsolationView(document);
    if (view.instanceId == 0 || canvas.width <= 0 || canvas.height <= 0) return;
    const auto& lb = view.localBounds;
    const ov::Aabb2& wb = view.worldBounds;
    if (!(lb[2] >= lb[0] && lb[3] >= lb[1]) || !(wb.maxX >= wb.minX && wb.maxY >= wb.minY)) return;
    XPoint points[5];
    for (int i = 0; i < 5; ++i) {
        const auto [x, y] = worldToScreen(view.corners[static_cast<std::size_t>(i % 4)]);
        points[i].x = static_cast<short>(std::clamp(x, -32768, 32767));
        points[i].y = static_cast<short>(std::clamp(y, -32768, 32767));
    }
    const int s6 = scaled(6, metrics.scale);
    const int s2 = scaled(2, metrics.scale);
    const unsigned long outer = rgbPixel(0x071F18);
    const unsigned long inner = rgbPixel(0x3C9B7D);
    XSetLineAttributes(display, gc, static_cast<unsigned>(std::max(3, s6)), LineSolid, CapRound, JoinRound);
    XSetForeground(display, gc, outer);
    XDrawLines(display, drawTarget, gc, points, 5, CoordModeOrigin);
    XSetLineAttributes(display, gc, static_cast<unsigned>(std::max(2, s2)), LineSolid, CapRound, JoinRound);
    XSetForeground(display, gc, inner);
    XDrawLines(display, drawTarget, gc, points, 5, CoordModeOrigin);
    XSetLineAttributes(display, gc, 0, LineSolid, CapButt, JoinMiter);
}

void App::paintSceneLayers(const Rect& area) {
    // Each layer under its own clip: a painter that leaves a clip or line style behind cannot leak it.
    vectorChrome();
    const ov::linux_ui::SceneClipSinks sinks{display, gc, xftDraw, chromeContext};
    {
        ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(area));
        drawGrid();
    }
    {
        ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(area));
        drawGeometry(nullptr);
    }
    // The sun-study projection is the third layer once the sun study paints shadows.
}

void App::paintScene() {
    // 3: background.
    fillRect(windowPixel, Rect{0, 0, windowWidth, windowHeight});
    fillRect(panelPixel, topDock);
    const float s = metrics.scale;
    fillRect(controlPixel, Rect{canvas.x + scaled(2, s), canvas.y + scaled(4, s), canvas.width, canvas.height});
    // 4: the normal scene. The grid, the drawing and the sun-study shadows are painted by their painters in
    // the first three passes when the canvas painters join; the block-edit frame is the fourth.
    const bool split = splitMode != ov::ui_common::MultiViewMode::Single && !versionStoreMode;
    if (split) {
        drawSplitScene();
    } else {
        fillRect(canvasPixel, canvas);
        paintSceneLayers(canvas);
    }
    {
        vectorChrome();
        ov::linux_ui::SceneViewportClip clip({display, gc, xftDraw, chromeContext}, ov::linux_ui::workspaceOf(canvas));
        paintBlockEditFrame();
    }
    if (!split) drawRulers();
    // 6: keep the scene for frames that change only the chrome; the split view is painted in full each time.
    if (scenePixmap && backBuffer && !split) {
        XCopyArea(display, backBuffer, scenePixmap, gc, 0, 0, static_cast<unsigned>(windowWidth),
                  static_cast<unsigned>(windowHeight), 0, 0);
        sceneCacheValid = true;
    } else {
        sceneCacheValid = false;
    }
    ++scenePaints;
}

bool App::modalSurfaceOpen() const {
    // The print-area pick, the plot-style table editor and the built-in file browser join this list with
    // their tools.
    return displayPanelOpen || recentPanelOpen || shortcutSheetOpen;
}

void App::draw(bool reuseScene) {
    if (!display || !window || !gc) return;
    // 1: targets of the current window size.
    if (windowWidth >= 1 && windowHeight >= 1 &&
        (!backBuffer || backBufferWidth != windowWidth || backBufferHeight != windowHeight))
        ensureBackBuffer();
    if (!backBuffer) drawTarget = window;

    // 2-6: the scene, copied back or painted in full.
    const bool split = splitMode != ov::ui_common::MultiViewMode::Single && !versionStoreMode;
    if (reuseScene && sceneCacheValid && scenePixmap && backBuffer && !split) {
        XCopyArea(display, scenePixmap, backBuffer, gc, 0, 0, static_cast<unsigned>(windowWidth),
                  static_cast<unsigned>(windowHeight), 0, 0);
        if (themeTransitionActive) {
            fillRect(windowPixel, Rect{0, 0, windowWidth, canvas.y});
            fillRect(windowPixel, Rect{0, canvas.y, canvas.x, canvas.height});
            fillRect(windowPixel, Rect{canvas.right(), canvas.y, windowWidth - canvas.right(), canvas.height});
            fillRect(windowPixel, Rect{0, canvas.bottom(), windowWidth, windowHeight - canvas.bottom()});
            fillRect(panelPixel, topDock);
        }
    } else {
        if (reuseScene) animating = false;
        paintScene();
    }

    // 7: guides, command previews and the selection overlay go over the scene (never cached).
    drawTransientScene();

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

    // 9-12: the chrome (top dock, tabs, tool cards, right panel, command line, status bar), the realtime
    // wash, the ruler unit button, and the overlays and popups are painted here in that order by their
    // painters as they join the window; a painter not in this build paints nothing. The snap marker and its
    // label come last, over everything on the canvas.
    drawRealtimeChromeWash();
    if (!split && !versionStoreMode) drawRulerUnitDial();
    if (inlineEditEntity != 0) drawInlineTextEdit();
    if (quitPromptOpen) drawQuitPrompt();
    drawCadSnapOverlay();

    // 13: end of frame.
    animating = sceneCacheValid && !reducedMotion && (animationRequested || themeTransitionActive);
    if (backBuffer)
        XCopyArea(display, backBuffer, window, gc, 0, 0, static_cast<unsigned>(windowWidth),
                  static_cast<unsigned>(windowHeight), 0, 0);
    XFlush(display);
}
