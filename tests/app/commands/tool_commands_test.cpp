// The tool card tables: the rows card by card, the words they run, and the icon each word shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "app/commands/command_index.h"
#include "app/commands/tool_commands.h"
#include "core/commands/command_aliases.h"

namespace ov::app_test {
namespace {

using ov::ui_common::IconKind;
using ov::ui_common::kCommands;

TEST(ToolCommands, CardsHoldTheirOwnRowsInOrder) {
    // The per-card counts below add up to this total (8+7+7+15+4+7+3+21+7 = 79), so a row added or
    // removed means changing both this number and its card's entry.
    ASSERT_EQ(kCommands.size(), 79u);
    std::map<int, int> perCard;
    for (const auto& row : kCommands) ++perCard[row.card];
    const std::map<int, int> expected{{0, 8}, {1, 7}, {2, 7}, {3, 15}, {4, 4}, {5, 7}, {6, 3}, {7, 21}, {8, 7}};
    // Comparing whole maps also catches a row on a card number outside 0 to 8, which would add a
    // key, and a card left without rows, which would have no key.
    EXPECT_EQ(perCard, expected);
    // RUDEZAV stands among the Output rows, right after LAYERS IN; the rest of Tools follows the last Output row.
    const auto at = [](std::string_view command) {
        // Gives the index of the first row with that word, or 79, the table's size, when no row
        // has it. A missing LAYERIMPORT would make the first check below expect index 80, which no
        // row can have.
        return std::find_if(kCommands.begin(), kCommands.end(), [&](const auto& r) { return r.command == command; }) -
               kCommands.begin();
    };
    EXPECT_EQ(at("RUDEZAV"), at("LAYERIMPORT") + 1);
    EXPECT_EQ(at("MAKE2D"), at("RUDEZAV") + 1);
    EXPECT_EQ(at("PURGE"), at("EXPORT3DM") + 1);
    // The two BOUNDARY buttons run different words on different cards.
    std::vector<const ov::ui_common::ToolCommand*> boundary;
    for (const auto& row : kCommands)
        if (row.label == "BOUNDARY") boundary.push_back(&row);
    // Stops the test here on a different count, because the lines below index both entries. They
    // stand in table order, so the card 2 row comes first.
    ASSERT_EQ(boundary.size(), 2u);
    EXPECT_EQ(boundary[0]->command, "HATCHGENERATEBOUNDARY");
    EXPECT_EQ(boundary[0]->card, 2);
    EXPECT_EQ(boundary[1]->command, "$PLOTBOUNDARY");
    EXPECT_EQ(boundary[1]->card, 7);
    for (const auto& row : kCommands) {
        EXPECT_GE(row.tier, 0) << row.label;
        EXPECT_LE(row.tier, 2) << row.label;
    }
}

TEST(ToolCommands, EveryWordIsAGuiWordARuntimeCommandOrAShellWord) {
    for (const auto& row : kCommands) {
        // Words with a leading $ are in neither list searched below and are skipped. front() needs
        // a non-empty word, so every row must have one.
        if (row.command.front() == '$') continue;
        const bool runtime = std::find(ov::kRuntimeCommands.begin(), ov::kRuntimeCommands.end(), row.command) !=
                             ov::kRuntimeCommands.end();
        const bool shell =
            std::find(ov::ui_common::kShellInputCommands.begin(), ov::ui_common::kShellInputCommands.end(),
                      row.command) != ov::ui_common::kShellInputCommands.end();
        // GRID passes by name, whatever the two lists hold.
        EXPECT_TRUE(runtime || shell || row.command == "GRID") << row.command;
    }
    EXPECT_TRUE(ov::ui_common::isPlannedToolCommand("$RFA_IMPORT_PLANNED"));
    EXPECT_FALSE(ov::ui_common::isPlannedToolCommand("IMPORTDWG"));
    for (std::string_view w : {"DELETE", "EXPLODE", "PURGE", "LAYERDELETE", "LAYERDELETEMULTI"})
        EXPECT_TRUE(ov::ui_common::isWarningToolCommand(w)) << w;
    // The match is case-sensitive: DELETE warns, delete does not.
    EXPECT_FALSE(ov::ui_common::isWarningToolCommand("delete"));
}

TEST(CommandIcons, WordsAreComparedExactly) {
    // No rule on parts of a word would give these icons: SELCOLOR has Select while SELTXT has
    // none, and EXPORTPDF shows Pdf while IMPORTPDF shows Import. The $ counts as part of the
    // word, and a trailing space or the short form L finds nothing.
    const std::pair<std::string_view, IconKind> cases[] = {
        {"LINE", IconKind::Line},         {"line", IconKind::None},       {"Line", IconKind::None},
        {"LINE ", IconKind::None},        {"L", IconKind::None},          {"", IconKind::None},
        {"$REFRESH", IconKind::Refresh},  {"REFRESH", IconKind::None},    {"$SELECT", IconKind::Select},
        {"SELECT", IconKind::None},       {"SELCOLOR", IconKind::Select}, {"SELTXT", IconKind::None},
        {"SELDIM", IconKind::None},       {"SELHATCH", IconKind::None},   {"EXPORTDWG", IconKind::Export},
        {"IMPORTDWG", IconKind::Dwg},     {"EXPORTPDF", IconKind::Pdf},   {"IMPORTPDF", IconKind::Import},
        {"MAKE2D", IconKind::Surface},    {"PLANE", IconKind::Measure},   {"$PLOTBOUNDARY", IconKind::Plot},
        {"IMPORTIMAGE", IconKind::Image}, {"SUNSTATUS", IconKind::Sun},   {"$MULTIVIEW", IconKind::MultiView},
        {"PURGE", IconKind::Delete},      {"DIVIDE", IconKind::Array},    {"CTBTOGGLE", IconKind::Output},
    };
    for (const auto& [word, icon] : cases)
        EXPECT_EQ(static_cast<int>(ov::ui_common::iconForCommand(word)), static_cast<int>(icon)) << word;
}

}  // namespace
}  // namespace ov::app_test
