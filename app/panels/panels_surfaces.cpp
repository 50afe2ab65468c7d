// The panels' surfaces of the window: the sun-study dial and the Display & UI sliders while they are dragged,
// the recent drawings panel, the Display & UI panel, the sun-study flyout over the canvas and the right panel.

#include <chrono>

#include "app/flows/flows.h"
#include "app/panels/panels.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

using ov::app::Panels;

void Panels::registerSurfaces() {
    SurfaceStack& surfaces = host.surfaces;
    // A dial drag of the sun-study flyout follows the pointer at most every 55 ms, until its release.
    surfaces.add({.name = "sun dial drag",
                  .open = [this] { return panelsState.sunStudy.dragMode != 0; },
                  .release =
                      [this](const PointerEvent& e) {
                          if (!e.left()) return false;
                          sunFlyout.endDrag(e.x, e.y, e.state);
                          return true;
                      },
                  .motion =
                      [this](int x, int y, unsigned state) {
                          if (sunFlyout.dragUpdateDue(std::chrono::steady_clock::now()))
                              sunFlyout.solarPointer(x, y, state);
                          return true;
                      }});
    // A slider of the Display & UI panel follows the pointer while the panel is open, until the release.
    surfaces.add({.name = "display slider drag",
                  .open = [this] { return panelsState.displaySliderDrag != 0; },
                  .release = [this](const PointerEvent& e) { return e.left() && endDisplaySliderDrag(); },
                  .motion =
                      [this](int x, int, unsigned) {
                          if (!panelsState.displayPanelOpen) return false;
                          painter.setSliderFromX(panelsState.displaySliderDrag, x);
                          return true;
                      }});
    // The overlay panels take every key; Escape closes them.
    const auto closes = [this](bool PanelsState::*open) {
        return [this, open](const KeyEvent& k) {
            if (k.sym != XK_Escape) return true;
            panelsState.*open = false;
            host.draw(true);
            return true;
        };
    };
    // The recent drawings: the wheel scrolls, a left press closes the panel and acts on the card it hit.
    const auto recentPress = [this](const PointerEvent& e) {
        recentPanelPress(e.button, e.x, e.y);
        return true;
    };
    surfaces.add({.name = "recent drawings",
                  .open = [this] { return panelsState.recentPanelOpen; },
                  .modal = true,
                  .keyboard = Keyboard::Overlay,
                  .paint = [this] { drawRecentPanel(); },
                  .press = recentPress,
                  .wheel = recentPress,
                  .key = closes(&PanelsState::recentPanelOpen)});
    // The Display & UI panel over the whole window takes every left press; the other buttons do nothing.
    surfaces.add({.name = "display panel",
                  .open = [this] { return panelsState.displayPanelOpen; },
                  .modal = true,
                  .keyboard = Keyboard::Overlay,
                  .lit = [this](int x, int y) { return rectContains(host.layout().displayPanel, x, y); },
                  .paint = [this] { drawDisplayPanel(); },
                  .press =
                      [this](const PointerEvent& e) {
                          if (e.left()) displayPanelPress(e.x, e.y, e.state);
                          return true;
                      },
                  .key = closes(&PanelsState::displayPanelOpen)});
    // The sun-study flyout over the canvas takes every left press inside it; a field of it being typed takes
    // every key that reaches it.
    surfaces.add({.name = "sun flyout",
                  .rect = [this] { return sunFlyout.shown() ? panelsState.sunStudy.flyout : Rect{}; },
                  .lit = [this](int x, int y) { return rectContains(panelsState.sunStudy.flyout, x, y); },
                  .paint = [this] { sunFlyout.drawSolarFlyout(); },
                  .press = [this](const PointerEvent& e) { return e.left() && sunFlyout.solarMouse(e.x, e.y) == 1; },
                  .key =
                      [this](const KeyEvent& k) {
                          if (panelsState.sunStudy.field < 0) return false;
                          sunFlyout.fieldKey(k.sym, k.text, k.state);
                          return true;
                      },
                  .typing = [this] { return panelsState.sunStudy.field >= 0; }});
    // The right panel; its sun-study page keeps the wheel, middle and right buttons away from it, the layer
    // list scrolls by three rows (not while the import's notice is up), and the version store's workspace
    // leaves the panel no presses.
    const auto sunPage = [this] { return !canvasState.versionStoreMode && panelsState.rightPanelPage == 6; };
    surfaces.add({.name = "right panel",
                  .rect = [this] { return host.layout().rightPanel; },
                  .lit = [this](int x, int y) { return rectContains(host.layout().rightPanel, x, y); },
                  .paint = [this] { drawRightPanel(); },
                  .press =
                      [this, sunPage](const PointerEvent& e) {
                          if (!e.left()) return sunPage();
                          return canvasState.versionStoreMode || handleRightPanelClick(e.x, e.y);
                      },
                  .wheel =
                      [this, sunPage](const PointerEvent& e) {
                          if (sunPage()) return true;
                          if (canvasState.versionStoreMode || commands.flows.state().cadNoticeVisible ||
                              panelsState.rightPanelPage != 2)
                              return false;
                          scrollLayerList(e.button == Button4);
                          host.draw(true);
                          return true;
                      }});
}
