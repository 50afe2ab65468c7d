#pragma once
// The window's own words: one row per word, registered by the part that owns it. The command line looks the
// first word of a submitted line up here, a control looks its id up here, and the command index lists the rows
// that carry an index text.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ov::app {

// One submitted line or control id on its way to a row.
struct WordCall {
    // The line as typed (after alias expansion), or a control's id.
    std::string line;
    // line upper-cased (a-z), and its words split as the command parser splits them: as typed and upper-cased.
    std::string upper;
    std::vector<std::string> words;
    std::vector<std::string> tokens;
    // From the command line (true) or from a control (false): only a typed line clears the command line.
    bool typed = true;

    static WordCall of(std::string line, bool typed);
    const std::string& first() const;
    // The words after the first, as typed and upper-cased.
    std::vector<std::string> args() const;
    std::vector<std::string> upperArgs() const;
};

using WordHandler = std::function<bool(const WordCall&)>;

struct WordRow {
    std::string word;
    std::vector<std::string> aliases;
    // The command index lists the word (its aliases and a control's own ids are never listed).
    bool indexed = false;
    // A control naming the word runs it as a chosen command: refused while a command or a typed path waits
    // for input. Otherwise a control runs the row at once.
    bool needsIdle = false;
    // True when the line was the row's and is done; false hands the line on to the command runtime.
    WordHandler handler;
    // The word and its aliases take arguments on their line and never prompt for them: Space after the word
    // types the blank before its arguments instead of submitting it.
    bool takesArguments = false;
};

class WordTable {
public:
    // A word or alias already taken is a programming error: it throws std::logic_error.
    void add(WordRow row);
    void add(std::string word, std::vector<std::string> aliases, bool indexed, bool needsIdle, WordHandler handler,
             bool takesArguments = false) {
        add(WordRow{std::move(word), std::move(aliases), indexed, needsIdle, std::move(handler), takesArguments});
    }
    // The row whose word or alias is exactly word (upper case); null when none.
    const WordRow* find(std::string_view word) const;
    // Whether the row of this word (upper case) takes arguments on its line.
    bool takesArguments(std::string_view word) const;
    // The row for the call's first word, when its handler took the call.
    bool dispatch(const WordCall& call) const;
    const std::vector<WordRow>& rows() const { return rows_; }
    // The command line's text cleared, as a typed word or a file action does it: the part that owns the
    // command line gives the step at wiring (nothing happens before).
    void onClearCommandLine(std::function<void()> step) { clearStep_ = std::move(step); }
    void clearCommandLine() const {
        if (clearStep_) clearStep_();
    }

    // The indexed words in registration order.
    std::vector<std::string> indexedWords() const;

private:
    std::vector<WordRow> rows_;
    std::unordered_map<std::string, std::size_t> byWord_;
    std::function<void()> clearStep_;
};

}  // namespace ov::app
