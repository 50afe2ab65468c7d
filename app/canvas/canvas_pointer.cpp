// The canvas's pointer gestures: the pans and their end, and the cancel of every gesture at once.

#include "app/canvas/canvas.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Canvas;

void Canvas::endPans() {
    rightPanActive = rightPanMoved = false;
    middlePanActive = false;
    panDragging = false;
}

void Canvas::cancelPointerGestures() {
    const bool grabbed = rightPanActive || windowSelecting || gumballDragging || rulerGuides.dragging;
    cancelChromeTools();
    endPans();
    windowSelecting = false;
    if (grabbed && display) XUngrabPointer(display, CurrentTime);
    invalidateSnapState();
    interaction.hasLast = false;
}

void Canvas::transitionStep() {
    closeInlineTextEdit(true);  // its change counts in the drawing being left
    cancelPointerGestures();
}

void Canvas::refreshStep() {
    invalidateSnapState();
    fitActive = false;
    if (pointerInside) runtime.cursorPoint = screenToWorld(lastPointerX, lastPointerY);
}
