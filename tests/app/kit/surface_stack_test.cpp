// The walk of the window's surfaces: top first, closed ones skipped, rectangles hit edges inclusive, a modal
// surface ending the button and key walks but not motion, the wheel kept apart from the presses, and keys
// walked without regard to the rectangles.

#include <gtest/gtest.h>

#include <string>

#include "app/kit/surface_stack.h"

namespace ov::app_test {
namespace {

using ov::app::PointerEvent;
using ov::app::Surface;
using ov::app::SurfaceStack;

// Three surfaces, top first: a modal popup, a panel at (10, 10, 20, 20) that takes what lands on it, and a
// canvas that takes everything. Each handler writes its letter, so the trace shows the walk.
struct Window {
    bool popupOpen = false;
    bool panelTakes = true;
    std::string trace;
    SurfaceStack stack;

    Window() {
        const auto mark = [this](char c, bool take) {
            return [this, c, take](const PointerEvent&) {
                trace += c;
                return take;
            };
        };
        stack.add({.open = [this] { return popupOpen; },
                   .modal = true,
                   .press = mark('p', false),
                   .motion =
                       [this](int, int, unsigned) {
                           trace += 'p';
                           return false;
                       }});
        stack.add({.rect =
                       [] {
                           return Rect{10, 10, 20, 20};
                       },
                   .press =
                       [this](const PointerEvent&) {
                           trace += 'r';
                           return panelTakes;
                       },
                   .wheel = mark('R', true)});
        stack.add({.press = mark('c', true),
                   .motion =
                       [this](int, int, unsigned) {
                           trace += 'c';
                           return true;
                       },
                   .wheel = mark('C', true)});
    }
    std::string press(unsigned button, int x, int y) {
        trace.clear();
        EXPECT_TRUE(stack.press(PointerEvent{button, x, y, 0}));
        return trace;
    }
};

TEST(SurfaceStack, WalksTopFirstAndStops) {
    Window w;
    struct Case {
        unsigned button;
        int x, y;
        std::string trace;
    };
    for (const Case& c : {Case{1, 20, 20, "r"}, Case{1, 10, 30, "r"}, Case{1, 31, 20, "c"}, Case{3, 5, 5, "c"},
                          Case{4, 20, 20, "R"}, Case{5, 40, 40, "C"}})
        EXPECT_EQ(w.press(c.button, c.x, c.y), c.trace) << c.button << " at " << c.x << "," << c.y;
    // A surface that does not take the press passes it down.
    w.panelTakes = false;
    EXPECT_EQ(w.press(1, 20, 20), "rc");
}

TEST(SurfaceStack, AModalSurfaceHoldsTheButtonsButNotMotion) {
    Window w;
    w.popupOpen = true;
    // The popup ignores the press, yet nothing under it sees it; it has no wheel handler and still keeps the
    // wheel.
    EXPECT_EQ(w.press(1, 20, 20), "p");
    EXPECT_EQ(w.press(4, 50, 50), "");
    w.trace.clear();
    EXPECT_TRUE(w.stack.motion(20, 20, 0));
    EXPECT_EQ(w.trace, "pc");
    // Closed again, it is skipped.
    w.popupOpen = false;
    EXPECT_EQ(w.press(1, 50, 50), "c");
}

TEST(SurfaceStack, AnEmptyRectangleIsNeverHit) {
    SurfaceStack stack;
    bool hit = false;
    stack.add({.rect = [] { return Rect{0, 0, 0, 10}; }, .press = [&](const PointerEvent&) { return hit = true; }});
    EXPECT_FALSE(stack.press(PointerEvent{1, 0, 0, 0}));
    EXPECT_FALSE(hit);
    EXPECT_FALSE(stack.motion(0, 0, 0));
}

TEST(SurfaceStack, KeysWalkTopFirstAndStopAtAModalSurfaceOrATaker) {
    using ov::app::KeyEvent;
    bool popupOpen = false;
    std::string trace;
    const auto mark = [&](char c, bool take) {
        return [&trace, c, take](const KeyEvent& k) {
            trace += c;
            trace += static_cast<char>(k.sym);
            return take;
        };
    };
    SurfaceStack stack;
    // A modal popup without key handler, a field far off the pointer that takes only 'f', and a canvas that
    // takes all but 'q': what nothing takes is reported, so the window's own shortcuts come next.
    stack.add({.open = [&] { return popupOpen; }, .modal = true});
    stack.add({.rect =
                   [] {
                       return Rect{500, 500, 1, 1};
                   },
               .key = [&](const KeyEvent& k) { return mark('F', k.sym == 'f')(k); }});
    stack.add({.key = [&](const KeyEvent& k) { return mark('C', k.sym != 'q')(k); }});
    struct Case {
        bool popup;
        std::uint64_t sym;
        bool taken;
        std::string trace;
    };
    for (const Case& c : {Case{false, 'f', true, "Ff"}, Case{false, 'x', true, "FxCx"}, Case{false, 'q', false, "FqCq"},
                          Case{true, 'f', true, ""}}) {
        popupOpen = c.popup;
        trace.clear();
        EXPECT_EQ(stack.key(KeyEvent{c.sym, {}, 0}), c.taken);
        EXPECT_EQ(trace, c.trace) << c.popup << " " << static_cast<char>(c.sym);
    }
}

}  // namespace
}  // namespace ov::app_test
