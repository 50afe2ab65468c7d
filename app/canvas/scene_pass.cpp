// The scene pass of a frame: the window's background, the canvas's layers each under its own clip (grid,
// drawing, sun-study shadows), the block-edit frame and the rulers, then the scene kept for frames that change
// only the chrome. What it keeps lets a frame cost what changed: after an edit only the regions the store's
// kept changes name are painted again; after a view change the kept scene is shown moved and scaled at once,
// and the exact scene of the new view is painted a slice at a time between events, then shown.
#include <algorithm>
#include <chrono>
#include <memory>

#include "app/canvas/canvas.h"
#include "core/document/view_fitting.h"
#include "geometry_paint.h"
#include "scene_pass.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include "app/kit/scene_viewport_clip.h"

// Paints into another pixmap of the window's size for as long as it lives: the X target, the Xft draw and
// (through vectorChrome, which follows the target) cairo.
ov::app::scene::TargetScope::TargetScope(PaintState& state, Drawable target) : state_(state), saved_(state.drawTarget) {
    state_.drawTarget = target;
    if (state_.xftDraw) XftDrawChange(state_.xftDraw, target);
}

ov::app::scene::TargetScope::~TargetScope() {
    state_.drawTarget = saved_;
    if (state_.xftDraw && saved_) XftDrawChange(state_.xftDraw, saved_);
}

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
        drawGeometry(nullptr, &area);
    }
    {
        ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(area));
        drawSolarProjection();
    }
}

// 3: the window's background and the canvas's under the scene.
void ov::app::scene::paintSceneBackground(Canvas& c) {
    const Host& host = c.host;
    c.fillRect(c.paintState.windowPixel, Rect{0, 0, host.windowWidth, host.windowHeight});
    c.fillRect(c.paintState.panelPixel, host.layout().topDock);
    const float s = c.paintState.metrics.scale;
    c.fillRect(c.paintState.controlPixel,
               Rect{host.layout().canvas.x + scaled(2, s), host.layout().canvas.y + scaled(4, s),
                    host.layout().canvas.width, host.layout().canvas.height});
}

// The block-edit frame over the canvas, clipped to it.
void ov::app::scene::paintEditFrame(Canvas& c, const Rect& area) {
    c.painter.vectorChrome();
    ov::linux_ui::SceneViewportClip clip({c.host.display, c.host.gc, c.paintState.xftDraw, c.paintState.chromeContext},
                                         ov::linux_ui::workspaceOf(area));
    c.paintBlockEditFrame();
}

bool ov::app::scene::sceneKeepable(const Canvas& c) {
    const PaintState& p = c.paintState;
    return paintedState(c).splitMode == ov::ui_common::MultiViewMode::Single && !paintedState(c).versionStoreMode &&
           p.backBuffer && p.scenePixmap && p.basePixmap && p.sparePixmap && p.drawTarget == p.backBuffer &&
           !paintedState(c).paneOverrideActive;
}

void ov::app::scene::copyWhole(Canvas& c, Drawable from, Drawable to) {
    XCopyArea(c.host.display, from, to, c.host.gc, 0, 0, static_cast<unsigned>(c.host.windowWidth),
              static_cast<unsigned>(c.host.windowHeight), 0, 0);
}

// The scene pixmap shows a preview of `shown` from now on, no patch over it yet.
static void beginPreview(Canvas& c, const CanvasState::SceneRecord& shown) {
    CanvasState& s = paintedState(c);
    dropPatches(c.host.display, s.previewPatches);
    s.preview = shown;
    s.preview.exact = false;
    s.previewShown = true;
}

static void paintWholeScene(Canvas& c);
static bool showMovedScene(Canvas& c, const CanvasState::SceneKey& now);
static bool showRevealedScene(Canvas& c);

void Canvas::paintScene() {
    const CanvasState::SceneChange said = canvasState.sceneChange;
    canvasState.sceneChange = CanvasState::SceneChange::Unknown;
    // Only a caller that says what changed gets more than a whole scene, and only over a scene it may trust.
    if (said != CanvasState::SceneChange::Unknown && host.sceneCacheValid && sceneKeepable(*this)) {
        const CanvasState::SceneKey now = currentSceneKey(*this);
        // An edit while the exact scene of this view is painted goes over the preview; the scene goes on.
        CanvasState::SceneRecord& preview = canvasState.preview;
        if (canvasState.previewShown && canvasState.sceneJob && now.content != 0 && preview.key.sameView(now) &&
            preview.key.content == now.content && repaintOver(*this, preview, canvasState.previewPatches)) {
            canvasState.sceneJob->reveal = false;
            // An entity it painted changed: the scene starts over.
            bool held = false;
            if (!jobHolds(*this, *canvasState.sceneJob, held)) startSceneJob(*this, now);
            return;
        }
        const CanvasState::SceneRecord& kept = canvasState.scene;
        // No kept scene to move under the preview (the drawing was just put in front): the new view is painted
        // as it goes too.
        if (canvasState.previewShown && canvasState.sceneJob && !kept.exact && said == CanvasState::SceneChange::View &&
            showRevealedScene(*this))
            return;
        if (kept.exact && now.content != 0 && kept.key.content == now.content) {
            // The scene pixmap holds the kept scene itself: an edit repaints what it changed.
            if (!canvasState.previewShown && kept.key.sameView(now) && repaintChanged(*this)) return;
            // The view moved, or the drawing changed under a moved scene: the kept one, moved, with the
            // changes painted over it, while the exact scene is painted between events.
            if (!kept.key.sameView(now) || canvasState.previewShown)
                if (showMovedScene(*this, now)) return;
        }
    }
    paintWholeScene(*this);
}

static void paintWholeScene(Canvas& c) {
    Host& host = c.host;
    PaintState& paintState = c.paintState;
    CanvasState& canvasState = paintedState(c);
    c.dropPatchUndo();
    canvasState.sceneJob.reset();
    canvasState.previewShown = false;
    canvasState.scene.exact = false;
    canvasState.importCut = false;
    paintSceneBackground(c);
    // 4: the normal scene. The grid, the drawing and the sun-study shadows are painted by their painters in
    // the first three passes when the canvas painters join; the block-edit frame is the fourth.
    const bool split = canvasState.splitMode != ov::ui_common::MultiViewMode::Single && !canvasState.versionStoreMode;
    if (split) {
        c.drawSplitScene();
    } else {
        c.fillRect(paintState.canvasPixel, host.layout().canvas);
        c.paintSceneLayers(host.layout().canvas);
    }
    paintEditFrame(c, host.layout().canvas);
    if (!split) c.drawRulers();
    // 6: keep the scene for frames that change only the chrome; the split view is painted in full each time.
    // A scene that input cut short is kept too, so the frames of that input show at once.
    if (paintState.scenePixmap && paintState.backBuffer && !split) {
        copyWhole(c, paintState.backBuffer, paintState.scenePixmap);
        host.sceneCacheValid = true;
        if (sceneKeepable(c)) {
            canvasState.scene.key = currentSceneKey(c);
            canvasState.scene.geometryStamp = host.document.geometry.mutationStamp;
            canvasState.scene.nextId = host.document.geometry.nextId;
            canvasState.scene.reach = canvasState.geometryReach;
            canvasState.scene.exact = canvasState.scene.key.content != 0;
            recordSelection(c, canvasState.scene);
        }
    } else {
        host.sceneCacheValid = false;
    }
    followCutScene(c);
    ++host.scenePaints;
}

bool ov::app::scene::importedContent(const ov::Document& doc) {
    const bool editing = !doc.blockEditStack.empty() && doc.blockEditStack.back() != 0;
    return !editing &&
           (doc.semanticStore || doc.xrefRegistry || !doc.xrefOwnerRegistry.expired() || !doc.mviews.views.empty());
}

// A scene whose references waiting input cut short is not exact: it stays shown while the exact one is painted
// between events, where a scene is kept, or painted whole again once the input is taken, where none is.
void ov::app::scene::followCutScene(Canvas& c) {
    CanvasState& s = paintedState(c);
    if (!s.importCut) return;
    s.scene.exact = false;
    beginPreview(c, s.scene);
    s.sceneStarted = Clock::now();
    startSceneJob(c, currentSceneKey(c));
}

// The kept exact scene, moved and scaled to the current view and with what changed since painted over it, in
// the scene pixmap at once (the new view's rulers over it); the exact scene of the view follows a slice at a
// time (continueScene). False, with nothing shown, when the changes cannot be told.
static bool showMovedScene(Canvas& c, const CanvasState::SceneKey& now) {
    PaintState& p = c.paintState;
    CanvasState& s = paintedState(c);
    Host& host = c.host;
    const CanvasState::SceneKey& from = s.scene.key;
    const Rect& area = now.canvas;
    if (!(from.canvas == area) || from.windowWidth != now.windowWidth || from.windowHeight != now.windowHeight ||
        !(from.zoom > 0.0) || !(now.zoom > 0.0))
        return false;
    const bool first = !s.previewShown;
    // The kept scene's newest entities painted alone on top are taken out of it, what lay below them put back:
    // over the moved scene they are painted alone again, their pixels below kept for the next change of them.
    if (first && !s.patchUndo.empty()) {
        const CanvasState::PatchUndo& k = s.patchUndo.back();
        if (k.baseFrom != 0 && k.stampAfter == s.scene.geometryStamp && k.before.key.sameView(from) &&
            k.before.key.content == from.content) {
            putBack(c, k, k.base, p.scenePixmap);
            s.scene.nextId = std::min(s.scene.nextId, k.baseFrom);
        }
    }
    // The scene pixmap is about to show another view: what lay under its patches is of no use.
    c.dropPatchUndo();
    // While the kept scene is shown moved, it waits in the base pixmap.
    if (first) std::swap(p.scenePixmap, p.basePixmap);
    // A world point's window x is (w - centre) · zoom + middle: the old image maps to the new one by a scale
    // about the canvas middle and a shift of the centres.
    const double ratio = now.zoom / from.zoom;
    const double midX = area.width * 0.5 + area.x, midY = area.height * 0.5 + area.y;
    const double tx = midX * (1.0 - ratio) + (from.center.x - now.center.x) * now.zoom;
    const double ty = midY * (1.0 - ratio) - (from.center.y - now.center.y) * now.zoom;
    copyWhole(c, p.basePixmap, p.scenePixmap);
    {
        TargetScope into(p, p.scenePixmap);
        c.fillRect(p.canvasPixel, area);
        cairo_t* cr = c.painter.vectorChrome();
        cairo_surface_t* image = cairo_xlib_surface_create(
            host.display, p.basePixmap, DefaultVisual(host.display, host.screen), host.windowWidth, host.windowHeight);
        if (cr && cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
            cairo_save(cr);
            cairo_new_path(cr);
            cairo_rectangle(cr, area.x, area.y, area.width, area.height);
            cairo_clip(cr);
            cairo_translate(cr, tx, ty);
            cairo_scale(cr, ratio, ratio);
            cairo_set_source_surface(cr, image, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
            cairo_new_path(cr);
            cairo_rectangle(cr, from.canvas.x, from.canvas.y, from.canvas.width, from.canvas.height);
            cairo_fill(cr);
            cairo_restore(cr);
            cairo_surface_flush(cairo_get_target(cr));
        }
        cairo_surface_destroy(image);
        c.drawRulers();
    }
    // Ink near a changed region reaches as far as the scale grew.
    int reach = 0;
    const int pad = static_cast<int>(s.scene.reach * std::max(1.0, ratio)) + 2;
    // What lay under the changes in the moved scene is kept, so the next edit over the preview can paint its
    // additions alone over it too.
    CanvasState::PatchUndo undo;
    undo.before = s.scene;
    undo.before.key = now;
    undo.before.reach = pad - 2;
    if (!patchChanges(c, s.scene, s.patchUndo, false, pad, reach, &undo)) {
        freePatchUndo(host.display, undo);
        if (first) std::swap(p.scenePixmap, p.basePixmap);
        return false;
    }
    copyWhole(c, p.scenePixmap, p.backBuffer);
    host.sceneCacheValid = true;
    CanvasState::SceneRecord shown;
    shown.key = now;
    shown.geometryStamp = host.document.geometry.mutationStamp;
    shown.nextId = host.document.geometry.nextId;
    shown.reach = std::max(pad - 2, reach);
    recordSelection(c, shown);
    beginPreview(c, shown);
    if (!undo.tiles.empty() || undo.baseFrom != 0) {
        undo.stampAfter = shown.geometryStamp;
        s.previewPatches.push_back(std::move(undo));
    } else {
        freePatchUndo(host.display, undo);
    }
    if (first) s.sceneStarted = Clock::now();
    startSceneJob(c, now);
    return true;
}

// The background, grid and rulers of the current view in the scene pixmap at once, its geometry painted between
// events and shown as it goes; false when the scene cannot be kept.
static bool showRevealedScene(Canvas& c) {
    Host& host = c.host;
    PaintState& p = c.paintState;
    CanvasState& s = paintedState(c);
    const CanvasState::SceneKey key = currentSceneKey(c);
    if (!host.display || !sceneKeepable(c) || key.content == 0) return false;
    c.dropPatchUndo();
    s.sceneJob.reset();
    s.scene = {};
    s.importCut = false;
    const Rect area = host.layout().canvas;
    paintSceneBackground(c);
    c.fillRect(p.canvasPixel, area);
    {
        c.painter.vectorChrome();
        ov::linux_ui::SceneViewportClip clip({host.display, host.gc, p.xftDraw, p.chromeContext},
                                             ov::linux_ui::workspaceOf(area));
        c.drawGrid();
    }
    c.drawRulers();
    copyWhole(c, p.backBuffer, p.scenePixmap);
    CanvasState::SceneRecord shown;
    shown.key = key;
    shown.geometryStamp = host.document.geometry.mutationStamp;
    shown.nextId = host.document.geometry.nextId;
    recordSelection(c, shown);
    beginPreview(c, shown);
    s.sceneStarted = Clock::now();
    startSceneJob(c, key);
    s.sceneJob->reveal = true;
    s.sceneJob->revealed = s.sceneStarted;
    host.sceneCacheValid = true;
    return true;
}

void Canvas::followScene() { host.draw(showRevealedScene(*this)); }
