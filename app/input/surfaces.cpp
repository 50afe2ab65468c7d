// The input's surfaces of the window: a right-button pan holds the buttons until its release, a drag in
// progress holds the keys back, and the canvas lies at the bottom. The text field keys are the input's too:
// the list offers them a key for the field of the surface it reaches.

#include "app/input/input.h"

using ov::app::Input;

void Input::registerSurfaces() {
    SurfaceStack& surfaces = host.surfaces;
    surfaces.fieldKeys = [this](const TextField& field, const KeyEvent& k) { return textFieldKey(field, k); };
    host.keyRoad = [this](const KeyEvent& k) { routeKey(k); };
    const auto taken = [](const PointerEvent&) { return true; };
    surfaces.add(
        {.name = "right pan", .open = [this] { return canvasState.rightPanActive; }, .press = taken, .wheel = taken});
    // A pan, a selection window, a gumball, guide or shortcut-sheet drag in progress holds the keys back.
    surfaces.add({.name = "drag keys", .key = [this](const KeyEvent& k) { return gestureKey(k); }});
    surfaces.add({.name = "canvas",
                  .press = [this](const PointerEvent& e) { return canvasSurface.press(e); },
                  .wheel = [this](const PointerEvent& e) { return canvasSurface.wheel(e); },
                  .release = [this](const PointerEvent& e) { return canvasSurface.release(e); },
                  .motion = [this](int x, int y, unsigned) { return canvasSurface.motion(x, y); }});
}
