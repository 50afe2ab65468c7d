/*
 * Round-trips staged drawings through the binary staging format and checks what DwgStaging::read
 * returns or which message it refuses with. Most tests take sampleDocument, change a field or a
 * byte, turn it into bytes with encode and pass those to a StagingFile, which writes them to a
 * temporary file and reads them back. Entities are addressed by position, so the order in which
 * sampleDocument adds them is shared by these tests: 0 to 7 are types 1 to 8 in any version, and
 * the later kinds follow. Further tests cover the text records materialize builds, the expansion
 * and memory limits, and the transforms resolved for insert attributes.
 */
#include "import/dwg/dwg_staging.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/document/document.h"
#include "core/geometry/nurbs.h"
#include "test_support/allocation_tracking.h"
#include "test_support/dwg_staging_writer.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

// Type codes of single-line and paragraph text in the justification table below; of the two, k7
// alone is expected to give a multiline record.
constexpr std::uint8_t k6 = dwg_staged::kText, k7 = dwg_staged::kMText;

using staging_test::encode;
using staging_test::fixCrc;
using staging_test::setU32;
using staging_test::setU64;

// One record of every kind the version carries, all valid.
DwgStagingDocument sampleDocument(std::uint32_t version) {
    // Fields that an older version lacks are still filled in for the eight basic entities, for
    // example the spline on entity 4 and the attribute on entity 7. OlderVersionsReadWithDefaults
    // relies on this: a default that comes back there was produced by the round trip, not by an
    // empty source.
    DwgStagingDocument doc;
    doc.requestId = 0x1122334455667788ull;
    doc.sourceId = 77;
    doc.ltScale = 2.0;
    doc.celtScale = 3.0;
    // The order of definition matters: DASHED is the drawing's linetype 0 and FENCE its linetype
    // 1, and the point entity below refers to FENCE by that position.
    if (version >= 20) {
        doc.linetypes.define("DASHED", "", {12.7, -6.35});
        doc.linetypes.define("FENCE", "a fence", {6.35, -3.175, 0});
        doc.dimensions.textHeight = 2.5;
        // An explicit zero, while arrowSize is left unset. The version 20 check compares the whole
        // dimension record and then asks that arrowSize is still without a value.
        doc.dimensions.tickSize = 0.0;
        doc.dimensions.scale = 10.0;
        doc.dimensions.decimals = 3;
    }
    DwgStagedLayer walls;
    walls.name = "Walls";
    walls.color = 0xFF0000;
    walls.locked = true;
    walls.linetype = "DASHED";
    walls.aci = -1;
    walls.lineweight = 50;
    walls.transparency = 40;
    walls.plotStyleHandle = "F";
    // Layer 0 is a default-constructed layer and layer 1 is Walls. With two layers, 2 is the first
    // invalid layer index, which the failure table uses.
    doc.layers = {DwgStagedLayer{}, walls};
    DwgStagedBlock door;
    door.name = "Door";
    door.basePoint = {1, 2};
    door.handle = "2A";
    DwgStagedBlock variant = door;
    variant.name = "*U7";
    // An index into doc.blocks, here the block door. The value must name an existing block: with
    // two blocks, 2 is refused.
    variant.dynamicSource = 0;
    doc.blocks = {door, variant};

    // Puts each entity on layer 1 and numbers its handle from its position, so entity 0 gets "100"
    // and entity 7 gets "107". Adding a kind in the middle would shift both the handles and the
    // positions the tests index by; new kinds belong at the end.
    const auto add = [&](std::uint8_t type, const std::function<void(DwgStagedEntity&)>& fill) {
        DwgStagedEntity e;
        e.type = type;
        e.layer = 1;
        e.handle = std::to_string(doc.entities.size() + 100);
        fill(e);
        doc.entities.push_back(std::move(e));
    };
    add(1, [](DwgStagedEntity& e) {
        e.endPoint = {10, 0};
        e.colorByLayer = false;
        e.color = 0x00FF00;
        e.linetypeByLayer = false;
        e.linetype = 3;
        e.linetypeScale = 0.5;
    });
    add(2, [version](DwgStagedEntity& e) {
        e.point = {3, 4};
        if (version >= 20) {  // the drawing's own FENCE
            e.linetypeByLayer = false;
            // Codes from kFirstDrawingLinetype upward point into the drawing's own table, so
            // adding 1 selects the second definition. Below version 20 the table stays empty, and
            // the point keeps its default linetype.
            e.linetype = kFirstDrawingLinetype + 1;
        }
    });
    add(3, [](DwgStagedEntity& e) { e.radius = 5; });
    add(4, [](DwgStagedEntity& e) {
        e.radius = 2;
        e.startAngle = 0.5;
        e.endAngle = 2.5;
    });
    add(5, [](DwgStagedEntity& e) {
        e.vertices = {{0, 0}, {5, 0}, {5, 5}};
        e.bulges = {0.5, 0, 0};
        e.closed = true;
        SplineData s;
        s.degree = 2;
        s.controlPoints = {{0, 0}, {5, 0}, {5, 5}};
        s.weights = {1, 0.7, 1};
        // Degree 2 with three control points needs 3 + 2 + 1 = 6 knots, in non-decreasing order.
        // The failure table sets the last one to -1 to break that order.
        s.knots = {0, 0, 0, 1, 1, 1};
        e.spline = s;
    });
    add(6, [](DwgStagedEntity& e) {
        // Places the definition in block 0, while the insert added below shows block 1. The
        // attribute test depends on that mismatch first, then removes it by pointing the insert at
        // block 0.
        e.ownerBlock = 0;
        e.point = {0.5, 0.25};
        e.height = 2;
        e.widthFactor = 1;
        e.text = "\\U+00C4%%d";
        e.isAttributeDefinition = true;
        e.attributeTag = "NUMBER";
        e.fontName = "romans.shx";
    });
    add(7, [](DwgStagedEntity& e) {
        e.height = 3;
        e.widthFactor = 1;
        e.text = "two\\Plines";
        e.attachment = 5;  // written from version 19
        e.referenceWidth = 30;
    });
    add(8, [](DwgStagedEntity& e) {
        e.point = {100, 50};
        e.scaleX = 2;
        e.scaleY = 2;
        e.rotation = 0.25;
        e.block = 1;
        // Differs from block on purpose: a root equal to the shown block is read back as -1, as
        // EdgeValuesAcceptedAsWritten checks.
        e.dynamicRootBlock = 0;
        e.columns = 2;
        e.rows = 3;
        e.columnSpacing = 10;
        e.rowSpacing = 20;
        const std::vector<Vec2> square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
        // After the round trip the region is expected to have state 1 and still hold the four
        // corners of the square.
        e.clip = normalizeClipRegion(true, false, square, 1);
        DwgStagedAttribute a;
        a.tag = "NUMBER";
        a.value = "12%%p";
        a.hasPlacement = true;
        a.position = {103, 55};
        a.height = 4;
        a.rotation = 0.25;
        a.widthFactor = 1;
        e.attributes = {a};
    });
    // From here on positions depend on the version: entity 8 exists from version 3, entity 9 from
    // 4, entity 10 from 10 and entity 11 from 18.
    if (version >= 3) add(9, [](DwgStagedEntity& e) { e.loops = {{{0, 0}, {1, 0}, {1, 1}}}; });
    if (version >= 4)
        add(10, [](DwgStagedEntity& e) {
            e.hatchPattern = "ANSI31";
            e.hatchScale = 2;
            e.loops = {{{0, 0}, {10, 0}, {10, 10}}};
            e.hatchLines = {DwgStagedHatchLine{0.785, {0, 0}, {-2.2, 2.2}, {}}};
        });
    if (version >= 10)
        add(11, [](DwgStagedEntity& e) {
            e.point = {150, 100};
            e.widthFactor = 280;
            e.height = 190;
            e.viewCenter = {40, 30};
            e.viewHeight = 80;
            e.viewportId = 2;
            e.viewportStatus = 1;
            e.viewDirection = {0, 0, 1};
            e.frozenLayers = {"Walls"};
            e.clipBoundaryHandle = "3F";
            e.renderMode = 2;
        });
    if (version >= 18) {
        // Marks the existing insert as a dimension rather than adding an entity, so its position
        // stays 7. The fit-point polyline added next becomes entity 11, which means
        // entities.back() is the viewport only in versions 10 to 17.
        doc.entities[7].dimension = DwgStagedDimension{1, {100, 50}, {140, 50}, {120, 70}};
        add(5, [](DwgStagedEntity& e) {
            e.vertices = {{0, 0}, {10, 10}, {20, 0}};
            e.bulges = {0, 0, 0};
            e.fitPoints = true;
            e.startTangent = {0, 1};
        });
    }
    return doc;
}

// Owns one temporary directory and one file path, and each read overwrites that file, so a single
// instance serves a whole table of cases. The member order matters: path is built from dir, and
// members are initialised in the order they are declared.
struct StagingFile {
    testing::TempDir dir{"orv-staging"};
    std::filesystem::path path = dir / "document.ovdwg";

    bool read(const std::vector<unsigned char>& bytes, DwgStagingDocument& doc, std::string* error) {
        staging_test::writeFile(path, bytes);
        return DwgStaging::read(path, doc, error);
    }
    // The reader's message for these bytes ("" when it read them).
    std::string messageFor(const std::vector<unsigned char>& bytes) {
        // Uses a fresh document and error string per call, so nothing left by an earlier case can
        // affect the result. Tables that mix accepted and refused input can therefore list "" as
        // the expected message of an accepted one.
        DwgStagingDocument doc;
        std::string error;
        return read(bytes, doc, &error) ? std::string() : error;
    }
};

TEST(DwgStagingRead, NewestVersionKeepsEveryField) {
    StagingFile file;
    DwgStagingDocument doc;
    std::string error;
    ASSERT_TRUE(file.read(encode(sampleDocument(17)), doc, &error)) << error;
    EXPECT_EQ(doc.requestId, 0x1122334455667788ull);
    EXPECT_EQ(doc.sourceId, 77u);
    EXPECT_EQ(doc.ltScale, 2.0);
    EXPECT_EQ(doc.celtScale, 3.0);
    ASSERT_EQ(doc.layers.size(), 2u);
    EXPECT_EQ(doc.layers[0], DwgStagedLayer{});
    // Compares with a newly built sample instead of repeated literals, so new layer fields are
    // covered as soon as sampleDocument sets them and the layer's equality includes them.
    EXPECT_EQ(doc.layers[1], sampleDocument(17).layers[1]);
    EXPECT_EQ(doc.blocks, sampleDocument(17).blocks);
    ASSERT_EQ(doc.entities.size(), 11u);
    const auto& line = doc.entities[0];
    EXPECT_FALSE(line.colorByLayer);
    EXPECT_EQ(line.color, 0x00FF00u);
    EXPECT_FALSE(line.linetypeByLayer);
    EXPECT_EQ(line.linetype, 3);
    EXPECT_EQ(line.linetypeScale, 0.5);
    EXPECT_EQ(line.endPoint, (Vec2{10, 0}));
    const auto& poly = doc.entities[4];
    EXPECT_TRUE(poly.closed);
    EXPECT_EQ(poly.bulges, (std::vector<double>{0.5, 0, 0}));
    ASSERT_TRUE(poly.spline.has_value());
    EXPECT_EQ(poly.spline->weights, (std::vector<double>{1, 0.7, 1}));
    const auto& text = doc.entities[5];
    EXPECT_EQ(text.text, "\\U+00C4%%d");  // kept as written: decoded where it is drawn and searched
    EXPECT_EQ(text.attributeTag, "NUMBER");
    EXPECT_EQ(text.fontName, "romans.shx");
    EXPECT_EQ(text.ownerBlock, 0);
    const auto& insert = doc.entities[7];
    EXPECT_EQ(insert.block, 1);
    EXPECT_EQ(insert.dynamicRootBlock, 0);
    EXPECT_EQ(insert.rows, 3);
    EXPECT_EQ(insert.clip.state, 1);
    EXPECT_EQ(insert.clip.points.size(), 4u);
    ASSERT_EQ(insert.attributes.size(), 1u);
    EXPECT_EQ(insert.attributes[0].value, "12%%p");
    EXPECT_EQ(doc.entities[9].hatchLines.size(), 1u);
    const auto& viewport = doc.entities[10];
    EXPECT_EQ(viewport.widthFactor, 280);
    EXPECT_EQ(viewport.frozenLayers, (std::vector<std::string>{"Walls"}));
    EXPECT_EQ(viewport.renderMode, 2);
    EXPECT_TRUE(viewport.viewportOn);
}

// Version 18: an insert may stand for a dimension, and a polyline may be the fit points of a spline, which
// the reader turns into the curve through them (one end tangent given, so both are estimated).
TEST(DwgStagingRead, DimensionsAndFitPointSplines) {
    StagingFile file;
    DwgStagingDocument doc;
    std::string error;
    ASSERT_TRUE(file.read(encode(sampleDocument(18)), doc, &error)) << error;
    ASSERT_EQ(doc.entities.size(), 12u);
    EXPECT_EQ(doc.entities[7].dimension, (DwgStagedDimension{1, {100, 50}, {140, 50}, {120, 70}}));
    const DwgStagedEntity& fit = doc.entities[11];
    ASSERT_TRUE(fit.spline);
    // The same three points as entity 11 of the sample. That entity also carries a start tangent
    // of (0, 1), yet the expected curve is built with neither tangent.
    const std::vector<Vec2> points{{0, 0}, {10, 10}, {20, 0}};
    EXPECT_EQ(*fit.spline, *nurbs::interpolateFitPoints(points, std::nullopt, std::nullopt));
    EXPECT_EQ(fit.vertices.front(), (Vec2{0, 0}));
    EXPECT_NEAR(fit.vertices.back().x, 20.0, 1e-9);
    // The vertices are now points along the curve, from (0, 0) to (20, 0), so there must be more
    // than the three fit points, and bulges must keep one entry per vertex.
    EXPECT_GT(fit.vertices.size(), 3u);
    EXPECT_EQ(fit.bulges.size(), fit.vertices.size());

    // Fit points that make no curve stay the polyline through them.
    DwgStagingDocument src = sampleDocument(18);
    // Two coincident points span no length, so there is nothing to interpolate; the read still
    // succeeds.
    src.entities[11].vertices = {{1, 1}, {1, 1}};
    ASSERT_TRUE(file.read(encode(src), doc, &error)) << error;
    EXPECT_FALSE(doc.entities[11].spline);
    EXPECT_EQ(doc.entities[11].vertices, (std::vector<Vec2>{{1, 1}, {1, 1}}));

    src = sampleDocument(18);
    // Kind 1 in the sample is accepted, 7 is refused, and the refusal carries the general message
    // rather than one of its own.
    src.entities[7].dimension->kind = 7;
    EXPECT_EQ(file.messageFor(encode(src)), "invalid DWG staging file");
}

// Version 19: a single-line text keeps its justification and second alignment point, a paragraph text its
// attachment, wrapping width and line spacing; the drawing made of them holds the text records the DXF import
// makes of the same texts.
TEST(DwgStagingRead, TextsSitAsTheirJustificationAndAttachmentSay) {
    // The first fields are what is written to the stage, the ones from position on are what the
    // text record must hold. Each entity starts at point (1, 2) with rotation r, so a row
    // expecting (1, 2) keeps the first point, and one expecting its second field has moved to the
    // alignment point.
    struct Case {
        std::uint8_t type, horizontal, vertical, attachment;
        Vec2 second;
        double width, spacing;
        // Expected record.
        Vec2 position;
        double rotation, referenceWidth, lineSpacing;
        std::uint8_t alignedH, alignedV;
    };
    const double r = 0.25;
    // Worked numbers for the less obvious rows: aligned text runs from (1, 2) to (4, 6), a step of
    // (3, 4), so its rotation is atan2(4, 3) and its reference width 5. A paragraph's spacing
    // factor is multiplied by 5/3, so 1.5 gives 2.5, and a factor of 0 counts as 1. A negative
    // wrapping width becomes 0.
    const std::vector<Case> cases{
        {k6, 0, 0, 1, {9, 9}, 0, 1, {1, 2}, r, 0, 1.2, 0, 0},                     // left on the baseline: first point
        {k6, 1, 0, 1, {10, 5}, 0, 1, {10, 5}, r, 0, 1.2, 1, 0},                   // centred: the second point
        {k6, 2, 3, 1, {7, -3}, 0, 1, {7, -3}, r, 0, 1.2, 2, 3},                   // top right
        {k6, 4, 0, 1, {4, 4}, 0, 1, {4, 4}, r, 0, 1.2, 4, 0},                     // middle
        {k6, 3, 0, 1, {4, 6}, 0, 1, {1, 2}, std::atan2(4.0, 3.0), 5, 1.2, 3, 0},  // aligned: runs to the second
        {k6, 5, 0, 1, {1, 2}, 0, 1, {1, 2}, r, 0, 1.2, 5, 0},                     // fit onto no length: as it was
        {k6, 9, 7, 1, {4, 4}, 0, 1, {1, 2}, r, 0, 1.2, 0, 0},                     // unknown modes: left, baseline
        {k7, 0, 0, 8, {}, 40, 1.5, {1, 2}, r, 40, 2.5, 1, 1},                     // bottom centre, wrapped, spaced
        {k7, 0, 0, 0, {}, -3, 0, {1, 2}, r, 0, 5.0 / 3.0, 0, 3},                  // no attachment: top left
    };
    DwgStagingDocument src = sampleDocument(19);
    // Drops the sample's own texts too; otherwise the drawing would hold more text records than
    // the table has rows and the positions would not line up.
    src.entities.clear();
    for (const Case& c : cases) {
        DwgStagedEntity e;
        e.type = c.type;
        e.point = {1, 2};
        e.rotation = r;
        e.height = 2;
        e.widthFactor = 1;
        e.text = "words";
        e.textHorizontal = c.horizontal;
        e.textVertical = c.vertical;
        e.alignmentPoint = c.second;
        e.attachment = c.attachment;
        e.referenceWidth = c.width;
        e.lineSpacingFactor = c.spacing;
        src.entities.push_back(e);
    }
    StagingFile file;
    DwgStagingDocument doc;
    std::string error;
    ASSERT_TRUE(file.read(encode(src), doc, &error)) << error;
    Document drawing;
    ASSERT_TRUE(DwgStaging::materialize(doc, drawing, nullptr, &error)) << error;
    // The loop below pairs record i with row i, so it relies on the ids coming back in the order
    // in which the entities were staged.
    const std::vector<std::uint64_t> ids = drawing.geometry.idsByType(EntityType::Text);
    ASSERT_EQ(ids.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const TextRec* t = drawing.geometry.textView(ids[i]);
        ASSERT_NE(t, nullptr);
        EXPECT_NEAR(t->position.x, c.position.x, 1e-9);
        EXPECT_NEAR(t->position.y, c.position.y, 1e-9);
        EXPECT_NEAR(t->rotation, c.rotation, 1e-12);
        EXPECT_NEAR(t->referenceWidth, c.referenceWidth, 1e-12);
        EXPECT_NEAR(t->lineSpacing, c.lineSpacing, 1e-12);
        EXPECT_EQ(t->alignment.horizontal, c.alignedH);
        EXPECT_EQ(t->alignment.vertical, c.alignedV);
        EXPECT_EQ(t->multiline, c.type == k7);
    }

    // An attribute anchors at its second point as its definition does; a value placed at the first point
    // alone would stand off by the run of the text.
    src = sampleDocument(19);
    // Refers into src, so the changes made through it must come before encode is called. The
    // position stays (103, 55) in the source; what is read back must be the alignment point (120,
    // 60).
    DwgStagedAttribute& a = src.entities[7].attributes[0];
    a.horizontal = 1;
    a.vertical = 2;
    a.alignmentPoint = {120, 60};
    ASSERT_TRUE(file.read(encode(src), doc, &error)) << error;
    const DwgStagedAttribute& read = doc.entities[7].attributes[0];
    EXPECT_EQ(read.position, (Vec2{120, 60}));
    EXPECT_EQ(read.horizontal, 1);
    EXPECT_EQ(read.vertical, 2);
    EXPECT_EQ(read.rotation, 0.25);
}

// Every version reads its own files; what it lacks takes the stated defaults.
TEST(DwgStagingRead, OlderVersionsReadWithDefaults) {
    StagingFile file;
    // Each expectation names the first version that stores the field. At version 6, for example,
    // the line's linetype 3 comes back, but its linetype scale is 1.0 because that is stored from
    // version 7. A new version needs the upper bound raised and its fields added here.
    for (std::uint32_t v = 1; v <= 20; ++v) {
        SCOPED_TRACE(v);
        DwgStagingDocument doc;
        std::string error;
        ASSERT_TRUE(file.read(encode(sampleDocument(v), v), doc, &error)) << error;
        EXPECT_EQ(doc.ltScale, v >= 5 ? 2.0 : 1.0);
        EXPECT_EQ(doc.celtScale, v >= 7 ? 3.0 : 1.0);
        EXPECT_EQ(doc.layers[1].linetype, v >= 5 ? "DASHED" : "Continuous");
        EXPECT_EQ(doc.layers[1].lineweight, v >= 14 ? 50 : -3);
        EXPECT_EQ(doc.blocks[1].dynamicSource, v >= 17 ? 0 : -1);
        const auto& line = doc.entities[0];
        EXPECT_EQ(line.linetypeByLayer, v < 6);
        EXPECT_EQ(line.linetype, v >= 6 ? 3 : 0);
        EXPECT_EQ(line.linetypeScale, v >= 7 ? 0.5 : 1.0);
        EXPECT_EQ(doc.entities[4].bulges[0], v >= 2 ? 0.5 : 0.0);
        EXPECT_EQ(doc.entities[4].spline.has_value(), v >= 16);
        const auto& insert = doc.entities[7];
        EXPECT_EQ(insert.rows, v >= 3 ? 3 : 1);
        EXPECT_EQ(insert.clip.state, v >= 9 ? 1 : 0);
        EXPECT_EQ(insert.attributes.size(), v >= 12 ? 1u : 0u);
        EXPECT_EQ(insert.dynamicRootBlock, v >= 15 ? 0 : -1);
        EXPECT_EQ(insert.dimension.has_value(), v >= 18);
        const auto& paragraph = doc.entities[6];
        EXPECT_EQ(paragraph.attachment, v >= 19 ? 5 : 1);
        EXPECT_EQ(paragraph.referenceWidth, v >= 19 ? 30.0 : 0.0);
        EXPECT_EQ(doc.linetypes.size(), v >= 20 ? 2u : 0u);
        if (v >= 20) {
            EXPECT_EQ(doc.linetypes, sampleDocument(20).linetypes);
            // An entity of the drawing's own linetype keeps its code in the drawing's table.
            EXPECT_EQ(doc.entities[1].linetype, kFirstDrawingLinetype + 1);
            EXPECT_FALSE(doc.entities[1].linetypeByLayer);
            EXPECT_EQ(doc.dimensions, sampleDocument(20).dimensions);
            EXPECT_FALSE(doc.dimensions.arrowSize);
        }
        // Attributes arrive in version 12 and their placement one version later, so version 12 is
        // the one case with an attribute present but hasPlacement false. Before version 12 the
        // list is empty and must not be indexed.
        if (v >= 12) {
            EXPECT_EQ(insert.attributes[0].hasPlacement, v >= 13);
        }
    }
}

// None of these values makes the read fail, but several are normalised: a zero or negative scale
// becomes 1.0, an empty linetype becomes Continuous, and a dynamic root equal to the shown block
// becomes -1. A negative owner such as -5 comes back unchanged.
TEST(DwgStagingRead, EdgeValuesAcceptedAsWritten) {
    StagingFile file;
    DwgStagingDocument src = sampleDocument(17);
    src.ltScale = 0;
    src.celtScale = -4;
    src.layers[1].linetype = "";
    src.entities[1].ownerBlock = -5;
    src.entities[7].dynamicRootBlock = src.entities[7].block;
    DwgStagingDocument doc;
    std::string error;
    ASSERT_TRUE(file.read(encode(src), doc, &error)) << error;
    EXPECT_EQ(doc.ltScale, 1.0);
    EXPECT_EQ(doc.celtScale, 1.0);
    EXPECT_EQ(doc.layers[1].linetype, "Continuous");
    EXPECT_EQ(doc.entities[1].ownerBlock, -5);
    EXPECT_EQ(doc.entities[7].dynamicRootBlock, -1);

    // An empty header of version 4 is an empty drawing.
    DwgStagingDocument empty;
    std::vector<unsigned char> bytes = encode(empty, 4);
    // With no layers, blocks or entities a version 4 file is the header alone, 56 bytes. The byte
    // offsets planted in later tests build on this size.
    ASSERT_EQ(bytes.size(), 56u);
    ASSERT_TRUE(file.read(bytes, doc, &error)) << error;
    EXPECT_TRUE(doc.entities.empty());
    EXPECT_EQ(doc.ltScale, 1.0);
}

TEST(DwgStagingRead, ViewportOnFollowsStatusAndFlags) {
    StagingFile file;
    // In the version 11 rows the stored on byte has no say: status 3 is on unless flag 0x20000 is
    // set, and status 0 is off. In the version 10 rows the byte alone decides, so the same status
    // 3 with 0x20000 is on.
    struct Case {
        std::uint32_t version, status, flags;
        bool onByte, on;
    } cases[] = {{11, 3, 0x20000, true, false},
                 {11, 3, 0, false, true},
                 {11, 0, 0, true, false},
                 {10, 3, 0x20000, true, true},
                 {10, 1, 0, false, false}};
    for (const Case& c : cases) {
        DwgStagingDocument src = sampleDocument(c.version);
        // The viewport is the last entity for the versions used here, 10 and 11. From version 18
        // the last one would be the fit-point polyline.
        DwgStagedEntity& vp = src.entities.back();
        vp.viewportStatus = c.status;
        vp.statusFlags = c.flags;
        vp.viewportOn = c.onByte;
        DwgStagingDocument doc;
        std::string error;
        ASSERT_TRUE(file.read(encode(src, c.version), doc, &error)) << error;
        EXPECT_EQ(doc.entities.back().viewportOn, c.on) << c.version << " " << c.status;
    }
}

// Each message the reader has, reached by one planted fault.
TEST(DwgStagingRead, EveryFailureSaysWhy) {
    using Bytes = std::vector<unsigned char>;
    // Plants the fault in the document before encoding, so counts and checksum match the faulty
    // content and the reader gets as far as the value itself. Version 17 is the default because
    // its last entity is the viewport, which the render mode row changes through entities.back().
    const auto withDoc = [](const std::function<void(DwgStagingDocument&)>& change, std::uint32_t v = 17) {
        DwgStagingDocument doc = sampleDocument(v);
        change(doc);
        return encode(doc, v);
    };
    // Edits finished bytes and then repairs the checksum, so that the planted fault is reported
    // and not a stale CRC. Two rows pass false: the one that flips a bit to get the CRC mismatch,
    // and the one cut to 52 bytes, which ends before the 56-byte header does.
    const auto withBytes = [](const std::function<void(Bytes&)>& change, bool crc = true) {
        Bytes b = encode(sampleDocument(17), 17);
        change(b);
        if (crc) fixCrc(b);
        return b;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Many values lie one past what is allowed: version 21, 100001 at the layer count, color index
    // 256, block index 2 of two, entity type 12. Offset 72 is the 56-byte header plus the two
    // 8-byte scales, where the length of the first layer's name stands. Type 9 is refused when the
    // file says version 2, since that kind starts with version 3.
    struct Case {
        const char* message;
        Bytes bytes;
    } cases[] = {
        {"invalid DWG staging file size", Bytes(47, 0)},
        {"bad DWG staging magic", withBytes([](Bytes& b) { b[6] = '2'; })},
        {"truncated DWG staging file", withBytes([](Bytes& b) { b.resize(52); }, false)},
        {"truncated DWG staging file",
         [] {  // version 5 needs LTSCALE after the header
             Bytes b = encode(DwgStagingDocument{}, 4);
             // Relabels a complete version 4 file as version 5. The file has no body, so the 8
             // bytes of the scale that version 5 expects are not there.
             setU32(b, 8, 5);
             return b;
         }()},
        {"unsupported DWG staging version/header", withBytes([](Bytes& b) { setU32(b, 8, 21); })},
        {"unsupported DWG staging version/header", withBytes([](Bytes& b) { setU32(b, 12, 64); })},
        {"DWG staging count exceeds safety limit", withBytes([](Bytes& b) { setU32(b, 40, 100001); })},
        {"DWG staging CRC mismatch", withBytes([](Bytes& b) { b.back() ^= 1; }, false)},
        {"DWG staging string exceeds limit", withBytes([](Bytes& b) { setU32(b, 72, 1048577); })},
        {"DWG staging contains NaN/Inf", withDoc([&](DwgStagingDocument& d) { d.entities[1].point.y = nan; })},
        {"Invalid staged DWG layer properties", withDoc([](DwgStagingDocument& d) { d.layers[1].lineweight = 212; })},
        {"Invalid staged DWG layer properties", withDoc([](DwgStagingDocument& d) { d.layers[1].aci = 256; })},
        {"Invalid staged DWG layer properties",
         withDoc([](DwgStagingDocument& d) { d.layers[1].plotStyleHandle.assign(1025, 'A'); })},
        {"empty DWG layer name", withDoc([](DwgStagingDocument& d) { d.layers[1].name.clear(); })},
        {"DWG staging has invalid definition dynamic source",
         withDoc([](DwgStagingDocument& d) { d.blocks[1].dynamicSource = 2; })},
        {"DWG staging entity has invalid linetype id",
         withDoc([](DwgStagingDocument& d) { d.entities[0].linetype = 23; })},
        {"DWG staging entity references invalid layer",
         withDoc([](DwgStagingDocument& d) { d.entities[0].layer = 2; })},
        {"DWG staging entity references invalid owner block",
         withDoc([](DwgStagingDocument& d) { d.entities[0].ownerBlock = 2; })},
        {"unknown DWG staging entity type", withDoc([](DwgStagingDocument& d) { d.entities[1].type = 12; })},
        {"DWG staging VIEWPORT render mode is invalid",
         withDoc([](DwgStagingDocument& d) { d.entities.back().renderMode = 7; })},
        {"DWG staging has invalid dynamic block root",
         withDoc([](DwgStagingDocument& d) { d.entities[7].dynamicRootBlock = -2; })},
        {"DWG staging has trailing/structurally inconsistent bytes", withBytes([](Bytes& b) { b.push_back(0); })},
        // Checks without a message of their own still give one.
        {"invalid DWG staging file", withDoc([](DwgStagingDocument& d) { d.entities[1].point.x = 2e15; })},
        {"invalid DWG staging file", withDoc([](DwgStagingDocument& d) { d.entities[2].radius = 0; })},
        {"invalid DWG staging file", withDoc([](DwgStagingDocument& d) { d.entities[7].rows = 0; })},
        {"invalid DWG staging file", withDoc([](DwgStagingDocument& d) { d.entities[7].block = 5; })},
        {"invalid DWG staging file", withDoc([](DwgStagingDocument& d) { d.entities[4].spline->knots[5] = -1; })},
        {"invalid DWG staging file", withDoc([](DwgStagingDocument& d) { d.entities[9].hatchLines.clear(); })},
        {"invalid DWG staging file", withDoc([](DwgStagingDocument& d) { d.entities[1].type = 9; }, 2)},
    };
    StagingFile file;
    for (const Case& c : cases) EXPECT_EQ(file.messageFor(c.bytes), c.message) << c.message;

    // Missing, unreadable and non-regular paths.
    DwgStagingDocument doc;
    std::string error;
    EXPECT_FALSE(DwgStaging::read(file.dir / "missing.ovdwg", doc, &error));
    EXPECT_EQ(error, "invalid DWG staging file size");
    // Without clearing, the message of the missing file would satisfy the check below even if the
    // directory gave none. For the directory only the presence of a message is asserted, not its
    // text.
    error.clear();
    EXPECT_FALSE(DwgStaging::read(file.dir.path(), doc, &error));
    EXPECT_FALSE(error.empty());
}

// Every placement a full expansion makes counts against the import budget, across nesting and arrays, before
// anything is built: block content once per definition, each array cell at every level.
TEST(DwgStagingRead, ExpansionBudgetCountsNestedArraysAndFanOut) {
    // A CELL block of one line placed by one array INSERT at the root.
    const auto array = [](std::int32_t columns, std::int32_t rows) {
        // Cuts the nested sample down to one level: the second-last entity and the last block go,
        // and the remaining insert is pointed at block 0, the one block left.
        DwgStagingDocument d = staging_test::nestedArrays(1, 1, 1);
        d.entities.erase(d.entities.end() - 2);
        d.blocks.pop_back();
        d.entities.back().block = 0;
        d.entities.back().columns = columns;
        d.entities.back().rows = rows;
        return d;
    };
    const char* refused = kDwgBlockExpansionBudgetMessage;
    struct Case {
        const char* what;
        DwgStagingDocument stage;
        const char* message;
    };
    // The sums against a budget of 10,000,000: 4649 x 2151 is 9,999,999 cells, plus the line makes
    // exactly the budget, and a second line in CELL makes 10,000,001. The nested case gives 16 x
    // 1,000,000 cells, over the limit although neither array is by itself. A 100000 x 100000 array
    // has 10^10 cells, more than 32 bits hold, so the count needs 64-bit arithmetic.
    const Case cases[] = {
        {"40 blocks placing the next twice", staging_test::fanOut(40, 2), refused},
        {"20 blocks placing the next twice", staging_test::fanOut(20, 2), ""},
        {"a 100000 x 100000 array", array(100000, 100000), refused},
        // The line once, and 9,999,999 cells.
        {"exactly the budget", array(4649, 2151), ""},
        {"one past the budget",
         [&] {
             DwgStagingDocument d = array(4649, 2151);
             d.entities.push_back(d.entities.front());  // one more line in CELL
             return d;
         }(),
         refused},
        {"a 1000 x 1000 array nested in a 4 x 4 one", staging_test::nestedArrays(1, 1000, 4), refused},
    };
    StagingFile file;
    for (const Case& c : cases) EXPECT_EQ(file.messageFor(encode(c.stage)), c.message) << c.what;
    // The second argument caps the count. With a cap far above the total the exact number comes
    // back; once the cap is passed the result is cap + 1, which is how the caller sees an overrun
    // without the full sum of a 40-level fan-out.
    EXPECT_EQ(dwgStagedPlacements(array(4649, 2151), UINT64_MAX - 1), kDwgBlockExpansionBudget);
    EXPECT_EQ(dwgStagedPlacements(staging_test::fanOut(40, 2), kDwgBlockExpansionBudget), kDwgBlockExpansionBudget + 1);
}

// The stage is bounded by bytes, as the DXF import is: under an address-space limit, a stage of 600,000 points
// (27 MB on disk, over 500 MB once staged) is refused before its records are sized, not read until the
// allocation fails. Run in a child process, which takes the limit.
TEST(DwgStagingRead, AStageTheMemoryAtHandCannotHoldIsRefusedFirst) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    DwgStagingDocument points;
    // Gives the points a layer to refer to; an entity with a layer index beyond the list is
    // refused for that reason instead.
    points.layers.resize(1);
    // Well under the 5,000,000 entities that LyingCountsAllocateNothing gets past the count limit,
    // so the refusal here has to come from the memory check.
    points.entities.resize(600000);
    for (DwgStagedEntity& e : points.entities) e.type = dwg_staged::kPoint;
    StagingFile file;
    // Encoding and writing happen before the fork, while no limit applies; the child then only
    // reads.
    staging_test::writeFile(file.path, encode(points));
    const pid_t child = ::fork();
    if (child == 0) {
        // Soft and hard limit are both 1 GiB of address space. The limit lasts as long as the
        // process and counts what is already mapped, so setting it in the test process would
        // starve the tests that follow.
        const rlimit space{rlim_t{1} << 30, rlim_t{1} << 30};
        DwgStagingDocument doc;
        std::string error;
        // A setrlimit that fails leaves error empty, so the child then exits with 1 and the test
        // does not pass by accident. Leaving through _exit skips the exit handlers and destructors
        // inherited from the parent, including the one of the temporary directory that the parent
        // still uses.
        const bool read = ::setrlimit(RLIMIT_AS, &space) == 0 && DwgStaging::read(file.path, doc, &error);
        ::_exit(!read && error == "DWG staging file too large for the available memory" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The header's counts must fit in the body before anything is sized from them.
TEST(DwgStagingRead, LyingCountsAllocateNothing) {
    StagingFile file;
    // Each value is small enough to pass the count limit, for example 100000 at offset 40 where
    // 100001 is refused, so it is the comparison with the 56-byte file that must stop it. The wide
    // flag marks the count stored in 8 bytes.
    struct Case {
        std::size_t offset;
        std::uint64_t value;
        bool wide;
    } cases[] = {{32, 5000000, true}, {40, 100000, false}, {44, 500000, false}};
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = encode(DwgStagingDocument{}, 4);
        if (c.wide)
            setU64(bytes, c.offset, c.value);
        else
            setU32(bytes, c.offset, static_cast<std::uint32_t>(c.value));
        staging_test::writeFile(file.path, bytes);
        DwgStagingDocument doc;
        std::string error;
        bool ok = true;
        // Measures what the read asks for, not merely whether it fails: sizing a vector first and
        // refusing afterwards would give the same message but exceed the 4096 bytes left for small
        // items such as the error text.
        const std::size_t bytesAsked =
            testing::bytesAllocatedBy([&] { ok = DwgStaging::read(file.path, doc, &error); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, "truncated DWG staging file");
        EXPECT_LT(bytesAsked, 4096u) << "offset " << c.offset;
    }
    // A vertex count that the rest of the file cannot hold is refused the same way.
    DwgStagingDocument one;
    one.layers.resize(1);
    DwgStagedEntity poly;
    poly.type = 5;
    poly.vertices = {{0, 0}, {1, 1}};
    poly.bulges = {0, 0};
    one.entities = {poly};
    std::vector<unsigned char> bytes = encode(one, 2);
    // In version 2 the polyline's vertices end the file, each taking 24 bytes for x, y and bulge,
    // with the 4-byte count just before them. For two vertices the count is therefore 52 bytes
    // from the end.
    const std::size_t countAt = bytes.size() - 2 * 24 - 4;
    setU32(bytes, countAt, 4000000);
    // The count lies in the body, which the checksum covers, so the CRC must be repaired for the
    // reader to get to it.
    fixCrc(bytes);
    staging_test::writeFile(file.path, bytes);
    DwgStagingDocument doc;
    std::string error;
    const std::size_t bytesAsked = testing::bytesAllocatedBy([&] { DwgStaging::read(file.path, doc, &error); });
    EXPECT_EQ(error, "truncated DWG staging file");
    // Looser than the bound above because the layer and entity records are sized from honest
    // counts. Room for 4,000,000 points of two doubles would take 64 MB and still be caught.
    EXPECT_LT(bytesAsked, 1u << 20);
}

TEST(DwgStagedAttributes, DefinitionTextLandsOnTheAttribute) {
    StagingFile file;
    DwgStagingDocument doc;
    std::string error;
    ASSERT_TRUE(file.read(encode(sampleDocument(17)), doc, &error)) << error;
    // The definition lives in block 0 but the insert shows block 1: no definition there.
    EXPECT_FALSE(doc.entities[7].attributes[0].hasLocalTransform);

    DwgStagingDocument src = sampleDocument(17);
    src.entities[7].block = 0;
    // Clears the dynamic root, which would otherwise name the same block as the insert now shows.
    src.entities[7].dynamicRootBlock = -1;
    DwgStagedEntity second = src.entities[5];  // same tag later in the block: the first one wins
    second.point = {50, 50};
    src.entities.push_back(second);
    ASSERT_TRUE(file.read(encode(src), doc, &error)) << error;
    // This reference, a and definition all point into doc and are used to the end of the test, so
    // doc must not be read into again below.
    const DwgStagedEntity& insert = doc.entities[7];
    const DwgStagedAttribute& a = insert.attributes[0];
    ASSERT_TRUE(a.hasLocalTransform);
    const DwgStagedEntity& definition = doc.entities[5];
    // The placement of array cell (0, 0). The local transform is applied first and the placement
    // second, so together they must carry the definition's point (0.5, 0.25) to the attribute's
    // position (103, 55).
    const AffineFunction2D place = insertFunction(insert, doc.blocks[0].basePoint, {0, 0});
    const Vec2 landed = place.apply(a.localTransform.apply(definition.point));
    EXPECT_NEAR(landed.x, a.position.x, 1e-9);
    EXPECT_NEAR(landed.y, a.position.y, 1e-9);
    // The definition's x axis comes out at the attribute's height and rotation.
    const Vec2 axis = place.applyLinear(a.localTransform.applyLinear(Vec2{std::cos(definition.rotation), 0}));
    EXPECT_NEAR(std::hypot(axis.x, axis.y), a.height / definition.height, 1e-9);
    EXPECT_NEAR(std::atan2(axis.y, axis.x), a.rotation, 1e-9);

    // An attribute of its own width factor stretches the definition's letters along the text, not across.
    DwgStagedAttribute wide = a;
    wide.widthFactor = 0.5;
    DwgStagedEntity narrow = definition;
    narrow.widthFactor = 2.0;
    // The factors 0.5 and 2.0 give a stretch of 0.5 / 2.0 = 0.25 along the text. With the height
    // ratio of 2 the lengths are 0.5 along and 2 across, and the anchor still lands on the
    // attribute's position.
    resolveAttributeLocalTransform(insert, doc.blocks[0].basePoint, narrow, wide);
    ASSERT_TRUE(wide.hasLocalTransform);
    // Cosine and sine of the text direction: (c, n) is the unit vector along the text and (-n, c)
    // the one across it.
    const double c = std::cos(definition.rotation), n = std::sin(definition.rotation);
    const Vec2 along = place.applyLinear(wide.localTransform.applyLinear(Vec2{c, n}));
    const Vec2 across = place.applyLinear(wide.localTransform.applyLinear(Vec2{-n, c}));
    EXPECT_NEAR(std::hypot(along.x, along.y), 0.25 * a.height / definition.height, 1e-9);
    EXPECT_NEAR(std::hypot(across.x, across.y), a.height / definition.height, 1e-9);
    const Vec2 wideLanded = place.apply(wide.localTransform.apply(definition.point));
    EXPECT_NEAR(wideLanded.x, a.position.x, 1e-9);
    EXPECT_NEAR(wideLanded.y, a.position.y, 1e-9);

    // A zero scale or a definition without height cannot be undone.
    DwgStagedAttribute copy = a;
    DwgStagedEntity flat = insert;
    flat.scaleY = 0;
    resolveAttributeLocalTransform(flat, doc.blocks[0].basePoint, definition, copy);
    EXPECT_FALSE(copy.hasLocalTransform);
    DwgStagedEntity noHeight = definition;
    noHeight.height = 0;
    copy = a;
    resolveAttributeLocalTransform(insert, doc.blocks[0].basePoint, noHeight, copy);
    EXPECT_FALSE(copy.hasLocalTransform);
}

// Index fields use -1 for "none", since 0 is a valid block. An insert counts as a single row by
// default, so code that multiplies cells does not need a special case for plain inserts.
TEST(DwgStagedModel, DefaultsAndDeepCopies) {
    const DwgStagedLayer layer;
    EXPECT_EQ(layer.name, "0");
    EXPECT_EQ(layer.color, 0xFFFFFFu);
    EXPECT_TRUE(layer.on && layer.plottable && !layer.frozen && !layer.locked);
    EXPECT_EQ(layer.linetype, "Continuous");
    EXPECT_EQ(DwgStagedBlock{}.dynamicSource, -1);
    const DwgStagedEntity e;
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.ownerBlock, -1);
    EXPECT_EQ(e.block, -1);
    EXPECT_EQ(e.dynamicRootBlock, -1);
    EXPECT_EQ(e.rows, 1);
    EXPECT_EQ(e.clip.state, 0);

    const DwgStagingDocument src = sampleDocument(17);
    DwgStagingDocument copy = src;
    // Changes values two levels down, inside a vector element and inside an optional spline, where
    // sharing between copies would show; the source must keep "12%%p" and 0.7. Tests here rely on
    // this when they alter one copy of a sample and compare with another.
    copy.entities[7].attributes[0].value = "changed";
    copy.entities[4].spline->weights[1] = 0.1;
    EXPECT_EQ(src.entities[7].attributes[0].value, "12%%p");
    EXPECT_EQ(src.entities[4].spline->weights[1], 0.7);
}

}  // namespace
}  // namespace ov
