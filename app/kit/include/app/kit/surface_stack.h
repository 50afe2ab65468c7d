#pragma once
// The window's one list of surfaces: every popup, panel, flyout, dock, overlay and the canvas is one entry,
// registered by the part that paints it; the shell gives the stacking, top first. A frame paints the open
// entries bottom up, and presses, the wheel, motion, releases and keys walk them top down, so what is painted
// on top is what takes the input. The window has no child windows: this list is what stands for them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/utf8_text_edit.h"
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

    bool left() const { return button == 1; }
};

// A decoded key press: the X key symbol, the input method's UTF-8 text and the X modifier mask.
struct KeyEvent {
    std::uint64_t sym{};
    std::string text{};
    unsigned state{};
};

// The text field that typed text, the caret keys, text undo and pasted text go to; no text: no field.
struct TextField {
    std::string* text = nullptr;
    ov::ui_common::Utf8TextEdit* editor = nullptr;
    std::string key{};  // the field and its situation; a pending paste lands only while it is unchanged
    std::uint64_t limit = 1048576;
    bool multiLine = false;
};

// How a surface takes the keys. Shared: its key handler takes what it wants and passes the rest down.
// Owned: nothing below it sees a key while it is up. Overlay: it takes every key, but a field being typed
// under it (one begun before it opened) keeps its keys.
enum class Keyboard { Shared, Owned, Overlay };

// One surface. Every member may be left empty: no open test means always open, no rect (nor covers, nor hit)
// the whole window, no handler takes nothing. Handlers report whether they took the event.
struct Surface {
    std::string name;  // its place in the stacking
    std::function<bool()> open{};
    // Where it lies: presses, the wheel and motion reach its handlers there, and it hides what lies below.
    std::function<Rect()> rect{};
    // A modal surface holds every button press and the wheel, off its rectangle too: nothing below sees them.
    // Motion is hover, not input: it passes a modal surface, so what lies under it keeps its pointer state.
    bool modal = false;
    Keyboard keyboard = Keyboard::Shared;
    // Where it lies when that is not one rectangle (presses, the wheel and motion reach its handlers there);
    // without it, its rectangle (everywhere when modal).
    std::function<bool(int x, int y)> covers{};
    // Where presses, the wheel and motion reach its handlers when that is not where it lies: the controls of a
    // surface that hides nothing below it, such as a strip of tabs or the command line's rows.
    std::function<bool(int x, int y)> hit{};
    // Whether a control of it that lights up under the pointer lies at a window pixel: a motion into or out of
    // one repaints the window. It changes nothing; it is asked while the surface is open.
    std::function<bool(int x, int y)> lit{};
    // The controls of the chrome hold still under the pointer while this is true, as under a modal surface.
    std::function<bool()> stillsChrome{};

    std::function<void()> paint{};
    std::function<bool(const PointerEvent&)> press{};    // buttons 1 to 3
    std::function<bool(const PointerEvent&)> wheel{};    // buttons 4 and 5
    std::function<bool(const PointerEvent&)> release{};  // releases end what a press began: no position
    std::function<bool(int x, int y, unsigned state)> motion{};
    std::function<bool(const KeyEvent&)> key{};  // keys have no position: the rect plays no part
    // The text field it focuses: the field's keys go to it before its own key handler.
    std::function<TextField()> focus{};
    // A field of it is being typed: it keeps its keys under an overlay opened over it.
    std::function<bool()> typing{};
};

// What a pointer motion away from the canvas repaints: the surfaces lit under the pointer, and whether the
// last such motion lit one or changed a highlight, whose light must go.
struct Hover {
    std::vector<std::string_view> lit;  // top first
    bool changed = false;               // the motion itself changed a highlight (a flyout opened, a card)
    bool wasLit = false;
    bool repaints() const { return changed || wasLit || !lit.empty(); }
};

class SurfaceStack {
public:
    // Each part adds its surfaces; until the stacking is given they are neither painted nor walked.
    void add(Surface surface);
    // The stacking, top first: every surface added is named once and every name is a surface added, else it
    // throws std::logic_error.
    void arrange(const std::vector<std::string_view>& topFirst);
    std::size_t size() const { return surfaces_.size(); }
    std::vector<std::string> names() const;  // top first

    // The open surfaces, bottom up.
    void paint() const;
    // Each walk reports whether a surface took the event or a modal one ended it.
    bool press(const PointerEvent& event) const;  // routes buttons 4 and 5 to the wheel handlers
    bool release(const PointerEvent& event) const;
    bool motion(int x, int y, unsigned state) const;
    bool key(const KeyEvent& event) const;

    // The questions the window asks of the list: the focused text field (no text when none); whether a modal
    // surface (or one that holds the chrome still) is up; whether an open surface lies over a window pixel.
    TextField focus() const;
    bool modalOpen() const;
    bool covered(int x, int y) const;
    // The open surfaces a press at a window pixel is offered to, top first: those with a press or wheel
    // handler whose hit area holds it, up to a modal one.
    std::vector<std::string_view> at(int x, int y) const;
    // A pointer motion away from the canvas to a window pixel: what it repaints, remembered for the next one.
    // `changed`: the motion changed a highlight itself.
    Hover hover(int x, int y, bool changed);
    // The pointer went to the canvas, where no highlight is kept: the next hover has none to take away.
    void leaveHover() { hovered_ = false; }

    // The text field keys (the input's): offered a key for the field of the surface it reaches first.
    std::function<bool(const TextField& field, const KeyEvent& event)> fieldKeys;

private:
    template <typename Call>
    bool walk(int x, int y, bool buttons, const Call& call) const;
    bool offerKey(const Surface& s, const KeyEvent& event) const;
    bool typedBelow(std::size_t at, const std::function<bool(const Surface&)>& call) const;

    std::vector<Surface> surfaces_;
    bool arranged_ = false;
    bool hovered_ = false;  // the last hover repainted for a highlight
};

}  // namespace ov::app
