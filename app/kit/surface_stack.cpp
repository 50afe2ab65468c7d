// The walk of the window's surfaces, top first.

#include "app/kit/surface_stack.h"

// X11 last: its macros must not reach the headers above.
#include <X11/X.h>

namespace ov::app {

template <typename Call>
bool SurfaceStack::walk(int x, int y, bool buttons, const Call& call) const {
    for (const Surface& s : surfaces_) {
        if (s.open && !s.open()) continue;
        if ((!s.rect || rectContains(s.rect(), x, y)) && call(s)) return true;
        // A modal surface holds the buttons off its rectangle too: the presses there go nowhere.
        if (s.modal && buttons) return true;
    }
    return false;
}

bool SurfaceStack::press(const PointerEvent& e) const {
    const bool wheel = e.button == Button4 || e.button == Button5;
    return walk(e.x, e.y, true, [&](const Surface& s) {
        const auto& handler = wheel ? s.wheel : s.press;
        return handler && handler(e);
    });
}

bool SurfaceStack::motion(int x, int y, unsigned state) const {
    return walk(x, y, false, [&](const Surface& s) { return s.motion && s.motion(x, y, state); });
}

bool SurfaceStack::key(const KeyEvent& e) const {
    for (const Surface& s : surfaces_) {
        if (s.open && !s.open()) continue;
        if ((s.key && s.key(e)) || s.modal) return true;
    }
    return false;
}

}  // namespace ov::app
