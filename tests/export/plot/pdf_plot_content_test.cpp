// The PDF plot's page content and its failures: page geometry, style blocks (plotted colour, lineweight,
// dashes), each entity kind, fill rules, transparency states, window clip, the messages of each failure with
// nothing left behind, imported drawings, and placed images.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/document/document_compiler.h"
#include "core/drawing/linetype_catalog.h"
#include "import/dwg/semantic_store.h"
#include "native_pdf_plot.h"
#include "pdf_plot_support.h"
#include "test_support/eventually.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using plot_test::a4Fit;
using plot_test::a4Scale1;
using plot_test::countOf;
using plot_test::filesIn;
using plot_test::plotContent;
using plot_test::readFile;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

EntityStyle colour(std::uint32_t rgb, std::uint16_t flags = 0) {
    EntityStyle s;
    s.color = rgb;
    s.flags = flags;
    return s;
}

// The ACI number an entity carries itself.
EntityStyle ownAci(std::uint8_t aci, std::uint32_t rgb) { return colour(rgb, style_flags::kColorIndex | aci); }

std::string plotStore(const GeometryStore& store, const PlotSettings& settings, const testing::TempDir& dir,
                      const PlotStyleTable& table = {}) {
    std::string error;
    EXPECT_TRUE(PlotExport::pdf(store, table, settings, dir / "plot.pdf", &error)) << error;
    return plotContent(dir / "plot.pdf");
}

TEST(PdfPlotPage, SheetsAndMapping) {
    testing::TempDir dir{"pdf-page"};
    GeometryStore store;
    store.addLine({100, 200}, {150, 260}, colour(0xFF0000));
    struct Case {
        int paper;
        bool landscape;
        const char* mediaBox;
    };
    const Case cases[] = {
        {0, false, "/MediaBox [0 0 2383.9370 3370.3937]"}, {0, true, "/MediaBox [0 0 3370.3937 2383.9370]"},
        {1, true, "/MediaBox [0 0 2383.9370 1683.7795]"},  {2, false, "/MediaBox [0 0 1190.5512 1683.7795]"},
        {3, true, "/MediaBox [0 0 1190.5512 841.8898]"},   {4, true, "/MediaBox [0 0 841.8898 595.2756]"},
        {7, false, "/MediaBox [0 0 595.2756 841.8898]"},   {-1, true, "/MediaBox [0 0 841.8898 595.2756]"},
    };
    for (const Case& c : cases) {
        PlotSettings s = a4Scale1();
        s.paper = c.paper;
        s.landscape = c.landscape;
        ASSERT_TRUE(PlotExport::pdf(store, {}, s, dir / "p.pdf"));
        EXPECT_THAT(readFile(dir / "p.pdf"), HasSubstr(c.mediaBox)) << c.paper;
    }

    // Fixed scale 1 at the margin corner: (100, 200) lands on (10 mm, 10 mm).
    const std::string fixed = plotStore(store, a4Scale1(), dir);
    EXPECT_EQ(fixed, "1 J 1 j\n1.0000 0.0000 0.0000 RG\n0.0000 w\n[] 0 d\n28.3465 28.3465 m 170.0787 198.4252 l S\n");
    ASSERT_TRUE(PlotExport::pdf(store, {}, a4Scale1(), dir / "plot.pdf"));
    EXPECT_THAT(readFile(dir / "plot.pdf"), HasSubstr("/Title (Orvaline drawing)"));

    // Fitted and centred: 50 x 60 into 277 x 190 gives s = 190 / 60; x is centred.
    const double s = 190.0 / 60.0, off = (277 - 50 * s) / 2 + 10;
    char expected[128];
    std::snprintf(expected, sizeof expected, "%.4f 28.3465 m %.4f 566.9291 l S\n", off * plot_test::kPt,
                  (off + 50 * s) * plot_test::kPt);
    EXPECT_THAT(plotStore(store, a4Fit(), dir), HasSubstr(expected));

    // Huge margins leave a printable side of 1 mm; scale 0 maps everything onto the offset corner.
    PlotSettings tiny = a4Fit();
    tiny.marginMm = 500;
    tiny.centre = false;
    EXPECT_THAT(plotStore(store, tiny, dir), HasSubstr("1417.3228 1417.3228 m 1419.6850 1420.1575 l S\n"));
    PlotSettings zero = a4Scale1();
    zero.scale = 0;
    EXPECT_THAT(plotStore(store, zero, dir), HasSubstr("28.3465 28.3465 m 28.3465 28.3465 l S\n"));
}

TEST(PdfPlotPage, GeometryAtOneSpotAndPointCross) {
    testing::TempDir dir{"pdf-page"};
    GeometryStore store;
    store.addPoint({5, 5}, colour(0x00FF00));
    // Extents of zero size give w = h = 1e-9 and a huge scale; the cross keeps its 4-point arms.
    const std::string c = plotStore(store, a4Fit(), dir);
    EXPECT_THAT(c, HasSubstr(" m "));
    const std::string fixed = plotStore(store, a4Scale1(), dir);
    EXPECT_THAT(fixed, HasSubstr("26.3465 28.3465 m 30.3465 28.3465 l S\n28.3465 26.3465 m 28.3465 30.3465 l S\n"));
}

// The lengths in points of the plotted segments whose page y is that of drawing y on a plot at scale 1 from
// the margin corner (drawing y 0 at 10 mm), and the number of round dots there.
struct Strokes {
    std::vector<double> dashes;
    int dots = 0;
};

Strokes strokesAt(const std::string& content, double y) {
    Strokes out;
    const double pageY = (y + 10) * plot_test::kPt;
    for (const std::string& line : plot_test::splitLines(content)) {
        double x0, y0, x1, y1, w;
        if (std::sscanf(line.c_str(), "q %lf w %lf %lf m %lf %lf l S Q", &w, &x0, &y0, &x1, &y1) == 5) {
            if (std::fabs(y0 - pageY) < 0.01) ++out.dots;
        } else if (std::sscanf(line.c_str(), "%lf %lf m %lf %lf l S", &x0, &y0, &x1, &y1) == 4 &&
                   std::fabs(y0 - pageY) < 0.01 && std::fabs(y1 - pageY) < 0.01) {
            out.dashes.push_back(std::fabs(x1 - x0));
        }
    }
    return out;
}

// Linetypes plot as the canvas draws them: the dashes as segments of the pattern's lengths at the linetype
// scale, the dots of a pattern as round dots.
TEST(PdfPlotStyle, LinetypesPlotAsTheirDashes) {
    testing::TempDir dir{"pdf-dash"};
    ASSERT_TRUE(registerCustomLinetype("PLOTHALF", "half", {0.5, -0.25}, "test", true));
    Document d;
    const std::uint32_t dash = *d.layers.create("Dash");
    d.layers.setLinetype(dash, "PLOTHALF");
    const std::uint32_t unknown = *d.layers.create("Unknown");
    d.layers.setLinetype(unknown, "NO_SUCH_LINETYPE");
    EntityStyle byLayer;
    byLayer.layer = dash;
    d.geometry.addLine({0, 0}, {100, 0}, byLayer);
    byLayer.layer = unknown;
    d.geometry.addLine({0, 1}, {100, 1}, byLayer);
    EntityStyle dashed = colour(0xFF0000);
    dashed.linetype = 1;  // DASHED
    d.geometry.addLine({0, 2}, {100, 2}, dashed);
    EntityStyle center = colour(0xFF0000);
    center.linetype = 3;  // CENTER
    center.linetypeScale = 0.5f;
    d.geometry.addLine({0, 3}, {100, 3}, center);
    EntityStyle dot = colour(0xFF0000);
    dot.linetype = 7;  // DOT: zero-length dashes
    d.geometry.addLine({0, 4}, {100, 4}, dot);
    d.ltscale = 2;

    ASSERT_TRUE(PlotExport::pdf(d, a4Scale1(), dir / "plot.pdf"));
    const std::string c = plotContent(dir / "plot.pdf");
    const auto first = [](const Strokes& s, std::size_t i) { return s.dashes.size() > i ? s.dashes[i] : -1.0; };
    const Strokes half = strokesAt(c, 0);  // 1 mm dashes, 0.5 mm gaps
    EXPECT_NEAR(first(half, 0), 2.8346, 1e-3);
    EXPECT_EQ(half.dashes.size(), 67u);
    const Strokes solid = strokesAt(c, 1);
    ASSERT_EQ(solid.dashes.size(), 1u);
    EXPECT_NEAR(solid.dashes[0], 100 * plot_test::kPt, 1e-3);
    EXPECT_NEAR(first(strokesAt(c, 2), 0), 72.0, 1e-3);  // 12.7 mm at scale 2
    const Strokes centre = strokesAt(c, 3);
    EXPECT_NEAR(first(centre, 0), 90.0, 1e-3);
    EXPECT_NEAR(first(centre, 1), 18.0, 1e-3);
    const Strokes dots = strokesAt(c, 4);
    EXPECT_TRUE(dots.dashes.empty());
    EXPECT_EQ(dots.dots, 8);            // every 12.7 mm
    EXPECT_EQ(countOf(c, " d\n"), 1u);  // one solid dash state: the dashes are geometry

    // The flat-store entry point has no layer table: ByLayer linetypes plot solid, at linetype scale 1.
    const std::string flat = plotStore(d.geometry, a4Scale1(), dir);
    EXPECT_EQ(strokesAt(flat, 0).dashes.size(), 1u);
    EXPECT_NEAR(first(strokesAt(flat, 2), 0), 36.0, 1e-3);
}

TEST(PdfPlotStyle, PensGiveColourWidthAndLinetype) {
    testing::TempDir dir{"pdf-pen"};
    GeometryStore store;
    EntityStyle dashedRed = colour(0xFF0000);
    dashedRed.linetype = 1;
    store.addLine({0, 0}, {100, 0}, dashedRed);
    EntityStyle off = dashedRed;
    off.flags |= style_flags::kPlotStyleMappingOff;
    store.addLine({0, 1}, {100, 1}, off);
    store.addLine({0, 2}, {100, 2}, colour(0x0000FF));

    PlotStyleTable table;
    table.at(1).useObjectColor = false;
    table.at(1).color = 0x00FF00;
    table.at(1).screening = 50;
    table.at(1).lineweightMm = 0.5;
    table.at(1).linetype = 0;  // CONTINUOUS
    table.at(5).lineweightMm = std::nan("");
    table.at(5).linetype = 2;  // DOT

    const std::string c = plotStore(store, a4Scale1(true), dir, table);
    // Pen 1: fixed green screened to half, 0.5 mm, continuous.
    EXPECT_THAT(c, HasSubstr("0.5020 1.0000 0.5020 RG\n1.4173 w\n"));
    EXPECT_EQ(strokesAt(c, 0).dashes.size(), 1u);
    // Mapping off: own colour, width 0, own linetype.
    EXPECT_THAT(c, HasSubstr("1.0000 0.0000 0.0000 RG\n0.0000 w\n"));
    EXPECT_NEAR(strokesAt(c, 1).dashes.at(0), 36.0, 1e-3);
    // A NaN lineweight counts as none; the pen's plot linetype (dots) replaces the entity's.
    EXPECT_THAT(c, HasSubstr("0.0000 0.0000 1.0000 RG\n0.0000 w\n"));
    EXPECT_GT(strokesAt(c, 2).dots, 0);
    EXPECT_TRUE(strokesAt(c, 2).dashes.empty());
    // Without plot styles pens change nothing.
    const std::string plain = plotStore(store, a4Scale1(false), dir, table);
    EXPECT_THAT(plain, StartsWith("1 J 1 j\n1.0000 0.0000 0.0000 RG\n0.0000 w\n[] 0 d\n"));
    EXPECT_NEAR(strokesAt(plain, 0).dashes.at(0), 36.0, 1e-3);
}

TEST(PdfPlotStyle, PlotRgb) {
    PlotStyleTable fixedPens;
    fixedPens.at(7).useObjectColor = false;
    fixedPens.at(7).color = 0x3366CC;
    fixedPens.at(1).useObjectColor = false;
    fixedPens.at(1).color = 0x00FF00;
    PlotStyleTable screened;
    screened.at(7).screening = 50;
    screened.at(3).grayscale = true;
    const PlotStyleTable plain;
    const std::uint16_t byLayer = style_flags::kColorByLayer;
    const std::uint16_t mapOff = style_flags::kPlotStyleMappingOff;

    struct Case {
        const char* what;
        EntityStyle style;
        const PlotStyleTable* table;
        bool use;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"ByLayer white, no styles", colour(0xFFFFFF, byLayer), &plain, false, 0x000000},
        {"explicit white, no styles", colour(0xFFFFFF), &plain, false, 0x000000},
        {"own ACI 7, no styles", ownAci(7, 0xFFFFFF), &plain, false, 0x000000},
        {"own ACI 7, object-colour pen", ownAci(7, 0xFFFFFF), &plain, true, 0x000000},
        {"explicit white, screened pen", colour(0xFFFFFF), &screened, true, 0x808080},
        {"explicit white, fixed pen wins", colour(0xFFFFFF), &fixedPens, true, 0x3366CC},
        {"ByLayer white, fixed pen wins", colour(0xFFFFFF, byLayer), &fixedPens, true, 0x3366CC},
        {"white, mapping off, object pen", colour(0xFFFFFF, mapOff), &screened, true, 0x000000},
        {"white, mapping off, fixed pen", colour(0xFFFFFF, mapOff), &fixedPens, true, 0xFFFFFF},
        {"white with own ACI 255", ownAci(255, 0xFFFFFF), &plain, false, 0xFFFFFF},
        {"red, fixed pen", colour(0xFF0000), &fixedPens, true, 0x00FF00},
        {"red, fixed pen, no styles", colour(0xFF0000), &fixedPens, false, 0xFF0000},
        {"red, mapping off", colour(0xFF0000, mapOff), &fixedPens, true, 0xFF0000},
        {"green, grey pen", colour(0x00FF00), &screened, true, 0x959595},
        {"own ACI 1 on a blue entity", ownAci(1, 0x0000FF), &fixedPens, true, 0x00FF00},
    };
    for (const Case& c : cases) EXPECT_EQ(plotRgb(c.style, *c.table, c.use), c.expected) << c.what;
}

TEST(PdfPlotKinds, PathsSplinesAndWidths) {
    testing::TempDir dir{"pdf-kinds"};
    GeometryStore store;
    store.addLine({-10, -10}, {-9, -10}, colour(0xFF0000));  // the extents' corner: the origin lands on 20 mm
    const std::vector<Vec2> open{{0, 0}, {10, 0}, {10, 10}};
    store.addPath(open, false, EntityType::Polyline, colour(0xFF0000));
    store.addPath(open, true, EntityType::Polyline, colour(0xFF0000));
    SplineData spline;
    spline.degree = 2;
    spline.controlPoints = {{0, 0}, {5, 10}, {10, 0}};
    spline.knots = {0, 0, 0, 1, 1, 1};
    spline.weights = {1, 1, 1};
    store.addSpline(spline, colour(0xFF0000));
    const std::vector<PolylineVertex> zeroWidths{{{0, 0}, 0, 0, 0}, {{10, 0}, 0, 0, 0}};
    store.addPolyline(zeroWidths, false, colour(0xFF0000));
    const std::vector<PolylineVertex> wide{{{0, 0}, 0, 0, 0.5}, {{10, 0}, 0, 0, 0}, {{10, 10}, 0, 0, 0}};
    store.addPolyline(wide, false, colour(0x0000FF));
    // A donut: two half circles with width, back to the start.
    const std::vector<PolylineVertex> donut{{{20, 20}, 1, 2, 2}, {{30, 20}, 1, 2, 2}, {{20, 20}, 0, 2, 2}};
    store.addPolyline(donut, false, colour(0x00FF00));

    const std::string c = plotStore(store, a4Scale1(), dir);
    EXPECT_THAT(c, HasSubstr("56.6929 56.6929 m 85.0394 56.6929 l 85.0394 85.0394 l S\n"));
    // The closed path returns to its start, where the spline goes on in the same path.
    EXPECT_THAT(c, HasSubstr("56.6929 56.6929 m 85.0394 56.6929 l 85.0394 85.0394 l 56.6929 56.6929 l 57.2835 "));
    EXPECT_THAT(c, HasSubstr("\n56.6929 56.6929 m 85.0394 56.6929 l S\n"));  // the plain path
    // The spline is drawn through its sampled points: a figure of many segments.
    std::size_t longest = 0;
    for (const std::string& line : plot_test::splitLines(c)) longest = std::max(longest, countOf(line, " l "));
    EXPECT_GE(longest, 8u);
    // The path with one width is filled from its width mesh, in its plotted colour.
    EXPECT_THAT(c, HasSubstr("0.0000 0.0000 1.0000 rg\n"));
    EXPECT_THAT(c, HasSubstr(" l h f\n"));
    // The donut does not vanish: its band is one green fill of many pieces.
    const std::size_t green = c.find("0.0000 1.0000 0.0000 rg\n");
    ASSERT_NE(green, std::string::npos);
    EXPECT_GE(countOf(c.substr(green), " l h "), 8u);
    EXPECT_EQ(countOf(c.substr(green), "f\n"), 1u);
}

// A dimension plots as the canvas draws it: extension lines, the dimension line, two filled arrowheads and
// the measured text, in the document's dimension settings (the flat store plots in the default ones).
TEST(PdfPlotKinds, DimensionsDrawTheirPartsAndText) {
    testing::TempDir dir{"pdf-dimension"};
    Document d;
    d.dimTextHeight = 2.5;
    d.dimArrowSize = 2.0;
    d.dimExtOffset = 1.0;
    d.dimExtOverrun = 1.5;
    d.geometry.addLine({0, 0}, {40, 0}, colour(0x0000FF));
    d.geometry.addDimension({0, 0}, {40, 0}, {20, 10}, colour(0xFF0000));
    std::string error;
    ASSERT_TRUE(PlotExport::pdf(d, a4Scale1(), dir / "plot.pdf", &error)) << error;
    const std::string c = plotContent(dir / "plot.pdf");
    const DimensionGraphics drawn = dimensionGraphics(*d.geometry.dimension(2), d.dimensionStyle());
    // The arrowheads are one fill of their triangles, the text one more fill colour.
    ASSERT_EQ(drawn.arrowheads.size(), 2u);
    EXPECT_EQ(countOf(c, "1.0000 0.0000 0.0000 rg\n"), 2u);
    EXPECT_EQ(countOf(c, " l h f\n"), 1u);
    EXPECT_EQ(countOf(c, " l h "), 2u);  // the second triangle follows the first in that fill
    int status = -1;
    const std::string text = plot_test::runProgram({"/usr/bin/pdftotext", (dir / "plot.pdf").string(), "-"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_THAT(text, HasSubstr("40.00"));
}

// A dash-dot line of more dashes than are drawn one by one plots through two dash arrays: its dashes in the
// line's pen, its dots as round dots of their own width, each from its place in the pattern.
TEST(PdfPlotKinds, AFineDashDotPatternPlotsThroughDashArrays) {
    testing::TempDir dir{"pdf-dashdot"};
    GeometryStore store;
    EntityStyle dashDot = colour(0xFF0000);
    dashDot.linetype = 2;  // DASHDOT: 12.7, -6.35, dot, -6.35
    store.addLine({0, 0}, {100000, 0}, dashDot);
    std::string error;
    ASSERT_TRUE(PlotExport::pdf(store, {}, a4Fit(), dir / "plot.pdf", &error)) << error;
    const std::string c = plotContent(dir / "plot.pdf");
    // 277 mm for 100 m: a unit is 0.00277 mm, 0.00785 pt.
    const double u = 277.0 / 100000.0 * plot_test::kPt;
    const auto number = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.4f", v);
        return std::string(text);
    };
    EXPECT_THAT(c, HasSubstr("q [" + number(12.7 * u) + " " + number(12.7 * u) + "] 0.0000 d "));
    EXPECT_THAT(c, HasSubstr(" w [0.0000 " + number(25.4 * u) + "] " + number(6.35 * u) + " d "));
}

TEST(PdfPlotKinds, SurfacesFillRulesAndHatches) {
    testing::TempDir dir{"pdf-fill"};
    GeometryStore store;
    const std::vector<std::vector<Vec2>> withHole{{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                                                  {{2, 2}, {8, 2}, {8, 8}, {2, 8}}};
    store.addSurface(withHole, colour(0xFF0000, 0x200), SurfaceAppearance{});  // nonzero
    store.addSurface(withHole, colour(0x00FF00), SurfaceAppearance{});         // even-odd
    store.addSurface(withHole, colour(0x0000FF, 0x600), SurfaceAppearance{});  // even-odd
    SurfaceAppearance material;
    material.kind = 3;
    material.baseColor = 0x336699;
    store.addSurface(withHole, colour(0xFF0000), material);
    SurfaceAppearance hatch;
    hatch.kind = 4;
    hatch.patternLines = {HatchPatternLineDef{0.0, {0, 0.5}, {0, 1}, {}}};
    store.addSurface(withHole, colour(0xFF0000), hatch);
    SurfaceAppearance stored;
    stored.kind = 4;
    stored.hatchSegments = {{{1, 1}, {9, 9}}};
    store.addSurface({{{20, 0}, {30, 0}, {30, 10}}}, colour(0xFF0000), stored);

    const std::string c = plotStore(store, a4Scale1(), dir);
    EXPECT_EQ(countOf(c, " h f\n"), 1u);
    EXPECT_EQ(countOf(c, " h f*\n"), 3u);
    EXPECT_THAT(c, HasSubstr("0.2000 0.4000 0.6000 rg\n"));  // the material's colour, unmapped
    // Both loops in one fill: the hole's figure, reached from the outer loop's start and back, precedes the
    // fill operator.
    EXPECT_THAT(c, HasSubstr("34.0157 51.0236 l 34.0157 34.0157 l 28.3465 28.3465 l h f\n"));
    // Every surface strokes its outline, as on the canvas; the hatch adds its baked lines: ten at y = 0.5, 1.5,
    // ... cut by the hole.
    EXPECT_EQ(
        countOf(c, "28.3465 28.3465 m 56.6929 28.3465 l 56.6929 56.6929 l 28.3465 56.6929 l 28.3465 28.3465 l S\n"),
        5u);
    EXPECT_EQ(countOf(c, "29.7638 m "), 1u);
    EXPECT_EQ(countOf(c, "29.7638 l S\n"), 1u);
    EXPECT_EQ(countOf(c, "35.4331 l S\n"), 2u);                            // y = 2.5 is cut by the hole
    EXPECT_THAT(c, HasSubstr("31.1811 31.1811 m 53.8583 53.8583 l S\n"));  // the stored segment
}

TEST(PdfPlotKinds, PatternHatchWithoutLinesDrawsItsOutline) {
    testing::TempDir dir{"pdf-fill"};
    GeometryStore store;
    store.addLine({0, 0}, {1, 1}, colour(0xFF0000));
    SurfaceAppearance hatch;
    hatch.kind = 4;
    store.addSurface({{{0, 0}, {10, 0}, {10, 10}}}, colour(0x00FF00), hatch);
    store.addSurface({{{0, 0}, {10, 0}, {10, 10}}}, colour(0x0000FF), SurfaceAppearance{});
    const std::string c = plotStore(store, a4Scale1(), dir);
    // The hatch draws its outline, no fill; the plain surface is filled (one convex piece, nonzero).
    EXPECT_EQ(countOf(c, " h f\n"), 1u);
    EXPECT_EQ(countOf(c, " h f*\n"), 0u);
    EXPECT_EQ(countOf(c, " rg\n"), 1u);
    EXPECT_EQ(countOf(c, "28.3465 28.3465 m 56.6929 28.3465 l 56.6929 56.6929 l 28.3465 28.3465 l S\n"), 2u);
}

TEST(PdfPlotKinds, TransparencyStates) {
    testing::TempDir dir{"pdf-alpha"};
    GeometryStore store;
    for (const double opacity : {0.25, 0.2506, 0.2501, 0.25049, 0.9996, -3.0, 1.0}) {
        SurfaceAppearance look;
        look.materialParams[0] = opacity;
        store.addSurface({{{0, 0}, {10, 0}, {10, 10}}}, colour(0xFF0000), look);
    }
    const std::string c = plotStore(store, a4Scale1(), dir);
    // Numbered as first used: 0.25 (three opacities round to it), 0.251, then 0.
    EXPECT_EQ(countOf(c, "q /GS0 gs\n"), 3u);
    EXPECT_EQ(countOf(c, "q /GS1 gs\n"), 1u);
    EXPECT_EQ(countOf(c, "q /GS2 gs\n"), 1u);
    EXPECT_EQ(countOf(c, "Q\n"), 5u);
    const std::string pdf = readFile(dir / "plot.pdf");
    EXPECT_THAT(pdf, HasSubstr("/ExtGState << /GS0 "));
    EXPECT_THAT(pdf, HasSubstr("/ca 0.000000 /CA 0.000000"));
    EXPECT_THAT(pdf, HasSubstr("/ca 0.250000 /CA 0.250000"));
    EXPECT_THAT(pdf, HasSubstr("/ca 0.251000 /CA 0.251000"));
    EXPECT_THAT(pdf, Not(HasSubstr("/GS3")));
}

TEST(PdfPlotKinds, WindowClipsThePage) {
    testing::TempDir dir{"pdf-window"};
    GeometryStore store;
    store.addLine({0, 0}, {100, 100}, colour(0xFF0000));
    PlotSettings s = a4Scale1();
    s.useWindow = true;
    s.window = {10, 20, 30, 20};  // zero height still plots
    const std::string c = plotStore(store, s, dir);
    EXPECT_THAT(c, StartsWith("1 J 1 j\nq 28.3465 28.3465 56.6929 0.0000 re W n\n"));
    EXPECT_THAT(c, ::testing::EndsWith("l S\nQ\n"));
    // The window's corner is the mapping's origin.
    EXPECT_THAT(c, HasSubstr("0.0000 -28.3465 m "));
}

TEST(PdfPlotFailures, MessagesAndNothingLeftBehind) {
    testing::TempDir dir{"pdf-fail"};
    const fs::path out = dir / "plot.pdf";
    GeometryStore empty;
    GeometryStore line;
    line.addLine({0, 0}, {1, 1}, colour(0xFF0000));
    PlotSettings inverted = a4Fit();
    inverted.useWindow = true;
    inverted.window = {10, 0, 5, 5};
    PlotSettings notFinite = a4Fit();
    notFinite.useWindow = true;
    notFinite.window = {0, 0, std::nan(""), 5};
    // Finite coordinates whose extents overflow, or whose page positions do at a fixed scale.
    GeometryStore wide;
    wide.addLine({-1e308, -1e308}, {1e308, 1e308}, colour(0xFF0000));
    GeometryStore far;
    far.addLine({0, 0}, {1e308, 0}, colour(0xFF0000));

    struct Case {
        const char* what;
        const GeometryStore* store;
        PlotSettings settings;
        fs::path out;
        std::string message;
    };
    const Case cases[] = {
        {"empty", &empty, a4Fit(), out, "drawing has no plottable geometry"},
        {"inverted window", &line, inverted, out, "drawing has no plottable geometry"},
        {"NaN window", &line, notFinite, out, "drawing has no plottable geometry"},
        {"no folder", &line, a4Fit(), dir / "none" / "plot.pdf",
         "cannot create native PDF staging file: No such file or directory"},
        {"extents overflow", &wide, a4Fit(), out, "drawing coordinates are too large to plot"},
        {"page overflow", &far, a4Scale1(), out, "drawing coordinates are too large to plot"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(PlotExport::pdf(*c.store, {}, c.settings, c.out, &error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_TRUE(filesIn(dir.path()).empty()) << c.what;
    }

    // A failure after the spool was made (the PDF writer refuses the target) removes it and keeps the old file.
    fs::create_directory(dir / "target.pdf");
    std::string error;
    EXPECT_FALSE(PlotExport::pdf(line, {}, a4Fit(), dir / "target.pdf", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"target.pdf"});
}

// Near the top of the double range, extents that still fit are plotted as any others.
TEST(PdfPlotPage, HugeFiniteExtentsFitThePage) {
    testing::TempDir dir{"pdf-huge"};
    GeometryStore store;
    store.addLine({1e308, 1e308}, {1.7e308, 1.2e308}, colour(0xFF0000));
    std::string error;
    ASSERT_TRUE(PlotExport::pdf(store, {}, a4Fit(), dir / "plot.pdf", &error)) << error;
    const std::string c = plotContent(dir / "plot.pdf");
    EXPECT_THAT(c, Not(HasSubstr("nan")));
    EXPECT_THAT(c, Not(HasSubstr("inf")));
    // 7e307 by 2e307 fitted to 277 mm: the line spans the width, centred in height.
    EXPECT_THAT(c, HasSubstr("28.3465 185.4668 m 813.5433 409.8088 l S"));
}

TEST(PdfPlotFailures, FullDiskWhileSpooling) {
    testing::TempDir dir{"pdf-full"};
    GeometryStore store;
    for (int i = 0; i < 20000; ++i) store.addLine({0, double(i)}, {100, double(i)}, colour(0xFF0000));
    const std::string message = plot_test::withFileSizeLimit(256 * 1024, [&] {
        std::string error;
        return PlotExport::pdf(store, {}, a4Fit(), dir / "plot.pdf", &error) ? std::string("written") : error;
    });
    EXPECT_EQ(message, "PDF graphics spool write failed");
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

// The spools live in the temporary folder without a name: a plot killed while it writes leaves nothing there or
// beside the output.
TEST(PdfPlotSpool, AKilledPlotLeavesNothingBehind) {
    testing::TempDir dir{"pdf-spool"};
    const fs::path temp = dir / "tmp", out = dir / "out";
    fs::create_directory(temp);
    fs::create_directory(out);
    GeometryStore store;
    for (int i = 0; i < 300000; ++i) store.addLine({0, double(i)}, {100, double(i)}, colour(0xFF0000));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("TMPDIR", temp.c_str(), 1);
        PlotExport::pdf(store, {}, a4Fit(), out / "plot.pdf");
        ::_exit(0);
    }
    // Killed once it has written into a spool of the temporary folder.
    const auto writing = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            struct stat st {};
            const std::string link = fs::read_symlink(e.path(), ec).string();
            if (!ec && link.starts_with(temp.string()) && ::stat(e.path().c_str(), &st) == 0 && st.st_size > 0)
                return true;
        }
        return false;
    };
    const bool seen = ov::testing::eventually(writing, std::chrono::milliseconds(5));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(seen);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(filesIn(temp).empty());
    EXPECT_TRUE(filesIn(out).empty());
}

// A linetype whose dashes and gaps no device dot can show plots each line whole as one stroke, not as dashes
// by the thousand nor as the part of the line the stroke budget reached.
TEST(PdfPlotStyle, DashesFinerThanADotPlotAsOneStroke) {
    testing::TempDir dir{"pdf-fine"};
    ASSERT_TRUE(registerCustomLinetype("PLOTFINE", "fine", {0.001, -0.001}, "test", true));
    Document d;
    const std::uint32_t fine = *d.layers.create("Fine");
    d.layers.setLinetype(fine, "PLOTFINE");
    EntityStyle style;
    style.layer = fine;
    // 5,000 dashes along the first lines, 250 along the last.
    for (int i = 0; i < 100; ++i) d.geometry.addLine({0, double(i)}, {i < 50 ? 10.0 : 0.5, double(i)}, style);
    std::string error;
    ASSERT_TRUE(PlotExport::pdf(d, a4Scale1(), dir / "plot.pdf", &error)) << error;
    const std::string c = plotContent(dir / "plot.pdf");
    for (int i = 0; i < 100; ++i) {
        const Strokes s = strokesAt(c, i);
        ASSERT_EQ(s.dashes.size(), 1u) << i;
        EXPECT_NEAR(s.dashes[0], (i < 50 ? 10.0 : 0.5) * plot_test::kPt, 0.01) << i;
    }
    EXPECT_EQ(countOf(c, " m "), 100u);

    // The hostile drawing: 10,000 such lines of length 10 once wrote 1 GB of spool for a 143 MB PDF.
    d.geometry.clear();
    for (int i = 0; i < 10000; ++i) d.geometry.addLine({0, i * 0.01}, {10, i * 0.01}, style);
    ASSERT_TRUE(PlotExport::pdf(d, a4Fit(), dir / "plot.pdf", &error)) << error;
    EXPECT_LT(fs::file_size(dir / "plot.pdf"), 1u << 20);
}

TEST(PdfPlotSpool, ReplacesTheOldFileWhole) {
    testing::TempDir dir{"pdf-spool"};
    GeometryStore store;
    store.addLine({0, 0}, {1, 1}, colour(0xFF0000));
    std::ofstream(dir / "plot.pdf") << "old";
    ASSERT_TRUE(PlotExport::pdf(store, {}, a4Fit(), dir / "plot.pdf"));
    EXPECT_THAT(readFile(dir / "plot.pdf"), StartsWith("%PDF-1.7"));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"plot.pdf"});
}

TEST(PdfPlotDocument, BlocksLayersAndTheDocumentUnchanged) {
    testing::TempDir dir{"pdf-doc"};
    plot_test::RichIds ids;
    Document d = plot_test::richDrawing(&ids);
    RevisionCheckpoint before;
    ASSERT_TRUE(DocumentCompiler::capture(d, before, nullptr));
    std::string error;
    ASSERT_TRUE(PlotExport::pdf(d, a4Fit(true), dir / "rich.pdf", &error)) << error;
    RevisionCheckpoint after;
    ASSERT_TRUE(DocumentCompiler::capture(d, after, nullptr));
    EXPECT_TRUE(before.sameState(after));

    // The walls layer is red and DASHED; texts fall back to /F1 or the embedded font.
    const std::string c = plotContent(dir / "rich.pdf");
    EXPECT_THAT(c, HasSubstr("1.0000 0.0000 0.0000 RG\n"));
    EXPECT_THAT(c, HasSubstr("(12) Tj"));  // attribute values of the instances
    EXPECT_THAT(c, HasSubstr("(Bath) Tj"));
    EXPECT_THAT(c, Not(HasSubstr("(Kitchen) Tj")));  // its tag differs in letter case
    EXPECT_THAT(c, HasSubstr("/F2 "));               // an SHX font name that does not resolve
}

// Selection and isolation are the screen's: a plot shows every plottable entity in its own colour and width.
TEST(PdfPlotDocument, SelectionAndIsolationDoNotReachThePlot) {
    testing::TempDir dir{"pdf-selection"};
    Document d;
    const std::uint64_t red = d.geometry.addLine({0, 0}, {10, 0}, colour(0xFF0000));
    d.geometry.addLine({0, 5}, {10, 5}, colour(0x0000FF));
    d.selectedEntities = {red};
    d.isolationActive = true;
    d.isolatedEntities = {red};
    ASSERT_TRUE(PlotExport::pdf(d, a4Scale1(), dir / "plot.pdf"));
    const std::string c = plotContent(dir / "plot.pdf");
    EXPECT_THAT(c, HasSubstr("1.0000 0.0000 0.0000 RG\n0.0000 w\n"));
    EXPECT_THAT(c, HasSubstr("0.0000 0.0000 1.0000 RG\n0.0000 w\n"));
    EXPECT_THAT(c, Not(HasSubstr("1.0000 0.0000 1.0000 RG")));  // no selection magenta
}

// A drawing imported from DWG plots straight from its staged store, as the canvas draws it, beside the
// document's own geometry; the document is only read.
TEST(PdfPlotDocument, ImportedDrawingsPlotAsTheCanvasDrawsThem) {
    testing::TempDir dir{"pdf-imported"};
    DwgStagingDocument stage;
    stage.sourceId = 0x9d1;
    stage.layers.emplace_back();
    DwgStagedEntity green;
    green.endPoint = {42, 0};
    green.colorByLayer = false;
    green.color = 0x00FF00;
    stage.entities = {green};
    const std::shared_ptr<DwgSemanticStore> store = DwgStagedSemanticStore::create(stage, {0});
    ASSERT_TRUE(store);
    Document d;
    d.semanticStore = store;
    std::string error;
    ASSERT_TRUE(PlotExport::pdf(d, a4Scale1(), dir / "a.pdf", &error)) << error;
    EXPECT_THAT(plotContent(dir / "a.pdf"), HasSubstr("0.0000 1.0000 0.0000 RG\n"));
    EXPECT_EQ(d.geometry.liveCount(), 0u);
    EXPECT_EQ(d.semanticStore, store);

    // Native geometry beside the imported drawing plots too.
    d.geometry.addPoint({0, -20}, colour(0xFF0000));
    ASSERT_TRUE(PlotExport::pdf(d, a4Scale1(), dir / "b.pdf", &error)) << error;
    const std::string both = plotContent(dir / "b.pdf");
    EXPECT_THAT(both, HasSubstr("0.0000 1.0000 0.0000 RG\n"));
    EXPECT_THAT(both, HasSubstr("1.0000 0.0000 0.0000 RG\n"));
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

TEST(PdfPlotImages, PlacedImagesAndFailedDecoding) {
    testing::TempDir dir{"pdf-images"};
    testing::TempDir spools{"pdf-image-spools"};
    ::setenv("TMPDIR", spools.path().c_str(), 1);
    Document d;
    d.geometry.addLine({0, 0}, {10, 10}, colour(0xFF0000));
    // The drawing's spatial index keeps a folder of the process there from its first query on; only what a
    // plot leaves beside it counts.
    ASSERT_TRUE(PlotExport::pdf(d, a4Fit(), dir / "first.pdf"));
    const std::vector<std::string> resident = filesIn(spools.path());

    // A 2 x 1 RGB raw sample file placed twice: one image object, two placements.
    std::ofstream(dir / "px.rgb", std::ios::binary) << std::string("\xFF\0\0\0\xFF\0", 6);
    pdf::PdfRasterImage im;
    im.samplePath = dir / "px.rgb";
    im.pixelWidth = 2;
    im.pixelHeight = 1;
    im.width = 20;
    im.height = 10;
    pdf::PdfRasterImage second = im;
    second.x = 100;
    second.overlay = true;
    const std::vector<pdf::PdfRasterImage> images{im, second};
    ASSERT_TRUE(PlotExport::pdfWithRaster(d, a4Fit(), images, dir / "raster.pdf"));
    const std::string pdf = readFile(dir / "raster.pdf");
    EXPECT_EQ(countOf(pdf, "/Subtype /Image"), 1u);
    const std::string c = plot_test::pdfContent(pdf);
    EXPECT_THAT(c, StartsWith("q 20.0000 0 0 10.0000 0.0000 0.0000 cm /Im1 Do Q\n1 J 1 j\n"));
    EXPECT_THAT(c, ::testing::EndsWith("q 20.0000 0 0 10.0000 100.0000 0.0000 cm /Im2 Do Q\n"));

    // No image files: the same page as pdf. A file that does not decode: nothing written, spools removed.
    ASSERT_TRUE(PlotExport::pdfWithImageFiles(d, a4Fit(), {}, dir / "files.pdf"));
    ASSERT_TRUE(PlotExport::pdf(d, a4Fit(), dir / "plain.pdf"));
    EXPECT_EQ(plotContent(dir / "files.pdf"), plotContent(dir / "plain.pdf"));

    const std::string png = plot_test::runProgram(
        {"/usr/bin/python3", "-c", "import sys,PIL.Image as I; im=I.new('RGB',(3,2),(0,0,255)); im.save(sys.argv[1])",
         (dir / "blue.png").string()},
        nullptr);
    std::ofstream(dir / "broken.png") << "not a png";
    std::vector<pdf::EncodedPdfImage> files(2);
    files[0].path = dir / "blue.png";
    files[1].path = dir / "broken.png";
    for (auto& f : files) f.width = f.height = 10;
    std::string error;
    EXPECT_FALSE(PlotExport::pdfWithImageFiles(d, a4Fit(), files, dir / "bad.pdf", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir / "bad.pdf"));
    EXPECT_EQ(filesIn(spools.path()), resident);
    files.pop_back();
    ASSERT_TRUE(PlotExport::pdfWithImageFiles(d, a4Fit(), files, dir / "good.pdf", &error)) << error;
    EXPECT_EQ(filesIn(spools.path()), resident);
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace ov
