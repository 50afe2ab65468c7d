#include "core/geometry/text_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "test_support/text_strokes.h"

namespace ov {
namespace {

namespace ta = text_align;

// Every character one cap height wide: widths in the cases below are counts of characters.
double unitAdvance(std::string_view line) { return static_cast<double>(line.size()); }

TextLayoutInput input(std::string_view text, std::uint8_t h, std::uint8_t v, bool multiline = false) {
    TextLayoutInput in;
    in.text = text;
    in.height = 2.0;
    in.multiline = multiline;
    in.lineSpacing = 5.0 / 3.0;
    in.alignment.horizontal = h;
    in.alignment.vertical = v;
    return in;
}

TEST(TextLayoutTest, SingleLineJustifications) {
    const TextFontProportions f;
    struct Case {
        std::uint8_t h, v;
        double x, y;  // origin of the baseline of "ABCD" (4 characters at height 2: 8 wide)
    };
    const Case cases[] = {
        {ta::kLeft, ta::kBaseline, 0, 0},
        {ta::kCenter, ta::kBaseline, -4, 0},
        {ta::kRight, ta::kBaseline, -8, 0},
        {ta::kLeft, ta::kBottom, 0, 2 * f.descender},
        {ta::kCenter, ta::kVerticalMiddle, -4, -1},  // halfway up the capitals
        {ta::kRight, ta::kTop, -8, -2},
        {ta::kMiddle, ta::kBaseline, -4, -f.xHeight},  // "Middle": centred on the lower-case letters
    };
    for (const Case& c : cases) {
        const TextLayout l = layoutText(input("ABCD", c.h, c.v), unitAdvance);
        ASSERT_EQ(l.lines.size(), 1u);
        EXPECT_EQ(l.lines[0].text, "ABCD");
        EXPECT_DOUBLE_EQ(l.lines[0].width, 8);
        EXPECT_NEAR(l.lines[0].origin.x, c.x, 1e-12) << int(c.h) << "/" << int(c.v);
        EXPECT_NEAR(l.lines[0].origin.y, c.y, 1e-12) << int(c.h) << "/" << int(c.v);
        EXPECT_DOUBLE_EQ(l.capHeight, 2);
    }
}

TEST(TextLayoutTest, AlignedAndFitFillTheirBaseline) {
    TextLayoutInput in = input("ABCD", ta::kFit, ta::kBaseline);
    in.referenceWidth = 16;
    TextLayout l = layoutText(in, unitAdvance);
    EXPECT_DOUBLE_EQ(l.xScale, 2);
    EXPECT_DOUBLE_EQ(l.capHeight, 2);
    EXPECT_DOUBLE_EQ(l.lines[0].width, 16);
    EXPECT_EQ(l.lines[0].origin, (Vec2{0, 0}));
    in.alignment.horizontal = ta::kAligned;
    l = layoutText(in, unitAdvance);
    EXPECT_DOUBLE_EQ(l.xScale, 1);
    EXPECT_DOUBLE_EQ(l.capHeight, 4);
    EXPECT_DOUBLE_EQ(l.lines[0].width, 16);
    // Without a baseline length it is a text of its own height running from its point.
    in.referenceWidth = 0;
    l = layoutText(in, unitAdvance);
    EXPECT_DOUBLE_EQ(l.capHeight, 2);
}

TEST(TextLayoutTest, WidthFactorWidensTheLetters) {
    TextLayoutInput in = input("ABCD", ta::kRight, ta::kBaseline);
    in.alignment.widthFactor = 0.5;
    const TextLayout l = layoutText(in, unitAdvance);
    EXPECT_DOUBLE_EQ(l.xScale, 0.5);
    EXPECT_DOUBLE_EQ(l.lines[0].width, 4);
    EXPECT_DOUBLE_EQ(l.lines[0].origin.x, -4);
}

TEST(TextLayoutTest, ParagraphAttachmentsAndSpacing) {
    const TextFontProportions f;
    const double pitch = 2 * 5.0 / 3.0;
    struct Case {
        std::uint8_t h, v;
        double firstY;
        double x1;  // origin x of the second line, "BB"
    };
    const Case cases[] = {
        {ta::kLeft, ta::kTop, -2, 0},  // top left: the capitals of the first line hang below the point
        {ta::kCenter, ta::kVerticalMiddle, -(2 * f.xHeight - 2 * pitch) / 2, -2},
        {ta::kRight, ta::kBottom, 2 * pitch + 2 * f.descender, -4},
    };
    for (const Case& c : cases) {
        const TextLayout l = layoutText(input("A\nBB\nCCC", c.h, c.v, true), unitAdvance);
        ASSERT_EQ(l.lines.size(), 3u);
        EXPECT_NEAR(l.lines[0].origin.y, c.firstY, 1e-12);
        EXPECT_NEAR(l.lines[1].origin.y - l.lines[0].origin.y, -pitch, 1e-12);
        EXPECT_NEAR(l.lines[2].origin.y - l.lines[1].origin.y, -pitch, 1e-12);
        EXPECT_NEAR(l.lines[1].origin.x, c.x1, 1e-12);
    }
}

TEST(TextLayoutTest, ParagraphsWrapAtTheReferenceWidth) {
    const auto lines = [](std::string_view text, double width, double factor = 1.0) {
        TextLayoutInput in = input(text, ta::kLeft, ta::kTop, true);
        in.height = 1.0;
        in.referenceWidth = width;
        in.alignment.widthFactor = factor;
        std::vector<std::string> out;
        for (const TextLayoutLine& l : layoutText(in).lines) out.emplace_back(l.text);
        return out;
    };
    const double word = estimatedTextAdvance("word");
    const double two = estimatedTextAdvance("word word");
    using V = std::vector<std::string>;
    EXPECT_EQ(lines("word word word", two + 1e-6), (V{"word word", "word"}));
    EXPECT_EQ(lines("word word word", two - 1e-6), (V{"word", "word", "word"}));
    EXPECT_EQ(lines("word word word", two * 0.5 + 1e-6, 0.5), (V{"word word", "word"}));  // at half width
    EXPECT_EQ(lines("word word\nword", 100), (V{"word word", "word"}));                   // its own breaks stay
    EXPECT_EQ(lines("longerword x", word), (V{"longerword", "x"}));                       // a long word stays whole
    EXPECT_EQ(lines("", 10), (V{""}));
    // Wide characters break between themselves.
    const double han = estimatedTextAdvance("漢");
    EXPECT_EQ(lines("漢字漢字漢", han * 2.5), (V{"漢字", "漢字", "漢"}));
    // Without a width (or for a single-line text) nothing wraps.
    EXPECT_EQ(lines("word word word", 0), (V{"word word word"}));
}

// Widths run from the pen's start to the right edge of the last ink, kerned as DejaVu Sans kerns.
TEST(TextLayoutTest, EstimatedWidthsAreDejaVuSans) {
    EXPECT_NEAR(estimatedTextAdvance("H"), 1339.0 / 1493.0, 1e-12);
    EXPECT_NEAR(estimatedTextAdvance("Hi \xC3\xA9"), (1540.0 + 569 + 651 + 1151) / 1493.0, 1e-12);
    EXPECT_NEAR(estimatedTextAdvance("H  "), 1339.0 / 1493.0, 1e-12);  // trailing blanks have no ink
    EXPECT_NEAR(estimatedTextAdvance("Fi"), (1178.0 - 149 + 377) / 1493.0, 1e-12);
    EXPECT_NEAR(estimatedTextAdvance("가"), 0.95 * 1000.0 / 733.0, 1e-12);
    EXPECT_EQ(estimatedTextAdvance(""), 0.0);
    EXPECT_EQ(estimatedTextAdvance("   "), 0.0);
    EXPECT_GT(estimatedTextAdvance("\xFF\xFE"), 0.0);  // malformed bytes still take room
}

TEST(TextLayoutTest, TheBoxHoldsEveryLine) {
    const TextFontProportions f;
    for (std::uint8_t h : {ta::kLeft, ta::kCenter, ta::kRight, ta::kMiddle, ta::kAligned, ta::kFit})
        for (std::uint8_t v : {ta::kBaseline, ta::kBottom, ta::kVerticalMiddle, ta::kTop})
            for (const bool multi : {false, true}) {
                TextLayoutInput in = input("Wide text\nnext line", h, v, multi);
                in.referenceWidth = multi ? 8 : 30;
                const TextLayout l = layoutText(in);
                const Aabb2 box = textLayoutBox(in);
                ASSERT_FALSE(box.empty());
                for (const TextLayoutLine& line : l.lines) {
                    const double top = line.origin.y + f.ascender * l.capHeight;
                    const double bottom = line.origin.y - f.descender * l.capHeight;
                    EXPECT_LE(box.minX, line.origin.x + 1e-9);
                    EXPECT_GE(box.maxX, line.origin.x + line.width - 1e-9);
                    EXPECT_LE(box.minY, bottom + 1e-9);
                    EXPECT_GE(box.maxY, top - 1e-9);
                }
                // And hugs them: its top is the first line's tallest letter.
                EXPECT_NEAR(box.maxY, l.lines.front().origin.y + f.ascender * l.capHeight, 1e-9);
            }
    EXPECT_TRUE(textLayoutBox(input("", ta::kLeft, ta::kBaseline)).empty());
}

// Measured from the marks of one walk, a line's stroke runs land where measuring the line again for every run
// puts them: kerned pairs, blanks, tabs, control characters, wide and Latin-1 letters, runs of blanks only, a
// run across a wrapped paragraph's breaks.
TEST(TextLayoutTest, StrokesFromMarksMatchAMeasurementPerRun) {
    const struct {
        const char* text;
        bool multiline;
        std::uint8_t h;
    } samples[] = {
        {"%%uAV%%u To%%o\tW%%o%%k y. %%k\xC3\x84\xC3\xA9%%u\xE6\xBC\xA2%%u\x01x %%u   %%u end", false, ta::kLeft},
        {"%%uAbc%%u %%uAbc%%u %%oTy%%o%%k LT %%k%%u", false, ta::kCenter},
        {"%%uAbc%%u %%uAbc%%u %%oTy%%o%%k LT %%k%%u", false, ta::kFit},
        {"\\LAV To\\l \\OWord words\\o \\KYo\\k\\Pnext \\Lline\\l  ", true, ta::kRight},
    };
    for (const auto& sample : samples) {
        const ShownText shown(sample.text, sample.multiline);
        ASSERT_FALSE(shown.strokes().empty()) << sample.text;
        TextLayoutInput in = input(shown.text(), sample.h, ta::kBaseline, sample.multiline);
        in.strokes = shown.strokes();
        in.referenceWidth = sample.multiline ? 9 : 40;
        const TextLayout marked = layoutText(in);
        const TextLayout perRun = layoutText(in, estimatedTextAdvance);
        ASSERT_EQ(marked.lines.size(), perRun.lines.size());
        for (std::size_t i = 0; i < marked.lines.size(); ++i) {
            EXPECT_EQ(marked.lines[i].text, perRun.lines[i].text);
            EXPECT_EQ(marked.lines[i].origin, perRun.lines[i].origin);
            EXPECT_EQ(marked.lines[i].width, perRun.lines[i].width);
        }
        const std::size_t runs = ov::testing::expectSameStrokeRuns(marked, perRun, 1e-9);
        EXPECT_GE(runs, 3u) << sample.text;
    }
}

// Stroke runs go with the lines they fall on: from the pen at their first letter to the ink of their last,
// under the baseline, halfway up or over the capitals by the height.
TEST(TextLayoutTest, StrokesFollowTheirLines) {
    const ShownText centred("ab%%ucd%%u", false);
    TextLayoutInput in = input(centred.text(), ta::kCenter, ta::kBaseline);
    in.strokes = centred.strokes();
    TextLayout l = layoutText(in, unitAdvance);
    ASSERT_EQ(l.lines.size(), 1u);
    std::vector<std::array<Vec2, 2>> segments = textStrokeSegments(l);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0][0], (Vec2{0, kUnderlineRise * 2}));
    EXPECT_EQ(segments[0][1], (Vec2{4, kUnderlineRise * 2}));

    // A paragraph's run across its break draws on both lines; over- and strike-through lines too.
    const ShownText paragraph("\\L\\OAB\\PCD\\l\\K EF", true);
    in = input(paragraph.text(), ta::kLeft, ta::kTop, true);
    in.strokes = paragraph.strokes();
    l = layoutText(in, unitAdvance);
    ASSERT_EQ(l.lines.size(), 2u);
    ASSERT_EQ(l.lines[1].strokes.size(), 2u);
    EXPECT_EQ(l.lines[1].strokes[0].kinds, text_stroke::kUnderline | text_stroke::kOverline);
    EXPECT_DOUBLE_EQ(l.lines[1].strokes[0].to, 4);
    EXPECT_EQ(l.lines[1].strokes[1].kinds, text_stroke::kOverline | text_stroke::kStrikeThrough);
    EXPECT_DOUBLE_EQ(l.lines[1].strokes[1].from, 4);
    EXPECT_DOUBLE_EQ(l.lines[1].strokes[1].to, 10);
    segments = textStrokeSegments(l);
    ASSERT_EQ(segments.size(), 6u);
    const double second = l.lines[1].origin.y;
    EXPECT_EQ(segments[4][0], (Vec2{4, second + kOverlineRise * 2}));
    EXPECT_EQ(segments[5][1], (Vec2{10, second + kStrikeRise * 2}));
    // The overline stands above the tallest letters: the box holds it.
    EXPECT_GE(textLayoutBox(in).maxY, l.lines[0].origin.y + kOverlineRise * 2);
}

}  // namespace
}  // namespace ov
