// Text of PDF plots: SHX strokes from the font cache, embedded /F2 and /F3 runs, outline glyphs of installed
// fonts for what those lack, the standard font /F1, line layout, the replacement of characters no font holds
// and the failures of text (bad UTF-8).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pdf_plot_support.h"
#include "pdf_plot_text.h"
#include "test_support/text_strokes.h"
#include "text/shx/vector_text.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using plot_test::a4Scale1;
using plot_test::countOf;
using plot_test::filesIn;
using plot_test::plotContent;
using ::testing::HasSubstr;
using ::testing::Not;

// Every test of this program composes SHX text through one font cache.
[[maybe_unused]] ::testing::Environment* const shxFonts =
    ::testing::AddGlobalTestEnvironment(new plot_test::ShxFontEnvironment);

EntityStyle red() {
    EntityStyle s;
    s.color = 0xFF0000;
    s.flags = 0;
    return s;
}

// The content of a plot of one text at the origin, beside a line that puts the extents' corner at (-10, -10):
// the origin lands on (20 mm, 20 mm), 56.6929 points.
std::string plotText(const std::string& text, const std::string& font, double height = 2.5, bool multiline = false,
                     double rotation = 0.0, double spacing = 1.0, TextAlignment alignment = {}) {
    testing::TempDir dir{"pdf-text"};
    GeometryStore store;
    store.addLine({-10, -10}, {-9, -10}, red());
    store.addText({0, 0}, text, height, rotation, red(), font, multiline, 0.0, spacing, alignment);
    std::string error;
    EXPECT_TRUE(PlotExport::pdf(store, {}, a4Scale1(), dir / "t.pdf", &error)) << error;
    return plotContent(dir / "t.pdf");
}

std::string plotTextError(const std::string& text, const std::string& font) {
    testing::TempDir dir{"pdf-text"};
    GeometryStore store;
    store.addText({0, 0}, text, 2.5, 0, red(), font, false, 0.0, 1.0);
    std::string error;
    EXPECT_FALSE(PlotExport::pdf(store, {}, a4Scale1(), dir / "t.pdf", &error));
    EXPECT_TRUE(filesIn(dir.path()).empty());
    return error;
}

TEST(PdfPlotText, ShxFontsDrawStrokes) {
    const std::string c = plotText("Hello", "plain.shx");
    // Five glyphs of one up-stroke each, 6 font units apart, height / 10 per unit.
    EXPECT_EQ(countOf(c, " l S\n"), 1u + 5u);
    EXPECT_THAT(c, HasSubstr("q [] 0 d\n56.6929 56.6929 m 56.6929 57.4016 l S\n"));
    EXPECT_THAT(c, HasSubstr("73.7008 56.6929 m 73.7008 57.4016 l S\nQ\n"));
    EXPECT_THAT(c, Not(HasSubstr("BT")));
    // The name is resolved in any letter case and path; multi-line texts never use SHX, and an SHX name
    // that does not compose sends the text to the embedded font.
    EXPECT_THAT(plotText("Hello", "C:\\Fonts\\PLAIN"), Not(HasSubstr("BT")));
    const std::string multi = plotText("Hello", "plain.shx", 2.5, true);
    EXPECT_THAT(multi, HasSubstr("/F2 "));
    EXPECT_THAT(multi, Not(HasSubstr("q [] 0 d")));
    // A character the SHX font lacks: the whole text goes to the embedded fonts.
    EXPECT_THAT(plotText("Hello!", "plain.shx"), HasSubstr("/F2 "));
}

// SHX stroke runs measured from the marks of one composition land where composing the line again for every
// run puts them.
TEST(PdfPlotText, ShxStrokeRunsFromMarksMatchAMeasurementPerRun) {
    const auto advance = [](std::string_view line) { return shx::vector_text::lineAdvance(line, "plain.shx"); };
    const auto marks = [](std::string_view line, std::vector<TextMark>& out) {
        shx::vector_text::lineMarks(line, "plain.shx", out);
    };
    EXPECT_GE(ov::testing::expectMarksMeasureAsPerRun("%%uHe%%ulo %%oAB C%%o%%k Hel%%k lo%%u  %%u", text_align::kCenter,
                                                      advance, marks),
              3u);
}

// A capital stands as tall as the text: the font size is the height over the cap height of the font drawn,
// Helvetica's 0.718 for /F1, Nanum Gothic's 0.700 for the embedded fonts (2.5 mm: 9.8699 and 10.1237 points).
TEST(PdfPlotText, FontChoice) {
    EXPECT_THAT(plotText("Hello", "missing.shx"), HasSubstr("/F2 10.1237 Tf <"));
    const std::string arial = plotText("Hello", "Arial");
    EXPECT_THAT(arial, HasSubstr("1.0000 0.0000 0.0000 rg\nBT 1.0000 0.0000 -0.0000 1.0000 56.6929 56.6929 Tm "
                                 "/F1 9.8699 Tf (Hello) Tj ET\n"));
    // %%c is the diameter sign: not ASCII, so embedded; the main font lacks it, the symbol font has it.
    const std::string diameter = plotText("%%c50", "Arial");
    EXPECT_THAT(diameter, HasSubstr("/F3 10.1237 Tf <0001> Tj /F2 10.1237 Tf <00010002> Tj "));
    // A text of symbols only still gets a main font to stand beside the symbol font.
    EXPECT_THAT(plotText("\xE2\x8C\x80", "Arial"), HasSubstr("/F3 10.1237 Tf <0001> Tj ET"));
    // Height 0.1 at scale 1 is a 1-point font, not 0.2835.
    EXPECT_THAT(plotText("x", "Arial", 0.1), HasSubstr("/F1 1.0000 Tf (x) Tj"));
}

// The percent and paragraph toggles draw their lines in the text's colour: with the SHX pen under its strokes,
// else a pen as thick as 0.06 of the height (0.4252 points at 2.5 mm) along the letters of the font drawn, a
// fifth of the height under the baseline, halfway up the capitals or a fifth of it over them.
TEST(PdfPlotText, StrokeTogglesDrawTheirLines) {
    const std::string shx = plotText("%%uHello%%u", "plain.shx");
    EXPECT_EQ(countOf(shx, " l S\n"), 1u + 5u + 1u);
    EXPECT_THAT(shx, HasSubstr("56.6929 55.2756 m 73.7008 55.2756 l S\nQ\n"));
    // Hello in Helvetica: 2.278 em of 2.5 mm over 0.718.
    char line[160];
    std::snprintf(
        line, sizeof line,
        "(Hello) Tj ET\nq 1.0000 0.0000 0.0000 RG 0.4252 w [] 0 d 0 J\n56.6929 60.2362 m %.4f 60.2362 l S\nQ\n",
        56.6929 + 2.278 * 2.5 / 0.718 * 72 / 25.4);
    EXPECT_THAT(plotText("\\KHello\\k", "Arial", 2.5, true), HasSubstr(line));
    EXPECT_EQ(countOf(plotText("Hello", "Arial"), " l S\n"), 1u);  // the line beside it alone
}

TEST(PdfPlotText, StandardFontEscapesAndDrops) {
    EXPECT_THAT(plotText(std::string("a(b)\\c\x7F\x01\td", 10), "Arial"), HasSubstr("(a\\(b\\)\\\\c d) Tj"));
}

TEST(PdfPlotText, LinesRotationAndSpacing) {
    const std::string two = plotText("A\r\nB", "Arial", 2.0, true, 0.0, 1.5);
    EXPECT_THAT(two, HasSubstr("56.6929 56.6929 Tm /F1 7.8959 Tf (A) Tj ET\n"));
    EXPECT_THAT(two, HasSubstr("56.6929 48.1890 Tm /F1 7.8959 Tf (B) Tj ET\n"));  // 3 mm lower
    const std::string gap = plotText("A\n\nB\n", "Arial", 2.0, true, 0.0, 0.5);
    EXPECT_EQ(countOf(gap, "BT "), 2u);  // the empty line keeps its number, the final LF opens none
    EXPECT_THAT(gap, HasSubstr("56.6929 51.0236 Tm /F1 7.8959 Tf (B) Tj"));
    const std::string turned = plotText("A\nB", "Arial", 2.0, true, std::acos(-1.0) / 2, 1.0);
    EXPECT_THAT(turned, HasSubstr("0.0000 1.0000 -1.0000 "));
    EXPECT_THAT(turned, HasSubstr("0.0000 62.3622 56.6929 Tm /F1 7.8959 Tf (B) Tj"));
}

// The lines go where the text's justification puts them, by the widths of the font drawn: "Hello" in
// Helvetica is 722 + 556 + 222 + 222 + 556 thousandths of an em wide, its em 2.5 mm over 0.718.
TEST(PdfPlotText, JustifiedByTheWidthsOfTheFontDrawn) {
    const double em = 2.5 / 0.718 * 72 / 25.4, width = 2.278 * em;
    const auto origin = [](double x, double y) {
        char text[64];
        std::snprintf(text, sizeof text, "%.4f %.4f Tm", x, y);
        return std::string(text);
    };
    const TextAlignment right{text_align::kRight, text_align::kTop, 1.0f};
    EXPECT_THAT(plotText("Hello", "Arial", 2.5, false, 0.0, 1.0, right),
                HasSubstr(origin(56.6929 - width, 56.6929 - 2.5 * 72 / 25.4)));  // hanging from its capitals
    const TextAlignment centred{text_align::kCenter, text_align::kBaseline, 0.5f};
    const std::string narrow = plotText("Hello", "Arial", 2.5, false, 0.0, 1.0, centred);
    EXPECT_THAT(narrow, HasSubstr("BT 0.5000 0.0000 -0.0000 1.0000 "));  // half as wide letters
    EXPECT_THAT(narrow, HasSubstr(origin(56.6929 - width / 4, 56.6929)));
}

TEST(PdfPlotText, Failures) {
    EXPECT_EQ(plotTextError("ok\xF8", "Arial"), "Invalid UTF-8 in plot text");
    EXPECT_EQ(plotTextError("ok\xC3", "Arial"), "Truncated UTF-8 plot text");
    EXPECT_EQ(plotTextError("ok\xC3\x41", "Arial"), "Invalid UTF-8 continuation");
    // A carriage return inside a line is never registered in an embedded font.
    EXPECT_FALSE(plotTextError("\xC3\xA9\rx", "Arial").empty());
}

TEST(PdfPlotText, SplitFontRuns) {
    pdf_plot::PlotText text("");
    ASSERT_TRUE(text.main.initialize());
    std::string error;
    // Main font, symbol font, an installed font for U+95F4 (which neither has), main font again.
    const auto runs = pdf_plot::splitFontRuns("ab\xE2\x8C\x80\xE9\x97\xB4\xEC\x95\x88", text, &error);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, "ab");
    EXPECT_EQ(runs[0].font, pdf_plot::RunFont::Main);
    EXPECT_EQ(runs[1].text, "\xE2\x8C\x80");
    EXPECT_EQ(runs[1].font, pdf_plot::RunFont::Symbol);
    EXPECT_EQ(runs[2].text, "\xE9\x97\xB4");
    EXPECT_EQ(runs[2].font, pdf_plot::RunFont::Outline);
    EXPECT_EQ(runs[3].text, "\xEC\x95\x88");
    EXPECT_TRUE(text.symbolsReady);
    EXPECT_TRUE(text.warnings.empty());
    EXPECT_TRUE(pdf_plot::splitFontRuns("", text, &error).empty());
    EXPECT_TRUE(pdf_plot::splitFontRuns("\xF0\x9F\x98", text, &error).empty());
    EXPECT_EQ(error, "Truncated UTF-8 plot text");
    // A character no font has: U+FFFD from the symbol font in its place, named once.
    for (int twice = 0; twice < 2; ++twice) {
        const auto missing = pdf_plot::splitFontRuns("x\xF4\x8F\xBF\xBF", text, &error);
        ASSERT_EQ(missing.size(), 2u);
        EXPECT_EQ(missing[1].text, "\xEF\xBF\xBD");
        EXPECT_EQ(missing[1].font, pdf_plot::RunFont::Symbol);
    }
    EXPECT_EQ(text.warnings,
              std::vector<std::string>{"No installed font has U+10FFFF; the plot shows U+FFFD in its place"});
}

// pdftotext's reading of the plot and pdffonts' list of its fonts.
std::pair<std::string, std::string> toolsRead(const fs::path& pdf) {
    int status = -1;
    const std::string text = plot_test::runProgram({"/usr/bin/pdftotext", pdf.string(), "-"}, &status);
    EXPECT_EQ(status, 0);
    const std::string fonts = plot_test::runProgram({"/usr/bin/pdffonts", pdf.string()}, &status);
    EXPECT_EQ(status, 0);
    plot_test::expectReadersOpenCleanly(pdf);
    return {text, fonts};
}

TEST(PdfPlotText, ACharacterTheEmbeddedFontsLackIsDrawnFromAnInstalledFont) {
    testing::TempDir dir{"pdf-text"};
    GeometryStore store;
    store.addText({0, 0}, "\xE9\x97\xB4\xE8\xB7\x9D 12 \xEC\x95\x88", 2.5, 0, red(), "Arial", false, 0.0, 1.0);
    store.addText({0, 10}, "\xE9\x97\xB4", 2.5, 0, red(), "Arial", false, 0.0, 1.0);
    std::string error;
    std::vector<std::string> warnings{"stale"};
    ASSERT_TRUE(PlotExport::pdf(store, {}, a4Scale1(), dir / "t.pdf", &error, &warnings)) << error;
    EXPECT_TRUE(warnings.empty());
    // U+8DDD is among the main font's Hanja, U+95F4 is not: both texts share its outline glyph in one Type 3
    // font, filled in the text's colour.
    const std::string c = plotContent(dir / "t.pdf");
    EXPECT_THAT(c, HasSubstr("1.0000 0.0000 0.0000 rg\nBT "));
    EXPECT_THAT(c, HasSubstr("/F4 10.1237 Tf <00> Tj /F2 10.1237 Tf <000100020003000400020005> Tj ET"));
    EXPECT_THAT(c, HasSubstr("/F4 10.1237 Tf <00> Tj ET"));
    const auto [text, fonts] = toolsRead(dir / "t.pdf");
    EXPECT_THAT(text, HasSubstr("\xE9\x97\xB4\xE8\xB7\x9D 12 \xEC\x95\x88"));
    EXPECT_THAT(fonts, HasSubstr("Type 3"));
}

TEST(PdfPlotText, ACharacterNoFontHasIsReplacedAndNamedNeverRefused) {
    testing::TempDir dir{"pdf-text"};
    GeometryStore store;
    store.addText({0, 0}, "a\xEF\xBF\xBF b\xEE\x80\x80 c\xEF\xBF\xBF", 2.5, 0, red(), "Arial", false, 0.0, 1.0);
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(PlotExport::pdf(store, {}, a4Scale1(), dir / "t.pdf", &error, &warnings)) << error;
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "No installed font has U+FFFF; the plot shows U+FFFD in its place",
                            "No installed font has U+E000; the plot shows U+FFFD in its place",
                        }));
    EXPECT_THAT(toolsRead(dir / "t.pdf").first, HasSubstr("a\xEF\xBF\xBD b\xEF\xBF\xBD c\xEF\xBF\xBD"));
}

// A line of more than the fonts take at once (32 KB) plots whole, split into runs at character boundaries.
TEST(PdfPlotText, ALineLongerThanTheFontsTakeAtOncePlotsWhole) {
    std::string line;
    while (line.size() < 40000) line += "\xC3\xA9\xE2\x82\xAC";  // é€, 5 bytes
    pdf_plot::PlotText fonts("");
    ASSERT_TRUE(fonts.main.initialize());
    std::string error;
    const auto runs = pdf_plot::splitFontRuns(line, fonts, &error);
    ASSERT_EQ(runs.size(), 2u) << error;
    EXPECT_LE(runs[0].text.size(), pdf_plot::kMaxRunBytes);
    EXPECT_EQ(runs[0].text + runs[1].text, line);

    testing::TempDir dir{"pdf-text"};
    GeometryStore store;
    store.addText({0, 0}, line, 2.5, 0, red(), "Arial", false, 0.0, 1.0);
    std::vector<std::string> warnings;
    ASSERT_TRUE(PlotExport::pdf(store, {}, a4Scale1(), dir / "t.pdf", &error, &warnings)) << error;
    EXPECT_TRUE(warnings.empty());
    // Every character is shown: the glyph codes of all the shows together are the line's, é then € 8,000 times.
    const std::string c = plotContent(dir / "t.pdf");
    std::string codes;
    for (std::size_t at = c.find("> Tj"); at != std::string::npos; at = c.find("> Tj", at + 1)) {
        const std::size_t open = c.rfind('<', at);
        codes += c.substr(open + 1, at - open - 1);
    }
    EXPECT_EQ(codes.size(), 8000u * 8u);
    EXPECT_EQ(countOf(codes, "00010002"), 8000u);
}

// A text embeds only the glyphs it shows: the font program holds their outlines as the installed font has
// them (accented letters with the glyphs they are built of) under their own glyph numbers and nothing else,
// as fontTools reads it; the plot stays small.
TEST(PdfPlotText, EmbeddedFontsHoldOnlyTheGlyphsShown) {
    const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(font)) GTEST_SKIP() << "DejaVu Sans is not installed";
    testing::TempDir dir{"pdf-text"};
    const char* saved = std::getenv("ORVALINE_PDF_FALLBACK_TTF");
    const std::string before = saved ? saved : "";
    ::setenv("ORVALINE_PDF_FALLBACK_TTF", font.c_str(), 1);
    GeometryStore store;
    store.addText({0, 0}, "90.00\xC2\xB0 \xC3\xA9\xC3\x85", 2.5, 0, red(), "Arial", false, 0.0, 1.0);
    std::string error;
    const bool plotted = PlotExport::pdf(store, {}, a4Scale1(), dir / "t.pdf", &error);
    if (saved)
        ::setenv("ORVALINE_PDF_FALLBACK_TTF", before.c_str(), 1);
    else
        ::unsetenv("ORVALINE_PDF_FALLBACK_TTF");
    ASSERT_TRUE(plotted) << error;
    EXPECT_LT(fs::file_size(dir / "t.pdf"), 64u * 1024);
    const auto [text, fonts] = toolsRead(dir / "t.pdf");
    EXPECT_THAT(text, HasSubstr("90.00\xC2\xB0 \xC3\xA9\xC3\x85"));

    // qpdf takes the font program out of the file.
    const std::string check = R"(
import io, re, subprocess, sys
from fontTools.ttLib import TTFont
pdf = open(sys.argv[2], 'rb').read()
number = re.search(rb'/FontFile2 (\d+) 0 R', pdf).group(1).decode()
program = subprocess.run(['/usr/bin/qpdf', '--show-object=' + number, '--filtered-stream-data', sys.argv[2]],
                         check=True, capture_output=True).stdout
whole, part = TTFont(sys.argv[1]), TTFont(io.BytesIO(program))
assert whole['maxp'].numGlyphs == part['maxp'].numGlyphs
order = whole.getGlyphOrder()
wanted = set(['.notdef'] + [whole.getBestCmap()[ord(c)] for c in '90.\u00b0 \u00e9\u00c5'])
for name in list(wanted):
    g = whole['glyf'][name]
    if g.isComposite():
        wanted.update(c.glyphName for c in g.components)
drawn = set()
for gid, name in enumerate(order):
    a, b = whole['glyf'][name], part['glyf'][part.getGlyphOrder()[gid]]
    if b.numberOfContours != 0:
        drawn.add(name)
        assert a.getCoordinates(whole['glyf'])[0] == b.getCoordinates(part['glyf'])[0], name
print(len(wanted), len(drawn), 'composite' if any(whole['glyf'][n].isComposite() for n in wanted) else 'simple')
assert drawn == {n for n in wanted if whole['glyf'][n].numberOfContours != 0}, (sorted(drawn), sorted(wanted))
)";
    int status = -1;
    const std::string out =
        plot_test::runProgram({plot_test::kPython, "-c", check, font.string(), (dir / "t.pdf").string()}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_THAT(out, HasSubstr("composite"));
}

}  // namespace
}  // namespace ov
