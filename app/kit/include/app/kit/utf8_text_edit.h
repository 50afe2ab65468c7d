#pragma once
// The editing state of one text field of the GUI over a text the field's owner keeps: a caret, a selection
// anchor and bounded undo and redo histories. Offsets are byte offsets that the operations keep on UTF-8
// character boundaries; input that is not valid UTF-8 is refused whole. UI thread only.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace ov::ui_common {

struct Utf8TextEdit {
    struct State {
        std::string text;
        std::size_t caret = 0;
        std::size_t anchor = 0;
    };

    // Each history stack keeps at most this many states, and more than one state only while their texts
    // total at most kHistoryBytes; the oldest go first.
    static constexpr std::size_t kHistorySteps = 64;
    static constexpr std::size_t kHistoryBytes = 4u << 20;

    std::string lastText;  // the text as this state last saw or produced it
    std::size_t caret = 0;
    std::size_t anchor = 0;  // the other end of the selection; equal to caret when nothing is selected
    std::deque<State> undoStack;
    std::deque<State> redoStack;

    // A text changed outside the editor ends the history and puts the caret at its end.
    void sync(const std::string& text);
    // Pushes the state before an edit; a new edit drops what was undone.
    void record(const std::string& text);
    // Replaces the selection (or inserts at the caret) when the input is valid UTF-8 and the result keeps
    // within limit bytes; otherwise nothing changes.
    void insert(std::string& text, std::string_view input, std::size_t limit);
    // Deletes the selection, else the character before (backspace) or after (forward) the caret.
    void erase(std::string& text, bool forward);
    // One step back through the undo history, or forward through the redo history.
    void undo(std::string& text, bool redo);
};

// True when every byte sequence is a shortest-form UTF-8 character of at most U+10FFFF that is not a
// surrogate.
bool isValidUtf8(std::string_view bytes);

// Removes the last UTF-8 character (the whole string when it holds only continuation bytes).
void utf8PopBack(std::string& s);

}  // namespace ov::ui_common
