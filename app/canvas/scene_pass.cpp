// The scene pass of a frame: the window's background, the canvas's layers each under its own clip (grid,
// drawing, sun-study shadows), the block-edit frame and the rulers, then the scene kept for frames that change
// only the chrome. What it keeps lets a frame cost what changed: after an edit only the regions the store's
// kept changes name are painted again; after a view change the kept scene is shown moved and scaled at once,
// and the exact scene of the new view is painted a slice at a time between events, then shown.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>

#include "app/canvas/canvas.h"
#include "core/document/view_fitting.h"
#include "core/document/viewport_selection.h"
#include "core/drawing/linetype_catalog.h"
#include "geometry_paint.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include "app/kit/scene_viewport_clip.h"

using ov::app::Canvas;
using ov::app::CanvasState;
using ov::app::Host;
using ov::app::PaintState;
using Clock = std::chrono::steady_clock;

namespace {

// The least painting time of a scene slice; the server's part of it is waited for after it.
constexpr auto kSliceBudget = std::chrono::milliseconds(8);
// A scene shown as it goes is shown again this often: each showing is a frame of the whole window.
constexpr auto kRevealEvery = std::chrono::milliseconds(100);

// FNV-1a over the bytes of plain values and texts.
struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    template <class T>
    void operator()(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&value, sizeof value);
    }
    void text(const std::string& s) {
        (*this)(s.size());
        bytes(s.data(), s.size());
    }
    template <class T>
    void list(const std::vector<T>& v) {
        (*this)(v.size());
        if (!v.empty()) bytes(v.data(), v.size() * sizeof(T));
    }
};

void digestRect(Digest& d, const Rect& r) {
    d(r.x);
    d(r.y);
    d(r.width);
    d(r.height);
}

Rect intersect(const Rect& a, const Rect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

}  // namespace

// A scene of one view painted into the spare pixmap a slice at a time.
struct ov::app::SceneJob {
    CanvasState::SceneKey key;
    std::uint64_t geometryStamp = 0;
    // Entities of ids from it on are not painted: those added after the geometry's lists were taken and the
    // drawing's newest selected ones (newestOnTop), so a change of those leaves the scene going and they are
    // painted over it once it is done.
    std::uint64_t nextId = 0;
    // Background and grid, imported content, the native geometry, then the sun-study shadows, the block-edit
    // frame and the rulers.
    int stage = 0;
    // No kept scene lies under the preview: the scene's canvas is shown as it goes, until an edit is patched
    // over the preview; last when.
    bool reveal = false;
    Clock::time_point revealed;
    std::unique_ptr<GeometryPaint> geometry;
    // The lease lists the geometry walks: any other use of the leases in between starts the scene over.
    std::uint64_t leaseRefills = 0;
    std::uint64_t leaseRebuilds = 0;
    // The selection it paints (only its entity lists are used).
    CanvasState::SceneRecord selection;
};

namespace ov::app {
namespace {

// Paints into another pixmap of the window's size for as long as it lives: the X target, the Xft draw and
// (through vectorChrome, which follows the target) cairo.
class TargetScope {
public:
    TargetScope(PaintState& state, Drawable target) : state_(state), saved_(state.drawTarget) {
        state_.drawTarget = target;
        if (state_.xftDraw) XftDrawChange(state_.xftDraw, target);
    }
    ~TargetScope() {
        state_.drawTarget = saved_;
        if (state_.xftDraw && saved_) XftDrawChange(state_.xftDraw, saved_);
    }
    TargetScope(const TargetScope&) = delete;
    TargetScope& operator=(const TargetScope&) = delete;

private:
    PaintState& state_;
    Drawable saved_;
};

}  // namespace
}  // namespace ov::app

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
static void paintSceneBackground(Canvas& c) {
    const Host& host = c.host;
    c.fillRect(c.paintState.windowPixel, Rect{0, 0, host.windowWidth, host.windowHeight});
    c.fillRect(c.paintState.panelPixel, host.layout().topDock);
    const float s = c.paintState.metrics.scale;
    c.fillRect(c.paintState.controlPixel,
               Rect{host.layout().canvas.x + scaled(2, s), host.layout().canvas.y + scaled(4, s),
                    host.layout().canvas.width, host.layout().canvas.height});
}

// The block-edit frame over the canvas, clipped to it.
static void paintEditFrame(Canvas& c, const Rect& area) {
    c.painter.vectorChrome();
    ov::linux_ui::SceneViewportClip clip({c.host.display, c.host.gc, c.paintState.xftDraw, c.paintState.chromeContext},
                                         ov::linux_ui::workspaceOf(area));
    c.paintBlockEditFrame();
}

// Everything the scene pass paints besides the view and the store's geometry, as one digest; 0 when the scene
// may not be kept at all (the sun study's shadows follow the sun's clock).
static std::uint64_t sceneContent(const Canvas& c) {
    const Host& host = c.host;
    const ov::Document& d = host.document;
    if (host.runtime.solarMode && host.runtime.shadowsEnabled) return 0;
    Digest h;
    const PaintState& p = c.paintState;
    for (const unsigned long pixel :
         {p.windowPixel, p.panelPixel, p.controlPixel, p.canvasPixel, p.textPixel, p.mutedPixel, p.accentPixel})
        h(pixel);
    h(p.metrics.scale);
    h(p.metrics.strokeFactor);
    for (const Rect& r : {host.layout().topDock, host.layout().topRuler, host.layout().sideRuler}) digestRect(h, r);
    const CanvasState& s = paintedState(c);
    h(s.gridVisible);
    h(s.rulerGuides.enabled);
    h(s.rulerUnit);
    h(s.fitActive);
    h(s.fittedBounds);
    h(s.registeredCadFonts.size());
    // The document, its geometry aside: whatever of it the painters read.
    h(&d);
    h(d.blocks.serial);
    h(d.blocks.mutationStamp);
    for (const ov::LayerRecord& layer : d.layers.records()) {
        h(layer.id);
        h.text(layer.name);
        h(layer.color);
        h.text(layer.linetype);
        h(layer.on);
        h(layer.frozen);
        h(layer.locked);
        h(layer.plottable);
        h(layer.sourceLineweight);
    }
    // Field by field: a pen's padding bytes are not part of its value.
    for (int aci = 0; aci < 256; ++aci) {
        const ov::PlotStyleEntry& pen = d.plotStyles.at(static_cast<std::uint8_t>(aci));
        h(pen.useObjectColor);
        h(pen.color);
        h(pen.lineweightMm);
        h(pen.screening);
        h(pen.grayscale);
        h(pen.dithering);
        h(pen.linetype);
        h(pen.endStyle);
        h(pen.joinStyle);
        h(pen.fillStyle);
    }
    h(d.plotStylesEnabled);
    h(d.ltscale);
    // Selected entities are told apart by the changes they make (selectionChanges); while a block is edited in
    // place they colour its leaves too.
    if (!d.blockEditStack.empty()) h.list(d.selectedEntities);
    h.list(d.selectedBlockInstances);
    h(d.selectedImported.size());
    for (const ov::DwgSemanticSelectionRef& r : d.selectedImported) {
        h(r.semanticId);
        h(r.instanceKey);
        h(r.selectionKey);
    }
    h.list(d.blockEditStack);
    h(d.xrefEditInstance);
    h(d.isolationActive);
    h.list(d.isolatedEntities);
    h.list(d.isolatedBlockInstances);
    h(d.clippingPlaneEnabled);
    h(d.clippingPlaneOrigin);
    h(d.clippingPlaneNormal);
    h.text(d.textFont);
    h(d.workingPlane.origin);
    h(d.workingPlane.rotation);
    h(d.polar);
    h(d.snapSpacing);
    h(d.polarIncrement);
    h(d.semanticStore.get());
    h(d.xrefRegistry.get());
    h(d.xrefOwnerRegistry.lock().get());
    h(d.mviews.views.size());
    h(d.packedScene.get());
    h(ov::customLinetypeNames().size());
    h.text(c.links.activeDocumentPath().string());
    return h.h | 1;  // never 0
}

CanvasState::SceneKey currentSceneKey(const Canvas& c) {
    CanvasState::SceneKey key;
    key.canvas = c.host.layout().canvas;
    key.windowWidth = c.host.windowWidth;
    key.windowHeight = c.host.windowHeight;
    key.zoom = paintedState(c).zoom;
    key.center = paintedState(c).viewCenter;
    key.content = sceneContent(c);
    return key;
}

// The scene may be kept and reused: one view, no compare workspace, all the images it needs.
static std::vector<std::uint64_t> sortedSelection(const ov::Document& d) {
    std::vector<std::uint64_t> ids = d.selectedEntities;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// What the scene shows of the selection, as the kept scene's record holds it.
static void recordSelection(const Canvas& c, CanvasState::SceneRecord& record) {
    record.selected = sortedSelection(c.host.document);
    record.anchor = c.host.document.lineContinuationPoint;
}

// The entities whose selection (or, for selected lines, hot grip) changed since the record; false when they
// are too many to repaint one by one.
static bool selectionChanges(const Canvas& c, const CanvasState::SceneRecord& record, std::vector<std::uint64_t>& out) {
    const ov::Document& d = c.host.document;
    const std::vector<std::uint64_t> now = sortedSelection(d);
    out.clear();
    const auto& a = d.lineContinuationPoint;
    const auto& b = record.anchor;
    const bool anchorMoved = a.has_value() != b.has_value() || (a && (a->x != b->x || a->y != b->y));
    if (anchorMoved) {
        std::set_union(now.begin(), now.end(), record.selected.begin(), record.selected.end(), std::back_inserter(out));
    } else {
        std::set_symmetric_difference(now.begin(), now.end(), record.selected.begin(), record.selected.end(),
                                      std::back_inserter(out));
    }
    return out.size() <= ov::GeometryStore::kBoxChangeLimit;
}

static bool sceneKeepable(const Canvas& c) {
    const PaintState& p = c.paintState;
    return paintedState(c).splitMode == ov::ui_common::MultiViewMode::Single && !paintedState(c).versionStoreMode &&
           p.backBuffer && p.scenePixmap && p.basePixmap && p.sparePixmap && p.drawTarget == p.backBuffer &&
           !paintedState(c).paneOverrideActive;
}

static void copyWhole(Canvas& c, Drawable from, Drawable to) {
    XCopyArea(c.host.display, from, to, c.host.gc, 0, 0, static_cast<unsigned>(c.host.windowWidth),
              static_cast<unsigned>(c.host.windowHeight), 0, 0);
}

static void freePatchUndo(Display* display, const CanvasState::PatchUndo& u) {
    if (!display) return;
    if (u.pixels) XFreePixmap(display, u.pixels);
    if (u.base && u.base != u.pixels) XFreePixmap(display, u.base);
}

// One of a patch's pixmaps laid out as its tiles (`pixels` or `base`), copied back to the tiles in `to`.
static void putBack(Canvas& c, const CanvasState::PatchUndo& u, Pixmap from, Drawable to) {
    for (std::size_t t = 0; t < u.tiles.size(); ++t) {
        const Rect& r = u.tiles[t];
        XCopyArea(c.host.display, from, to, c.host.gc, u.places[t].first, u.places[t].second,
                  static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), r.x, r.y);
    }
}

static void dropPatches(Display* display, std::vector<CanvasState::PatchUndo>& patches) {
    for (const CanvasState::PatchUndo& u : patches) freePatchUndo(display, u);
    patches.clear();
}

void Canvas::dropPatchUndo() {
    dropPatches(host.display, canvasState.patchUndo);
    dropPatches(host.display, canvasState.previewPatches);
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
static void followCutScene(Canvas& c);
static bool showMovedScene(Canvas& c, const CanvasState::SceneKey& now);
static bool repaintChanged(Canvas& c);
static bool repaintOver(Canvas& c, CanvasState::SceneRecord& shown, std::vector<CanvasState::PatchUndo>& patches);
static bool showRevealedScene(Canvas& c);
static bool jobHolds(const Canvas& c, const ov::app::SceneJob& job, bool& held);
static void startSceneJob(Canvas& c, const CanvasState::SceneKey& key);
static bool onlyAdditionsTakenBack(const ov::GeometryStore& g, std::uint64_t stamp);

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

static bool importedContent(const ov::Document& doc) {
    const bool editing = !doc.blockEditStack.empty() && doc.blockEditStack.back() != 0;
    return !editing &&
           (doc.semanticStore || doc.xrefRegistry || !doc.xrefOwnerRegistry.expired() || !doc.mviews.views.empty());
}

static bool patchChanges(Canvas& c, const CanvasState::SceneRecord& shown,
                         const std::vector<CanvasState::PatchUndo>& patches, int pad, int& reach,
                         CanvasState::PatchUndo* keep = nullptr);

// The newest entities a scene leaves out, at most: the segments a line command just drew.
constexpr std::size_t kOnTopRun = 64;

// The first of the drawing's newest entities that are selected and paint on top (the segment a LINE just drew,
// which the next point deselects), else the store's next id.
static std::uint64_t newestOnTop(const Canvas& c, const std::vector<std::uint64_t>& selected) {
    const ov::Document& doc = c.host.document;
    std::uint64_t from = doc.geometry.nextId;
    if (!doc.blockEditStack.empty() && doc.blockEditStack.back() != 0) return from;
    const std::span<const std::uint64_t> live = doc.geometry.entityIds();
    for (std::size_t k = live.size(), n = 0; k-- > 0 && n < kOnTopRun; ++n) {
        if (!std::binary_search(selected.begin(), selected.end(), live[k]) || !ov::app::paintsOnTop(c, doc, live[k]))
            break;
        from = live[k];
    }
    return from;
}

// The job's view and the drawing it paints: the store as it is now, its newest selected entities aside.
static void aimJob(const Canvas& c, ov::app::SceneJob& job, const CanvasState::SceneKey& key) {
    job.key = key;
    job.geometryStamp = c.host.document.geometry.mutationStamp;
    recordSelection(c, job.selection);
    job.nextId = newestOnTop(c, job.selection.selected);
}

// The exact scene of the view, painted between events from now on.
static void startSceneJob(Canvas& c, const CanvasState::SceneKey& key) {
    auto job = std::make_shared<ov::app::SceneJob>();
    aimJob(c, *job, key);
    paintedState(c).sceneJob = std::move(job);
}

// A scene whose references waiting input cut short is not exact: it stays shown while the exact one is painted
// between events, where a scene is kept, or painted whole again once the input is taken, where none is.
static void followCutScene(Canvas& c) {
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
        ov::app::TargetScope into(p, p.scenePixmap);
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
    if (!patchChanges(c, s.scene, s.patchUndo, pad, reach, &undo)) {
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

bool Canvas::scenePending() const { return canvasState.sceneJob != nullptr; }

// Paints the job's scene on until the deadline; true when it is complete.
static bool paintJob(Canvas& c, ov::app::SceneJob& job, Clock::time_point deadline) {
    PaintState& p = c.paintState;
    const ov::Document& doc = c.host.document;
    const Rect area = c.host.layout().canvas;
    ov::app::TargetScope into(p, p.sparePixmap);
    c.painter.vectorChrome();
    const ov::linux_ui::SceneClipSinks sinks{c.host.display, c.host.gc, p.xftDraw, p.chromeContext};
    const auto clipped = [&](auto&& paint) {
        ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(area));
        paint();
    };
    while (Clock::now() < deadline || job.stage == 0) {
        switch (job.stage) {
            case 0:
                paintSceneBackground(c);
                c.fillRect(p.canvasPixel, area);
                clipped([&] { c.drawGrid(); });
                break;
            case 1:
                // Nothing of the drawing is painted yet: the scene paints the drawing as it is now.
                aimJob(c, job, job.key);
                paintedState(c).importCut = false;
                if (importedContent(doc)) clipped([&] { c.drawImportedScene(doc); });
                if (paintedState(c).importCut) {
                    job.stage = 0;  // taken from the start, over a fresh background, once the input is
                    return false;
                }
                job.geometry = std::make_unique<ov::app::GeometryPaint>(c, doc, c.interactionViewport().visible,
                                                                        ov::app::GeometryPaint::Source::Leases, nullptr,
                                                                        &area, job.nextId);
                job.leaseRefills = paintedState(c).candidateLease.refills;
                job.leaseRebuilds =
                    paintedState(c).candidateLease.visibleRebuilds + paintedState(c).candidateLease.reuses;
                break;
            case 2: {
                bool done = false;
                clipped([&] { done = job.geometry->paintUntil(deadline); });
                if (!done) return false;
                paintedState(c).geometryReach = job.geometry->reachPixels();
                job.geometry.reset();
                // The painters after it start from thin lines, as after a whole painting.
                XSetLineAttributes(c.host.display, c.host.gc, 0, LineSolid, CapButt, JoinMiter);
                break;
            }
            case 3:
                clipped([&] { ov::app::paintFittedBounds(c); });
                clipped([&] { c.drawSolarProjection(); });
                paintEditFrame(c, area);
                c.drawRulers();
                break;
            default: return true;
        }
        ++job.stage;
    }
    return job.stage > 3;
}

// Whether every entity the store or the selection changed since the job's stamp is one it does not paint, added
// after its lists were taken: the scene it paints stays the drawing as it was then.
static bool onlyNewSince(const Canvas& c, const ov::app::SceneJob& job, const std::vector<std::uint64_t>& reselected) {
    const auto changes = c.host.document.geometry.boxChangesSince(job.geometryStamp);
    if (!changes) return false;
    const auto isNew = [&](std::uint64_t id) { return id >= job.nextId; };
    return std::all_of(changes->begin(), changes->end(),
                       [&](const ov::GeometryStore::BoxChange& change) { return isNew(change.id); }) &&
           std::all_of(reselected.begin(), reselected.end(), isNew);
}

// Whether the drawing and the selection are as the job paints them: unchanged (`held`), or changed only where it
// paints nothing. Before its lists are taken (stage 1) it has painted nothing of the drawing.
static bool jobHolds(const Canvas& c, const ov::app::SceneJob& job, bool& held) {
    std::vector<std::uint64_t> reselected;
    const bool selectionTold = selectionChanges(c, job.selection, reselected);
    held = c.host.document.geometry.mutationStamp == job.geometryStamp && selectionTold && reselected.empty();
    return held || job.stage < 2 || (selectionTold && onlyNewSince(c, job, reselected));
}

static bool continueJob(Canvas& c, Clock::time_point deadline) {
    CanvasState& s = paintedState(c);
    if (!s.sceneJob) return false;
    ov::app::SceneJob& job = *s.sceneJob;
    const CanvasState::SceneKey now = currentSceneKey(c);
    const auto& lease = paintedState(c).candidateLease;
    const bool leaseKept = job.stage != 2 || (lease.refills == job.leaseRefills &&
                                              lease.visibleRebuilds + lease.reuses == job.leaseRebuilds);
    const ov::GeometryStore& g = c.host.document.geometry;
    bool held = false;
    if (!sceneKeepable(c) || !s.previewShown || now.content != job.key.content || !jobHolds(c, job, held)) {
        // The drawing changed under it: the next frame paints what is there now.
        s.sceneJob.reset();
        c.host.sceneCacheValid = false;
        return true;
    }
    if (!job.key.sameView(now) || !leaseKept) {
        // The view moved on (or the lists it walked were used for another painting): start over for it.
        const bool reveal = job.reveal;
        job = ov::app::SceneJob{};
        aimJob(c, job, now);
        job.reveal = reveal;
        job.revealed = Clock::now();
    }
    const bool complete = paintJob(c, job, deadline);
    // The server's share of the slice is drawn before the next event is taken.
    XSync(c.host.display, False);
    ++s.sceneSlices;
    PaintState& p = c.paintState;
    if (!complete) {
        // With no kept scene under the preview, the canvas shows what is painted so far.
        const Clock::time_point at = Clock::now();
        if (!job.reveal || job.stage < 2 || at - job.revealed < kRevealEvery) return false;
        job.revealed = at;
        const Rect& r = s.preview.key.canvas;
        XCopyArea(c.host.display, p.sparePixmap, p.scenePixmap, c.host.gc, r.x, r.y, static_cast<unsigned>(r.width),
                  static_cast<unsigned>(r.height), r.x, r.y);
        return true;
    }
    c.dropPatchUndo();
    std::swap(p.scenePixmap, p.sparePixmap);
    s.scene.exact = true;
    s.scene.key = job.key;
    s.scene.geometryStamp = job.geometryStamp;
    s.scene.nextId = job.nextId;
    s.scene.reach = s.geometryReach;
    s.scene.selected = std::move(job.selection.selected);
    s.scene.anchor = job.selection.anchor;
    s.previewShown = false;
    s.sceneJob.reset();
    c.host.sceneCacheValid = true;
    // What changed meanwhile and the entities it left out, painted over it: the newest alone on top, and their
    // pixels below kept, so the next change of them paints them alone again.
    const std::span<const std::uint64_t> live = g.entityIds();
    const bool leftOut = std::lower_bound(live.begin(), live.end(), s.scene.nextId) != live.end();
    if ((!held || leftOut) && !repaintChanged(c)) {
        // The next frame paints what is there now.
        s.scene.exact = false;
        c.host.sceneCacheValid = false;
    }
    return true;
}

bool Canvas::continueScene() {
    // The slice runs on to the next showing of the picture so far: the painter gives way as soon as input
    // waits, and each slice pays its own start and a wait for the server.
    const Clock::time_point now = Clock::now();
    Clock::time_point deadline = now + kRevealEvery;
    if (const ov::app::SceneJob* job = canvasState.sceneJob.get(); job && job->reveal && job->stage >= 2)
        deadline = job->revealed + kRevealEvery;
    return continueJob(*this, std::max(deadline, now + kSliceBudget));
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

void Canvas::finishScene() {
    while (scenePending())
        if (continueJob(*this, Clock::time_point::max())) break;
}

// Window tiles no larger than this along a changed line: a long line's box is most of the view, the band
// along it is not.
constexpr int kTileSpan = 24;
constexpr std::size_t kMaxTiles = 512;
// Up to this many tiles the cull keeps to the tiles themselves; past it, to the bands along the changes, which
// are cheaper to test against.
constexpr std::size_t kCullTiles = 16;

// The parts of the current view the changes paint differently: window tiles to repaint (each within the
// pad of a change) and the cull that keeps every entity whose ink may reach them. False when a change reaches
// beyond what the store tells (a block's entity) or the tiles are too many.
static bool changedTiles(const Canvas& c, std::span<const ov::GeometryStore::BoxChange> changes, int pad,
                         ov::app::PaintCull& cull, std::vector<Rect>& tiles) {
    const ov::Document& doc = c.host.document;
    const ov::ui_common::ScreenMap map = c.screenMap();
    const Rect area = c.host.layout().canvas;
    const double zoom = paintedState(c).zoom;
    tiles.clear();
    cull = {};
    // A tile lies within pad + span / 2 of its piece of line; what may reach it, within pad of the tile.
    cull.radius = (2.0 * pad + kTileSpan / 2.0 + 2.0) / zoom;
    const auto addTile = [&](ov::Vec2 a, ov::Vec2 b) {
        const auto [x0, y0] = map(a);
        const auto [x1, y1] = map(b);
        const Rect r = intersect(Rect{std::min(x0, x1) - pad, std::min(y0, y1) - pad, std::abs(x1 - x0) + 2 * pad + 1,
                                      std::abs(y1 - y0) + 2 * pad + 1},
                                 area);
        if (!r.empty()) tiles.push_back(r);
    };
    const auto addSegment = [&](ov::Vec2 a, ov::Vec2 b) {
        cull.addSegment(a, b);
        const double pixels = std::hypot(b.x - a.x, b.y - a.y) * zoom;
        const int pieces = std::isfinite(pixels) ? std::max(1, static_cast<int>(std::ceil(pixels / kTileSpan))) : 1;
        if (pieces > static_cast<int>(kMaxTiles)) return false;
        for (int i = 0; i < pieces; ++i) {
            const double t0 = static_cast<double>(i) / pieces, t1 = static_cast<double>(i + 1) / pieces;
            addTile(a + (b - a) * t0, a + (b - a) * t1);
        }
        return true;
    };
    const auto addBox = [&](const ov::Aabb2& box) {
        cull.addBox(box);
        addTile({box.minX, box.minY}, {box.maxX, box.maxY});
    };
    for (const ov::GeometryStore::BoxChange& change : changes) {
        const ov::EntityStyle* style = doc.geometry.styleView(change.id);
        if (style && (style->flags & ov::style_flags::kComponentOnly)) return false;
        if (!style)
            for (const ov::BlockDefinition& def : doc.blocks.definitions)
                if (std::find(def.entities.begin(), def.entities.end(), change.id) != def.entities.end()) return false;
        // Where it was, then where it is. A text's glyphs reach past its box: by its own length at most.
        if (change.kind == ov::EntityType::Line) {
            if (!addSegment(change.from, change.to)) return false;
        } else if (change.kind == ov::EntityType::Text && !change.before.empty()) {
            const ov::Aabb2& b = change.before;
            const double grow = 3.0 * std::max(b.maxX - b.minX, b.maxY - b.minY);
            addBox({b.minX - grow, b.minY - grow, b.maxX + grow, b.maxY + grow});
        } else if (!change.before.empty()) {
            addBox(change.before);
        }
        if (const ov::LineRec* line = doc.geometry.lineView(change.id)) {
            if (!addSegment(line->a, line->b)) return false;
        } else if (const ov::TextRec* text = doc.geometry.textView(change.id)) {
            addBox(ov::app::textInkBox(*text));
        } else if (style) {
            addBox(doc.geometry.bounds(change.id));
        }
        if (tiles.size() > kMaxTiles) return false;
    }
    // A few tiles: what may reach them comes within the pad of one, a narrower region than the band along the
    // changes (long entities that cross the band but miss the tiles are left out).
    if (tiles.size() <= kCullTiles) {
        cull = {};
        cull.radius = (pad + 2.0) / zoom;
        for (const Rect& r : tiles) {
            const ov::Vec2 a = c.screenToWorld(r.x, r.y), b = c.screenToWorld(r.x + r.width, r.y + r.height);
            cull.addBox({std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
        }
    }
    return true;
}

// The box of the tiles: painting is clipped to it, not to every tile, since the server clips each segment
// against every rectangle of a clip and a long line has hundreds of tiles. Only the tiles are copied out, so
// what is painted between them does not matter.
static Rect tilesBox(const std::vector<Rect>& tiles) {
    Rect box = tiles.front();
    for (const Rect& r : tiles) {
        const int right = std::max(box.right(), r.right()), bottom = std::max(box.bottom(), r.bottom());
        box.x = std::min(box.x, r.x);
        box.y = std::min(box.y, r.y);
        box.width = right - box.x;
        box.height = bottom - box.y;
    }
    return box;
}

// The tiles painted again into the back buffer (a frame's scratch) over the current view; the farthest reach
// of the ink painted.
static int paintTiles(Canvas& c, const std::vector<Rect>& tiles, const ov::app::PaintCull& cull) {
    PaintState& p = c.paintState;
    const ov::Document& doc = c.host.document;
    const Rect area = c.host.layout().canvas;
    for (const Rect& r : tiles) c.fillRect(p.canvasPixel, r);
    c.painter.vectorChrome();
    const ov::linux_ui::SceneClipSinks sinks{c.host.display, c.host.gc, p.xftDraw, p.chromeContext};
    // The grid and the block-edit frame go over the whole canvas of the scratch: only the tiles are kept.
    {
        ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(area));
        c.drawGrid();
    }
    int reach = 0;
    {
        ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(tilesBox(tiles)));
        if (importedContent(doc)) c.drawImportedScene(doc);
        ov::app::GeometryPaint geometry(c, doc, cull.bounds, ov::app::GeometryPaint::Source::Query, &cull);
        geometry.paintUntil(Clock::time_point::max());
        reach = geometry.reachPixels();
        ov::app::paintFittedBounds(c);
    }
    paintEditFrame(c, area);
    return reach;
}

// What a drawable shows in the tiles, packed in rows into a pixmap of its own as wide as the window (a long
// line's tiles keep to a thin band across most of it); `places` says where each tile went.
static Pixmap packTiles(Canvas& c, Drawable from, const std::vector<Rect>& tiles,
                        std::vector<std::pair<int, int>>& places, std::uint64_t& bytes) {
    places.clear();
    bytes = 0;
    int width = c.host.windowWidth, x = 0, y = 0, row = 0;
    for (const Rect& r : tiles) width = std::max(width, r.width);
    for (const Rect& r : tiles) {
        if (x + r.width > width) {
            x = 0;
            y += row;
            row = 0;
        }
        places.emplace_back(x, y);
        x += r.width;
        row = std::max(row, r.height);
    }
    const int height = y + row;
    if (height <= 0) return 0;
    Display* display = c.host.display;
    const unsigned depth = static_cast<unsigned>(DefaultDepth(display, c.host.screen));
    const Pixmap pixels = XCreatePixmap(display, c.paintState.scenePixmap, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), depth);
    bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const Rect& r = tiles[i];
        XCopyArea(display, from, pixels, c.host.gc, r.x, r.y, static_cast<unsigned>(r.width),
                  static_cast<unsigned>(r.height), places[i].first, places[i].second);
    }
    return pixels;
}

// What the scene pixmap shows in the tiles, copied into `keep`.
static void keepUnder(Canvas& c, const std::vector<Rect>& tiles, CanvasState::PatchUndo& keep) {
    keep.tiles = tiles;
    keep.pixels = packTiles(c, c.paintState.scenePixmap, tiles, keep.places, keep.bytes);
}

// Entities painted alone over the kept scene instead of with everything that crosses their tiles (a line
// across a million entities crosses hundreds of thousands). They are the drawing's newest, ids from
// ids.front() on, all of them changed or added: a whole painting paints top-level entities in ascending ids,
// so over everything else but block instances. What lies below them is the scene itself where they were added
// since it; where some were in it already, it is the base of the latest patch, which painted those and the
// `under` ones between, from its baseFrom on, alone over it (a LINE's segment, then that segment deselected as
// the next is drawn).
struct OnTopPlan {
    std::vector<std::uint64_t> ids;
    std::vector<std::uint64_t> under;
    const CanvasState::PatchUndo* below = nullptr;
};

static bool planOnTop(const Canvas& c, std::span<const ov::GeometryStore::BoxChange> changes,
                      const CanvasState::SceneRecord& shown, const std::vector<CanvasState::PatchUndo>& patches,
                      OnTopPlan& plan) {
    const ov::Document& doc = c.host.document;
    plan = {};
    if (changes.empty() || (!doc.blockEditStack.empty() && doc.blockEditStack.back() != 0)) return false;
    // Additions and changes of selection only: nothing moved away from under what the scene shows.
    for (const ov::GeometryStore::BoxChange& change : changes) {
        if (!change.before.empty()) return false;
        plan.ids.push_back(change.id);
    }
    std::sort(plan.ids.begin(), plan.ids.end());
    plan.ids.erase(std::unique(plan.ids.begin(), plan.ids.end()), plan.ids.end());
    const std::span<const std::uint64_t> live = c.host.document.geometry.entityIds();
    if (live.size() < plan.ids.size() ||
        !std::equal(plan.ids.begin(), plan.ids.end(), live.end() - static_cast<std::ptrdiff_t>(plan.ids.size())))
        return false;
    const auto onTop = [&](std::uint64_t id) { return ov::app::paintsOnTop(c, doc, id); };
    if (!std::all_of(plan.ids.begin(), plan.ids.end(), onTop)) return false;
    const std::uint64_t from = plan.ids.front();
    if (from >= shown.nextId) return true;
    if (patches.empty()) return false;
    const CanvasState::PatchUndo& k = patches.back();
    // A patch of no tiles painted its entities nowhere in the view: below them lies the scene itself.
    if ((!k.base && !k.tiles.empty()) || k.baseFrom == 0 || k.baseFrom > from || k.stampAfter != shown.geometryStamp ||
        !k.before.key.sameView(shown.key) || k.before.key.content != shown.key.content)
        return false;
    // Only additions and changes of selection since that patch: the ones between are as it painted them.
    plan.under.assign(std::lower_bound(live.begin(), live.end(), k.baseFrom),
                      std::lower_bound(live.begin(), live.end(), from));
    if (!std::all_of(plan.under.begin(), plan.under.end(), onTop)) return false;
    plan.below = &k;
    return true;
}

// The plan's entities painted into the back buffer over what lies below them in the tiles, then the block
// instances near them and the fit rectangle over them, as a whole painting paints those last; the farthest
// reach of their ink. With a patch below, what lies below them in the tiles is copied into `base` (else it is
// what the scene shows there). The instances are in the scene already and painted again over themselves:
// false in `exact` when one of them drew what does not give the same pixels so.
static int paintOnTop(Canvas& c, const std::vector<Rect>& tiles, ov::app::PaintCull& cull, const OnTopPlan& plan,
                      Pixmap& base, bool& exact) {
    PaintState& p = c.paintState;
    Display* display = c.host.display;
    const Rect box = tilesBox(tiles);
    XCopyArea(display, p.scenePixmap, p.backBuffer, c.host.gc, box.x, box.y, static_cast<unsigned>(box.width),
              static_cast<unsigned>(box.height), box.x, box.y);
    c.painter.vectorChrome();
    int reach = 0;
    // Under a clip of the box; the copies between are not (a clip holds for their targets too).
    const auto paint = [&](const std::vector<std::uint64_t>& ids, bool last) {
        ov::linux_ui::SceneViewportClip clip({display, c.host.gc, p.xftDraw, p.chromeContext},
                                             ov::linux_ui::workspaceOf(box));
        cull.only = ids;
        cull.withInstances = last;
        ov::app::GeometryPaint geometry(c, c.host.document, cull.bounds, ov::app::GeometryPaint::Source::Query, &cull);
        geometry.paintUntil(Clock::time_point::max());
        reach = std::max(reach, geometry.reachPixels());
        exact = geometry.opaqueInstances();
        // An outline of opaque one-pixel lines: painted again where it already lies, it changes nothing.
        if (last) ov::app::paintFittedBounds(c);
    };
    base = 0;
    if (const CanvasState::PatchUndo* below = plan.below) {
        // Their ink in the scene keeps to that patch's tiles; elsewhere the scene shows what lies below them.
        putBack(c, *below, below->base, p.backBuffer);
        if (!plan.under.empty()) paint(plan.under, false);
        std::vector<std::pair<int, int>> places;
        std::uint64_t bytes = 0;
        base = packTiles(c, p.backBuffer, tiles, places, bytes);
    }
    paint(plan.ids, true);
    cull.only.clear();
    cull.withInstances = false;
    return reach;
}

// The tiles of the current view that the store and the selection changed since `shown`, the scene the scene
// pixmap shows (with `patches` over it), painted again into the scene pixmap; false when the changes cannot be
// told. Tiles are painted with the pad the scene's ink needed; when the changed entities reach farther, once
// more with theirs. With `keep`, what the scene showed in them is kept there first.
static bool patchChanges(Canvas& c, const CanvasState::SceneRecord& shown,
                         const std::vector<CanvasState::PatchUndo>& patches, int pad, int& reach,
                         CanvasState::PatchUndo* keep) {
    PaintState& p = c.paintState;
    const auto stored = c.host.document.geometry.boxChangesSince(shown.geometryStamp);
    std::vector<std::uint64_t> reselected;
    if (!stored || !selectionChanges(c, shown, reselected)) return false;
    // A change of selection repaints the entity where it lies.
    std::vector<ov::GeometryStore::BoxChange> changes(stored->begin(), stored->end());
    for (const std::uint64_t id : reselected) changes.push_back({id, ov::Aabb2{}, ov::EntityType{}, {}, {}});
    // So do the newest entities the scene left out, changed or not.
    const std::span<const std::uint64_t> live = c.host.document.geometry.entityIds();
    std::vector<std::uint64_t> leftOut;
    std::set_difference(std::lower_bound(live.begin(), live.end(), shown.nextId), live.end(), reselected.begin(),
                        reselected.end(), std::back_inserter(leftOut));
    for (const std::uint64_t id : leftOut) changes.push_back({id, ov::Aabb2{}, ov::EntityType{}, {}, {}});
    // Additions go alone over the scene: the exact one of this view, whose tiles then look as a whole painting,
    // or the kept one shown moved, whose tiles keep its picture under them until the exact scene follows (a
    // point typed while it is painted costs the segment, not the hundreds of thousands crossing its tiles).
    OnTopPlan plan;
    bool onTop = planOnTop(c, changes, shown, patches, plan);
    std::vector<Rect> tiles;
    ov::app::PaintCull cull;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!changedTiles(c, changes, pad, cull, tiles)) return false;
        Pixmap base = 0;
        if (onTop && !tiles.empty()) {
            bool exact = true;
            reach = paintOnTop(c, tiles, cull, plan, base, exact);
            if (!exact) {
                if (base) XFreePixmap(c.host.display, base);
                base = 0;
                onTop = false;
            }
        }
        if (!onTop || tiles.empty()) reach = tiles.empty() ? 0 : paintTiles(c, tiles, cull);
        if (reach + 2 > pad) {
            if (base) XFreePixmap(c.host.display, base);
            pad = reach + 2;
            continue;
        }
        if (keep) {
            keepUnder(c, tiles, *keep);
            if (onTop) {
                keep->baseFrom = plan.ids.front();
                keep->base = base ? base : keep->pixels;
                if (base) keep->bytes *= 2;
            }
        }
        for (const Rect& r : tiles)
            XCopyArea(c.host.display, p.backBuffer, p.scenePixmap, c.host.gc, r.x, r.y, static_cast<unsigned>(r.width),
                      static_cast<unsigned>(r.height), r.x, r.y);
        if (!tiles.empty()) {
            ++paintedState(c).sceneDamages;
            if (onTop) ++paintedState(c).sceneAdditions;
        }
        return true;
    }
    return false;
}

// Whether the store holds again what it held at the stamp because every entity changed since was added after
// it and is gone again (a drawn line taken back): only then is the scene of that state known to be exact.
static bool onlyAdditionsTakenBack(const ov::GeometryStore& g, std::uint64_t stamp) {
    const auto changes = g.boxChangesSince(stamp);
    if (!changes) return false;
    // The first change of each entity tells what it was at the stamp.
    std::vector<std::pair<std::uint64_t, ov::EntityType>> first;
    first.reserve(changes->size());
    for (const ov::GeometryStore::BoxChange& change : *changes) first.emplace_back(change.id, change.kind);
    std::stable_sort(first.begin(), first.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (i > 0 && first[i].first == first[i - 1].first) continue;
        // EntityType{} is none (X11's None is a macro here).
        if (first[i].second != ov::EntityType{} || g.typeOf(first[i].first) != ov::EntityType{}) return false;
    }
    return true;
}

// The scene `shown` as it was before its latest `kept` patches, put back when the drawing and the selection
// show again what they showed then; false when no kept patch leads there.
static bool restoreUndone(Canvas& c, CanvasState::SceneRecord& shown, std::vector<CanvasState::PatchUndo>& kept) {
    CanvasState& s = paintedState(c);
    if (kept.empty() || kept.back().stampAfter != shown.geometryStamp) return false;
    const ov::GeometryStore& g = c.host.document.geometry;
    for (std::size_t k = kept.size(); k-- > 0;) {
        const CanvasState::SceneRecord& before = kept[k].before;
        // Each patch patched the scene the one before it left.
        if (k + 1 < kept.size() && kept[k].stampAfter != kept[k + 1].before.geometryStamp) return false;
        if (!before.key.sameView(shown.key) || before.key.content != shown.key.content) return false;
        // It left out entities that still stand.
        const std::span<const std::uint64_t> live = g.entityIds();
        if (!live.empty() && live.back() >= before.nextId) continue;
        std::vector<std::uint64_t> reselected;
        if (!onlyAdditionsTakenBack(g, before.geometryStamp) || !selectionChanges(c, before, reselected)) continue;
        // The store holds what it held then: an entity it does not hold paints in no selection.
        if (std::any_of(reselected.begin(), reselected.end(),
                        [&](std::uint64_t id) { return g.typeOf(id) != ov::EntityType{}; }))
            continue;
        // Newest first: each patch's tiles get back what lay under them.
        const PaintState& p = c.paintState;
        for (std::size_t i = kept.size(); i-- > k;) putBack(c, kept[i], kept[i].pixels, p.scenePixmap);
        shown.reach = before.reach;
        for (std::size_t i = k; i < kept.size(); ++i) freePatchUndo(c.host.display, kept[i]);
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k), kept.end());
        // The scene is the one the patch before them left, showing the drawing as it is now.
        if (!kept.empty()) kept.back().stampAfter = g.mutationStamp;
        ++s.sceneDamages;
        ++s.sceneRestores;
        return true;
    }
    return false;
}

// The patches kept to be taken back hold at most this much of the X server's memory.
constexpr std::uint64_t kPatchUndoBytes = 64ull << 20;

// The regions an edit changed painted again over `shown`, the scene the scene pixmap shows, or put back as they
// were before the edit's undone `patches`; false when that cannot be told.
static bool repaintOver(Canvas& c, CanvasState::SceneRecord& shown, std::vector<CanvasState::PatchUndo>& patches) {
    if (!restoreUndone(c, shown, patches)) {
        CanvasState::PatchUndo undo;
        undo.before = shown;
        int reach = 0;
        if (!patchChanges(c, shown, patches, shown.reach + 2, reach, &undo)) return false;
        const std::uint64_t stamp = c.host.document.geometry.mutationStamp;
        if (!patches.empty() && patches.back().stampAfter != undo.before.geometryStamp)
            dropPatches(c.host.display, patches);
        if (undo.tiles.empty() && undo.baseFrom == 0) {
            // No pixel changed: the latest kept patch leads to this state as well.
            if (!patches.empty()) patches.back().stampAfter = stamp;
        } else {
            undo.stampAfter = stamp;
            patches.push_back(std::move(undo));
            // The oldest go first: taking back many steps at once is rare.
            std::uint64_t bytes = 0;
            for (const CanvasState::PatchUndo& u : patches) bytes += u.bytes;
            std::size_t drop = 0;
            for (; drop < patches.size() && bytes > kPatchUndoBytes; ++drop) {
                bytes -= patches[drop].bytes;
                freePatchUndo(c.host.display, patches[drop]);
            }
            patches.erase(patches.begin(), patches.begin() + static_cast<std::ptrdiff_t>(drop));
        }
        shown.reach = std::max(shown.reach, reach);
    }
    copyWhole(c, c.paintState.scenePixmap, c.paintState.backBuffer);
    shown.geometryStamp = c.host.document.geometry.mutationStamp;
    shown.nextId = c.host.document.geometry.nextId;
    recordSelection(c, shown);
    c.host.sceneCacheValid = true;
    return true;
}

// The regions an edit changed painted again over the kept scene; false when that cannot be told (the scene is
// then painted whole).
static bool repaintChanged(Canvas& c) {
    CanvasState& s = paintedState(c);
    s.importCut = false;
    if (!repaintOver(c, s.scene, s.patchUndo)) return false;
    followCutScene(c);
    return true;
}
