// The window's one list of surfaces: the stacking given by names, painted bottom up and walked top down;
// closed surfaces skipped, rectangles hit edges inclusive, a modal surface holding the buttons but not motion,
// releases and keys walked without regard to the rectangles, an overlay leaving a field typed under it its
// keys, and the focused text field, the modal state, what covers a pixel, what a press there is offered to
// and what a hover repaints asked of the same list.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/kit/surface_stack.h"

namespace ov::app_test {
namespace {

using ov::app::Hover;
using ov::app::Keyboard;
using ov::app::KeyEvent;
using ov::app::PointerEvent;
using ov::app::rectContains;
using ov::app::Surface;
using ov::app::SurfaceStack;
using ov::app::TextField;

// Three surfaces, added bottom first and stacked top first: a modal popup, a panel at (10, 10, 20, 20) that
// takes what lands on it, and a canvas that takes everything. Each handler writes its letter, so the trace
// shows the walk.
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
        const auto moved = [this](char c, bool take) {
            return [this, c, take](int, int, unsigned) {
                trace += c;
                return take;
            };
        };
        stack.add({.name = "canvas",
                   .paint = [this] { trace += 'C'; },
                   .press = mark('c', true),
                   .wheel = mark('w', true),
                   .release = mark('u', true),
                   .motion = moved('c', true)});
        stack.add({.name = "panel",
                   .rect =
                       [] {
                           return Rect{10, 10, 20, 20};
                       },
                   .paint = [this] { trace += 'R'; },
                   .press =
                       [this](const PointerEvent&) {
                           trace += 'r';
                           return panelTakes;
                       },
                   .wheel = mark('W', true),
                   .release = mark('U', false)});
        stack.add({.name = "popup",
                   .open = [this] { return popupOpen; },
                   .modal = true,
                   .paint = [this] { trace += 'P'; },
                   .press = mark('p', false),
                   .motion = moved('p', false)});
        stack.arrange({"popup", "panel", "canvas"});
    }
    std::string press(unsigned button, int x, int y) {
        trace.clear();
        EXPECT_TRUE(stack.press(PointerEvent{button, x, y, 0}));
        return trace;
    }
};

TEST(SurfaceStack, TheStackingIsTheNamesTopFirstAndEverySurfaceIsInIt) {
    Window w;
    EXPECT_EQ(w.stack.names(), (std::vector<std::string>{"popup", "panel", "canvas"}));
    // A frame paints the open surfaces bottom up.
    w.stack.paint();
    EXPECT_EQ(w.trace, "CR");
    w.popupOpen = true;
    w.trace.clear();
    w.stack.paint();
    EXPECT_EQ(w.trace, "CRP");
    // A name missing, unknown or given twice, and a surface added twice, are programming errors.
    for (const std::vector<std::string_view>& order : {std::vector<std::string_view>{"popup", "panel"},
                                                       {"popup", "panel", "canvas", "sheet"},
                                                       {"popup", "panel", "canvas", "panel"}})
        EXPECT_THROW(w.stack.arrange(order), std::logic_error) << order.size();
    SurfaceStack twice;
    twice.add({.name = "a"});
    twice.add({.name = "a"});
    EXPECT_THROW(twice.arrange({"a"}), std::logic_error);
    // Until the stacking is given nothing is walked or painted.
    SurfaceStack unarranged;
    unarranged.add({.name = "canvas", .press = [](const PointerEvent&) { return true; }});
    EXPECT_FALSE(unarranged.press(PointerEvent{1, 0, 0, 0}));
}

TEST(SurfaceStack, PressesWalkTopFirstAndStop) {
    Window w;
    struct Case {
        unsigned button;
        int x, y;
        std::string trace;
    };
    for (const Case& c : {Case{1, 20, 20, "r"}, Case{1, 10, 30, "r"}, Case{1, 31, 20, "c"}, Case{3, 5, 5, "c"},
                          Case{4, 20, 20, "W"}, Case{5, 40, 40, "w"}})
        EXPECT_EQ(w.press(c.button, c.x, c.y), c.trace) << c.button << " at " << c.x << "," << c.y;
    // A surface that does not take the press passes it down.
    w.panelTakes = false;
    EXPECT_EQ(w.press(1, 20, 20), "rc");
}

TEST(SurfaceStack, AModalSurfaceHoldsTheButtonsButNotMotionOrReleases) {
    Window w;
    w.popupOpen = true;
    // The popup ignores the press, yet nothing under it sees it; it has no wheel handler and still keeps the
    // wheel.
    EXPECT_EQ(w.press(1, 20, 20), "p");
    EXPECT_EQ(w.press(4, 50, 50), "");
    w.trace.clear();
    EXPECT_TRUE(w.stack.motion(20, 20, 0));
    EXPECT_EQ(w.trace, "pc");
    // A release ends what a press began wherever it lands: the panel declines it off its rectangle too.
    w.trace.clear();
    EXPECT_TRUE(w.stack.release(PointerEvent{1, 500, 500, 0}));
    EXPECT_EQ(w.trace, "Uu");
    // Closed again, it is skipped.
    w.popupOpen = false;
    EXPECT_EQ(w.press(1, 50, 50), "c");
}

TEST(SurfaceStack, WhatLiesOverAPixelAndWhetherAModalSurfaceIsUp) {
    Window w;
    bool sheet = false;
    w.stack.add({.name = "sheet", .stillsChrome = [&] { return sheet; }});
    w.stack.add({.name = "flyout", .covers = [](int x, int) { return x > 100; }});
    w.stack.add({.name = "empty", .rect = [] { return Rect{0, 0, 0, 10}; }});
    w.stack.arrange({"popup", "sheet", "flyout", "empty", "panel", "canvas"});
    // The canvas lies nowhere over itself; the panel over its rectangle, the flyout where it says; an empty
    // rectangle is absent.
    EXPECT_FALSE(w.stack.covered(5, 5));
    EXPECT_FALSE(w.stack.covered(0, 0));
    EXPECT_TRUE(w.stack.covered(30, 30));
    EXPECT_TRUE(w.stack.covered(150, 5));
    EXPECT_FALSE(w.stack.modalOpen());
    sheet = true;
    EXPECT_TRUE(w.stack.modalOpen());
    sheet = false;
    w.popupOpen = true;
    EXPECT_TRUE(w.stack.modalOpen());
    EXPECT_TRUE(w.stack.covered(5, 5));
}

// A strip that takes presses on its two buttons and hides nothing, a panel whose rectangle lights up, a
// flyout that lies where it says and lights up there, and the canvas under them; handlers write their letters.
struct Hovered {
    bool flyoutOpen = true;
    std::string trace;
    SurfaceStack stack;

    Hovered() {
        const auto mark = [this](char c) {
            return [this, c](const PointerEvent&) {
                trace += c;
                return true;
            };
        };
        const auto button = [](int x, int y) {
            return y >= 0 && y < 10 && ((x >= 0 && x < 10) || (x >= 20 && x < 30));
        };
        stack.add({.name = "canvas", .press = mark('c')});
        stack.add({.name = "strip", .hit = button, .lit = button, .press = mark('s')});
        stack.add({.name = "panel",
                   .rect =
                       [] {
                           return Rect{0, 50, 40, 20};
                       },
                   .lit =
                       [](int x, int y) {
                           return rectContains(Rect{0, 50, 40, 20}, x, y);
                       },
                   .press = mark('p')});
        stack.add({.name = "flyout",
                   .open = [this] { return flyoutOpen; },
                   .covers = [](int x, int y) { return x >= 20 && y >= 60; },
                   .lit = [](int x, int y) { return x >= 20 && y >= 60; },
                   .press = mark('f')});
        stack.add({.name = "wash", .paint = [] {}});
        stack.arrange({"wash", "flyout", "panel", "strip", "canvas"});
    }
};

TEST(SurfaceStack, AHitAreaTakesThePressesThereWithoutHidingWhatLiesBelow) {
    Hovered h;
    using Names = std::vector<std::string_view>;
    struct Case {
        int x, y;
        Names at;
        std::string trace;
        bool covered;
    };
    // A surface without handlers is offered nothing; one that lies where it says takes the presses there.
    for (const Case& c :
         {Case{5, 5, {"strip", "canvas"}, "s", false}, Case{15, 5, {"canvas"}, "c", false},
          Case{25, 9, {"strip", "canvas"}, "s", false}, Case{25, 10, {"canvas"}, "c", false},
          Case{10, 55, {"panel", "canvas"}, "p", true}, Case{30, 65, {"flyout", "panel", "canvas"}, "f", true},
          Case{30, 90, {"flyout", "canvas"}, "f", true}}) {
        EXPECT_EQ(h.stack.at(c.x, c.y), c.at) << c.x << "," << c.y;
        h.trace.clear();
        EXPECT_TRUE(h.stack.press(PointerEvent{1, c.x, c.y, 0}));
        EXPECT_EQ(h.trace, c.trace) << c.x << "," << c.y;
        EXPECT_EQ(h.stack.covered(c.x, c.y), c.covered) << c.x << "," << c.y;
    }
    h.flyoutOpen = false;
    EXPECT_EQ(h.stack.at(30, 65), (Names{"panel", "canvas"}));
}

TEST(SurfaceStack, AHoverRepaintsWhatLightsUpUnderThePointerAndTheHighlightItLeaves) {
    Hovered h;
    using Names = std::vector<std::string_view>;
    struct Move {
        const char* name;
        int x, y;
        bool changed;
        Names lit;
        bool wasLit, repaints;
    };
    const Move moves[] = {
        {"onto nothing", 15, 30, false, {}, false, false},
        {"onto a button", 5, 5, false, {"strip"}, false, true},
        {"between the buttons", 15, 5, false, {}, true, true},
        {"still between them", 16, 5, false, {}, false, false},
        // Overlapping surfaces light up together, top first.
        {"onto the flyout over the panel", 30, 65, false, {"flyout", "panel"}, false, true},
        {"onto the panel", 10, 55, false, {"panel"}, true, true},
        {"off the panel", 10, 80, false, {}, true, true},
        // A highlight that the motion changed itself repaints now and once more when the pointer moves on.
        {"a flyout opened", 15, 30, true, {}, false, true},
        {"moving on", 15, 31, false, {}, true, true},
        {"moving on again", 15, 32, false, {}, false, false},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        const Hover hover = h.stack.hover(m.x, m.y, m.changed);
        EXPECT_EQ(hover.lit, m.lit);
        EXPECT_EQ(hover.wasLit, m.wasLit);
        EXPECT_EQ(hover.repaints(), m.repaints);
    }
    // The pointer over the canvas keeps no highlight; a closed surface lights up nowhere.
    h.stack.hover(5, 5, false);
    h.stack.leaveHover();
    h.flyoutOpen = false;
    const Hover hover = h.stack.hover(30, 65, false);
    EXPECT_EQ(hover.lit, Names{"panel"});
    EXPECT_FALSE(hover.wasLit);
}

// Keys top first: a prompt that owns the keys, an overlay panel, a popup that owns the keys, a field that is
// typed while its flag is set, and a command line whose field takes what the text keys take. The text keys
// take the letters; every handler writes its letter and the key.
struct Keys {
    bool prompt = false, overlay = false, popup = false, typing = false;
    std::string trace;
    std::string fieldText, lineText;
    ov::ui_common::Utf8TextEdit fieldEdit, lineEdit;
    SurfaceStack stack;

    Keys() {
        const auto mark = [this](char c, bool take) {
            return [this, c, take](const KeyEvent& k) {
                trace += c;
                trace += static_cast<char>(k.sym);
                return take;
            };
        };
        stack.add({.name = "prompt",
                   .open = [this] { return prompt; },
                   .keyboard = Keyboard::Owned,
                   .key = mark('P', false)});
        stack.add({.name = "overlay",
                   .open = [this] { return overlay; },
                   .keyboard = Keyboard::Overlay,
                   .key = mark('O', true)});
        stack.add(
            {.name = "popup", .open = [this] { return popup; }, .keyboard = Keyboard::Owned, .key = mark('U', true)});
        // The typed field takes only 'f' by its own key and lets the rest go on.
        stack.add({.name = "field",
                   .key = [this, mark](const KeyEvent& k) { return k.sym == 'f' && mark('F', true)(k); },
                   .focus =
                       [this] {
                           return typing ? TextField{.text = &fieldText, .editor = &fieldEdit, .key = "1:field"}
                                         : TextField{};
                       },
                   .typing = [this] { return typing; }});
        stack.add({.name = "line", .key = mark('L', false), .focus = [this] {
                       return TextField{.text = &lineText, .editor = &lineEdit, .key = "1:line"};
                   }});
        stack.arrange({"prompt", "overlay", "popup", "field", "line"});
        stack.fieldKeys = [this](const TextField& f, const KeyEvent& k) {
            if (k.sym < 'a' || k.sym > 'e') return false;
            trace += f.key == "1:field" ? 't' : 'l';
            f.text->push_back(static_cast<char>(k.sym));
            return true;
        };
    }
    std::string key(std::uint64_t sym, bool* taken = nullptr) {
        trace.clear();
        const bool t = stack.key(KeyEvent{sym, {}, 0});
        if (taken) *taken = t;
        return trace;
    }
};

TEST(SurfaceStack, KeysGoToTheTopOwnerAndAFieldTypedUnderAnOverlayKeepsThem) {
    Keys k;
    struct Case {
        const char* name;
        bool prompt, overlay, popup, typing;
        std::uint64_t sym;
        std::string trace;
        bool taken;
        std::string focus;
    };
    const Case cases[] = {
        // Nothing up: the command line's field takes the letters, its key the rest, and what it declines
        // goes on to the window's shortcuts.
        {"nothing", false, false, false, false, 'a', "l", true, "1:line"},
        {"nothing, no letter", false, false, false, false, 'x', "Lx", false, "1:line"},
        // A field being typed comes first.
        {"typing", false, false, false, true, 'b', "t", true, "1:field"},
        {"typing, its own key", false, false, false, true, 'f', "Ff", true, "1:field"},
        // An overlay takes every key and leaves no field focused...
        {"overlay", false, true, false, false, 'a', "Oa", true, ""},
        // ...but a field typed under it keeps the keys it takes, and the overlay gets the rest.
        {"overlay over typing", false, true, false, true, 'c', "t", true, "1:field"},
        {"overlay over typing, no letter", false, true, false, true, 'x', "Ox", true, "1:field"},
        // A popup that owns the keys is not passed, neither by the field under it nor by an overlay's search.
        {"popup over typing", false, false, true, true, 'a', "Ua", true, ""},
        {"overlay over popup over typing", false, true, true, true, 'a', "Oa", true, ""},
        // The prompt on top owns the keys even when it takes none.
        {"prompt", true, true, true, true, 'a', "Pa", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        k.prompt = c.prompt;
        k.overlay = c.overlay;
        k.popup = c.popup;
        k.typing = c.typing;
        bool taken = false;
        EXPECT_EQ(k.key(c.sym, &taken), c.trace);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(k.stack.focus().key, c.focus);
    }
    EXPECT_EQ(k.lineText, "a");
    EXPECT_EQ(k.fieldText, "bc");
}

}  // namespace
}  // namespace ov::app_test
