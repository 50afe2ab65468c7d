/*
 * Exercises the PAT text parser from the inside out: the key function, one family line, then whole
 * texts with their limits. Parsing has two levels of failure that the tests keep apart. A faulty
 * pattern is counted as rejected and the read goes on, while a broken limit or a stream error
 * makes parse return false. In that second case the report is left alone, but patterns completed
 * earlier remain in the caller's map. A pattern is complete once the next header or the end of the
 * text closes it.
 */
#include "core/drawing/hatch_pattern_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

namespace ov {
namespace {

using pat::PatternMap;
using pat::Report;

struct ParseResult {
    bool ok = false;
    Report report;
    PatternMap patterns;
};

// Parses from memory into an empty map. The 99 doubles as a marker for aborted reads, where it
// must still be there afterwards.
ParseResult parseText(const std::string& text) {
    ParseResult r;
    r.report.accepted = 99;  // must be overwritten on success
    std::istringstream in(text);
    r.ok = pat::parse(in, r.patterns, &r.report);
    return r;
}

TEST(PatKeyTest, TrimsAndUpperCasesAsciiOnly) {
    EXPECT_EQ(pat::key("  ansi31\t\r\n"), "ANSI31");
    // The two bytes after the hyphen are one UTF-8 letter; upper-casing them singly under some
    // locale could corrupt it.
    EXPECT_EQ(pat::key("a b-\xC3\xA9z"), "A B-\xC3\xA9Z");  // inner blanks and UTF-8 bytes stay
    EXPECT_EQ(pat::key(""), "");
}

TEST(PatParseLineTest, OffsetIsTheFileStepTurnedIntoTheDrawingFrame) {
    // Shift along the line and spacing across it, in the family's frame.
    HatchPatternLineDef d;
    ASSERT_TRUE(pat::parseLine("45, 1,2, 0,3.175", d));
    EXPECT_DOUBLE_EQ(d.angle, std::numbers::pi / 4);
    EXPECT_EQ(d.origin, (Vec2{1, 2}));
    // The file's step (0, 3.175) is turned by the line angle: x = -3.175 * sin 45 and y = 3.175 *
    // cos 45.
    EXPECT_NEAR(d.offset.x, -3.175 * std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(d.offset.y, 3.175 * std::sqrt(0.5), 1e-12);
    EXPECT_TRUE(d.dashes.empty());

    ASSERT_TRUE(pat::parseLine("90, 0,0, 2.667,4, 2.667,-2.667", d));
    // At 90 degrees the step (2.667, 4) becomes (-4, 2.667): the shift runs up the line and the
    // spacing points to the left.
    EXPECT_NEAR(d.offset.x, -4, 1e-12);
    EXPECT_NEAR(d.offset.y, 2.667, 1e-12);
    // The same variable is filled again here, so dashes have to be replaced on each call, not
    // appended.
    EXPECT_EQ(d.dashes, (std::vector<double>{2.667, -2.667}));

    ASSERT_TRUE(pat::parseLine("0, 0,0, .5,2, 0,-1", d));  // angle 0: the file's numbers as they are
    EXPECT_EQ(d.offset, (Vec2{0.5, 2}));
    ASSERT_TRUE(pat::parseLine("720, 0,0, 0,1", d));  // no wrapping
    EXPECT_DOUBLE_EQ(d.angle, 4 * std::numbers::pi);
}

TEST(PatParseLineTest, AcceptsAndRefusesFieldsAndFamilies) {
    // Five leading numbers plus 64 dashes give 69 fields, the most a line may have.
    const std::string fields69 = [] {
        std::string s = "0, 0,0, 0,1";
        for (int i = 0; i < 64; ++i) s += i % 2 ? ",-1" : ",1";
        return s;
    }();
    struct Case {
        std::string line;
        bool ok;
    };
    // A family needs 5 to 69 numeric fields, each at most 1e12 in size, with nothing left over
    // after a number. It also needs a spacing across the line and, if it has dashes, a cycle
    // longer than zero. In the last case the explicit length 12 keeps the NUL byte in the string;
    // without it the text would end after 11 characters and be a valid line.
    const Case cases[] = {
        {"45, 0,0, 0,3.175", true},
        {" 2.5 ,0,0,0,1", true},
        {"0, 0,0, 0,1, 0,-2", true},  // a dot and a gap
        {"0x10, 0,0, 0,1", true},     // what strtod reads
        {fields69, true},
        {fields69 + ",1", false},  // 70 fields
        {"0, 0,0, 0", false},      // 4 fields
        {"45, 0,0, 0,3.175,", false},
        {"45, 0,0, 0,3.175 ; comment", false},
        {"45, 0,0, ,3.175", false},
        {"45, 0,0, 0,1e13", false},
        {"45, 0,0, 0,1e12", true},
        {"45, 0,0, 0,inf", false},
        {"45, 0,0, 0,nan", false},
        {"45, 0,0, 0,1e400", false},
        {"45, 0,0, 0,3,175", true},  // a sixth field: dash 175
        {"45, 0,0, 0,3.1.75", false},
        {"45, 0,0, 0,3 .175", false},
        {"90, 0,0, 0,0", false},    // zero offset
        {"0, 0,0, 5,0", false},     // step along the line: spacing 0
        {"0, 0,0, 0,1, 0", false},  // dash cycle of length 0
        {"0, 0,0, 0,1, 0,-0", false},
        {"0, 0,0, 0,1e-13", false},  // spacing below 1e-12
        {std::string("0, 0,0, 0,1\0", 12), false},
    };
    for (const Case& c : cases) {
        // A new object per case, so nothing carries over from the line before.
        HatchPatternLineDef d;
        EXPECT_EQ(pat::parseLine(c.line, d), c.ok) << c.line;
    }
}

TEST(PatParseTest, StoresPatternsUnderTheirKeys) {
    // The family line ahead of the first header belongs to no pattern and is skipped without
    // counting as rejected.
    const auto r = parseText("; comment\n0,0,0,0,1\n*Grid45 , test grid, coarse \n45, 0,0, 0,3.175\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.report.accepted, 1u);
    EXPECT_EQ(r.report.rejected, 0u);
    EXPECT_EQ(r.report.replaced, 0u);
    ASSERT_EQ(r.patterns.count("GRID45"), 1u);
    const pat::Pattern& p = r.patterns.at("GRID45");
    // The name keeps the file's spelling, whereas the map key is upper case. The description
    // starts after the first comma, is trimmed, and may contain further commas.
    EXPECT_EQ(p.name, "Grid45");
    EXPECT_EQ(p.description, "test grid, coarse");
    ASSERT_EQ(p.lines.size(), 1u);
    EXPECT_DOUBLE_EQ(p.lines[0].angle, std::numbers::pi / 4);
    EXPECT_EQ(p.lines[0].origin, (Vec2{0, 0}));
    // 3.175 across the 45 degree lines.
    EXPECT_NEAR(p.lines[0].offset.x, -2.2450640303, 1e-9);
    EXPECT_NEAR(p.lines[0].offset.y, 2.2450640303, 1e-9);

    const auto noComma = parseText("*Plain\n0,0,0,0,1\n");
    EXPECT_EQ(noComma.patterns.at("PLAIN").description, "");
}

TEST(PatParseTest, RejectsBadPatternsWithoutFailingTheRead) {
    const std::string name121(121, 'N');
    const std::string name120(120, 'N');
    std::string many64 = "*Many64\n", many65 = "*Many65\n";
    for (int i = 0; i < 64; ++i) many64 += "0,0,0,0,1\n";
    // One family above the limit of 64. The copied text still starts with the 8 characters
    // "*Many64\n", which the next line swaps for its own header.
    many65 = many64 + "0,0,0,0,1\n";
    many65.replace(0, 8, "*Many65\n");
    struct Case {
        std::string text;
        std::uint64_t accepted, rejected;
    };
    // One bad family line rejects its whole pattern, as "Bad" shows, although a valid line
    // follows. "Empty" is rejected when the next header closes it. "Lost" appears in neither
    // count, because the bytes before its asterisk keep the line from being a header.
    const Case cases[] = {
        {"*\n0,0,0,0,1\n", 0, 1},
        {"*,only a description\n0,0,0,0,1\n", 0, 1},
        {"*has blank\n0,0,0,0,1\n", 0, 1},
        {"*caf\xC3\xA9\n0,0,0,0,1\n", 0, 1},
        {"*" + name121 + "\n0,0,0,0,1\n", 0, 1},
        {"*" + name120 + "\n0,0,0,0,1\n", 1, 0},
        {"*$a-b.c_9\n0,0,0,0,1\n", 1, 0},
        {"*Empty\n*Next\n0,0,0,0,1\n", 1, 1},
        {"*Bad\n0,0,0,0,1,\n0,0,0,0,1\n*Good\n0,0,0,0,1\n", 1, 1},
        {many64, 1, 0},
        {many65, 0, 1},
        {"\xEF\xBB\xBF*Lost\n0,0,0,0,1\n*Kept\n0,0,0,0,1\n", 1, 0},  // no byte-order mark is skipped
        {"0,0,0,0,1\n\n", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        const auto r = parseText(c.text);
        // The read succeeds even with nothing accepted; it is the catalogue's loadFile that turns
        // this into an error.
        EXPECT_TRUE(r.ok) << c.text.substr(0, 40);
        EXPECT_EQ(r.report.accepted, c.accepted) << c.text.substr(0, 40);
        EXPECT_EQ(r.report.rejected, c.rejected) << c.text.substr(0, 40);
        // Holds because no case uses the same key twice; a repeat would count as accepted without
        // adding an entry.
        EXPECT_EQ(r.patterns.size(), c.accepted);
    }
    EXPECT_EQ(parseText(many64).patterns.at("MANY64").lines.size(), 64u);
    EXPECT_EQ(parseText("\xEF\xBB\xBF*Lost\n0,0,0,0,1\n*Kept\n0,0,0,0,1\n").patterns.count("KEPT"), 1u);
}

TEST(PatParseTest, LaterPatternOfTheSameKeyReplacesTheEarlier) {
    const auto r = parseText("*Grid\r\n0,0,0,0,1\r\n*GRID,second\r\n90,0,0,0,2\r\n90,0,0,0,3\r\n");
    ASSERT_TRUE(r.ok);
    // A replacing pattern counts in both numbers, so the two accepted patterns leave a single
    // entry in the map.
    EXPECT_EQ(r.report.accepted, 2u);
    EXPECT_EQ(r.report.replaced, 1u);
    ASSERT_EQ(r.patterns.size(), 1u);
    EXPECT_EQ(r.patterns.at("GRID").name, "GRID");
    EXPECT_EQ(r.patterns.at("GRID").description, "second");
    // Two families and not three: the later pattern takes the place of the earlier one, and their
    // lines are not merged.
    EXPECT_EQ(r.patterns.at("GRID").lines.size(), 2u);

    // Patterns already in the map count as replaced too.
    PatternMap map;
    Report rep;
    std::istringstream first("*a\n0,0,0,0,1\n"), second("*A\n0,0,0,0,1\n*b\n0,0,0,0,1\n");
    ASSERT_TRUE(pat::parse(first, map, nullptr));
    ASSERT_TRUE(pat::parse(second, map, &rep));
    // parse adds to the map it is given. "A" meets the "a" of the first text and "b" is new, hence
    // two accepted and one replaced.
    EXPECT_EQ(rep.accepted, 2u);
    EXPECT_EQ(rep.replaced, 1u);
}

TEST(PatParseTest, CarriageReturnLineFeedReadsLikeLineFeed) {
    const auto lf = parseText("*A,d\n45, 0,0, 0,1, 1,-1\n");
    // The carriage return follows the last number directly, where it would count as trailing text
    // and spoil the field if it were not removed.
    const auto crlf = parseText("*A,d\r\n45, 0,0, 0,1, 1,-1\r\n");
    ASSERT_TRUE(lf.ok && crlf.ok);
    EXPECT_EQ(lf.patterns.at("A").lines, crlf.patterns.at("A").lines);
    EXPECT_EQ(crlf.patterns.at("A").description, "d");
}

TEST(PatParseTest, LimitsAbortTheRead) {
    // 100,000 lines read, one more aborts; blank lines count.
    std::string lines = "*Kept\n0,0,0,0,1\n";
    // The two lines above plus 99,998 blank ones make exactly 100,000.
    lines += std::string(100000 - 2, '\n');
    auto r = parseText(lines);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.report.accepted, 1u);
    r = parseText(lines + "\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.report.accepted, 99u) << "report written on abort";
    r = parseText(lines + ";");  // a last line without a line feed still counts
    EXPECT_FALSE(r.ok);

    // 4,096 bytes read, 4,097 abort, whatever the line is; patterns finished before stay.
    const std::string ok = "*A\n0,0,0,0,1\n;" + std::string(4095, 'x') + "\n";
    EXPECT_TRUE(parseText(ok).ok);
    // A comment, a blank line and a header, each 4,097 bytes long, show that the length is checked
    // before the content matters.
    for (const std::string& tail :
         {";" + std::string(4096, 'x'), std::string(4097, ' '), "*B," + std::string(4094, 'x')}) {
        // The header of "Pending" completes "A", which is kept. "Pending" itself has a valid
        // family but is still open when the long line aborts the read, so it is dropped, and "C"
        // is not reached.
        r = parseText("*A\n0,0,0,0,1\n*Pending\n0,0,0,0,1\n" + tail + "\n*C\n0,0,0,0,1\n");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.patterns.count("A"), 1u);
        EXPECT_EQ(r.patterns.count("PENDING"), 0u);
        EXPECT_EQ(r.patterns.count("C"), 0u);
    }
    // The carriage return counts towards the line length.
    EXPECT_FALSE(parseText(";" + std::string(4095, 'x') + "\r\n").ok);

    // 4,096 headers read, a 4,097th aborts.
    std::string headers;
    // The names differ, so the map grows with each header; the 8,192 lines stay well below the
    // line limit.
    for (int i = 0; i < 4096; ++i) headers += "*P" + std::to_string(i) + "\n0,0,0,0,1\n";
    r = parseText(headers);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.report.accepted, 4096u);
    // A header without a name counts towards the limit too. All 4,096 patterns are in the map
    // afterwards, so the last one was stored before the abort.
    r = parseText(headers + "*\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.patterns.size(), 4096u);
}

TEST(PatParseTest, HardReadErrorFailsTheRead) {
    PatternMap map;
    std::istringstream in("*A\n0,0,0,0,1\n");
    // With badbit set, the first read fails at once, much like at the end of an empty text. Since
    // an empty text parses successfully, the parser has to tell the two apart by the stream state.
    in.setstate(std::ios::badbit);
    EXPECT_FALSE(pat::parse(in, map, nullptr));
    EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace ov
