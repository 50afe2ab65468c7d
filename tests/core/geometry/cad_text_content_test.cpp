#include "core/geometry/cad_text_content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ov {
namespace {

struct Case {
    std::string in;
    std::string out;
};

TEST(CadTextContentTest, UnicodeEscapes) {
    const Case cases[] = {
        {"caf\\U+00E9", "café"},     {"\\U+00e9\\U+6F22", "é漢"},
        {"\\U+D83D\\U+DE00!", "😀!"}, {"\\U+0000", "\\U+0000"},
        {"\\U+00G1", "\\U+00G1"},    {"\\U+E9x", "\\U+E9x"},
        {"\\u+00E9", "\\u+00E9"},    {"\\U+D83D tail", "\\U+D83D tail"},
        {"\\U+DE00", "\\U+DE00"},    {"\\U+D83D\\U+0041", "\\U+D83DA"},
        {"\\U+0041", "A"},           {"end\\U+00", "end\\U+00"},
        {"\\\\U+0041", "\\A"},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeCadUnicodeEscapes(c.in), c.out) << c.in;
}

TEST(CadTextContentTest, ParagraphCodesAreFormattingNotContent) {
    const Case cases[] = {
        // What real drawings hold: font, width, indent and font-in-braces codes around the words.
        {"\\Fsimplex.shx,gbcbig.shx;\\W1.0000000000;PLAN", "PLAN"},
        {"\\pi102.25;{\\f@Arial Unicode MS|b0|i0|c129|p34;NOTE}", "NOTE"},
        {"{\\fArial|b1|i0|c0|p34;\\H2.5x;\\C1;Red} and {\\c16711680;blue}", "Red and blue"},
        {"\\A1;\\Q15;\\T1.1;\\H3;tall\\H0.7x;small", "tallsmall"},
        {"\\pxqc;centre\\P\\pi-2,l2,t4;hang", "centre\nhang"},
        // Breaks, spaces and escaped characters.
        {"one\\Ptwo\\Nthree\\Xfour", "one\ntwo\nthree\nfour"},
        {"a\\~b",
         "a\xC2\xA0"
         "b"},
        {"\\\\server\\{x\\}", "\\server{x}"},
        {"\\Lunder\\l \\Oover\\o \\Kstrike\\k", "under over strike"},
        // Stacked fractions of each type read as a/b; escaped characters in them stand for themselves.
        {"\\S1/2; \\S3#4; \\S+0.1^-0.2;", "1/2 3/4 +0.1/-0.2"},
        {"\\S1\\;2^x;y", "1;2/xy"},
        {"\\Sab;", "ab"},
        // Characters by code: Unicode and the double-byte code pages of older Asian drawings.
        {"\\U+00B1 \\U+D83D\\U+DE00", "\xC2\xB1 😀"},
        {"\\M+3B0A1\\M+5B0A1\\M+1889F", "가啊亜"},
        {"\\M+9B0A1\\M+3B0", "\\M+9B0A1\\M+3B0"},
        // Caret escapes of DXF values.
        {"a^Ib^Jc^ d^x", "a\tb\nc^d^x"},
        // Not codes: kept as written; unterminated codes end the text.
        {"C:\\data\\drawings", "C:\\data\\drawings"},
        {"end\\", "end\\"},
        {"\\fArial", ""},
        {"\\S1/2", "1/2"},
        {"\\H", ""},
        {"\\A", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cadTextContent(c.in, true), c.out) << c.in;
}

TEST(CadTextContentTest, OneRoadForEveryText) {
    // A paragraph text: its codes and the percent codes in one pass.
    EXPECT_EQ(cadTextContent("{\\H2x;%%c50}\\P%%uTitle%%u", true),
              "\xE2\x8C\x80"
              "50\nTitle");
    // A single-line text has no paragraph codes: only its escapes and percent codes are decoded.
    EXPECT_EQ(cadTextContent("\\H2x;%%d \\U+00E9", false), "\\H2x;\xC2\xB0 é");
    // An escaped backslash before a Unicode escape stays a backslash in a paragraph text.
    EXPECT_EQ(cadTextContent("\\\\U+0041", true), "\\U+0041");
    // Text without anything a code starts with reads as written.
    EXPECT_FALSE(cadTextHasCodes("Plan 1:100 (A) 50% \\done", false));
    EXPECT_FALSE(cadTextHasCodes("Plan 1:100 (A) 50%", true));
    EXPECT_TRUE(cadTextHasCodes("a\\Pb", true));
    EXPECT_TRUE(cadTextHasCodes("45%%d", false));
}

// The lines the toggles draw: runs of the decoded text with the kinds switched on over them.
TEST(CadTextContentTest, StrokeTogglesBecomeRuns) {
    constexpr std::uint8_t U = text_stroke::kUnderline, O = text_stroke::kOverline, K = text_stroke::kStrikeThrough;
    struct StrokeCase {
        std::string in;
        bool paragraph;
        std::string text;
        std::vector<TextStrokeRun> runs;
    };
    const StrokeCase cases[] = {
        {"%%uTITLE%%u 45%%d", false, "TITLE 45\xC2\xB0", {{0, 5, U}}},
        // Toggles of every kind, in either case, overlapping; an unclosed one runs to the end.
        {"%%Ua%%ob%%uc%%Kd", false, "abcd", {{0, 1, U}, {1, 2, U | O}, {2, 3, O}, {3, 4, O | K}}},
        // Paired toggles with nothing between them draw nothing.
        {"a%%u%%ub", false, "ab", {}},
        {"%%%u", false, "%", {}},
        {"\\LUnder\\l \\OOver\\o \\KStrike\\k", true, "Under Over Strike", {{0, 5, U}, {6, 10, O}, {11, 17, K}}},
        // A brace's strokes end with it; a run across a paragraph break stays one run.
        {"{\\Lred} text", true, "red text", {{0, 3, U}}},
        {"\\L{\\Oa}b\\Pc", true, "ab\nc", {{0, 1, U | O}, {1, 4, U}}},
        // Percent toggles work in a paragraph text too, and a run switched off and on again at once is one run.
        {"%%uab%%u%%ucd%%u", true, "abcd", {{0, 4, U}}},
        // Stray closing braces change nothing.
        {"\\Lx}}y\\l", true, "xy", {{0, 2, U}}},
    };
    for (const StrokeCase& c : cases) {
        const ShownCadText shown = decodeCadText(c.in, c.paragraph);
        EXPECT_EQ(shown.text, c.text) << c.in;
        EXPECT_EQ(shown.strokes, c.runs) << c.in;
        const ShownText view(c.in, c.paragraph);
        EXPECT_EQ(view.text(), c.text) << c.in;
        EXPECT_EQ(std::vector<TextStrokeRun>(view.strokes().begin(), view.strokes().end()), c.runs) << c.in;
    }
}

// The written form of what an older file stored decoded reads as that text again.
TEST(CadTextContentTest, EscapedLiteralsReadAsTheirContent) {
    for (const std::string content :
         {"C:\\data\\{x}", "a^Jb^Ic^ d^", "%%d %%%u %%x 100%%", "\\P stays", "plain", "", "{\\H2x;not a code}"}) {
        const std::string written = escapeCadTextLiteral(content, true);
        const ShownCadText shown = decodeCadText(written, true);
        EXPECT_EQ(shown.text, content) << written;
        EXPECT_TRUE(shown.strokes.empty()) << written;
    }
    EXPECT_EQ(escapeCadTextLiteral("{a}", true), "\\{a\\}");
    // A single-line text has no escapes: it stays as it is.
    EXPECT_EQ(escapeCadTextLiteral("C:\\{x} %%", false), "C:\\{x} %%");
}

}  // namespace
}  // namespace ov
