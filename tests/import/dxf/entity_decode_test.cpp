// The entity decode row by row, its scheduling (equal rows for any worker count and order), materialization
// into a document and the recovery tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/document/binary_format.h"
#include "core/geometry/nurbs.h"
#include "core/geometry/orvaround.h"
#include "core/geometry/polyline_sampling.h"
#include "dxf_test_support.h"
#include "import/dxf/dxf_reader.h"
#include "import/dxf/entity_decode.h"
#include "import/dxf/import_recovery_tree.h"
#include "import/dxf/materialize_decoded.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

using dxftest::record;

DecodedRecord decodeOne(const EntityRecord& r, double scale = 1.0) {
    const std::vector<EntityRecord> records{r};
    const ImportClassificationCache classes = classifyRecords(records);
    return decodeRow(records, buildPropertyDb(records, classes), 0, scale);
}

TEST(EntityDecode, RowsDecodeAsTheRulesSay) {
    // An arc from 350 to 10 degrees sweeps 20: 8 segments raised to 24, 25 points; a circle has 144.
    const DecodedRecord arc = decodeOne(record("ARC", {{10, "0"}, {20, "0"}, {40, "2"}, {50, "350"}, {51, "10"}}));
    ASSERT_EQ(arc.status, DecodeStatus::Decoded);
    EXPECT_EQ(std::get<DecodedPath>(arc.geometry).points.size(), 25u);
    const DecodedRecord circle = decodeOne(record("CIRCLE", {{40, "1"}}));
    EXPECT_EQ(std::get<DecodedPath>(circle.geometry).points.size(), 144u);
    EXPECT_TRUE(std::get<DecodedPath>(circle.geometry).closed);

    // An ellipse seen from below (extrusion -Z) is its mirror image from above: from (5, 0) it turns clockwise
    // through (0, -2.5); tilted out of the plane, the view from above.
    const DecodedRecord ellipse = decodeOne(record("ELLIPSE", {{11, "5"}, {40, "0.5"}, {230, "-1"}}));
    ASSERT_EQ(ellipse.status, DecodeStatus::Decoded);
    const SplineData& below = *std::get<DecodedPath>(ellipse.geometry).spline;
    EXPECT_NEAR(nurbs::evaluate(below, below.knots.front()).x, 5.0, 1e-12);
    EXPECT_NEAR(nurbs::evaluate(below, below.knots.back() / 4).y, -2.5, 1e-12);
    const DecodedRecord tilted =
        decodeOne(record("ELLIPSE", {{11, "0"}, {21, "4"}, {40, "0.5"}, {210, "0.6"}, {230, "0.8"}}));
    ASSERT_EQ(tilted.status, DecodeStatus::Decoded);
    const SplineData& view = *std::get<DecodedPath>(tilted.geometry).spline;
    const Vec2 quarter = nurbs::evaluate(view, view.knots.back() / 4);  // 0.5 * (n x major), seen from above
    EXPECT_NEAR(quarter.x, -1.6, 1e-12);
    EXPECT_NEAR(quarter.y, 0.0, 1e-12);
    EXPECT_EQ(decodeOne(record("ELLIPSE", {{11, "5"}, {40, "0.5"}, {230, "nan"}})).message,
              "ELLIPSE not representable in the planar native SPLINE domain");
    // A ratio of 2: the minor axis (0, 10) is the longer one; the quarter from parameter 0 to pi/2 runs from
    // the end of the axis of group 11 to the end of the other.
    const DecodedRecord tall =
        decodeOne(record("ELLIPSE", {{11, "5"}, {40, "2"}, {41, "0"}, {42, "1.5707963267948966"}}));
    ASSERT_EQ(tall.status, DecodeStatus::Decoded) << tall.message;
    const std::vector<Vec2>& tallPoints = std::get<DecodedPath>(tall.geometry).points;
    EXPECT_NEAR(length(tallPoints.front() - Vec2{5, 0}), 0.0, 1e-9);
    EXPECT_NEAR(length(tallPoints.back() - Vec2{0, 10}), 0.0, 1e-9);

    const DecodedRecord text = decodeOne(record("TEXT", {{1, "x"}}), 25.4);
    EXPECT_DOUBLE_EQ(std::get<DecodedText>(text.geometry).height, 250 * 25.4);
    EXPECT_EQ(std::get<DecodedText>(text.geometry).style, "STANDARD");
    const DecodedRecord mtext = decodeOne(record("MTEXT", {{1, "A\\PB"}, {40, "2"}}));
    EXPECT_EQ(std::get<DecodedText>(mtext.geometry).text, "A\nB");

    const DecodedRecord lw =
        decodeOne(record("LWPOLYLINE", {{90, "3"}, {10, "0"}, {20, "0"}, {10, "0"}, {20, "0"}, {10, "5"}, {20, "0"}}));
    ASSERT_EQ(lw.status, DecodeStatus::Decoded);
    EXPECT_FALSE(std::get<DecodedPath>(lw.geometry).points.empty());
    EXPECT_TRUE(std::get<DecodedPath>(lw.geometry).vertices.empty());

    // A SPLINE given by fit points and end tangents is the cubic through them, leaving along the tangents, not
    // the polygon of its fit points.
    const DecodedRecord fit = decodeOne(record("SPLINE", {{71, "3"},
                                                          {12, "0"},
                                                          {22, "1"},
                                                          {13, "1"},
                                                          {23, "0"},
                                                          {11, "0"},
                                                          {21, "0"},
                                                          {11, "10"},
                                                          {21, "10"},
                                                          {11, "20"},
                                                          {21, "0"}}),
                                        2.0);
    ASSERT_EQ(fit.status, DecodeStatus::Decoded);
    const DecodedPath& fitPath = std::get<DecodedPath>(fit.geometry);
    ASSERT_TRUE(fitPath.spline);
    EXPECT_EQ(fitPath.points.front(), (Vec2{0, 0}));
    EXPECT_NEAR(fitPath.points.back().x, 40.0, 1e-9);
    EXPECT_NEAR(nurbs::evaluate(*fitPath.spline, 0.5).y, 20.0, 1e-9);
    const std::vector<Vec2>& net = fitPath.spline->controlPoints;
    EXPECT_NEAR(net[1].x, 0.0, 1e-9);
    EXPECT_GT(net[1].y, 0.0);
    EXPECT_NEAR(net[net.size() - 2].y, 0.0, 1e-9);
    EXPECT_GT(fitPath.points.size(), 3u);

    // SOLID and TRACE fill their corners 1, 2, 4, 3 (a triangle without corner 4); collinear corners are their
    // outline. A LEADER is the polyline of its vertices; an ACAD_TABLE places its block along its direction.
    const DecodedRecord solid = decodeOne(
        record("SOLID", {{10, "0"}, {20, "0"}, {11, "10"}, {21, "0"}, {12, "0"}, {22, "5"}, {13, "10"}, {23, "5"}}));
    ASSERT_EQ(solid.status, DecodeStatus::Decoded);
    const DecodedSurface& fill = std::get<DecodedSurface>(solid.geometry);
    EXPECT_EQ(fill.loops, (std::vector<std::vector<Vec2>>{{{0, 0}, {10, 0}, {10, 5}, {0, 5}}}));
    EXPECT_EQ(fill.appearance->kind, 1);
    const DecodedRecord trace = decodeOne(record("TRACE", {{11, "4"}, {12, "0"}, {22, "3"}, {230, "-1"}}));
    EXPECT_EQ(std::get<DecodedSurface>(trace.geometry).loops,
              (std::vector<std::vector<Vec2>>{{{0, 0}, {-4, 0}, {0, 3}}}));
    const DecodedRecord flat = decodeOne(record("SOLID", {{11, "4"}, {12, "8"}, {13, "8"}}));
    EXPECT_EQ(std::get<DecodedPath>(flat.geometry).points, (std::vector<Vec2>{{0, 0}, {4, 0}, {8, 0}}));
    EXPECT_EQ(decodeOne(record("SOLID", {})).status, DecodeStatus::Unsupported);
    const DecodedRecord triangle = decodeOne(
        record("TRACE", {{10, "0"}, {20, "0"}, {11, "4"}, {21, "0"}, {12, "4"}, {22, "3"}, {13, "4"}, {23, "3"}}));
    EXPECT_EQ(std::get<DecodedSurface>(triangle.geometry).loops.front().size(), 3u);  // a fourth corner on the third
    const DecodedRecord leader = decodeOne(record("LEADER", {{10, "0"}, {20, "0"}, {10, "3"}, {20, "4"}}), 10.0);
    EXPECT_EQ(std::get<DecodedPath>(leader.geometry).points, (std::vector<Vec2>{{0, 0}, {30, 40}}));
    const DecodedRecord table =
        decodeOne(record("ACAD_TABLE", {{10, "5"}, {20, "6"}, {2, "*t3"}, {11, "0"}, {21, "1"}}));
    ASSERT_EQ(table.status, DecodeStatus::Instance);
    const DecodedInsert& placed = std::get<DecodedInsert>(table.geometry);
    EXPECT_EQ(placed.blockName, "*T3");
    EXPECT_EQ(placed.position, (Vec2{5, 6}));
    EXPECT_NEAR(placed.rotation, std::numbers::pi / 2, 1e-15);

    // A dimension keeps the block that draws it and where that block is moved to.
    const DecodedRecord dim = decodeOne(record("DIMENSION", {{2, "*d7"}, {12, "5"}, {22, "6"}, {13, "0"}, {14, "3"}}));
    ASSERT_EQ(dim.status, DecodeStatus::Decoded);
    EXPECT_EQ(std::get<DecodedDimension>(dim.geometry).blockName, "*D7");
    EXPECT_EQ(std::get<DecodedDimension>(dim.geometry).blockOffset, (Vec2{5, 6}));

    // A HELIX is the spline its AcDbSpline part holds; its axis and start points are no control points.
    const DecodedRecord helix = decodeOne(record("HELIX", {{100, "AcDbSpline"},
                                                           {71, "1"},
                                                           {40, "0"},
                                                           {40, "0"},
                                                           {40, "1"},
                                                           {40, "1"},
                                                           {10, "0"},
                                                           {20, "0"},
                                                           {10, "4"},
                                                           {20, "3"},
                                                           {100, "AcDbHelix"},
                                                           {10, "9"},
                                                           {20, "9"},
                                                           {40, "2"}}));
    ASSERT_EQ(helix.status, DecodeStatus::Decoded);
    EXPECT_EQ(std::get<DecodedPath>(helix.geometry).spline->controlPoints, (std::vector<Vec2>{{0, 0}, {4, 3}}));

    const DecodedRecord face = decodeOne(record("3DFACE", {}));
    EXPECT_EQ(face.status, DecodeStatus::Unsupported);
    EXPECT_FALSE(face.geometric);
    EXPECT_EQ(face.message, "Unsupported DXF entity: 3DFACE");

    const DecodedRecord badColour = decodeOne(record("LINE", {{420, "red"}}));
    EXPECT_EQ(badColour.status, DecodeStatus::Quarantined);
    EXPECT_EQ(badColour.message, "invalid TrueColor group 420");
    EXPECT_TRUE(badColour.geometric);

    // The insertion point is an OCS point: mirrored through the extrusion (0, 0, -1), (5, 3) lands at (-5, 3).
    const DecodedRecord mirrored = decodeOne(record("INSERT", {{2, "door"}, {10, "5"}, {20, "3"}, {230, "-1"}}));
    ASSERT_EQ(mirrored.status, DecodeStatus::Instance);
    const DecodedInsert& ins = std::get<DecodedInsert>(mirrored.geometry);
    EXPECT_EQ(ins.blockName, "DOOR");
    EXPECT_NEAR(ins.position.x, -5, 1e-12);
    EXPECT_NEAR(ins.position.y, 3, 1e-12);
    EXPECT_NEAR(ins.axisX.x, -1, 1e-12);
}

TEST(EntityDecode, ValuesTheDocumentCannotHoldAreQuarantined) {
    const DecodedRecord huge = decodeOne(record("LINE", {{10, "1e308"}, {11, "1"}}), 25.4);
    EXPECT_EQ(huge.status, DecodeStatus::Quarantined);
    EXPECT_EQ(huge.message, "geometry is not finite after unit scaling");
    const DecodedRecord bulge =
        decodeOne(record("LWPOLYLINE", {{10, "0"}, {20, "0"}, {42, "1e7"}, {10, "5"}, {20, "0"}}));
    EXPECT_EQ(bulge.status, DecodeStatus::Quarantined);
    EXPECT_EQ(bulge.message, "polyline bulge beyond the range a drawing holds");
    // A hostile end angle asks for no more than two turns of segments.
    const DecodedRecord wound = decodeOne(record("ARC", {{40, "1"}, {50, "0"}, {51, "1e300"}}));
    EXPECT_LE(std::get<DecodedPath>(wound.geometry).points.size(), 290u);
    EXPECT_DOUBLE_EQ(arcSweep(0, 2 * std::numbers::pi + 4e-13), 2 * std::numbers::pi + 4e-13);
    EXPECT_DOUBLE_EQ(arcSweep(1, 1), 2 * std::numbers::pi);
}

TEST(EntityDecode, WorkerCountFollowsTheOptions) {
    DwgImportOptions options;
    options.workers = 8;
    EXPECT_EQ(decodeWorkerCount(options, 600), 8u);
    options.workers = 100;
    EXPECT_EQ(decodeWorkerCount(options, 600), 64u);
    EXPECT_EQ(decodeWorkerCount(options, 511), 1u);
    options.parallelDecode = false;
    EXPECT_EQ(decodeWorkerCount(options, 100000), 1u);
}

// A drawing of every kind of row, in model space and in blocks, at least 2000 rows.
std::string mixedDrawing() {
    std::string blocks, entities;
    for (int b = 0; b < 5; ++b) {
        blocks += "0\nBLOCK\n2\nB" + std::to_string(b) + "\n10\n1\n20\n2\n";
        for (int i = 0; i < 40; ++i) blocks += "0\nLINE\n10\n" + std::to_string(i) + "\n20\n0\n11\n1\n21\n1\n";
        blocks += "0\nCIRCLE\n10\n0\n20\n0\n40\n3\n0\nENDBLK\n";
    }
    for (int i = 0; i < 300; ++i) {
        const std::string v = std::to_string(i);
        entities += "0\nLINE\n8\nL" + std::to_string(i % 7) + "\n10\n" + v + "\n20\n1\n11\n2\n21\n" + v + "\n";
        entities += "0\nARC\n10\n" + v + "\n20\n0\n40\n5\n50\n" + v + "\n51\n" + std::to_string(i * 3) + "\n";
        entities += "0\nLWPOLYLINE\n70\n1\n10\n0\n20\n0\n42\n0.5\n10\n" + v + "\n20\n1\n10\n1\n20\n7\n";
        entities += "0\nTEXT\n10\n1\n20\n2\n40\n2.5\n1\nt" + v + "\n";
        entities += "0\nINSERT\n2\nB" + std::to_string(i % 5) + "\n10\n" + v + "\n20\n2\n50\n" + v + "\n";
        entities += "0\nSPLINE\n71\n3\n10\n0\n20\n0\n10\n1\n20\n" + v + "\n10\n2\n20\n0\n10\n3\n20\n1\n";
        entities += "0\nHATCH\n2\nSOLID\n70\n1\n91\n1\n92\n2\n72\n0\n73\n1\n93\n3\n10\n0\n20\n0\n10\n" + v +
                    "\n20\n0\n10\n0\n20\n4\n";
        entities += "0\nPOLYLINE\n66\n1\n0\nVERTEX\n10\n0\n20\n0\n0\nVERTEX\n10\n" + v + "\n20\n3\n0\nSEQEND\n";
    }
    entities += "0\nTEXT\n1\n\n0\nMTEXT\n1\nzero\n40\n0\n0\n3DFACE\n";
    return "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
           "0\nENDSEC\n0\nEOF\n";
}

ParsedDxf parsed(const std::string& text) {
    testing::TempDir dir{"dxf-decode"};
    const std::filesystem::path path = dir.file("drawing.dxf", text);
    ParsedDxf dxf;
    std::string error;
    if (!parseDxf(path, dxf, &error)) ADD_FAILURE() << error;
    return dxf;
}

// The decode notes which worker built which rows, and the release frees them worker by worker: it must
// empty every list whatever the order, and a copy made after the decode (whose notes name rows of the same
// shape) or a file decoded again in one thread must release just as cleanly.
TEST(EntityDecode, ReleaseFreesRowsByDecodeWorker) {
    const ParsedDxf source = parsed(mixedDrawing());
    for (const bool shuffle : {false, true}) {
        SCOPED_TRACE(shuffle ? "shuffled" : "in order");
        ParsedDxf dxf = source;
        DwgImportOptions options;
        options.workers = 8;
        options.shuffleDecode = shuffle;
        options.minParallelJobs = 1;
        buildDecodedDatabases(dxf, 1.0, options, nullptr);
        ASSERT_EQ(dxf.decodeOwners.batches.size(), 8u);
        std::uint64_t batches = 0;
        for (const auto& worker : dxf.decodeOwners.batches) batches += worker.size();
        EXPECT_EQ(batches, (dxf.decodeOwners.jobs + dxf.decodeOwners.batch - 1) / dxf.decodeOwners.batch);
        ParsedDxf copy = dxf;
        // Decoded again in one thread: the notes of the parallel decode must not outlive it.
        ParsedDxf again = dxf;
        DwgImportOptions serial;
        serial.parallelDecode = false;
        buildDecodedDatabases(again, 1.0, serial, nullptr);
        EXPECT_EQ(again.decodeOwners.batches.size(), 1u);
        for (ParsedDxf* d : {&dxf, &copy, &again}) {
            releaseParsedDxf(*d, 8);
            EXPECT_TRUE(d->decoded.empty());
            EXPECT_TRUE(d->blocks.empty());
            EXPECT_TRUE(d->decodeOwners.batches.empty());
        }
    }
}

TEST(EntityDecode, RowsAreEqualForEveryWorkerCountAndOrder) {
    const ParsedDxf source = parsed(mixedDrawing());
    ASSERT_GT(source.properties.rows(), 2000u);
    ParsedDxf reference = source;
    DwgImportOptions serial;
    serial.parallelDecode = false;
    serial.shuffleDecode = false;
    buildDecodedDatabases(reference, 2.0, serial, nullptr);
    for (const std::uint32_t workers : {1u, 8u, 64u}) {
        for (const bool shuffle : {false, true}) {
            SCOPED_TRACE(std::to_string(workers) + (shuffle ? " shuffled" : ""));
            ParsedDxf dxf = source;
            DwgImportOptions options;
            options.workers = workers;
            options.shuffleDecode = shuffle;
            options.minParallelJobs = 1;
            std::mutex m;
            std::uint64_t lastDone = 0, calls = 0;
            options.progress = [&](const DwgImportProgress& p) {
                const std::lock_guard<std::mutex> lock(m);
                ++calls;
                if (p.phase == DwgImportProgress::Phase::Decode) lastDone = p.done;
            };
            DwgValidationReport report;
            buildDecodedDatabases(dxf, 2.0, options, &report);
            EXPECT_EQ(report.decodeWorkers, workers);
            EXPECT_EQ(report.parallelDecodeEnabled, workers != 1);
            EXPECT_EQ(report.shuffledDecode, shuffle);
            EXPECT_EQ(report.decodeJobs, source.properties.rows() + 5 * 41);
            EXPECT_EQ(lastDone, report.decodeJobs);
            EXPECT_LE(calls, 2 + report.decodeJobs / 128);
            EXPECT_TRUE(dxf.decoded == reference.decoded);
            for (const auto& [name, block] : dxf.blocks)
                EXPECT_TRUE(block.decoded == reference.blocks.at(name).decoded);
        }
    }
}

TEST(EntityDecode, AnEmptyDrawingSchedulesNothing) {
    ParsedDxf dxf = parsed("0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
    DwgImportOptions options;
    std::vector<DwgImportProgress::Phase> phases;
    options.progress = [&](const DwgImportProgress& p) { phases.push_back(p.phase); };
    DwgValidationReport report;
    buildDecodedDatabases(dxf, 1.0, options, &report);
    EXPECT_EQ(report.decodeJobs, 0u);
    EXPECT_EQ(report.decodeWorkers, 1u);
    EXPECT_FALSE(report.parallelDecodeEnabled);
    EXPECT_EQ(phases, std::vector<DwgImportProgress::Phase>{DwgImportProgress::Phase::Schedule});
}

// The import's steps up to materialization, without the driver.
struct Imported {
    ParsedDxf dxf;
    DwgValidationReport report;
    ImportCtx ctx;
};

void importInto(Imported& out, const std::string& text,
                const std::vector<std::pair<std::string, std::uint32_t>>& layers = {}) {
    out.dxf = parsed(text);
    DwgImportOptions options;
    buildDecodedDatabases(out.dxf, 1.0, options, &out.report);
    out.ctx.report = &out.report;
    out.ctx.dxf = &out.dxf;
    out.ctx.layerIds["0"] = 0;
    for (const auto& [name, id] : layers) out.ctx.layerIds[name] = id;
    prepareRecoveryTree(out.ctx, out.dxf, "drawing.dxf");
    for (const auto& [name, block] : out.dxf.blocks)
        out.ctx.blockIds[name] = out.ctx.doc.blocks.defineEmpty(name, block.handle, block.base);
    materializeDecodedRecords(out.ctx);
}

std::string withBlocks(const std::string& blocks, const std::string& entities) {
    return "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
           "0\nENDSEC\n0\nEOF\n";
}

TEST(Materialization, StylesArraysNestingAndMissingBlocks) {
    Imported im;
    importInto(im, withBlocks("0\nBLOCK\n2\nA\n10\n0\n20\n0\n0\nINSERT\n2\nB\n0\nENDBLK\n"
                              "0\nBLOCK\n2\nB\n10\n0\n20\n0\n0\nINSERT\n2\nA\n0\nLINE\n11\n1\n0\nENDBLK\n",
                              "0\nLINE\n62\n1\n6\nDASHED\n11\n1\n0\nLINE\n62\n256\n6\nBYBLOCK\n11\n1\n"
                              "0\nINSERT\n2\nA\n70\n3\n71\n2\n44\n10\n45\n10\n0\nINSERT\n2\nNOPE\n"));
    const GeometryStore& g = im.ctx.doc.geometry;
    const std::vector<std::uint64_t> ids(g.entityIds().begin(), g.entityIds().end());
    ASSERT_EQ(ids.size(), 3u);  // B's line, then the two model-space lines
    EXPECT_EQ(g.styleOf(ids[0]).flags, 0x3 | kBlockMemberFlag);
    EXPECT_EQ(g.styleOf(ids[1]).color, aciRgb(1));
    EXPECT_EQ(g.styleOf(ids[1]).flags, 0u);
    EXPECT_EQ(g.styleOf(ids[1]).linetype, 1u);
    EXPECT_EQ(g.styleOf(ids[2]).flags, 0x3u);
    // Of A placing B and B placing A, the edge added second is refused (blocks go in map order); six cells of
    // A, each with B below it when A kept its edge.
    const BlockManager& blocks = im.ctx.doc.blocks;
    const auto nested = [&](const char* name) {
        std::size_t n = 0;
        for (const BlockComponent& c : blocks.definitionByName(name)->components) n += c.kind == BlockComponent::kBlock;
        return n;
    };
    EXPECT_EQ(nested("A") + nested("B"), 1u);
    EXPECT_EQ(im.report.blockInstancesPreserved, 6u * (1 + nested("A")));
    EXPECT_EQ(blocks.instances.size(), 6u * (1 + nested("A")));
    // The refused edge and the missing block are both named.
    EXPECT_EQ(im.report.unsupportedGeometricEntities, 2u);
    const std::string cycle = nested("A") == 1 ? "block B places A" : "block A places B";
    EXPECT_EQ(im.report.warnings, (std::vector<std::string>{"Cyclic INSERT left out: " + cycle + ", which places it",
                                                            "Missing block definition: NOPE"}));
    EXPECT_TRUE(im.ctx.doc.blocks.validateDefinitionGraphAcyclic());
}

// An INSERT keeps its layer: a model-space one on its instances (every cell of an array), a nested one on its
// component and on the instance that stands for it; an unknown layer is layer 0.
TEST(Materialization, ReferencesKeepTheirLayers) {
    Imported im;
    importInto(im,
               withBlocks("0\nBLOCK\n2\nLEAF\n10\n0\n20\n0\n0\nLINE\n8\n0\n11\n1\n0\nENDBLK\n"
                          "0\nBLOCK\n2\nUNIT\n10\n0\n20\n0\n0\nINSERT\n8\nDOORS\n2\nLEAF\n0\nENDBLK\n",
                          "0\nINSERT\n8\nWALLS\n2\nUNIT\n70\n2\n44\n10\n0\nINSERT\n8\nNOWHERE\n2\nLEAF\n"),
               {{"WALLS", 4}, {"DOORS", 6}});
    const BlockManager& blocks = im.ctx.doc.blocks;
    const BlockComponent& nested = blocks.definitionByName("UNIT")->components.at(0);
    ASSERT_EQ(nested.kind, BlockComponent::kBlock);
    EXPECT_EQ(nested.layer, 6u);
    std::vector<std::uint32_t> top, below;
    for (const BlockInstance& i : blocks.instances) (i.parent == 0 ? top : below).push_back(i.layer);
    EXPECT_EQ(top, (std::vector<std::uint32_t>{4, 4, 0}));
    EXPECT_EQ(below, (std::vector<std::uint32_t>{6, 6}));
}

// A dimension stays a dimension entity; one whose block the file defines is drawn by that block, moved by its
// offset (group 12) and by nothing else; one whose block is missing, or that names none, is drawn from its
// definition points. The solids inside the block (its arrowheads) are solid fills.
TEST(Materialization, DimensionsAreDrawnByTheirBlocks) {
    Imported im;
    importInto(im, withBlocks("0\nBLOCK\n2\n*D1\n10\n0\n20\n0\n0\nLINE\n10\n0\n20\n20\n11\n100\n21\n20\n"
                              "0\nSOLID\n62\n3\n10\n0\n20\n20\n11\n5\n21\n21\n12\n5\n22\n19\n0\nENDBLK\n",
                              "0\nDIMENSION\n2\n*D1\n12\n7\n22\n0\n13\n0\n14\n100\n10\n100\n20\n20\n"
                              "0\nDIMENSION\n2\n*D9\n13\n0\n23\n50\n14\n30\n24\n50\n10\n30\n20\n60\n"
                              "0\nDIMENSION\n13\n0\n23\n80\n14\n30\n24\n80\n10\n30\n20\n90\n"));
    EXPECT_TRUE(im.ctx.doc.blocks.instances.empty());
    const GeometryStore& g = im.ctx.doc.geometry;
    const std::vector<std::uint64_t> dims = g.idsByType(EntityType::Dimension);
    ASSERT_EQ(dims.size(), 3u);
    const auto drawn = g.dimension(dims[0]);
    EXPECT_EQ(drawn->p2, (Vec2{100, 0}));
    ASSERT_TRUE(drawn->drawn);
    ASSERT_EQ(drawn->drawn->lines.size(), 1u);
    EXPECT_EQ(drawn->drawn->lines[0][0], (Vec2{7, 20}));
    EXPECT_EQ(drawn->drawn->lines[0][1], (Vec2{107, 20}));
    EXPECT_FALSE(drawn->drawn->arrowheads.empty());
    EXPECT_EQ(g.dimension(dims[1])->p1, (Vec2{0, 50}));
    EXPECT_FALSE(g.dimension(dims[1])->drawn);
    EXPECT_EQ(g.dimension(dims[2])->p3, (Vec2{30, 90}));
    EXPECT_FALSE(g.dimension(dims[2])->drawn);
    const std::vector<std::uint64_t> surfaces = g.idsByType(EntityType::Surface);
    ASSERT_EQ(surfaces.size(), 1u);
    EXPECT_EQ(g.surfaceAppearanceView(surfaces[0])->kind, 1);
    EXPECT_EQ(g.styleOf(surfaces[0]).color, aciRgb(3));
    EXPECT_TRUE(im.report.warnings.empty());
}

// A random drawing of some twelve thousand model-space rows of every kind (and bad ones), with blocks.
std::string randomMixedDrawing(std::mt19937_64& random) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
    const auto num = [&]() {
        const int k = pick(20);
        return k == 0 ? std::string("-0.0") : std::to_string(pick(20000) - 10000) + "." + std::to_string(pick(1000));
    };
    std::string blocks;
    for (int b = 0; b < 6; ++b) {
        blocks += "0\nBLOCK\n2\nB" + std::to_string(b) + "\n10\n" + num() + "\n20\n" + num() + "\n";
        blocks += "0\nLINE\n10\n" + num() + "\n11\n" + num() + "\n0\nARC\n40\n3\n50\n10\n51\n200\n";
        blocks += "0\nATTDEF\n10\n1\n20\n2\n40\n2\n1\n\n2\nT\n70\n0\n";
        if (b > 0) blocks += "0\nINSERT\n2\nB" + std::to_string(b - 1) + "\n41\n-1\n50\n30\n";
        blocks += "0\nENDBLK\n";
    }
    std::string e;
    for (int i = 0; i < 12000; ++i) {
        const std::string common = "8\nL" + std::to_string(pick(9)) + "\n62\n" + std::to_string(pick(300)) + "\n";
        switch (pick(18)) {
            case 0: e += "0\nLINE\n" + common + "10\n" + num() + "\n20\n" + num() + "\n11\n" + num() + "\n"; break;
            case 1:
                e += "0\nARC\n" + common + "10\n" + num() + "\n40\n7\n50\n" + num() + "\n51\n" + num() + "\n";
                break;
            case 2: e += "0\nCIRCLE\n" + common + "10\n" + num() + "\n20\n" + num() + "\n40\n2\n"; break;
            case 3:
                e += "0\nLWPOLYLINE\n" + common + "70\n" + std::to_string(pick(2)) + "\n10\n" + num() +
                     "\n20\n0\n42\n0.4\n" + "10\n" + num() + "\n20\n5\n42\n-1.5\n10\n3\n20\n" + num() + "\n";
                break;
            case 4: e += "0\nLWPOLYLINE\n" + common + "10\n1\n20\n1\n10\n1\n20\n1\n10\n" + num() + "\n20\n2\n"; break;
            case 5:
                e += "0\nTEXT\n" + common + "10\n" + num() + "\n40\n2\n50\n33\n1\nt" + std::to_string(i) + "\n";
                break;
            case 6: e += "0\nTEXT\n" + common + "1\n\n"; break;  // set aside by the recovery tree
            case 7:
                e += "0\nINSERT\n" + common + "2\nB" + std::to_string(pick(7)) + "\n10\n" + num() + "\n50\n" + num() +
                     "\n70\n" + std::to_string(1 + pick(3)) + "\n71\n2\n44\n5\n45\n7\n";
                break;
            case 8:
                e += "0\nSPLINE\n" + common + "71\n3\n10\n0\n20\n0\n10\n1\n20\n" + num() +
                     "\n10\n2\n20\n0\n10\n3\n20\n1\n";
                break;
            case 9: e += "0\nELLIPSE\n" + common + "10\n" + num() + "\n11\n5\n21\n1\n40\n0.5\n"; break;
            case 10:
                e += "0\nHATCH\n" + common +
                     "2\nSOLID\n70\n1\n91\n1\n92\n2\n72\n1\n73\n1\n93\n3\n10\n0\n20\n0\n42\n0.3\n" + "10\n" + num() +
                     "\n20\n0\n10\n0\n20\n4\n";
                break;
            case 11: e += "0\nPOINT\n" + common + "10\n" + num() + "\n"; break;
            case 12: e += "0\nDIMENSION\n" + common + "13\n" + num() + "\n14\n4\n10\n1\n"; break;
            case 13:
                e += "0\nMLINE\n" + common + "72\n2\n11\n0\n12\n1\n13\n0\n41\n1\n11\n5\n12\n1\n13\n0\n41\n1\n";
                break;
            case 14:
                e += "0\nPOLYLINE\n" + common + "0\nVERTEX\n10\n" + num() + "\n0\nVERTEX\n10\n4\n20\n4\n0\nSEQEND\n";
                break;
            case 15: e += "0\n3DFACE\n" + common; break;
            case 16:
                // Values after a reference: one of its block's attribute (empty now and then), one of none.
                e += "0\nINSERT\n" + common + "66\n1\n2\nB" + std::to_string(pick(6)) + "\n10\n" + num() + "\n";
                e += "0\nATTRIB\n" + common + "10\n" + num() + "\n40\n2\n1\n" +
                     (pick(4) == 0 ? "" : "v" + std::to_string(i)) + "\n2\nT\n70\n0\n";
                e += "0\nATTRIB\n" + common + "10\n" + num() + "\n40\n2\n1\nx\n2\nX\n70\n0\n0\nSEQEND\n";
                break;
            default: e += "0\nLINE\n" + common + "420\nred\n"; break;  // quarantined
        }
    }
    return withBlocks(blocks, e);
}

struct Materialized {
    std::vector<unsigned char> bytes;
    std::uint64_t nextId = 0, revision = 0, instances = 0, attributed = 0;
    std::string refusal;
    DwgValidationReport report;
    std::vector<std::string> progress;
};

// Materializes a decoded drawing with the given workers; `damage` changes the decoded rows first. With
// `releaseRows`, model-space rows are freed as they are built, as the import driver has it.
Materialized materializeWith(const ParsedDxf& decoded, std::uint32_t workers,
                             const std::function<void(ParsedDxf&)>& damage = nullptr, bool releaseRows = false) {
    ParsedDxf dxf = decoded;
    if (damage) damage(dxf);
    Materialized out;
    DwgImportOptions options;
    options.progress = [&](const DwgImportProgress& p) {
        out.progress.push_back(std::to_string(static_cast<int>(p.phase)) + " " + std::to_string(p.done) + "/" +
                               std::to_string(p.total) + " " + std::to_string(p.fraction) + " " + p.message);
    };
    ImportCtx ctx;
    ctx.report = &out.report;
    ctx.dxf = &dxf;
    ctx.options = &options;
    ctx.workers = workers;
    ctx.releaseBuiltRows = releaseRows;
    ctx.layerIds["0"] = 0;
    prepareRecoveryTree(ctx, dxf, "drawing.dxf");
    for (const auto& [name, block] : dxf.blocks)
        ctx.blockIds[name] = ctx.doc.blocks.defineEmpty(name, block.handle, block.base);
    try {
        materializeDecodedRecords(ctx);
    } catch (const std::exception& e) {
        out.refusal = e.what();
    }
    std::string error;
    if (!BinaryFormat::encode(ctx.doc, out.bytes, &error)) ADD_FAILURE() << error;
    out.nextId = ctx.doc.geometry.nextId;
    out.revision = ctx.doc.geometry.revision;
    out.instances = ctx.doc.blocks.instances.size();
    for (const BlockInstance& i : ctx.doc.blocks.instances) out.attributed += i.attributes.empty() ? 0 : 1;
    return out;
}

void expectSameMaterialization(const Materialized& a, const Materialized& b) {
    EXPECT_EQ(a.refusal, b.refusal);
    EXPECT_TRUE(a.bytes == b.bytes);
    EXPECT_EQ(a.nextId, b.nextId);
    EXPECT_EQ(a.revision, b.revision);
    EXPECT_EQ(a.instances, b.instances);
    EXPECT_EQ(a.attributed, b.attributed);
    EXPECT_EQ(a.report.warnings, b.report.warnings);
    EXPECT_EQ(a.report.blockInstancesPreserved, b.report.blockInstancesPreserved);
    EXPECT_EQ(a.report.unsupportedEntities, b.report.unsupportedEntities);
    EXPECT_EQ(a.report.unsupportedGeometricEntities, b.report.unsupportedGeometricEntities);
    EXPECT_EQ(a.report.quarantinedEntities, b.report.quarantinedEntities);
    EXPECT_EQ(a.progress, b.progress);
}

// Model space built in parts on several threads gives the document, ids, report and first refusal of the
// one-thread pass: a random drawing as it is, and with a row the geometry store refuses put in at random. So
// does model space decoded compactly (curves left for the store to sample) and freed as it is built, refused
// row included.
TEST(Materialization, PartsOnSeveralThreadsEqualOneThread) {
    std::mt19937_64 random(77);
    for (int round = 0; round < 3; ++round) {
        const ParsedDxf source = parsed(randomMixedDrawing(random));
        ParsedDxf dxf = source;
        DwgImportOptions options;
        buildDecodedDatabases(dxf, 25.4, options, nullptr);
        ASSERT_GT(dxf.decoded.size(), 10000u);
        const Materialized one = materializeWith(dxf, 1);
        EXPECT_TRUE(one.refusal.empty()) << one.refusal;
        EXPECT_GT(one.instances, 1000u);
        EXPECT_GT(one.attributed, 300u);
        for (const std::uint32_t workers : {3u, 8u, 64u}) {
            SCOPED_TRACE(workers);
            expectSameMaterialization(one, materializeWith(dxf, workers));
        }
        ParsedDxf compact = source;
        buildDecodedDatabases(compact, 25.4, options, nullptr, true);
        for (const std::uint32_t workers : {1u, 3u, 16u}) {
            SCOPED_TRACE("compact, " + std::to_string(workers));
            expectSameMaterialization(one, materializeWith(compact, workers, nullptr, true));
        }
        const std::size_t bad = static_cast<std::size_t>(random() % dxf.decoded.size());
        const auto refused = [bad](ParsedDxf& d) {
            DecodedRecord& row = d.decoded[bad];
            row.status = DecodeStatus::Decoded;
            row.geometry = DecodedSurface{{{Vec2{0, 0}, Vec2{1, 0}}}, {}};
        };
        const Materialized oneRefused = materializeWith(dxf, 1, refused);
        EXPECT_EQ(oneRefused.refusal, "surface requires an outer loop with >=3 points");
        expectSameMaterialization(oneRefused, materializeWith(dxf, 16, refused));
        // In waves of three parts, the rows of earlier waves being freed beside the refused one.
        expectSameMaterialization(oneRefused, materializeWith(compact, 3, refused, true));
    }
}

// Each circle, arc and bulged polyline of model space built in parts holds exactly the points one sampling of
// its decoded row gives, snapped to the store's grid, and its polyline keeps the vertices it was sampled from.
TEST(Materialization, CurvesBuiltInPartsHoldOneSamplingOfTheirRows) {
    std::mt19937_64 random(5);
    const auto num = [&] { return std::to_string(static_cast<int>(random() % 200000) - 100000) + ".125"; };
    std::string entities;
    for (int i = 0; i < 3000; ++i) {
        const std::string at = "10\n" + num() + "\n20\n" + num() + "\n";
        if (i % 3 == 0)
            entities += "0\nCIRCLE\n" + at + "40\n" + std::to_string(1 + i % 97) + ".3\n";
        else if (i % 3 == 1)
            entities += "0\nARC\n" + at + "40\n" + std::to_string(2 + i % 89) + "\n50\n" + std::to_string(i % 360) +
                        "\n51\n" + std::to_string((i * 7) % 360) + ".5\n";
        else
            entities += "0\nLWPOLYLINE\n70\n" + std::to_string(i % 2) + "\n" + at + "42\n0.414214\n" + "10\n" + num() +
                        "\n20\n" + num() + "\n42\n-" + std::to_string(i % 5) + ".75\n" + at.substr(0, 3) + num() +
                        "\n20\n" + num() + "\n";
    }
    ParsedDxf dxf = parsed("0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n");
    DwgImportOptions options;
    buildDecodedDatabases(dxf, 1.0, options, nullptr, true);
    ASSERT_EQ(dxf.decoded.size(), 3000u);
    ImportCtx ctx;
    ctx.dxf = &dxf;
    ctx.workers = 8;
    ctx.layerIds["0"] = 0;
    materializeDecodedRecords(ctx);
    const GeometryStore& store = ctx.doc.geometry;
    ASSERT_EQ(store.paths.size(), dxf.decoded.size());
    std::size_t arcs = 0, bulged = 0;
    for (std::size_t i = 0; i < dxf.decoded.size(); ++i) {
        SCOPED_TRACE(i);
        const DecodedRecord& row = dxf.decoded[i];
        ASSERT_EQ(row.status, DecodeStatus::Decoded);
        std::vector<Vec2> expected;
        const PathRec& path = store.paths[i];
        if (const DecodedArc* arc = std::get_if<DecodedArc>(&row.geometry)) {
            expected = arcPoints(*arc);
            ++arcs;
        } else {
            const DecodedPath& p = std::get<DecodedPath>(row.geometry);
            ASSERT_TRUE(p.points.empty());
            expected = samplePolyline(p.vertices, p.closed);
            EXPECT_EQ(path.vertices, p.vertices);
            ++bulged;
        }
        for (Vec2& point : expected) point = orvaround::point(point);
        const std::vector<Vec2> held(store.pointArena.begin() + path.firstPoint,
                                     store.pointArena.begin() + path.firstPoint + path.pointCount);
        ASSERT_EQ(held.size(), expected.size());
        EXPECT_EQ(std::memcmp(held.data(), expected.data(), held.size() * sizeof(Vec2)), 0);
    }
    EXPECT_EQ(arcs, 2000u);
    EXPECT_EQ(bulged, 1000u);
}

// A model-space row decoded compactly (its curve left unsampled for the store) is the full decode's row with
// its sampled points dropped: the same status and message, an arc of the very points, the points counted for
// the store's plan. Rows at the edges of the double range included, whose points the full decode finds not
// finite.
TEST(EntityDecode, CompactRowsAreTheFullRowsWithoutTheirPoints) {
    const std::string cases[] = {
        "0\nCIRCLE\n10\n3\n20\n4\n40\n2\n",
        "0\nARC\n10\n1\n20\n2\n40\n7\n50\n350\n51\n20\n",
        "0\nARC\n10\n1e308\n40\n1e308\n50\n0\n51\n20\n",
        "0\nCIRCLE\n10\n1e305\n20\n1e305\n40\n1e305\n",
        "0\nCIRCLE\n10\n1.7e308\n40\n1.7e308\n",
        "0\nCIRCLE\n10\n1\n40\n2\n210\n0\n220\n1\n230\n0\n",
        "0\nCIRCLE\n10\n1e303\n40\n1\n30\n1e303\n210\n0.6\n220\n0\n230\n0.8\n",
        "0\nLWPOLYLINE\n70\n1\n10\n0\n20\n0\n42\n0.4\n10\n5\n20\n0\n42\n-1.5\n10\n3\n20\n4\n",
        "0\nLWPOLYLINE\n10\n0\n20\n0\n42\n1e300\n10\n1\n20\n0\n",
        "0\nLWPOLYLINE\n10\n0\n20\n0\n42\n1e-11\n10\n1e200\n20\n0\n",
        "0\nLWPOLYLINE\n10\n-1e299\n20\n0\n42\n2e-12\n10\n1e299\n20\n1e299\n",
        "0\nLWPOLYLINE\n10\n1\n20\n1\n10\n1\n20\n1\n10\n4\n20\n2\n",
        "0\nLWPOLYLINE\n70\n1\n10\n1\n20\n1\n42\n1\n10\n4\n20\n2\n",
        "0\nLWPOLYLINE\n10\n1\n20\n1\n42\n2e6\n10\n4\n20\n2\n",
        "0\nLWPOLYLINE\n10\n1\n20\n1\n10\n4\n",
        "0\nLWPOLYLINE\n38\n1e300\n10\n0\n20\n0\n42\n0.5\n10\n1\n20\n0\n",
        "0\nSPLINE\n71\n3\n10\n0\n20\n0\n10\n1\n20\n3\n10\n2\n20\n0\n10\n3\n20\n1\n",
        "0\nSPLINE\n70\n1\n71\n2\n72\n6\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n10\n0\n20\n0\n10\n1\n20\n1\n10\n2\n2"
        "0\n0\n",
        "0\nELLIPSE\n10\n1\n20\n2\n11\n5\n21\n1\n40\n0.5\n41\n0.3\n42\n2\n",
    };
    for (const std::string& entity : cases) {
        SCOPED_TRACE(entity);
        const ParsedDxf source = parsed("0\nSECTION\n2\nENTITIES\n" + entity + "0\nENDSEC\n0\nEOF\n");
        ParsedDxf full = source, compact = source;
        DwgImportOptions options;
        buildDecodedDatabases(full, 1.0, options, nullptr);
        buildDecodedDatabases(compact, 1.0, options, nullptr, true);
        ASSERT_EQ(full.decoded.size(), 1u);
        const DecodedRecord &a = full.decoded[0], &b = compact.decoded[0];
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.message, b.message);
        EXPECT_EQ(a.approximate, b.approximate);
        const DecodedPath* path = std::get_if<DecodedPath>(&a.geometry);
        if (const DecodedArc* arc = std::get_if<DecodedArc>(&b.geometry)) {
            ASSERT_NE(path, nullptr);
            EXPECT_EQ(arcPoints(*arc), path->points);
            EXPECT_EQ(path->closed, arc->closed);
        } else if (const DecodedPath* kept = std::get_if<DecodedPath>(&b.geometry)) {
            ASSERT_NE(path, nullptr);
            EXPECT_EQ(kept->vertices, path->vertices);
            EXPECT_EQ(kept->spline, path->spline);
            EXPECT_EQ(kept->closed, path->closed);
            if (kept->spline || !kept->vertices.empty()) {
                EXPECT_TRUE(kept->points.empty());
                EXPECT_EQ(b.droppedPathPoints, storePointsGuess(*path));
            } else {
                EXPECT_EQ(kept->points, path->points);
            }
        } else {
            EXPECT_EQ(a.geometry.index(), b.geometry.index());
            EXPECT_EQ(b.droppedPathPoints, 0u);
        }
    }
}

TEST(Materialization, NestedInstancesStopSixtyFiveLevelsDown) {
    std::string blocks;
    for (int i = 0; i < 70; ++i)
        blocks += "0\nBLOCK\n2\nC" + std::to_string(i) + "\n0\nINSERT\n2\nC" + std::to_string(i + 1) + "\n0\nENDBLK\n";
    blocks += "0\nBLOCK\n2\nC70\n0\nLINE\n11\n1\n0\nENDBLK\n";
    Imported im;
    importInto(im, withBlocks(blocks, "0\nINSERT\n2\nC0\n"));
    EXPECT_EQ(im.ctx.doc.blocks.instances.size(), 66u);
}

TEST(Materialization, BlockExpansionBeyondTheBudgetIsRefusedBeforeCreating) {
    Imported im;
    EXPECT_THROW(importInto(im, withBlocks("0\nBLOCK\n2\nB\n0\nLINE\n11\n1\n0\nENDBLK\n",
                                           "0\nINSERT\n2\nB\n70\n4000\n71\n2501\n")),
                 std::length_error);
    EXPECT_TRUE(im.ctx.doc.blocks.instances.empty());
}

TEST(Materialization, TwoHundredUnsupportedRowsGiveOneHundredTwentyEightWarningsAndASummary) {
    std::string entities;
    for (int i = 0; i < 200; ++i) entities += "0\n3DFACE\n";
    Imported im;
    importInto(im, withBlocks("", entities));
    EXPECT_EQ(im.report.unsupportedEntities, 200u);
    ASSERT_EQ(im.report.warnings.size(), 129u);
    EXPECT_EQ(im.report.warnings.front(), "Unsupported 3DFACE row 0: Unsupported DXF entity: 3DFACE");
    EXPECT_EQ(im.report.warnings.back(), "Unsupported 3DFACE: 72 rows not listed");
}

TEST(RecoveryTree, SetAsideRowsKeepTheirRecordsAndBlocksAreSorted) {
    Imported im;
    importInto(im, withBlocks("0\nBLOCK\n2\nWALL\n0\nENDBLK\n0\nBLOCK\n2\nDOOR\n0\nENDBLK\n0\nBLOCK\n2\n1A\n0\nENDBLK\n"
                              "0\nBLOCK\n2\nA_B\n0\nENDBLK\n0\nBLOCK\n2\nAB\n5\n2F\n0\nENDBLK\n",
                              "0\nLINE\n11\n1\n0\nTEXT\n5\n7A\n1\n\n0\nMTEXT\n1\nm\n40\n0\n0\nHATCH\n2\nSOLID\n"
                              "0\nPOLYLINE\n70\n16\n0\nVERTEX\n0\nSEQEND\n"));
    ASSERT_TRUE(im.ctx.doc.importRecoveryTree);
    const ImportRecoveryTree& tree = *im.ctx.doc.importRecoveryTree;
    std::vector<std::string> order;
    for (const ImportRecoveryNode& n : tree.nodes) order.push_back(n.kind + ":" + n.name);
    EXPECT_EQ(order, (std::vector<std::string>{"source:drawing.dxf", "model:ModelSpace", "TEXT:1", "MTEXT:2", "HATCH:3",
                                               "POLYLINE:4", "block:1A", "block:AB", "block:A_B", "block:DOOR",
                                               "block:WALL"}));
    EXPECT_EQ(tree.nodes[1].cleanRows, 1u);
    EXPECT_EQ(tree.nodes[2].detail, "Empty text retained in recovery tree");
    EXPECT_EQ(tree.nodes[2].handle, "7A");
    EXPECT_EQ(tree.nodes[3].detail, "Invalid text height retained in recovery tree");
    EXPECT_EQ(tree.nodes[4].detail, "HATCH boundary could not be reconstructed");
    EXPECT_EQ(tree.nodes[4].pairs.front().value, "HATCH");
    std::vector<std::string> polyline;
    for (const Pair& p : tree.nodes[5].pairs)
        if (p.code == 0) polyline.emplace_back(p.value);
    EXPECT_EQ(polyline, (std::vector<std::string>{"POLYLINE", "VERTEX", "SEQEND"}));
    EXPECT_EQ(tree.nodes[7].handle, "2F");
    EXPECT_EQ(im.report.quarantinedEntities, 2u);
    EXPECT_EQ(im.report.warnings.front(), "Quarantined TEXT row 1: Empty text retained in recovery tree");
}

// Justification of single-line texts, attachment of paragraphs, and what attributes show.
TEST(EntityDecode, TextJustificationsAttachmentsAndAttributes) {
    namespace ta = text_align;
    const auto text = [](const DecodedRecord& r) { return std::get<DecodedText>(r.geometry); };
    // Left on the baseline: the first alignment point, even with a second one given.
    DecodedText t = text(decodeOne(record("TEXT", {{1, "x"}, {10, "1"}, {20, "2"}, {11, "9"}, {21, "9"}})));
    EXPECT_EQ(t.position, (Vec2{1, 2}));
    EXPECT_EQ(t.alignment, TextAlignment{});
    // Any other justification anchors at the second point; group 41 of a text is its width factor.
    t = text(decodeOne(
        record("TEXT",
               {{1, "x"}, {10, "1"}, {20, "2"}, {11, "5"}, {21, "6"}, {72, "2"}, {73, "3"}, {41, "0.8"}, {50, "30"}})));
    EXPECT_EQ(t.position, (Vec2{5, 6}));
    EXPECT_EQ(t.alignment.horizontal, ta::kRight);
    EXPECT_EQ(t.alignment.vertical, ta::kTop);
    EXPECT_FLOAT_EQ(t.alignment.widthFactor, 0.8f);
    EXPECT_EQ(t.width, 0.0);
    EXPECT_NEAR(t.rotation, std::numbers::pi / 6, 1e-12);
    // Aligned and fit run from the first point to the second, which give their direction and length.
    t = text(
        decodeOne(record("TEXT", {{1, "x"}, {10, "0"}, {20, "0"}, {11, "3"}, {21, "4"}, {72, "5"}, {50, "80"}}), 2));
    EXPECT_EQ(t.position, (Vec2{0, 0}));
    EXPECT_EQ(t.alignment.horizontal, ta::kFit);
    EXPECT_NEAR(t.width, 10, 1e-12);
    EXPECT_NEAR(t.rotation, std::atan2(4.0, 3.0), 1e-12);
    // Without a second point the first one anchors; unknown modes read as left on the baseline.
    t = text(decodeOne(record("TEXT", {{1, "x"}, {10, "1"}, {20, "2"}, {72, "1"}})));
    EXPECT_EQ(t.position, (Vec2{1, 2}));
    EXPECT_EQ(text(decodeOne(record("TEXT", {{1, "x"}, {72, "9"}, {73, "-1"}}))).alignment, TextAlignment{});

    // Attachment points 1..9 row by row; baselines five thirds of the height apart times group 44.
    const std::pair<int, TextAlignment> attachments[] = {
        {1, {ta::kLeft, ta::kTop, 1.0f}},     {5, {ta::kCenter, ta::kVerticalMiddle, 1.0f}},
        {9, {ta::kRight, ta::kBottom, 1.0f}}, {0, {ta::kLeft, ta::kTop, 1.0f}},
        {12, {ta::kLeft, ta::kTop, 1.0f}},
    };
    for (const auto& [attachment, want] : attachments) {
        const DecodedText m = text(decodeOne(record("MTEXT", {{1, "p"}, {71, std::to_string(attachment)}})));
        EXPECT_EQ(m.alignment, want) << attachment;
        EXPECT_NEAR(m.lineSpacing, 5.0 / 3.0, 1e-12);
    }
    EXPECT_NEAR(text(decodeOne(record("MTEXT", {{1, "p"}, {44, "1.5"}}))).lineSpacing, 2.5, 1e-12);
    // A text keeps its codes, but for its paragraph breaks (a code in a paragraph text, not an escaped
    // backslash); a paragraph's group 3 chunks come first. An ATTDEF's group 3 is its prompt, not content.
    EXPECT_EQ(text(decodeOne(record("MTEXT", {{3, "{\\fArial|b0;Fi"}, {1, "rst}\\Psecond\\\\P %%d"}}))).text,
              "{\\fArial|b0;First}\nsecond\\\\P %%d");
    EXPECT_EQ(text(decodeOne(record("TEXT", {{1, "%%uTITLE%%u 45%%d\\U+00B1 a\\Pb"}}))).text,
              "%%uTITLE%%u 45%%d\\U+00B1 a\nb");
    const DecodedText def = text(decodeOne(
        record("ATTDEF", {{1, "default"}, {2, "TAG"}, {3, "Prompt"}, {70, "8"}, {72, "1"}, {74, "2"}, {11, "1"}})));
    EXPECT_EQ(def.text, "default");
    EXPECT_EQ(def.tag, "TAG");
    EXPECT_EQ(def.attribute, 2);
    EXPECT_EQ(def.alignment.vertical, ta::kVerticalMiddle);  // 74, not 73 (a field length), is its vertical mode
    // An invisible attribute value is not drawn.
    EXPECT_EQ(decodeOne(record("ATTRIB", {{1, "v"}, {2, "T"}, {70, "1"}})).status, DecodeStatus::Skipped);
    EXPECT_EQ(decodeOne(record("ATTRIB", {{1, "v"}, {2, "T"}, {70, "8"}})).status, DecodeStatus::Decoded);
}

}  // namespace
}  // namespace ov
