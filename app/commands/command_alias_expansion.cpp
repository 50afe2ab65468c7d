/*
 * Swaps a typed alias at the start of a line for its full command and leaves the rest of the line
 * untouched.
 */
#include "app/commands/command_alias_expansion.h"

#include "core/commands/command_aliases.h"

namespace ov {
namespace {

bool white(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

std::string expandCommandAlias(std::string_view line) {
    std::size_t begin = 0;
    while (begin < line.size() && white(line[begin])) ++begin;
    if (begin == line.size()) return std::string(line);
    std::size_t end = begin;
    while (end < line.size() && !white(line[end])) ++end;
    std::string word(line.substr(begin, end - begin));
    // Only ASCII letters are raised, so the match ignores case without depending on the locale.
    for (char& c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const CommandAlias& pair : kCommandAliases) {
        if (pair.alias != word) continue;
        // A word that maps to itself keeps its typed case.
        if (pair.command == word) return std::string(line);
        std::string out(line.substr(0, begin));
        out += pair.command;
        out += line.substr(end);
        return out;
    }
    return std::string(line);
}

}  // namespace ov
