#pragma once
// The rules of keyboard and pointer input that do not need X11: key symbols, modifiers, the thresholds of
// clicks, double presses, pans and selection windows, caret movement in a text field and the status texts
// built from them. The App's handlers call these; tests check them as tables.

#include <cstdint>
#include <string>

#include "app/kit/utf8_text_edit.h"

namespace ov::linux_ui::input {

// X key symbols the handlers compare against.
constexpr std::uint64_t kBackSpace = 0xFF08, kTab = 0xFF09, kIsoLeftTab = 0xFE20, kReturn = 0xFF0D, kKpEnter = 0xFF8D,
                        kEscape = 0xFF1B, kHome = 0xFF50, kLeft = 0xFF51, kUp = 0xFF52, kRight = 0xFF53, kDown = 0xFF54,
                        kPageUp = 0xFF55, kPageDown = 0xFF56, kEnd = 0xFF57, kDelete = 0xFFFF, kF1 = 0xFFBE,
                        kF12 = 0xFFC9, kKpAdd = 0xFFAB, kKpSubtract = 0xFFAD;

struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
};

// Shift is bit 0, Control bit 2, Alt (the first modifier) bit 3; Caps Lock and the rest are ignored.
Modifiers modifiersOf(unsigned state);
// Return and KP_Enter are one key.
inline bool isEnter(std::uint64_t sym) { return (sym & ~std::uint64_t{0x80}) == kReturn; }
inline bool isFunctionKey(std::uint64_t sym) { return sym >= kF1 && sym <= kF12; }
// 1 for F1 .. 12 for F12, 0 for any other key.
inline int functionNumber(std::uint64_t sym) { return isFunctionKey(sym) ? static_cast<int>(sym - kF1) + 1 : 0; }
// 'a' and 'A' compare equal.
inline std::uint64_t letterOf(std::uint64_t sym) { return sym & ~std::uint64_t{0x20}; }

// Whether a repeated press (the key still down) reaches the key handler: Return, function keys, Ctrl
// chords and the Space shortcut of an empty command line do not repeat.
bool repeatReachesHandler(std::uint64_t sym, bool control, bool commandTextEmpty, int inputRole);

// Double presses: the earlier press at most 350 ms before (and not after) this one, at most 6 pixels away
// in x and y.
bool isDoublePress(std::int64_t elapsedMs, int dx, int dy);
// A right-button pan moves once the pointer is more than 35 squared pixels from the press.
inline bool rightPanMoved(int dx, int dy) { return dx * dx + dy * dy > 35; }
// The wheel's step: 1 towards the screen top (button 4), -1 down.
inline int wheelDirection(bool up) { return up ? 1 : -1; }
// A selection window shorter than 4 pixels is a click.
inline bool selectionDragIsClick(int dx, int dy) { return dx * dx + dy * dy < 16; }
// Dragged leftwards: a crossing selection; otherwise a window.
inline bool crossingSelection(int startX, int endX) { return endX < startX; }
// Selection combine mode at a press: 2 remove with Shift, 1 add with Ctrl, 0 replace.
inline int combineModeOf(const Modifiers& m) { return m.shift ? 2 : m.control ? 1 : 0; }

// "OSNAP MID ON (Alt+2)": the object-snap mode of Alt+digit (1 END ... 6 TAN) and whether it is now on.
std::string osnapKeyStatus(int digit, bool on);

// Left, Right, Home and End in a text field; false for any other key. Ctrl moves by words (Left and Right)
// or to the text's ends (Home and End); Shift keeps the anchor so the selection grows.
bool moveCaret(const std::string& text, ov::ui_common::Utf8TextEdit& edit, std::uint64_t sym, bool shift, bool control);

}  // namespace ov::linux_ui::input
