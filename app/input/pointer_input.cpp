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
    host.lastPointerX = b.x;
    host.lastPointerY = b.y;
    host.pointerInside = true;
    canvas.updateVantrelixCursor();
    if (canvasState.rightPanActive) return;
    // The overwrite prompt, painted over everything, answers a left press on Replace or Cancel and ignores every
    // other press.
    if (flowsState.overwritePromptShown) {
        if (b.button == Button1) chrome.overwritePromptPress(b.x, b.y);
        return;
    }
    // The quit prompt takes the left button on its three buttons and ignores every other press.
    if (flowsState.quitPromptOpen) {
        if (b.button != Button1) return;
        const int answers[3] = {1, 2, 0};
        for (std::size_t i = 0; i < 3; ++i)
            if (inside(flowsState.quitPromptButtons[i], b.x, b.y)) return flows.respondQuit(answers[i]);
        return;
    }
    // The print popup takes every press and acts on a left one; while the print box is being placed, a left
    // press is its anchor (outside the canvas it is refused).
    if (printState.printPopupOpen) {
        if (b.button == Button1) print.handlePrintPopupMouse(b.x, b.y);
        return;
    }
    // The sun-study flyout lies over the canvas: its presses are its own, not an anchor.
    if (printState.printAnchorPicking && b.button == Button1 && !inside(panelsState.sunStudy.flyout, b.x, b.y))
        return print.anchorPress(b.x, b.y);

    // A left press anywhere commits an open inline text edit and does nothing else.
    if (b.button == Button1 && canvasState.inlineEditEntity != 0) return canvas.closeInlineTextEdit(true);
    // The CAD import's clear-queue button, and its notice unless a popup holds the pointer.
    if (b.button == Button1 && flows.cadImportPress(b.x, b.y,
                                                    !panelsState.displayPanelOpen && !panelsState.recentPanelOpen &&
                                                        !panelsState.noticePopupOpen && !flowsState.fileBrowser.active))
        return;
    // The built-in file browser holds the pointer: presses off its controls do nothing.
    if (flowsState.fileBrowser.active) return flows.fileBrowserPress(b.button, b.x, b.y, Clock::now());
    // The plot-style editor and the area table popup own the pointer while shown: the left button and the
    // wheel act on them, other buttons do nothing.
    if (ctbEditor.ctbState.ctbEditorVisible) {
        if (b.button == Button1) return ctbEditor.ctbEditorClick(b.x, b.y);
        if (b.button == Button4 || b.button == Button5) ctbEditor.ctbEditorWheel(b.button);
        return;
    }
    if (areaCsvPopup.areaState.areaCsvVisible) return areaCsvPopup.press(b.button, b.x, b.y);
    // The LISP panel takes the left button while open; a script waiting for a point takes a left click in the
    // active canvas, snapped as a drawing point.
    if (b.button == Button1 && commandLineState.lispPanelOpen && !panelsState.noticePopupOpen)
        return commands.lispPanelClick(b.x, b.y);
    if (b.button == Button1 && commands.lispPointPending() && inside(canvas.activeCanvas(), b.x, b.y)) {
        commands.completeLispPoint(canvas.resolveDraftPoint(canvas.screenToWorld(b.x, b.y)));
        return host.draw(false);
    }
    const bool overlays = panelsState.displayPanelOpen || panelsState.recentPanelOpen || panelsState.noticePopupOpen;
    if (!overlays && chrome.documentTabPress(b.x, b.y, b.button)) return;
    if (b.button == Button1 && !overlays) {
        if (chrome.topDockPress(b.x, b.y)) return;
        if (chrome.commandRowPress(b.x, b.y)) return;
        if (inside(host.layout().statusBar, b.x, b.y)) {
            chrome.handleStatusToggleClick(b.x, b.y);
            return;
        }
        if (inside(host.layout().commandLine, b.x, b.y) && !flowsState.cadNoticeVisible) {
            commandLineState.commandLineClicked = true;
            commandLineState.commandEdit.sync(host.commandText);
            host.draw(true);
            return;
        }
        if (inside(host.layout().canvas, b.x, b.y)) commandLineState.commandLineClicked = false;
    }
    // The version store's sidebar, guide, binder panel and compare view.
    if (!overlays && versions.press(b.button, b.x, b.y)) return;
    // The tool cards and the open card flyout, which lies over the canvas.
    if (!overlays && chrome.toolCardPress(b.button, b.x, b.y)) return;
    if (inside(host.layout().canvas, b.x, b.y) && !panelsState.displayPanelOpen && !panelsState.recentPanelOpen) {
        const std::uint64_t before = canvasState.activePane;
        canvas.activateSplitPane(b.x, b.y);
        if (canvasState.activePane != before) host.draw(false);
    }
    if (panelsState.recentPanelOpen) return panels.recentPanelPress(b.button, b.x, b.y);
    if (panelsState.displayPanelOpen) {
        // The panel takes every left press; the other buttons do nothing.
        if (b.button == Button1) panels.displayPanelPress(b.x, b.y, b.state);
        return;
    }
    if (panelsState.noticePopupOpen && b.button == Button1) return chrome.noticePopupPress(b.x, b.y);
    // The shortcut sheet lies over the canvas.
    if (chrome.sheetPress(static_cast<int>(b.button), b.x, b.y)) return;

    // The rulers' unit dial, guide drags from the rulers and the gumball's handles come before the canvas.
    if (b.button == Button1 && canvas.chromeToolsPress(b.x, b.y)) return;
    // The sun-study flyout over the canvas takes every left press inside it.
    if (b.button == Button1 && panels.sunFlyout.solarMouse(b.x, b.y) == 1) return;
    // The sun-study page keeps the wheel, middle and right buttons away from the panel.
    if (b.button != Button1 && !canvasState.versionStoreMode && panelsState.rightPanelPage == 6 &&
        inside(host.layout().rightPanel, b.x, b.y))
        return;
    if (b.button == Button1 && inside(host.layout().rightPanel, b.x, b.y)) {
        if (canvasState.versionStoreMode || panels.handleRightPanelClick(b.x, b.y)) return;
    }
    if ((b.button == Button4 || b.button == Button5) && !canvasState.versionStoreMode && !panelsState.noticePopupOpen &&
        !flowsState.cadNoticeVisible && panelsState.rightPanelPage == 2 && inside(host.layout().rightPanel, b.x, b.y)) {
        // The layer list scrolls by three rows.
        panels.rebuildLayerHits();  // clamps the first row to the list
        const int visible = static_cast<int>(panelsState.layerHits.size());
        const int total = static_cast<int>(ov::ui_common::makeLayerPanelRows(host.document.layers).size());
        panelsState.layerListFirst =
            b.button == Button4
                ? std::max(0, panelsState.layerListFirst - 3)
                : panelsState.layerListFirst + std::min(3, std::max(0, total - visible - panelsState.layerListFirst));
        panels.rebuildLayerHits();
        host.draw(true);
        return;
    }
    if (b.button == Button4 || b.button == Button5) {
        const int direction = b.button == Button4 ? 1 : -1;
        if (!canvasState.versionStoreMode && canvasState.rulerGuides.enabled &&
            inside(host.layout().rulerCorner, b.x, b.y)) {
            canvas.cycleRulerUnit(direction);
            return;
        }
        // The import card is no popup: it keeps only the wheel over itself.
        const bool overCadNotice = flowsState.cadNoticeVisible && inside(flowsState.cadNoticeRect, b.x, b.y);
        if ((panelsState.noticePopupOpen || overCadNotice) && !canvasState.versionStoreMode) return;
        canvas.wheelZoomAt(b.x, b.y, direction);
        return;
    }
    if (b.button == Button2) {
        if (canvasState.versionStoreMode || !inside(host.layout().canvas, b.x, b.y)) return;
        // Two presses within 350 ms and 6 pixels fit the view; the first press stays recorded, so a third
        // quick press fits again.
        const auto now = Clock::now();
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - canvasState.lastMiddlePress).count();
        if (canvasState.lastMiddlePress != Clock::time_point{} &&
            input::isDoublePress(elapsed, b.x - canvasState.lastMiddleX, b.y - canvasState.lastMiddleY)) {
            canvasState.middlePanActive = false;
            canvasState.panDragging = canvasState.rightPanActive;
            canvas.zoomExtents();
            return;
        }
        canvasState.lastMiddlePress = now;
        canvasState.lastMiddleX = b.x;
        canvasState.lastMiddleY = b.y;
        canvasState.fitActive = false;
        canvasState.middlePanActive = true;
        canvasState.panDragging = true;
        canvasState.middleLastX = b.x;
        canvasState.middleLastY = b.y;
        return;
    }
    if (b.button == Button3) {
        if (canvasState.versionStoreMode || canvasState.windowSelecting || canvasState.middlePanActive ||
            canvasState.gumballDragging || canvasState.rulerGuides.dragging || !inside(host.layout().canvas, b.x, b.y))
            return;
        if (!host.dragCursor) host.dragCursor = XCreateFontCursor(host.display, XC_fleur);
        const int grab = XGrabPointer(host.display, host.window, False, PointerMotionMask | ButtonReleaseMask,
                                      GrabModeAsync, GrabModeAsync, None, host.dragCursor, CurrentTime);
        if (grab != GrabSuccess) {
            host.statusText = "Could not capture right drag";
            host.draw(true);
            return;
        }
        canvasState.rightPanActive = true;
        canvasState.rightPanMoved = false;
        canvasState.panDragging = true;
        canvasState.rightPressX = canvasState.rightLastX = b.x;
        canvasState.rightPressY = canvasState.rightLastY = b.y;
        return;
    }
    if (b.button == Button1 && inside(host.layout().canvas, b.x, b.y)) canvasLeftPress(event);
}

void Input::canvasLeftPress(XEvent& event) {
    const XButtonEvent& b = event.xbutton;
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
        canvasState.lastLeftPress != Clock::time_point{} && canvasState.lastLeftPress <= now &&
        input::isDoublePress(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - canvasState.lastLeftPress).count(),
            b.x - canvasState.lastLeftX, b.y - canvasState.lastLeftY);
    canvasState.lastLeftPress = now;
    canvasState.lastLeftX = b.x;
    canvasState.lastLeftY = b.y;
    if (second && host.runtime.activeCommand.empty() && host.commandText.empty() && flowsState.pendingFileAction == 0 &&
        !canvasState.versionStoreMode) {
        canvasState.lastLeftPress = Clock::time_point{};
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
        canvasState.selectionCombineMode = input::combineModeOf(input::modifiersOf(b.state));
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

void Input::finishSelectionWindow() {
    // The highlight of what is selected is part of the cached scene: it is painted anew.
    host.sceneCacheValid = false;
    const auto mode = static_cast<ov::SelectionCombine>(std::clamp(canvasState.selectionCombineMode, 0, 2));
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
            host.statusText = std::string(combineModeText(canvasState.selectionCombineMode)) +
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
        std::string(crossing ? "Crossing" : "Window") + combineModeSuffix(canvasState.selectionCombineMode) + " | " +
        std::to_string(hits.entities.size() + hits.blockInstances.size()) + " hit(s), " +
        std::to_string(host.document.selectedEntities.size() + host.document.selectedBlockInstances.size()) +
        " selected";
}

void Input::onButtonRelease(XEvent& event) {
    const XButtonEvent& b = event.xbutton;
    host.lastPointerX = b.x;
    host.lastPointerY = b.y;
    host.pointerInside = true;
    canvas.updateVantrelixCursor();

    if (b.button == Button1 && panelsState.sunStudy.dragMode != 0) return panels.sunFlyout.endDrag(b.x, b.y, b.state);
    if (b.button == Button1 && chrome.endSheetDrag(false)) return;
    if (b.button == Button1 && panelsState.displaySliderDrag != 0) {
        panelsState.displaySliderDrag = 0;
        return;
    }
    if (b.button == Button1 && chrome.releaseArmed(b.x, b.y)) return;
    if (b.button == Button1 && canvas.chromeToolsRelease(b.x, b.y)) return;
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
        return;
    }
    if (b.button == Button3 && canvasState.rightPanActive) {
        const int dx = b.x - canvasState.rightPressX;
        const int dy = b.y - canvasState.rightPressY;
        const bool moved = canvasState.rightPanMoved || input::rightPanMoved(dx, dy);
        if (moved) {
            canvasState.viewCenter.x -= (b.x - canvasState.rightLastX) / canvasState.zoom;
            canvasState.viewCenter.y += (b.y - canvasState.rightLastY) / canvasState.zoom;
        }
        canvasState.rightPanActive = canvasState.rightPanMoved = false;
        canvasState.panDragging = canvasState.middlePanActive;
        XUngrabPointer(host.display, CurrentTime);
        if (moved) {
            canvasState.fitActive = false;
            canvas.viewChanged(true);
            host.draw(false);
            return;
        }
        // A right click is Enter on an empty command line: it repeats or confirms.
        if (host.commandText.empty() && !canvasState.versionStoreMode) commands.runRuntimeLine(std::string());
        return;
    }
    if (b.button == Button2 && canvasState.middlePanActive) {
        canvasState.middlePanActive = false;
        canvasState.panDragging = canvasState.rightPanActive;
    }
}

void Input::onMotion(unsigned state) {
    const int x = host.lastPointerX;
    const int y = host.lastPointerY;
    // A dial drag of the sun-study flyout follows the pointer at most every 55 ms.
    if (panelsState.sunStudy.dragMode != 0) {
        const auto now = Clock::now();
        if (now - panelsState.sunStudy.lastDragUpdate < std::chrono::milliseconds(55)) return;
        panelsState.sunStudy.lastDragUpdate = now;
        return panels.sunFlyout.solarPointer(x, y, state);
    }
    const bool dialHover = panels.sunFlyout.hoverDial(x, y);
    if (chrome.sheetDragMotion(y)) return;
    if (printState.printAnchorPicking && !inside(panelsState.sunStudy.flyout, x, y)) print.anchorMotion(x, y);
    if (panelsState.displayPanelOpen && panelsState.displaySliderDrag != 0)
        return panels.painter.setSliderFromX(panelsState.displaySliderDrag, x);
    if (canvas.chromeToolsMotion(x, y)) return;
    if (canvasState.rightPanActive) {
        if (!canvasState.rightPanMoved) {
            if (!input::rightPanMoved(x - canvasState.rightPressX, y - canvasState.rightPressY)) return;
            canvasState.rightPanMoved = true;
        }
        canvasState.viewCenter.x -= (x - canvasState.rightLastX) / canvasState.zoom;
        canvasState.viewCenter.y += (y - canvasState.rightLastY) / canvasState.zoom;
        canvasState.rightLastX = x;
        canvasState.rightLastY = y;
        canvasState.fitActive = false;
        canvas.viewChanged(true);
        host.draw(false);
        return;
    }
    if (!canvasState.middlePanActive && !canvasState.windowSelecting && inside(host.layout().canvas, x, y)) {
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
        return;
    }
    // The top dock's flyout follows the pointer whenever no drag runs; it may hang over the canvas.
    const bool dockRepaint = !canvasState.middlePanActive && chrome.topDockMotion(x, y);
    if (canvasState.middlePanActive) {
        canvasState.viewCenter.x -= (x - canvasState.middleLastX) / canvasState.zoom;
        canvasState.viewCenter.y += (y - canvasState.middleLastY) / canvasState.zoom;
        canvasState.middleLastX = x;
        canvasState.middleLastY = y;
        canvasState.fitActive = false;
        canvas.viewChanged(true);
        if (x < host.layout().canvas.x) {
            host.interaction.hasLast = false;
            host.draw(false);
            return;
        }
    }
    // The hovered tool card follows the pointer, except while the view is dragged.
    const bool cardChanged = !canvasState.middlePanActive && chrome.updateCardHover();
    if (host.canvasPointerState()) {
        canvasState.resolvedCursor = canvas.resolveDraftPoint(canvas.screenToWorld(x, y));
        canvasState.lastCanvasPoint = canvasState.resolvedCursor;
        host.runtime.cursorPoint = canvasState.resolvedCursor;
        panelsState.pointerOverHoverable = false;
        canvas.updateVantrelixCursor();
        host.draw(!canvasState.middlePanActive);
        return;
    }
    host.interaction.hasLast = false;
    canvas.updateVantrelixCursor();
    // Away from the canvas only controls that light up on hover repaint, and the one just left, so that its
    // highlight goes.
    const bool over = dockRepaint || dialHover || inside(host.layout().rightPanel, x, y) ||
                      inside(host.layout().versionSidebar, x, y) || inside(panelsState.sunStudy.flyout, x, y) ||
                      inside(host.layout().statusBar, x, y) ||
                      (canvasState.rulerGuides.enabled && inside(host.layout().rulerCorner, x, y)) ||
                      (panelsState.noticePopupOpen && inside(host.layout().noticePopup, x, y)) ||
                      (panelsState.displayPanelOpen && inside(host.layout().displayPanel, x, y)) || cardChanged ||
                      chrome.overToolCards(x, y) || chrome.documentTabHover(x, y);
    const bool repaint =
        canvasState.middlePanActive || over || panelsState.pointerOverHoverable || inside(host.layout().canvas, x, y);
    panelsState.pointerOverHoverable = over;
    if (repaint) host.draw(!canvasState.middlePanActive);
}
