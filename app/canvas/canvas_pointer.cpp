// The canvas's pointer gestures: the pans and their end, and the cancel of every gesture at once.

#include "app/canvas/canvas.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Canvas;

void Canvas::endPans() {
    canvasState.rightPanActive = false;
    canvasState.middlePanActive = false;
    canvasState.panDragging = false;
}

void Canvas::cancelPointerGestures() {
    const bool grabbed = canvasState.rightPanActive || canvasState.windowSelecting || canvasState.gumballDragging ||
                         canvasState.rulerGuides.dragging;
    cancelChromeTools();
    endPans();
    canvasState.windowSelecting = false;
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
    if (host.pointerInside) host.runtime.cursorPoint = screenToWorld(host.lastPointerX, host.lastPointerY);
}
