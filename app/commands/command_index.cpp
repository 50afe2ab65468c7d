/*
 * Builds a sorted index of command words and ranks its rows against what a user types. The rows
 * come from the first CSV candidate that yields one, limited to and completed by the words
 * compiled into the program, or from those words alone. commandIndexEntries builds that index
 * once, and the overloads without an index argument share it. Suggestions with Tab completion use
 * one scoring scheme and the browser list another; in both the lower score ranks first and
 * kNoMatch drops the row. Queries are cut to their first word and uppercased, because the index
 * holds its commands in upper case.
 */
#include "app/commands/command_index.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "app/commands/tool_commands.h"
#include "core/commands/command_aliases.h"
#include "core/commands/command_parser.h"
#include "core/geometry/ascii_text.h"

namespace ov::ui_common {

namespace {

// The largest int, so that std::min with a real score replaces it. It is compared but never added
// to, which would overflow.
constexpr int kNoMatch = INT_MAX;

bool byCommand(const CommandIndexEntry& a, const CommandIndexEntry& b) { return a.command < b.command; }

bool isBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string firstWordUpper(const std::string& text) {
    std::size_t end = 0;
    while (end < text.size() && !isBlank(text[end])) ++end;
    return ov::upperAscii(text.substr(0, end));
}

// Splits one line into its fields: double quotes group (a doubled quote inside them is one quote) and may
// open and close anywhere in a field; a comma outside them ends a field.
std::vector<std::string> splitFields(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            // Inside quotes a pair of quotes stands for one character and the second is skipped:
            // "a ""b"", c",d becomes the two fields a "b", c and d.
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            fields.push_back(std::move(field));
            // A moved-from string has an unspecified value, so it is cleared before the next field
            // is collected.
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it and is stored here. A line ending in a comma therefore
    // yields a final empty field, and a quote left open runs to the end of the line.
    fields.push_back(std::move(field));
    return fields;
}

std::vector<std::string> splitAliases(const std::string& column) {
    std::vector<std::string> aliases;
    std::size_t start = 0;
    // Empty pieces are dropped, so "l||ln" gives L and LN. The step past the end makes start
    // larger than the size, which ends the loop.
    while (start <= column.size()) {
        std::size_t end = column.find('|', start);
        if (end == std::string::npos) end = column.size();
        if (end > start) aliases.push_back(ov::upperAscii(column.substr(start, end - start)));
        start = end + 1;
    }
    return aliases;
}

// At most limit + 1 bytes of the file, so a huge file costs no more than the bound.
std::string readBounded(std::ifstream& in, std::size_t limit) {
    std::string text;
    char chunk[16384];
    while (text.size() <= limit) {
        in.read(chunk, sizeof chunk);
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        // The one byte beyond the limit lets the caller tell a longer file from one that is
        // exactly at the limit.
        text.append(chunk, std::min(got, limit + 1 - text.size()));
    }
    return text;
}

// The edit distance where only a distance of at most two counts, else 3: strings whose lengths differ by more
// than two are never that near, which spares a long pasted word the full distance to every command.
int nearDistance(std::string_view a, std::string_view b) {
    // The smaller size is taken from the larger because the type is unsigned and would wrap below
    // zero.
    const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    // Two swapped letters count as two edits, so LNIE is still near LINE with a distance of 2.
    return gap > 2 ? 3 : std::min(editDistance(a, b), 3);
}

// The alias rules shared by the index's aliases and the alias table's.
void scoreAlias(const std::string& q, const std::string& alias, int& score) {
    // The score is only ever lowered, so calls for several aliases leave the best one. An exact
    // alias gives -50, LI against an alias LINE gives 2 + 40 = 42, and CPY against COPY, one edit
    // away, gives 4 + 180 + 20 = 204.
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
        // Ids that start with $ belong to controls and stay out of the index.
        if (upper.empty() || upper[0] == '$') return;
        if (std::find(out.begin(), out.end(), upper) == out.end()) out.push_back(upper);
    };
    for (const std::string_view w : ov::kRuntimeCommands) take(w);
    for (const ToolCommand& row : kCommands) take(row.command);
    for (const std::string_view w : kShellInputCommands) take(w);
    return out;
}

// Rows are appended and the result tells whether out holds any, so out has to come in empty for
// the answer to speak of this file; buildCommandIndex passes a new vector for each candidate.
bool loadCommandIndexCsvFile(const std::filesystem::path& path, std::vector<CommandIndexEntry>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text = readBounded(in, kCommandIndexFileLimit);
    if (text.size() > kCommandIndexFileLimit) {
        // Cut at the bound: the row the cut falls in is incomplete, so it goes too.
        text.resize(kCommandIndexFileLimit);
        const std::size_t lastBreak = text.rfind('\n');
        text.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    }
    std::set<std::string> taken;
    const std::string_view all(text);
    bool firstLine = true;
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(start, end - start);
        // Advanced before the checks below, since each continue would otherwise meet the same line
        // again without end.
        start = end + 1;
        const bool first = firstLine;
        firstLine = false;
        if (line.size() > kCommandIndexLineLimit) continue;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            // A UTF-8 byte order mark would hide the header from the next test or become part of
            // the first command.
            if (line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
            if (line.substr(0, 8) == "command,") continue;
        }
        if (line.empty() || line.front() == '#') continue;
        // Lines are cut before quotes are looked at, so a quoted field cannot contain a line
        // break. Fields after the fifth are ignored.
        std::vector<std::string> fields = splitFields(line);
        if (fields.size() < 5) continue;
        std::string command = ov::upperAscii(std::move(fields[0]));
        // The first row of a command wins. The set takes a copy, so command can still be moved
        // into the entry.
        if (command.empty() || !taken.insert(command).second) continue;
        CommandIndexEntry entry;
        entry.command = std::move(command);
        entry.aliases = splitAliases(fields[1]);
        entry.category = std::move(fields[2]);
        entry.label = std::move(fields[3]);
        entry.description = std::move(fields[4]);
        out.push_back(std::move(entry));
    }
    return !out.empty();
}

// Order is priority, as buildCommandIndex stops at the first file with a row. The last two paths
// are relative to the working directory.
std::vector<std::filesystem::path> commandIndexCandidates() {
    std::vector<std::filesystem::path> candidates;
    if (const char* named = std::getenv("ORVALINE_COMMAND_INDEX"); named && *named) candidates.emplace_back(named);
    candidates.emplace_back("command_index.csv");
    candidates.emplace_back("data/command_index.csv");
    return candidates;
}

std::vector<CommandIndexEntry> compiledCommandIndexFallback() {
    std::map<std::string, std::vector<std::string>> aliases;
    for (const ov::CommandAlias& pair : ov::kCommandAliases)
        aliases[std::string(pair.command)].emplace_back(pair.alias);
    std::vector<CommandIndexEntry> out;
    for (std::string& word : compiledIndexedCommands()) {
        CommandIndexEntry entry;
        if (const auto it = aliases.find(word); it != aliases.end()) entry.aliases = it->second;
        entry.category = "Command";
        entry.label = word;
        entry.description = "Orvaline command";
        // Moved last, because the alias lookup and the label above still need the word.
        entry.command = std::move(word);
        out.push_back(std::move(entry));
    }
    std::sort(out.begin(), out.end(), byCommand);
    return out;
}

std::vector<CommandIndexEntry> buildCommandIndex(const std::vector<std::filesystem::path>& candidates) {
    std::vector<CommandIndexEntry> rows;
    bool read = false;
    for (const std::filesystem::path& candidate : candidates) {
        std::vector<CommandIndexEntry> loaded;
        if (loadCommandIndexCsvFile(candidate, loaded)) {
            rows = std::move(loaded);
            read = true;
            break;
        }
    }
    if (!read) return compiledCommandIndexFallback();
    const std::vector<std::string> words = compiledIndexedCommands();
    const std::set<std::string> known(words.begin(), words.end());
    // A file can describe commands but not introduce them. If the program knows LINE and MOVE and
    // the file has LINE and FOO, FOO goes here, LINE keeps the file's row and MOVE gets the
    // built-in one below.
    std::erase_if(rows, [&](const CommandIndexEntry& row) { return known.count(row.command) == 0; });
    // A word the file describes keeps exactly the file's row; the others get their built-in one.
    std::set<std::string> described;
    for (const CommandIndexEntry& row : rows) described.insert(row.command);
    for (CommandIndexEntry& row : compiledCommandIndexFallback())
        if (described.count(row.command) == 0) rows.push_back(std::move(row));
    std::sort(rows.begin(), rows.end(), byCommand);
    return rows;
}

// Later changes to the file or the environment have no effect until the next start. The index is
// not modified afterwards, so pointers into it from commandBrowserEntries remain valid.
const std::vector<CommandIndexEntry>& commandIndexEntries() {
    static const std::vector<CommandIndexEntry> index = buildCommandIndex(commandIndexCandidates());
    return index;
}

int editDistance(std::string_view a, std::string_view b) {
    // Two rows of the distance table suffice: prev holds the distances for one character less of
    // a, cur those being filled.
    std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        // After the swap the finished row is prev, which is why the result is read there. With an
        // empty a the loop never runs and the answer is the length of b.
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

std::vector<CommandSuggestion> commandSuggestions(std::string text, std::size_t limit) {
    return commandSuggestions(commandIndexEntries(), std::move(text), limit);
}

std::vector<CommandSuggestion> commandSuggestions(const std::vector<CommandIndexEntry>& index, std::string text,
                                                  std::size_t limit) {
    std::vector<CommandSuggestion> result;
    const std::string q = firstWordUpper(text);
    if (q.empty() || limit == 0) return result;
    const std::string typedCanonical = ov::CommandParser::canonicalCommand(q);
    std::vector<CommandSuggestion> candidates;
    for (const CommandIndexEntry& row : index) {
        const std::string& c = row.command;
        int score = kNoMatch;
        if (c.size() >= q.size() && c.compare(0, q.size(), q) == 0) {
            score = static_cast<int>(c.size() - q.size());
        } else if (const std::size_t p = c.size() >= q.size() ? c.find(q) : std::string::npos; p != std::string::npos) {
            // A match inside the name costs more the later it starts: LINE in PLINE gives 1 + 100
            // + 4 = 105.
            score = static_cast<int>(c.size() - q.size()) + 100 + 4 * static_cast<int>(p);
        } else {
            // Only the start of the command is compared, so that an unfinished word is not charged
            // for the missing tail. RECTNG meets RECTANGL, two edits away, and scores 9 + 300 + 40
            // = 349 for RECTANGLE; the whole name would be three edits away and fail.
            const std::string head = c.substr(0, std::min(c.size(), q.size() + 2));
            const int d = nearDistance(q, head);
            if (d <= 2) score = static_cast<int>(c.size()) + 300 + 20 * d;
        }
        if (typedCanonical == c && q != c) score = -50;
        for (const std::string& alias : row.aliases) scoreAlias(q, alias, score);
        // A row read from a file has just that file's aliases, so the table is asked too. An alias
        // present in both does no harm, as scoring it twice gives the same minimum.
        for (const ov::CommandAlias& pair : ov::kCommandAliases)
            if (pair.command == c) scoreAlias(q, ov::upperAscii(std::string(pair.alias)), score);
        if (score != kNoMatch) candidates.push_back({c, score});
    }
    std::sort(candidates.begin(), candidates.end(), [](const CommandSuggestion& a, const CommandSuggestion& b) {
        return a.score != b.score ? a.score < b.score : a.command < b.command;
    });
    for (CommandSuggestion& candidate : candidates) {
        if (result.size() >= limit) break;
        // An index passed in may repeat a command; after the sort the copy kept is the best scored
        // one.
        const bool seen = std::any_of(result.begin(), result.end(),
                                      [&](const CommandSuggestion& s) { return s.command == candidate.command; });
        if (!seen) result.push_back(std::move(candidate));
    }
    return result;
}

// The result is the command alone, without typed arguments, and it need not begin with the typed
// letters, since alias and near matches count too.
std::string commandTabCompletion(std::string text) {
    if (firstWordUpper(text).empty()) return std::string();
    const std::vector<CommandSuggestion> best = commandSuggestions(std::move(text), 1);
    return best.empty() ? std::string() : best.front().command;
}

// The first rule that matches decides, so the order of the checks matters. q must be upper case
// and not empty: an empty one would count as a prefix of every command.
int commandBrowserScore(const CommandIndexEntry& entry, std::string_view q) {
    const std::string& c = entry.command;
    const auto size = [](std::size_t n) { return static_cast<int>(n); };
    if (c == q) return -100;
    if (c.size() >= q.size() && c.compare(0, q.size(), q) == 0) return size(c.size() - q.size());
    for (const std::string& alias : entry.aliases) {
        if (alias == q) return -90;
        if (alias.size() >= q.size() && alias.compare(0, q.size(), q) == 0) return size(alias.size() - q.size()) + 25;
    }
    // LINE in PLINE gives 3 + 70 = 73; found at position 5 of a label it would give 5 + 110 = 115.
    if (const std::size_t p = c.find(q); p != std::string::npos) return 3 * size(p) + 70;
    if (const std::size_t p = ov::upperAscii(entry.label).find(q); p != std::string::npos) return size(p) + 110;
    if (const std::size_t p = ov::upperAscii(entry.description).find(q); p != std::string::npos) return size(p) + 150;
    const int d = nearDistance(q, std::string_view(c).substr(0, std::min(c.size(), q.size() + 2)));
    return d <= 2 ? size(c.size()) + 300 + 20 * d : kNoMatch;
}

std::vector<const CommandIndexEntry*> commandBrowserEntries(std::string text, std::size_t limit) {
    return commandBrowserEntries(commandIndexEntries(), std::move(text), limit);
}

// The result points into index, which must outlive it and stay unchanged. An empty word lists all
// rows by command name.
std::vector<const CommandIndexEntry*> commandBrowserEntries(const std::vector<CommandIndexEntry>& index,
                                                            std::string text, std::size_t limit) {
    const std::string q = firstWordUpper(text);
    struct Hit {
        const CommandIndexEntry* entry;
        std::int32_t score;
    };
    std::vector<Hit> hits;
    for (const CommandIndexEntry& row : index) {
        const int score = q.empty() ? 0 : commandBrowserScore(row, q);
        if (score != kNoMatch) hits.push_back({&row, score});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.score != b.score ? a.score < b.score : a.entry->command < b.entry->command;
    });
    // Zero means no limit here, whereas commandSuggestions returns nothing for it.
    if (limit > 0 && limit < hits.size()) hits.resize(limit);
    std::vector<const CommandIndexEntry*> rows;
    rows.reserve(hits.size());
    for (const Hit& hit : hits) rows.push_back(hit.entry);
    return rows;
}

}  // namespace ov::ui_common
