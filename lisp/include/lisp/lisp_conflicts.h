#pragma once
// Who owns a typed command word when switched-on scripts define it too: the collisions between script
// commands and CAD commands (or between several scripts), the user's decision for each name, the file that
// keeps those decisions across runs, and the answer for a typed word. A plain value, one thread at a time;
// it knows nothing of the worker or the screen.

#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lisp/lisp_registry.h"

namespace ov::lisp_conflicts {

inline constexpr std::string_view kChoicesHeader = "ORVALINE_LISP_CONFLICT_V1";
// Lines read after the header, every line counted; the rest of the file is ignored.
inline constexpr std::size_t kMaxChoiceLines = 8192;
inline constexpr std::size_t kMaxChoiceNameBytes = 128;
inline constexpr std::size_t kMaxChoiceValueBytes = 64;

// The CAD command names that are always known, before any command list is read.
inline constexpr std::array<std::string_view, 18> kBuiltInCadCommands{
    "LINE",  "CIRCLE", "ARC",   "MOVE", "COPY", "TRIM",  "OFFSET", "ERASE", "DELETE",
    "BLOCK", "INSERT", "LAYER", "SAVE", "OPEN", "PRINT", "UNDO",   "REDO",  "LISPLIB"};

// One collision: a command name that a CAD command and a script, or several scripts, define.
struct Conflict {
    std::string name;  // upper case
    bool cadBuiltIn = false;
    std::vector<std::uint64_t> scriptIds;  // switched-on providers, ascending, no repeats
};

class Policy {
public:
    // Upper-case CAD command names and aliases; filled by the library scan, never changed here.
    std::set<std::string> cadCommands;
    // Every command name of a switched-on script, with the ids of the scripts defining it.
    std::map<std::string, std::vector<std::uint64_t>> providers;
    // The collisions in ascending name order.
    std::vector<Conflict> conflicts;
    // The user's decision per name: "CAD" or "LISP:" and a script id in hexadecimal. Decisions for names no
    // longer in collision are kept and saved.
    std::map<std::string, std::string> choices;

    // Recomputes providers and conflicts from the switched-on, valid, unprotected scripts.
    void rebuild(const LispRegistry& registry);
    bool resolved(const Conflict& conflict) const;
    // The first collision not yet resolved.
    std::optional<Conflict> unresolved() const;
    std::optional<Conflict> conflict(std::string name) const;
    // The script that runs a typed word: its only provider, or the one the user chose; none when the word is
    // no script's, its collision is undecided, or the user kept the CAD command.
    std::optional<std::uint64_t> preferredScript(std::string name) const;
    // Gives the collision's name to one of its providers; false, changing nothing, for any other id.
    bool chooseLisp(const Conflict& conflict, std::uint64_t scriptId);

    // Writes the decisions beside the target and renames them over it once; false when the target is a link,
    // its folder cannot be made or the file cannot be written (the old file then stays as it was).
    bool save(const std::filesystem::path& target) const;
    // Drops every decision, then reads them from the file; a missing, unreadable or foreign file leaves none.
    void loadChoices(const std::filesystem::path& path);
    void readChoices(std::istream& in);

    // Empties the CAD names, puts the built-in ones in, then the command names and aliases of a command index
    // file (a missing one adds nothing).
    void refillCadCommands(const std::filesystem::path& commandIndexFile);
};

// The command words and aliases of a command index's lines: the first field of each line (unless empty, the
// header word "COMMAND" or a byte order mark) and the pieces of the second field split at ';' and '|',
// upper-cased.
void readCadCommandNames(std::istream& in, std::set<std::string>& names);

// The id of a "LISP:" decision, read as strtoull reads base 16; none without a digit or beyond 64 bits.
std::optional<std::uint64_t> lispChoiceId(std::string_view choice);

}  // namespace ov::lisp_conflicts
