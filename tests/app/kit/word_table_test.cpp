// The window's word table: a row is found by its word or an alias, a word is registered once, a row that
// hands a line on lets it pass, and a call splits its line as the command parser does.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/kit/word_table.h"

namespace ov::app {
namespace {

TEST(WordTable, RowsAreFoundByWordOrAliasAndRegisteredOnce) {
    WordTable table;
    std::vector<std::string> seen;
    table.add({"SNAP", {"$SNAP"}, true, true, [&seen](const WordCall& call) {
                   seen.push_back(call.upper);
                   return call.upper == "SNAP" || call.upper == "$SNAP";
               }});
    table.add({"GRID", {}, false, false, [](const WordCall&) { return true; }});
    ASSERT_NE(table.find("SNAP"), nullptr);
    EXPECT_EQ(table.find("$SNAP"), table.find("SNAP"));
    EXPECT_EQ(table.find("snap"), nullptr);  // the caller looks up upper case
    EXPECT_EQ(table.find(""), nullptr);
    EXPECT_EQ(table.indexedWords(), std::vector<std::string>{"SNAP"});
    // A word or alias taken twice, or an empty one, is refused and leaves the table as it was.
    EXPECT_THROW(table.add({"GRID", {}, false, false, nullptr}), std::logic_error);
    EXPECT_THROW(table.add({"OTHER", {"$SNAP"}, false, false, nullptr}), std::logic_error);
    EXPECT_THROW(table.add({"", {}, false, false, nullptr}), std::logic_error);
    EXPECT_EQ(table.rows().size(), 2u);
    EXPECT_EQ(table.find("OTHER"), nullptr);

    // The first word picks the row; a row that declines passes the line on.
    EXPECT_TRUE(table.dispatch(WordCall::of("snap", true)));
    EXPECT_FALSE(table.dispatch(WordCall::of("SNAP X", true)));
    EXPECT_FALSE(table.dispatch(WordCall::of("LINE", true)));
    EXPECT_FALSE(table.dispatch(WordCall::of("", true)));
    EXPECT_EQ(seen, (std::vector<std::string>{"SNAP", "SNAP X"}));
}

TEST(WordTable, ACallSplitsItsLineAsTheParserDoes) {
    const WordCall call = WordCall::of("linload \"My Types.lin\" Extra", false);
    EXPECT_EQ(call.first(), "LINLOAD");
    EXPECT_EQ(call.upper, "LINLOAD \"MY TYPES.LIN\" EXTRA");
    EXPECT_EQ(call.args(), (std::vector<std::string>{"My Types.lin", "Extra"}));
    EXPECT_EQ(call.upperArgs(), (std::vector<std::string>{"MY TYPES.LIN", "EXTRA"}));
    EXPECT_FALSE(call.typed);
    const WordCall blank = WordCall::of("   ", true);
    EXPECT_EQ(blank.first(), "");
    EXPECT_TRUE(blank.args().empty());
    EXPECT_TRUE(blank.upperArgs().empty());
}

}  // namespace
}  // namespace ov::app
