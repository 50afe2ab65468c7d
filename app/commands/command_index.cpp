#include "app/commands/command_index.h"

#include <algorithm>
#include <climits>
#include <map>

#include "core/commands/command_aliases.h"
#include "core/commands/command_parser.h"
#include "core/geometry/ascii_text.h"

namespace ov::ui_common {

namespace {

constexpr int kNoMatch = INT_MAX;

bool isBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string firstWordUpper(const std::string& text) {
    std::size_t end = 0;
    while (end < text.size() && !isBlank(text[end])) ++end;
    return ov::upperAscii(text.substr(0, end));
}

struct IndexRow {
    std::string command;
    std::vector<std::string> aliases;
};

// The built-in index, sorted by command; built once.
const std::vector<IndexRow>& indexRows() {
    static const std::vector<IndexRow> rows = [] {
        std::map<std::string, std::vector<std::string>> aliases;
        for (const ov::CommandAlias& pair : ov::kCommandAliases)
            aliases[std::string(pair.command)].emplace_back(pair.alias);
        std::vector<IndexRow> out;
        for (std::string& word : compiledIndexedCommands()) {
            IndexRow row;
            const auto it = aliases.find(word);
            if (it != aliases.end()) row.aliases = it->second;
            row.command = std::move(word);
            out.push_back(std::move(row));
        }
        std::sort(out.begin(), out.end(), [](const IndexRow& a, const IndexRow& b) { return a.command < b.command; });
        return out;
    }();
    return rows;
}

// The edit distance where only a distance of at most two counts, else 3: strings whose lengths differ by more
// than two are never that near, which spares a long pasted word the full distance to every command.
int nearDistance(std::string_view a, std::string_view b) {
    const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    return gap > 2 ? 3 : std::min(editDistance(a, b), 3);
}

// The alias rules shared by the index's aliases and the alias table's.
void scoreAlias(const std::string& q, const std::string& alias, int& score) {
    if (alias == q) {
        score = std::min(score, -50);
    } else if (alias.size() > q.size() && alias.compare(0, q.size(), q) == 0) {
        score = std::min(score, static_cast<int>(alias.size() - q.size()) + 40);
    } else {
        const int d = nearDistance(q, alias);
        if (d <= 2) score = std::min(score, static_cast<int>(alias.size()) + 180 + 20 * d);
    }
}

}  // namespace

std::vector<std::string> compiledIndexedCommands() {
    std::vector<std::string> out;
    auto take = [&out](std::string_view word) {
        const std::string upper = ov::upperAscii(std::string(word));
        if (upper.empty() || upper[0] == '$') return;
        if (std::find(out.begin(), out.end(), upper) == out.end()) out.push_back(upper);
    };
    for (const std::string_view w : ov::kRuntimeCommands) take(w);
    for (const std::string_view w : kToolCardCommandWords) take(w);
    for (const std::string_view w : kShellInputCommands) take(w);
    return out;
}

int editDistance(std::string_view a, std::string_view b) {
    std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

std::vector<CommandSuggestion> commandSuggestions(std::string text, std::size_t limit) {
    std::vector<CommandSuggestion> result;
    const std::string q = firstWordUpper(text);
    if (q.empty() || limit == 0) return result;
    const std::string typedCanonical = ov::CommandParser::canonicalCommand(q);
    std::vector<CommandSuggestion> candidates;
    for (const IndexRow& row : indexRows()) {
        const std::string& c = row.command;
        int score = kNoMatch;
        if (c.size() >= q.size() && c.compare(0, q.size(), q) == 0) {
            score = static_cast<int>(c.size() - q.size());
        } else if (const std::size_t p = c.size() >= q.size() ? c.find(q) : std::string::npos; p != std::string::npos) {
            score = static_cast<int>(c.size() - q.size()) + 100 + 4 * static_cast<int>(p);
        } else {
            const std::string head = c.substr(0, std::min(c.size(), q.size() + 2));
            const int d = nearDistance(q, head);
            if (d <= 2) score = static_cast<int>(c.size()) + 300 + 20 * d;
        }
        if (typedCanonical == c && q != c) score = -50;
        for (const std::string& alias : row.aliases) scoreAlias(q, alias, score);
        for (const ov::CommandAlias& pair : ov::kCommandAliases)
            if (pair.command == c) scoreAlias(q, ov::upperAscii(std::string(pair.alias)), score);
        if (score != kNoMatch) candidates.push_back({c, score});
    }
    std::sort(candidates.begin(), candidates.end(), [](const CommandSuggestion& a, const CommandSuggestion& b) {
        return a.score != b.score ? a.score < b.score : a.command < b.command;
    });
    for (CommandSuggestion& candidate : candidates) {
        if (result.size() >= limit) break;
        const bool seen = std::any_of(result.begin(), result.end(),
                                      [&](const CommandSuggestion& s) { return s.command == candidate.command; });
        if (!seen) result.push_back(std::move(candidate));
    }
    return result;
}

std::string commandTabCompletion(std::string text) {
    if (firstWordUpper(text).empty()) return std::string();
    const std::vector<CommandSuggestion> best = commandSuggestions(std::move(text), 1);
    return best.empty() ? std::string() : best.front().command;
}

}  // namespace ov::ui_common
