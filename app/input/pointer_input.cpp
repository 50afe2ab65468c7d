// Mouse input: button presses and releases and pointer motion over the window. The presses, the wheel, the
// releases and the motion walk the window's surfaces top first; what no drag takes of the motion is hover,
// repainting only the controls that light up.

#include "app/input/input.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Input;

void Input::onButtonPress(XEvent& event) {
    const XButtonEvent& b = event.xbutton;
    host.lastPointerX = b.x;
    host.lastPointerY = b.y;
    host.pointerInside = true;
    canvas.updateVantrelixCursor();
    host.surfaces.press(PointerEvent{b.button, b.x, b.y, b.state});
}

void Input::onButtonRelease(XEvent& event) {
    const XButtonEvent& b = event.xbutton;
    host.lastPointerX = b.x;
    host.lastPointerY = b.y;
    host.pointerInside = true;
    canvas.updateVantrelixCursor();
    host.surfaces.release(PointerEvent{b.button, b.x, b.y, b.state});
}

void Input::onMotion(unsigned state) {
    const int x = host.lastPointerX;
    const int y = host.lastPointerY;
    // The dial under the pointer lights up; a change repaints once the motion comes to hover.
    dialHover = panelsState.sunStudy.dragMode == 0 && panels.sunFlyout.hoverDial(x, y);
    if (host.surfaces.motion(x, y, state)) return;
    // The top dock's flyout follows the pointer whenever no drag runs; it may hang over the canvas.
    const bool dockRepaint = !canvasState.middlePanActive && chrome.topDockMotion(x, y);
    // The hovered tool card follows the pointer, except while the view is dragged.
    const bool cardChanged = !canvasState.middlePanActive && chrome.updateCardHover();
    if (canvas.canvasPointerState()) {
        // A pan drag shows no snap marker: the pointer's own point spares a snap search of the whole view.
        const ov::Vec2 at = canvas.screenToWorld(x, y);
        canvas.trackCursor(canvasState.middlePanActive ? at : canvas.resolveDraftPoint(at));
        panels.pointerHovering(false);
        canvas.updateVantrelixCursor();
        host.draw(!canvasState.middlePanActive);
        return;
    }
    host.interaction.hasLast = false;
    canvas.updateVantrelixCursor();
    // Away from the canvas only controls that light up on hover repaint, and the one just left, so that its
    // highlight goes.
    const Rect& sunFlyout = panelsState.sunStudy.flyout;
    const bool over = dockRepaint || dialHover || rectContains(host.layout().rightPanel, x, y) ||
                      rectContains(host.layout().versionSidebar, x, y) || rectContains(sunFlyout, x, y) ||
                      rectContains(host.layout().statusBar, x, y) ||
                      (canvasState.rulerGuides.enabled && rectContains(host.layout().rulerCorner, x, y)) ||
                      (panelsState.noticePopupOpen && rectContains(host.layout().noticePopup, x, y)) ||
                      (panelsState.displayPanelOpen && rectContains(host.layout().displayPanel, x, y)) || cardChanged ||
                      chrome.overToolCards(x, y) || chrome.documentTabHover(x, y);
    const bool wasOver = panels.pointerHovering(over);
    const bool repaint = canvasState.middlePanActive || over || wasOver || rectContains(host.layout().canvas, x, y);
    if (repaint) host.draw(!canvasState.middlePanActive);
}
