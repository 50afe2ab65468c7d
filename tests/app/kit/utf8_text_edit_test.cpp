// The UTF-8 edit buffer of every text field: never splits a character, refuses malformed input whole, keeps
// bounded undo and redo histories; checked case by case and against a reference model on code points.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "app/kit/utf8_text_edit.h"

namespace ov::ui_common {
namespace {

constexpr std::size_t kMiB = 1u << 20;

TEST(Utf8TextEdit, InputIsAcceptedOnlyWhenItIsShortestFormUtf8) {
    struct Case {
        std::string bytes;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"\xC3\xA9", true},           // é
        {"\xE2\x82\xAC", true},       // €
        {"\xF0\x9F\x98\x80", true},   // U+1F600
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xEF\xBF\xBF", true},       // U+FFFF
        {"\xC3", false},              // lead byte alone
        {"\xA9", false},              // continuation byte alone
        {"\xC0\x80", false},          // overlong NUL
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x80\x80", false},      // overlong three-byte
        {"\xE0\x9F\xBF", false},      // overlong just below U+0800
        {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xED\xBF\xBF", false},      // surrogate U+DFFF
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},  // lead byte beyond the range
        {"\xFF", false},
        {"ab\xE2\x82", false},           // truncated at the end
        {"\xE2\x28\xA1", false},         // a continuation replaced by ASCII
        {std::string("a\0b", 3), true},  // NUL is a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Utf8TextEdit edit;
        std::string text = "xy";
        edit.sync(text);
        edit.caret = edit.anchor = 1;
        edit.insert(text, c.bytes, 1024);
        if (c.accepted) {
            EXPECT_EQ(text, "x" + c.bytes + "y");
            EXPECT_EQ(edit.caret, 1 + c.bytes.size());
            EXPECT_EQ(edit.undoStack.size(), 1u);
        } else {
            EXPECT_EQ(text, "xy");
            EXPECT_EQ(edit.caret, 1u);
            EXPECT_EQ(edit.anchor, 1u);
            EXPECT_TRUE(edit.undoStack.empty());
        }
    }
}

TEST(Utf8TextEdit, TheByteLimitCountsTheResultWithTheSelectionReplaced) {
    Utf8TextEdit edit;
    std::string text = "abc";
    edit.sync(text);
    edit.anchor = 1;
    edit.caret = 2;
    edit.insert(text, "XY", 3);  // 3 - 1 + 2 = 4 bytes
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(edit.undoStack.empty());
    edit.insert(text, "X", 3);  // 3 - 1 + 1 = 3 bytes
    EXPECT_EQ(text, "aXc");
    EXPECT_EQ(edit.caret, 2u);
    EXPECT_EQ(edit.anchor, 2u);
    // Input longer than the limit is refused even where it would replace more.
    edit.anchor = 0;
    edit.caret = 3;
    edit.insert(text, "1234", 3);
    EXPECT_EQ(text, "aXc");
    // An empty insertion deletes a selection as one step, and is no step without one.
    edit.insert(text, "", 3);
    EXPECT_EQ(text, "");
    EXPECT_EQ(edit.undoStack.size(), 2u);
    edit.insert(text, "", 3);
    EXPECT_EQ(edit.undoStack.size(), 2u);
}

TEST(Utf8TextEdit, EraseTakesWholeCharactersInBothDirections) {
    const std::string euro = "\xE2\x82\xAC";
    Utf8TextEdit edit;
    std::string text = "a" + euro + "b";
    edit.sync(text);
    edit.caret = edit.anchor = 4;  // after the euro sign
    edit.erase(text, false);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(edit.caret, 1u);
    text = "a" + euro + "b";
    edit.sync(text);
    edit.caret = edit.anchor = 1;  // before it
    edit.erase(text, true);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(edit.caret, 1u);
    // Nothing to delete: no step.
    const std::size_t steps = edit.undoStack.size();
    edit.caret = edit.anchor = 0;
    edit.erase(text, false);
    edit.caret = edit.anchor = 2;
    edit.erase(text, true);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(edit.undoStack.size(), steps);
}

TEST(Utf8TextEdit, UndoAndRedoAreMirrorImagesAndANewEditEndsRedo) {
    Utf8TextEdit edit;
    std::string text;
    for (const char* c : {"a", "\xC3\xA9", "c"}) edit.insert(text, c, 100);
    EXPECT_EQ(text,
              "a\xC3\xA9"
              "c");
    for (int i = 0; i < 3; ++i) edit.undo(text, false);
    EXPECT_EQ(text, "");
    edit.undo(text, false);  // nothing left
    EXPECT_EQ(text, "");
    EXPECT_EQ(edit.redoStack.size(), 3u);
    for (int i = 0; i < 3; ++i) edit.undo(text, true);
    EXPECT_EQ(text,
              "a\xC3\xA9"
              "c");
    EXPECT_EQ(edit.caret, 4u);
    edit.undo(text, false);
    edit.insert(text, "z", 100);
    EXPECT_TRUE(edit.redoStack.empty());
    EXPECT_EQ(text, "a\xC3\xA9z");
}

TEST(Utf8TextEdit, AnOutsideChangeStartsAFreshHistoryWithTheCaretAtTheEnd) {
    Utf8TextEdit edit;
    std::string text;
    edit.insert(text, "LINE", 100);
    edit.insert(text, " 1", 100);
    text = "CIRCLE";  // the owner replaced the text
    edit.insert(text, "!", 100);
    EXPECT_EQ(text, "CIRCLE!");
    EXPECT_EQ(edit.undoStack.size(), 1u);
    edit.undo(text, false);
    EXPECT_EQ(text, "CIRCLE");
    edit.undo(text, false);
    EXPECT_EQ(text, "CIRCLE");
}

TEST(Utf8TextEdit, HistoryKeepsAtMost64Steps) {
    Utf8TextEdit edit;
    std::string text;
    for (int i = 0; i < 64; ++i) edit.insert(text, "x", 1000);
    EXPECT_EQ(edit.undoStack.size(), 64u);
    EXPECT_EQ(edit.undoStack.front().text, "");
    edit.insert(text, "x", 1000);
    EXPECT_EQ(edit.undoStack.size(), 64u);
    EXPECT_EQ(edit.undoStack.front().text, "x");  // the oldest went
    for (int i = 0; i < 70; ++i) edit.undo(text, false);
    EXPECT_EQ(text, "x");
    EXPECT_EQ(edit.redoStack.size(), 64u);
}

TEST(Utf8TextEdit, HistoryKeepsAtMost4MiBOfTextAboveOneStep) {
    // Two states of a + (a + k) bytes: exactly 4 MiB stays, one byte more drops the older state.
    for (const std::size_t k : {std::size_t{2}, std::size_t{3}}) {
        SCOPED_TRACE(k);
        Utf8TextEdit edit;
        std::string text(2 * kMiB - 1, 'a');
        edit.sync(text);
        edit.insert(text, std::string(k, 'b'), 8 * kMiB);
        edit.insert(text, "c", 8 * kMiB);
        EXPECT_EQ(edit.undoStack.size(), k == 2 ? 2u : 1u);
        EXPECT_EQ(edit.undoStack.back().text.size(), 2 * kMiB - 1 + k);
    }
    // States of 3 MiB: only the newest fits; a single 5 MiB state stays.
    Utf8TextEdit edit;
    std::string text(3 * kMiB, 'a');
    edit.sync(text);
    edit.erase(text, false);
    edit.insert(text, "b", 8 * kMiB);
    edit.insert(text, "c", 8 * kMiB);
    EXPECT_EQ(edit.undoStack.size(), 1u);
    text.assign(5 * kMiB, 'z');
    edit.insert(text, "!", 8 * kMiB);
    ASSERT_EQ(edit.undoStack.size(), 1u);
    EXPECT_EQ(edit.undoStack.back().text.size(), 5 * kMiB);
    // Redo takes the same limits: undoing moves the 5 MiB state over, and it stays alone there.
    edit.undo(text, false);
    EXPECT_EQ(edit.redoStack.size(), 1u);
}

TEST(Utf8PopBack, RemovesOneWholeCharacter) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases{
        {"", ""},         {"ab", "a"}, {"a\xC3\xA9", "a"}, {"\xF0\x9F\x98\x80", ""},
        {"\x80\x80", ""},  // only continuation bytes
        {"a\xC3", "a"},    // a lone lead byte is one character
        {"ab\x80", "a"},   // a stray continuation byte joins the byte before it
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        utf8PopBack(s);
        EXPECT_EQ(s, c.out) << testing::PrintToString(c.in);
    }
}

// ---- The editor against a reference model on code points with its own history.

std::string encode(const std::u32string& text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct Model {
    struct State {
        std::u32string text;
        std::size_t caret = 0, anchor = 0;
    };
    std::u32string text;
    std::size_t caret = 0, anchor = 0;  // in code points
    std::deque<State> undo, redo;
    std::size_t stepDrops = 0, byteDrops = 0;  // states dropped by each bound

    void limit(std::deque<State>& stack) {
        auto bytes = [&] {
            std::size_t sum = 0;
            for (const State& s : stack) sum += encode(s.text).size();
            return sum;
        };
        while (stack.size() > 64 || (stack.size() > 1 && bytes() > 4 * kMiB)) {
            ++(stack.size() > 64 ? stepDrops : byteDrops);
            stack.pop_front();
        }
    }
    void record() {
        undo.push_back({text, caret, anchor});
        redo.clear();
        limit(undo);
    }
    void insert(const std::u32string& input, bool valid, std::size_t inputBytes, std::size_t byteLimit) {
        if (!valid || inputBytes > byteLimit) return;
        const std::size_t lo = std::min(caret, anchor), hi = std::max(caret, anchor);
        const std::size_t after = encode(text).size() - encode(text.substr(lo, hi - lo)).size() + inputBytes;
        if (after > byteLimit || (lo == hi && input.empty())) return;
        record();
        text.replace(lo, hi - lo, input);
        caret = anchor = lo + input.size();
    }
    void erase(bool forward) {
        std::size_t lo = std::min(caret, anchor), hi = std::max(caret, anchor);
        if (lo == hi) {
            if (forward && caret >= text.size()) return;
            if (!forward && caret == 0) return;
            if (forward)
                ++hi;
            else
                --lo;
        }
        record();
        text.erase(lo, hi - lo);
        caret = anchor = lo;
    }
    void step(bool forward) {
        std::deque<State>& source = forward ? redo : undo;
        std::deque<State>& target = forward ? undo : redo;
        if (source.empty()) return;
        target.push_back({text, caret, anchor});
        limit(target);
        text = source.back().text;
        caret = source.back().caret;
        anchor = source.back().anchor;
        source.pop_back();
    }
    std::size_t bytesBefore(std::size_t index) const { return encode(text.substr(0, index)).size(); }
};

char32_t randomCodePoint(std::mt19937& rng) {
    switch (rng() % 4) {
        case 0: return 0x20 + rng() % 0x5F;
        case 1: return 0x80 + rng() % (0x800 - 0x80);
        case 2: {
            char32_t c = 0x800 + rng() % (0x10000 - 0x800);
            return c >= 0xD800 && c <= 0xDFFF ? c - 0x800 : c;  // never a surrogate
        }
        default: return 0x10000 + rng() % (0x110000 - 0x10000);
    }
}

// A byte sequence that no valid input may contain, of the kinds the validator must refuse.
std::string malformed(std::mt19937& rng) {
    switch (rng() % 8) {
        case 0: return std::string(1, static_cast<char>(0x80 + rng() % 0x40));  // stray continuation
        case 1: return std::string(1, static_cast<char>(0xC2 + rng() % 0x1E));  // truncated two-byte
        case 2: return std::string{static_cast<char>(0xC0 + rng() % 2), static_cast<char>(0x80 + rng() % 0x40)};
        case 3: return std::string{'\xED', static_cast<char>(0xA0 + rng() % 0x20), '\x80'};  // surrogate
        case 4: return std::string{'\xE0', static_cast<char>(0x80 + rng() % 0x20), '\x80'};  // overlong
        case 5: return std::string{'\xF0', static_cast<char>(0x80 + rng() % 0x10), '\x80', '\x80'};
        case 6: return std::string{'\xF4', static_cast<char>(0x90 + rng() % 0x30), '\x80', '\x80'};  // > U+10FFFF
        default: return std::string(1, static_cast<char>(0xF5 + rng() % 0x0B));
    }
}

TEST(Utf8TextEditModel, RandomEditingAgreesWithTheCodePointModel) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Utf8TextEdit edit;
        Model model;
        std::string text;
        for (int op = 0; op < 600; ++op) {
            const unsigned kind = rng() % 100;
            if (kind < 40) {
                std::u32string input;
                const std::size_t length = rng() % 4;
                for (std::size_t i = 0; i < length; ++i) input += randomCodePoint(rng);
                std::string bytes = encode(input);
                const bool valid = rng() % 4 != 0;
                if (!valid) bytes.insert(rng() % (bytes.size() + 1), malformed(rng));
                // Limits around the current size, so refusals and acceptances both happen at the bound.
                const std::size_t n = text.size();
                const std::size_t limit = rng() % 3 == 0 ? (n + rng() % 9 > 4 ? n + rng() % 9 - 4 : 0) : 4096;
                edit.insert(text, bytes, limit);
                model.insert(input, valid, bytes.size(), limit);
            } else if (kind < 60) {
                const bool forward = rng() % 2 == 0;
                edit.erase(text, forward);
                model.erase(forward);
            } else if (kind < 80) {
                const bool redo = rng() % 3 == 0;
                edit.undo(text, redo);
                model.step(redo);
            } else {
                // The key handler moves the caret and the selection on character boundaries.
                model.caret = rng() % (model.text.size() + 1);
                model.anchor = rng() % 2 ? model.caret : rng() % (model.text.size() + 1);
                edit.caret = model.bytesBefore(model.caret);
                edit.anchor = model.bytesBefore(model.anchor);
            }
            ASSERT_EQ(text, encode(model.text)) << "op " << op;
            ASSERT_EQ(edit.caret, model.bytesBefore(model.caret)) << "op " << op;
            ASSERT_EQ(edit.anchor, model.bytesBefore(model.anchor)) << "op " << op;
            ASSERT_EQ(edit.undoStack.size(), model.undo.size()) << "op " << op;
            ASSERT_EQ(edit.redoStack.size(), model.redo.size()) << "op " << op;
            ASSERT_TRUE(isValidUtf8(text));
        }
        EXPECT_GT(model.stepDrops, 0u);
    }
}

// Long texts so the 4 MiB bound, not the 64 steps, decides what the histories keep.
TEST(Utf8TextEditModel, HistoryByteBoundAgreesWithTheModel) {
    std::mt19937 rng(7);
    Utf8TextEdit edit;
    Model model;
    std::u32string start(600'000, U'\uAC00');  // 1.8 MB of Hangul
    model.text = start;
    std::string text = encode(start);
    edit.sync(text);
    model.caret = model.anchor = model.text.size();
    for (int op = 0; op < 60; ++op) {
        const unsigned kind = rng() % 3;
        if (kind == 0) {
            std::u32string input(static_cast<std::size_t>(rng() % 50'000), randomCodePoint(rng));
            const std::string bytes = encode(input);
            edit.insert(text, bytes, 3 * kMiB);
            model.insert(input, true, bytes.size(), 3 * kMiB);
        } else if (kind == 1) {
            model.caret = rng() % (model.text.size() + 1);
            model.anchor = rng() % (model.text.size() + 1);
            edit.caret = model.bytesBefore(model.caret);
            edit.anchor = model.bytesBefore(model.anchor);
            edit.erase(text, false);
            model.erase(false);
        } else {
            const bool redo = rng() % 2 == 0;
            edit.undo(text, redo);
            model.step(redo);
        }
        ASSERT_EQ(text, encode(model.text)) << "op " << op;
        ASSERT_EQ(edit.undoStack.size(), model.undo.size()) << "op " << op;
        ASSERT_EQ(edit.redoStack.size(), model.redo.size()) << "op " << op;
    }
    EXPECT_GT(model.byteDrops, 0u);
}

}  // namespace
}  // namespace ov::ui_common
