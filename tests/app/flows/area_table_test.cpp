// The area table of closed regions: closed paths, curves and surfaces, loops stitched from lines and open
// paths within the snapping distance, the filters, the row order and the CSV file; checked against exact
// shoelace areas (Python fractions) and shapely's is_simple and polygonize on random drawings.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "app/flows/area_table.h"
#include "core/document/document.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace ov::app_test {
namespace {

using Points = std::vector<Vec2>;

// A style with its layer set and everything else at its default. Each helper below passes it on,
// so a test places an entity by layer id alone, and 0 is the layer used when none is given.
EntityStyle on(std::uint32_t layer) {
    EntityStyle s;
    s.layer = layer;
    return s;
}

// Adds one entity with the closed flag set, so the last point need not repeat the first. The id it
// returns is what the tests compare with a row's entityId and sourceIds.
std::uint64_t closedPath(Document& d, const Points& p, std::uint32_t layer = 0,
                         EntityType kind = EntityType::Polyline) {
    return d.geometry.addPath(p, true, kind, on(layer));
}

// Draws the outline as separate line entities, one per edge. The modulo brings the last edge home:
// with four points, i = 3 joins p[3] to p[0]. Neighbouring lines share exactly equal ends, so a
// loop made this way closes without help from the tolerance. The ids come back in drawing order.
std::vector<std::uint64_t> lines(Document& d, const Points& p, std::uint32_t layer = 0) {
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < p.size(); ++i)
        ids.push_back(d.geometry.addLine(p[i], p[(i + 1) % p.size()], on(layer)));
    return ids;
}

// Limits the table to one layer, with stitching on and a snapping distance of 1e-4. A test that
// wants every layer has to clear layerOnly itself, because the layer id alone does not widen the
// table.
AreaTableOptions guiOptions(std::uint32_t layer = 0) {
    AreaTableOptions o;
    o.layerId = layer;
    o.layerOnly = true;
    o.stitchLines = true;
    o.tolerance = 1e-4;
    return o;
}

const Points kSquare{{0, 0}, {50, 0}, {50, 50}, {0, 50}};

TEST(AreaTable, ClosedSquareIsOnePolylineRowWrittenAsCsv) {
    Document d;
    const std::uint64_t id = closedPath(d, kSquare);
    const AreaTableReport r = buildAreaTable(d, guiOptions());
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].entityId, id);
    EXPECT_EQ(r.rows[0].kind, 2);
    // Compared for equality, not nearness: the corners are small whole numbers, so the shoelace
    // sum 5000 and its half are exact in a double.
    EXPECT_EQ(r.rows[0].area, 2500.0);
    EXPECT_EQ(r.rows[0].sourceIds, std::vector<std::uint64_t>{id});
    EXPECT_EQ(r.totalArea, 2500.0);
    EXPECT_EQ(r.openEdges, 0u);
    // The last column is the area in mm2 divided by a million, 2500 / 1e6 = 0.0025. The header is
    // always expected, and the final row ends in a newline too.
    EXPECT_EQ(areaTableCsv(r),
              "entity_id,layer_id,entity_type,area_mm2,area_m2\n" + std::to_string(id) + ",0,POLYLINE,2500,0.0025\n");

    // A repeated closing point changes nothing.
    Document again;
    closedPath(again, {{0, 0}, {50, 0}, {50, 50}, {0, 50}, {0, 0}});
    const AreaTableReport r2 = buildAreaTable(again, guiOptions());
    ASSERT_EQ(r2.rows.size(), 1u);
    EXPECT_EQ(r2.rows[0].area, 2500.0);
}

TEST(AreaTable, FourLinesStitchWithinTheToleranceOnly) {
    struct Case {
        double gap;
        bool closes;
    };
    // The snapping distance is 1e-4, so a gap of 0.00005 is half of it and must close, while 0.001
    // is ten times as wide and must not.
    for (const Case c : {Case{0.0, true}, Case{0.00005, true}, Case{0.001, false}}) {
        SCOPED_TRACE(c.gap);
        Document d;
        d.geometry.addPoint({9, 9}, on(0));  // ids of the lines start above 1
        const std::uint64_t a = d.geometry.addLine({0, 0}, {50, 0}, on(0));
        const std::uint64_t b = d.geometry.addLine({50 + c.gap, 0}, {50, 50}, on(0));
        const std::uint64_t e = d.geometry.addLine({0, 50}, {50, 50}, on(0));  // drawn the other way round
        const std::uint64_t f = d.geometry.addLine({0, 50}, {0, 0}, on(0));
        const AreaTableReport r = buildAreaTable(d, guiOptions());
        if (!c.closes) {
            EXPECT_TRUE(r.rows.empty());
            // One break spoils the whole chain: all four lines count as open, not just the two
            // that fail to meet.
            EXPECT_EQ(r.openEdges, 4u);
            continue;
        }
        ASSERT_EQ(r.rows.size(), 1u);
        // A stitched loop has no entity of its own, so its row goes under the id of its first
        // line, and sourceIds names all the lines that make it up.
        EXPECT_EQ(r.rows[0].entityId, a);
        EXPECT_EQ(r.rows[0].kind, 1);
        // Still exactly 2500 when the gap is 0.00005, so the corner counts as one point at (50,
        // 0). Taking the second line's own start (50.00005, 0) into the outline would give
        // 2500.00125.
        EXPECT_EQ(r.rows[0].area, 2500.0);
        EXPECT_EQ(r.rows[0].sourceIds, (std::vector<std::uint64_t>{a, b, e, f}));
        EXPECT_EQ(r.openEdges, 0u);
    }
    // Without stitching, lines give nothing; a tolerance that is no distance means 1e-4.
    Document d;
    d.geometry.addLine({0, 0}, {50, 0}, on(0));
    d.geometry.addLine({50.00005, 0}, {50, 50}, on(0));
    d.geometry.addLine({50, 50}, {0, 50}, on(0));
    d.geometry.addLine({0, 50}, {0, 0}, on(0));
    AreaTableOptions o = guiOptions();
    o.stitchLines = false;
    EXPECT_TRUE(buildAreaTable(d, o).rows.empty());
    // The drawing keeps its 0.00005 gap on purpose. A tolerance of 0 taken literally would leave
    // the loop open, and an infinite one would let all corners snap together, so a single row
    // shows that the default stepped in.
    for (const double t : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        o = guiOptions();
        o.tolerance = t;
        EXPECT_EQ(buildAreaTable(d, o).rows.size(), 1u) << t;
    }
}

TEST(AreaTable, OpenPathsStitchWithLinesAndPiecesKeepTheirOwnEnds) {
    Document d;
    // This path brings a bend of its own at (40, 0), so the loop has four corners though only
    // three entities meet end to end.
    const std::uint64_t l = d.geometry.addPath(Points{{0, 0}, {40, 0}, {40, 30}}, false, EntityType::Polyline, on(0));
    const std::uint64_t c = d.geometry.addPath(Points{{40, 30}, {0, 30}}, false, EntityType::Curve, on(0));
    const std::uint64_t z = d.geometry.addLine({0, 30.00004}, {0.00003, 0}, on(0));
    const AreaTableReport r = buildAreaTable(d, guiOptions());
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].sourceIds, (std::vector<std::uint64_t>{l, c, z}));
    // The 40 x 30 rectangle. The line z misses its neighbours by 0.00004 and 0.00003; building the
    // outline from its own ends would shift the area by several ten-thousandths, far more than the
    // 1e-9 allowed here.
    EXPECT_NEAR(r.rows[0].area, 1200.0, 1e-9);

    // A loop whose second piece runs back along the first is no region, although its snapped vertices
    // are four distinct corners: the pieces overlap.
    Document folded;
    // The snapped outline (0, 0), (50, 0), (10, 0), (0, 50) has a shoelace area of 250, so testing
    // for zero area would not reject it. Only the overlap of the first two lines along y = 0 does.
    folded.geometry.addLine({0, 0}, {50, 0}, on(0));
    folded.geometry.addLine({50.00003, 0}, {10, 0}, on(0));
    folded.geometry.addLine({10, 0}, {0, 50}, on(0));
    folded.geometry.addLine({0, 50}, {0, 0}, on(0));
    const AreaTableReport rf = buildAreaTable(folded, guiOptions());
    EXPECT_TRUE(rf.rows.empty());
    EXPECT_EQ(rf.openEdges, 4u);
}

TEST(AreaTable, SelfCrossingAndSelfTouchingOutlinesAreLeftOut) {
    Document d;
    closedPath(d, {{0, 0}, {40, 40}, {40, 0}, {0, 40}});                              // bow tie
    // The vertex (120, 0) lies in the middle of the first side and equals no other vertex, so
    // comparing vertices cannot find the touch. The shoelace area is 800, so the area does not
    // give it away either.
    closedPath(d, {{100, 0}, {140, 0}, {140, 40}, {120, 0}, {100, 40}});              // touches at (120, 0)
    closedPath(d, {{200, 0}, {240, 0}, {240, 40}, {200, 40}}, 0, EntityType::Curve);  // a closed curve
    const AreaTableReport r = buildAreaTable(d, guiOptions());
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].kind, 3);
    EXPECT_EQ(r.rows[0].area, 1600.0);
    EXPECT_EQ(r.openEdges, 0u);  // closed outlines are never stitched

    // The same bow tie drawn as lines is a cycle but no simple one: its four edges count as open.
    Document asLines;
    lines(asLines, {{0, 0}, {40, 40}, {40, 0}, {0, 40}});
    const AreaTableReport rl = buildAreaTable(asLines, guiOptions());
    EXPECT_TRUE(rl.rows.empty());
    EXPECT_EQ(rl.openEdges, 4u);
}

TEST(AreaTable, ASquareWithATailGivesNoLoop) {
    Document d;
    lines(d, kSquare);
    d.geometry.addLine({50, 50}, {80, 80}, on(0));
    const AreaTableReport r = buildAreaTable(d, guiOptions());
    EXPECT_TRUE(r.rows.empty());
    // Three line ends meet at (50, 50), so the five lines do not form a plain cycle. The square
    // inside is not cut free from its tail: its four edges count as open along with the fifth.
    EXPECT_EQ(r.openEdges, 5u);
}

TEST(AreaTable, SurfacesCountTheirHoles) {
    Document d;
    // The first ring is the outline and the second a hole: 10 x 10 less 2 x 2 leaves 96.
    const std::uint64_t id = d.geometry.addSurface(
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {4, 2}, {4, 4}, {2, 4}}}, on(0), SurfaceAppearance{});
    const AreaTableReport r = buildAreaTable(d, guiOptions());
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].entityId, id);
    EXPECT_EQ(r.rows[0].kind, 5);
    EXPECT_DOUBLE_EQ(r.rows[0].area, 96.0);
}

TEST(AreaTable, HiddenFrozenPrototypeIsolatedAndOtherLayersAreSkipped) {
    Document d;
    const std::uint32_t off = *d.layers.create("off");
    const std::uint32_t frozen = *d.layers.create("frozen");
    const std::uint32_t locked = *d.layers.create("locked");
    const std::uint32_t other = *d.layers.create("other");
    d.layers.setOn(off, false);
    d.layers.setFrozen(frozen, true);
    d.layers.setLocked(locked, true);
    // Six copies of the same square follow, one on top of another, and two of them should be
    // listed. Their overlap does not matter, since closed outlines are judged one by one.
    closedPath(d, kSquare, off);
    lines(d, kSquare, frozen);
    const std::uint64_t lockedId = closedPath(d, kSquare, locked);
    const std::uint64_t otherId = closedPath(d, kSquare, other);
    EntityStyle prototype = on(0);
    // Added to the flags rather than assigned, so the default style bits stay. The path sits on
    // layer 0, which is visible, so this flag is the only thing that keeps it out of the table.
    prototype.flags |= style_flags::kComponentOnly;
    d.geometry.addPath(kSquare, true, EntityType::Polyline, prototype);
    closedPath(d, kSquare, 77);  // a layer the table does not hold

    AreaTableOptions all = guiOptions();
    all.layerOnly = false;
    AreaTableReport r = buildAreaTable(d, all);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].entityId, lockedId);  // locked layers count
    EXPECT_EQ(r.rows[1].entityId, otherId);
    EXPECT_EQ(r.rows[1].layerId, other);
    EXPECT_EQ(r.openEdges, 0u);  // the frozen layer's lines were never stitching input
    EXPECT_TRUE(buildAreaTable(d, guiOptions(frozen)).rows.empty());
    EXPECT_EQ(buildAreaTable(d, guiOptions(other)).rows.size(), 1u);

    d.isolationActive = true;
    d.isolatedEntities = {otherId};
    r = buildAreaTable(d, all);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].entityId, otherId);
    // Only the switch goes back; isolatedEntities still holds one id. The two rows expected
    // further down therefore also show that the list has no effect while isolation is off.
    d.isolationActive = false;

    // The selection narrows the candidates, unless the layer is asked for or nothing is selected.
    AreaTableOptions selected = all;
    selected.selectionOnly = true;
    d.selectedEntities = {otherId};
    EXPECT_EQ(buildAreaTable(d, selected).rows.size(), 1u);
    d.selectedEntities.clear();
    EXPECT_EQ(buildAreaTable(d, selected).rows.size(), 2u);
    // The selected square is on another layer than the one asked for. If both filters applied,
    // nothing would be left; the one row shows that layerOnly overrides the selection.
    d.selectedEntities = {lockedId};
    selected.layerOnly = true;
    selected.layerId = other;
    EXPECT_EQ(buildAreaTable(d, selected).rows.size(), 1u);
}

TEST(AreaTable, RowsSortByEntityIdAndTotalsAddUp) {
    Document d;
    // The polyline's id falls between those of the two sets of lines, so stitched loops and closed
    // outlines have to be sorted together. Listing one sort after the other would put the rows in
    // the wrong order.
    const std::vector<std::uint64_t> square = lines(d, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const std::uint64_t big = closedPath(d, {{100, 0}, {130, 0}, {130, 30}, {100, 30}});
    lines(d, {{200, 0}, {220, 0}, {220, 20}});  // a triangle, its lines after the polyline
    const AreaTableReport r = buildAreaTable(d, guiOptions());
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[0].entityId, square.front());
    EXPECT_EQ(r.rows[1].entityId, big);
    EXPECT_EQ(r.rows[2].kind, 1);
    EXPECT_EQ(r.totalArea, 100.0 + 900.0 + 200.0);
}

TEST(AreaCsv, ExportWritesTheFileAndEveryFailureHasItsMessage) {
    ov::testing::TempDir dir{"orv-area-csv"};
    Document d;
    const std::uint64_t id = closedPath(d, {{0, 0}, {1234.5, 0}, {1234.5, 1}, {0, 1}});
    const std::filesystem::path target = dir.path() / "areas.csv";
    AreaTableReport report;
    // Stale values go in first, so the checks after the export prove that success overwrites the
    // report and empties the error text.
    report.openEdges = 99;
    std::string error = "stale";
    ASSERT_TRUE(exportAreaTableCsv(d, target, &report, &error, guiOptions())) << error;
    EXPECT_EQ(error, "");
    ASSERT_EQ(report.rows.size(), 1u);
    EXPECT_EQ(report.openEdges, 0u);
    std::ifstream in(target, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "entity_id,layer_id,entity_type,area_mm2,area_m2\n" + std::to_string(id) +
                              ",0,POLYLINE,1234.5,0.0012345\n");

    struct Failure {
        std::filesystem::path destination;
        AreaTableOptions options;
        const char* message;
    };
    AreaTableOptions empty = guiOptions(55);
    // The destination "taken" is a folder with something in it, which a file cannot replace. The
    // folder "missing" is never made, hence the system's own error text in that case.
    std::filesystem::create_directories(dir.path() / "taken" / "inside");
    const Failure failures[] = {
        {"", guiOptions(), "Destination is required"},
        {dir.path() / "none.csv", empty, "No eligible closed regions on the selected layer"},
        {dir.path() / "missing" / "a.csv", guiOptions(), "Cannot create CSV destination: No such file or directory"},
        {dir.path() / "taken", guiOptions(), "cannot replace something that is not a regular file"},
    };
    // A failed export must leave the caller's report as it was, so the 7 set beforehand has to
    // survive. The error text is the only thing written.
    for (const Failure& f : failures) {
        AreaTableReport untouched;
        untouched.openEdges = 7;
        std::string message;
        EXPECT_FALSE(exportAreaTableCsv(d, f.destination, &untouched, &message, f.options)) << f.message;
        EXPECT_EQ(message, f.message);
        EXPECT_EQ(untouched.openEdges, 7u);
        EXPECT_TRUE(untouched.rows.empty());
    }
    // Both output pointers are optional, on the failure path as well.
    EXPECT_FALSE(exportAreaTableCsv(d, "", nullptr, nullptr, guiOptions()));
    // Nothing but the written file and the folder that could not be replaced is left.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    // A directory iterator promises no order, so the names are sorted before the comparison. A
    // temporary file left behind by a failed export would show up here as an extra name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"areas.csv", "taken"}));
}

TEST(AreaCsv, AFolderThatCannotBeWrittenLeavesNoFile) {
    // Nobody, root included, creates files in /proc.
    Document d;
    closedPath(d, kSquare);
    std::string error;
    EXPECT_FALSE(exportAreaTableCsv(d, "/proc/orvaline-areas.csv", nullptr, &error, guiOptions()));
    EXPECT_EQ(error, "Cannot create CSV destination: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists("/proc/orvaline-areas.csv"));
}

// Random outlines on a small grid (many touch, cross or fold back) and random degree-2 line networks,
// one figure per cell of a large grid so no two figures meet: the table lists exactly the figures shapely
// calls simple, with the exact shoelace area, and its stitched loops are the polygons shapely's polygonize
// finds among the lines.
TEST(AreaTable, AgreesWithShapelyAndExactShoelaceOnRandomFigures) {
    // The fixed seed makes the same figures on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937_64 rng(29);
    Document d;
    // Lines get a layer of their own, so that one drawing yields two separate tables: layer 0 with
    // closed polylines only, and this one with stitched loops only.
    const std::uint32_t stitched = *d.layers.create("stitched");
    std::ostringstream input;
    // Seventeen significant digits bring a double back unchanged from text. With fewer, Python
    // would compute its exact areas for slightly different points.
    input.precision(17);
    std::vector<std::uint64_t> polylineIds;
    // Shared by both loops below, so the polylines take cells 0 to 599 and the line figures 600 to
    // 1199.
    int cell = 0;
    // Draws random points until an outline passes the check on repeated points. Size and vertex
    // limit vary with the cell: cell 47 has a grid of 3 + 47 % 5 = 5, at most 3 + 47 % 6 = 8
    // vertices, and its origin at (700, 100) before any scaling.
    auto figure = [&](bool distinctVertices, bool fractional) {
        const int grid = 3 + cell % 5;
        std::uniform_int_distribution<int> coord(0, grid), count(3, 3 + cell % 6);
        const double ox = 100.0 * (cell % 40), oy = 100.0 * (cell / 40);
        ++cell;
        for (;;) {
            Points p(static_cast<std::size_t>(count(rng)));
            for (Vec2& v : p) {
                v = {ox + coord(rng), oy + coord(rng)};
                // Binary fractions keep collinear grid points collinear: shapely decides touches with
                // rounded intersection points, the table with exact signs, so only exact inputs compare.
                if (fractional) v = {v.x * 1.25 + 0.375, v.y * 0.6875 - 0.0625};
            }
            // Equal neighbours, first and last included, would make an edge of no length and are
            // always refused. Other repeats are refused only for line figures, where a shared
            // vertex would join four line ends instead of two. Polylines may keep them, which
            // supplies outlines that touch themselves.
            bool repeated = false;
            for (std::size_t i = 0; i < p.size(); ++i)
                for (std::size_t j = i + 1; j < p.size(); ++j)
                    if (p[i] == p[j] && (distinctVertices || j == i + 1 || (i == 0 && j + 1 == p.size())))
                        repeated = true;
            if (!repeated) return p;
        }
    };
    for (int i = 0; i < 600; ++i) {
        const Points p = figure(false, i % 3 == 2);
        polylineIds.push_back(closedPath(d, p));
        input << "P";
        for (const Vec2& v : p) input << " " << v.x << " " << v.y;
        input << "\n";
    }
    std::uint64_t stitchedEdges = 0;
    for (int i = 0; i < 600; ++i) {
        const Points p = figure(true, i % 3 == 2);
        lines(d, p, stitched);
        // Counts every edge drawn on the layer, for the balance against openEdges at the end.
        stitchedEdges += p.size();
        input << "S";
        for (const Vec2& v : p) input << " " << v.x << " " << v.y;
        input << "\n";
    }
    ov::testing::TempDir dir{"orv-area-oracle"};
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the script opens the file.
    std::ofstream(dir.path() / "figures.txt") << input.str();
    // Answers one P line per polyline in input order, so replies match polylineIds by index. The S
    // lines come in whatever order polygonize yields its polygons and carry only an area, so they
    // cannot be traced back to a figure.
    const char* script = R"(
import sys
from fractions import Fraction
from shapely.geometry import LinearRing, LineString
from shapely.ops import polygonize

def area(points):
    pts = [(Fraction(x), Fraction(y)) for x, y in points]
    s = sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(pts, pts[1:] + pts[:1]))
    return abs(s) / 2

segments = []
for line in open(sys.argv[1]):
    kind, *numbers = line.split()
    points = list(zip(map(float, numbers[0::2]), map(float, numbers[1::2])))
    if kind == 'P':
        print('P', int(LinearRing(points).is_simple), float(area(points)))
    else:
        segments += [LineString([a, b]) for a, b in zip(points, points[1:] + points[:1])]
for polygon in polygonize(segments):
    print('S', float(area(list(polygon.exterior.coords)[:-1])))
)";
    int status = -1;
    const std::string out =
        ov::testing::runTool({"/usr/bin/python3", "-c", script, (dir.path() / "figures.txt").string()}, {}, &status);
    ASSERT_EQ(status, 0) << out;

    std::vector<std::pair<bool, double>> polylines;
    std::vector<double> polygons;
    std::istringstream reply(out);
    for (std::string kind; reply >> kind;) {
        if (kind == "P") {
            int simple = 0;
            double a = 0;
            reply >> simple >> a;
            polylines.push_back({simple == 1, a});
        } else {
            double a = 0;
            reply >> a;
            polygons.push_back(a);
        }
    }
    // The loop below indexes both lists with the same i, so their lengths must agree first.
    ASSERT_EQ(polylines.size(), polylineIds.size());

    const AreaTableReport closed = buildAreaTable(d, guiOptions(0));
    std::map<std::uint64_t, double> listed;
    for (const AreaTableRow& row : closed.rows) listed[row.entityId] = row.area;
    int simple = 0, refused = 0;
    for (std::size_t i = 0; i < polylineIds.size(); ++i) {
        const auto [isSimple, exact] = polylines[i];
        // An outline folded flat encloses nothing, so it is not expected in the table whatever
        // shapely says about its simplicity.
        const bool expected = isSimple && exact > 0;
        ASSERT_EQ(listed.contains(polylineIds[i]), expected) << "polyline " << i;
        if (expected) {
            EXPECT_NEAR(listed[polylineIds[i]], exact, exact * 1e-12) << "polyline " << i;
        }
        (expected ? simple : refused) += 1;
    }
    // Both outcomes must occur often; otherwise agreement could come from figures that nearly all
    // fall on one side.
    EXPECT_GT(simple, 150);
    EXPECT_GT(refused, 150);

    const AreaTableReport loops = buildAreaTable(d, guiOptions(stitched));
    std::vector<double> ours;
    std::uint64_t looped = 0;
    for (const AreaTableRow& row : loops.rows) {
        ours.push_back(row.area);
        looped += row.sourceIds.size();  // one line per edge
    }
    // Loops and polygons share no key, so both lists of areas are sorted and compared pair by
    // pair, after their counts are known to match.
    std::sort(ours.begin(), ours.end());
    std::sort(polygons.begin(), polygons.end());
    ASSERT_EQ(ours.size(), polygons.size());
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], polygons[i], polygons[i] * 1e-9) << i;
    EXPECT_GT(ours.size(), 150u);
    // Edges must balance: a five-edge figure that closes adds 5 to looped, and one that does not
    // leaves all 5 open. An edge lost, or used in two loops, would upset the sum.
    EXPECT_EQ(loops.openEdges, stitchedEdges - looped);  // every edge of a figure that is no region is open
    EXPECT_GT(loops.openEdges, 300u);
}

}  // namespace
}  // namespace ov::app_test
