// The canvas's surface: picks, points, the selection window, the wheel zoom and the middle and right pans.

#include "app/input/canvas_surface.h"

#include <algorithm>

#include "app/kit/input_rules.h"
#include "core/document/semantic_promotion.h"
#include "core/interaction/picking.h"
#include "core/interaction/selection_hits.h"
#include "core/interaction/window_selection.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

using ov::app::CanvasSurface;

namespace input = ov::linux_ui::input;
using Clock = std::chrono::steady_clock;

namespace {

// The pick tolerance of canvas clicks, in window pixels.
constexpr double kPickPixels = 10.0;

// What a click's status starts with and a window's ends with, by combine mode (0 replace, 1 add, 2 remove).
const char* combineModeText(int mode) { return mode == 1 ? "Added " : mode == 2 ? "Removed " : "Selected "; }
const char* combineModeSuffix(int mode) { return mode == 1 ? " +ADD" : mode == 2 ? " -REMOVE" : ""; }

}  // namespace

bool CanvasSurface::wheel(const PointerEvent& e) {
    canvas.wheelZoomAt(e.x, e.y, input::wheelDirection(e.button == Button4));
    return true;
}

bool CanvasSurface::press(const PointerEvent& b) {
    if (b.button == Button2) {
        if (canvasState.versionStoreMode || !rectContains(host.layout().canvas, b.x, b.y)) return true;
        // Two presses within 350 ms and 6 pixels fit the view; the first press stays recorded, so a third
        // quick press fits again.
        const auto now = Clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastMiddlePress_).count();
        if (lastMiddlePress_ != Clock::time_point{} &&
            input::isDoublePress(elapsed, b.x - lastMiddleX_, b.y - lastMiddleY_)) {
            canvasState.middlePanActive = false;
            canvasState.panDragging = canvasState.rightPanActive;
            canvas.zoomExtents();
            return true;
        }
        lastMiddlePress_ = now;
        lastMiddleX_ = b.x;
        lastMiddleY_ = b.y;
        canvasState.fitActive = false;
        canvasState.middlePanActive = true;
        canvasState.panDragging = true;
        middleLastX_ = b.x;
        middleLastY_ = b.y;
        return true;
    }
    if (b.button == Button3) {
        if (canvasState.versionStoreMode || canvasState.windowSelecting || canvasState.middlePanActive ||
            canvasState.gumballDragging || canvasState.rulerGuides.dragging ||
            !rectContains(host.layout().canvas, b.x, b.y))
            return true;
        if (!host.dragCursor) host.dragCursor = XCreateFontCursor(host.display, XC_fleur);
        const int grab = XGrabPointer(host.display, host.window, False, PointerMotionMask | ButtonReleaseMask,
                                      GrabModeAsync, GrabModeAsync, None, host.dragCursor, CurrentTime);
        if (grab != GrabSuccess) {
            host.statusText = "Could not capture right drag";
            host.draw(true);
            return true;
        }
        canvasState.rightPanActive = true;
        rightPanMoved_ = false;
        canvasState.panDragging = true;
        rightPressX_ = rightLastX_ = b.x;
        rightPressY_ = rightLastY_ = b.y;
        return true;
    }
    if (b.button == Button1 && rectContains(host.layout().canvas, b.x, b.y)) leftPress(b);
    return true;
}

void CanvasSurface::leftPress(const PointerEvent& b) {
    // 1. The LAYER command's rename waits for a typed name: a canvas click gives it up.
    if (host.runtime.inputRole() == 1) {
        host.runtime.cancel();
        host.commandText.clear();
        host.statusText = "Layer rename cancelled: canvas clicked";
        host.draw(false);
        return;
    }
    // 3. A double click near a text opens its inline editor.
    const auto now = Clock::now();
    const bool second =
        lastLeftPress_ != Clock::time_point{} && lastLeftPress_ <= now &&
        input::isDoublePress(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastLeftPress_).count(),
                             b.x - lastLeftX_, b.y - lastLeftY_);
    lastLeftPress_ = now;
    lastLeftX_ = b.x;
    lastLeftY_ = b.y;
    if (second && host.runtime.activeCommand.empty() && host.commandText.empty() && flowsState.pendingFileAction == 0 &&
        !canvasState.versionStoreMode) {
        forgetLastPress();
        if (canvas.beginInlineTextEdit(b.x, b.y)) return;
    }

    // 5. The snapped point of the press.
    const ov::Vec2 point = canvas.resolveDraftPoint(canvas.screenToWorld(b.x, b.y));
    canvasState.lastCanvasPoint = point;
    host.runtime.cursorPoint = point;
    canvasState.resolvedCursor = point;
    canvasState.fitActive = false;

    // 6. No command: a selection window starts, finished by the release.
    if (host.runtime.activeCommand.empty()) {
        selectionCombineMode_ = input::combineModeOf(input::modifiersOf(b.state));
        canvasState.windowSelecting = true;
        canvasState.windowSelectStartX = canvasState.windowSelectCurrentX = b.x;
        canvasState.windowSelectStartY = canvasState.windowSelectCurrentY = b.y;
        XGrabPointer(host.display, host.window, False, PointerMotionMask | ButtonReleaseMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
        host.draw(true);
        return;
    }
    // 7. RUDEZAV's first step takes an imported object, a block instance or an entity, or Enter for all.
    const double tolerance = kPickPixels / std::max(1e-9, canvasState.zoom);
    const ov::Vec2 pressWorld = canvas.screenToWorld(b.x, b.y);
    if (host.runtime.activeCommand == "RUDEZAV" && host.runtime.step == 0) {
        if (const std::optional<ov::DwgSemanticSelectionRef> ref =
                ov::nearestSemanticSelectable(host.document, pressWorld, tolerance)) {
            commands.apply(commands.runCommandMutation([this, ref] { return host.runtime.semantic(*ref); }));
            return;
        }
        const std::optional<ov::LogicalSelectionTarget> hit =
            ov::nearestLogicalSelectable(host.document, pressWorld, tolerance);
        if (!hit) {
            host.statusText = "RUDEZAV: select wall geometry or press Enter for all";
            host.draw(true);
            return;
        }
        if (hit->blockInstance != 0)
            commands.apply(
                commands.runCommandMutation([this, id = hit->blockInstance] { return host.runtime.block(id); }));
        else
            commands.apply(commands.runCommandMutation(
                [this, id = hit->entity, pressWorld] { return host.runtime.entity(id, pressWorld); }));
        return;
    }
    // 8. A selection step: an imported object under the press is first promoted to editable entities, which
    // then lie at the same point.
    // A transform that has its objects asks for points next: a press there is a point, on an object or not.
    const std::string& command = host.runtime.activeCommand;
    const bool pointsNext =
        !host.runtime.expectsEntitySelection() && (command == "MOVE" || command == "COPY" || command == "STRETCH" ||
                                                   command == "ROTATE" || command == "SCALE" || command == "MIRROR");
    const bool blocks = host.runtime.acceptsBlockSelection() && !pointsNext;
    if (blocks || host.runtime.expectsEntitySelection()) {
        if (const std::optional<ov::DwgSemanticSelectionRef> ref =
                ov::nearestSemanticSelectable(host.document, pressWorld, tolerance)) {
            host.document.selectedImported = {*ref};
            std::string error;
            if (!ov::promoteSemanticSelectionForEditing(host.document, &error, false)) {
                host.statusText = "Imported DWG: " + error;
                host.draw(true);
                return;
            }
            canvas.invalidateSnapState();
            host.sceneCacheValid = false;
        }
        if (blocks) {
            const std::optional<ov::LogicalSelectionTarget> hit =
                ov::nearestLogicalSelectable(host.document, pressWorld, tolerance);
            if (!hit) {
                host.statusText = "Select an object";
                host.draw(true);
                return;
            }
            if (hit->blockInstance != 0)
                commands.apply(
                    commands.runCommandMutation([this, id = hit->blockInstance] { return host.runtime.block(id); }));
            else
                commands.apply(commands.runCommandMutation(
                    [this, id = hit->entity, pressWorld] { return host.runtime.entity(id, pressWorld); }));
            return;
        }
        const std::optional<std::uint64_t> id = ov::nearestSelectableEntity(host.document, pressWorld, tolerance);
        if (!id) {
            host.statusText = "Select an entity";
            host.draw(true);
            return;
        }
        commands.apply(
            commands.runCommandMutation([this, id = *id, pressWorld] { return host.runtime.entity(id, pressWorld); }));
        return;
    }
    // 9. Any other step takes the point.
    const std::optional<ov::GridTopologyPoint> grid =
        host.interaction.last.gridHit.found ? std::optional<ov::GridTopologyPoint>(host.interaction.last.gridHit)
                                            : std::nullopt;
    const ov::CommandReply reply =
        commands.runCommandMutation([this, point, grid] { return host.runtime.point(point, grid); });
    commands.apply(reply);
}

void CanvasSurface::finishSelectionWindow() {
    // The highlight of what is selected is part of the cached scene: it is painted anew.
    host.sceneCacheValid = false;
    const auto mode = static_cast<ov::SelectionCombine>(std::clamp(selectionCombineMode_, 0, 2));
    const ov::Vec2 end = canvas.screenToWorld(canvasState.windowSelectCurrentX, canvasState.windowSelectCurrentY);
    ov::LogicalSelectionHits hits;
    if (input::selectionDragIsClick(canvasState.windowSelectCurrentX - canvasState.windowSelectStartX,
                                    canvasState.windowSelectCurrentY - canvasState.windowSelectStartY)) {
        canvasState.lastCanvasPoint = end;
        const double tolerance = kPickPixels / std::max(1e-9, canvasState.zoom);
        if (const std::optional<ov::DwgSemanticSelectionRef> ref =
                ov::nearestSemanticSelectable(host.document, end, tolerance)) {
            hits.semantic.push_back(*ref);
            ov::combineLogicalSelection(host.document, hits, mode);
            host.statusText = "Selected imported DWG object (edit command promotes on demand)";
        } else if (const std::optional<ov::LogicalSelectionTarget> hit =
                       ov::nearestLogicalSelectable(host.document, end, tolerance)) {
            if (hit->blockInstance != 0)
                hits.blockInstances.push_back(hit->blockInstance);
            else
                hits.entities.push_back(hit->entity);
            ov::combineLogicalSelection(host.document, hits, mode);
            host.statusText = std::string(combineModeText(selectionCombineMode_)) +
                              (hit->blockInstance != 0 ? "block #" + std::to_string(hit->blockInstance)
                                                       : "#" + std::to_string(hit->entity));
        } else {
            ov::combineLogicalSelection(host.document, hits, mode);
            host.statusText = mode == ov::SelectionCombine::Replace ? "Selection cleared" : "Selection unchanged";
        }
        return;
    }
    const ov::Vec2 start = canvas.screenToWorld(canvasState.windowSelectStartX, canvasState.windowSelectStartY);
    const ov::Aabb2 box{std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x),
                        std::max(start.y, end.y)};
    const bool crossing = input::crossingSelection(canvasState.windowSelectStartX, canvasState.windowSelectCurrentX);
    hits = ov::selectLogicalByBounds(host.document, box, crossing);
    ov::combineLogicalSelection(host.document, hits, mode);
    host.statusText =
        std::string(crossing ? "Crossing" : "Window") + combineModeSuffix(selectionCombineMode_) + " | " +
        std::to_string(hits.entities.size() + hits.blockInstances.size()) + " hit(s), " +
        std::to_string(host.document.selectedEntities.size() + host.document.selectedBlockInstances.size()) +
        " selected";
}

bool CanvasSurface::release(const PointerEvent& b) {
    if (b.button == Button1 && canvasState.windowSelecting) {
        canvasState.windowSelecting = false;
        XUngrabPointer(host.display, CurrentTime);
        const Rect r = host.layout().canvas;
        canvasState.windowSelectCurrentX = std::clamp(b.x, r.x, r.x + r.width);
        canvasState.windowSelectCurrentY = std::clamp(b.y, r.y, r.y + r.height);
        finishSelectionWindow();
        // The snap found at the press is stale: the next frame snaps where the pointer is now, or it draws
        // its leader back to the press.
        host.interaction.hasLast = false;
        host.draw(true);
        return true;
    }
    if (b.button == Button3 && canvasState.rightPanActive) {
        const int dx = b.x - rightPressX_;
        const int dy = b.y - rightPressY_;
        const bool moved = rightPanMoved_ || input::rightPanMoved(dx, dy);
        if (moved) {
            canvasState.viewCenter.x -= (b.x - rightLastX_) / canvasState.zoom;
            canvasState.viewCenter.y += (b.y - rightLastY_) / canvasState.zoom;
        }
        canvasState.rightPanActive = rightPanMoved_ = false;
        canvasState.panDragging = canvasState.middlePanActive;
        XUngrabPointer(host.display, CurrentTime);
        if (moved) {
            canvasState.fitActive = false;
            canvas.viewChanged(true);
            host.draw(false);
            return true;
        }
        // A right click is Enter on an empty command line: it repeats or confirms.
        if (host.commandText.empty() && !canvasState.versionStoreMode) commands.runRuntimeLine(std::string());
        return true;
    }
    if (b.button == Button2 && canvasState.middlePanActive) {
        canvasState.middlePanActive = false;
        canvasState.panDragging = canvasState.rightPanActive;
        return true;
    }
    return false;
}

bool CanvasSurface::motion(int x, int y) {
    if (canvasState.rightPanActive) {
        if (!rightPanMoved_) {
            if (!input::rightPanMoved(x - rightPressX_, y - rightPressY_)) return true;
            rightPanMoved_ = true;
        }
        canvasState.viewCenter.x -= (x - rightLastX_) / canvasState.zoom;
        canvasState.viewCenter.y += (y - rightLastY_) / canvasState.zoom;
        rightLastX_ = x;
        rightLastY_ = y;
        canvasState.fitActive = false;
        canvas.viewMoved();
        host.draw(false);
        return true;
    }
    if (!canvasState.middlePanActive && !canvasState.windowSelecting && rectContains(host.layout().canvas, x, y)) {
        const std::uint64_t before = canvasState.activePane;
        canvas.activateSplitPane(x, y);
        if (canvasState.activePane != before) host.sceneCacheValid = false;
    }
    if (canvasState.windowSelecting) {
        const Rect r = host.layout().canvas;
        canvasState.windowSelectCurrentX = std::clamp(x, r.x, r.x + r.width);
        canvasState.windowSelectCurrentY = std::clamp(y, r.y, r.y + r.height);
        const ov::Vec2 world = canvas.screenToWorld(canvasState.windowSelectCurrentX, canvasState.windowSelectCurrentY);
        canvasState.lastCanvasPoint = world;
        host.runtime.cursorPoint = world;
        host.draw(true);
        return true;
    }
    // The middle pan moves the view under the pointer; off the canvas's left edge the frame is painted here.
    if (canvasState.middlePanActive) {
        canvasState.viewCenter.x -= (x - middleLastX_) / canvasState.zoom;
        canvasState.viewCenter.y += (y - middleLastY_) / canvasState.zoom;
        middleLastX_ = x;
        middleLastY_ = y;
        canvasState.fitActive = false;
        canvas.viewChanged(true);
        if (x < host.layout().canvas.x) {
            host.interaction.hasLast = false;
            host.draw(false);
            return true;
        }
    }
    return false;
}
