// Mouse input: button presses and releases and pointer motion over the window, the canvas's picks, points,
// selection window, wheel zoom and the middle and right pans. The window has no child windows, so presses
// are hit-tested against the rectangles of the last layout.

#include <algorithm>
#include <cmath>

#include "app/input/input.h"
#include "app/kit/input_rules.h"
#include "app/panels/panel_rows.h"
#include "core/document/semantic_promotion.h"
#include "core/interaction/picking.h"
#include "core/interaction/selection_hits.h"
#include "core/interaction/window_selection.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

using ov::app::Input;

namespace input = ov::linux_ui::input;
using Clock = std::chrono::steady_clock;

namespace {

// The pick tolerance of canvas clicks, in window pixels.
constexpr double kPickPixels = 10.0;

// What a click's status starts with and a window's ends with, by combine mode (0 replace, 1 add, 2 remove).
const char* combineModeText(int mode) { return mode == 1 ? "Added " : mode == 2 ? "Removed " : "Selected "; }
const char* combineModeSuffix(int mode) { return mode == 1 ? " +ADD" : mode == 2 ? " -REMOVE" : ""; }

bool inside(const Rect& r, int x, int y) {
    return r.width > 0 && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
}

}  // namespace

void Input::onButtonPress(XEvent& event) {
    const XButtonEvent& b = event.xbutton;
    lastPointerX = b.x;
    lastPointerY = b.y;
    pointerInside = true;
    updateVantrelixCursor();
    if (rightPanActive) return;
    // The quit prompt takes the left button on its three buttons and ignores every other press.
    if (quitPromptOpen) {
        if (b.button != Button1) return;
        const int answers[3] = {1, 2, 0};
        for (std::size_t i = 0; i < 3; ++i)
            if (inside(quitPromptButtons[i], b.x, b.y)) return respondQuit(answers[i]);
        return;
    }

    // A left press anywhere commits an open inline text edit and does nothing else.
    if (b.button == Button1 && inlineEditEntity != 0) return closeInlineTextEdit(true);
    const bool overlays = displayPanelOpen || recentPanelOpen || noticePopupOpen;
    if (b.button == Button1 && !overlays) {
        if (inside(layout().commandLine, b.x, b.y)) {
            commandLineClicked = true;
            commandEdit.sync(commandText);
            draw(true);
            return;
        }
        if (inside(layout().canvas, b.x, b.y)) commandLineClicked = false;
    }
    if (inside(layout().canvas, b.x, b.y) && !displayPanelOpen && !recentPanelOpen) {
        const std::uint64_t before = activePane;
        activateSplitPane(b.x, b.y);
        if (activePane != before) draw(false);
    }
    if (recentPanelOpen) {
        // The panel's cards open drawings once the recent list is part of the window; any other left press
        // closes it.
        if (b.button == Button1) {
            recentPanelOpen = false;
            draw(true);
        }
        return;
    }
    if (displayPanelOpen) return;  // the panel takes every left press; the other buttons do nothing
    if (noticePopupOpen && b.button == Button1) {
        if (!inside(layout().noticePopup, b.x, b.y)) {
            noticePopupOpen = false;
            draw(true);
        }
        return;
    }

    // The rulers' unit dial, guide drags from the rulers and the gumball's handles come before the canvas.
    if (b.button == Button1 && chromeToolsPress(b.x, b.y)) return;
    // The sun-study page keeps the wheel, middle and right buttons away from the panel.
    if (b.button != Button1 && !versionStoreMode && rightPanelPage == 6 && inside(layout().rightPanel, b.x, b.y))
        return;
    if (b.button == Button1 && inside(layout().rightPanel, b.x, b.y)) {
        if (versionStoreMode || handleRightPanelClick(b.x, b.y)) return;
    }
    if ((b.button == Button4 || b.button == Button5) && !versionStoreMode && !noticePopupOpen && rightPanelPage == 2 &&
        inside(layout().rightPanel, b.x, b.y)) {
        // The layer list scrolls by three rows.
        rebuildLayerHits();  // clamps the first row to the list
        const int visible = static_cast<int>(layerHits.size());
        const int total = static_cast<int>(ov::ui_common::makeLayerPanelRows(document.layers).size());
        layerListFirst = b.button == Button4
                             ? std::max(0, layerListFirst - 3)
                             : layerListFirst + std::min(3, std::max(0, total - visible - layerListFirst));
        rebuildLayerHits();
        draw(true);
        return;
    }
    if (b.button == Button4 || b.button == Button5) {
        const int direction = b.button == Button4 ? 1 : -1;
        if (!versionStoreMode && rulerGuides.enabled && inside(layout().rulerCorner, b.x, b.y)) {
            cycleRulerUnit(direction);
            return;
        }
        if (noticePopupOpen && !versionStoreMode) return;
        wheelZoomAt(b.x, b.y, direction);
        return;
    }
    if (b.button == Button2) {
        if (versionStoreMode || !inside(layout().canvas, b.x, b.y)) return;
        // Two presses within 350 ms and 6 pixels fit the view; the first press stays recorded, so a third
        // quick press fits again.
        const auto now = Clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastMiddlePress).count();
        if (lastMiddlePress != Clock::time_point{} &&
            input::isDoublePress(elapsed, b.x - lastMiddleX, b.y - lastMiddleY)) {
            middlePanActive = false;
            panDragging = rightPanActive;
            zoomExtents();
            return;
        }
        lastMiddlePress = now;
        lastMiddleX = b.x;
        lastMiddleY = b.y;
        fitActive = false;
        middlePanActive = true;
        panDragging = true;
        middleLastX = b.x;
        middleLastY = b.y;
        return;
    }
    if (b.button == Button3) {
        if (versionStoreMode || windowSelecting || middlePanActive || gumballDragging || rulerGuides.dragging ||
            !inside(layout().canvas, b.x, b.y))
            return;
        if (!dragCursor) dragCursor = XCreateFontCursor(display, XC_fleur);
        const int grab = XGrabPointer(display, window, False, PointerMotionMask | ButtonReleaseMask, GrabModeAsync,
                                      GrabModeAsync, None, dragCursor, CurrentTime);
        if (grab != GrabSuccess) {
            statusText = "Could not capture right drag";
            draw(true);
            return;
        }
        rightPanActive = true;
        rightPanMoved = false;
        panDragging = true;
        rightPressX = rightLastX = b.x;
        rightPressY = rightLastY = b.y;
        return;
    }
    if (b.button == Button1 && inside(layout().canvas, b.x, b.y)) canvasLeftPress(event);
}

void Input::canvasLeftPress(XEvent& event) {
    const XButtonEvent& b = event.xbutton;
    // 1. The LAYER command's rename waits for a typed name: a canvas click gives it up.
    if (runtime.inputRole() == 1) {
        runtime.cancel();
        commandText.clear();
        statusText = "Layer rename cancelled: canvas clicked";
        draw(false);
        return;
    }
    // 3. A double click near a text opens its inline editor.
    const auto now = Clock::now();
    const bool second =
        lastLeftPress != Clock::time_point{} && lastLeftPress <= now &&
        input::isDoublePress(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastLeftPress).count(),
                             b.x - lastLeftX, b.y - lastLeftY);
    lastLeftPress = now;
    lastLeftX = b.x;
    lastLeftY = b.y;
    if (second && runtime.activeCommand.empty() && commandText.empty() && pendingFileAction == 0 && !versionStoreMode) {
        lastLeftPress = Clock::time_point{};
        if (beginInlineTextEdit(b.x, b.y)) return;
    }

    // 5. The snapped point of the press.
    const ov::Vec2 point = resolveDraftPoint(screenToWorld(b.x, b.y));
    lastCanvasPoint = point;
    runtime.cursorPoint = point;
    resolvedCursor = point;
    fitActive = false;

    // 6. No command: a selection window starts, finished by the release.
    if (runtime.activeCommand.empty()) {
        selectionCombineMode = input::combineModeOf(input::modifiersOf(b.state));
        windowSelecting = true;
        windowSelectStartX = windowSelectCurrentX = b.x;
        windowSelectStartY = windowSelectCurrentY = b.y;
        XGrabPointer(display, window, False, PointerMotionMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync, None,
                     None, CurrentTime);
        draw(true);
        return;
    }
    // 7. RUDEZAV's first step takes an imported object, a block instance or an entity, or Enter for all.
    const double tolerance = kPickPixels / std::max(1e-9, zoom);
    const ov::Vec2 pressWorld = screenToWorld(b.x, b.y);
    if (runtime.activeCommand == "RUDEZAV" && runtime.step == 0) {
        if (const std::optional<ov::DwgSemanticSelectionRef> ref =
                ov::nearestSemanticSelectable(document, pressWorld, tolerance)) {
            apply(runCommandMutation([this, ref] { return runtime.semantic(*ref); }));
            return;
        }
        const std::optional<ov::LogicalSelectionTarget> hit =
            ov::nearestLogicalSelectable(document, pressWorld, tolerance);
        if (!hit) {
            statusText = "RUDEZAV: select wall geometry or press Enter for all";
            draw(true);
            return;
        }
        if (hit->blockInstance != 0)
            apply(runCommandMutation([this, id = hit->blockInstance] { return runtime.block(id); }));
        else
            apply(runCommandMutation([this, id = hit->entity, pressWorld] { return runtime.entity(id, pressWorld); }));
        return;
    }
    // 8. A selection step: an imported object under the press is first promoted to editable entities, which
    // then lie at the same point.
    const bool blocks = runtime.acceptsBlockSelection();
    if (blocks || runtime.expectsEntitySelection()) {
        if (const std::optional<ov::DwgSemanticSelectionRef> ref =
                ov::nearestSemanticSelectable(document, pressWorld, tolerance)) {
            document.selectedImported = {*ref};
            std::string error;
            if (!ov::promoteSemanticSelectionForEditing(document, &error, false)) {
                statusText = "Imported DWG: " + error;
                draw(true);
                return;
            }
            invalidateSnapState();
            sceneCacheValid = false;
        }
        if (blocks) {
            const std::optional<ov::LogicalSelectionTarget> hit =
                ov::nearestLogicalSelectable(document, pressWorld, tolerance);
            if (!hit) {
                statusText = "Select an object";
                draw(true);
                return;
            }
            if (hit->blockInstance != 0)
                apply(runCommandMutation([this, id = hit->blockInstance] { return runtime.block(id); }));
            else
                apply(runCommandMutation(
                    [this, id = hit->entity, pressWorld] { return runtime.entity(id, pressWorld); }));
            return;
        }
        const std::optional<std::uint64_t> id = ov::nearestSelectableEntity(document, pressWorld, tolerance);
        if (!id) {
            statusText = "Select an entity";
            draw(true);
            return;
        }
        apply(runCommandMutation([this, id = *id, pressWorld] { return runtime.entity(id, pressWorld); }));
        return;
    }
    // 9. Any other step takes the point.
    const std::optional<ov::GridTopologyPoint> grid =
        interaction.last.gridHit.found ? std::optional<ov::GridTopologyPoint>(interaction.last.gridHit) : std::nullopt;
    const ov::CommandReply reply = runCommandMutation([this, point, grid] { return runtime.point(point, grid); });
    apply(reply);
}

void Input::finishSelectionWindow() {
    const auto mode = static_cast<ov::SelectionCombine>(std::clamp(selectionCombineMode, 0, 2));
    const ov::Vec2 end = screenToWorld(windowSelectCurrentX, windowSelectCurrentY);
    ov::LogicalSelectionHits hits;
    if (input::selectionDragIsClick(windowSelectCurrentX - windowSelectStartX,
                                    windowSelectCurrentY - windowSelectStartY)) {
        lastCanvasPoint = end;
        const double tolerance = kPickPixels / std::max(1e-9, zoom);
        if (const std::optional<ov::DwgSemanticSelectionRef> ref =
                ov::nearestSemanticSelectable(document, end, tolerance)) {
            hits.semantic.push_back(*ref);
            ov::combineLogicalSelection(document, hits, mode);
            statusText = "Selected imported DWG object (edit command promotes on demand)";
        } else if (const std::optional<ov::LogicalSelectionTarget> hit =
                       ov::nearestLogicalSelectable(document, end, tolerance)) {
            if (hit->blockInstance != 0)
                hits.blockInstances.push_back(hit->blockInstance);
            else
                hits.entities.push_back(hit->entity);
            ov::combineLogicalSelection(document, hits, mode);
            statusText = std::string(combineModeText(selectionCombineMode)) +
                         (hit->blockInstance != 0 ? "block #" + std::to_string(hit->blockInstance)
                                                  : "#" + std::to_string(hit->entity));
        } else {
            ov::combineLogicalSelection(document, hits, mode);
            statusText = mode == ov::SelectionCombine::Replace ? "Selection cleared" : "Selection unchanged";
        }
        return;
    }
    const ov::Vec2 start = screenToWorld(windowSelectStartX, windowSelectStartY);
    const ov::Aabb2 box{std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x),
                        std::max(start.y, end.y)};
    const bool crossing = input::crossingSelection(windowSelectStartX, windowSelectCurrentX);
    hits = ov::selectLogicalByBounds(document, box, crossing);
    ov::combineLogicalSelection(document, hits, mode);
    statusText = std::string(crossing ? "Crossing" : "Window") + combineModeSuffix(selectionCombineMode) + " | " +
                 std::to_string(hits.entities.size() + hits.blockInstances.size()) + " hit(s), " +
                 std::to_string(document.selectedEntities.size() + document.selectedBlockInstances.size()) +
                 " selected";
}

void Input::onButtonRelease(XEvent& event) {
    const XButtonEvent& b = event.xbutton;
    lastPointerX = b.x;
    lastPointerY = b.y;
    pointerInside = true;
    updateVantrelixCursor();

    if (b.button == Button1 && chromeToolsRelease(b.x, b.y)) return;
    if (b.button == Button1 && windowSelecting) {
        windowSelecting = false;
        XUngrabPointer(display, CurrentTime);
        const Rect r = layout().canvas;
        windowSelectCurrentX = std::clamp(b.x, r.x, r.x + r.width);
        windowSelectCurrentY = std::clamp(b.y, r.y, r.y + r.height);
        finishSelectionWindow();
        draw(true);
        return;
    }
    if (b.button == Button3 && rightPanActive) {
        const int dx = b.x - rightPressX;
        const int dy = b.y - rightPressY;
        const bool moved = rightPanMoved || input::rightPanMoved(dx, dy);
        if (moved) {
            viewCenter.x -= (b.x - rightLastX) / zoom;
            viewCenter.y += (b.y - rightLastY) / zoom;
        }
        rightPanActive = rightPanMoved = false;
        panDragging = middlePanActive;
        XUngrabPointer(display, CurrentTime);
        if (moved) {
            fitActive = false;
            viewChanged(true);
            draw(false);
            return;
        }
        // A right click is Enter on an empty command line: it repeats or confirms.
        if (commandText.empty() && !versionStoreMode) runRuntimeLine(std::string());
        return;
    }
    if (b.button == Button2 && middlePanActive) {
        middlePanActive = false;
        panDragging = rightPanActive;
    }
}

void Input::onMotion() {
    const int x = lastPointerX;
    const int y = lastPointerY;
    if (chromeToolsMotion(x, y)) return;
    if (rightPanActive) {
        if (!rightPanMoved) {
            if (!input::rightPanMoved(x - rightPressX, y - rightPressY)) return;
            rightPanMoved = true;
        }
        viewCenter.x -= (x - rightLastX) / zoom;
        viewCenter.y += (y - rightLastY) / zoom;
        rightLastX = x;
        rightLastY = y;
        fitActive = false;
        viewChanged(true);
        draw(false);
        return;
    }
    if (!middlePanActive && !windowSelecting && inside(layout().canvas, x, y)) {
        const std::uint64_t before = activePane;
        activateSplitPane(x, y);
        if (activePane != before) sceneCacheValid = false;
    }
    if (windowSelecting) {
        const Rect r = layout().canvas;
        windowSelectCurrentX = std::clamp(x, r.x, r.x + r.width);
        windowSelectCurrentY = std::clamp(y, r.y, r.y + r.height);
        const ov::Vec2 world = screenToWorld(windowSelectCurrentX, windowSelectCurrentY);
        lastCanvasPoint = world;
        runtime.cursorPoint = world;
        draw(true);
        return;
    }
    if (middlePanActive) {
        viewCenter.x -= (x - middleLastX) / zoom;
        viewCenter.y += (y - middleLastY) / zoom;
        middleLastX = x;
        middleLastY = y;
        fitActive = false;
        viewChanged(true);
        if (x < layout().canvas.x) {
            interaction.hasLast = false;
            draw(false);
            return;
        }
    }
    if (canvasPointerState()) {
        resolvedCursor = resolveDraftPoint(screenToWorld(x, y));
        lastCanvasPoint = resolvedCursor;
        runtime.cursorPoint = resolvedCursor;
        pointerOverHoverable = false;
        updateVantrelixCursor();
        draw(!middlePanActive);
        return;
    }
    interaction.hasLast = false;
    updateVantrelixCursor();
    // Away from the canvas only controls that light up on hover repaint, and the one just left, so that its
    // highlight goes.
    bool over = inside(layout().rightPanel, x, y) || inside(layout().statusBar, x, y) ||
                inside(layout().reportButton, x, y) || inside(layout().noticeButton, x, y) ||
                (rulerGuides.enabled && inside(layout().rulerCorner, x, y)) ||
                (noticePopupOpen && inside(layout().noticePopup, x, y)) ||
                (displayPanelOpen && inside(layout().displayPanel, x, y));
    for (const ButtonRect& button : layout().quickActions) over = over || inside(button.rect, x, y);
    const bool repaint = middlePanActive || over || pointerOverHoverable || inside(layout().canvas, x, y);
    pointerOverHoverable = over;
    if (repaint) draw(!middlePanActive);
}
