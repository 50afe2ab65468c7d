#pragma once
// The command index as the command line uses it: the words a user may choose or complete, ranked suggestions
// for a partly typed word, and Tab completion. The index here is the built-in one (every known word with its
// aliases from the alias table); all functions are pure over constant tables.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ov::ui_common {

// The GUI shell's own words that the index must know beside the runtime's commands.
// clang-format off
inline constexpr std::array<std::string_view, 49> kShellInputCommands{
    "CTBCREATE", "OPEN", "SAVE", "SAVEAS", "QSAVE", "THEME", "DARKMODE", "LIGHTMODE", "GUMBALL", "GUMBALLSTEP",
    "ALLEY", "GRIDSPACING", "SNAPSPACING", "SUNLOCATION", "SETNORTH", "SUNTIME", "SHADOW", "SUNSTATUS",
    "UISTATUS", "UIRESET", "ZOOMEXTENTS", "SNAP", "RULER", "GUIDECLEAR", "RULERRESET", "UIFONT", "UITRACKING",
    "APPLOAD", "KEYBIND", "KEYLIST", "KEYRESET", "KEYUNBIND", "LINETYPE", "LISPPACK", "PLOTAUTOREDUCE",
    "PLOTBOUNDARY", "PLOTMARGIN", "PLOTPRESET", "PLOTSTATUS", "SHXIMPORT", "SHXSCAN", "SNAPSTATS", "UICHARSPACE",
    "CTBEDIT", "UIBUTTON", "UISPACING", "REALTIME", "PLOTSCALE", "REFRESH"};
// clang-format on

// The words the tool cards run that are neither runtime commands nor (all) shell words, in card order.
inline constexpr std::array<std::string_view, 4> kToolCardCommandWords{"CTBCREATE", "GRID", "GUMBALL", "SUNSTATUS"};

// Every command word the index may hold, in first-seen order: runtime commands, tool-card words, shell words.
std::vector<std::string> compiledIndexedCommands();

struct CommandSuggestion {
    std::string command;
    int score = 0;
};

// Up to limit commands that the first word of text most likely means, best (lowest score) first.
std::vector<CommandSuggestion> commandSuggestions(std::string text, std::size_t limit);
// Levenshtein distance over bytes, case-sensitive.
int editDistance(std::string_view a, std::string_view b);
// The best command word for the first word of text; empty when nothing completes.
std::string commandTabCompletion(std::string text);

}  // namespace ov::ui_common
