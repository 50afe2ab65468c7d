// The committed rich native file: what it holds, and that reader and writer still agree with it byte for byte.
// A deliberate format change regenerates it: ORV_UPDATE_GOLDEN=1 ./document_tests --gtest_filter='NativeGolden.*'

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/document/binary_format.h"
#include "ovbin_test_support.h"

namespace ov {
namespace {

// The directory is set when the tests are built, so the file is found whatever directory they run
// from.
const std::filesystem::path kGolden = std::filesystem::path(ORV_TEST_DATA_DIR) / "ovbin" / "rich.ovbin";

// A file that cannot be opened gives an empty vector and no error, so a caller has to check for
// that before it decodes.
std::vector<unsigned char> goldenBytes() {
    std::ifstream in(kGolden, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Written only on request, so a format change updates the golden file on purpose, never by accident.
class NativeGolden : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so after an update all the tests compare
    // against the file just written. The variable's value does not matter, only that it is set.
    static void SetUpTestSuite() {
        if (std::getenv("ORV_UPDATE_GOLDEN")) {
            std::string error;
            ASSERT_TRUE(BinaryFormat::save(testing::richDrawing(), kGolden, &error)) << error;
        }
    }
};

// Checks the values one by one, which the byte comparisons below cannot do: reader and writer
// could agree on the bytes and still both mistake a field.
TEST_F(NativeGolden, TheRichFileHoldsTheDrawing) {
    Document d;
    std::string error;
    ASSERT_TRUE(BinaryFormat::load(d, kGolden, &error)) << error;

    // Layers with their flags and source properties.
    const LayerTable& t = d.layers;
    // The lookups below go straight through the result of find, so a table of the wrong size stops
    // the test first.
    ASSERT_EQ(t.records().size(), 4u);
    const LayerRecord* walls = t.view(*t.find("walls"));
    ASSERT_NE(walls, nullptr);
    EXPECT_EQ(walls->color, 0xFF8800u);
    EXPECT_EQ(walls->linetype, "DASHED");
    EXPECT_TRUE(walls->locked);
    EXPECT_EQ(walls->sourceAci, 30);
    EXPECT_TRUE(walls->sourceTrueColor);
    EXPECT_EQ(walls->sourceLineweight, 50);
    EXPECT_EQ(walls->sourceTransparency, 127);
    EXPECT_EQ(walls->sourcePlotStyleHandle, "1F");
    const LayerRecord* hidden = t.view(*t.find("Hidden"));
    EXPECT_FALSE(hidden->on);
    EXPECT_FALSE(hidden->plottable);
    // The name holds a two-byte UTF-8 letter and has to be found by exactly these bytes.
    EXPECT_TRUE(t.view(*t.find("Gel\xC3\xA4nde"))->frozen);
    EXPECT_EQ(t.currentStyle().layer, walls->id);

    // Every entity kind.
    const GeometryStore& g = d.geometry;
    EXPECT_EQ(g.idsByType(EntityType::Line).size(), 4u);
    EXPECT_EQ(g.idsByType(EntityType::Polyline).size(), 2u);
    EXPECT_EQ(g.idsByType(EntityType::Curve).size(), 2u);
    EXPECT_EQ(g.idsByType(EntityType::Point).size(), 1u);
    EXPECT_EQ(g.idsByType(EntityType::Dimension).size(), 1u);
    EXPECT_EQ(g.idsByType(EntityType::Text).size(), 2u);
    EXPECT_EQ(g.idsByType(EntityType::Surface).size(), 3u);

    testing::RichIds ids;
    // Builds the drawing again only to learn its ids. This works as long as richDrawing hands out
    // the same ids on each call and a load keeps the stored ones.
    testing::richDrawing(&ids);
    const LineRec line = *g.line(ids.line);
    EXPECT_EQ(line.b, (Vec2{100, 50}));
    EXPECT_EQ(line.style.color, 0xFF0000u);
    // The scale is not in the line's own record but in the list at the end of the file, so this
    // also checks that the two are joined again.
    EXPECT_FLOAT_EQ(line.style.linetypeScale, 2.5f);
    const PathRec poly = *g.path(ids.polyline);
    ASSERT_EQ(poly.vertices.size(), 3u);
    EXPECT_TRUE(poly.closed);
    EXPECT_EQ(poly.vertices[0].bulge, 0.5);
    EXPECT_EQ(poly.vertices[1].bulge, -0.25);
    EXPECT_EQ(poly.vertices[0].endWidth, 2.0);
    const SplineData spline = *g.spline(ids.spline);
    EXPECT_EQ(spline.degree, 3);
    EXPECT_TRUE(spline.closed);
    // Nine knots for five weights at degree 3: 5 + 3 + 1.
    EXPECT_EQ(spline.knots, (std::vector<double>{0, 0, 0, 0, 0.4, 1, 1, 1, 1}));
    EXPECT_EQ(spline.weights, (std::vector<double>{1, 2, 1, 0.5, 1}));
    const TextRec mtext = *g.text(ids.mtext);
    EXPECT_EQ(mtext.text, "two\nlines \xC3\xA9");
    EXPECT_EQ(mtext.fontName, "Halden Gothic");
    EXPECT_TRUE(mtext.multiline);
    EXPECT_EQ(mtext.referenceWidth, 40.0);
    EXPECT_EQ(mtext.lineSpacing, 1.5);
    const SurfaceAppearance hatch = *g.surfaceAppearance(ids.hatch);
    EXPECT_EQ(hatch.patternName, "ANSI31");
    EXPECT_EQ(hatch.patternRotation, 45.0);
    ASSERT_EQ(hatch.patternLines.size(), 2u);
    // The dashes hold a stroke, a gap and a zero, so signs and a zero length have to survive.
    EXPECT_EQ(hatch.patternLines[1].dashes, (std::vector<double>{1.0, -0.5, 0.0}));
    EXPECT_EQ(hatch.hatchSegments.size(), 2u);

    // Blocks: nested instance under a locked parent, title fields, an external reference and a variant.
    const BlockManager& b = d.blocks;
    const BlockInstance* door = b.instance(ids.doorInstance);
    ASSERT_NE(door, nullptr);
    // Ids of instances are kept by the load, so the door's parent can be compared with the id from
    // the builder.
    EXPECT_EQ(door->parent, ids.unitInstance);
    EXPECT_EQ(door->handle, "2B2");
    EXPECT_TRUE(b.instance(ids.unitInstance)->locked);
    const BlockInstance* title = b.instance(ids.titleInstance);
    ASSERT_EQ(title->titleFields.size(), 2u);
    const BlockDefinition* site = b.definitionByName("SITE");
    ASSERT_NE(site, nullptr);
    EXPECT_TRUE(site->externalReference);
    EXPECT_TRUE(site->overlay);
    EXPECT_EQ(site->externalPath, "../site/site.ovbin");
    // The variant points back at the definition it was derived from, by that definition's id.
    EXPECT_EQ(b.definitionByName("*U12")->dynamicSource, ids.door);

    // Drawing scales and solar heights.
    EXPECT_EQ(d.ltscale, 2.0);
    EXPECT_EQ(d.celtscale, 0.5);
    EXPECT_EQ(d.entitySolarHeights.at(ids.line), 3.5);
    // 1e12 is the largest height the reader takes, so the limit itself has to load.
    EXPECT_EQ(d.entitySolarHeights.at(ids.text), 1e12);
    EXPECT_EQ(d.instanceSolarHeights.at(ids.unitInstance), 12.0);
}

TEST_F(NativeGolden, LoadedAndSavedAgainItIsTheSameBytes) {
    const std::vector<unsigned char> golden = goldenBytes();
    // Without this a missing file would show up only as a decoding error.
    ASSERT_FALSE(golden.empty());
    Document d;
    std::string error;
    // Decodes from memory, while the first test goes through load, so both ways into the reader
    // meet the same file.
    ASSERT_TRUE(BinaryFormat::decode(d, golden, &error)) << error;
    EXPECT_EQ(testing::encoded(d), golden);
}

// Needs no reader: a difference here while the test above passes points to the drawing's builder
// or to values that a load settles.
TEST_F(NativeGolden, TheWriterStillWritesIt) { EXPECT_EQ(testing::encoded(testing::richDrawing()), goldenBytes()); }

}  // namespace
}  // namespace ov
