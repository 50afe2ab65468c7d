// Mouse input: button presses and releases and pointer motion over the window, the canvas's picks, points,
// selection window, wheel zoom and the middle and right pans. The window has no child windows, so presses
// are hit-tested against the rectangles of the last layout.

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/input_rules.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

namespace input = ov::linux_ui::input;
using Clock = std::chrono::steady_clock;

namespace {

bool inside(const Rect& r, int x, int y) {
    return r.width > 0 && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
}

}  // namespace

void App::endPans() {
    rightPanActive = rightPanMoved = false;
    middlePanActive = false;
    panDragging = false;
}

void App::cancelPointerGestures() {
    const bool grabbed = rightPanActive || windowSelecting || gumballDragging || rulerGuides.dragging;
    cancelChromeTools();
    endPans();
    windowSelecting = false;
    if (grabbed && display) XUngrabPointer(display, CurrentTime);
    invalidateSnapState();
    interaction.hasLast = false;
}

void App::onButtonPress(XEvent& event) {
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
        if (inside(commandLine, b.x, b.y)) {
            commandLineClicked = true;
            commandEdit.sync(commandText);
            draw(true);
            return;
        }
        if (inside(canvas, b.x, b.y)) commandLineClicked = false;
    }
    if (inside(canvas, b.x, b.y) && !displayPanelOpen && !recentPanelOpen) {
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
        if (!inside(noticePopup, b.x, b.y)) {
            noticePopupOpen = false;
            draw(true);
        }
        return;
    }

    // The rulers' unit dial, guide drags from the rulers and the gumball's handles come before the canvas.
    if (b.button == Button1 && chromeToolsPress(b.x, b.y)) return;
    if (b.button == Button4 || b.button == Button5) {
        wheelZoomAt(b.x, b.y, b.button == Button4 ? 1.0 : -1.0);
        return;
    }
    if (b.button == Button2) {
        if (versionStoreMode || !inside(canvas, b.x, b.y)) return;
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
        if (versionStoreMode || windowSelecting || middlePanActive || !inside(canvas, b.x, b.y)) return;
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
    if (b.button == Button1 && inside(canvas, b.x, b.y)) canvasLeftPress(event);
}

void App::canvasLeftPress(XEvent& event) {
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
    // 7-8. Steps that pick objects need the picking functions, which this build does not have.
    if ((runtime.activeCommand == "RUDEZAV" && runtime.step == 0) || runtime.expectsEntitySelection() ||
        runtime.acceptsBlockSelection()) {
        statusText = "Picking objects on the canvas is not available in this build.";
        draw(true);
        return;
    }
    // 9. Any other step takes the point.
    const std::optional<ov::GridTopologyPoint> grid =
        interaction.last.gridHit.found ? std::optional<ov::GridTopologyPoint>(interaction.last.gridHit) : std::nullopt;
    const ov::CommandReply reply = runCommandMutation([this, point, grid] { return runtime.point(point, grid); });
    apply(reply);
}

void App::onButtonRelease(XEvent& event) {
    const XButtonEvent& b = event.xbutton;
    lastPointerX = b.x;
    lastPointerY = b.y;
    pointerInside = true;
    updateVantrelixCursor();

    if (b.button == Button1 && chromeToolsRelease(b.x, b.y)) return;
    if (b.button == Button1 && windowSelecting) {
        windowSelecting = false;
        XUngrabPointer(display, CurrentTime);
        const Rect r = canvas;
        windowSelectCurrentX = std::clamp(b.x, r.x, r.x + r.width);
        windowSelectCurrentY = std::clamp(b.y, r.y, r.y + r.height);
        // Clicks and windows select through the picking functions, which this build does not have; the
        // selection stays as it was.
        statusText = "Selecting objects on the canvas is not available in this build.";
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

void App::onMotion() {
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
    if (!middlePanActive && !windowSelecting && inside(canvas, x, y)) {
        const std::uint64_t before = activePane;
        activateSplitPane(x, y);
        if (activePane != before) sceneCacheValid = false;
    }
    if (windowSelecting) {
        const Rect r = canvas;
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
        if (x < canvas.x) {
            interaction.hasLast = false;
            draw(false);
            return;
        }
    }
    if (canvasPointerState()) {
        resolvedCursor = resolveDraftPoint(screenToWorld(x, y));
        lastCanvasPoint = resolvedCursor;
        runtime.cursorPoint = resolvedCursor;
    } else {
        interaction.hasLast = false;
    }
    updateVantrelixCursor();
    draw(!middlePanActive);
}
