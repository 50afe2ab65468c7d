// The canvas's surfaces of the window: the snap marker over everything, the inline text edit, the rulers'
// unit dial, the gumball and guide drags while they run, the gumball's handles and the rulers' guide drags,
// and the split pane a press lands in.

#include "app/canvas/canvas.h"
#include "app/kit/input_rules.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Canvas;

bool Canvas::canvasPointerState() const {
    const int x = host.lastPointerX, y = host.lastPointerY;
    if (!host.pointerInside || canvasState.versionStoreMode || !rectContains(activeCanvas(), x, y)) return false;
    return !host.surfaces.covered(x, y) && !(links.typedPathPending && links.typedPathPending());
}

void Canvas::registerSurfaces() {
    SurfaceStack& surfaces = host.surfaces;
    // The snap marker and its label come last, over everything on the canvas (it shows only where nothing
    // lies over the canvas).
    surfaces.add({.name = "snap marker", .paint = [this] { drawCadSnapOverlay(); }});
    // A left press anywhere below it commits an open inline text edit and does nothing else; the edit takes
    // every key.
    surfaces.add({.name = "inline text edit",
                  .open = [this] { return canvasState.inlineEditEntity != 0; },
                  .paint = [this] { drawInlineTextEdit(); },
                  .press =
                      [this](const PointerEvent& e) {
                          if (!e.left()) return false;
                          closeInlineTextEdit(true);
                          return true;
                      },
                  .key = [this](const KeyEvent& k) { return inlineEditKeys(k.sym, k.text, k.state); },
                  .focus = [this] { return inlineTextField(); },
                  .typing = [] { return true; }});
    // The rulers' unit dial in their corner: a press steps to the next unit, the wheel steps either way.
    surfaces.add({.name = "ruler unit dial",
                  .open = [this] { return !canvasState.versionStoreMode && canvasState.rulerGuides.enabled; },
                  .rect = [this] { return host.layout().rulerCorner; },
                  .lit = [this](int x, int y) { return rectContains(host.layout().rulerCorner, x, y); },
                  .paint =
                      [this] {
                          if (canvasState.splitMode == ov::ui_common::MultiViewMode::Single) drawRulerUnitDial();
                      },
                  .press =
                      [this](const PointerEvent& e) {
                          if (!e.left()) return false;
                          cycleRulerUnit(1);
                          return true;
                      },
                  .wheel =
                      [this](const PointerEvent& e) {
                          cycleRulerUnit(ov::linux_ui::input::wheelDirection(e.button == Button4));
                          return true;
                      }});
    // A gumball or guide drag follows the pointer until its release.
    surfaces.add({.name = "canvas tool drag",
                  .open = [this] { return canvasState.gumballDragging || canvasState.rulerGuides.dragging; },
                  .release = [this](const PointerEvent& e) { return e.left() && chromeToolsRelease(e.x, e.y); },
                  .motion = [this](int x, int y, unsigned) { return chromeToolsMotion(x, y); }});
    // The gumball's handles and the rulers, where a guide drag starts.
    surfaces.add({.name = "canvas tools",
                  .press = [this](const PointerEvent& e) { return e.left() && chromeToolsPress(e.x, e.y); }});
    // Any press reaching the canvas makes the split pane under it the active one, and goes on.
    const auto activatePane = [this](const PointerEvent& e) {
        if (!rectContains(host.layout().canvas, e.x, e.y)) return false;
        const std::uint64_t before = canvasState.activePane;
        activateSplitPane(e.x, e.y);
        if (canvasState.activePane != before) host.draw(false);
        return false;
    };
    surfaces.add({.name = "pane activation", .press = activatePane, .wheel = activatePane});
}
