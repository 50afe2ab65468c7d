// Dimensions through a DXF export, drawn here (one placed by a block too) and read from ezdxf's drawing of
// every kind: python3-ezdxf reads DIMENSION records with a block of their own each, in a dimension style of the
// tables, and draws them as we do; read back, every dimension is a dimension again that draws the same.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/document/binary_format.h"
#include "core/geometry/dimension_graphics.h"
#include "core/geometry/number_text.h"
#include "exchange/svg_io.h"
#include "export/plot/plot_export.h"
#include "import/dwg/dwg_import.h"
#include "pdf_plot_support.h"
#include "plot_test_support.h"
#include "test_support/ink_compare.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using namespace plot_test;

Document drawnHere() {
    Document d;
    d.dimTextHeight = 2.5;
    d.dimArrowSize = 2.5;
    d.dimExtOffset = 1.0;
    d.dimExtOverrun = 1.5;
    // Ink on white paper: ezdxf paints what a block reference shows in its layer's true colour.
    d.layers.setColor(0, 0x000000);
    GeometryStore& g = d.geometry;
    g.addDimension({0, 0}, {100, 0}, {50, 20}, EntityStyle{});
    g.addDimension({0, 40}, {60, 120}, {-20, 100}, EntityStyle{});
    BlockManager& b = d.blocks;
    const std::uint32_t tag = b.defineEmpty("Tag", "", {0, 0});
    b.addEntityComponent(tag, g.addDimension({0, 0}, {30, 0}, {15, -10}, blockContent()), "DIMENSION", "");
    b.instantiate(tag, {{150, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    return d;
}

// Only the dimensions: the picture compares what they draw.
Document readFromEzdxf() {
    Document d;
    std::string error;
    EXPECT_TRUE(DwgImport::importDxf(d, fs::path(ORV_TEST_DATA_DIR) / "ink/dimensions.dxf", nullptr, &error)) << error;
    for (const LineRec& l : std::vector<LineRec>(d.geometry.lines))
        if (l.alive && !(l.style.flags & style_flags::kComponentOnly)) d.geometry.erase(l.id);
    for (const PathRec& p : std::vector<PathRec>(d.geometry.paths))
        if (p.alive && !(p.style.flags & style_flags::kComponentOnly)) d.geometry.erase(p.id);
    return d;
}

std::vector<DimensionRec> dimensionsOf(const Document& d) {
    std::vector<DimensionRec> out;
    for (const DimensionRec& r : d.geometry.dimensions)
        if (r.alive) out.push_back(r);
    return out;
}

// What a dimension draws, its measured text as the text record the canvas draws it by.
struct Drawn {
    std::vector<std::array<Vec2, 2>> lines;
    std::vector<std::array<Vec2, 3>> fills;
    std::vector<TextRec> texts;
};

Drawn drawnBy(const Document& d, const DimensionRec& r) {
    const DimensionGraphics g = dimensionGraphics(r, d.dimensionStyle());
    Drawn out{g.lines, g.arrowheads, g.blockTexts};
    if (g.hasText) out.texts.insert(out.texts.begin(), dimensionTextRecord(g.text, r.style, d.textFont));
    return out;
}

bool near(Vec2 a, Vec2 b) { return std::fabs(a.x - b.x) <= 1e-6 && std::fabs(a.y - b.y) <= 1e-6; }

void expectSameDrawing(const Drawn& a, const Drawn& b) {
    ASSERT_EQ(a.lines.size(), b.lines.size());
    for (std::size_t i = 0; i < a.lines.size(); ++i)
        EXPECT_TRUE(near(a.lines[i][0], b.lines[i][0]) && near(a.lines[i][1], b.lines[i][1])) << "line " << i;
    ASSERT_EQ(a.fills.size(), b.fills.size());
    for (std::size_t i = 0; i < a.fills.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(near(a.fills[i][k], b.fills[i][k])) << "fill " << i;
    ASSERT_EQ(a.texts.size(), b.texts.size());
    for (std::size_t i = 0; i < a.texts.size(); ++i) {
        const TextRec &s = a.texts[i], &t = b.texts[i];
        EXPECT_EQ(s.text, t.text);
        EXPECT_TRUE(near(s.position, t.position)) << s.text;
        EXPECT_NEAR(s.height, t.height, 1e-6) << s.text;
        EXPECT_NEAR(std::remainder(s.rotation - t.rotation, 2 * kPi), 0.0, 1e-9) << s.text;
        EXPECT_EQ(s.multiline, t.multiline) << s.text;
    }
}

struct Case {
    const char* name;
    Document (*make)();
    std::multiset<std::string> records;  // type flags and measurement of the DIMENSIONs, as ezdxf reads them
};

class DxfDimensions : public ::testing::TestWithParam<Case> {};

TEST_P(DxfDimensions, ExportedAsDimensionsThatReadBackAndDrawAlike) {
    const Case& c = GetParam();
    testing::TempDir dir{"dxf-dimensions"};
    const Document first = c.make();
    const std::vector<DimensionRec> before = dimensionsOf(first);
    ASSERT_FALSE(before.empty());
    std::string error;
    ASSERT_TRUE(PlotExport::dxf(first, dir / "out.dxf", &error)) << error;

    int status = -1;
    const std::vector<std::string> facts = ezdxfReadback(dir / "out.dxf", &status);
    ASSERT_EQ(status, 0);
    EXPECT_THAT(facts, ::testing::Contains("audit errors=0"));
    EXPECT_THAT(facts, ::testing::Contains(::testing::StartsWith("dimstyle Standard ")));
    // Every DIMENSION names a block of its own, anonymous and not empty, and a style of the tables.
    std::set<std::string> blocks;
    std::multiset<std::string> records;
    for (const std::string& f : facts) {
        const std::size_t at = f.find(" DIMENSION ");
        if (at == std::string::npos) continue;
        const std::size_t name = f.find("block=") + 6;
        const std::string block = f.substr(name, f.find(' ', name) - name);
        EXPECT_TRUE(blocks.insert(block).second) << f;
        const std::size_t style = f.find(" style=") + 7;
        EXPECT_THAT(facts, ::testing::Contains(
                               ::testing::StartsWith("dimstyle " + f.substr(style, f.find(' ', style) - style) + " ")))
            << f;
        const std::size_t type = f.find(" type=") + 6;
        records.insert(f.substr(type, f.find(' ', type) - type) + f.substr(f.find(" measurement=")));
        const auto head = std::find_if(facts.begin(), facts.end(),
                                       [&](const std::string& l) { return l.rfind("block " + block + " ", 0) == 0; });
        ASSERT_NE(head, facts.end()) << block;
        EXPECT_NE(head->find(" flags=1 "), std::string::npos) << *head;
        EXPECT_EQ(head->find("content= "), std::string::npos) << *head;
        EXPECT_EQ(head->find("content=POINT"), std::string::npos) << *head;
    }
    EXPECT_EQ(records, c.records);

    // Read back: the same dimensions, of the same kind (drawn here: aligned), at the same points, drawing the
    // same; and written again, still no more dimension blocks than dimensions.
    Document second;
    ASSERT_TRUE(DwgImport::importDxf(second, dir / "out.dxf", nullptr, &error)) << error;
    const std::vector<DimensionRec> after = dimensionsOf(second);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        const auto same = std::find_if(after.begin(), after.end(), [&](const DimensionRec& r) {
            return near(r.p1, before[i].p1) && near(r.p2, before[i].p2);
        });
        ASSERT_NE(same, after.end());
        EXPECT_EQ(same->kind, before[i].drawn ? before[i].kind : 1);
        EXPECT_NE(same->drawn, nullptr);
        expectSameDrawing(drawnBy(first, before[i]), drawnBy(second, *same));
    }
    ASSERT_TRUE(PlotExport::dxf(second, dir / "again.dxf", &error)) << error;
    const std::vector<std::string> again = ezdxfReadback(dir / "again.dxf", &status);
    EXPECT_EQ(
        std::count_if(again.begin(), again.end(), [](const std::string& l) { return l.rfind("block *D", 0) == 0; }),
        static_cast<std::ptrdiff_t>(before.size()));

    // ezdxf's picture of the export against ours, the SVG export of the drawing, one black pixel a stroke.
    ASSERT_TRUE(SvgIO::exportFile(first, dir / "ours.svg", {}, &error)) << error;
    std::string svg = readFile(dir / "ours.svg");
    // The view box is the drawing's extent (x, -y); the window adds a margin.
    std::smatch vb;
    ASSERT_TRUE(std::regex_search(svg, vb, std::regex("viewBox=\"([^ ]+) ([^ ]+) ([^ ]+) ([^\"]+)\"")));
    const double x = std::stod(vb[1]), w = std::stod(vb[3]), h = std::stod(vb[4]), y = -std::stod(vb[2]) - h;
    const double margin = 0.05 * std::max(w, h);
    testing::InkWindow window{x - margin, y - margin, x + w + margin, y + h + margin, 1000, 0};
    window.height = static_cast<int>(1000 * (window.y1 - window.y0) / (window.x1 - window.x0));
    const std::size_t root = svg.find('>', svg.find("<svg"));
    ASSERT_NE(root, std::string::npos);
    svg.insert(root + 1, "<style>line,polyline,polygon,path{stroke-width:" +
                             std::to_string((window.x1 - window.x0) / window.width) + "}</style>");
    {
        std::ofstream out(dir / "black.svg", std::ios::binary);
        out << svg;
    }
    ASSERT_TRUE(testing::renderDxfReference(dir / "out.dxf", window, dir / "ref.png"));
    ASSERT_TRUE(testing::rasteriseSvg(dir / "black.svg", window, dir / "ours.png"));
    const testing::InkScore score = testing::compareInk(dir / "ref.png", dir / "ours.png", 2);
    ASSERT_TRUE(score.ok) << score.output;
    EXPECT_GT(score.refInk, 1000);
    EXPECT_GE(score.f1, 0.95) << score.output;
    ::testing::Test::RecordProperty("f1", std::to_string(score.f1));
}

// What ezdxf reads of a file's dimension settings, styles and dimensions (see ezdxf_dimensions.py).
std::vector<std::string> dimensionFacts(const fs::path& dxf) {
    int status = -1;
    const std::vector<std::string> facts =
        splitLines(runProgram({kPython, ORV_TEST_SOURCE_DIR "/ezdxf_dimensions.py", dxf.string()}, &status));
    EXPECT_EQ(status, 0) << dxf;
    return facts;
}

// A drawing made with ezdxf: a current style and one of its own with their sizes and colours, dimensions of
// every kind in either, one with an override text, their blocks' parts in the styles' colours. Imported and
// saved as DXF (a), saved natively, loaded and saved as DXF (b), and a imported and saved again (c): ezdxf reads
// the same settings, styles, texts and colours from all of them as from the drawing.
TEST(DxfDimensionRoads, SettingsStylesTextsAndColoursSurviveEveryRoad) {
    testing::TempDir dir{"dxf-dimension-roads"};
    const fs::path source = fs::path(ORV_TEST_DATA_DIR) / "ink/styled_dimensions.dxf";
    std::string error;
    Document imported;
    ASSERT_TRUE(DwgImport::importDxf(imported, source, nullptr, &error)) << error;
    ASSERT_TRUE(PlotExport::dxf(imported, dir / "a.dxf", &error)) << error;
    ASSERT_TRUE(BinaryFormat::save(imported, dir / "a.ovbin", &error)) << error;
    Document loaded;
    ASSERT_TRUE(BinaryFormat::load(loaded, dir / "a.ovbin", &error)) << error;
    ASSERT_TRUE(PlotExport::dxf(loaded, dir / "b.dxf", &error)) << error;
    Document again;
    ASSERT_TRUE(DwgImport::importDxf(again, dir / "a.dxf", nullptr, &error)) << error;
    ASSERT_TRUE(PlotExport::dxf(again, dir / "c.dxf", &error)) << error;

    const std::vector<std::string> expected = dimensionFacts(source);
    EXPECT_THAT(
        expected,
        ::testing::IsSupersetOf(
            {"header style=STANDARD dimtxt=3.5 dimasz=2 dimexo=1 dimexe=1.5 dimgap=0.8 dimtsz=0 dimdec=1 "
             "dimclrd=2 dimclre=5 dimclrt=1",
             "dimension type=0 style=OWN text='SEE NOTE' measure=60.0000 colors=line:3,4;text:6",
             "dimension type=2 style=STANDARD text='<>' measure=36.8699 colors=line:2,5;text:1 ezdxf=36.8699"}));
    for (const char* road : {"a.dxf", "b.dxf", "c.dxf"}) EXPECT_EQ(dimensionFacts(dir / road), expected) << road;
    // What draws a dimension without a block of its own comes back too.
    EXPECT_DOUBLE_EQ(loaded.dimTextHeight, 3.5);
    EXPECT_DOUBLE_EQ(loaded.dimTextGap, 0.8);
    EXPECT_EQ(loaded.dimensionStyles(), imported.dimensionStyles());
}

// DIMENSIONs without a block, as many writers make them, drawn here from their points in the styles they name:
// each reads its measured value (along its rotation where it has one) in its style's decimals, or its
// override text, at its style's text height, and after a native save and load just the same.
TEST(DxfDimensionRoads, DimensionsWithoutABlockAreDrawnInTheirOwnStyles) {
    testing::TempDir dir{"dxf-dimension-unblocked"};
    std::string error;
    Document imported;
    ASSERT_TRUE(
        DwgImport::importDxf(imported, fs::path(ORV_TEST_DATA_DIR) / "ink/unblocked_dimensions.dxf", nullptr, &error))
        << error;
    ASSERT_TRUE(BinaryFormat::save(imported, dir / "a.ovbin", &error)) << error;
    Document loaded;
    ASSERT_TRUE(BinaryFormat::load(loaded, dir / "a.ovbin", &error)) << error;
    for (const Document* d : {&imported, &loaded}) {
        std::multiset<std::string> texts;
        for (const DimensionRec& r : dimensionsOf(*d)) {
            ASSERT_FALSE(r.drawn);
            const DimensionGraphics g = dimensionGraphics(r, d->dimensionStyles());
            ASSERT_TRUE(g.hasText);
            texts.insert(g.text.text + formatText(" h=%g", g.text.height));
        }
        EXPECT_EQ(texts, (std::multiset<std::string>{"50.000 h=5", "SEE NOTE h=5", "100.0 h=3.5", "36.9\xC2\xB0 h=3.5",
                                                     "\xE2\x8C\x80"
                                                     "50.0 h=3.5",
                                                     "R25.000 h=5"}));
    }
}

// DIMANGLE's dimension of two lines meeting at (200, 0), 36.87 degrees apart, as the command stores it: ezdxf
// measures from the definition the angle the drawing shows, as its own dimension of the same lines does.
TEST(DxfDimensionRoads, AngularDimensionIsDefinedByItsTwoLines) {
    testing::TempDir dir{"dxf-dimension-angular"};
    Document d;
    const Vec2 vertex{200, 0}, onFirst{300, 0}, onSecond{280, 60}, arc{260, 20};
    const std::uint64_t id = d.geometry.addDimension(onFirst, onSecond, arc, EntityStyle{});
    d.geometry.setDimensionDrawing(id, 2,
                                   std::make_shared<DimensionGraphics>(
                                       angularDimensionGraphics(vertex, onFirst, onSecond, arc, d.dimensionStyle())));
    DimensionNotes notes;
    notes.hasLineStarts = true;
    notes.firstLineStart = notes.secondLineStart = vertex;
    d.geometry.setDimensionNotes(id, std::make_shared<DimensionNotes>(notes));
    std::string error;
    ASSERT_TRUE(PlotExport::dxf(d, dir / "angle.dxf", &error)) << error;
    EXPECT_THAT(dimensionFacts(dir / "angle.dxf"),
                ::testing::Contains(::testing::EndsWith(" measure=36.8699 colors= ezdxf=36.8699")));
}

// Pixels of a raster by hue: yellow, blue, red and green (the layer's colour), each well away from grey.
struct Hues {
    int yellow = 0, blue = 0, red = 0, green = 0;
};

Hues huesOf(const plot_test::Raster& r) {
    Hues h;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const auto [R, G, B] = r.at(x, y);
            if (R > B + 60 && G > B + 60 && std::abs(R - G) < 60) ++h.yellow;
            if (B > R + 60 && B > G + 60) ++h.blue;
            if (R > G + 60 && R > B + 60) ++h.red;
            if (G > R + 60 && G > B + 60) ++h.green;
        }
    return h;
}

// A dimension on a green layer whose style draws its dimension line and arrowheads yellow, its extension lines
// blue and its text red: the SVG export and the PDF plot draw each part in its colour, none in the layer's.
TEST(DimensionColours, PartsKeepTheirColoursInTheSvgAndThePlot) {
    testing::TempDir dir{"dimension-colours"};
    Document d;
    d.layers.setColor(0, 0x00FF00);
    d.dimTextHeight = 12;
    d.dimArrowSize = 8;
    d.dimExtOffset = 2;
    d.dimExtOverrun = 6;
    d.dimLineColor = 0xFFFF00;
    d.dimExtColor = 0x0000FF;
    d.dimTextColor = 0xFF0000;
    d.geometry.addDimension({0, 0}, {100, 0}, {50, 60}, EntityStyle{});
    std::string error;
    ASSERT_TRUE(PlotExport::pdf(d, plot_test::a4Fit(), dir / "plot.pdf", &error)) << error;
    ASSERT_TRUE(SvgIO::exportFile(d, dir / "out.svg", {}, &error)) << error;
    int status = -1;
    plot_test::runProgram(
        {"/usr/bin/rsvg-convert", "-f", "pdf", "-o", (dir / "svg.pdf").string(), (dir / "out.svg").string()}, &status);
    ASSERT_EQ(status, 0);
    for (const char* pdf : {"plot.pdf", "svg.pdf"}) {
        SCOPED_TRACE(pdf);
        const Hues h = huesOf(plot_test::rasterize("pdftoppm", dir / pdf, dir.path()));
        EXPECT_GT(h.yellow, 20);
        EXPECT_GT(h.blue, 20);
        EXPECT_GT(h.red, 20);
        EXPECT_EQ(h.green, 0);
    }
}

// Types with bit 32: the block is this dimension's own. Ours are aligned (1); ezdxf's linear and aligned ones
// are rotated (0) and measured along their rotation, the others angular (2), diameter (3), radius (4) and
// ordinate (6).
INSTANTIATE_TEST_SUITE_P(
    Drawings, DxfDimensions,
    ::testing::Values(Case{"DrawnHere", drawnHere, {"33 measurement=100", "33 measurement=100", "33 measurement=30"}},
                      Case{"ReadFromEzdxf",
                           readFromEzdxf,
                           {"32 measurement=100", "32 measurement=100", "32 measurement=40", "34 measurement=0",
                            "35 measurement=0", "36 measurement=0", "38 measurement=0"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ov
