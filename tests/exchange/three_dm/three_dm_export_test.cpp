// Drawings exported as 3DM through the real bridge and read back by rhino3dm itself (dump_3dm.mjs), then
// imported again.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "core/document/document.h"
#include "core/document/staged_file.h"
#include "core/drawing/hatch_baker.h"
#include "core/geometry/geometry_store.h"
#include "exchange/three_dm_io.h"
#include "test_support/temp_dir.h"
#include "three_dm_export.h"
#include "three_dm_test_support.h"

namespace ov {
namespace {

using testing::arr;
using testing::num;
using testing::str;

// Sets the layer and the colour and leaves the other fields at their defaults.
EntityStyle styleOn(std::uint32_t layer, std::uint32_t color) {
    EntityStyle s;
    s.layer = layer;
    s.color = color;
    return s;
}

// What one exported object must look like when read back: its curve type, layer index, own colour
// and points in order.
struct Expected {
    std::string type;
    std::uint32_t layer;
    std::uint32_t color;
    std::vector<Vec2> points;
};

// A drawing of every exported kind; what rhino3dm must read back, in entity order.
Document drawing(std::vector<Expected>& expected) {
    // Each entity is added together with its entry in expected. The test compares by index, so a
    // new exported entity needs its entry at the same place in the order.
    Document doc;
    GeometryStore& g = doc.geometry;
    g.addLine({0, 0}, {10, 0}, styleOn(0, 0xFF0000));
    expected.push_back({"LineCurve", 0, 0xFF0000, {{0, 0}, {10, 0}}});
    const std::vector<Vec2> square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    g.addPath(square, true, EntityType::Polyline, styleOn(2, 0x00FF00));
    // A closed path is written with its first point repeated at the end: four corners give five
    // points.
    expected.push_back({"PolylineCurve", 2, 0x00FF00, {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}});
    // This path already ends on its first point, so closing it adds nothing and the four points
    // stay four.
    const std::vector<Vec2> ended{{5, 5}, {6, 5}, {6, 6}, {5, 5}};
    g.addPath(ended, true, EntityType::Polyline, styleOn(2, 0x00FF00));
    expected.push_back({"PolylineCurve", 2, 0x00FF00, ended});
    // An open path keeps its points as they are. Its type Curve makes no difference: it too is
    // written as a PolylineCurve.
    const std::vector<Vec2> sampled{{0, 0}, {1, 0.5}, {2, 0.25}};
    g.addPath(sampled, false, EntityType::Curve, styleOn(1, 0x123456));
    expected.push_back({"PolylineCurve", 1, 0x123456, sampled});
    // Layer 5 is the highest index in the drawing and so decides how many layers the file gets.
    g.addPoint({1.5, 2.5}, styleOn(5, 0x0000FF));
    expected.push_back({"Point", 5, 0x0000FF, {{1.5, 2.5}}});
    // Text gets no entry in expected; skipping it must not disturb the order of the objects around
    // it.
    g.addText({3, 3}, "not exported", 2.5, 0, styleOn(0, 0xFFFFFF));

    // A block placed twice: its member is written at both placements and never where it is defined.
    EntityStyle member = styleOn(3, 0xABCDEF);
    // The flag marks the line as a part of a block only, so no entry from (0, 0) to (1, 0) is
    // expected in this colour.
    member.flags |= style_flags::kComponentOnly;
    const std::uint64_t prototype = g.addLine({0, 0}, {1, 0}, member);
    const std::uint32_t block = doc.blocks.defineEmpty("Tick", "", {0, 0});
    doc.blocks.addEntityComponent(block, prototype, "", "");
    // The three pairs are the origin and the images of the x and y axes. The member's end (1, 0)
    // lands on (100, 0) + (1, 0) = (101, 0).
    doc.blocks.instantiate(block, {{100, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    // A quarter turn: the x axis maps to (0, 1), so the end (1, 0) lands on (200, 50) + (0, 1) =
    // (200, 51).
    doc.blocks.instantiate(block, {{200, 50}, {0, 1}, {-1, 0}}, 0, 0, "");
    // The placed lines follow the plain entities and carry the member's own layer and colour.
    expected.push_back({"LineCurve", 3, 0xABCDEF, {{100, 0}, {101, 0}}});
    expected.push_back({"LineCurve", 3, 0xABCDEF, {{200, 50}, {200, 51}}});
    return doc;
}

TEST(ThreeDmExport, RhinoReadsBackLayersObjectsPointsAndColours) {
    const testing::TempDir dir;
    std::vector<Expected> expected;
    const Document doc = drawing(expected);
    const std::filesystem::path file = dir.path() / "out.3dm";
    std::string error;
    ASSERT_TRUE(ThreeDmIO::exportFile(doc, file, {}, &error)) << error;

    const auto dump = testing::dumpThreeDm(file);
    // The other fields are only worth comparing once rhino3dm could open the file, so the test
    // stops here if it could not.
    ASSERT_TRUE(*dump.get("readable")->as<bool>());
    EXPECT_EQ(str(dump, "applicationName"), "Orvaline Vantrelix");
    EXPECT_EQ(str(dump, "applicationDetails"), "Orvaline Vantrelix openNURBS export");
    EXPECT_EQ(str(dump, "applicationUrl"), "");
    EXPECT_EQ(str(dump, "unitSystem"), "Millimeters");
    const auto& layers = arr(dump, "layers");
    ASSERT_EQ(layers.size(), 6u);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // Layers are written without gaps from 0 to the highest index used. Layer 4 holds no
        // entity and still appears as Layer_4.
        EXPECT_EQ(str(layers[i], "name"), i == 0 ? std::string("Default") : "Layer_" + std::to_string(i));
        EXPECT_EQ(num(layers[i], "color"), 0);
    }

    const auto& objects = arr(dump, "objects");
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(objects.size(), expected.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(i);
        const Expected& e = expected[i];
        EXPECT_EQ(str(objects[i], "type"), e.type);
        EXPECT_EQ(num(objects[i], "layer"), e.layer);
        // The stored colour takes effect only when its source is the object, so the source is
        // checked besides the value.
        EXPECT_TRUE(*objects[i].get("colorFromObject")->as<bool>());
        EXPECT_EQ(num(objects[i], "color"), e.color);
        const auto& points = arr(objects[i], "points");
        ASSERT_EQ(points.size(), e.points.size());
        for (std::size_t k = 0; k < points.size(); ++k) {
            const auto& p = *points[k].as<testing::json::Array>();
            EXPECT_NEAR(num(p[0]), e.points[k].x, 1e-9);
            EXPECT_NEAR(num(p[1]), e.points[k].y, 1e-9);
            // The drawing is flat, so z must be exactly zero, while x and y may differ by
            // rounding.
            EXPECT_EQ(num(p[2]), 0.0);
        }
    }

    // Imported again, the export gives back its points and vertices.
    Document back;
    ThreeDmImportReport report;
    ASSERT_TRUE(ThreeDmIO::importFile(back, file, {}, &report, &error)) << error;
    // Placements were written as plain lines, so they return as root entities of their own and the
    // count matches the list of expected objects.
    EXPECT_EQ(report.rootEntities, expected.size());
    std::size_t found = 0;
    // The order after import is not relied on: each expected object is looked for among all
    // entities and counted once at its first match.
    for (const Expected& e : expected) {
        for (const std::uint64_t id : back.geometry.entityIds()) {
            // Takes the points of whatever kind the entity is. The lookups for the other kinds
            // give nothing and leave the list as it was.
            std::vector<Vec2> have;
            if (const LineRec* line = back.geometry.lineView(id)) have = {line->a, line->b};
            if (const auto point = back.geometry.point(id)) have = {point->position};
            const auto span = back.geometry.pathPointSpan(id);
            if (!span.empty()) have.assign(span.begin(), span.end());
            // Unlike the check of the dump, this compares exactly, so coordinates must survive the
            // round trip unchanged. The square matches with its repeated fifth point.
            if (have == e.points && back.geometry.styleOf(id).color == e.color) {
                ++found;
                break;
            }
        }
    }
    EXPECT_EQ(found, expected.size());
}

TEST(ThreeDmExport, WithoutObjectColoursEveryObjectTakesItsLayerColour) {
    const testing::TempDir dir;
    std::vector<Expected> expected;
    const Document doc = drawing(expected);
    ThreeDmOptions options;
    // Object colours are on by default, as the test above relies on when it passes no options.
    options.exportObjectColors = false;
    std::string error;
    ASSERT_TRUE(ThreeDmIO::exportFile(doc, dir.path() / "out.3dm", options, &error)) << error;
    const auto dump = testing::dumpThreeDm(dir.path() / "out.3dm");
    for (const auto& o : arr(dump, "objects")) EXPECT_FALSE(*o.get("colorFromObject")->as<bool>());
}

TEST(ThreeDmExport, AnEmptyDrawingHasTheDefaultLayerAlone) {
    const testing::TempDir dir;
    std::string error;
    ASSERT_TRUE(ThreeDmIO::exportFile(Document{}, dir.path() / "empty.3dm", {}, &error)) << error;
    const auto dump = testing::dumpThreeDm(dir.path() / "empty.3dm");
    // Layer 0 is written even when no entity refers to it, so the file has at least one layer.
    ASSERT_EQ(arr(dump, "layers").size(), 1u);
    EXPECT_EQ(str(arr(dump, "layers")[0], "name"), "Default");
    EXPECT_TRUE(arr(dump, "objects").empty());
}

TEST(ThreeDmExport, ADenseHatchWritesAtMost250000Lines) {
    GeometryStore store;
    const std::vector<std::vector<Vec2>> loops{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
    SurfaceAppearance hatch;
    hatch.kind = 4;
    HatchPatternLineDef family;
    family.offset = {0, 1};
    family.dashes = {0.01, -0.01};
    hatch.patternLines.push_back(family);
    // The pattern holds far more dashes than the export writes.
    ASSERT_GT(resolveSurfaceHatchSegments(loops, hatch, nullptr, 1000000).size(), 250000u);
    store.addSurface(loops, EntityStyle{}, hatch);

    const testing::TempDir dir;
    std::string error;
    ASSERT_TRUE(ThreeDmIO::exportFile(store, dir.path() / "hatch.3dm", {}, &error)) << error;
    // The totals for each type are read from this dump, so the test need not go through 250000
    // single objects.
    const auto dump = testing::dumpThreeDm(dir.path() / "hatch.3dm", true);
    EXPECT_EQ(num(*dump.get("counts"), "LineCurve"), 250000);
    // The outline comes on top of the 250000 lines and is not counted against them.
    EXPECT_EQ(num(*dump.get("counts"), "PolylineCurve"), 1);  // the outline
}

TEST(ThreeDmExport, ArchiveVersionsAreWrittenOrRefused) {
    const testing::TempDir dir;
    GeometryStore store;
    store.addLine({0, 0}, {1, 1}, EntityStyle{});
    // Each pair is the version asked for and the one found in the header. 0 gives 80; 5, 7 and 8
    // become 50, 70 and 80, while 2 and 4 stay as they are. 65 is written as 60.
    const std::pair<int, int> written[] = {{0, 80}, {2, 2},   {4, 4},   {5, 50},  {7, 70},
                                           {8, 80}, {50, 50}, {60, 60}, {65, 60}, {80, 80}};
    for (const auto& [asked, header] : written) {
        ThreeDmOptions options;
        options.archiveVersion = asked;
        std::string error;
        const std::filesystem::path file = dir.path() / ("v" + std::to_string(asked) + ".3dm");
        ASSERT_TRUE(ThreeDmIO::exportFile(store, file, options, &error)) << asked << ": " << error;
        // The version is taken from the file's own bytes, so a file written in another version
        // than expected shows up even though the export reported success.
        const std::string bytes = testing::readWhole(file);
        EXPECT_EQ(threedm::archiveVersionOf({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}),
                  header)
            << asked;
    }
    // rhino3dm would write version 8 for these; they fail and leave the file that was there.
    const std::filesystem::path kept = dir.path() / "kept.3dm";
    std::ofstream(kept) << "old";
    // The refused values lie close around the accepted ones: 1 below 2, 9 and 10 above 8, 49 just
    // under 50 and 81 just over 80.
    for (const int asked : {-1, 1, 9, 10, 49, 81, 100}) {
        ThreeDmOptions options;
        options.archiveVersion = asked;
        std::string error;
        EXPECT_FALSE(ThreeDmIO::exportFile(store, kept, options, &error)) << asked;
        EXPECT_EQ(error, "openNURBS failed to write 3DM") << asked;
        EXPECT_EQ(testing::readWhole(kept), "old");
    }
}

TEST(ThreeDmExport, AFailedExportKeepsTheOldFileAndLeavesNothingBehind) {
    const testing::TempDir dir;
    // The target has a folder to itself and the script lies outside it, so a file left beside the
    // target shows in the count below.
    const std::filesystem::path folder = dir.path() / "out";
    std::filesystem::create_directory(folder);
    const std::filesystem::path target = folder / "model.3dm";
    std::ofstream(target) << "the model saved before";
    GeometryStore store;
    store.addLine({0, 0}, {1, 1}, EntityStyle{});

    // Bridges that write part of a model and then fail in each way a bridge can.
    const std::pair<const char*, const char*> bridges[] = {
        {"printf '3D Geometry File Format       80 cut' > \"$3\"\nkill -9 $$\n", "3DM bridge was stopped by signal 9"},
        {"printf '3D Geometry File Format       80 cut' > \"$3\"\necho 'no room' >&2\nexit 3\n",
         "openNURBS failed to write 3DM"},
        {"printf '3D Geometry File Format       70' > \"$3\"\nexit 0\n", "openNURBS failed to write 3DM"},
        {"printf 'not a model' > \"$3\"\nexit 0\n", "openNURBS failed to write 3DM"},
    };
    // The first two scripts write a header that fits but end by a signal or with status 3. The
    // other two exit with 0, so they can only be refused for what they wrote: a header of the
    // wrong version, and text that is no header at all. The script's own "no room" does not appear
    // in the message.
    for (const auto& [body, message] : bridges) {
        const std::filesystem::path fake = dir.path() / "fake-bridge";
        std::ofstream(fake) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
        threedm::BridgeOptions bridge;
        bridge.program = fake;
        ThreeDmOptions options;
        // Version 8 calls for the header 80, which is what makes the script with 70 a mismatch.
        options.archiveVersion = 8;
        std::string error;
        EXPECT_FALSE(threedm::exportStore(store, target, options, bridge, &error)) << body;
        EXPECT_EQ(error, message);
        EXPECT_EQ(testing::readWhole(target), "the model saved before");
        // The one entry allowed is the target itself. The empty braces make the end iterator of
        // the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "a temporary was left";
    }

    // A FIFO at the target is not replaced.
    const std::filesystem::path fifo = folder / "pipe.3dm";
    // Opening a FIFO for writing normally blocks until something reads from it, so an export that
    // simply opened its target could hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(ThreeDmIO::exportFile(store, fifo, {}, &error));
    EXPECT_EQ(error, kNotARegularFile);
    // A rename over the target would have put a regular file in the pipe's place, so the type is
    // checked again after the refusal.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

}  // namespace
}  // namespace ov
