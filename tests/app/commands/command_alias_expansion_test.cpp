/*
 * Runs a table of typed lines through expandCommandAlias and checks that only an alias in first
 * position changes, while blanks, tabs, line ends and arguments stay as typed.
 */
#include <gtest/gtest.h>

#include "app/commands/command_alias_expansion.h"

namespace ov {
namespace {

TEST(CommandAliasExpansion, OnlyAnAliasAsFirstWordIsReplaced) {
    const struct {
        const char* line;
        const char* expanded;
    } cases[] = {
        {"l 0,0 10,10", "LINE 0,0 10,10"},
        {"  co", "  COPY"},
        {"ERASE\tall", "DELETE\tall"},
        {"line 0,0", "line 0,0"},  // a command word, not an alias: kept as typed
        {"", ""},
        {"   ", "   "},
        {"xyz 1", "xyz 1"},
        {"Pdf  x", "EXPORTPDF  x"},
        {"l\n", "LINE\n"},
        {"ll", "ll"},
    };
    // The quotes around the line make blanks visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(expandCommandAlias(c.line), c.expanded) << '"' << c.line << '"';
}

}  // namespace
}  // namespace ov
