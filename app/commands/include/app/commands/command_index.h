#pragma once
// The command index: every command word a user may type (runtime commands, tool-card words, the shell's own
// words), each with its aliases and three texts. One process-wide copy is built on first use from the optional
// file "command_index.csv" (which may only describe known words) and the built-in rows, and never reloaded.
// The command line's suggestions, Tab completion and the shortcut sheet's command browser all read it.

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ov::ui_common {

// The GUI shell's own words that the index must know beside the runtime's commands: the window's word table
// rows marked indexed (a window test holds the two alike). Listed here too, since the
// index is built without a window (its file is written at build time).
// clang-format off
inline constexpr std::array<std::string_view, 53> kShellInputCommands{
    "CTBCREATE", "OPEN", "SAVE", "SAVEAS", "QSAVE", "THEME", "DARKMODE", "LIGHTMODE", "GUMBALL", "GUMBALLSTEP",
    "ALLEY", "GRIDSPACING", "SNAPSPACING", "SUNLOCATION", "SETNORTH", "SUNTIME", "SHADOW", "SUNSTATUS",
    "UISTATUS", "UIRESET", "ZOOMEXTENTS", "SNAP", "RULER", "GUIDECLEAR", "RULERRESET", "UIFONT", "UITRACKING",
    "APPLOAD", "KEYBIND", "KEYLIST", "KEYRESET", "KEYUNBIND", "LINETYPE", "LISPPACK", "PLOTAUTOREDUCE",
    "PLOTBOUNDARY", "PLOTMARGIN", "PLOTPRESET", "PLOTSTATUS", "SHXIMPORT", "SHXSCAN", "SNAPSTATS", "UICHARSPACE",
    "CTBEDIT", "UIBUTTON", "UISPACING", "REALTIME", "PLOTSCALE", "REFRESH", "NEXTTAB", "PREVTAB", "RECENT",
    "ABOUT"};
// clang-format on

// One row of the index. A plain value; a built index holds each command once, upper case and non-empty.
struct CommandIndexEntry {
    std::string command;
    // Upper case, none empty, in file order (built-in rows: alias-table order); repeats are kept.
    std::vector<std::string> aliases;
    // Verbatim from the file; built-in rows hold "Command". Kept but never searched.
    std::string category;
    // Verbatim from the file; built-in rows hold the command word. Searched by the command browser.
    std::string label;
    // Verbatim from the file; built-in rows hold "Orvaline command". Searched by the command browser and shown
    // beside the command word in its rows.
    std::string description;
};

// Bounds on one index file: bytes beyond the first kCommandIndexFileLimit are not read (a row cut there is
// dropped), and a line longer than kCommandIndexLineLimit bytes is skipped like any malformed row.
inline constexpr std::size_t kCommandIndexFileLimit = 1 << 20;
inline constexpr std::size_t kCommandIndexLineLimit = 4096;

// The process-wide index, sorted by command (byte order). Built by the first call from the first candidate
// file that yields a row (commandIndexCandidates) or from the built-in rows alone; the same object afterwards,
// read-only and valid until the process exits.
const std::vector<CommandIndexEntry>& commandIndexEntries();

// Appends one entry per accepted row of an index file to out (the caller passes an empty list): lines split at
// LF with one trailing CR removed; a leading byte order mark and a first line beginning "command," skipped;
// empty lines, lines beginning "#", lines of fewer than five comma-separated fields (double quotes group and
// "" inside them is a quote), an empty command word and a repeated one skipped; nothing trimmed. The word and
// the "|"-separated aliases are upper-cased (a-z only). True when out is non-empty afterwards; false, with out
// untouched, when the file cannot be opened. Unknown words are kept here; building the index drops them.
bool loadCommandIndexCsvFile(const std::filesystem::path& path, std::vector<CommandIndexEntry>& out);

// The files the index is read from, in the order tried: $ORVALINE_COMMAND_INDEX when set and not empty, then
// "command_index.csv" and "data/command_index.csv" in the working folder.
std::vector<std::filesystem::path> commandIndexCandidates();

// The index from the first candidate that yields a row: its rows for known words, then a built-in row for
// every known word it does not describe (never merged into a file row), sorted by command. Without such a
// candidate, the built-in index.
std::vector<CommandIndexEntry> buildCommandIndex(const std::vector<std::filesystem::path>& candidates);

// Every command word the index may hold, in first-seen order: the runtime's commands, the tool cards' words
// (those beginning "$" are the buttons' own actions and left out), the shell's words; 172 words.
std::vector<std::string> compiledIndexedCommands();

// The built-in index: one row per known word with its alias-table aliases, category "Command", the word as
// label and "Orvaline command" as description; sorted by command.
std::vector<CommandIndexEntry> compiledCommandIndexFallback();

struct CommandSuggestion {
    std::string command;
    int score = 0;
};

// Up to limit commands that the first word of text most likely means, best (lowest score) first, over
// commandIndexEntries(); the second form ranks the rows of the given index instead.
std::vector<CommandSuggestion> commandSuggestions(std::string text, std::size_t limit);
std::vector<CommandSuggestion> commandSuggestions(const std::vector<CommandIndexEntry>& index, std::string text,
                                                  std::size_t limit);
// Levenshtein distance over bytes, case-sensitive.
int editDistance(std::string_view a, std::string_view b);
// The best command word for the first word of text; empty when nothing completes.
std::string commandTabCompletion(std::string text);

// The command browser's rows for the command line's text. The text is cut at its first tab, LF, CR or blank and
// upper-cased (a-z) into the query. An empty query lists the whole index in its order; otherwise the rows that
// match (commandBrowserScore), best first, equal scores by command. limit 0 means every row, else at most
// limit. The pointers are into commandIndexEntries() and stay valid for the life of the process. The second form
// searches the given index; its pointers are into that vector.
std::vector<const CommandIndexEntry*> commandBrowserEntries(std::string text, std::size_t limit);
std::vector<const CommandIndexEntry*> commandBrowserEntries(const std::vector<CommandIndexEntry>& index,
                                                            std::string text, std::size_t limit);

// The score a row gets for a non-empty, already normalised query, lower being better; INT_MAX when it does
// not match. The first rule that applies: command equal -100; command begins with the query
// |command| - |query|; the first alias that equals (-90) or begins with it (|alias| - |query| + 25); the query in
// the command at byte p 3p + 70, in the upper-cased label p + 110, in the upper-cased description p + 150;
// the command's first |query| + 2 bytes within edit distance d <= 2: |command| + 300 + 20d.
int commandBrowserScore(const CommandIndexEntry& entry, std::string_view query);

}  // namespace ov::ui_common
