/*
 * Turns raw key and pointer values into input decisions: which repeats count, what is a double
 * press, where a caret key lands. The byte helpers walk UTF-8 text by whole characters and
 * moveCaret builds its arrow moves on them; the other functions are independent, and none keeps
 * state between calls.
 */
#include "app/kit/input_rules.h"

#include <algorithm>
#include <cstdlib>

namespace ov::linux_ui::input {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Backs over continuation bytes to a lead byte: from offset 3 in "aé" it returns 1, not 2.
std::size_t stepLeft(const std::string& text, std::size_t p) {
    if (p == 0) return 0;
    --p;
    while (p > 0 && continuation(text[p])) --p;
    return p;
}

std::size_t stepRight(const std::string& text, std::size_t p) {
    if (p >= text.size()) return text.size();
    ++p;
    while (p < text.size() && continuation(text[p])) ++p;
    return p;
}

bool wordStop(const std::string& text, std::size_t p) { return p >= text.size() || text[p] == ' ' || text[p] == '\n'; }

}  // namespace

Modifiers modifiersOf(unsigned state) { return {(state & 1u) != 0, (state & 4u) != 0, (state & 8u) != 0}; }

bool repeatReachesHandler(std::uint64_t sym, bool control, bool commandTextEmpty, int inputRole) {
    if (isEnter(sym) || isFunctionKey(sym) || control) return false;
    // A held space is dropped while the command text is empty, unless the role is 2.
    return !(sym == 0x20 && commandTextEmpty && inputRole != 2);
}

bool isDoublePress(std::int64_t elapsedMs, int dx, int dy) {
    return elapsedMs >= 0 && elapsedMs <= 350 && std::abs(dx) <= 6 && std::abs(dy) <= 6;
}

std::string osnapKeyStatus(int digit, bool on) {
    static const char* const kModes[] = {"END", "MID", "INT", "CEN", "PERP", "TAN"};
    if (digit < 1 || digit > 6) return std::string();
    return std::string("OSNAP ") + kModes[digit - 1] + (on ? " ON" : " OFF") + " (Alt+" + std::to_string(digit) + ")";
}

bool moveCaret(const std::string& text, ov::ui_common::Utf8TextEdit& edit, std::uint64_t sym, bool shift,
               bool control) {
    const std::size_t n = text.size();
    // The text may be shorter than when these offsets were set, and the searches below index it.
    edit.caret = std::min(edit.caret, n);
    edit.anchor = std::min(edit.anchor, n);
    if (sym == kLeft || sym == kRight) {
        const bool right = sym == kRight;
        if (!shift && edit.anchor != edit.caret) {
            // An existing selection collapses to the end the arrow points at.
            edit.caret = edit.anchor = right ? std::max(edit.caret, edit.anchor) : std::min(edit.caret, edit.anchor);
            return true;
        }
        std::size_t p = right ? stepRight(text, edit.caret) : stepLeft(text, edit.caret);
        // The first step is unconditional, so a caret already on a stop gets away from it. In "ab
        // cd", Ctrl+Left from 5 and Ctrl+Right from 0 both end at 2, before the space.
        if (control)
            while (p > 0 && p < n && !wordStop(text, p)) p = right ? stepRight(text, p) : stepLeft(text, p);
        edit.caret = p;
        if (!shift) edit.anchor = p;
        return true;
    }
    if (sym == kHome || sym == kEnd) {
        std::size_t p = 0;
        if (control) {
            p = sym == kHome ? 0 : n;
        } else if (sym == kHome) {
            // Searching from caret - 1 skips a newline at the caret, which ends the current line;
            // at 0 that subtraction would wrap and search the whole text.
            const std::size_t feed = edit.caret == 0 ? std::string::npos : text.rfind('\n', edit.caret - 1);
            p = feed == std::string::npos ? 0 : feed + 1;
        } else {
            const std::size_t feed = text.find('\n', edit.caret);
            p = feed == std::string::npos ? n : feed;
        }
        edit.caret = p;
        if (!shift) edit.anchor = p;
        return true;
    }
    return false;
}

}  // namespace ov::linux_ui::input
