// The canvas view: the active canvas, the maps between world and window pixels, the split view and its
// painter, fit to drawing and the wheel zoom.

#include "app/canvas/canvas.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/kit/scene_viewport_clip.h"
#include "core/document/view_fitting.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Canvas;

using ov::ui_common::MultiViewMode;

// Turns the live view, a center and a zoom in canvasState, into maps between world and window
// pixels, and changes that view by fit, wheel, split pane or saved state. Both maps and the
// interaction viewport start from the active canvas rectangle, so a change of pane or split moves
// them at once. With a split, each pane keeps its own stored view: the live one must be stored
// before activePane changes and the other loaded after. Code that moves the view also has to drop
// the snap result or mark the scene stale, which some setters here leave to their callers.
Rect Canvas::splitPaneRect(std::uint64_t pane) const {
    return ov::ui_common::splitPaneRectOf(host.layout().canvas, canvasState.splitMode, canvasState.splitRatio,
                                          paintState.metrics.scale, pane == 0 ? 0 : 1);
}

// The order matters: an override wins over everything, and version store mode takes the whole
// canvas even while a split is set.
Rect Canvas::activeCanvas() const {
    if (canvasState.paneOverrideActive) return canvasState.paneOverride;
    if (canvasState.versionStoreMode) return host.layout().canvas;
    return splitPaneRect(canvasState.activePane);
}

ov::ui_common::ScreenMap Canvas::screenMap() const {
    return {activeCanvas(), canvasState.zoom, canvasState.viewCenter};
}

std::pair<int, int> Canvas::worldToScreen(ov::Vec2 world) const { return screenMap()(world); }

// Window y grows downward and world y upward, hence the subtraction for y. With a canvas 800 wide
// at x 100, zoom 2 and center x 10, pixel 700 is 200 right of the middle, so world x is 200 / 2 +
// 10 = 110. The zoom must not be zero.
ov::Vec2 Canvas::screenToWorld(int x, int y) const {
    const Rect r = activeCanvas();
    return {(x - (r.x + r.width * 0.5)) / canvasState.zoom + canvasState.viewCenter.x,
            canvasState.viewCenter.y - (y - (r.y + r.height * 0.5)) / canvasState.zoom};
}

ov::InteractionViewport Canvas::interactionViewport() const {
    const Rect r = activeCanvas();
    ov::InteractionViewport v;
    v.scale = canvasState.zoom;
    v.widthPx = r.width;
    v.heightPx = r.height;
    const ov::Vec2 a = screenToWorld(r.x, r.y);
    const ov::Vec2 b = screenToWorld(r.x + r.width, r.y + r.height);
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Starts inverted so that the first usable corner sets both ends. The y flip makes the top
    // left corner the larger y, so min and max sort the corners. A NaN coordinate is skipped; if
    // both corners are NaN on an axis, its range stays inverted.
    double box[4] = {inf, inf, -inf, -inf};
    for (const ov::Vec2& p : {a, b}) {
        if (!std::isnan(p.x)) {
            box[0] = std::min(box[0], p.x);
            box[2] = std::max(box[2], p.x);
        }
        if (!std::isnan(p.y)) {
            box[1] = std::min(box[1], p.y);
            box[3] = std::max(box[3], p.y);
        }
    }
    v.visible = ov::Aabb2{box[0], box[1], box[2], box[3]};
    return v;
}

void Canvas::invalidateSnapState() { viewChanged(false); }

// Unlike viewChanged(true), this leaves sceneCacheValid alone and records that only the view
// differs, not the drawing.
void Canvas::viewMoved() {
    viewChanged(false);
    canvasState.sceneChange = CanvasState::SceneChange::View;
}

void Canvas::viewChanged(bool markSceneStale) {
    host.interaction.snap.invalidate();
    host.interaction.last = ov::PointerSnapResult{};  // the held flag stays: no marker until the pointer moves
    if (markSceneStale) host.sceneCacheValid = false;
}

void Canvas::storeActivePaneView() {
    CanvasState::PaneView& v = canvasState.paneViews[canvasState.activePane == 0 ? 0 : 1];
    v.centerX = canvasState.viewCenter.x;
    v.centerY = canvasState.viewCenter.y;
    // A zero, negative or NaN zoom is not stored; the pane keeps its earlier scale.
    if (canvasState.zoom > 0.0) v.scale = canvasState.zoom;
}

// Overwrites the live center and zoom without storing them and without dropping snap state, so
// callers do both where needed.
void Canvas::loadPaneView(std::uint64_t pane) {
    const CanvasState::PaneView& v = canvasState.paneViews[pane == 0 ? 0 : 1];
    canvasState.viewCenter = ov::Vec2{v.centerX, v.centerY};
    canvasState.zoom = v.scale;
}

void Canvas::activateSplitPane(int x, int y) {
    if (canvasState.splitMode == MultiViewMode::Single || canvasState.panDragging || canvasState.windowSelecting)
        return;
    // 2 stands for no pane hit. Edges count as inside and the search stops at the first hit, so a
    // point on an edge shared by both panes goes to pane 0.
    std::uint64_t found = 2;
    for (std::uint64_t pane = 0; pane < 2 && found == 2; ++pane) {
        const Rect r = splitPaneRect(pane);
        if (x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height) found = pane;
    }
    if (found == 2 || found == canvasState.activePane) return;
    // Must run before activePane changes, because the slot written is chosen by activePane.
    storeActivePaneView();
    canvasState.activePane = found;
    loadPaneView(found);
    viewChanged(true);
}

void Canvas::changeSplitMode(MultiViewMode mode) {
    const float s = paintState.metrics.scale;
    // The minimum size grows with the interface scale: at 1.5 a split needs 630 by 510 pixels. A
    // refusal leaves the mode and both pane views as they were.
    if (mode != MultiViewMode::Single && (host.layout().canvas.width < std::lroundf(420.0f * s) ||
                                          host.layout().canvas.height < std::lroundf(340.0f * s))) {
        host.statusText = "SPLITVIEW requires a larger canvas";
        host.draw(false);
        return;
    }
    // The branches below copy and reload stored views, so the live view has to be in its slot
    // first.
    storeActivePaneView();
    if (mode != MultiViewMode::Single) {
        // Only a split opened from a single view copies pane 0, so both halves start alike. Going
        // from vertical to horizontal keeps the two views.
        if (canvasState.splitMode == MultiViewMode::Single) canvasState.paneViews[1] = canvasState.paneViews[0];
        canvasState.splitMode = mode;
        canvasState.rememberedSplitMode = mode;
        loadPaneView(canvasState.activePane);
        host.statusText = mode == MultiViewMode::Vertical ? "SPLITVIEW VERTICAL" : "SPLITVIEW HORIZONTAL";
    } else {
        // The pane in use survives: its view moves to slot 0 before activePane is reset.
        if (canvasState.activePane == 1) canvasState.paneViews[0] = canvasState.paneViews[1];
        canvasState.splitMode = MultiViewMode::Single;
        canvasState.activePane = 0;
        loadPaneView(0);
        host.statusText = "SPLITVIEW OFF";
    }
    viewChanged(true);
    host.draw(false);
}

void Canvas::splitViewCommand(const std::vector<std::string>& arguments) {
    host.words.clearCommandLine();
    // A bare command toggles, reopening in the last orientation used. The words are compared in
    // upper case, and more than one argument gives the usage text.
    if (arguments.empty()) {
        changeSplitMode(canvasState.splitMode == MultiViewMode::Single ? canvasState.rememberedSplitMode
                                                                       : MultiViewMode::Single);
        return;
    }
    const std::string& word = arguments.front();
    if (arguments.size() == 1 && word == "ON")
        changeSplitMode(canvasState.rememberedSplitMode);
    else if (arguments.size() == 1 && word == "OFF")
        changeSplitMode(MultiViewMode::Single);
    else if (arguments.size() == 1 && word == "VERTICAL")
        changeSplitMode(MultiViewMode::Vertical);
    else if (arguments.size() == 1 && word == "HORIZONTAL")
        changeSplitMode(MultiViewMode::Horizontal);
    else {
        host.statusText = "Usage: SPLITVIEW [ON/OFF/VERTICAL/HORIZONTAL]";
        host.draw(false);
    }
}

void Canvas::drawSplitScene() {
    // The loop paints from the stored views, so without this the active pane would show an
    // outdated center and zoom.
    storeActivePaneView();
    fillRect(paintState.canvasPixel, host.layout().canvas);
    const float s = paintState.metrics.scale;
    {
        PaneViewScope panes(*this);
        for (std::uint64_t pane = 0; pane < 2; ++pane) {
            const Rect r = splitPaneRect(pane);
            if (r.width <= 0 || r.height <= 0) continue;
            panes.enter(r);
            loadPaneView(pane);
            paintSceneLayers(r);
            const Rect label{r.x + static_cast<int>(std::lroundf(8.0f * s)),
                             r.y + static_cast<int>(std::lroundf(8.0f * s)), static_cast<int>(std::lroundf(115.0f * s)),
                             static_cast<int>(std::lroundf(23.0f * s))};
            const bool active = pane == canvasState.activePane;
            painter.textRect(label, "VIEW " + std::to_string(pane + 1) + (active ? "  ACTIVE" : ""),
                             active ? paintState.accentPixel : paintState.mutedPixel, true, 0, 5.0f);
        }
    }
    // The divider fills exactly the gap between the panes: if pane 0 ends at 400 and pane 1 starts
    // at 404, it is 4 pixels wide.
    const Rect p0 = splitPaneRect(0), p1 = splitPaneRect(1);
    if (canvasState.splitMode == MultiViewMode::Vertical)
        painter.fillPlain(Rect{p0.right(), host.layout().canvas.y, p1.x - p0.right(), host.layout().canvas.height},
                          painter.borderColor());
    else
        painter.fillPlain(Rect{host.layout().canvas.x, p0.bottom(), host.layout().canvas.width, p1.y - p0.bottom()},
                          painter.borderColor());
}

void Canvas::zoomExtents() {
    const std::optional<ov::Aabb2> bounds = ov::visibleGeometryBoundsImpl(host.document, false);
    if (!bounds) {
        canvasState.fitActive = false;
        host.statusText = "No visible objects to fit";
        host.draw(false);
        return;
    }
    const Rect r = activeCanvas();
    const ov::Aabb2& b = *bounds;
    const double w = r.width, h = r.height;
    // Inverted or non-finite bounds, or a canvas without area, leave the view and fitActive
    // unchanged.
    if (b.minX > b.maxX || b.minY > b.maxY || !std::isfinite(b.minX) || !std::isfinite(b.minY) ||
        !std::isfinite(b.maxX) || !std::isfinite(b.maxY) || w <= 0.0 || h <= 0.0) {
        host.draw(false);
        return;
    }
    // Each bound is halved before adding, so two huge coordinates cannot overflow in the sum.
    canvasState.viewCenter = ov::Vec2{b.maxX * 0.5 + b.minX * 0.5, b.maxY * 0.5 + b.minY * 0.5};
    // The tighter axis decides, with a tenth of the canvas left free. Bounds of 200 by 50 on 1000
    // by 500 pixels give 900 / 200 = 4.5 and 450 / 50 = 9, so 4.5 is used. An extent below 1
    // counts as 1, so a single point does not divide by zero.
    const double scale = std::min(h * 0.9 / std::max(b.maxY - b.minY, 1.0), w * 0.9 / std::max(b.maxX - b.minX, 1.0));
    canvasState.zoom = std::min(std::max(scale, 1e-12), 1e4);
    canvasState.fittedBounds = b;
    canvasState.fitActive = true;
    host.sceneCacheValid = false;  // the scene shows the new view
    host.statusText = "Zoom extents + drawing bounds";
    host.draw(false);
}

void Canvas::wheelZoomAt(int x, int y, double steps) {
    const Rect r = activeCanvas();
    if (x < r.x || x > r.right() || y < r.y || y > r.bottom()) return;
    const double next = ov::ui_common::applyDirectWheelZoom(canvasState.zoom, steps, 1e-12, 1e4);
    // At a zoom limit nothing moves, so the fit stays active and no redraw is made.
    if (next == canvasState.zoom) return;
    // Keeps the world point under the pointer in place. Take a pointer 200 pixels right of the
    // middle, center x 0 and zoom going from 1 to 2: the point is 200 before and 100 after, so the
    // center shifts by 100 and the pixel maps to 200 again.
    const ov::Vec2 before = screenToWorld(x, y);
    canvasState.zoom = next;
    const ov::Vec2 after = screenToWorld(x, y);
    canvasState.viewCenter = canvasState.viewCenter + (before - after);
    canvasState.fitActive = false;
    viewMoved();
    host.draw(false);
}

// Copies the center and zoom on entry, before drawSplitScene loads each pane's view over them.
ov::app::PaneViewScope::PaneViewScope(Canvas& canvas)
    : state_(canvas.canvasState), center_(canvas.canvasState.viewCenter), zoom_(canvas.canvasState.zoom) {}

// Neither redraws nor drops snap or scene state, and keeps the remembered split orientation, which
// forgetSplitOrientation resets separately.
void Canvas::showTabView(const ov::DocumentTabViewState& view) {
    // One view again, both panes forgotten.
    canvasState.splitMode = ov::ui_common::MultiViewMode::Single;
    canvasState.splitRatio = 0.5;
    canvasState.paneViews = {};
    canvasState.activePane = 0;
    canvasState.paneOverrideActive = false;
    canvasState.paneOverride = Rect{};
    // The tab's own view.
    canvasState.zoom = std::clamp(view.scale, 1e-9, 1e9);
    // Catches NaN, which passes through the clamp because comparisons with it are false. An
    // infinite scale has already become 1e9.
    if (!std::isfinite(canvasState.zoom)) canvasState.zoom = 1.0;
    canvasState.viewCenter = view.center;
    canvasState.gridVisible = view.gridVisible;
    canvasState.fitActive = false;
}

void Canvas::forgetSplitOrientation() { canvasState.rememberedSplitMode = ov::ui_common::MultiViewMode::Vertical; }

void Canvas::setGridVisible(bool visible) { canvasState.gridVisible = visible; }

// A scale that is not positive moves the center only.
void Canvas::showView(ov::Vec2 center, double scale) {
    canvasState.viewCenter = center;
    if (scale > 0.0) canvasState.zoom = scale;
}

void Canvas::setVersionStoreMode(bool on) { canvasState.versionStoreMode = on; }

// Views stack up, so nested block edits unwind one level per pop, and a pop with nothing saved
// does nothing.
void Canvas::pushBlockEditView() {
    canvasState.blockEditViews.push_back(CanvasState::SavedView{canvasState.viewCenter, canvasState.zoom});
}

void Canvas::popBlockEditView() {
    if (!canvasState.blockEditViews.empty()) {
        canvasState.viewCenter = canvasState.blockEditViews.back().center;
        if (canvasState.blockEditViews.back().scale > 0.0) canvasState.zoom = canvasState.blockEditViews.back().scale;
        canvasState.blockEditViews.pop_back();
    }
}

void Canvas::forgetBlockEditViews() { canvasState.blockEditViews.clear(); }

void Canvas::restoreViewBeforeBlockEdits() {
    if (!canvasState.blockEditViews.empty()) {
        // The view from before the first block edit, in the active pane too.
        const CanvasState::SavedView first = canvasState.blockEditViews.front();
        canvasState.viewCenter = first.center;
        if (first.scale > 0.0) canvasState.zoom = first.scale;
        // Without this, a later loadPaneView of the active pane would bring the block edit's view
        // back.
        storeActivePaneView();
        canvasState.blockEditViews.clear();
    }
}

void Canvas::markDrawingEdited() { canvasState.sceneChange = CanvasState::SceneChange::Edit; }

// Drops the scene, its preview flag and its job, but leaves center, zoom and split alone.
void Canvas::forgetScene() {
    dropPatchUndo();
    canvasState.scene = {};
    canvasState.previewShown = false;
    canvasState.sceneJob.reset();
}
