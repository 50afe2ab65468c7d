// SvgIO::exportFile on small drawings: the exact text of each element kind, the drawing box and origin on the
// root, the layer filters, colours, hatches and blocks, and every refusal with its message and the folder
// left as it was.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/drawing/hatch_baker.h"
#include "core/geometry/entity.h"
#include "exchange/svg_io.h"
#include "svg_export.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "", the same as an empty one. Binary mode keeps the bytes
// as written, which the exact comparisons below depend on.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted, because directory_iterator returns entries in no particular order. The tests compare the
// whole list, so a temporary file left beside the output shows up as an extra name. Subfolders are
// listed but not entered.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Assigning flags leaves kColorByLayer out, so rgb itself is the colour of the entity and not that
// of its layer. Tests that want the layer's colour add the flag afterwards.
EntityStyle colored(std::uint32_t rgb, std::uint32_t layer = 0) {
    EntityStyle s;
    s.color = rgb;
    s.layer = layer;
    s.flags = style_flags::kLinetypeByLayer;
    return s;
}

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Must match the writer's comment character for character, version included. Besides being
// compared in whole files, it is the marker by which body() finds the start of the elements;
// without a match body() returns no lines.
const std::string kComment =
    "  <!-- Orvaline v1.5.46r: geometry units are mm; lineweight remains CTB-authoritative. -->\n";

// gtest builds a new fixture for each test, so the drawing, the folder and the error start fresh.
// Within one test every call of exported() writes the same out.svg again, and a test that needs a
// second drawing assigns a new Document to doc.
class SvgExportTest : public ::testing::Test {
protected:
    // Exports with the given filters; the file's text, or "" when the export failed (error then holds why).
    std::string exported(SvgExportOptions options = {}) {
        // Cleared first so that a message from an earlier export in the same test cannot satisfy a
        // later check.
        error.clear();
        if (!SvgIO::exportFile(doc, dir / "out.svg", options, &error)) return "";
        return readText(dir / "out.svg");
    }
    // The lines of the body: the elements inside the group of the stroke defaults, which follows the comment
    // (its opening line is kept in `group`).
    std::vector<std::string> body(SvgExportOptions options = {}) {
        // Relies on the writer putting each element on a line of its own. When the export fails
        // the text is "", the marker is not found, and the result is empty while group keeps its
        // value from the call before.
        const std::string text = exported(options);
        std::vector<std::string> lines;
        std::size_t at = text.find(kComment);
        if (at == std::string::npos) return lines;
        at += kComment.size();
        // Text after the last newline is not collected, so the file has to end in a newline for
        // </svg> to be the last line here.
        for (std::size_t end = text.find('\n', at); end != std::string::npos; end = text.find('\n', at)) {
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        // The two closing tags come off the end, then the opening group tag off the front, and the
        // elements remain. Each is checked as it goes, so a change in the nesting fails here and
        // not as a puzzling element count in some test.
        EXPECT_EQ(lines.back(), "</svg>");
        lines.pop_back();
        EXPECT_EQ(lines.back(), "  </g>");
        lines.pop_back();
        group = lines.front();
        EXPECT_TRUE(group.starts_with("  <g stroke-width=\"")) << group;
        lines.erase(lines.begin());
        return lines;
    }
    // Cuts at the first newline, so the root's opening tag has to stay on one line. It runs a new
    // export but leaves group as body() set it.
    std::string root(SvgExportOptions options = {}) {
        const std::string text = exported(options);
        const std::size_t start = text.find("<svg");
        return start == std::string::npos ? "" : text.substr(start, text.find('\n', start) - start);
    }

    ov::testing::TempDir dir{"svg-export"};
    Document doc;
    std::string error;
    // Empty until body() has run; the hairline check reads the stroke width from it.
    std::string group;
};

TEST_F(SvgExportTest, ALineIsTheWholeFile) {
    // A horizontal line has a box without height, which is written as 1e-06 because SVG does not
    // draw a viewBox with a zero side. SVG's y axis points down, so the top at 10 becomes viewBox
    // y -10, while the origin keeps the drawing's own 10. The stroke width is 20 / 1000 = 0.02.
    doc.geometry.addLine({0, 10}, {20, 10}, colored(0xFF0000));
    EXPECT_EQ(exported(),
              kHead +
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20mm\" height=\"1e-06mm\" "
                  "viewBox=\"0 -10 20 1e-06\" data-orvaline-origin-x=\"0\" data-orvaline-origin-y=\"10\">\n" +
                  kComment +
                  "  <g stroke-width=\"0.02\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n"
                  "  <line x1=\"0\" y1=\"-10\" x2=\"20\" y2=\"-10\" stroke=\"#FF0000\" fill=\"none\"/>\n"
                  "  </g>\n</svg>\n");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.svg"});
}

TEST_F(SvgExportTest, OnePointIsAMicrometreSquare) {
    // Both sides of the box are zero here. A thousandth of the 1e-06 side would be 1e-09, but the
    // group's stroke width is 1e-06, so the hairline has a lower bound too. The dot's radius of
    // 0.5 does not widen the box.
    doc.geometry.addPoint({3, 4}, colored(0x0000FF));
    EXPECT_EQ(exported(),
              kHead +
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1e-06mm\" height=\"1e-06mm\" "
                  "viewBox=\"3 -4 1e-06 1e-06\" data-orvaline-origin-x=\"3\" data-orvaline-origin-y=\"4\">\n" +
                  kComment + "  <g stroke-width=\"1e-06\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n" +
                  "  <circle cx=\"3\" cy=\"-4\" r=\"0.5\" fill=\"#0000FF\"/>\n  </g>\n</svg>\n");
}

TEST_F(SvgExportTest, ElementsOfEachKind) {
    const std::vector<Vec2> triangle{{0, 0}, {4, 0}, {4, 3}};
    // The closed flag picks the element: true gives a polygon, false a polyline. The y of 3 is
    // written as -3, while a y of 0 stays "0" because the sign of a negative zero is dropped.
    doc.geometry.addPath(triangle, true, EntityType::Polyline, colored(0x0000FF));
    doc.geometry.addPath(triangle, false, EntityType::Curve, colored(0x00FF00));
    // A quarter turn anticlockwise in the drawing becomes rotate(-90), since flipping the y axis
    // reverses the sense of rotation. The characters < and & would break the XML if they were not
    // escaped.
    doc.geometry.addText({5, 7}, "a<b&c", 2.5, std::numbers::pi / 2, colored(0x123456));
    doc.geometry.addText({1, 2}, "T", 1.5, 33 * std::numbers::pi / 180, colored(0xABCDEF));
    // This line decides most of the box. Twelve significant digits turn 1234567.123456789 into
    // 1234567.12346, and y from -20 to 30 gives a height of 50, a viewBox y of -30 and an origin y
    // of -20.
    doc.geometry.addLine({1234567.123456789, -20}, {0, 30}, colored(0xFF8000));
    SurfaceAppearance fill;
    fill.kind = 1;
    fill.baseColor = 0x00CFEA;
    // The surfaces below differ in opacity: 1.7 is clamped to 1, -0.2 to 0, and 0.48 is written
    // unchanged. The second loop of the first surface becomes a second subpath of the same path,
    // which the evenodd rule turns into a hole.
    fill.materialParams[0] = 1.7;
    doc.geometry.addSurface({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {4, 2}, {4, 4}}}, colored(0xFF0000), fill);
    fill.materialParams[0] = -0.2;
    doc.geometry.addSurface({{{0, 0}, {1, 0}, {1, 1}}}, colored(0xFF0000), fill);
    fill.materialParams[0] = 0.48;
    doc.geometry.addSurface({{{0, 0}, {1, 0}, {1, 1}}}, colored(0xFF0000), fill);

    EXPECT_EQ(root(),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1234567.12346mm\" height=\"50mm\" "
              "viewBox=\"0 -30 1234567.12346 50\" data-orvaline-origin-x=\"0\" data-orvaline-origin-y=\"-20\">");
    const std::vector<std::string> expected{
        "  <polygon points=\"0,0 4,0 4,-3 \" stroke=\"#0000FF\" fill=\"none\"/>",
        "  <polyline points=\"0,0 4,0 4,-3 \" stroke=\"#00FF00\" fill=\"none\"/>",
        // Font sizes are ems: a capital of DejaVu Sans as tall as the text, 2.5 and 1.5 mm.
        "  <text transform=\"translate(5 -7) rotate(-90)\" x=\"0\" y=\"0\" font-family=\"sans-serif\" "
        "font-size=\"3.42933690556\" xml:space=\"preserve\" fill=\"#123456\">a&lt;b&amp;c</text>",
        "  <text transform=\"translate(1 -2) rotate(-33)\" x=\"0\" y=\"0\" font-family=\"sans-serif\" "
        "font-size=\"2.05760214334\" xml:space=\"preserve\" fill=\"#ABCDEF\">T</text>",
        "  <line x1=\"1234567.12346\" y1=\"20\" x2=\"0\" y2=\"-30\" stroke=\"#FF8000\" fill=\"none\"/>",
        "  <path d=\"M 0 0 L 10 0 L 10 -10 L 0 -10 Z M 2 -2 L 4 -2 L 4 -4 Z \" fill=\"#00CFEA\" stroke=\"#FF0000\" "
        "fill-rule=\"evenodd\" fill-opacity=\"1\"/>",
        "  <path d=\"M 0 0 L 1 0 L 1 -1 Z \" fill=\"#00CFEA\" stroke=\"#FF0000\" fill-rule=\"evenodd\" "
        "fill-opacity=\"0\"/>",
        "  <path d=\"M 0 0 L 1 0 L 1 -1 Z \" fill=\"#00CFEA\" stroke=\"#FF0000\" fill-rule=\"evenodd\" "
        "fill-opacity=\"0.48\"/>",
    };
    EXPECT_EQ(body(), expected);
}

// Elements follow ascending entity ids across kinds, also where ids were given out of order and entities erased.
TEST_F(SvgExportTest, ElementsFollowEntityIds) {
    const std::uint64_t first = doc.geometry.addLine({0, 0}, {1, 0}, colored(0x000001));
    doc.geometry.addLine({0, 0}, {2, 0}, colored(0x000002));
    doc.geometry.addPoint({3, 3}, colored(0x000003));
    const std::uint64_t gone = doc.geometry.addText({1, 1}, "x", 1, 0, colored(0x000004));
    doc.geometry.addPath(std::vector<Vec2>{{0, 0}, {5, 5}}, false, EntityType::Polyline, colored(0x000005));
    // The first line made now has the highest id and must come last, and the erased text must
    // leave no trace. The colours number the entities in order of creation, so the expected order
    // reads 2, 3, 5, 1.
    ASSERT_TRUE(doc.geometry.reassignId(first, 100));
    ASSERT_TRUE(doc.geometry.erase(gone));
    std::vector<std::string> colours;
    // The colours share the prefix "#00000" and differ in the digit after it, so seven characters
    // identify the entity. Searching for the colour instead of an attribute also works for the
    // point, which has a fill and no stroke.
    for (const std::string& line : body()) colours.push_back(line.substr(line.find("#00000"), 7));
    EXPECT_EQ(colours, (std::vector<std::string>{"#000002", "#000003", "#000005", "#000001"}));
}

TEST_F(SvgExportTest, ColoursComeFromTheLayerWhenByLayer) {
    const std::uint32_t red = *doc.layers.create("RED");
    doc.layers.setColor(red, 0xFF0000);
    // The style keeps its own green next to the by-layer flag, so the two strokes tell which
    // colour was chosen: the layer's red where the layer exists, the green where it does not.
    EntityStyle byLayer = colored(0x00FF00, red);
    byLayer.flags |= style_flags::kColorByLayer;
    doc.geometry.addLine({0, 0}, {1, 0}, byLayer);
    byLayer.layer = 4242;  // no such layer: the entity's own colour
    doc.geometry.addLine({0, 0}, {1, 0}, byLayer);
    const std::vector<std::string> lines = body();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("stroke=\"#FF0000\""), std::string::npos);
    EXPECT_NE(lines[1].find("stroke=\"#00FF00\""), std::string::npos);
    EXPECT_EQ(svg::colorHex6(0xFF8000), "#FF8000");
    // Bits above the low 24 are dropped, so a value with its top byte set still gives six digits.
    EXPECT_EQ(svg::colorHex6(0xFF0000FF), "#0000FF");
}

// Layers that are off, frozen or do not plot: left out with both filters, and then they do not widen the box
// either; without filters everything is written.
TEST_F(SvgExportTest, LayerFiltersDecideWhatIsWrittenAndMeasured) {
    const std::uint32_t off = *doc.layers.create("OFF"), frozen = *doc.layers.create("FROZEN"),
                        noPlot = *doc.layers.create("NOPLOT");
    doc.layers.setOn(off, false);
    doc.layers.setFrozen(frozen, true);
    doc.layers.setPlottable(noPlot, false);
    // Each of the other three lines reaches 100 in a direction of its own: left, up and right. The
    // viewBox therefore shows which of them were measured.
    doc.geometry.addLine({0, 0}, {10, 10}, colored(0x111111));
    doc.geometry.addLine({-100, 0}, {0, 0}, colored(0x222222, off));
    doc.geometry.addLine({0, 0}, {0, 100}, colored(0x333333, frozen));
    doc.geometry.addLine({0, 0}, {100, 0}, colored(0x444444, noPlot));

    EXPECT_EQ(body({true, true}).size(), 1u);
    EXPECT_NE(root({true, true}).find("viewBox=\"0 -10 10 10\""), std::string::npos);
    // The first filter alone leaves out the off and frozen layers but keeps the one that does not
    // plot, which makes two lines.
    const std::vector<std::string> visible = body({true, false});
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_NE(visible[1].find("#444444"), std::string::npos);
    // The second filter alone also leaves one line, so a layer that is off or frozen counts as not
    // plotting.
    EXPECT_EQ(body({false, true}).size(), 1u);
    EXPECT_EQ(body({false, false}).size(), 4u);
    // The default options filter nothing: x from -100 to 100 and y from 0 to 100 give a corner at
    // -100 -100 and a size of 200 by 100.
    EXPECT_NE(root().find("viewBox=\"-100 -100 200 100\""), std::string::npos);
}

// A block of three lines placed by an instance is written as three placed lines; its members are not written
// again. A dimension writes what it draws: its lines, filled arrowheads and measured text.
TEST_F(SvgExportTest, BlocksAreResolvedAndDimensionsDrawTheirParts) {
    EntityStyle member = colored(0x00FF00);
    member.flags |= style_flags::kComponentOnly;
    std::vector<std::uint64_t> members;
    for (int i = 0; i < 3; ++i) members.push_back(doc.geometry.addLine({0, double(i)}, {1, double(i)}, member));
    const std::uint32_t block = doc.blocks.define("THREE", members);
    // The instance has its origin at (100, 200) and axes of length 2. Member i runs from (0, i) to
    // (1, i) and lands on (100, 200 + 2i) to (102, 200 + 2i), so the written y values are -200,
    // -202 and -204.
    doc.blocks.instantiate(block, {{100, 200}, {2, 0}, {0, 2}}, 0, 0, "");
    doc.dimTextHeight = 5;
    doc.dimArrowSize = 4;
    doc.dimExtOffset = 2;
    doc.dimExtOverrun = 3;
    // The extension lines begin 2 away from the measured points, at y 202, and run 3 past the
    // dimension line, to 253. The arrowheads are 4 long, from 100 to 104 and from 150 to 146, and
    // the text is the distance 150 - 100.
    doc.geometry.addDimension({100, 200}, {150, 200}, {125, 250}, colored(0xFF0000));

    const std::vector<std::string> lines = body();
    const std::vector<std::string> blockLines{
        "  <line x1=\"100\" y1=\"-200\" x2=\"102\" y2=\"-200\" stroke=\"#00FF00\" fill=\"none\"/>",
        "  <line x1=\"100\" y1=\"-202\" x2=\"102\" y2=\"-202\" stroke=\"#00FF00\" fill=\"none\"/>",
        "  <line x1=\"100\" y1=\"-204\" x2=\"102\" y2=\"-204\" stroke=\"#00FF00\" fill=\"none\"/>",
    };
    // Ends the test here if lines are lacking, because begin() + 3 below would otherwise run past
    // the end.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), blockLines);
    const std::vector<std::string> dimension(lines.begin() + 3, lines.end());
    const auto count = [&](const std::string& start) {
        return std::count_if(dimension.begin(), dimension.end(),
                             [&](const std::string& l) { return l.starts_with(start); });
    };
    EXPECT_EQ(count("  <line x1=\"100\" y1=\"-202\" x2=\"100\" y2=\"-253\" stroke=\"#FF0000\""), 1);  // extension
    EXPECT_EQ(count("  <line x1=\"100\" y1=\"-250\" x2=\"150\" y2=\"-250\" stroke=\"#FF0000\""), 1);  // dimension line
    EXPECT_EQ(count("  <path d=\"M 100 -250 L 104 "), 1);  // the arrowheads point at the extension lines
    EXPECT_EQ(count("  <path d=\"M 150 -250 L 146 "), 1);
    EXPECT_EQ(count("  <text "), 1);
    EXPECT_NE(dimension.back().find(">50.00</text>"), std::string::npos) << dimension.back();
    EXPECT_NE(dimension.back().find("fill=\"#FF0000\""), std::string::npos);
    // The box holds the dimension line and the text above it.
    const std::string r = root();
    const auto value = [&](const char* name) {
        const std::size_t at = r.find(name);
        return std::stod(r.substr(at + std::string(name).size()));
    };
    EXPECT_LE(value("data-orvaline-origin-y=\""), 200);
    const std::size_t view = r.find("viewBox=\"");
    ASSERT_NE(view, std::string::npos);
    double x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(r.c_str() + view + 9, "%lf %lf %lf %lf", &x, &y, &w, &h), 4);
    // The extension lines alone would put the top at -253. Reaching -255 needs the text, 5 tall
    // and above the line at 250, to be part of the box.
    EXPECT_LE(y, -255.0);  // the text's top above the dimension line at y 250
}

// The paint of the strokes: a hairline of the drawing's size on the group, the plotted lineweight when it is
// wider, the linetype's dashes at the linetype scale, the white of ACI 7 as black, and text heights far from
// a font's own written at a font size readers draw and scaled.
TEST_F(SvgExportTest, StrokesDashesForegroundAndLargeText) {
    const std::uint32_t dashed = *doc.layers.create("DASHED");
    doc.layers.setLinetype(dashed, "DASHED");
    // Halving shows in the dashes expected below: 6.35 and 3.175 are half of 12.7 and 6.35.
    doc.ltscale = 0.5;
    doc.geometry.addLine({0, 0}, {3000, 0}, colored(0x00FF00, dashed));
    EntityStyle white = colored(0xFFFFFF);
    white.flags = 0;
    doc.geometry.addLine({0, 10}, {100, 10}, white);
    doc.geometry.addText({0, 100}, "BIG", 5000, 0, colored(0x0000FF));
    doc.geometry.addText({0, 200}, "small", 2.5, 0, colored(0x0000FF));
    const std::vector<std::string> lines = body();
    ASSERT_EQ(lines.size(), 4u);
    // The hairline is 1/1000 of the larger side of the drawing box.
    const std::string r = root();
    double width = 0, height = 0;
    // root() exported again, but the drawing is unchanged, so the width kept in group by body()
    // still belongs to these sizes.
    ASSERT_EQ(std::sscanf(r.c_str() + r.find("width=\""), "width=\"%lfmm\" height=\"%lfmm\"", &width, &height), 2);
    EXPECT_NEAR(std::stod(group.substr(group.find('"') + 1)), std::max(width, height) / 1000, 1e-9);
    EXPECT_NE(lines[0].find("stroke=\"#00FF00\" fill=\"none\" stroke-dasharray=\"6.35 3.175\"/>"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("stroke=\"#000000\" fill=\"none\"/>"), std::string::npos) << lines[1];
    // A capital 5000 tall is an em of 5000 / 0.729: written at 10 in a frame scaled by a tenth of that.
    EXPECT_NE(lines[2].find(") rotate(0) scale(685.867381112 685.867381112)\" x=\"0\" y=\"0\""), std::string::npos)
        << lines[2];
    // Font size times scale gives the em: 10 * 685.867381112 is about 6858.67, as for a capital of
    // 5000. The small text has an em of about 3.43 and is written without a scale.
    EXPECT_NE(lines[2].find(" font-size=\"10\""), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(") rotate(0)\" x=\"0\" y=\"0\" font-family=\"sans-serif\" font-size=\"3.42933690556\""),
              std::string::npos)
        << lines[3];

    // With plot styles, a pen's lineweight wider than the hairline is the stroke's width.
    doc = Document();
    doc.plotStylesEnabled = true;
    doc.plotStyles.at(1).lineweightMm = 0.7;
    EntityStyle red = colored(0xFF0000);
    // The low bits of flags hold the colour index, so this entity uses pen 1, whose lineweight was
    // set above. The box is 100 wide and its hairline 0.1, so 0.7 is wider and the element gets a
    // stroke-width of its own.
    red.flags = style_flags::kColorIndex | 1;
    doc.geometry.addLine({0, 0}, {100, 0}, red);
    const std::vector<std::string> weighted = body();
    ASSERT_EQ(weighted.size(), 1u);
    EXPECT_NE(weighted[0].find("stroke-width=\"0.7\""), std::string::npos) << weighted[0];
}

// The first family runs horizontally and steps up by spacing; the second runs vertically and steps
// left by it. Angle and offset are chosen for one or two families.
SurfaceAppearance hatch(double spacing, int families) {
    SurfaceAppearance look;
    look.kind = 4;
    for (int i = 0; i < families; ++i) {
        HatchPatternLineDef family;
        family.angle = i * std::numbers::pi / 2;
        family.offset = i == 0 ? Vec2{0, spacing} : Vec2{-spacing, 0};
        look.patternLines.push_back(family);
    }
    return look;
}

TEST_F(SvgExportTest, HatchesAreOutlinesPlusOneLinePerSegmentUpToTheCap) {
    const std::vector<std::vector<Vec2>> loops{{{0, 0}, {20, 0}, {20, 20}, {0, 20}},
                                               {{5, 5}, {15, 5}, {15, 15}, {5, 15}}};
    const SurfaceAppearance look = hatch(4.5, 1);
    doc.geometry.addSurface(loops, colored(0x0000FF), look);
    // The expected lines come from this function instead of being written out. The test therefore
    // checks that the export agrees with it in order, count and number format, not that the hatch
    // geometry itself is right.
    const std::vector<SurfaceHatchSegment> segments = resolveSurfaceHatchSegments(loops, look, nullptr, 250000);
    // Keeps the comparison below from passing on a hatch with next to no segments.
    ASSERT_GT(segments.size(), 4u);

    const std::vector<std::string> lines = body();
    ASSERT_EQ(lines.size(), 1 + segments.size());
    EXPECT_EQ(lines[0],
              "  <path d=\"M 0 0 L 20 0 L 20 -20 L 0 -20 Z M 5 -5 L 15 -5 L 15 -15 L 5 -15 Z \" fill=\"none\" "
              "stroke=\"#0000FF\" fill-rule=\"evenodd\" fill-opacity=\"1\"/>");
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const SurfaceHatchSegment& s = segments[i];
        EXPECT_EQ(lines[i + 1], "  <line x1=\"" + svg::formatNumber(s.a.x) + "\" y1=\"" + svg::formatNumber(-s.a.y) +
                                    "\" x2=\"" + svg::formatNumber(s.b.x) + "\" y2=\"" + svg::formatNumber(-s.b.y) +
                                    "\" stroke=\"#0000FF\" fill=\"none\"/>");
    }

    // Two dense families would give some 360000 segments; one surface writes at most 250000.
    doc = Document();
    // A side of 200 at a spacing of 0.0011 holds about 181818 lines, and two families double that,
    // so the cap must cut in.
    doc.geometry.addSurface({{{0, 0}, {200, 0}, {200, 200}, {0, 200}}}, colored(0x0000FF), hatch(0.0011, 2));
    const std::string text = exported();
    std::size_t count = 0;
    for (std::size_t at = text.find("<line "); at != std::string::npos; at = text.find("<line ", at + 1)) ++count;
    EXPECT_EQ(count, 250000u);
}

TEST_F(SvgExportTest, RefusalsLeaveNoFileAndNoTemporary) {
    EXPECT_EQ(exported(), "");
    EXPECT_EQ(error, "No visible/plottable geometry to export");

    const std::uint32_t off = *doc.layers.create("OFF");
    doc.layers.setOn(off, false);
    doc.geometry.addLine({0, 0}, {1, 1}, colored(0xFF0000, off));
    // The drawing has a line now, but its layer is off. Filtering everything out is refused just
    // like an empty drawing.
    EXPECT_EQ(exported({true, true}), "");
    EXPECT_EQ(error, "No visible/plottable geometry to export");

    doc.geometry.addPoint({1e13, 0}, colored(0xFF0000));
    EXPECT_EQ(exported(), "");
    EXPECT_EQ(error, "Drawing bounds exceed safe SVG export range");
    // Checked before folder.svg is created below, so the list has to be empty after the three
    // refusals so far.
    EXPECT_TRUE(namesIn(dir.path()).empty());

    doc = Document();
    doc.geometry.addLine({-6e11, 0}, {6e11, 0}, colored(0xFF0000));  // 1.2e12 wide
    EXPECT_EQ(exported(), "");
    EXPECT_EQ(error, "Drawing bounds exceed safe SVG export range");

    doc = Document();
    doc.geometry.addLine({0, 0}, {1, 1}, colored(0xFF0000));
    // The parent folder does not exist and is not created; the system's reason ends the message.
    EXPECT_FALSE(SvgIO::exportFile(doc, dir / "missing" / "a.svg", {}, &error));
    EXPECT_EQ(error, "Cannot create SVG output: No such file or directory");
    fs::create_directory(dir / "folder.svg");
    EXPECT_FALSE(SvgIO::exportFile(doc, dir / "folder.svg", {}, &error));
    EXPECT_EQ(error, "cannot replace something that is not a regular file");
    // The length of 7 keeps the NUL and the b in the name. System calls read a path up to its
    // first NUL, so accepting this one would write a.svg, a different file from the one asked for.
    // The null error pointer shows that a refusal needs nowhere to put its message.
    EXPECT_FALSE(SvgIO::exportFile(doc, std::string("a.svg\0b", 7), {}, nullptr));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"folder.svg"});
    EXPECT_TRUE(fs::is_empty(dir / "folder.svg"));
}

// A write that fails part way (here the file-size limit, as a full disk would) keeps the old file.
TEST_F(SvgExportTest, AFailedWriteKeepsTheOldFileByteForByte) {
    // An element here takes more than 60 characters, so 20000 of them pass a megabyte, far above
    // the limit of 64 KiB set below.
    for (int i = 0; i < 20000; ++i) doc.geometry.addLine({0, double(i)}, {1, double(i)}, colored(0xFF0000));
    const std::string old = "<svg>old drawing</svg>\n";
    // The unnamed stream is closed at the end of the statement, so the old text is on disk before
    // the export starts.
    std::ofstream(dir / "out.svg", std::ios::binary) << old;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Just the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 64 * 1024;
    // By default SIGXFSZ ends the process when a write passes the limit. Once ignored, the write
    // fails with "File too large" instead, so this has to come before the limit is set.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is stored and checked after the limit and the signal handler are restored,
    // because both apply to the whole process, including the test's own output.
    const bool ok = SvgIO::exportFile(doc, dir / "out.svg", {}, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Cannot flush SVG output: File too large");
    EXPECT_EQ(readText(dir / "out.svg"), old);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.svg"});
}

// A broken sequence gives one replacement for each piece that could not be continued. E2 82 is a
// valid start cut short and gives one; in ED A0 80 the A0 may not follow ED, so the three bytes
// fail one by one. Tab, newline, carriage return and 7F are allowed in XML 1.0 and stay.
TEST(SvgExportText, CharactersXmlForbidsBecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"tab\tline\ncr\r", "tab\tline\ncr\r"},
        {std::string("nul\0x", 5), "nul" + r + "x"},
        {"\x01\x1F\x7F", r + r + "\x7F"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xC3(", r + "("},                   // a lead byte without its continuation
        {"\xE2\x82", r},                      // cut short: one replacement for the whole prefix
        {"\x80\xBF", r + r},                  // lone continuation bytes
        {"\xC0\xAF", r + r},                  // overlong
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xEF\xBF\xBE\xEF\xBF\xBF", r + r},  // the two noncharacters XML forbids
        {"\xEF\xBF\xBD", r},
    };
    for (const auto& c : cases) EXPECT_EQ(svg::xmlCharacters(c.in), c.out) << c.in;
    std::string out;
    // Replacement and escaping both happen in one call: the control character becomes U+FFFD while
    // <, & and > become entities.
    svg::appendXmlText(out, "<\x02&>");
    EXPECT_EQ(out, "&lt;" + r + "&amp;&gt;");
}

// Numbers are printf's %.12g, whatever their magnitude.
TEST(SvgExportText, NumbersMatchPrintf) {
    // The fixed seed gives the same values on every run with the same library, so a failure can be
    // repeated.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_int_distribution<int> exponent(-20, 20);
    // Several of these sit where %.12g changes form: below 1e-4 and from 1e12 it uses an exponent.
    // 999999999999.5 is below 1e12 but rounds up to it at twelve digits, so it is written as
    // 1e+12.
    std::vector<double> values{0.0,
                               1.0,
                               -1.0,
                               1e-6,
                               1e-4,
                               9.99999999999e-5,
                               1e12,
                               999999999999.5,
                               1234567.123456789,
                               0.1,
                               1.0 / 3,
                               2.5,
                               1e-300,
                               1.7976931348623157e308};
    for (int i = 0; i < 20000; ++i) values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
    // Coordinates on the micrometre grid, of every magnitude and near the ends of the plain decimal form.
    std::uniform_int_distribution<std::int64_t> micrometres(-2000000000000, 2000000000000);
    std::uniform_int_distribution<int> digits(0, 13);
    for (int i = 0; i < 20000; ++i) {
        // The remainder by 10^0 to 10^13 varies the magnitude: 10^0 leaves zero, and 10^13 leaves
        // the number as it is. After division by 1e6 a value such as 1234567.123456 has 13
        // significant digits, so rounding to twelve is tested too. The remainder keeps its sign,
        // which gives negative values as well.
        const std::int64_t scale = static_cast<std::int64_t>(std::pow(10.0, digits(random)));
        values.push_back(static_cast<double>(micrometres(random) % scale) / 1e6);
    }
    for (const double v : {1e-4, 9.9e-5, 0.000101, 999999.999999, 1e6, 1000000.5, 123456.123456, -0.5, 0.25})
        values.push_back(v);
    for (const double v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.12g", v);
        EXPECT_EQ(svg::formatNumber(v), expected) << v;
    }
    // Kept apart from the comparison above because printf writes "-0" here. Negating a y of 0
    // produces this value, and the file should show a plain 0.
    EXPECT_EQ(svg::formatNumber(-0.0), "0");
}

}  // namespace
}  // namespace ov
