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
            canvas.endMiddlePan();
            canvas.zoomExtents();
            return true;
        }
        lastMiddlePress_ = now;
        lastMiddleX_ = b.x;
        lastMiddleY_ = b.y;
        canvas.beginMiddlePan();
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
        canvas.beginRightPan();
        rightPanMoved_ = false;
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
        commands.clearCommandText();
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
    if (second && host.runtime.activeCommand.empty() && commands.state().commandText.empty() &&
        flowsState.pendingFileAction == 0 && !canvasState.versionStoreMode) {
        forgetLastPress();
        if (canvas.beginInlineTextEdit(b.x, b.y)) return;
    }

    // 5. The snapped point of the press.
    const ov::Vec2 point = canvas.resolveDraftPoint(canvas.screenToWorld(b.x, b.y));
    canvas.trackCursor(point);
    canvas.endFit();

    // 6. No command: a selection window starts, finished by the release.
    if (host.runtime.activeCommand.empty()) {
        selectionCombineMode_ = input::combineModeOf(input::modifiersOf(b.state));
        canvas.beginWindowSelection(b.x, b.y);
        XGrabPointer(host.display, host.window, False, PointerMotionMask | ButtonReleaseMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
        host.draw(true);
        return;
    }
    // 7. RUDEZAV's first step takes an imported object, a block instance or an entity, or Enter for all.
    const double tolerance = Canvas::kPickPixels / std::max(1e-9, canvasState.zoom);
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

bool CanvasSurface::release(const PointerEvent& b) {
    if (b.button == Button1 && canvasState.windowSelecting) {
        XUngrabPointer(host.display, CurrentTime);
        canvas.endWindowSelection(b.x, b.y, selectionCombineMode_);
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
        if (moved) canvas.panBy(b.x - rightLastX_, b.y - rightLastY_);
        canvas.endRightPan();
        rightPanMoved_ = false;
        XUngrabPointer(host.display, CurrentTime);
        if (moved) {
            canvas.viewMoved();
            host.draw(false);
            return true;
        }
        // A right click is Enter on an empty command line: it repeats or confirms.
        if (commands.state().commandText.empty() && !canvasState.versionStoreMode)
            commands.runRuntimeLine(std::string());
        return true;
    }
    if (b.button == Button2 && canvasState.middlePanActive) {
        canvas.endMiddlePan();
        // The drag's steps left snapping out; the point under the pointer is resolved once, where it came to rest.
        canvas.trackCursor(canvas.resolveDraftPoint(canvas.screenToWorld(b.x, b.y)));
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
        canvas.panBy(x - rightLastX_, y - rightLastY_);
        rightLastX_ = x;
        rightLastY_ = y;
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
        canvas.dragWindowSelection(x, y);
        host.draw(true);
        return true;
    }
    // The middle pan moves the view under the pointer; off the canvas's left edge the frame is painted here.
    if (canvasState.middlePanActive) {
        canvas.panBy(x - middleLastX_, y - middleLastY_);
        middleLastX_ = x;
        middleLastY_ = y;
        // The kept scene is shown moved at once; the exact one follows between events.
        canvas.viewMoved();
        if (x < host.layout().canvas.x) {
            host.interaction.hasLast = false;
            host.draw(false);
            return true;
        }
    }
    return false;
}
