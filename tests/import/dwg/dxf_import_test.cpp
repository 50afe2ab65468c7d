// The DXF import driver, the validation report's renderings and the NUMA and cache plan.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "canonical_primitives.h"
#include "core/document/binary_format.h"
#include "core/document/dwg_semantic_store.h"
#include "core/drawing/linetype_catalog.h"
#include "core/geometry/dimension_graphics.h"
#include "dxf_import_test_support.h"
#include "exchange/svg_io.h"
#include "export/plot/plot_export.h"
#include "function_validation.h"
#include "import/dwg/dwg_import.h"
#include "import/dwg/dwg_staging.h"
#include "import/dwg/numa_plan.h"
#include "test_support/staged_store.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using namespace ov::dwgtest;

// ORV_UPDATE_GOLDENS=1 rewrites a golden from the actual text; a review of the diff then accepts it.
void updateGolden(const fs::path& golden, const std::string& actual) {
    // Any value of the variable counts, even an empty one, because only its presence is tested.
    // Callers run this before they compare, so in an updating run the golden they then read is the
    // text just written. The temporary stream closes at the end of the statement, which puts the
    // bytes in place for that read.
    if (std::getenv("ORV_UPDATE_GOLDENS")) std::ofstream(golden, std::ios::binary) << actual;
}

// Binary mode keeps the bytes as they are, so goldens compare exactly. A file that can't be opened
// reads as an empty string, so a missing golden shows up as a mismatch and not as an error here.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tolerance is absolute and applies to each axis by itself. A NaN coordinate fails the
// comparison and so is near nothing.
bool near(Vec2 a, Vec2 b) { return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9; }

TEST(ValidationReport, AFreshReportRendersAsDocumented) {
    const DwgValidationReport r;
    EXPECT_EQ(r.validationStatus(), "FAIL");
    EXPECT_EQ(r.xrefStatus(), "NONE");
    // The line is pinned character by character. The pieces join into one string, so the blank
    // that ends each piece but the last is part of the expected text.
    EXPECT_EQ(r.summary(),
              "FAIL backend= entities=0 layers=0 cache(blocks=0/0,line=0,poly=0,curve=0) properties=0/0B L3=0B[stream] "
              "NUMA=off/1n/1s decode=serial/1w/0j gpuScene=disabled/none/0p/0v/0i native=/0B/0c/1w[fallback] "
              "nativeOrvaDB=off/0r semanticIndex=OrvaDB/0r/0s wendrell64=off/0r/0B "
              "phaseMs(native=0,bridge=0,stage=0,semantic=0,gpu=0,total=0) xrefStage=0d/0i overlay=0 "
              "xref=NONE:0/0 resolved missing=0 loadFailed=0 cycles=0 ambiguous=0 xrefGuard=NONE/0a/0p/0l/0d "
              "xclip=0i/0v xrefClip=0 graft=0/0 quarantined=0 unsupported=0 fitInflation=1x functionMax=0mm");
    testing::TempDir dir{"dxf-report"};
    std::string error;
    ASSERT_TRUE(r.writeJson(dir / "fresh.json", &error)) << error;
    // The update has to come before the comparison below, or a rewriting run would still fail
    // against the old golden.
    updateGolden(fs::path(ORV_TEST_DATA_DIR) / "dxf/report_fresh.json", readAll(dir / "fresh.json"));
    EXPECT_EQ(readAll(dir / "fresh.json"), readAll(fs::path(ORV_TEST_DATA_DIR) / "dxf/report_fresh.json"));
    // The directory "missing" does not exist, so the open itself fails and gives the "create"
    // message.
    EXPECT_FALSE(r.writeJson(dir / "missing/r.json", &error));
    EXPECT_EQ(error, "cannot create DWG validation JSON");
    // On Linux /dev/full opens like any file but refuses the data with a full-disk error, which
    // reaches the separate "write" message. Systems without that device skip this part.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(r.writeJson("/dev/full", &error));
        EXPECT_EQ(error, "cannot write DWG validation JSON");
    }
}

TEST(ValidationReport, StatusWordsNumbersAndEscapes) {
    DwgValidationReport r;
    r.passed = true;
    EXPECT_EQ(r.validationStatus(), "PASS");
    // Unsupported entities alone leave the status at PASS, while a single quarantined one turns it
    // into PARTIAL.
    r.unsupportedEntities = 1;
    EXPECT_EQ(r.validationStatus(), "PASS");
    r.quarantinedEntities = 1;
    EXPECT_EQ(r.validationStatus(), "PARTIAL");
    r.quarantinedEntities = 0;
    r.xrefsDiscovered = r.xrefsResolved = 3;
    EXPECT_EQ(r.xrefStatus(), "PASS");
    // All 3 of 3 references are resolved here, yet one stop of the traversal budget is enough to
    // take PASS away.
    r.xrefTraversalBudgetStops = 1;
    EXPECT_EQ(r.xrefStatus(), "PARTIAL");
    // With 0 of 3 resolved the reference status is FAIL, but the overall status goes no lower than
    // PARTIAL as long as passed is set.
    r.xrefsResolved = 0;
    EXPECT_EQ(r.xrefStatus(), "FAIL");
    EXPECT_EQ(r.validationStatus(), "PARTIAL");

    DwgValidationReport j;
    j.backend = std::string(
        "a\"b\\c\td\x1b"
        "Ω");
    // The JSON carries this value with 17 significant digits, enough to read back the same double,
    // hence 0.10000000000000001. The summary prints the same field as 0.1.
    j.functionMaxErrorMm = 0.1;
    // This one gets six significant digits in both renderings, so 1234567.5 becomes 1.23457e+06.
    j.totalImportMs = 1234567.5;
    j.bounds = {0, 0, 10, 5};
    // JSON has no infinity and no NaN. One infinite coordinate turns the whole box into null, not
    // just that member, and a NaN number below becomes null too.
    j.denseFitBounds = {0, 0, std::numeric_limits<double>::infinity(), 1};
    j.nativeZeroRatio = std::numeric_limits<double>::quiet_NaN();
    testing::TempDir dir{"dxf-report"};
    ASSERT_TRUE(j.writeJson(dir / "r.json", nullptr));
    const std::string text = readAll(dir / "r.json");
    EXPECT_NE(text.find("  \"backend\": \"a\\\"b\\\\c\\td\\u001bΩ\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"functionMaxErrorMm\": 0.10000000000000001,\n"), std::string::npos);
    EXPECT_NE(text.find("  \"totalImportMs\": 1.23457e+06,\n"), std::string::npos);
    EXPECT_NE(text.find("  \"bounds\": {\"minX\": 0, \"minY\": 0, \"maxX\": 10, \"maxY\": 5},\n"), std::string::npos);
    EXPECT_NE(text.find("  \"denseFitBounds\": null,\n"), std::string::npos);
    EXPECT_NE(text.find("  \"nativeZeroRatio\": null,\n"), std::string::npos);
    EXPECT_NE(j.summary().find("total=1.23457e+06)"), std::string::npos);
    EXPECT_NE(j.summary().find("functionMax=0.1mm"), std::string::npos);
}

TEST(DxfImport, AnImportReportMatchesItsGoldens) {
    const fs::path file = fs::path(ORV_TEST_DATA_DIR) / "dxf/librecad/ve14.dxf";
    Document doc;
    DwgValidationReport r;
    DwgImportOptions options;
    // The report prints worker counts, so one worker is asked for to keep the goldens independent
    // of the machine's core count.
    options.workers = 1;
    std::string error;
    ASSERT_TRUE(DwgImport::importDxf(doc, file, options, &r, &error)) << error;
    r.passed = true;
    r.backend = "Orvaline canonical DXF import";
    // Bare file names stand in for the full path, which would differ from one checkout to the
    // next.
    r.source = "ve14.dxf";
    r.canonicalDxf = "ve14.dxf";
    r.detectedL3Bytes = 33554432;  // the machine's own facts, fixed for the golden
    r.propertyWorkingSetFitsL3 = true;
    r.numaNodes = 1;
    testing::TempDir dir{"dxf-report"};
    ASSERT_TRUE(r.writeJson(dir / "ve14.json", &error)) << error;
    // A base name without extension: the JSON and the summary golden differ only in what is
    // appended to it.
    const fs::path golden = fs::path(ORV_TEST_DATA_DIR) / "dxf/report_ve14";
    updateGolden(golden.string() + ".json", readAll(dir / "ve14.json"));
    // The newline ends the golden as a text file. The comparison below appends the same one, so
    // both places must change together.
    updateGolden(golden.string() + ".summary", r.summary() + "\n");
    EXPECT_EQ(readAll(dir / "ve14.json"), readAll(golden.string() + ".json"));
    EXPECT_EQ(r.summary() + "\n", readAll(golden.string() + ".summary"));
}

// DXF text alternates a group code line with a value line. The records passed in must start with
// their own 0/LAYER pair and end in a newline, or the closing ENDTAB pair is read out of step.
std::string layerTable(const std::string& layers) { return "0\nTABLE\n2\nLAYER\n" + layers + "0\nENDTAB\n"; }

// A drawing's LTYPE table becomes its own linetype table, in millimetres like its geometry (a drawing in
// metres: a thousand times its numbers), with the file's LTSCALE as it stands; nothing goes into the
// process-wide registry. An entity that names one of its linetypes takes that entry's code; a half or double
// size the drawing does not define (CENTER2, DASHEDX2) is the linetype at that scale. The header's dimension
// variables, times DIMSCALE, become the drawing's dimension settings in millimetres.
TEST(DxfImport, DrawingLinetypesAndDimensionVariables) {
    testing::TempDir dir{"dxf-linetypes"};
    // Positive lengths are dashes and negative ones gaps. Group 73 counts them and group 40 is the
    // sum of their sizes, for example 12.7 + 6.35 = 19.05 for DASHED and 2 + 1 = 3 for the fence.
    const std::string ltypes =
        "0\nTABLE\n2\nLTYPE\n"
        "0\nLTYPE\n2\nDASHED\n73\n2\n40\n19.05\n49\n12.7\n49\n-6.35\n"
        "0\nLTYPE\n2\nCENTER\n73\n4\n40\n50.8\n49\n31.75\n49\n-6.35\n49\n6.35\n49\n-6.35\n"
        "0\nLTYPE\n2\nOrv_Test_Fence\n73\n2\n40\n3\n49\n2\n49\n-1\n0\nENDTAB\n";
    // The first line names no linetype and so takes that of its layer FENCE. The second asks for
    // CENTER2 with its own scale of 3 and the third for DASHEDX2, and the table defines neither
    // name. The value 6 of $INSUNITS means metres.
    writeText(
        dir / "metres.dxf",
        dxfText("0\nLINE\n8\nFENCE\n11\n10\n0\nLINE\n6\nCENTER2\n48\n3\n11\n10\n0\nLINE\n6\nDASHEDX2\n11\n10\n", "",
                "9\n$INSUNITS\n70\n6\n9\n$LTSCALE\n40\n2\n9\n$DIMTXT\n40\n0.25\n9\n$DIMASZ\n40\n0.2\n"
                "9\n$DIMSCALE\n40\n2\n9\n$DIMDEC\n70\n1\n",
                ltypes + layerTable("0\nLAYER\n2\nFENCE\n62\n1\n6\nOrv_Test_Fence\n")));
    Document doc;
    DwgValidationReport report;
    std::string error;
    ASSERT_TRUE(DwgImport::importDxf(doc, dir / "metres.dxf", &report, &error)) << error;
    EXPECT_DOUBLE_EQ(doc.ltscale, 2.0);
    EXPECT_EQ(findLinetype("ORV_TEST_FENCE"), nullptr);
    ASSERT_EQ(doc.linetypes.size(), 3u);
    // The lookup ignores case, but the entry keeps the spelling of the file.
    const LinetypeDefinition* fence = doc.linetypes.find("ORV_TEST_FENCE");
    ASSERT_NE(fence, nullptr);
    EXPECT_EQ(fence->name, "Orv_Test_Fence");
    ASSERT_EQ(fence->pattern.size(), 2u);
    // A dash of 2 metres is 2000 mm, and the gap keeps its negative sign through the conversion.
    EXPECT_NEAR(fence->pattern[0], 2000, 1e-9);
    EXPECT_NEAR(fence->pattern[1], -1000, 1e-9);
    ASSERT_NE(doc.linetypes.own("DASHED"), nullptr);
    EXPECT_NEAR(doc.linetypes.own("DASHED")->pattern[0], 12700, 1e-6);
    const std::vector<std::uint64_t> lines = doc.geometry.idsByType(EntityType::Line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(doc.layers.view(doc.geometry.styleOf(lines[0]).layer)->linetype, "Orv_Test_Fence");
    const EntityStyle center2 = doc.geometry.styleOf(lines[1]), dashedX2 = doc.geometry.styleOf(lines[2]);
    // Both names resolve to the code of the base linetype, and the size suffix goes into the
    // entity's scale. CENTER2 halves the line's own 3 to 1.5, and DASHEDX2 doubles the default 1
    // to 2.
    EXPECT_EQ(standardLinetypeFor(center2.linetype)->name, "CENTER");
    EXPECT_NEAR(doc.linetypes.forCode(center2.linetype)->pattern[0], 31750, 1e-6);  // the drawing's CENTER
    EXPECT_FLOAT_EQ(center2.linetypeScale, 1.5f);
    // Naming a linetype on the entity must clear this flag, or the layer's linetype would still
    // apply.
    EXPECT_EQ(center2.flags & style_flags::kLinetypeByLayer, 0);
    EXPECT_EQ(standardLinetypeFor(dashedX2.linetype)->name, "DASHED");
    EXPECT_FLOAT_EQ(dashedX2.linetypeScale, 2.0f);
    // The text height is 0.25 times DIMSCALE 2 times 1000 mm per metre, which is 500. The arrow
    // size is 0.2 x 2 x 1000 = 400. DIMDEC counts decimals and is scaled by neither factor.
    EXPECT_DOUBLE_EQ(doc.dimTextHeight, 500.0);
    EXPECT_DOUBLE_EQ(doc.dimArrowSize, 400.0);
    EXPECT_EQ(doc.dimPrecision, 1);
    EXPECT_DOUBLE_EQ(doc.dimExtOffset, Document{}.dimExtOffset);  // not in the header: as it was
}

// A hatch boundary vertex that is no finite number, or one beyond 1e12 mm, leaves the hatch out with a
// warning: NaN was read as 0 and moved the vertex to the origin without a word, and 1e300 was kept, after
// which no SVG export of the drawing was possible. The rest of the drawing comes in and exports.
TEST(DxfImport, AHatchVertexThatIsNoFiniteNumberLeavesTheHatchOut) {
    testing::TempDir dir{"dxf-hatch-vertex"};
    // The list covers values that are not finite, finite ones beyond the limit on either side, and
    // text that is no number. Only the last entry, 10, gives a usable vertex.
    for (const char* x : {"nan", "inf", "-INF", "1e300", "-1e13", "x", "10"}) {
        SCOPED_TRACE(x);
        // The boundary is a polyline of four vertices, (0,0), (x,0), (10,10) and (0,10), so just
        // one coordinate of one vertex changes from case to case.
        const std::string hatch = std::string("0\nHATCH\n8\n0\n2\nSOLID\n70\n1\n91\n1\n92\n2\n72\n0\n73\n1\n93\n4\n") +
                                  "10\n0\n20\n0\n10\n" + x + "\n20\n0\n10\n10\n20\n10\n10\n0\n20\n10\n";
        writeText(dir / "hatch.dxf", dxfText(hatch + "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n5\n"));
        Document doc;
        DwgValidationReport report;
        std::string error;
        ASSERT_TRUE(DwgImport::importDxf(doc, dir / "hatch.dxf", &report, &error)) << error;
        EXPECT_EQ(doc.geometry.idsByType(EntityType::Line).size(), 1u);
        const bool usable = std::string(x) == "10";
        EXPECT_EQ(doc.geometry.idsByType(EntityType::Surface).size(), usable ? 1u : 0u);
        const std::vector<std::string> warned{
            "Quarantined HATCH row 0: HATCH boundary vertex is not a finite number within 1e12 mm"};
        // The whole list is compared, so a second warning, or any warning for the usable hatch,
        // fails as well.
        EXPECT_EQ(report.warnings, usable ? std::vector<std::string>{} : warned);
        EXPECT_TRUE(SvgIO::exportFile(doc, dir / "hatch.svg", SvgExportOptions{true, true}, &error)) << error;
    }
}

// A DIMENSION stays a dimension entity of its kind, as the DWG road makes it, drawn by the block the file
// made for it (moved by group 12) or from its points when that block is missing; a move takes the drawing
// along and the native file keeps it.
TEST(DxfImport, DimensionsAreDimensionEntitiesDrawnByTheirBlocks) {
    testing::TempDir dir{"dxf-dimensions"};
    // Block *D1 is the picture: a line from (0,10) to (40,10), an arrowhead as a SOLID and the
    // text "40". FRAME is an ordinary block holding a dimension that refers to *D1 without a group
    // 12 offset.
    const std::string block =
        "0\nBLOCK\n8\n0\n2\n*D1\n70\n1\n10\n0\n20\n0\n3\n*D1\n"
        "0\nLINE\n8\n0\n10\n0\n20\n10\n11\n40\n21\n10\n"
        "0\nSOLID\n8\n0\n10\n0\n20\n10\n11\n3\n21\n11\n12\n3\n22\n9\n13\n3\n23\n9\n"
        "0\nTEXT\n8\n0\n10\n18\n20\n11\n40\n2.5\n1\n40\n0\nENDBLK\n8\n0\n"
        "0\nBLOCK\n8\n0\n2\nFRAME\n70\n0\n10\n0\n20\n0\n3\nFRAME\n"
        "0\nDIMENSION\n8\n0\n2\n*D1\n10\n40\n20\n10\n70\n1\n13\n0\n23\n0\n14\n40\n24\n0\n0\nENDBLK\n8\n0\n";
    // The first dimension shifts its picture by (1,2) through groups 12 and 22. Its type value 33
    // is 32 plus kind 1, and 32 alone is kind 0. The second names *D9, which no block defines, so
    // it has to be drawn from its points.
    writeText(dir / "dims.dxf",
              dxfText("0\nDIMENSION\n8\n0\n2\n*D1\n10\n40\n20\n10\n12\n1\n22\n2\n70\n33\n"
                      "13\n0\n23\n0\n14\n40\n24\n0\n"
                      "0\nDIMENSION\n8\n0\n2\n*D9\n10\n0\n20\n-10\n70\n32\n13\n0\n23\n0\n14\n40\n24\n0\n",
                      block));
    Document doc;
    std::string error;
    ASSERT_TRUE(DwgImport::importDxf(doc, dir / "dims.dxf", nullptr, &error)) << error;
    // The picture block belongs to the dimension and must not also appear as a block instance,
    // which would draw it twice.
    EXPECT_TRUE(doc.blocks.instances.empty());
    // Definitions are built before model space: the block's dimension comes first.
    const std::vector<std::uint64_t> all = doc.geometry.idsByType(EntityType::Dimension);
    ASSERT_EQ(all.size(), 3u);
    const std::vector<std::uint64_t> dims(all.begin() + 1, all.end());
    const auto drawnDim = doc.geometry.dimension(dims[0]), pointDim = doc.geometry.dimension(dims[1]);
    ASSERT_TRUE(drawnDim && pointDim);
    EXPECT_EQ(drawnDim->kind, 1u);
    EXPECT_EQ(pointDim->kind, 0u);
    EXPECT_FALSE(pointDim->drawn);
    const DimensionGraphics fromPoints = dimensionGraphics(*pointDim, doc.dimensionStyle());
    EXPECT_TRUE(fromPoints.hasText);
    EXPECT_FALSE(fromPoints.lines.empty());

    // The expected positions already include the (1,2) shift, so the line starts at (0,10) + (1,2)
    // = (1,12), and offset is what comes on top. A failed ASSERT in here leaves only the lambda,
    // and the test goes on.
    const auto expectDrawnAt = [](const DimensionRec& d, Vec2 offset) {
        ASSERT_TRUE(d.drawn);
        const DimensionGraphics& g = *d.drawn;
        ASSERT_EQ(g.lines.size(), 1u);
        EXPECT_TRUE(near(g.lines[0][0], Vec2{1, 12} + offset) && near(g.lines[0][1], Vec2{41, 12} + offset));
        ASSERT_EQ(g.arrowheads.size(), 1u);  // the SOLID's fourth corner is its third
        EXPECT_TRUE(near(g.arrowheads[0][0], Vec2{1, 12} + offset));
        // The corner (3,9) lands on (4,11). It may be the second or the third point, so the order
        // of the two rear corners is left open.
        EXPECT_TRUE(near(g.arrowheads[0][2], Vec2{4, 11} + offset) || near(g.arrowheads[0][1], Vec2{4, 11} + offset));
        // The text comes from the block, so the dimension must not produce a second one of its
        // own.
        EXPECT_FALSE(g.hasText);
        ASSERT_EQ(g.blockTexts.size(), 1u);
        EXPECT_EQ(g.blockTexts[0].text, "40");
        EXPECT_TRUE(near(g.blockTexts[0].position, Vec2{19, 13} + offset));
        EXPECT_DOUBLE_EQ(g.blockTexts[0].height, 2.5);
    };
    expectDrawnAt(*drawnDim, {0, 0});
    // A dimension inside another block is drawn by its picture too, whichever block the file lists first.
    const BlockDefinition* frame = doc.blocks.definitionByName("FRAME");
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->components.size(), 1u);
    EXPECT_EQ(frame->components[0].entityId, all[0]);
    // The offset (-1,-2) cancels the shift built into the expected positions, which puts the line
    // back at (0,10).
    expectDrawnAt(*doc.geometry.dimension(all[0]), {-1, -2});  // no offset of its own

    ASSERT_TRUE(doc.geometry.transform(dims[0], Mat3::translation(100, 0)));
    expectDrawnAt(*doc.geometry.dimension(dims[0]), {100, 0});
    ASSERT_TRUE(BinaryFormat::save(doc, dir / "dims.ovbin", &error)) << error;
    Document reopened;
    ASSERT_TRUE(BinaryFormat::load(reopened, dir / "dims.ovbin", &error)) << error;
    std::vector<DimensionRec> kept;
    // Reopened dimensions are recognised by their points rather than by id. Only the moved one has
    // its first point at (100,0), because the one inside FRAME still starts at the origin. The one
    // with p3 at (0,-10) must come back without a picture.
    for (const std::uint64_t id : reopened.geometry.idsByType(EntityType::Dimension)) {
        const DimensionRec d = *reopened.geometry.dimension(id);
        if (d.p1 == Vec2{100, 0}) kept.push_back(d);
        if (d.p3 == Vec2{0, -10}) {
            EXPECT_FALSE(d.drawn);
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].kind, 1u);
    expectDrawnAt(kept[0], {100, 0});
}

TEST(DxfImport, TheDriverBuildsAsideAndMovesInOnlyOnSuccess) {
    testing::TempDir dir{"dxf-driver"};
    Document doc;
    // This line and the two settings stand for a drawing in use. Both failing imports below must
    // leave the line in place.
    doc.geometry.addLine({0, 0}, {1, 1}, {});
    doc.objectSnapMask = 5;
    doc.snapSpacing = 42;
    DwgValidationReport untouched;
    std::string error;
    EXPECT_FALSE(DwgImport::importDxf(doc, dir / "missing.dxf", &untouched, &error));
    EXPECT_EQ(error, "cannot open canonical DXF");
    EXPECT_EQ(untouched.checks.size(), 0u);

    // The file has a layer and a block but nothing in model space that inserts the block. It
    // therefore parses and still counts as a failure.
    writeText(dir / "empty.dxf", dxfText("", "0\nBLOCK\n2\nB\n0\nLINE\n11\n1\n0\nENDBLK\n", "",
                                         layerTable("0\nLAYER\n2\nWALLS\n62\n1\n")));
    DwgValidationReport failed;
    EXPECT_FALSE(DwgImport::importDxf(doc, dir / "empty.dxf", &failed, &error));
    EXPECT_EQ(error, "DXF parsed but no supported model-space geometry or Xref dependency was imported");
    EXPECT_EQ(doc.geometry.liveCount(), 1u);
    // The report is filled even though the import fails, so a caller can see what was read. When
    // the file can't be opened, as above, no checks are added.
    EXPECT_EQ(failed.classification.blockDefinitions, 1u);
    EXPECT_EQ(failed.checks.size(), 2u);

    // Edge cases of the layer table: a negative colour on layer 0, which still ends up switched
    // on; a true colour beside an index; a lineweight of 300, kept as -3; a colour index of 300,
    // kept as -32768; and one name in two spellings, where the later record's colour 5 wins.
    const std::string layers = layerTable(
        "0\nLAYER\n2\n0\n62\n-1\n0\nLAYER\n2\nRed\n62\n1\n420\n1193046\n370\n300\n0\nLAYER\n2\nBig\n62\n300\n"
        "0\nLAYER\n2\nTwice\n62\n3\n0\nLAYER\n2\ntwice\n62\n5\n");
    // Group 70 with value 4 marks X as an external reference to the path in group 1. It stays
    // unresolved, which gives a warning and a failed check but does not stop the import.
    writeText(dir / "good.dxf", dxfText("0\nINSERT\n2\nB\n10\n2\n20\n0\n",
                                        "0\nBLOCK\n2\nB\n0\nLINE\n8\nRed\n11\n1\n0\nENDBLK\n"
                                        "0\nBLOCK\n2\nX\n70\n4\n1\nref.dxf\n0\nENDBLK\n",
                                        "9\n$LTSCALE\n40\n2\n", layers));
    DwgValidationReport r;
    std::vector<DwgImportProgress> progress;
    DwgImportOptions options;
    options.validationFollows = false;
    options.progress = [&](const DwgImportProgress& p) { progress.push_back(p); };
    ASSERT_TRUE(DwgImport::importDxf(doc, dir / "good.dxf", options, &r, &error)) << error;
    EXPECT_EQ(doc.blocks.instances.size(), 1u);
    EXPECT_EQ(doc.ltscale, 2.0);
    // The snap mask and spacing of the old document survive a successful import, while the three
    // snap switches end up off.
    EXPECT_EQ(doc.objectSnapMask, 5u);
    EXPECT_EQ(doc.snapSpacing, 42.0);
    EXPECT_FALSE(doc.snapMaster || doc.gridSnap || doc.objectSnap);
    EXPECT_TRUE(doc.layers.view(0)->on);
    const LayerRecord* red = doc.layers.view(*doc.layers.find("RED"));
    EXPECT_EQ(red->color, 1193046u);
    EXPECT_EQ(red->sourceAci, 1);
    EXPECT_EQ(red->sourceLineweight, -3);
    EXPECT_EQ(doc.layers.view(*doc.layers.find("big"))->sourceAci, -32768);
    EXPECT_EQ(doc.layers.view(*doc.layers.find("twice"))->color, aciRgb(5));
    EXPECT_EQ(r.entities, 1u);
    EXPECT_EQ(r.xrefsDiscovered, 1u);
    EXPECT_EQ(r.warnings, std::vector<std::string>{"XREF resolution is not available in this build: X"});
    EXPECT_NE(std::find(r.checks.begin(), r.checks.end(),
                        "FAIL: Xref resolution/load status 0/1 resolved, 0 missing, 0 load-failed, 0 cyclic, 0 "
                        "ambiguous, guard=NONE"),
              r.checks.end());
    r.passed = true;
    // Nothing is quarantined here, so it is the unresolved reference that holds the status at
    // PARTIAL even with passed set.
    EXPECT_EQ(r.validationStatus(), "PARTIAL");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().phase, DwgImportProgress::Phase::Done);
    EXPECT_EQ(progress.back().fraction, 1.0);
    EXPECT_NE(doc.importRecoveryTree, nullptr);
}

TEST(DxfImport, BlockExpansionBeyondTheBudgetLeavesTheDocumentAlone) {
    testing::TempDir dir{"dxf-driver"};
    // The array asks for 4000 x 4000 = 16 million copies of one line from a few bytes of text. The
    // refusal is an exception and not a false return, so callers have to catch it.
    writeText(dir / "bomb.dxf",
              dxfText("0\nINSERT\n2\nB\n70\n4000\n71\n4000\n", "0\nBLOCK\n2\nB\n0\nLINE\n11\n1\n0\nENDBLK\n"));
    Document doc;
    doc.geometry.addLine({0, 0}, {1, 1}, {});
    std::string error;
    EXPECT_THROW(DwgImport::importDxf(doc, dir / "bomb.dxf", nullptr, &error), std::length_error);
    EXPECT_EQ(doc.geometry.liveCount(), 1u);
}

// A cancel set while the import runs ends it at its next look, in whichever phase it came, and the document
// stays as it was; one set before it starts ends it before anything is read.
TEST(DxfImport, ACancelEndsTheImportInTheNextStepOfAnyPhase) {
    testing::TempDir dir{"dxf-cancel"};
    std::string lines;
    // The 3000 lines, and the 300 x 300 = 90000 copies inserted below, give decoding and
    // materializing real work during which the flag can be looked at.
    for (int i = 0; i < 3000; ++i) lines += "0\nLINE\n10\n" + std::to_string(i) + "\n20\n0\n11\n1\n";
    writeText(dir / "plan.dxf",
              dxfText(lines + "0\nINSERT\n2\nB\n70\n300\n71\n300\n", "0\nBLOCK\n2\nB\n0\nLINE\n11\n1\n0\nENDBLK\n"));
    using Phase = DwgImportProgress::Phase;
    // The empty optional is the case of a cancel set before the start. The other two set it from
    // the progress callback when that phase is first reported.
    for (const std::optional<Phase> at :
         {std::optional<Phase>(), std::optional(Phase::Decode), std::optional(Phase::Materialize)}) {
        SCOPED_TRACE(at ? static_cast<int>(*at) : -1);
        // The import gets only the address of this flag, so it must outlive the call. It starts
        // out true just for the case without a phase.
        std::atomic<bool> cancel{!at};
        DwgImportOptions options;
        options.cancel = &cancel;
        std::vector<Phase> seen;
        options.progress = [&](const DwgImportProgress& p) {
            seen.push_back(p.phase);
            if (at && p.phase == *at) cancel = true;
        };
        Document doc;
        doc.geometry.addLine({0, 0}, {1, 1}, {});
        std::string error;
        EXPECT_THROW(DwgImport::importDxf(doc, dir / "plan.dxf", options, nullptr, &error), ImportCancelled);
        EXPECT_EQ(doc.geometry.liveCount(), 1u);
        // A cancel set beforehand must end the import before any progress is reported. Otherwise
        // the last phase seen is the one that was cancelled, so no later phase has begun.
        EXPECT_EQ(seen.empty(), !at);
        if (at) {
            EXPECT_EQ(seen.back(), *at);
        }
    }
}

TEST(NumaPlan, NodesModesAndCacheSizesFromSys) {
    testing::TempDir sys{"dxf-sys"};
    // Only "node" followed by nothing but digits counts as a node, so these five directories make
    // two.
    for (const char* node : {"node0", "node1", "possible", "node", "node1a"})
        fs::create_directories(sys / "devices/system/node" / node);
    // A value inherited from the shell would override the automatic choice checked next.
    unsetenv("ORVALINE_NUMA");
    // The automatic plan switches on at 50000 items. One fewer stays in a single shard over the
    // whole range, while 50000 on two nodes splits into 0 to 25000 and 25000 to 50000, each end
    // being exclusive.
    NumaPlan p = buildNumaPlan(49999, sys.path());
    EXPECT_EQ(p.nodes, 2u);
    EXPECT_FALSE(p.enabled);
    ASSERT_EQ(p.shards.size(), 1u);
    EXPECT_EQ(p.shards[0].end, 49999u);
    p = buildNumaPlan(50000, sys.path());
    EXPECT_TRUE(p.enabled);
    ASSERT_EQ(p.shards.size(), 2u);
    EXPECT_EQ(p.shards[0].end, 25000u);
    EXPECT_EQ(p.shards[1].begin, 25000u);
    // Forcing the plan on sets enabled but does not split 100 items, so enabled does not imply
    // more than one shard. The value 0 switches it off however many items there are.
    setenv("ORVALINE_NUMA", "on", 1);
    EXPECT_EQ(buildNumaPlan(100, sys.path()).shards.size(), 1u);
    EXPECT_TRUE(buildNumaPlan(100, sys.path()).enabled);
    setenv("ORVALINE_NUMA", "0", 1);
    EXPECT_FALSE(buildNumaPlan(1000000, sys.path()).enabled);
    unsetenv("ORVALINE_NUMA");
    // Without a node directory the machine counts as having one node, never zero.
    EXPECT_EQ(buildNumaPlan(10, sys / "none").nodes, 1u);

    // Imitates the layout Linux uses under sysfs, one directory per cache with its level and size
    // as text files.
    const auto cache = [&](const char* index, const char* level, const char* size) {
        const fs::path d = sys / "devices/system/cpu/cpu0/cache" / index;
        fs::create_directories(d);
        std::ofstream(d / "level") << level;
        std::ofstream(d / "size") << size;
    };
    EXPECT_EQ(detectL3Bytes(sys.path()), 0u);
    cache("index0", "1", "48K");
    // The level 1 cache is passed over, the trailing newline is tolerated and K means 1024, so
    // 32768K is 33554432 bytes. Adding a 64M cache of the same level then gives 67108864, not the
    // sum of the two.
    cache("index3", "3", "32768K\n");
    EXPECT_EQ(detectL3Bytes(sys.path()), 33554432u);
    cache("index4", "3", "64M");
    EXPECT_EQ(detectL3Bytes(sys.path()), 67108864u);
}

TEST(FunctionValidation, ComparisonEdgeCases) {
    // Nothing compared with nothing is equivalent: no samples are taken and the hash stays at its
    // seed. One primitive against none fails whatever the tolerance.
    FunctionComparison empty = compareFunctions({}, {}, 0.001);
    EXPECT_TRUE(empty.equivalent);
    EXPECT_EQ(empty.samples, 0u);
    EXPECT_EQ(empty.sourceHash, kFunctionHashSeed);
    EXPECT_FALSE(compareFunctions({{{{0, 0}}, false, "POINT"}}, {}, 1).equivalent);
    const CanonicalPrimitive path{{{0, 0}, {1, 0}, {1, 1}}, false, "PATH"};
    // The same path drawn backwards is the same function, so the direction must not add any error.
    const CanonicalPrimitive reversed{{{1, 1}, {1, 0}, {0, 0}}, false, "PATH"};
    const FunctionComparison r = compareFunctions({path}, {reversed}, 0.001);
    EXPECT_TRUE(r.equivalent);
    EXPECT_EQ(r.maxErrorMm, 0.0);
    EXPECT_EQ(r.samples, 65u);
    // The points are identical and the tolerance is generous, so the closed flag alone makes the
    // two differ.
    CanonicalPrimitive closed = path;
    closed.closed = true;
    EXPECT_FALSE(compareFunctions({path}, {closed}, 1).equivalent);
    const CanonicalPrimitive moved{{{0.0005, 0}, {1.0005, 0}, {1.0005, 1}}, false, "PATH"};
    EXPECT_TRUE(compareFunctions({path}, {moved}, 0.001).equivalent);
    // Closing the path adds the side back to the start: 3 + 4 + 5 = 12. A closed path of just two
    // points is not counted there and back, so it stays at 3.
    EXPECT_NEAR(polyLength({{{0, 0}, {3, 0}, {3, 4}}, true, ""}), 12.0, 1e-12);
    EXPECT_NEAR(polyLength({{{0, 0}, {3, 0}}, true, ""}), 3.0, 1e-12);
}

TEST(FunctionValidation, SourceReductionOfArraysArcsAndEllipses) {
    testing::TempDir dir{"dxf-source"};
    // The second arc has equal start and end angles, the first insert has counts of -2 and 0, and
    // the last LINE has no coordinates at all.
    writeText(dir / "s.dxf", dxfText("0\nARC\n40\n1\n50\n0\n51\n30\n0\nARC\n40\n1\n50\n45\n51\n45\n0\nELLIPSE\n11\n2\n"
                                     "0\nINSERT\n2\nB\n70\n-2\n71\n0\n0\nINSERT\n2\nB\n70\n3\n71\n2\n0\nLINE\n",
                                     "0\nBLOCK\n2\nB\n0\nENDBLK\n"));
    ParsedDxf parsed;
    std::string error;
    ASSERT_TRUE(parseDxf(dir / "s.dxf", parsed, &error));
    std::vector<CanonicalPrimitive> out;
    DwgValidationReport report;
    sourceRangePrimitives(parsed, parsed.entities, 1.0, Mat3::identity(), 0, out, report);
    ASSERT_EQ(out.size(), 4u);
    // The 30 degree arc gets 24 steps. Equal angles mean a full turn, which gets 144 steps of 2.5
    // degrees and is still not marked closed, unlike the full ellipse.
    EXPECT_EQ(out[0].points.size(), 25u);
    EXPECT_EQ(out[1].points.size(), 145u);
    EXPECT_FALSE(out[1].closed);
    EXPECT_EQ(out[2].points.size(), 145u);
    EXPECT_TRUE(out[2].closed);
    // Missing coordinates read as 0, so the bare LINE becomes a segment of zero length and is not
    // dropped.
    EXPECT_EQ(out[3].points, (std::vector<Vec2>{{0, 0}, {0, 0}}));
    // Counts below 1 are taken as 1, so the inserts compose the block 1 x 1 + 3 x 2 = 7 times. The
    // block is empty, so they add no primitives to the four above.
    EXPECT_EQ(report.blockCompositions, 7u);
}

TEST(FunctionValidation, TheRoundTripNeedsTheDxfExport) {
    Document doc;
    doc.geometry.addLine({0, 0}, {1, 1}, {});
    DwgValidationReport r;
    std::string error;
    // The writer is held outside the document and the report, so it is cleared here rather than
    // relying on what ran before. The round trip then stops at the export and records no check.
    setValidationDxfWriter(nullptr);
    EXPECT_FALSE(DwgImport::validateDocumentRoundTrip(doc, 0.001, r, &error));
    EXPECT_EQ(error, "validation DXF export failed: DXF export is not available in this build.");
    EXPECT_TRUE(r.checks.empty());
}

// A DWG drawing imported by the bridge lives in its semantic store, not in the geometry store: both checks
// compare an editable copy of it (the document itself is left as it is), or fail with the promotion's reason.
TEST(FunctionValidation, AnImportedDrawingIsComparedThroughAnEditableCopy) {
    testing::TempDir dir{"dxf-promoted"};
    writeText(dir / "line.dxf", dxfText("0\nLINE\n10\n0\n20\n0\n11\n10\n21\n5\n"));
    Document doc;
    // The staged line has the same end points as the one in the DXF file, so any difference would
    // come from the promotion or the comparison.
    const std::shared_ptr<DwgSemanticStore> store = testing::stagedLineStore({{{0, 0}, {10, 5}}});
    doc.semanticStore = store;
    DwgValidationReport report;
    std::string error;
    setValidationDxfWriter(
        [](const Document& d, const fs::path& p, std::string* e) { return PlotExport::dxf(d, p, e); });
    EXPECT_TRUE(DwgImport::validateFunctionalEquivalence(dir / "line.dxf", doc, kTolerance, report, &error)) << error;
    EXPECT_EQ(report.functionSamples, 65u);
    EXPECT_TRUE(DwgImport::validateDocumentRoundTrip(doc, kTolerance, report, &error)) << error;
    EXPECT_EQ(report.checks.front(), "PASS: source CAD functions == imported geometry within 0.005000 mm");
    EXPECT_EQ(report.checks.back(), "PASS: DXF export -> reopen geometric functions preserved");
    // The store is still attached and no geometry has appeared, which shows that the promoted copy
    // was not written back.
    EXPECT_EQ(doc.geometry.liveCount(), 0u);
    EXPECT_EQ(doc.semanticStore, store);

    // Native geometry beside the imported drawing: the promotion's refusal, and no check is made.
    doc.geometry.addLine({0, 0}, {10, 5}, EntityStyle{});
    DwgValidationReport refused;
    EXPECT_FALSE(DwgImport::validateFunctionalEquivalence(dir / "line.dxf", doc, kTolerance, refused, &error));
    EXPECT_EQ(error, "DWG edit promotion refused: native geometry/block edits already coexist with the semantic graph");
    EXPECT_FALSE(DwgImport::validateDocumentRoundTrip(doc, kTolerance, refused, &error));
    EXPECT_TRUE(refused.checks.empty());
    // Takes the exporter out again, so that it does not stay installed for whatever runs next in
    // this process.
    setValidationDxfWriter(nullptr);
}

}  // namespace
}  // namespace ov
