/*
 * Checks the command tables while compiling and does no work at run time: the assertions evaluate
 * constexpr loops over the runtime command list and the alias list, so a table edit that breaks a
 * rule stops the build.
 */
#include "core/commands/command_aliases.h"

// The tables' promises, checked once at compile time.
namespace ov {
namespace {

constexpr bool runtimeCommandsUnique() {
    for (std::size_t i = 0; i < kRuntimeCommands.size(); ++i)
        for (std::size_t j = i + 1; j < kRuntimeCommands.size(); ++j)
            if (kRuntimeCommands[i] == kRuntimeCommands[j]) return false;
    return true;
}

// Aliases are unique and never shadow a runtime command name.
constexpr bool aliasesWellFormed() {
    for (std::size_t i = 0; i < kCommandAliases.size(); ++i) {
        if (kCommandAliases[i].alias.empty() || isRuntimeCommand(kCommandAliases[i].alias)) return false;
        for (std::size_t j = i + 1; j < kCommandAliases.size(); ++j)
            if (kCommandAliases[i].alias == kCommandAliases[j].alias) return false;
    }
    return true;
}

// Counts the distinct alias targets that are not runtime commands; a target shared by several
// aliases counts once, at its first row.
constexpr std::size_t shellTargetCount() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < kCommandAliases.size(); ++i) {
        if (isRuntimeCommand(kCommandAliases[i].command)) continue;
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j) seen = seen || kCommandAliases[j].command == kCommandAliases[i].command;
        if (!seen) ++n;
    }
    return n;
}

static_assert(runtimeCommandsUnique());
static_assert(aliasesWellFormed());
// Adding or dropping such a target changes the count, so this number must be edited together with
// the table.
static_assert(shellTargetCount() == 27);

}  // namespace

}  // namespace ov
