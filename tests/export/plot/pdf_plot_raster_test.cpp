// A drawing with every kind of plotted content, plotted with and without a CTB table and through a window,
// then checked with the real PDF tools: pdftoppm and mutool draw the page and the colours at points chosen
// from the page mapping must match, qpdf finds no fault, pdftotext finds the texts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "export/plot/plot_style_files.h"
#include "export_geometry.h"
#include "import/dwg/dwg_import.h"
#include "pdf_plot_support.h"
#include "test_support/ink_compare.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using plot_test::countOf;
using plot_test::kPt;
using plot_test::plotContent;
using plot_test::Raster;
using ::testing::HasSubstr;

using Rgb = std::array<int, 3>;
constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kBlue{0, 0, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0},
    kMagenta{255, 0, 255}, kOrange{255, 128, 0}, kGrey{128, 128, 128}, kHalfRed{255, 128, 128};

EntityStyle explicitColour(std::uint32_t rgb, std::uint16_t flags = 0) {
    EntityStyle s;
    s.color = rgb;
    s.flags = flags;
    return s;
}

std::vector<Vec2> box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Everything inside the frame (0, 0) - (200, 140); the points the test samples are far from any edge.
Document everyKind() {
    Document d;
    // Dimension parts of this drawing's scale.
    d.dimTextHeight = 3.0;
    d.dimArrowSize = 2.5;
    d.dimExtOffset = 1.0;
    d.dimExtOverrun = 1.5;
    GeometryStore& g = d.geometry;
    const std::vector<Vec2> frame = box(0, 0, 200, 140);
    g.addPath(frame, true, EntityType::Polyline, EntityStyle{});  // ByLayer white on layer 0: ACI 7

    const std::vector<PolylineVertex> bulged{{{10, 70}, 0.5, 0, 0}, {{40, 70}, 0, 0, 0}};
    g.addPolyline(bulged, false, explicitColour(0xFF0000));
    const std::vector<PolylineVertex> wide{{{22, 120}, 0, 6, 6}, {{60, 120}, 0, 6, 6}};
    g.addPolyline(wide, false, explicitColour(0x0000FF));
    // A donut in explicit white, ACI 7 as a DXF file gives it (not ByLayer): black on paper.
    const std::vector<PolylineVertex> donut{{{100, 120}, 1, 4, 4}, {{110, 120}, 1, 4, 4}, {{100, 120}, 0, 4, 4}};
    g.addPolyline(donut, false, explicitColour(0xFFFFFF));
    SplineData spline;
    spline.degree = 3;
    spline.controlPoints = {{120, 60}, {140, 80}, {160, 60}, {190, 75}};
    spline.knots = {0, 0, 0, 0, 1, 1, 1, 1};
    spline.weights = {1, 1, 1, 1};
    g.addSpline(spline, explicitColour(0x00FFFF));
    g.addPoint({150, 70}, explicitColour(0xFF0000));
    g.addDimension({120, 88}, {180, 88}, {150, 92}, explicitColour(0xFF0000));

    const std::vector<std::vector<Vec2>> nonzero{box(10, 10, 50, 50), box(20, 20, 40, 40)};
    g.addSurface(nonzero, explicitColour(0x00FF00, 0x200), SurfaceAppearance{});
    const std::vector<std::vector<Vec2>> evenOdd{box(60, 10, 100, 50), box(70, 20, 90, 40)};
    g.addSurface(evenOdd, explicitColour(0xFF00FF), SurfaceAppearance{});
    SurfaceAppearance hatch;
    hatch.kind = 4;
    const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
    hatch.patternLines = {HatchPatternLineDef{M_PI / 4, {0, 0}, {-s * 2, c * 2}, {}}};
    g.addSurface({box(110, 10, 150, 50)}, explicitColour(0xFF0000), hatch);
    SurfaceAppearance half;
    half.kind = 1;
    half.baseColor = 0xFF0000;
    half.materialParams[0] = 0.5;
    g.addSurface({box(160, 10, 195, 50)}, explicitColour(0x000000), half);

    EntityStyle dashed = explicitColour(0xFF0000);
    dashed.linetype = 1;  // DASHED
    g.addLine({10, 60}, {90, 60}, dashed);
    EntityStyle center = explicitColour(0xFF0000);
    center.linetype = 3;  // CENTER
    g.addLine({10, 63}, {90, 63}, center);

    g.addText({120, 100}, "Hello", 10, 0, explicitColour(0xFF0000), "plain.shx");
    g.addText({10, 90}, "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94", 8, 0, explicitColour(0x000000),
              "");
    g.addText({10, 78}, "Plain (ASCII) text", 5, 0, explicitColour(0x000000), "Arial");

    // A block whose orange fill is placed mirrored: (0..20, 0..10) lands on (160..180, 100..110).
    const std::uint32_t flag = d.blocks.defineEmpty("Flag", "", {0, 0});
    SurfaceAppearance orange;
    orange.kind = 1;
    orange.baseColor = 0xFF8000;
    EntityStyle content = explicitColour(0xFF8000, style_flags::kComponentOnly);
    d.blocks.addEntityComponent(flag, g.addSurface({box(0, 0, 20, 10)}, content, orange), "HATCH", "");
    d.blocks.instantiate(flag, {{180, 100}, {-1, 0}, {0, 1}}, 0, 0, "");
    return d;
}

struct Plot {
    fs::path pdf;
    double scale = 0, offX = 0, offY = 0, minX = 0, minY = 0;
    double pageHeight = 210 * kPt;

    std::array<int, 2> pixel(Vec2 p) const {
        return plot_test::pixelOf({((p.x - minX) * scale + offX) * kPt, ((p.y - minY) * scale + offY) * kPt},
                                  pageHeight);
    }
};

// The page mapping of a fitted, centred A4 landscape plot of the area.
Plot mappingFor(const fs::path& pdf, const Aabb2& area) {
    Plot p;
    p.pdf = pdf;
    const double w = area.maxX - area.minX, h = area.maxY - area.minY;
    p.scale = std::min(190 / h, 277 / w);
    p.offX = (277 - w * p.scale) / 2 + 10;
    p.offY = (190 - h * p.scale) / 2 + 10;
    p.minX = area.minX;
    p.minY = area.minY;
    return p;
}

void expectColour(const Raster& r, const Plot& plot, Vec2 at, Rgb want, const std::string& what) {
    const auto [x, y] = plot.pixel(at);
    ASSERT_TRUE(x >= 0 && y >= 0 && x < r.width && y < r.height) << what;
    const Rgb got = r.at(x, y);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k], 12) << what << " at (" << at.x << ", " << at.y << "): " << got[0] << " " << got[1]
                                         << " " << got[2];
}

// Pixels in the drawing box darker than white by more than `faint` in some channel, and of those the reddish
// ones.
std::pair<int, int> inkIn(const Raster& r, const Plot& plot, Vec2 lo, Vec2 hi, int faint = 55) {
    const auto [x0, y1] = plot.pixel(lo);
    const auto [x1, y0] = plot.pixel(hi);
    int ink = 0, red = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const Rgb c = r.at(x, y);
            if (std::min({c[0], c[1], c[2]}) > 255 - faint) continue;
            ++ink;
            if (c[0] > c[1] + 60 && c[0] > c[2] + 60) ++red;
        }
    return {ink, red};
}

class PdfPlotRaster : public ::testing::Test {
protected:
    PdfPlotRaster() : doc(everyKind()) {
        // The sampled points follow from the mapping only when the plotted area is the frame.
        const GeometryStore flat = makeExportGeometry(doc);
        Aabb2 area;
        for (const std::uint64_t id : flat.entityIds()) {
            const Aabb2 b = flat.bounds(id);
            area.minX = std::min(area.minX, b.minX);
            area.minY = std::min(area.minY, b.minY);
            area.maxX = std::max(area.maxX, b.maxX);
            area.maxY = std::max(area.maxY, b.maxY);
        }
        frameIsExtents = area.minX == 0 && area.minY == 0 && area.maxX == 200 && area.maxY == 140;
    }

    Plot plot(const std::string& name, bool usePlotStyles) {
        const fs::path out = dir / name;
        std::string error;
        EXPECT_TRUE(PlotExport::pdf(doc, plot_test::a4Fit(usePlotStyles), out, &error)) << error;
        return mappingFor(out, {0, 0, 200, 140});
    }

    void checkWithTools(const Plot& p) {
        int status = -1;
        const std::string check = plot_test::runProgram({"/usr/bin/qpdf", "--check", p.pdf.string()}, &status);
        EXPECT_EQ(status, 0) << check;
        EXPECT_THAT(check, HasSubstr("No syntax or stream encoding errors found"));
        const std::string text = plot_test::runProgram({"/usr/bin/pdftotext", p.pdf.string(), "-"}, &status);
        EXPECT_EQ(status, 0);
        EXPECT_THAT(text, HasSubstr("Plain (ASCII) text"));
        EXPECT_THAT(text, HasSubstr("\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94"));
        plot_test::expectReadersOpenCleanly(p.pdf);
    }

    testing::TempDir dir{"pdf-raster"};
    Document doc;
    bool frameIsExtents = false;
};

TEST_F(PdfPlotRaster, WithoutPlotStyles) {
    ASSERT_TRUE(frameIsExtents);
    const Plot p = plot("plain.pdf", false);
    checkWithTools(p);
    const std::string c = plotContent(p.pdf);
    EXPECT_EQ(countOf(c, "q [] 0 d\n"), 1u);  // the SHX text
    EXPECT_THAT(c, HasSubstr("/F2 "));
    EXPECT_THAT(c, HasSubstr("/F1 "));
    // Even-odd regions one by one (the even-odd surface, the 50% surface); the convex pieces of bands,
    // arrowheads and single-loop fills together under the nonzero rule.
    EXPECT_EQ(countOf(c, " h f*\n"), 2u);
    EXPECT_THAT(c, HasSubstr(" h f\n"));

    for (const std::string tool : {"pdftoppm", "mutool"}) {
        SCOPED_TRACE(tool);
        const Raster r = plot_test::rasterize(tool, p.pdf, dir.path());
        ASSERT_EQ(r.width, 842);
        ASSERT_NEAR(r.height, 595, 1);
        expectColour(r, p, {35, 120}, kBlue, "wide polyline");
        expectColour(r, p, {105, 125}, kBlack, "donut band (explicit ACI 7)");
        expectColour(r, p, {105, 115}, kBlack, "donut band, far side");
        expectColour(r, p, {105, 120}, kWhite, "donut hole");
        expectColour(r, p, {15, 15}, kGreen, "nonzero fill");
        expectColour(r, p, {30, 30}, kGreen, "nonzero fill over its hole");
        expectColour(r, p, {65, 15}, kMagenta, "even-odd fill");
        expectColour(r, p, {80, 30}, kWhite, "even-odd hole");
        expectColour(r, p, {177, 30}, kHalfRed, "50% surface");
        expectColour(r, p, {170, 105}, kOrange, "mirrored block");
        expectColour(r, p, {190, 105}, kWhite, "where the unmirrored block would be");
        const auto [ink, red] = inkIn(r, p, {115, 15}, {145, 45});
        EXPECT_GT(ink, 500) << "pattern hatch";
        EXPECT_GT(red, ink / 2) << "pattern hatch";
        const auto frame = inkIn(r, p, {0, 135}, {5, 138});
        EXPECT_EQ(frame.second, 0);  // the frame is black, not a colour
        EXPECT_GT(inkIn(r, p, {-0.5, 135}, {0.5, 138}, 5).first, 0) << "frame (ByLayer white), a hairline";
    }
}

TEST_F(PdfPlotRaster, WithACtbTable) {
    ASSERT_TRUE(frameIsExtents);
    PlotStyleTable pens;
    pens.at(5).useObjectColor = false;  // blue plots red, 1 mm wide
    pens.at(5).color = 0xFF0000;
    pens.at(5).lineweightMm = 1.0;
    pens.at(7).screening = 50;  // the foreground colour at half intensity
    ASSERT_TRUE(saveCtb(pens, dir / "pens.ctb"));
    std::string error;
    ASSERT_TRUE(loadCtb(doc.plotStyles, dir / "pens.ctb", &error)) << error;
    const Plot p = plot("styled.pdf", true);
    checkWithTools(p);

    for (const std::string tool : {"pdftoppm", "mutool"}) {
        SCOPED_TRACE(tool);
        const Raster r = plot_test::rasterize(tool, p.pdf, dir.path());
        expectColour(r, p, {35, 120}, kRed, "wide polyline through pen 5");
        expectColour(r, p, {105, 125}, kGrey, "donut through pen 7");
        expectColour(r, p, {15, 15}, kGreen, "fills are not mapped");
        expectColour(r, p, {65, 15}, kMagenta, "even-odd fill");
        expectColour(r, p, {177, 30}, kHalfRed, "50% surface");
        expectColour(r, p, {170, 105}, kOrange, "mirrored block");
    }
}

TEST_F(PdfPlotRaster, WindowClip) {
    PlotSettings s = plot_test::a4Fit();
    s.useWindow = true;
    s.window = {0, 0, 75, 70};
    const fs::path out = dir / "window.pdf";
    ASSERT_TRUE(PlotExport::pdf(doc, s, out));
    const Plot p = mappingFor(out, s.window);
    for (const std::string tool : {"pdftoppm", "mutool"}) {
        SCOPED_TRACE(tool);
        const Raster r = plot_test::rasterize(tool, p.pdf, dir.path());
        expectColour(r, p, {65, 15}, kMagenta, "even-odd fill inside the window");
        expectColour(r, p, {30, 30}, kGreen, "nonzero fill inside the window");
        // Beyond the window's right edge the page has room, but the content is clipped.
        ASSERT_LT(p.pixel({85, 15})[0], r.width);
        expectColour(r, p, {85, 15}, kWhite, "even-odd fill outside the window");
    }
}

// The plot draws the document's export geometry: block references flattened into world copies of their
// leaves, nothing on a layer that is off, frozen or set not to plot (points, block leaves and dimensions
// included), and a clipped block reference as the canvas shows it, inside its clip only.
TEST(PdfPlotHidden, WhatDoesNotShowDoesNotPlotAndClipsHold) {
    testing::TempDir dir{"pdf-hidden"};
    Document d;
    GeometryStore& g = d.geometry;
    g.addPath(box(0, 0, 200, 140), true, EntityType::Polyline, EntityStyle{});  // the extents
    std::vector<std::uint32_t> hidden;
    for (const char* name : {"Off", "Frozen", "NoPlot"}) hidden.push_back(*d.layers.create(name));
    d.layers.setOn(hidden[0], false);
    d.layers.setFrozen(hidden[1], true);
    d.layers.setPlottable(hidden[2], false);
    for (std::size_t i = 0; i < hidden.size(); ++i) {
        EntityStyle red = explicitColour(0xFF0000);
        red.layer = hidden[i];
        const double y = 20 + 20 * static_cast<double>(i);
        g.addLine({20, y}, {180, y}, red);
        g.addPoint({190, y}, red);
        g.addDimension({20, y + 5}, {60, y + 5}, {40, y + 8}, red);
        // A block whose leaf lies on the hidden layer, placed on layer 0.
        const std::uint32_t def = d.blocks.defineEmpty("H" + std::to_string(i), "", {});
        red.flags |= style_flags::kComponentOnly;
        d.blocks.addEntityComponent(def, g.addLine({0, 0}, {40, 0}, red), "LINE", "");
        d.blocks.instantiate(def, {{100, y + 5}, {1, 0}, {0, 1}}, 0, 0, "");
    }
    // A red line from x 20 to 180 through a block reference clipped to x 20..60.
    const std::uint32_t clipped = d.blocks.defineEmpty("CLIPPED", "", {});
    d.blocks.addEntityComponent(
        clipped, g.addLine({20, 110}, {180, 110}, plot_test::blockContent(explicitColour(0xFF0000))), "LINE", "");
    const std::uint64_t instance = d.blocks.instantiate(clipped, {}, 0, 0, "");
    const std::vector<Vec2> clip = box(20, 100, 60, 120);
    d.blocks.setInstanceClip(instance, true, false, clip);

    // The plot's document: no blocks left, every leaf a world copy, the clip kept beside its copy.
    ExportClips clips;
    const Document plotted = exportDocument(d, clips);
    EXPECT_TRUE(plotted.blocks.instances.empty());
    EXPECT_EQ(plotted.geometry.liveCount(), 2u);  // the frame and the clipped line
    EXPECT_EQ(clips.size(), 1u);

    const fs::path out = dir / "hidden.pdf";
    std::string error;
    ASSERT_TRUE(PlotExport::pdf(d, plot_test::a4Fit(), out, &error)) << error;
    const Plot p = mappingFor(out, {0, 0, 200, 140});
    for (const std::string tool : {"pdftoppm", "mutool"}) {
        SCOPED_TRACE(tool);
        const Raster r = plot_test::rasterize(tool, p.pdf, dir.path());
        for (int i = 0; i < 3; ++i) {
            const double y = 20 + 20 * i;
            EXPECT_EQ(inkIn(r, p, {15, y - 3}, {195, y + 10}).first, 0) << "layer " << i;
        }
        EXPECT_GT(inkIn(r, p, {25, 108}, {55, 112}).second, 0);
        EXPECT_EQ(inkIn(r, p, {70, 108}, {175, 112}).first, 0);
    }
}

// A dashed segment of more dashes than are sent one by one prints its dashes to its far end, through the
// page's dash operator: a 100 m line of 24 mm dashes against ezdxf's drawing of the same DXF, fitted and
// near the line's end, by ink. Each window has the printable area's proportions, so it fills it.
TEST(PdfPlotDashes, ALongDashedLinePrintsItsDashesToItsEnd) {
    testing::TempDir dir{"pdf-dashes"};
    const fs::path dxf = fs::path(ORV_TEST_DATA_DIR) / "ink" / "long_dashes.dxf";
    int status = -1;
    Document d;
    std::string error;
    ASSERT_TRUE(DwgImport::importDxf(d, dxf, nullptr, &error)) << error;

    // 277 by 190 mm printed at 100 dpi, past the 10 mm margins.
    constexpr int kWidth = 1091, kHeight = 748;
    const struct {
        const char* name;
        double x0, x1;
        int minDashes;
    } windows[] = {{"fit", -5000, 105000, 0}, {"end", 99000, 100100, 27}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        const double h = (w.x1 - w.x0) * 190.0 / 277.0;
        testing::InkWindow window{w.x0, -h / 2, w.x1, h / 2, kWidth, kHeight};
        PlotSettings settings = plot_test::a4Fit();
        settings.useWindow = true;
        settings.window = {window.x0, window.y0, window.x1, window.y1};
        const fs::path pdf = dir / (std::string(w.name) + ".pdf");
        ASSERT_TRUE(PlotExport::pdf(d, settings, pdf, &error)) << error;
        const fs::path ours = dir / (std::string(w.name) + "-ours");
        plot_test::runProgram({"/usr/bin/pdftoppm", "-r", "100", "-x", "39", "-y", "39", "-W", std::to_string(kWidth),
                               "-H", std::to_string(kHeight), "-png", "-singlefile", pdf.string(), ours.string()},
                              &status);
        ASSERT_EQ(status, 0);
        const fs::path reference = dir / (std::string(w.name) + "-ref.png");
        ASSERT_TRUE(testing::renderDxfReference(dxf, window, reference));
        const testing::InkScore score = testing::compareInk(reference, ours.string() + ".png", 2);
        ASSERT_TRUE(score.ok) << score.output;
        EXPECT_GT(score.refInk, 500);
        EXPECT_GE(score.f1, 0.9) << score.output;
        if (w.minDashes > 0) {
            const int drawn = testing::inkRunsAlongTheLine(ours.string() + ".png"),
                      expected = testing::inkRunsAlongTheLine(reference);
            EXPECT_GE(expected, w.minDashes);
            EXPECT_NEAR(drawn, expected, 1);
            // 24 and 12 mm at a quarter, in points.
            EXPECT_THAT(plotContent(pdf), HasSubstr("[17.1316 8.5658] "));
        } else {
            plot_test::expectReadersOpenCleanly(pdf);
        }
    }
}

}  // namespace
}  // namespace ov
