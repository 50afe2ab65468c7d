/*
 * Edits a UTF-8 string that the caller owns, keeping caret, selection and undo history beside it
 * as byte offsets and saved states. Each edit begins with sync, which compares the string with the
 * copy kept from the last edit. insert and erase then save the old state with record, change the
 * text and refresh that copy, while undo moves states between the two stacks.
 */
#include "app/kit/utf8_text_edit.h"

#include <algorithm>

namespace ov::ui_common {
namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The front holds the oldest state and goes first. The byte limit spares the last state, so one
// very large text can still be undone.
void applyLimits(std::deque<Utf8TextEdit::State>& stack) {
    std::size_t bytes = 0;
    for (const Utf8TextEdit::State& s : stack) bytes += s.text.size();
    while (stack.size() > Utf8TextEdit::kHistorySteps || (stack.size() > 1 && bytes > Utf8TextEdit::kHistoryBytes)) {
        bytes -= stack.front().text.size();
        stack.pop_front();
    }
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t value = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        if (length > n - i) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(bytes[i + k]);
            if (!continuation(c)) return false;
            value = (value << 6) | (c & 0x3F);
        }
        // Overlong forms are refused: E0 80 80 decodes to 0, which needs one byte. The last test
        // stops surrogates and F4 90 80 80, which decodes to 0x110000.
        if (length == 3 && value < 0x800) return false;
        if (length == 4 && value <= 0xFFFF) return false;
        if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

void utf8PopBack(std::string& s) {
    if (s.empty()) return;
    std::size_t p = s.size() - 1;
    while (p > 0 && continuation(static_cast<unsigned char>(s[p]))) --p;
    s.resize(p);
}

// A difference means the text was changed outside these methods, so the old offsets and states no
// longer belong to it.
void Utf8TextEdit::sync(const std::string& text) {
    if (text == lastText) return;
    lastText = text;
    caret = anchor = text.size();
    undoStack.clear();
    redoStack.clear();
}

void Utf8TextEdit::record(const std::string& text) {
    undoStack.push_back(State{text, caret, anchor});
    redoStack.clear();
    applyLimits(undoStack);
}

void Utf8TextEdit::insert(std::string& text, std::string_view input, std::size_t limit) {
    sync(text);
    if (!input.empty() && !isValidUtf8(input)) return;
    if (input.size() > limit) return;
    // Offsets set from outside may lie past a text that shrank; they are clamped, never trusted.
    const std::size_t lo = std::min({caret, anchor, text.size()});
    const std::size_t hi = std::min(std::max(caret, anchor), text.size());
    const std::size_t kept = text.size() - (hi - lo);
    // The first test keeps limit - kept from wrapping below zero. With 10 bytes, 4 of them
    // selected, and a limit of 12, kept is 6 and up to 6 bytes fit; longer input is refused whole.
    if (kept > limit || input.size() > limit - kept) return;
    // Empty input with a selection goes on and deletes it; with none, no undo step is recorded.
    if (lo == hi && input.empty()) return;
    record(text);
    text.replace(lo, hi - lo, input);
    caret = anchor = lo + input.size();
    lastText = text;
}

void Utf8TextEdit::erase(std::string& text, bool forward) {
    sync(text);
    const std::size_t n = text.size();
    std::size_t lo = std::min({caret, anchor, n});
    std::size_t hi = std::min(std::max(caret, anchor), n);
    if (lo == hi) {
        const std::size_t p = std::min(caret, n);
        if (forward) {
            if (p >= n) return;
            std::size_t q = p + 1;
            while (q < n && continuation(static_cast<unsigned char>(text[q]))) ++q;
            hi = q;
        } else {
            // Leaving before record means a key press at the edge of the text adds no undo step
            // and keeps the redo states.
            if (p == 0) return;
            std::size_t q = p - 1;
            while (q > 0 && continuation(static_cast<unsigned char>(text[q]))) --q;
            lo = q;
        }
    }
    record(text);
    text.erase(lo, hi - lo);
    caret = anchor = lo;
    lastText = text;
}

void Utf8TextEdit::undo(std::string& text, bool redo) {
    sync(text);
    std::deque<State>& source = redo ? redoStack : undoStack;
    std::deque<State>& target = redo ? undoStack : redoStack;
    if (source.empty()) return;
    target.push_back(State{text, caret, anchor});
    // Only the target is trimmed, so the state about to be taken from source is unaffected.
    applyLimits(target);
    State back = std::move(source.back());
    source.pop_back();
    text = std::move(back.text);
    caret = back.caret;
    anchor = back.anchor;
    lastText = text;
}

}  // namespace ov::ui_common
