/*
 * Turns a command line into a WordCall and finds the row that handles its first word. Words are
 * looked up in upper case, while args keeps the line's own spelling for values such as names. The
 * Host helpers end a command by setting the status text, clearing the command line or redrawing.
 */
#include "app/kit/word_table.h"

#include "app/kit/host.h"

#include <algorithm>
#include <stdexcept>

#include "core/commands/command_parser.h"
#include "core/geometry/ascii_text.h"

namespace ov::app {

WordCall WordCall::of(std::string line, bool typed) {
    WordCall call;
    call.upper = ov::upperAscii(line);
    call.words = ov::CommandParser::split(line);
    call.tokens = ov::CommandParser::split(call.upper);
    // Moved last, because the lines above still read it.
    call.line = std::move(line);
    call.typed = typed;
    return call;
}

const std::string& WordCall::first() const {
    static const std::string none;
    return tokens.empty() ? none : tokens.front();
}

std::vector<std::string> WordCall::args() const {
    return words.empty() ? std::vector<std::string>{} : std::vector<std::string>(words.begin() + 1, words.end());
}

std::vector<std::string> WordCall::upperArgs() const {
    return tokens.empty() ? std::vector<std::string>{} : std::vector<std::string>(tokens.begin() + 1, tokens.end());
}

// Checks the word and its aliases against the table and each other before storing anything, so a
// throw leaves the table unchanged.
void WordTable::add(WordRow row) {
    std::vector<std::string> names = row.aliases;
    names.push_back(row.word);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].empty() || byWord_.count(names[i]) ||
            std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), names[i]) !=
                names.begin() + static_cast<std::ptrdiff_t>(i))
            throw std::logic_error("window word registered twice or empty: " + names[i]);
    // The size before push_back is the new row's index.
    for (const std::string& name : names) byWord_.emplace(name, rows_.size());
    rows_.push_back(std::move(row));
}

const WordRow* WordTable::find(std::string_view word) const {
    const auto it = byWord_.find(std::string(word));
    return it == byWord_.end() ? nullptr : &rows_[it->second];
}

bool WordTable::takesArguments(std::string_view word) const {
    const WordRow* row = find(word);
    return row && row->takesArguments;
}

// False covers an unknown word, a row without a handler and a handler that declined.
bool WordTable::dispatch(const WordCall& call) const {
    const WordRow* row = find(call.first());
    return row && row->handler && row->handler(call);
}

std::vector<std::string> WordTable::indexedWords() const {
    std::vector<std::string> out;
    for (const WordRow& row : rows_)
        if (row.indexed) out.push_back(row.word);
    return out;
}

void Host::lineReport(std::string text) {
    words.clearCommandLine();
    statusText = std::move(text);
    draw(false);
}

// The returned handler keeps this, so the Host must outlive it. A declined call leaves the command
// line as it was.
WordHandler Host::statusWord(WordHandler body) {
    return [this, body = std::move(body)](const WordCall& call) {
        if (!body(call)) return false;
        if (call.typed) {
            words.clearCommandLine();
            draw(false);
        }
        return true;
    };
}

}  // namespace ov::app
