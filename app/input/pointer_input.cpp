// Mouse input: button presses and releases and pointer motion over the window. The presses, the wheel, the
// releases and the motion walk the window's surfaces top first; what no drag takes of the motion is hover,
// repainting only where the list of surfaces says a control lights up.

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
    const bool dockChanged = !canvasState.middlePanActive && chrome.topDockMotion(x, y);
    // The hovered tool card follows the pointer, except while the view is dragged.
    const bool cardChanged = !canvasState.middlePanActive && chrome.updateCardHover();
    if (canvas.canvasPointerState()) {
        // A pan drag shows no snap marker: the pointer's own point spares a snap search of the whole view.
        const ov::Vec2 at = canvas.screenToWorld(x, y);
        canvas.trackCursor(canvasState.middlePanActive ? at : canvas.resolveHoverPoint(at));
        host.surfaces.leaveHover();
        canvas.updateVantrelixCursor();
        host.draw(!canvasState.middlePanActive);
        return;
    }
    host.interaction.hasLast = false;
    canvas.updateVantrelixCursor();
    // Away from the canvas only the surfaces lit under the pointer repaint, and the one just left, so that its
    // highlight goes.
    const Hover hover = host.surfaces.hover(x, y, dockChanged || dialHover || cardChanged);
    const bool repaint = canvasState.middlePanActive || hover.repaints() || rectContains(host.layout().canvas, x, y);
    if (repaint) host.draw(!canvasState.middlePanActive);
}
