// MAKE2D FROM3DM on models rhino3dm writes here: every drawn line checked against a ray cast through the
// model's own triangles, the placement, layers and selection, and the refusals that leave the drawing as it was.

#include <gtest/gtest.h>

#include <fstream>

#include "core/document/document.h"
#include "core/document/make2d.h"
#include "core/document/ortho5.h"
#include "exchange/three_dm_io.h"
#include "test_support/hidden_line_oracle.h"
#include "three_dm_bridge.h"
#include "three_dm_make2d.h"
#include "three_dm_test_support.h"

namespace ov {
namespace {

using testing::oracleSeen;
using testing::Seen;
using testing::TempDir;

// Shares one set of generated models between the tests. The script runs on the first call of get,
// and the folder lives as long as the static object, so tests must treat the files as read-only.
class Make2DModels {
public:
    static const Make2DModels& get() {
        static const Make2DModels models;
        return models;
    }
    std::filesystem::path file(const std::string& name) const { return dir_.path() / name; }

private:
    // Data members are initialized before the constructor body runs, so the folder in dir_ is
    // ready when the script gets its path, although dir_ is declared below.
    Make2DModels() { testing::runScript("make_make2d_models.mjs", {dir_.path().string()}); }
    TempDir dir_{"orv-3dm-make2d"};
};

// Edges and faces in camera coordinates. They keep their depth, which the oracle needs to decide
// what lies in front.
struct Drawn {
    std::vector<make2d::Edge> edges;
    std::vector<make2d::Face> faces;
};

// The scene of the model as the camera sees it, for the oracle.
Drawn sceneOf(const std::filesystem::path& file, Make2DView view) {
    // The file is read a second time and goes through the same scene builder as the command. The
    // oracle therefore tests the hidden-line step and the placement; the builder itself is tested
    // in SceneBuilders.
    threedm::Model model;
    const auto outcome = threedm::readModelFile(file, 64, model);
    // EXPECT is used because ASSERT can't appear in a function that returns a value; after a
    // failure the scene may be empty.
    EXPECT_EQ(outcome.status, threedm::BridgeStatus::Done) << outcome.message;
    Make2DScene3 scene;
    std::string error;
    // The view and the other options must equal those of the command under test, or the two scenes
    // would not be comparable.
    EXPECT_TRUE(threedm::buildMake2DScene(model, Make2DOptions{view, true, 0}, scene, &error)) << error;
    Drawn d;
    for (const auto& w : scene.wires) make2d::addEdge(d.edges, make2d::camera(w.a, view), make2d::camera(w.b, view));
    for (const auto& t : scene.triangles)
        make2d::addFace(d.faces, make2d::camera(t.a, view), make2d::camera(t.b, view), make2d::camera(t.c, view));
    return d;
}

// Every line lies on some edge whose point there the oracle sees as the line's layer says, and every
// point of every edge that the oracle can decide is covered by a line of its layer.
void checkAgainstOracle(const Document& doc, const Drawn& d, const Make2DReport& report) {
    // The box is taken from the edges alone, in projection coordinates, and gives the shift that
    // the command should have applied.
    Aabb2 proj;
    for (const auto& e : d.edges) {
        proj.expand(Vec2{e.a.x, e.a.y});
        proj.expand(Vec2{e.b.x, e.b.y});
    }
    // An empty drawing: the projection's lower-left corner lands on the origin.
    EXPECT_NEAR(report.bounds.minX, 0, 1e-9);
    EXPECT_NEAR(report.bounds.minY, 0, 1e-9);
    EXPECT_NEAR(report.bounds.maxX, proj.maxX - proj.minX, 1e-9);
    // Edges that start at x = -3 are drawn from x = 0, so the offset is 3; subtracting it below
    // brings a drawn 0 back to -3.
    const Vec2 offset{-proj.minX, -proj.minY};
    const std::uint32_t hiddenLayer = *doc.layers.find("MAKE2D_HIDDEN");
    const std::uint32_t visibleLayer = *doc.layers.find("MAKE2D_VISIBLE");
    struct Line {
        Vec2 a, b;
        bool hidden;
    };
    std::vector<Line> lines;
    // The command leaves its new lines selected, so the selection serves as the list of its
    // output. Selecting anything else before this point would break the check.
    for (const std::uint64_t id : doc.selectedEntities) {
        const auto rec = doc.geometry.line(id);
        ASSERT_TRUE(rec);
        ASSERT_TRUE(rec->style.layer == hiddenLayer || rec->style.layer == visibleLayer);
        // Lines go back to projection coordinates so that they can be compared directly with the
        // edges of the scene.
        lines.push_back({{rec->a.x - offset.x, rec->a.y - offset.y},
                         {rec->b.x - offset.x, rec->b.y - offset.y},
                         rec->style.layer == hiddenLayer});
    }
    EXPECT_EQ(lines.size(), report.visibleLines + report.hiddenLines);
    // Writes to t the position of p along the segment, 0 at a and 1 at b, and accepts p within
    // 1e-6 of it (1e-12 squared). For p = (1, 0) on (0, 0) to (4, 0), t is 4 / 16 = 0.25. A
    // zero-length segment gives 0 / 0, a NaN that fails each comparison, so it holds no point.
    const auto onSegment = [](Vec2 p, Vec2 a, Vec2 b, double* t) {
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        *t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
        const double qx = a.x + *t * dx - p.x, qy = a.y + *t * dy - p.y;
        return *t >= -1e-9 && *t <= 1 + 1e-9 && qx * qx + qy * qy < 1e-12;
    };
    std::size_t decided = 0;
    for (const Line& l : lines) {
        // The middle is tested, not the ends, because a line may end just where an edge passes
        // from seen to hidden, and the oracle has no clear answer there.
        const Vec2 mid{(l.a.x + l.b.x) / 2, (l.a.y + l.b.y) / 2};
        bool agrees = false;
        for (const auto& e : d.edges) {
            double t = 0;
            if (!onSegment(mid, {e.a.x, e.a.y}, {e.b.x, e.b.y}, &t)) continue;
            const Seen s = oracleSeen(testing::edgePoint(e, t), d.faces, 1e-6);
            // One agreeing edge is enough, as edges can overlap in the projection: in the top view
            // of a cube an upper and a lower edge share a midpoint, one seen and the other hidden.
            // An undecided point counts as agreement.
            if (s == Seen::Unsure || (s == Seen::Hidden) == l.hidden) agrees = true;
        }
        EXPECT_TRUE(agrees) << "line (" << l.a.x << "," << l.a.y << ")-(" << l.b.x << "," << l.b.y << ") hidden "
                            << l.hidden;
    }
    // The reverse direction. The loop above finds lines that should not be there or have the wrong
    // layer; this one finds stretches of edges that were never drawn.
    for (const auto& e : d.edges) {
        // Nine samples at t = 0.1 to 0.9 leave out the ends, where edges meet faces.
        for (int k = 1; k < 10; ++k) {
            const double t = k / 10.0;
            const Seen s = oracleSeen(testing::edgePoint(e, t), d.faces, 1e-6);
            if (s == Seen::Unsure) continue;
            ++decided;
            const Vec2 p{e.a.x + t * (e.b.x - e.a.x), e.a.y + t * (e.b.y - e.a.y)};
            bool covered = false;
            for (const Line& l : lines) {
                double u = 0;
                // The covering line must be on the matching layer too; a visible line over a
                // hidden sample does not count.
                if (l.hidden == (s == Seen::Hidden) && onSegment(p, l.a, l.b, &u)) covered = true;
            }
            EXPECT_TRUE(covered) << "edge point (" << p.x << "," << p.y << ")";
        }
    }
    // Points on a face's side or in its plane stay open; most are decided.
    EXPECT_GT(decided, d.edges.size() * 4);
}

TEST(ThreeDmMake2D, ModelsAgreeWithTheOracle) {
    const auto& models = Make2DModels::get();
    for (const char* name : {"cube.3dm", "cylinder_brep.3dm", "extrusion.3dm", "random.3dm", "placed_twice.3dm"}) {
        for (const Make2DView view : {Make2DView::Iso, Make2DView::Top, Make2DView::Front}) {
            SCOPED_TRACE(std::string(name) + " view " + std::to_string(static_cast<int>(view)));
            Document doc;
            Make2DReport report;
            // Filled beforehand so that the check for an empty string after a successful run
            // proves that the command clears it.
            std::string error = "stale";
            if (std::string(name) == "extrusion.3dm" && view == Make2DView::Top) {
                // The extrusion's wall, seen from above, is all edge-on.
                EXPECT_FALSE(ThreeDmIO::projectMake2D(doc, models.file(name), Make2DOptions{view, true, 0},
                                                      ThreeDmOptions{}, &report, &error));
                EXPECT_EQ(error, "MAKE2D 3DM: no projected lines or faces for this view.");
                continue;
            }
            ASSERT_TRUE(ThreeDmIO::projectMake2D(doc, models.file(name), Make2DOptions{view, true, 0}, ThreeDmOptions{},
                                                 &report, &error))
                << error;
            EXPECT_EQ(error, "");
            // Objects are counted where they are placed: the model with one object placed twice
            // gives 2.
            EXPECT_EQ(report.sources, std::string(name) == "placed_twice.3dm" ? 2u
                                      : std::string(name) == "random.3dm"     ? 3u
                                                                              : 1u);
            checkAgainstOracle(doc, sceneOf(models.file(name), view), report);
        }
    }
}

TEST(ThreeDmMake2D, CubeCounts) {
    const auto& models = Make2DModels::get();
    Document doc;
    // This line gives the drawing the extent (0, 0) to (100, 50), which the placement below is
    // measured from.
    doc.geometry.addLine({0, 0}, {100, 50}, EntityStyle{});
    // The old selection must be replaced, not extended: after the run it has 8 entries, the new
    // lines alone.
    doc.selectedEntities = {1};
    Make2DReport report;
    std::string error;
    // Top: the 4 top edges seen, the 4 bottom edges beneath them hidden, the vertical ones end-on.
    ASSERT_TRUE(
        projectMake2DFromFile(doc, models.file("cube.3dm"), Make2DOptions{Make2DView::Top, true, 0}, &report, &error))
        << error;
    EXPECT_EQ(report.visibleLines, 4u);
    EXPECT_EQ(report.hiddenLines, 4u);
    EXPECT_EQ(report.edges, 8u);
    // Beside the drawing: gap 10, bottom on its bottom.
    EXPECT_DOUBLE_EQ(report.bounds.minX, 110);
    EXPECT_DOUBLE_EQ(report.bounds.minY, 0);
    EXPECT_EQ(doc.selectedEntities.size(), 8u);
    // ISO: the three edges at the far corner are hidden, in stretches that end where the faces in front meet.
    ASSERT_TRUE(projectMake2DFromFile(doc, models.file("cube.3dm"), Make2DOptions{}, &report, &error)) << error;
    EXPECT_EQ(report.visibleLines, 9u);
    // Lengths are added up instead of lines being counted, because a hidden edge may be cut into
    // several pieces while its total length stays the same.
    double hidden = 0;
    for (const std::uint64_t id : doc.selectedEntities) {
        const auto line = doc.geometry.line(id);
        if (line->style.layer == *doc.layers.find("MAKE2D_HIDDEN")) hidden += length(line->b - line->a);
    }
    // Three edges of length 2, each shortened by the isometric view to sqrt(2/3), about 0.8165 of
    // its length: 3 * 2 * 0.8165 is about 4.899.
    EXPECT_NEAR(hidden, 3 * 2 * std::sqrt(2.0 / 3.0), 1e-5);  // the store rounds coordinates
    // 64 nested references reach their cube, which lands 63 units along x.
    Document chain;
    // A depth of 64 is the last one allowed; the refusal test below uses a chain of 65 to check
    // the other side of the limit.
    ASSERT_TRUE(projectMake2DFromFile(chain, models.file("chain64.3dm"), Make2DOptions{Make2DView::Top, true, 0},
                                      &report, &error))
        << error;
    EXPECT_EQ(report.sources, 1u);
}

// A refused import must have no effect at all: each case checks the message, then the report, the
// entities, the layers and the selection.
TEST(ThreeDmMake2D, RefusalsLeaveTheDrawingUnchanged) {
    const auto& models = Make2DModels::get();
    TempDir dir("orv-3dm-make2d-bad");
    { std::ofstream(dir.path() / "text.3dm") << "not a model"; }
    const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {models.file("brep_without_meshes.3dm"),
         "MAKE2D 3DM: trimmed BRep face lacks cached mesh; do not project its untrimmed UV rectangle."},
        {models.file("with_curve.3dm"),
         "MAKE2D 3DM: unsupported object (including curves/instances); avoid partial output."},
        {models.file("chain65.3dm"), "MAKE2D 3DM: nested instance safety limit exceeded."},
        {models.file("self_reference.3dm"), "MAKE2D 3DM: cyclic or invalid instance definition."},
        {models.file("non_manifold.3dm"), "MAKE2D 3DM: non-manifold mesh edge; visibility not reliable."},
        {models.file("infinite_transform.3dm"), "MAKE2D 3DM: invalid mesh instance transform."},
        {dir.path() / "text.3dm", "MAKE2D 3DM: openNURBS could not read the file."},
    };
    Document doc;
    const std::uint64_t keep = doc.geometry.addLine({0, 0}, {1, 1}, EntityStyle{});
    doc.selectedEntities = {keep};
    // The command creates its MAKE2D layers on success, so a changed count here would show that it
    // did so before it knew that the model was usable.
    const std::size_t layers = doc.layers.records().size();
    for (const auto& [file, message] : cases) {
        Make2DReport report;
        // A marker value that no case produces; finding it again afterwards shows that the report
        // was not written.
        report.visibleLines = 77;
        std::string error;
        EXPECT_FALSE(projectMake2DFromFile(doc, file, Make2DOptions{}, &report, &error)) << file;
        EXPECT_EQ(error, message) << file;
        EXPECT_EQ(report.visibleLines, 77u);
        EXPECT_EQ(doc.geometry.entityIds().size(), 1u);
        EXPECT_EQ(doc.layers.records().size(), layers);
        // The cases share one document, so these checks also make sure that a case starts from the
        // same state as the one before it.
        EXPECT_EQ(doc.selectedEntities, std::vector<std::uint64_t>{keep});
    }
}

// The command form in the real program, which installs the 3DM reader at start.
TEST(ThreeDmMake2D, FromTheCommandLine) {
    const auto& models = Make2DModels::get();
    TempDir dir("orv-3dm-make2d-cli");
    {
        // The stream is a temporary that closes at the end of the statement, so the script is
        // complete on disk before the child opens it. The second command is meant to fail, with
        // SAVE after it.
        std::ofstream(dir.path() / "stdin")
            << "MAKE2D FROM3DM \"" << models.file("cube.3dm").string() << "\" TOP\nMAKE2D FROM3DM \""
            << models.file("with_curve.3dm").string() << "\"\nSAVE out.ovbin\n";
    }
    testing::Child cli({ORVALINE_CLI_PATH}, {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}},
                       dir.path() / "stdin", dir.path());
    // The result must be 0 although one command was refused: an error in a command does not make
    // the run fail.
    EXPECT_EQ(cli.wait(std::chrono::seconds(120)), 0);
    const std::string out = cli.out();
    // The same 4 and 4 as the top view in CubeCounts, here through the text command.
    EXPECT_NE(out.find("Command: MAKE2D FROM3DM: 4 visible / 4 hidden native LINE objects\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Command: Error: MAKE2D 3DM: unsupported object (including curves/instances); avoid partial "
                       "output.\n"),
              std::string::npos)
        << out;
}

// The scene builders alone: a cube's 12 edges, a single triangle in both modes, the surface grid's outline.
TEST(ThreeDmMake2D, SceneBuilders) {
    // The index of a corner is x + 2y + 4z, so (1, 0, 1) is number 5.
    const std::vector<Vec3> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                 {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    // A triangle is written as a quad whose last index is repeated. Each pair covers one side of
    // the cube and shares its diagonal, such as 0-3 in the first two.
    const std::vector<std::array<std::int32_t, 4>> cube = {{0, 2, 3, 3}, {0, 3, 1, 1}, {4, 5, 7, 7}, {4, 7, 6, 6},
                                                           {0, 1, 5, 5}, {0, 5, 4, 4}, {2, 6, 7, 7}, {2, 7, 3, 3},
                                                           {0, 4, 6, 6}, {0, 6, 2, 2}, {1, 3, 7, 7}, {1, 7, 5, 5}};
    Make2DScene3 scene;
    std::string error;
    ASSERT_TRUE(threedm::appendMeshScene(scene, v, cube, Make2DView::Iso, threedm::kMeshObject, &error)) << error;
    // Twelve triangles have 12 * 3 / 2 = 18 different edges. The six diagonals lie within flat
    // sides and are dropped, which leaves 12.
    EXPECT_EQ(scene.wires.size(), 12u);
    EXPECT_EQ(scene.triangles.size(), 12u);
    const std::vector<std::array<std::int32_t, 4>> one = {{0, 1, 2, 2}};
    scene = {};
    ASSERT_TRUE(threedm::appendMeshScene(scene, v, one, Make2DView::Top, threedm::kMeshObject, &error));
    // For a mesh object an edge with one triangle is an outline, so a lone triangle gives three
    // wires.
    EXPECT_EQ(scene.wires.size(), 3u);
    scene = {};
    ASSERT_TRUE(threedm::appendMeshScene(scene, v, one, Make2DView::Top, threedm::kBrepFaceMesh, &error));
    // The same triangle as part of a brep face gives none: the border of a face mesh is not drawn
    // on its own.
    EXPECT_EQ(scene.wires.size(), 0u);
    // There are 8 vertices, so index 9 is out of range.
    const std::vector<std::array<std::int32_t, 4>> bad = {{0, 1, 9, 9}};
    EXPECT_FALSE(threedm::appendMeshScene(scene, v, bad, Make2DView::Top, threedm::kMeshObject, &error));
    EXPECT_EQ(error, "MAKE2D 3DM: invalid mesh face index.");

    // A flat 4 × 4 grid seen from the top: 16 outline wires, 32 triangles, no silhouette.
    std::vector<Vec3> grid;
    // Five points per side for four cells, stored with j running fastest: point (i, j) is at i * 5
    // + j.
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j) grid.push_back({double(i), double(j), 0});
    scene = {};
    ASSERT_TRUE(threedm::appendSurfaceScene(scene, grid, 4, Make2DView::Top, &error)) << error;
    // Four cells on each of four sides make 16 wires, and 4 * 4 cells of two triangles make 32.
    EXPECT_EQ(scene.wires.size(), 16u);
    EXPECT_EQ(scene.triangles.size(), 32u);
    // A collapsed side (a pole) is refused.
    for (int j = 0; j <= 4; ++j) grid[j] = {0, 0, 0};
    EXPECT_FALSE(threedm::appendSurfaceScene(scene, grid, 4, Make2DView::Top, &error));
    EXPECT_EQ(error, "MAKE2D 3DM: degenerate/singular surface sample; refine or supply mesh.");
    // Valid faces are 0 to 11. An index past the end gives a normal with z = 0.
    EXPECT_EQ(threedm::meshFaceNormal(v, cube, 12).z, 0.0);
    // Face 2 is 4, 5, 7 on the top: (1, 0, 0) × (1, 1, 0) = (0, 0, 1), so the normal points out of
    // the cube.
    EXPECT_DOUBLE_EQ(threedm::meshFaceNormal(v, cube, 2).z, 1.0);
}

TEST(ThreeDmOrtho5, FiveViewsOfAModel) {
    const auto& models = Make2DModels::get();
    Document doc;
    Ortho5Report report;
    std::string error;
    ASSERT_TRUE(ThreeDmIO::projectFiveViews(doc, models.file("ortho5_mix.3dm"), Ortho5Options{}, ThreeDmOptions{},
                                            &report, &error))
        << error;
    // The cube's 12 edges (its face diagonals are flat) and the circle's 65 samples as one closed wire.
    EXPECT_EQ(report.wireCount, 13u);
    // Thirteen wires in each of five views make 65 entities; that this equals the circle's number
    // of samples is a coincidence.
    EXPECT_EQ(report.entityCount, 65u);
    EXPECT_EQ(report.labelCount, 5u);
    ASSERT_EQ(report.warnings.size(), 2u);
    EXPECT_EQ(report.warnings[1], "1 unsupported/empty 3DM object(s) were skipped.");
    // Index 12 follows the cube's edges at 0 to 11, so this is the circle in the first view drawn.
    const std::uint64_t circle = doc.selectedEntities[12];
    ASSERT_EQ(doc.geometry.typeOf(circle), EntityType::Curve);
    EXPECT_EQ(doc.geometry.pathPointSpan(circle).size(), 65u);

    TempDir dir("orv-3dm-ortho5-bad");
    { std::ofstream(dir.path() / "text.3dm") << "not a model"; }
    // As in the MAKE2D refusals, a marker shows that a failed read leaves the report of the
    // earlier run untouched.
    report.wireCount = 99;
    EXPECT_FALSE(
        ThreeDmIO::projectFiveViews(doc, dir.path() / "text.3dm", Ortho5Options{}, ThreeDmOptions{}, &report, &error));
    EXPECT_EQ(error, "openNURBS failed to read 3DM for ORTHO5");
    EXPECT_EQ(report.wireCount, 99u);
}

}  // namespace
}  // namespace ov
