// The canvas's pointer gestures: the pans and their end, the selection window, and the cancel of every gesture
// at once.

#include <algorithm>

#include "app/canvas/canvas.h"
#include "app/kit/input_rules.h"
#include "core/interaction/picking.h"
#include "core/interaction/selection_hits.h"
#include "core/interaction/window_selection.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Canvas;

namespace input = ov::linux_ui::input;

namespace {

// What a click's status starts with and a window's ends with, by combine mode (0 replace, 1 add, 2 remove).
const char* combineModeText(int mode) { return mode == 1 ? "Added " : mode == 2 ? "Removed " : "Selected "; }
const char* combineModeSuffix(int mode) { return mode == 1 ? " +ADD" : mode == 2 ? " -REMOVE" : ""; }

}  // namespace

void Canvas::beginMiddlePan() {
    // The middle pan gives up the fitted view as soon as it starts; a right pan keeps it until
    // panBy first moves the view.
    canvasState.fitActive = false;
    canvasState.middlePanActive = true;
    canvasState.panDragging = true;
}

void Canvas::endMiddlePan() {
    canvasState.middlePanActive = false;
    // The right pan may still be running, so panDragging takes over its flag instead of simply
    // going false. endRightPan does the same with the middle pan.
    canvasState.panDragging = canvasState.rightPanActive;
}

void Canvas::beginRightPan() {
    canvasState.rightPanActive = true;
    canvasState.panDragging = true;
}

void Canvas::endRightPan() {
    canvasState.rightPanActive = false;
    canvasState.panDragging = canvasState.middlePanActive;
}

void Canvas::panBy(int dx, int dy) {
    // Pixels divided by zoom give world units. The signs differ because screen y grows downward
    // and world y upward, so the drawing follows the pointer: at zoom 2, a dx of 10 moves the
    // centre 5 units left and the drawing 10 pixels right.
    canvasState.viewCenter.x -= dx / canvasState.zoom;
    canvasState.viewCenter.y += dy / canvasState.zoom;
    canvasState.fitActive = false;
}

void Canvas::trackCursor(ov::Vec2 point) {
    canvasState.resolvedCursor = point;
    canvasState.lastCanvasPoint = point;
    host.runtime.cursorPoint = point;
}

void Canvas::beginWindowSelection(int x, int y) {
    canvasState.windowSelecting = true;
    // Both corners start at the press, so the window has no size until the first drag.
    canvasState.windowSelectStartX = canvasState.windowSelectCurrentX = x;
    canvasState.windowSelectStartY = canvasState.windowSelectCurrentY = y;
}

void Canvas::dragWindowSelection(int x, int y) {
    const Rect r = host.layout().canvas;
    // A pointer that leaves the canvas drags the corner only as far as the edge, and the reported
    // cursor point follows that corner rather than the pointer.
    canvasState.windowSelectCurrentX = std::clamp(x, r.x, r.x + r.width);
    canvasState.windowSelectCurrentY = std::clamp(y, r.y, r.y + r.height);
    const ov::Vec2 world = screenToWorld(canvasState.windowSelectCurrentX, canvasState.windowSelectCurrentY);
    canvasState.lastCanvasPoint = world;
    host.runtime.cursorPoint = world;
}

// One release serves both gestures: a drag short enough to be a click picks the nearest object at
// the release point, anything longer selects by the box. Either way the hits go through
// combineLogicalSelection with the same mode.
void Canvas::endWindowSelection(int x, int y, int combineMode) {
    canvasState.windowSelecting = false;
    const Rect r = host.layout().canvas;
    canvasState.windowSelectCurrentX = std::clamp(x, r.x, r.x + r.width);
    canvasState.windowSelectCurrentY = std::clamp(y, r.y, r.y + r.height);
    // The highlight of what is selected is part of the cached scene: it is painted anew.
    host.sceneCacheValid = false;
    const auto mode = static_cast<ov::SelectionCombine>(std::clamp(combineMode, 0, 2));
    const ov::Vec2 end = screenToWorld(canvasState.windowSelectCurrentX, canvasState.windowSelectCurrentY);
    ov::LogicalSelectionHits hits;
    if (input::selectionDragIsClick(canvasState.windowSelectCurrentX - canvasState.windowSelectStartX,
                                    canvasState.windowSelectCurrentY - canvasState.windowSelectStartY)) {
        canvasState.lastCanvasPoint = end;
        // The pick reach is fixed in screen pixels and turned into world units here, so at zoom 4
        // it covers a quarter of the world distance it covers at zoom 1. The floor keeps a zero
        // zoom from dividing.
        const double tolerance = kPickPixels / std::max(1e-9, canvasState.zoom);
        // Imported objects come first; the logical pick is tried only when no such object lies
        // within the tolerance.
        if (const std::optional<ov::DwgSemanticSelectionRef> ref =
                ov::nearestSemanticSelectable(host.document, end, tolerance)) {
            hits.semantic.push_back(*ref);
            ov::combineLogicalSelection(host.document, hits, mode);
            host.statusText = "Selected imported DWG object (edit command promotes on demand)";
        } else if (const std::optional<ov::LogicalSelectionTarget> hit =
                       ov::nearestLogicalSelectable(host.document, end, tolerance)) {
            // A nonzero blockInstance means the hit stands for the instance, so the instance goes
            // into the hits and the entity does not.
            if (hit->blockInstance != 0)
                hits.blockInstances.push_back(hit->blockInstance);
            else
                hits.entities.push_back(hit->entity);
            ov::combineLogicalSelection(host.document, hits, mode);
            host.statusText = std::string(combineModeText(combineMode)) +
                              (hit->blockInstance != 0 ? "block #" + std::to_string(hit->blockInstance)
                                                       : "#" + std::to_string(hit->entity));
        } else {
            // The empty hits are still combined, because in replace mode that is how a click on
            // nothing clears the selection.
            ov::combineLogicalSelection(host.document, hits, mode);
            host.statusText = mode == ov::SelectionCombine::Replace ? "Selection cleared" : "Selection unchanged";
        }
        return;
    }
    const ov::Vec2 start = screenToWorld(canvasState.windowSelectStartX, canvasState.windowSelectStartY);
    // The drag may run in any direction, so the corners are sorted: from (10, 2) to (4, 8) the box
    // is 4, 2, 10, 8.
    const ov::Aabb2 box{std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x),
                        std::max(start.y, end.y)};
    // Only the two x positions decide between crossing and window; dragging up or down makes no
    // difference.
    const bool crossing = input::crossingSelection(canvasState.windowSelectStartX, canvasState.windowSelectCurrentX);
    hits = ov::selectLogicalByBounds(host.document, box, crossing);
    ov::combineLogicalSelection(host.document, hits, mode);
    // The first number counts what this window caught. The second is read after the combine and
    // counts the selected entities and block instances together.
    host.statusText =
        std::string(crossing ? "Crossing" : "Window") + combineModeSuffix(combineMode) + " | " +
        std::to_string(hits.entities.size() + hits.blockInstances.size()) + " hit(s), " +
        std::to_string(host.document.selectedEntities.size() + host.document.selectedBlockInstances.size()) +
        " selected";
}

// Unlike the two single ends, this drops both pans at once, so neither flag can keep panDragging
// alive.
void Canvas::endPans() {
    canvasState.rightPanActive = false;
    canvasState.middlePanActive = false;
    canvasState.panDragging = false;
}

void Canvas::cancelPointerGestures() {
    // This has to be read before the calls below, which clear all four flags.
    const bool grabbed = canvasState.rightPanActive || canvasState.windowSelecting || canvasState.gumballDragging ||
                         canvasState.rulerGuides.dragging;
    cancelChromeTools();
    endPans();
    canvasState.windowSelecting = false;
    // cancelChromeTools resets a gumball drag but leaves its pointer grab in place, so the grab is
    // released here.
    if (grabbed && host.display) XUngrabPointer(host.display, CurrentTime);
    // Nothing of the pointer survives; the drawing's snap offers check themselves on their next use.
    host.interaction.drawingChanged();
    host.interaction.hasLast = false;
}

void Canvas::transitionStep() {
    closeInlineTextEdit(true);  // its change counts in the drawing being left
    cancelPointerGestures();
}

void Canvas::refreshStep() {
    invalidateSnapState();
    canvasState.fitActive = false;
    // The cursor's world point is worked out again from the last pointer pixel under the present
    // view. With the pointer outside the window it keeps its old value.
    if (host.pointerInside) host.runtime.cursorPoint = screenToWorld(host.lastPointerX, host.lastPointerY);
}
