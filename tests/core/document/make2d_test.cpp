// MAKE2D into a document: extruded entities drawn as visible and hidden lines, placed beside the drawing,
// all or nothing with every refusal, the store's exceptions included.
#include "core/document/make2d.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/document/document.h"

namespace ov {
namespace {

// Holds one document and the outputs of the last run. A test fills the document through polyline,
// projects with run, and reads the result from report, error and the layers.
class Make2D : public ::testing::Test {
protected:
    std::uint64_t polyline(std::vector<Vec2> pts, bool closed, double height) {
        const std::uint64_t id = doc.geometry.addPath(pts, closed, EntityType::Polyline, EntityStyle{});
        // A height of 0 makes no entry at all, which is how a test gets an entity that is not
        // extruded.
        if (height > 0) doc.entitySolarHeights[id] = height;
        return id;
    }
    bool run(std::vector<std::uint64_t> ids, Make2DView view, bool hidden = true) {
        // The stale text shows whether a successful run clears the error, and the fresh report
        // keeps numbers of an earlier run out of the checks.
        error = "stale";
        report = Make2DReport{};
        return appendMake2DProjection(doc, ids, Make2DOptions{view, hidden, 0.0}, &report, &error);
    }
    std::vector<LineRec> linesOn(const char* layer) const {
        std::vector<LineRec> out;
        const auto id = doc.layers.find(layer);
        // A layer that does not exist gives an empty list, the same as a layer without lines;
        // tests that care ask doc.layers.find themselves.
        if (!id) return out;
        // Erased lines can remain in the vector with alive unset, so they have to be passed over,
        // for instance after a commit that was taken back.
        for (const LineRec& l : doc.geometry.lines)
            if (l.alive && l.style.layer == *id) out.push_back(l);
        return out;
    }

    Document doc;
    Make2DReport report;
    std::string error;
};

const std::vector<Vec2> kRect = {{0, 0}, {10, 0}, {10, 5}, {0, 5}};

TEST_F(Make2D, SolidInTopAndFrontViews) {
    const std::uint64_t box = polyline(kRect, true, 3);
    ASSERT_TRUE(run({box}, Make2DView::Top)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(report.sources, 1u);
    // Seen from above, the four top edges are visible and the four bottom edges lie hidden under
    // them. The four vertical edges shrink to points and give no line.
    EXPECT_EQ(report.visibleLines, 4u);
    EXPECT_EQ(report.hiddenLines, 4u);
    // Beside the rectangle: gap max(0.15 × 10, 10) = 10, bottom on the drawing's bottom.
    EXPECT_DOUBLE_EQ(report.bounds.minX, 20);
    EXPECT_DOUBLE_EQ(report.bounds.minY, 0);
    EXPECT_DOUBLE_EQ(report.bounds.maxX, 30);
    EXPECT_DOUBLE_EQ(report.bounds.maxY, 5);
    EXPECT_EQ(linesOn("MAKE2D_VISIBLE").size(), 4u);
    // The name is written in lower case here and in upper case on the next line: layers are found
    // regardless of case.
    EXPECT_EQ(linesOn("make2d_hidden").size(), 4u);
    const LayerRecord* hidden = doc.layers.view(*doc.layers.find("MAKE2D_HIDDEN"));
    EXPECT_EQ(hidden->color, 0x808080u);
    // The new lines replace the selection: four visible and four hidden make 8, and the box is not
    // among them.
    EXPECT_EQ(doc.selectedEntities.size(), 8u);
    for (const std::uint64_t id : doc.selectedEntities) {
        EXPECT_EQ(doc.geometry.typeOf(id), EntityType::Line);
        EXPECT_EQ(doc.geometry.styleView(id)->flags, 3u);
    }

    ASSERT_TRUE(run({box}, Make2DView::Front)) << error;
    EXPECT_EQ(report.visibleLines, 4u);
    EXPECT_EQ(report.hiddenLines, 4u);
    // The front wall spans 10 × 3; the hidden back wall lies exactly behind it.
    EXPECT_DOUBLE_EQ(report.bounds.maxX - report.bounds.minX, 10);
    EXPECT_DOUBLE_EQ(report.bounds.maxY - report.bounds.minY, 3);
}

TEST_F(Make2D, EmptyDrawingPlacesAtOriginAndHiddenCanBeLeftOut) {
    const std::uint64_t box = polyline(kRect, true, 3);
    ASSERT_TRUE(run({box}, Make2DView::Front, false)) << error;
    // With hidden lines left out their layer is not created either, instead of being left behind
    // empty.
    EXPECT_FALSE(doc.layers.find("MAKE2D_HIDDEN"));
    EXPECT_EQ(report.hiddenLines, 0u);
    EXPECT_EQ(report.visibleLines, 4u);

    // Every stretch hidden and hidden lines left out: the visible layer made for it goes again.
    Document dark;
    // The edge lies at height 0 and the triangle at height 5 covers it in the top view: its
    // slanted side runs along x + y = 19, well beyond the edge's far end at x = 10.
    std::vector<make2d::Edge> edges{{{0, 0, 0}, {10, 0, 0}}};
    std::vector<make2d::Face> faces;
    make2d::addFace(faces, {-1, -1, 5}, {20, -1, 5}, {-1, 20, 5});
    Make2DReport work, out;
    // 99 and the selected id 42 are markers: a refused commit must leave both the caller's report
    // and the selection as they were.
    out.sources = 99;
    dark.selectedEntities = {42};
    EXPECT_FALSE(
        commitProjectedLines(dark, edges, faces, Make2DOptions{Make2DView::Top, false, 0}, work, &out, &error));
    EXPECT_EQ(error, "MAKE2D: failed to commit projected entities.");
    EXPECT_FALSE(dark.layers.find("MAKE2D_VISIBLE"));
    EXPECT_EQ(dark.selectedEntities, std::vector<std::uint64_t>{42});
    EXPECT_EQ(out.sources, 99u);
    // With hidden lines it goes in, into this empty drawing at the origin.
    ASSERT_TRUE(commitProjectedLines(dark, edges, faces, Make2DOptions{}, work, &out, &error));
    // The default options keep hidden lines, so the same edge that was refused above now gives one
    // line.
    EXPECT_EQ(out.hiddenLines, 1u);
    EXPECT_DOUBLE_EQ(out.bounds.minX, 0);
    EXPECT_DOUBLE_EQ(out.bounds.minY, 0);
    // The document already holds a line by now, but an empty edge list is refused before anything
    // else can matter.
    EXPECT_FALSE(commitProjectedLines(dark, {}, faces, Make2DOptions{}, work, &out, &error));
    EXPECT_EQ(error, "MAKE2D: source has no projectable edges.");
}

TEST_F(Make2D, PlacementBesideTheDrawingAndLayersKept) {
    doc.geometry.addLine({0, 0}, {100, 50}, EntityStyle{});
    // The layer exists under another spelling and with its own colour. The commit has to use it as
    // it is, without resetting the colour or adding a second layer.
    const auto hidden = doc.layers.create("Make2D_Hidden");
    doc.layers.setColor(*hidden, 0x00FF00);
    std::vector<make2d::Edge> wide{{{0, 0, 0}, {200, 80, 0}}};
    Make2DReport work;
    ASSERT_TRUE(commitProjectedLines(doc, wide, {}, Make2DOptions{}, work, &report, &error));
    // The gap grows with the projection: 0.15 × 200 = 30, added to the drawing's right edge at
    // 100.
    EXPECT_DOUBLE_EQ(report.bounds.minX, 130);
    EXPECT_DOUBLE_EQ(report.bounds.minY, 0);
    EXPECT_EQ(doc.layers.view(*hidden)->color, 0x00FF00u);
    Document small;
    small.geometry.addLine({0, 0}, {100, 50}, EntityStyle{});
    std::vector<make2d::Edge> narrow{{{5, 5, 0}, {25, 15, 0}}};
    work = {};
    ASSERT_TRUE(commitProjectedLines(small, narrow, {}, Make2DOptions{}, work, &report, &error));
    // For a projection 20 wide, 0.15 × 20 = 3 is below the least gap of 10, so it starts at 100 +
    // 10. Where the edge lay in its source, at x = 5, has no influence.
    EXPECT_DOUBLE_EQ(report.bounds.minX, 110);
}

// A store that runs out of ids in the middle of the lines: everything added is taken out again.
TEST_F(Make2D, StoreExceptionRollsBackLinesLayersAndSelection) {
    const std::uint64_t box = polyline(kRect, true, 3);
    doc.selectedEntities = {box};
    const auto current = doc.layers.create("walls");
    doc.layers.setCurrent(*current);
    const std::size_t layers = doc.layers.records().size();
    // The top view of the box needs eight new ids and fewer than that are left, so the store
    // throws after some lines are already in.
    doc.geometry.nextId = std::numeric_limits<std::uint64_t>::max() - 3;
    // The exception reaches the caller and is not turned into a false result, so the cleanup has
    // to happen on the way out.
    EXPECT_THROW(run({box}, Make2DView::Top), std::overflow_error);
    EXPECT_EQ(doc.geometry.entityIds().size(), 1u);
    EXPECT_EQ(doc.layers.records().size(), layers);
    // Layers made for the projection are removed without the current layer moving away from
    // "walls".
    EXPECT_EQ(doc.layers.currentId(), *current);
    EXPECT_EQ(doc.selectedEntities, std::vector<std::uint64_t>{box});
}

TEST_F(Make2D, RefusalsLeaveTheDocumentUnchanged) {
    const std::uint64_t box = polyline(kRect, true, 3);
    // An entity without a height, to be selected together with the good box.
    const std::uint64_t flat = polyline({{0, 10}, {5, 10}}, false, 0);
    // The text does get a height on the next line, so that its type is what is refused and not a
    // missing height.
    const std::uint64_t text = doc.geometry.addText({0, 0}, "t", 1, 0, EntityStyle{}, "Standard", false, 0, 1.2);
    doc.entitySolarHeights[text] = 2;
    const std::uint64_t holed = doc.geometry.addSurface({kRect, {{2, 2}, {3, 2}, {3, 3}}}, EntityStyle{}, {});
    doc.entitySolarHeights[holed] = 2;
    // The sides from (0,0) to (4,4) and from (4,0) to (0,4) cross at (2,2).
    const std::uint64_t eight = polyline({{0, 0}, {4, 4}, {4, 0}, {0, 4}}, true, 2);
    // Two non-adjacent sides on one line that overlap.
    const std::uint64_t overlap =
        polyline({{0, 0}, {10, 0}, {10, 5}, {6, 5}, {6, 0.0}, {4, 0}, {4, 5}, {0, 5}}, true, 2);
    // The second and third points coincide, which makes a segment of length zero. The line is
    // open, so the closed contour check cannot be the one that answers.
    const std::uint64_t twice = polyline({{0, 0}, {10, 0}, {10, 0}, {0, 5}}, false, 2);
    // Where the box stands beside a bad entity, the whole selection is refused; the box is not
    // projected on its own.
    const std::vector<std::pair<std::vector<std::uint64_t>, std::string>> cases = {
        {{}, "MAKE2D: select SOLARHEIGHT-extruded Line/Polyline/Curve/Surface objects first."},
        {{box, 999}, "MAKE2D: selection includes missing entity."},
        {{box, flat}, "MAKE2D: every selected object must have positive SOLARHEIGHT."},
        {{box, text}, "MAKE2D: selected type is not a projectable Line/Path/Surface extrusion."},
        {{holed}, "MAKE2D: Surface holes/multiple loops require a trimmed-face adapter."},
        {{eight}, "MAKE2D: invalid, self-intersecting or degenerate closed contour."},
        {{overlap}, "MAKE2D: invalid, self-intersecting or degenerate closed contour."},
        {{twice}, "MAKE2D: nonfinite or degenerate contour segment."},
    };
    doc.selectedEntities = {box};
    // The counts are taken after all the entities above are in, and every refusal is measured
    // against them.
    const std::size_t entities = doc.geometry.entityIds().size();
    const std::size_t layers = doc.layers.records().size();
    for (const auto& [ids, message] : cases) {
        EXPECT_FALSE(run(ids, Make2DView::Iso));
        EXPECT_EQ(error, message);
        EXPECT_EQ(doc.geometry.entityIds().size(), entities);
        EXPECT_EQ(doc.layers.records().size(), layers);
        EXPECT_EQ(doc.selectedEntities, std::vector<std::uint64_t>{box});
    }
    // The selected box alone would project; a selected block instance beside it is enough to
    // refuse the command.
    doc.selectedBlockInstances = {7};
    EXPECT_FALSE(run({box}, Make2DView::Iso));
    EXPECT_EQ(error, "MAKE2D: BLOCK/semantic selections require a true 3D BRep adapter (not available).");
}

TEST_F(Make2D, ContoursThatAreValid) {
    // A U-shaped footprint: its two top sides lie on one line but do not meet.
    const std::uint64_t u = polyline({{0, 0}, {10, 0}, {10, 5}, {7, 5}, {7, 2}, {3, 2}, {3, 5}, {0, 5}}, true, 2);
    ASSERT_TRUE(run({u}, Make2DView::Top)) << error;
    // Eight sides give eight visible top edges and eight hidden bottom ones. A false refusal of
    // the two collinear top sides would already fail the run.
    EXPECT_EQ(report.visibleLines, 8u);
    EXPECT_EQ(report.hiddenLines, 8u);
    // A repeated closing point is the same contour.
    std::vector<Vec2> closedTwice(kRect);
    closedTwice.push_back(kRect[0]);
    const std::uint64_t r = polyline(closedTwice, true, 3);
    ASSERT_TRUE(run({r}, Make2DView::Top)) << error;
    // A fifth point kept as a corner would make a segment of length zero, which is refused
    // elsewhere, so it has to be dropped first.
    EXPECT_EQ(report.visibleLines, 4u);
    // An open polyline: walls only, a vertical edge at every vertex, no closing wall.
    const std::uint64_t open = polyline({{0, 0}, {10, 0}, {10, 5}}, false, 3);
    ASSERT_TRUE(run({open}, Make2DView::Iso)) << error;
    // Two segments give a bottom and a top edge each, and three vertices a vertical edge each: 2 ×
    // 2 + 3 = 7.
    EXPECT_EQ(report.edges, 2u * 2 + 3);

    std::vector<Vec2> pts = {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}};
    std::vector<std::array<std::uint32_t, 3>> tris;
    ASSERT_TRUE(make2d::triangulateContour(pts, tris, &error));
    // A simple contour of n corners splits into n - 2 triangles, so this L shape of six corners
    // gives four.
    EXPECT_EQ(tris.size(), 4u);
}

}  // namespace
}  // namespace ov
