/*
 * Checks how typed text becomes tokens, command words, numbers, ids and points. Most tests call
 * stateless CommandParser functions over a table of inputs and expected results, and stream the
 * input so a failing row can be found. The later tests go through a CommandRuntime, where the same
 * text also depends on lastPoint, cursorPoint and the settleCursor hook, which the tests set by
 * hand before parsing. Points come back rounded to the coordinate lattice, which is why they can
 * be compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/commands/command_aliases.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/geometry/orvaround.h"

namespace ov {
namespace {

using Tokens = std::vector<std::string>;

// A quote switches grouping on or off and is itself dropped, so it can sit in the middle of a
// token: a"b c"d gives "ab cd". A pair of quotes with nothing inside yields no token at all. Space
// and tab separate, but a carriage return stays part of its token.
TEST(CommandParserSplit, QuotesGroupAndBlanksSeparate) {
    const struct {
        std::string line;
        Tokens tokens;
        bool open = false;  // a quote is left open
    } cases[] = {
        {"  LINE\t 0,0   \"10 20\"", {"LINE", "0,0", "10 20"}},
        {"\"\"", {}},
        {"a\"b c", {"ab c"}, true},
        {"a\"b c\"d", {"ab cd"}},
        {"", {}},
        {" \t ", {}},
        {"x\r y", {"x\r", "y"}},
        {"\"a\"\"b\" c", {"ab", "c"}},
        {"SAVE \"path/new", {"SAVE", "path/new"}, true},
        {"\"", {}, true},
        {"SAVE \"a\" \"", {"SAVE", "a"}, true},
    };
    // Both functions see the same line: split still returns the text behind an unclosed quote, so
    // only leavesQuoteOpen tells a caller that the line was unfinished.
    for (const auto& c : cases) {
        EXPECT_EQ(CommandParser::split(c.line), c.tokens) << c.line;
        EXPECT_EQ(CommandParser::leavesQuoteOpen(c.line), c.open) << c.line;
    }
}

TEST(CommandParserSplit, ReportsWhereEachTokenBegins) {
    std::vector<std::size_t> starts;
    EXPECT_EQ(splitTokens("TEXT  \"a b\" c", &starts), (Tokens{"TEXT", "a b", "c"}));
    // Offsets count from the start of the raw line and point at the opening quote, not at the
    // first letter inside it: TEXT fills 0 to 3, two blanks follow, and the quote sits at 6.
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 6, 12}));
}

// Words are folded to upper case before the alias lookup, and a leading hyphen is dropped. An
// unknown word comes back in upper case instead of failing. Nothing is trimmed, so " l" does not
// match the alias L, and the non-ASCII byte passes through unchanged.
TEST(CommandParserCanonical, AliasesAndPlainWords) {
    const struct {
        const char* word;
        const char* canonical;
    } cases[] = {{"pl", "POLYLINE"},   {"line", "LINE"}, {"-layer", "LAYER"}, {"zz", "ZZ"},
                 {"qs", "QSAVE"},      {"L", "LINE"},    {"d", "DIMSTYLE"},   {"di", "DIM"},
                 {"pdf", "EXPORTPDF"}, {"", ""},         {" l", " L"},        {"l\xe9", "L\xe9"}};
    for (const auto& c : cases) EXPECT_EQ(CommandParser::canonicalCommand(c.word), c.canonical) << c.word;
}

TEST(CommandTables, SizesOrderAndShellTargets) {
    // The exact sizes and end entries make any addition, removal or move at the ends of either
    // table fail here, so such a change has to update these numbers too.
    EXPECT_EQ(kRuntimeCommands.size(), 118u);
    EXPECT_EQ(kRuntimeCommands.front(), "TRIM");
    EXPECT_EQ(kRuntimeCommands.back(), "IMPORTIMAGE");
    EXPECT_EQ(kCommandAliases.size(), 167u);
    EXPECT_EQ(kCommandAliases.front().alias, "H");
    EXPECT_EQ(kCommandAliases.back().alias, "FD");
    std::set<std::string_view> shell;
    for (const CommandAlias& a : kCommandAliases) {
        // An alias must not also be a runtime command name, or one word would have two meanings.
        EXPECT_FALSE(isRuntimeCommand(a.alias)) << a.alias;
        // Targets outside the runtime table are gathered in a set, so several aliases of one such
        // command count once in the 27 below.
        if (!isRuntimeCommand(a.command)) shell.insert(a.command);
        // Every alias expands to its own target, so no earlier pair shadows it.
        EXPECT_EQ(CommandParser::canonicalCommand(std::string(a.alias)), a.command);
    }
    EXPECT_EQ(shell.size(), 27u);
    EXPECT_TRUE(shell.count("ZOOMEXTENTS"));
    // The lookup is case-sensitive, so a typed word has to go through canonicalCommand first.
    EXPECT_FALSE(isRuntimeCommand("line"));
    EXPECT_FALSE(isRuntimeCommand(""));
}

TEST(CommandParserNumber, WholeTextOnly) {
    EXPECT_EQ(CommandParser::number("2.5"), 2.5);
    EXPECT_EQ(CommandParser::number(" 7"), 7.0);
    // Empty text reads as zero, not as a failure; a caller that must tell "nothing typed" from 0
    // has to test for that itself.
    EXPECT_EQ(CommandParser::number(""), 0.0);
    EXPECT_EQ(CommandParser::number("-1e3"), -1000.0);
    EXPECT_EQ(CommandParser::number("0x10"), 16.0);
    // Blanks are accepted in front of a number but not behind it, because the whole text must be
    // used up.
    EXPECT_FALSE(CommandParser::number("7 "));
    EXPECT_FALSE(CommandParser::number("1,5"));
    EXPECT_FALSE(CommandParser::number("5mm"));
    EXPECT_TRUE(std::isinf(*CommandParser::number("inf")));
    EXPECT_TRUE(std::isnan(*CommandParser::number("nan")));
    // number lets infinity and NaN through, as the two lines above show; finiteNumber is the
    // reader that refuses them.
    EXPECT_FALSE(CommandRuntime::finiteNumber("inf"));
    EXPECT_FALSE(CommandRuntime::finiteNumber("nan"));
    EXPECT_EQ(CommandRuntime::finiteNumber("3"), 3.0);
}

TEST(CommandParserEntityId, PlainDecimalDigitsOnly) {
    EXPECT_EQ(CommandParser::entityId("42"), 42u);
    // This is the largest 64-bit value. The list below holds the next one up, which must be
    // refused and not wrap round to 0.
    EXPECT_EQ(CommandParser::entityId("18446744073709551615"), 18446744073709551615ull);
    for (const char* bad : {"0", "4x", "", "-1", "+7", " 7", "18446744073709551616", "1e3"})
        EXPECT_FALSE(CommandParser::entityId(bad)) << bad;
}

// Covers plain coordinates, "#" for absolute, "@" for relative to the base and distance<angle in
// degrees. "@" without a base fails, while "#" and plain forms ignore the base. For example
// "@10<90" from (1,1) goes 10 straight up to (1,11).
TEST(CommandParserPoint, FormsAndRounding) {
    const std::optional<Vec2> none;
    const Vec2 base{1, 1};
    const struct {
        const char* text;
        std::optional<Vec2> base;
        std::optional<Vec2> expected;
    } cases[] = {
        {"3,4", none, Vec2{3, 4}},
        {"3,4", base, Vec2{3, 4}},
        {"#3,4", base, Vec2{3, 4}},
        {"@1,1", none, none},
        {"@1,1", base, Vec2{2, 2}},
        {"@10<90", base, Vec2{1, 11}},
        {"10<0", none, Vec2{10, 0}},
        {"0.10000004,0", none, orvaround::point({0.1, 0})},
        // A third coordinate is read and dropped; it must be a finite number.
        {"1,2,3", none, Vec2{1, 2}},
        {"1,2,0", none, Vec2{1, 2}},
        {"@1,2,-4", base, Vec2{2, 3}},
        {"1.5,-2,0.0000001", none, Vec2{1.5, -2}},
        {"1,2,", none, none},
        {"1,,3", none, none},
        {"1,2,3,4", none, none},
        {"1,2,x", none, none},
        {"1,2,inf", none, none},
        {"1,2,nan", none, none},
        {"1 ,2", none, none},
        {"10<abc", none, none},
        {"<45", none, none},
        {"", none, none},
        {"@", base, none},
        {"#@1,2", base, none},
        {"5", none, none},
        {",5", none, none},
        {"5,", none, none},
        {"-2.5,-0.0000004", none, Vec2{-2.5, 0}},
    };
    for (const auto& c : cases) {
        const auto p = CommandParser::point(c.text, c.base);
        // An ASSERT is needed here: if a point came back where none was expected, the lines below
        // would read an empty optional.
        ASSERT_EQ(p.has_value(), c.expected.has_value()) << c.text;
        if (p) {
            EXPECT_EQ(p->x, c.expected->x) << c.text;
            // Negative zero compares equal to zero, so this check cannot see the sign; that is
            // tested separately after the loop.
            EXPECT_EQ(p->y, c.expected->y) << c.text;
        }
    }
    // Lattice rounding gives +0 for values that round to zero.
    EXPECT_FALSE(std::signbit(CommandParser::point("-0.0000004,0", none)->x));
}

// A bare number is a distance from lastPoint in the direction of the pointer. With the pointer at
// (0,5) the direction is (0,1), so 12 gives (0,12) and -3 goes the opposite way to (0,-3). How far
// away the pointer is does not matter.
TEST(CommandRuntimeParsePoint, DirectDistanceAlongThePointer) {
    Document doc;
    CommandRuntime rt(doc);
    rt.lastPoint = Vec2{0, 0};
    EXPECT_FALSE(rt.parsePoint("12"));  // no pointer yet
    rt.cursorPoint = Vec2{0, 5};
    EXPECT_EQ(*rt.parsePoint("12"), (Vec2{0, 12}));
    EXPECT_EQ(*rt.parsePoint("-3"), (Vec2{0, -3}));
    EXPECT_EQ(*rt.parsePoint("0"), (Vec2{0, 0}));
    EXPECT_EQ(*rt.parsePoint("@1,1"), (Vec2{1, 1}));
    // A pointer lying on lastPoint gives no direction, so the distance cannot be turned into a
    // point.
    rt.cursorPoint = Vec2{0, 0};
    EXPECT_FALSE(rt.parsePoint("12"));
    // Typed infinities read as points but are refused by the finite reader the steps use.
    rt.cursorPoint = Vec2{0, 5};
    EXPECT_TRUE(rt.parsePoint("inf"));
    EXPECT_FALSE(rt.finitePoint("inf"));
    EXPECT_FALSE(rt.finitePoint("nan,1"));
    // 1e309 is beyond the range of a double and overflows to infinity, so it is refused like a
    // typed "inf".
    EXPECT_FALSE(rt.finitePoint("1e309,0"));
}

// Commands read the pointer through settleCursor, which a window uses to find a snap its hover search left
// to be found: a typed distance, Space in LINE, and a typed coordinate, which never reads the pointer.
TEST(CommandRuntimePoints, ThePointerIsSettledBeforeACommandReadsIt) {
    Document doc;
    CommandRuntime rt(doc);
    int settled = 0;
    rt.cursorPoint = Vec2{0, 5};  // unsnapped
    // The hook moves the pointer from the y axis to the x axis, so the result shows which position
    // was read: 12 must give (12,0), where the unsettled pointer would give (0,12).
    rt.settleCursor = [&] {
        ++settled;
        rt.cursorPoint = Vec2{5, 0};  // the snap found
    };
    rt.lastPoint = Vec2{0, 0};
    EXPECT_EQ(*rt.parsePoint("12"), (Vec2{12, 0}));
    EXPECT_EQ(settled, 1);
    EXPECT_EQ(*rt.parsePoint("3,4"), (Vec2{3, 4}));
    // The count is still 1, so a typed coordinate did not trigger the hook.
    EXPECT_EQ(settled, 1);

    // Clearing lastPoint makes sure that the value checked at the end was set by the accepted
    // pointer position.
    rt.lastPoint.reset();
    rt.cursorPoint = Vec2{0, 5};
    ASSERT_TRUE(rt.submit("LINE").ok);
    ASSERT_TRUE(rt.acceptLineCursorPoint().ok);
    EXPECT_EQ(settled, 2);
    EXPECT_EQ(rt.lastPoint, (std::optional<Vec2>{Vec2{5, 0}}));
}

TEST(YesNoOption, WordsAndDigits) {
    for (const char* yes : {"1", "y", "Yes", "ON", "true"}) EXPECT_EQ(yesNoOption(yes), true) << yes;
    for (const char* no : {"0", "n", "No", "off", "FALSE"}) EXPECT_EQ(yesNoOption(no), false) << no;
    // The result has three states. EXPECT_FALSE on the optional means that it is empty, which
    // differs from the "no" row above, where it holds false. Words must match in full, without
    // blanks, but in any letter case.
    for (const char* neither : {"", "2", "yess", " y"}) EXPECT_FALSE(yesNoOption(neither)) << neither;
}

}  // namespace
}  // namespace ov
