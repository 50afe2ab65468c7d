#pragma once
// The window's surfaces, top first: every popup, panel, flyout, overlay and the canvas registers one entry,
// and presses, the wheel, motion and keys walk the open ones downwards. The window has no child windows, so
// this one list is what stands for their stacking.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/kit/window_layout.h"

namespace ov::app {

// The hit rule of every surface: edges inclusive, and a rectangle without width is absent.
inline bool rectContains(const Rect& r, int x, int y) {
    return r.width > 0 && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
}

// A button event at window pixels with the X modifier mask (buttons 4 and 5 are the wheel).
struct PointerEvent {
    unsigned button{};
    int x{};
    int y{};
    unsigned state{};
};

// A decoded key press: the X key symbol, the input method's UTF-8 text and the X modifier mask.
struct KeyEvent {
    std::uint64_t sym{};
    std::string text{};
    unsigned state{};
};

// One surface. Every member may be left empty: no open test means always open, no rect the whole window, no
// handler takes nothing. A handler reports whether it took the event; an open modal surface ends the walks
// of the buttons and the keys, whether it took the event or not, so nothing below sees a press that lands on
// it or a key typed while it is up. Motion is hover, not input: it passes a modal surface, so what lies under
// a popup keeps its pointer state. Keys have no position: the rect plays no part in their walk.
struct Surface {
    std::function<bool()> open{};
    std::function<Rect()> rect{};
    bool modal = false;
    std::function<bool(const PointerEvent&)> press{};  // buttons 1 to 3
    std::function<bool(int x, int y, unsigned state)> motion{};
    std::function<bool(const PointerEvent&)> wheel{};  // buttons 4 and 5
    std::function<bool(const KeyEvent&)> key{};
};

class SurfaceStack {
public:
    // Surfaces are added top first; the order of the calls is the stacking of the window.
    void add(Surface surface) { surfaces_.push_back(std::move(surface)); }
    std::size_t size() const { return surfaces_.size(); }

    // Each walk reports whether a surface took the event or a modal one ended it.
    bool press(const PointerEvent& event) const;  // routes buttons 4 and 5 to the wheel handlers
    bool motion(int x, int y, unsigned state) const;
    bool key(const KeyEvent& event) const;

private:
    template <typename Call>
    bool walk(int x, int y, bool buttons, const Call& call) const;

    std::vector<Surface> surfaces_;
};

}  // namespace ov::app
