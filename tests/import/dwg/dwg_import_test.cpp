// The DWG import driver end to end: the bridge road with a bridge of the same contract that hands back a
// prepared staging file, the LibreDWG road with the dwg2dxf launcher and with broken converters, the bridge's
// coverage file, and every refusal with its text, the receiving document untouched and no private folder
// left behind.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/compute/dwg_gpu_scene.h"
#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "import/dwg/bridge_coverage.h"
#include "import/dwg/dwg_import.h"
#include "import/dwg/dwg_staging.h"
#include "test_support/child_process.h"
#include "test_support/dwg_samples.h"
#include "test_support/dwg_staging_writer.h"
#include "test_support/env_override.h"
#include "test_support/ezdxf_dwg_facts.h"
#include "test_support/line_lists.h"
#include "test_support/temp_dir.h"
#include "versions/import_snapshot.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using ov::testing::countContaining;
using ov::testing::has;
using testing::EnvOverride;
using testing::TempDir;

using dwgtest::kSamples;
constexpr const char* kFakeBridge = ORV_TEST_SOURCE_DIR "/fake_dwg_bridge.py";

// A private temporary folder for the import's own folders, and the decoders chosen by the environment.
class ImportScene {
public:
    // The members are initialised in the order they are declared, so dir_ exists before the
    // overrides build paths from it. A decoder that a test does not choose is pointed at a name
    // inside the private folder where nothing exists, which keeps a dwgread or dwg2dxf installed
    // on the machine out of the result.
    explicit ImportScene(std::optional<std::string> bridge, std::optional<std::string> dwg2dxf = std::nullopt)
        : tmpdir_("TMPDIR", (dir_ / "tmp").string()),
          bridge_("ORVALINE_DWG_BRIDGE", std::move(bridge)),
          dwgread_("ORVALINE_DWGREAD", (dir_ / "no-dwgread").string()),
          dwg2dxf_("ORVALINE_DWG2DXF", dwg2dxf ? *dwg2dxf : (dir_ / "no-dwg2dxf").string()) {
        // TMPDIR already names this folder, but it has to exist before an import can make its
        // working folders in it, and leftovers() would throw while iterating a folder that is not
        // there.
        fs::create_directories(dir_ / "tmp");
    }

    const TempDir& dir() const { return dir_; }

    // A real drawing copied in (the probe reads the file's own bytes).
    fs::path drawing(const std::string& sample = "2018_Line", const std::string& as = "plan.dwg") const {
        const fs::path p = dir_ / as;
        fs::copy_file(kSamples / (sample + ".dwg"), p, fs::copy_options::overwrite_existing);
        // copy_file carries the permission bits of the sample over, so a read-only sample would
        // give a read-only copy. Owner read and write let a later call overwrite the copy, as
        // happens when a test calls drawing() once per case in the same scene.
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
        return p;
    }

    // The import's working folders, which must all be gone after every import.
    std::vector<std::string> leftovers() const {
        // Looks only at the top level of the private TMPDIR and keeps the names that begin with
        // either of the two working folder prefixes, so other entries there do not count. The
        // result holds names, not paths, and is empty after a tidy import.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_ / "tmp")) {
            const std::string name = e.path().filename().string();
            if (name.rfind("OrvalineDwg-", 0) == 0 || name.rfind("orvaline-dwg-", 0) == 0) out.push_back(name);
        }
        return out;
    }

private:
    // Declared before the overrides because their initialisers use its path. Destruction runs the
    // other way round, so the overrides go before the folder they point into.
    TempDir dir_{"orv-dwg-import"};
    EnvOverride tmpdir_, bridge_, dwgread_, dwg2dxf_;
};

// A small stage: two layers, an XREF definition, a clipped INSERT of it, a viewport without paper width.
DwgStagingDocument sampleStage() {
    // The positions in the vectors matter to the callers: entities[1] is the INSERT that several
    // tests alter, blocks[0] is SITE, and the block tree line of the semantic store names both by
    // index.
    DwgStagingDocument s;
    s.sourceId = 0x5eed;
    DwgStagedLayer walls;
    walls.name = "Walls";
    s.layers = {DwgStagedLayer{}, walls};
    DwgStagedBlock site;
    site.name = "SITE";
    site.handle = "2F";
    site.isXref = true;
    site.isOverlay = true;
    site.xrefPath = "site.dwg";
    s.blocks = {site};
    DwgStagedEntity line;
    line.endPoint = {10, 0};
    line.handle = "30";
    DwgStagedEntity place;
    place.type = dwg_staged::kInsert;
    // An index into blocks, so 0 means SITE. The block has no entities of its own, which leaves
    // the line from 0,0 to 10,0 as the whole drawn extent.
    place.block = 0;
    place.handle = "31";
    place.clip.state = 1;
    place.clip.points = {{0, 0}, {5, 0}, {5, 5}, {0, 5}};
    DwgStagedEntity viewport;
    viewport.type = dwg_staged::kViewport;
    viewport.handle = "32";
    // The paper height and view height are set while the width keeps its default. That is enough
    // for the import to reject the viewport with a metadata warning and still accept the rest of
    // the stage.
    viewport.height = 10;
    viewport.viewHeight = 10;
    s.entities = {line, place, viewport};
    return s;
}

// Encodes the stage and writes it over whatever the file held, then returns the path so that the
// call can sit inside an EnvOverride argument. The stream is a temporary destroyed at the end of
// its statement, so the bytes are flushed and the file closed before a bridge process can read it.
fs::path writeStage(const fs::path& file, const DwgStagingDocument& stage) {
    const std::vector<unsigned char> bytes = staging_test::encode(stage);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// What one import gave back, kept together so that a test can check the result, the error text and
// the report after the call. The error starts empty, so an empty error after success shows that
// nothing was written to it.
struct Outcome {
    bool ok = false;
    std::string error;
    DwgValidationReport report;
};

// Imports into a document holding one line with its drafting aids changed; checks the document is untouched
// on failure.
Outcome importInto(Document& doc, const fs::path& source, DwgImportOptions options = {}) {
    Outcome o;
    // Put in before the call so that a report the import did not reset gives itself away: the
    // refusal test expects no warnings at all, even when the import stops at the file name.
    o.report.warnings.push_back("stale");
    o.ok = DwgImport::importFile(doc, source, options, &o.report, &o.error);
    return o;
}

// The values differ from what a successful import leaves behind, so both outcomes can be told
// apart. The converter test expects mask 5, ortho, 30 and 7 to survive an import, while snapMaster
// goes from true to false and the line from 0,0 to 1,1 is replaced.
Document heldDrawing() {
    Document d;
    d.geometry.addLine({0, 0}, {1, 1}, EntityStyle{});
    d.objectSnapMask = 5;
    d.ortho = true;
    d.polarIncrement = 30;
    d.snapSpacing = 7;
    return d;
}

// One live entity shows that the held line was neither dropped nor joined by imported ones.
// snapMaster is switched off by a successful converter import, so finding it still true shows that
// this step never reached the document.
void expectUntouched(const Document& d) {
    EXPECT_EQ(d.geometry.liveCount(), 1u);
    EXPECT_TRUE(d.snapMaster);
    EXPECT_EQ(d.objectSnapMask, 5u);
}

// Sources that fail on their extension or file type are refused alike on both roads, with the same
// text. The report must still name the source and the road that would have been taken, so both are
// filled in before the refusal.
TEST(DwgImportFile, RefusalsBeforeAnyDecoderRuns) {
    ImportScene scene(std::nullopt);
    const fs::path dxf = scene.dir().file("plan.dxf", "0\nEOF\n");
    // The content begins like a drawing but the name has no extension, so this refusal rests on
    // the name and not on the bytes.
    const fs::path bare = scene.dir().file("plan", "AC1015");
    // Opening a FIFO for reading blocks until a writer appears, and none does here. The import has
    // to decide from the file type before it opens the source, or the test would hang.
    const fs::path fifo = scene.dir() / "pipe.dwg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(scene.dir() / "folder.dwg");
    struct Case {
        fs::path source;
        const char* message;
    } cases[] = {
        {dxf, "DwgImport::importFile requires a .dwg source"},
        {bare, "DwgImport::importFile requires a .dwg source"},
        {fifo, "DWG source is not a regular file"},
        {scene.dir() / "folder.dwg", "DWG source is not a regular file"},
        {scene.dir() / "missing.dwg", "DWG source is not a regular file"},
    };
    // Both roads: the bridge beside the tests' programs, and the converter alone.
    for (const bool bridge : {true, false}) {
        // With no bridge at the chosen path the import falls back to the converter, which is why
        // the expected backendKind below changes with this flag. Both overrides last for one pass
        // of the loop and sit on top of those made by the scene.
        EnvOverride chosen("ORVALINE_DWG_BRIDGE", bridge ? std::string(kFakeBridge) : (scene.dir() / "none").string());
        EnvOverride converter("ORVALINE_DWG2DXF", std::string(ORV_DWG2DXF));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.source.filename().string() + (bridge ? " bridge" : " converter"));
            Document d = heldDrawing();
            const auto start = std::chrono::steady_clock::now();
            const Outcome o = importInto(d, c.source);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(o.error, c.message);
            EXPECT_EQ(o.report.source, c.source);
            EXPECT_EQ(o.report.backendKind, bridge ? DwgBackend::NativePipeline : DwgBackend::LibreDwg2Dxf);
            EXPECT_TRUE(o.report.warnings.empty());
            expectUntouched(d);
        }
    }
    EXPECT_TRUE(scene.leftovers().empty());
}

// Runs the import with the fake bridge, whose behaviour is chosen by ORV_FAKE_BRIDGE_MODE and
// whose output is the file in ORV_FAKE_STAGE. Each case must give its exact text, keep the held
// document and clear the working folders, whether the refusal comes from the bridge process, the
// staging reader or the checks on the block graph.
TEST(DwgImportFile, BridgeRoadRefusalsLeaveNothingBehind) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ImportScene scene{std::string(kFakeBridge)};
    const fs::path good = writeStage(scene.dir() / "good.ovdwg", sampleStage());
    std::vector<unsigned char> damaged = staging_test::encode(sampleStage());
    // Flips one bit of the last byte and leaves the length and the header as they were, so the
    // file still has its proper shape and is turned down by the checksum.
    damaged.back() ^= 0x40;
    const fs::path hostile = scene.dir().file("hostile.ovdwg", std::string(damaged.begin(), damaged.end()));
    const fs::path source = scene.drawing();
    DwgStagingDocument cyclic = sampleStage();
    cyclic.entities[1].ownerBlock = 0;  // SITE holds an INSERT of itself
    const fs::path cycle = writeStage(scene.dir() / "cycle.ovdwg", cyclic);
    DwgStagingDocument astray = sampleStage();
    astray.entities[1].block = 9;  // the reader refuses a target past the definitions
    const fs::path badTarget = writeStage(scene.dir() / "astray.ovdwg", astray);
    // A few kilobytes whose expansion places 2^40 instances, and one INSERT of 10^10 cells.
    const fs::path fanOut = writeStage(scene.dir() / "fan-out.ovdwg", staging_test::fanOut(40, 2));
    DwgStagingDocument array = sampleStage();
    // The INSERT keeps block 0 as its target, and only its grid grows: 100000 columns times 100000
    // rows is 10^10 cells. The budget has to be checked by multiplying, since walking the cells to
    // count them would take the very work it is there to prevent.
    array.entities[1].columns = array.entities[1].rows = 100000;
    const fs::path bigArray = writeStage(scene.dir() / "array.ovdwg", array);
    // The modes fail, mismatch and raw are paired with the intact stage, so those refusals come
    // from what the bridge does. The rows with mode stage hand back the given file as it is, so
    // there the refusal comes from its content.
    struct Case {
        const char* mode;
        fs::path stage;
        std::string message;
    } cases[] = {
        {"stage", fanOut, kDwgBlockExpansionBudgetMessage},
        {"stage", bigArray, kDwgBlockExpansionBudgetMessage},
        {"fail", good, "Linux DWG decoder failed (exit=1); LibreDWG could not read the DWG (error 3)"},
        {"mismatch", good, "DWG staging request ID mismatch"},
        {"stage", hostile, "DWG staging CRC mismatch"},
        {"raw", good, "DWG staging request ID mismatch"},
        {"stage", cycle, "DWG semantic block graph contains a cycle"},
        {"stage", badTarget, "invalid DWG staging file"},
    };
    DwgImportOptions options;
    options.parallelDecode = false;
    options.reportPath = scene.dir() / "report.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.stage.filename().string());
        EnvOverride mode("ORV_FAKE_BRIDGE_MODE", std::string(c.mode));
        EnvOverride stage("ORV_FAKE_STAGE", c.stage.string());
        // Written anew for each case so that the check on existence means something: apart from
        // the bridge failure, every case expects this old report to be gone, so a stale result
        // cannot be taken for that of the failed import.
        std::ofstream(options.reportPath) << "old";
        Document d = heldDrawing();
        const Outcome o = importInto(d, source, options);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, c.message);
        EXPECT_FALSE(o.report.passed);
        EXPECT_EQ(o.report.backend, "Orvaline Native DWG Pipeline (LibreDWG decoder, node bridge)");
        EXPECT_GT(o.report.nativeFileBytes, 0u);
        // rfind with position 0 tests for a prefix without searching further. The first check
        // comes from the probe of the drawing itself, so it is a PASS even though the import as a
        // whole fails later.
        EXPECT_EQ(o.report.checks.front().rfind("PASS: native DWG envelope/scheduler authority AC1032 / ", 0), 0u);
        expectUntouched(d);
        EXPECT_TRUE(scene.leftovers().empty());
        // Only a bridge failure writes the JSON report; every other failure leaves none.
        const bool bridgeFailed = std::string(c.mode) == "fail";
        EXPECT_EQ(fs::exists(options.reportPath), bridgeFailed);
        if (bridgeFailed) {
            // The bridge failure is the last warning and repeats the error text after a fixed
            // prefix. The JSON on disk must say that the import did not pass, which also proves
            // that the old content was replaced.
            EXPECT_EQ(o.report.warnings.back(), "bridge_failure: " + c.message);
            EXPECT_NE(testing::readWhole(options.reportPath).find("\"passed\": false"), std::string::npos);
        }
    }
}

// A chain of blocks deeper than the drawing is drawn imports with a word that says so; one it draws whole
// imports without. A dimension whose picture block fans out is refused as an INSERT that does is.
TEST(DwgImportFile, NestingPastWhatIsDrawnIsNamedAndAFanningDimensionIsRefused) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ImportScene scene{std::string(kFakeBridge)};
    const fs::path source = scene.drawing();
    EnvOverride mode("ORV_FAKE_BRIDGE_MODE", std::string("stage"));
    DwgImportOptions options;
    options.parallelDecode = false;
    const std::string word = "Blocks nested 65 levels deep: content deeper than 64 levels is not drawn";
    // The two values stand on either side of the limit: 64 levels give no nesting warning, 65 give
    // exactly one. fanOut with a width of 1 places a single instance per level, so depth is tested
    // without touching the expansion budget.
    for (const int levels : {64, 65}) {
        SCOPED_TRACE(levels);
        EnvOverride stage("ORV_FAKE_STAGE",
                          writeStage(scene.dir() / "chain.ovdwg", staging_test::fanOut(levels, 1)).string());
        Document d;
        const Outcome o = importInto(d, source, options);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(countContaining(o.report.warnings, "Blocks nested"), levels == 65 ? 1u : 0u);
        EXPECT_EQ(has(o.report.warnings, word), levels == 65);
    }
    // As fanOut(40, 2) places 2^40 instances, 30 levels of 10 place 10^30, more than a 64-bit
    // count can hold. A total that wrapped round could look small, so the budget has to stop
    // before it overflows.
    DwgStagingDocument fan = staging_test::fanOut(30, 10);
    // Turns the last entity into a dimension, so the expansion is reached through the dimension
    // and not through an INSERT at the top level.
    fan.entities.back().dimension = DwgStagedDimension{0, {0, 0}, {40, 0}, {0, 10}};
    EnvOverride stage("ORV_FAKE_STAGE", writeStage(scene.dir() / "fan.ovdwg", fan).string());
    Document d = heldDrawing();
    const Outcome o = importInto(d, source, options);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, kDwgBlockExpansionBudgetMessage);
    expectUntouched(d);
    EXPECT_TRUE(scene.leftovers().empty());
}

// Follows one accepted stage through the whole bridge road: the store that replaces the held
// drawing, the counts in the report, the complete warning list in order, the closing checks, the
// progress steps and the arguments the bridge was started with.
TEST(DwgImportFile, BridgeRoadKeepsTheStageAsASemanticStore) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ImportScene scene{std::string(kFakeBridge)};
    EnvOverride stage("ORV_FAKE_STAGE", writeStage(scene.dir() / "good.ovdwg", sampleStage()).string());
    const fs::path log = scene.dir() / "bridge.log";
    EnvOverride logged("ORV_FAKE_LOG", log.string());
    // The header says 10 objects found and 7 normalized, which leaves 3 omitted; the words after
    // the numbers are ignored.
    std::string coverage = "10 7 trailing words\n";
    // Builds 40 lines of which the one at index 3 is empty, so 39 carry the kind PROXY. That is
    // more than the number of lines the reader lists, which lets the test tell the listed lines
    // from the count over all of them.
    for (int i = 0; i < 40; ++i) coverage += (i == 3 ? std::string() : "HANDLE" + std::to_string(i) + " PROXY") + "\n";
    EnvOverride covered("ORV_FAKE_COVERAGE", coverage);
    std::vector<DwgImportProgress> progress;
    std::vector<std::string> phases;
    DwgImportOptions options;
    // Both vectors grow by one on each call, so the index of a message in phases is also the index
    // of its step in progress. They are captured by reference and have to outlive the import.
    options.progress = [&](const DwgImportProgress& p) {
        progress.push_back(p);
        phases.push_back(p.message);
    };
    Document d = heldDrawing();
    Outcome o;
    // importInto starts with an empty error and could not show this, so importFile is called
    // directly: a successful import leaves the caller's error text as it was. The upper-case name
    // also shows that the extension is compared without regard to case.
    o.error = "untouched";
    o.ok = DwgImport::importFile(d, scene.drawing("2018_Line", "PLAN.DWG"), options, &o.report, &o.error);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.error, "untouched");
    // The drawing is replaced by the import: no native geometry, the staged graph kept as a store.
    EXPECT_EQ(d.geometry.liveCount(), 0u);
    ASSERT_TRUE(d.semanticStore);
    // Three entities are staged but only the line becomes a root, because SITE has nothing in it
    // to place and the viewport is rejected.
    EXPECT_EQ(d.semanticStore->rootCount(), 1u);
    EXPECT_EQ(d.semanticStore->worldBounds(), (Aabb2{0, 0, 10, 0}));
    const std::vector<std::string> tree = d.semanticStore->blockTreeLines();
    // The numbers are positions in the stage: @1 is the INSERT at entities[1] and #0 is SITE at
    // blocks[0]. The handle comes from the staged entity.
    EXPECT_EQ(tree.back(), "  INSERT @1 -> DEF #0 SITE [XREF] handle=31");
    const DwgValidationReport& r = o.report;
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(r.entities, 3u);
    EXPECT_EQ(r.nativeSignature, "AC1032");
    EXPECT_EQ(r.nativeReleaseYear, 2018u);
    EXPECT_GT(r.totalImportMs, 0.0);
    EXPECT_GT(r.bridgeMs, 0.0);
    // This is the shortfall from the coverage header, 10 minus 7. It merely happens to equal the
    // number of staged entities.
    EXPECT_EQ(r.unsupportedGeometricEntities, 3u);
    EXPECT_EQ(r.stagedXrefDefinitions, 1u);
    EXPECT_EQ(r.stagedOverlayDefinitions, 1u);
    EXPECT_EQ(r.stagedInsertEntities, 1u);
    EXPECT_EQ(r.xclipInstances, 1u);
    EXPECT_EQ(r.xclipVertices, 4u);
    // Counts the clipped INSERT once more because its target is an XREF definition, so one
    // placement raises the clip, vertex and XREF counts together.
    EXPECT_EQ(r.xclipXrefInstances, 1u);
    EXPECT_EQ(r.xrefsDiscovered, 1u);
    EXPECT_EQ(r.gpuSceneMode, "full");
    EXPECT_EQ(r.semanticRootIndexBackend, "OrvaDB");
    EXPECT_GT(r.semanticRootIndexRows, 0u);
    EXPECT_EQ(r.semanticOrvaDbShards, 1u);
    EXPECT_TRUE(r.semanticSpatialCodecPacked);
    EXPECT_EQ(r.semanticSpatialCodecRecords, 1u);
    // The packed form takes 64 bytes per record and 64 more, so one record gives 64 * (1 + 1) =
    // 128. The test on real dynamic blocks checks the same formula with its own record count.
    EXPECT_EQ(r.semanticSpatialCodecBytes, 128u);
    EXPECT_EQ(r.bounds, (Aabb2{0, 0, 10, 0}));
    EXPECT_EQ(r.denseFitBounds, (Aabb2{0, 0, 10, 0}));
    // The full and the dense bounds are the same box here, so the quotient of their longer sides
    // is 10 / 10.
    EXPECT_EQ(r.boundsInflationRatio, 1.0);
    // The whole vector is compared at the end, so the order of the entries is part of the check:
    // coverage first, then metadata and XREF lines, then the index, scene and timing lines. A new
    // warning in the import has to be added here at its proper place.
    std::vector<std::string> expected = {
        "DWG bridge partial entity coverage: 7/10 normalized; 3 omitted (see "
        "per-handle diagnostics below)"};
    // 32 lines read, the empty fourth one skipped.
    for (int i = 0; i < 32; ++i)
        if (i != 3) expected.push_back("DWG object: HANDLE" + std::to_string(i) + " PROXY");
    // and every kind named with its count over all 39 lines.
    expected.push_back("DWG objects left out: 39 PROXY");
    expected.push_back("DWG metadata: VIEWPORT 32 rejected: layout viewport has invalid paper window");
    expected.push_back("XREF resolution is not available in this build: SITE");
    // The packed roots are read back from the cache file when an earlier run left it.
    expected.push_back("semantic_root_index backend=OrvaDB rows=" + std::to_string(r.semanticRootIndexRows) +
                       " db_cache=0/0 wendrell64=1r/128B" +
                       (r.semanticSpatialCodecFileReuses != 0 ? "[reuse]" : "[cold]"));
    expected.push_back(
        "direct_dwg_full_materialize=0; semantic_lru_cache=1; analytic_arc_circle=1; dual_lane_cold_merge=1; "
        "gpu_scene_mode=full; gpu_scene_backend=CPU/fallback; cpu_leaves=0; gpu_leaves=1");
    // The times differ from run to run, so the line is rebuilt from the report's own numbers. It
    // must use the same %f format and the same order of fields as the import, or the text
    // comparison fails although the values agree.
    char phaseTimes[320];
    std::snprintf(phaseTimes, sizeof phaseTimes, "import_phase_ms bridge=%f staging=%f semantic=%f gpu=%f total=%f",
                  r.bridgeMs, r.stagingReadMs, r.semanticIndexMs, r.gpuSceneCompileMs, r.totalImportMs);
    expected.push_back(phaseTimes);
    EXPECT_EQ(r.warnings, expected);
    EXPECT_GT(r.semanticIndexMs, 0.0);
    EXPECT_GT(r.gpuSceneCompileMs, 0.0);
    // The closing checks in their order, after the probe's; the XREF status line among them.
    const std::vector<std::string> closing = {
        "PASS: XCLIP stored as per-INSERT metadata; source geometry remains intact (1 clipped INSERTs)",
        "PASS: SemanticDB preserved every staged INSERT and XCLIP metadata row",
        "PASS: LibreDWG bridge direct-read staging validated",
        "PASS: DWG semantic store indexed without full GeometryStore materialization",
        "PASS: BLOCK/INSERT/HATCH records remain grouped; viewport cache is lazy",
        r.xrefCheckLine(),
        "PASS: semantic leaves receive one disjoint CPU/GPU work-lane owner; shared visibility/INSERT traversal is "
        "computed once",
        "PASS: GPU-lane DWG prototypes/instances compiled into a bounded full-resident scene cache with Morton/BVH "
        "metadata"};
    // Guards the next statement, which steps back from the end by the size of closing; with fewer
    // checks than that the iterator would fall before the beginning. Only the tail is compared,
    // since the entries of the probe come first.
    ASSERT_GE(r.checks.size(), closing.size());
    EXPECT_EQ(std::vector<std::string>(r.checks.end() - static_cast<std::ptrdiff_t>(closing.size()), r.checks.end()),
              closing);
    EXPECT_EQ(countContaining(r.checks, ": Xref resolution/load status "), 1u);
    EXPECT_EQ(phases.front(), "Native DWG probe + PhasePi schedule");
    // The store is indexed after the stage checks and reports its own progress.
    const auto indexing = std::find(phases.begin(), phases.end(), "Indexing DWG semantic store (no full materialize)");
    // The iterator is used as an index and dereferenced through progress just below, so the test
    // has to stop here if the message was never reported.
    ASSERT_NE(indexing, phases.end());
    const DwgImportProgress& step = progress[static_cast<std::size_t>(indexing - phases.begin())];
    EXPECT_EQ(step.phase, DwgImportProgress::Phase::Materialize);
    EXPECT_EQ(step.done, 3u);
    EXPECT_EQ(step.total, 4u);
    EXPECT_EQ(step.fraction, 0.66);
    EXPECT_LT(indexing, std::find(phases.begin(), phases.end(), "C++ DWG semantic: semantic-ready"));
    EXPECT_EQ(phases.back(), "Native DWG pipeline import complete");
    EXPECT_EQ(progress.back().phase, DwgImportProgress::Phase::Done);
    EXPECT_EQ(progress.back().fraction, 1.0);
    // The bridge got the drawing, a staging file in a private folder and this import's request id.
    const std::string args = testing::readWhole(log);
    EXPECT_NE(args.find("--input " + (scene.dir() / "PLAN.DWG").string() + " --output "), std::string::npos);
    EXPECT_NE(args.find("/OrvalineDwg-"), std::string::npos);
    EXPECT_NE(args.find("/document.ovdwg --request "), std::string::npos);
    EXPECT_TRUE(scene.leftovers().empty());
}

// A million leaves (nested arrays) staged by the tests' own writer come in through the same road as a store
// of a few hundred entities: measured, never expanded.
TEST(DwgImportFile, MillionLeafStagingStaysCompact) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ImportScene scene{std::string(kFakeBridge)};
    // Two arrays of 10 by 10, one inside the other, over a cell of 100 lines: 100 * 100 * 100 =
    // 1000000 leaves, the number the warning below must show.
    const DwgStagingDocument big = staging_test::nestedArrays(100, 10, 10);
    EnvOverride stage("ORV_FAKE_STAGE", writeStage(scene.dir() / "big.ovdwg", big).string());
    Document d;
    const Outcome o = importInto(d, scene.drawing());
    ASSERT_TRUE(o.ok) << o.error;
    // The conditional keeps a null store from being dereferenced, since the assertion that the
    // store exists comes further down.
    EXPECT_EQ(d.semanticStore ? d.semanticStore->rootCount() : 0u, 1u);
    EXPECT_EQ(countContaining(o.report.warnings, "; cpu_leaves=0; gpu_leaves=1000000"), 1u);
    // Above the eager limit the packed scene waits for the first frames.
    EXPECT_EQ(o.report.gpuSceneMode, "deferred");
    EXPECT_FALSE(d.packedScene);
    EXPECT_EQ(d.geometry.liveCount(), 0u);
    ASSERT_TRUE(d.semanticStore);
    EXPECT_EQ(d.semanticStore->worldBounds(), (Aabb2{0, 0, 99.5, 99.99}));
    // One cell of the inner array: 100 lines, one instance key.
    std::uint64_t leaves = 0;
    d.semanticStore->visitVisible(
        {0.1, 0.1, 0.4, 0.4}, [&](const DwgSemanticLeafView&) { ++leaves; }, 0);
    EXPECT_EQ(leaves, 31u);
}

// The packed scene is compiled during the import up to eagerGpuSceneLimit GPU-lane leaves, deferred above it
// and when the limit is 0; the import's warning line names the mode and the leaf counts.
TEST(DwgImportFile, PackedSceneWithinTheEagerLimit) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ImportScene scene{std::string(kFakeBridge)};
    // Five lines in a cell, placed by a 2 by 3 array inside another 2 by 3 array: 5 * 6 * 6 = 180
    // leaves. The limits below are chosen around that number.
    EnvOverride stage("ORV_FAKE_STAGE",
                      writeStage(scene.dir() / "arrays.ovdwg", staging_test::nestedArrays(5, 2, 3)).string());
    // The limit is inclusive: 180 leaves under a limit of 180 are compiled at once, and under 179
    // they are deferred. A limit of 0 means always defer and not unlimited.
    const struct {
        std::uint64_t limit;
        const char* mode;
        const char* warning;
    } cases[] = {
        {180, "full", "gpu_scene_mode=full; gpu_scene_backend=CPU/fallback; cpu_leaves=0; gpu_leaves=180"},
        {250000, "full", "gpu_scene_mode=full; gpu_scene_backend=CPU/fallback; cpu_leaves=0; gpu_leaves=180"},
        {179, "deferred",
         "gpu_scene_mode=deferred; gpu_scene_backend=background warm-up; cpu_leaves=0; gpu_leaves=180"},
        {0, "deferred", "gpu_scene_mode=deferred; gpu_scene_backend=background warm-up; cpu_leaves=0; gpu_leaves=180"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        DwgImportOptions options;
        options.eagerGpuSceneLimit = c.limit;
        Document d;
        const Outcome o = importInto(d, scene.drawing(), options);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.report.gpuSceneMode, c.mode);
        // The fixed text in front ties the mode and the leaf counts to the one long summary line,
        // so a match in some other warning does not count.
        EXPECT_EQ(countContaining(o.report.warnings, std::string("dual_lane_cold_merge=1; ") + c.warning), 1u);
        if (std::string(c.mode) == "full") {
            ASSERT_TRUE(d.packedScene);
            // Instances count every placement, 180 of them, while prototypes count distinct
            // geometry, the 5 lines of the cell. Equal numbers would mean that the arrays had been
            // expanded into separate copies.
            EXPECT_EQ(d.packedScene->instanceCount, 180u);
            EXPECT_EQ(o.report.gpuSceneInstances, 180u);
            EXPECT_EQ(o.report.gpuScenePrototypes, 5u);  // each line of the cell once
            EXPECT_TRUE(has(o.report.checks,
                            "PASS: GPU-lane DWG prototypes/instances compiled into a bounded "
                            "full-resident scene cache with Morton/BVH metadata"));
        } else {
            // A deferred scene is a null pointer on the document. The disabled scene in the test
            // on clipped placements differs: there the object exists but holds no instances.
            EXPECT_FALSE(d.packedScene);
            EXPECT_TRUE(has(o.report.checks,
                            "PASS: large-DWG fast-open deferred full GPU scene compilation until "
                            "after semantic document commit"));
        }
    }
}

// A line under a chain of clipped placements: up to eight active clips pack into the scene's clip program;
// a ninth disables the scene without expanding the drawing.
TEST(DwgImportFile, PackedSceneOfClippedPlacements) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    // Builds the stage from the inside out. For a depth of 3, the line lies in block 0, an INSERT
    // of block 0 lies in block 1, an INSERT of block 1 lies in block 2, and an INSERT of block 2
    // stands at the top level. Each of the 3 INSERTs carries its own clip, so the line ends up
    // under 3 active clips.
    const auto chain = [](int depth) {
        DwgStagingDocument d;
        d.sourceId = 0xc119;
        d.layers.emplace_back();
        d.blocks.resize(static_cast<std::size_t>(depth));
        DwgStagedEntity line;
        line.ownerBlock = 0;
        // The line lies well inside the square from 0,0 to 10,10 that every level clips to, so no
        // clip removes it and a compiled scene holds exactly one instance.
        line.point = {1, 1};
        line.endPoint = {2, 1};
        d.entities.push_back(line);
        for (int level = 1; level <= depth; ++level) {
            d.blocks[static_cast<std::size_t>(level - 1)].name = "B" + std::to_string(level);
            DwgStagedEntity place;
            place.type = dwg_staged::kInsert;
            // An owner of -1 puts the entity at the top level of the drawing. Only the last INSERT
            // gets it, otherwise the inner blocks would be placed a second time with fewer clips.
            place.ownerBlock = level == depth ? -1 : level;
            place.block = level - 1;
            place.clip.state = 1;
            place.clip.points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
            d.entities.push_back(place);
        }
        return d;
    };
    const struct {
        int depth;
        const char* mode;
    } cases[] = {{1, "full"}, {8, "full"}, {9, "disabled"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        ImportScene scene{std::string(kFakeBridge)};
        EnvOverride stage("ORV_FAKE_STAGE", writeStage(scene.dir() / "clipped.ovdwg", chain(c.depth)).string());
        Document d;
        const Outcome o = importInto(d, scene.drawing());
        ASSERT_TRUE(o.ok) << o.error;
        // Counts clipped INSERTs as staged, one per level, and does so even at depth 9 where the
        // packed scene is disabled. The store therefore keeps the clips that the scene could not
        // take.
        EXPECT_EQ(o.report.xclipInstances, static_cast<std::uint64_t>(c.depth));
        EXPECT_TRUE(has(o.report.checks, "PASS: XCLIP stored as per-INSERT metadata; source geometry remains intact (" +
                                             std::to_string(c.depth) + " clipped INSERTs)"));
        EXPECT_TRUE(has(o.report.checks, "PASS: SemanticDB preserved every staged INSERT and XCLIP metadata row"));
        EXPECT_EQ(o.report.gpuSceneMode, c.mode);
        // A disabled scene still leaves an object behind, but with no instances: one for depths 1
        // and 8, none for depth 9.
        ASSERT_TRUE(d.packedScene);
        EXPECT_EQ(d.packedScene->instances.size(), std::string(c.mode) == "full" ? 1u : 0u);
        EXPECT_EQ(countContaining(o.report.warnings, std::string("gpu_scene_mode=") + c.mode + ";"), 1u);
        ASSERT_TRUE(d.semanticStore);  // never expanded
        EXPECT_EQ(d.geometry.liveCount(), 0u);
    }
}

// Stages whose shape the closing lines describe: a far stray widens the full extents past four times the
// dense fit; a drawing without top-level objects is accepted as such; anonymous variants of dynamic blocks
// are counted by how they map.
TEST(DwgImportFile, ExtentsEmptyDrawingsAndDynamicVariants) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    DwgStagingDocument stray;
    stray.sourceId = 0x57a7;
    stray.layers.emplace_back();
    // The lines together cover x from 0 to 9.995 and y from 0 to 1. The single point added
    // afterwards at 10000,10000 stretches the full box to about 1000 times that width, far past
    // the factor of four, while 1 entity in 1001 is too little to move the dense fit.
    for (int i = 0; i < 1000; ++i) {
        DwgStagedEntity& line = stray.entities.emplace_back();
        line.point = {i * 0.01, 0};
        line.endPoint = {i * 0.01 + 0.005, 1};
    }
    DwgStagedEntity& far = stray.entities.emplace_back();
    far.type = dwg_staged::kPoint;
    far.point = {1e4, 1e4};

    DwgStagingDocument blank;
    blank.sourceId = 0xb1a2;
    blank.layers.emplace_back();
    // A definition that nothing places. The drawing has a block but no entity, so the store ends
    // up with no roots and the import still has to succeed.
    blank.blocks.emplace_back().name = "UNUSED";

    DwgStagingDocument dynamic;
    dynamic.sourceId = 0xd12a;
    dynamic.layers.emplace_back();
    // The order fixes the indices used below: DOOR is 0, WINDOW is 1, and *U1 to *U5 are 2 to 6.
    // Of the five anonymous names only *U1 maps cleanly. *U2 names no source, *U3 has two that
    // disagree, and *U4 and *U5 form a ring, which gives mapped 1, unresolved 4, one conflict and
    // two cyclic edges.
    for (const char* name : {"DOOR", "WINDOW", "*U1", "*U2", "*U3", "*U4", "*U5"})
        dynamic.blocks.emplace_back().name = name;
    dynamic.blocks[2].dynamicSource = 0;  // *U1 comes from DOOR
    dynamic.blocks[4].dynamicSource = 0;  // *U3 from DOOR by its definition, from WINDOW by its INSERT
    dynamic.blocks[5].dynamicSource = 6;  // *U4 and *U5 name each other
    dynamic.blocks[6].dynamicSource = 5;
    // Each reference returned by emplace_back is used up before the next emplace_back, which may
    // move the vector's elements and leave the earlier reference dangling.
    DwgStagedEntity& door = dynamic.entities.emplace_back();
    door.ownerBlock = 0;
    door.endPoint = {1, 0};
    DwgStagedEntity& variant = dynamic.entities.emplace_back();
    variant.type = dwg_staged::kInsert;
    variant.block = 4;
    // The INSERT of *U3 names block 1, WINDOW, while the definition of *U3 names block 0, DOOR.
    // The two sources disagree, so the variant is counted as conflicting and stays unresolved.
    variant.dynamicRootBlock = 1;
    DwgStagedEntity& placed = dynamic.entities.emplace_back();
    placed.type = dwg_staged::kInsert;
    // Places DOOR, which holds the only line of this stage. Without it the drawing would have no
    // root and would fall under the rule for empty drawings.
    placed.block = 0;
    placed.point = {5, 5};

    const std::string inflated = "DWG full bounds inflated versus dense interactive fit by ";
    const std::string zeroRoots =
        "PASS: zero host semantic roots accepted; XREF/paper-space/blank DWG domains remain valid";
    const std::string outliers =
        "PASS: remote DWG extent outliers remain authoritative but do not dominate interactive Zoom Extents";
    // The stage is held by reference, so the three documents above must outlive the table. A null
    // dynamicLine means that no line about dynamic blocks may appear at all, as the stages without
    // anonymous names expect.
    struct Case {
        const char* what;
        const DwgStagingDocument& stage;
        bool inflation, empty;
        const char* dynamicLine;
    } cases[] = {
        {"a far stray", stray, true, false, nullptr},
        {"nothing placed", blank, false, true, nullptr},
        {"dynamic variants", dynamic, false, false,
         "dynamic_anonymous_blocks mapped=1/5 unresolved=4 conflicting_roots=1 cyclic_edges=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportScene scene{std::string(kFakeBridge)};
        EnvOverride stage("ORV_FAKE_STAGE", writeStage(scene.dir() / "s.ovdwg", c.stage).string());
        Document d;
        const Outcome o = importInto(d, scene.drawing());
        ASSERT_TRUE(o.ok) << o.error;
        const DwgValidationReport& r = o.report;
        EXPECT_TRUE(r.passed);
        ASSERT_TRUE(d.semanticStore);
        const Aabb2 full = d.semanticStore->worldBounds();
        // The fraction has to be the one the import uses for its own dense fit, since the report's
        // box is compared with this one for exact equality below.
        const Aabb2 dense = d.semanticStore->denseBounds(0.985);
        EXPECT_EQ(r.entities, c.stage.entities.size());
        EXPECT_EQ(countContaining(r.checks, zeroRoots), c.empty ? 1u : 0u);
        EXPECT_EQ(d.semanticStore->rootCount() == 0, c.empty);
        EXPECT_EQ(countContaining(r.warnings, "dynamic_anonymous_blocks "), c.dynamicLine ? 1u : 0u);
        if (c.dynamicLine) {
            EXPECT_TRUE(has(r.warnings, c.dynamicLine));
        }
        if (c.empty) {
            EXPECT_TRUE(r.bounds.empty());
            EXPECT_TRUE(r.denseFitBounds.empty());
            EXPECT_EQ(r.boundsInflationRatio, 1.0);
            // An empty box has no meaningful sides to divide, so the ratio checks are left out;
            // the report gives 1.0 in that case.
            continue;
        }
        EXPECT_EQ(r.bounds, full);
        EXPECT_EQ(r.denseFitBounds, dense);
        // Compares the longer side of each box and not their areas. For the stray point the full
        // side is 10000 and the dense side is below 20, so the ratio is above 500. The report
        // never goes below 1.0, which the next check allows for with max.
        const double ratio = std::max(full.maxX - full.minX, full.maxY - full.minY) /
                             std::max(dense.maxX - dense.minX, dense.maxY - dense.minY);
        EXPECT_DOUBLE_EQ(r.boundsInflationRatio, std::max(ratio, 1.0));
        EXPECT_EQ(countContaining(r.checks, outliers), c.inflation ? 1u : 0u);
        EXPECT_EQ(countContaining(r.warnings, inflated), c.inflation ? 1u : 0u);
        if (c.inflation) {
            EXPECT_EQ(full, (Aabb2{0, 0, 1e4, 1e4}));
            EXPECT_LT(dense.maxX, 20.0);
            char text[64];
            std::snprintf(text, sizeof text, "%f", ratio);
            EXPECT_TRUE(has(r.warnings, inflated + text + "x; Zoom Extents uses dense bounds"));
            // The check follows the extents, before the closing checks.
            const auto at = std::find(r.checks.begin(), r.checks.end(), outliers);
            // The iterator after the outlier check must point at an element before the next line
            // reads it, so this has to stop the test and not merely record a failure.
            ASSERT_LT(at + 1, r.checks.end());
            EXPECT_EQ(*(at + 1), "PASS: LibreDWG bridge direct-read staging validated");
        }
    }
}

// The real bridge on a drawing of dynamic blocks: every anonymous variant ezdxf reads maps to the root its
// INSERTs' representation data names, and the store holds every staged INSERT.
TEST(DwgImportFile, RealDynamicBlocksThroughTheBridge) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ImportScene scene{std::string(ORV_DWG_BRIDGE)};
    const fs::path source = scene.drawing("2018_Dynblocks", "dyn.dwg");
    Document d;
    DwgImportOptions options;
    options.snapshotSource = false;
    const Outcome o = importInto(d, source, options);
    ASSERT_TRUE(o.ok) << o.error;

    // The conversion works on a copy in a folder of its own, and its result dyn.dxf is read from
    // there, so neither the imported source nor the import's working folders are touched.
    const fs::path copy = scene.dir() / "converted" / "dyn.dwg";
    fs::create_directories(copy.parent_path());
    fs::copy_file(source, copy);
    int status = -1;
    testing::runTool({ORV_DWG2DXF, "-y", copy.string()}, testing::programEnvironment(copy.parent_path()), &status);
    ASSERT_EQ(status, 0);
    const dwgtest::EzdxfFacts ez = dwgtest::ezdxfFacts(copy.parent_path() / "dyn.dxf");
    // A set, because several INSERTs can use the same variant, whereas the import counts each
    // mapped variant once.
    std::set<std::string> variants;
    for (const std::vector<std::string>& line : ez.lines.at("dynroot")) variants.insert(line[2]);
    // Takes names that start with *U or *u and have at least one more character, so *U12 counts
    // while a bare *U or a name such as *D3 does not. This is the number after the slash in the
    // warning.
    const auto anonymous = std::count_if(ez.blocks.begin(), ez.blocks.end(), [](const std::string& name) {
        return name.size() > 2 && name[0] == '*' && (name[1] == 'U' || name[1] == 'u');
    });
    // Without this a sample that yielded no variants would compare 0 with 0 and prove nothing.
    ASSERT_GT(variants.size(), 0u);
    EXPECT_TRUE(has(o.report.warnings, "dynamic_anonymous_blocks mapped=" + std::to_string(variants.size()) + "/" +
                                           std::to_string(anonymous) +
                                           " unresolved=0 conflicting_roots=0 cyclic_edges=0"));
    EXPECT_GT(o.report.stagedInsertEntities, 0u);
    EXPECT_TRUE(has(o.report.checks, "PASS: SemanticDB preserved every staged INSERT and XCLIP metadata row"));
    const DwgValidationReport& r = o.report;
    EXPECT_TRUE(r.semanticSpatialCodecPacked);
    EXPECT_GT(r.semanticSpatialCodecRecords, 0u);
    EXPECT_EQ(r.semanticSpatialCodecBytes, 64 * (r.semanticSpatialCodecRecords + 1));
    EXPECT_TRUE(has(r.warnings, "semantic_root_index backend=OrvaDB rows=" + std::to_string(r.semanticRootIndexRows) +
                                    " db_cache=0/0 wendrell64=" + std::to_string(r.semanticSpatialCodecRecords) + "r/" +
                                    std::to_string(r.semanticSpatialCodecBytes) + "B" +
                                    (r.semanticSpatialCodecFileReuses != 0 ? "[reuse]" : "[cold]")));
    ASSERT_TRUE(d.semanticStore);
    EXPECT_EQ(o.report.bounds, d.semanticStore->worldBounds());
    EXPECT_FALSE(o.report.denseFitBounds.empty());
    EXPECT_TRUE(scene.leftovers().empty());
}

// A report file that cannot be written is said in the report the caller gets, each road with its own words.
TEST(DwgImportFile, UnwritableReportFile) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    struct Case {
        bool bridge;
        const char* prefix;
    } cases[] = {{true, "Report write: "}, {false, "Validation report: "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // The converter is available in both cases, so the bridge case also shows that a bridge
        // that was found is preferred over it.
        ImportScene scene(c.bridge ? std::optional<std::string>(kFakeBridge) : std::nullopt, std::string(ORV_DWG2DXF));
        EnvOverride stage("ORV_FAKE_STAGE", writeStage(scene.dir() / "s.ovdwg", sampleStage()).string());
        DwgImportOptions options;
        // The parent folder does not exist and the import does not create it. The drawing still
        // comes in, and the failed write becomes the last warning of the report in memory.
        options.reportPath = scene.dir() / "missing-folder" / "report.json";
        Document d;
        const Outcome o = importInto(d, scene.drawing("2000_Line"), options);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.report.backendKind, c.bridge ? DwgBackend::NativePipeline : DwgBackend::LibreDwg2Dxf);
        EXPECT_EQ(o.report.warnings.back(), std::string(c.prefix) + "cannot create DWG validation JSON");
        EXPECT_FALSE(fs::exists(options.reportPath));
    }
}

// Reads small hand-written coverage files. The first line must begin with two unsigned numbers
// separated by white space, where a tab will do and further text is ignored; if it does not,
// nothing counts and no diagnostics are kept.
TEST(DwgImportFile, CoverageFileRules) {
    TempDir dir("orv-coverage");
    const std::string longLine(2000, 'x');
    struct Case {
        const char* what;
        std::string text;
        bool counted;
        // The first number minus the second, held at zero when more was staged than found. For the
        // header "3 9" a plain unsigned subtraction would wrap round to a huge count.
        std::uint64_t omitted;
        // Empty lines are skipped and a last line without a newline still counts: the text after
        // the header of the partial case is A, an empty line and B, which gives 2.
        std::size_t lines;
    } cases[] = {
        {"full coverage", "10 10\nA\n", true, 0, 1},
        {"partial", "10\t7 more\nA\n\nB", true, 3, 2},
        {"more staged than found", "3 9\n", true, 0, 0},
        {"one number", "10\n", false, 0, 0},
        {"no separator", "10,7\n", false, 0, 0},
        {"a sign", "-1 3\n", false, 0, 0},
        {"beyond 64 bits", "99999999999999999999 1\n", false, 0, 0},
        {"empty", "", false, 0, 0},
        {"a long diagnostic is cut", "5 4\n" + longLine + "\nB\n", true, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DwgBridgeCoverage r = readDwgBridgeCoverage(dir.file("c.coverage", c.text));
        EXPECT_EQ(r.counted, c.counted);
        EXPECT_EQ(r.omitted(), c.omitted);
        EXPECT_EQ(r.diagnostics.size(), c.lines);
        // The long diagnostic has 2000 characters and is cut to at most 450, yet it stays one
        // entry, and B after it is still read.
        for (const std::string& line : r.diagnostics) EXPECT_LE(line.size(), 450u);
    }
    // Kinds are counted over every line, also those past the listed ones, in the order first met.
    std::string many = "50 10\n1A ACAD_TABLE LibreDWG does not decode it\n";
    for (int i = 0; i < 39; ++i) many += "2" + std::to_string(i) + " IMAGE entity kind not staged\n";
    many += "\nFF ACAD_TABLE LibreDWG does not decode it\nlonely\n";
    const DwgBridgeCoverage counted = readDwgBridgeCoverage(dir.file("many.coverage", many));
    EXPECT_EQ(counted.diagnostics.size(), DwgBridgeCoverage::kMaxLines);
    EXPECT_EQ(counted.kinds,
              (std::vector<std::pair<std::string, std::uint64_t>>{
                  {"ACAD_TABLE LibreDWG does not decode it", 2}, {"IMAGE entity kind not staged", 39}, {"", 1}}));
    std::string crowded = "80 0\n";
    // Five more distinct kinds than the table takes. The surplus is gathered in one last entry
    // named other with a count of 5, which is why the size is kMaxKinds + 1 and why a crowded file
    // cannot make the list grow without end.
    for (std::size_t i = 0; i < DwgBridgeCoverage::kMaxKinds + 5; ++i) crowded += "1 KIND" + std::to_string(i) + "\n";
    const DwgBridgeCoverage bounded = readDwgBridgeCoverage(dir.file("crowded.coverage", crowded));
    ASSERT_EQ(bounded.kinds.size(), DwgBridgeCoverage::kMaxKinds + 1);
    EXPECT_EQ(bounded.kinds.back(), (std::pair<std::string, std::uint64_t>{"other", 5}));

    EXPECT_FALSE(readDwgBridgeCoverage(dir / "missing").counted);
    const fs::path fifo = dir / "fifo.coverage";
    // No process writes to this FIFO, so a reader that simply opened it would wait for ever. It
    // has to be turned down by its file type, just as the missing file gives an uncounted result
    // and not an error.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(readDwgBridgeCoverage(fifo).counted);
}

// Imports a real drawing with no bridge chosen. In contrast to the bridge road the entities land
// in the document's own geometry, and the last warning tells the user what a conversion may have
// lost.
TEST(DwgImportFile, ConverterRoadImportsTheConvertedDrawing) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ImportScene scene(std::nullopt, std::string(ORV_DWG2DXF));
    DwgImportOptions options;
    options.reportPath = scene.dir() / "report.json";
    Document d = heldDrawing();
    const fs::path source = scene.drawing("2000_Line", "line.DWG");
    const Outcome o = importInto(d, source, options);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_TRUE(o.error.empty());
    const DwgValidationReport& r = o.report;
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(r.backendKind, DwgBackend::LibreDwg2Dxf);
    EXPECT_EQ(r.backend, "Linux LibreDWG / DXF compatibility import");
    EXPECT_EQ(r.source, source);
    // The converted file takes its stem from the drawing, and its extension is .dxf whatever the
    // case of the source extension.
    EXPECT_EQ(r.canonicalDxf.filename(), "line.dxf");
    EXPECT_GT(r.entities, 0u);
    EXPECT_EQ(r.layers, d.layers.records().size());
    EXPECT_GT(r.bridgeMs, 0.0);
    EXPECT_EQ(r.warnings.back(),
              "LibreDWG conversion is an interchange fallback; verify dynamic blocks, proxy objects and XREF fidelity "
              "before editing or saving");
    EXPECT_EQ(r.checks.back(), "PASS: LibreDWG DXF converted into a detached document");
    EXPECT_NE(testing::readWhole(options.reportPath).find("\"backend\": \"Linux LibreDWG / DXF compatibility import\""),
              std::string::npos);
    // The drafting aids the user set survive; the snaps are off.
    EXPECT_EQ(d.objectSnapMask, 5u);
    EXPECT_TRUE(d.ortho);
    EXPECT_EQ(d.polarIncrement, 30);
    EXPECT_EQ(d.snapSpacing, 7);
    // All three switches have to be off; one that is still on makes the whole expression true and
    // the check fail.
    EXPECT_FALSE(d.snapMaster || d.gridSnap || d.objectSnap);
    ASSERT_FALSE(d.geometry.entityIds().empty());
    // The result is tested before use because the first entity need not be a line. The held line
    // ended at 1,1, so an entity with that end would mean that the document had kept its former
    // content.
    const auto first = d.geometry.line(d.geometry.entityIds().front());
    EXPECT_FALSE(first && (first->b == Vec2{1, 1}));  // not the line the document held
    EXPECT_TRUE(scene.leftovers().empty());
}

// Replaces dwg2dxf by small shell scripts that fail in different ways, and finally by a path where
// there is nothing. Each failure has its own text, and none of them may change the document or the
// report file from an earlier import.
TEST(DwgImportFile, ConverterRoadRefusals) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ImportScene scene(std::nullopt);
    const fs::path silent = scene.dir().file("silent-dwg2dxf", "#!/bin/sh\nexit 0\n");
    // The script takes its second argument, strips the extension and writes beside it, so plan.dwg
    // becomes plan.dxf in the same folder. What it writes opens an ENTITIES section and never
    // closes it, so the converter seems to succeed and the DXF reader is the one to refuse.
    const fs::path garbage =
        scene.dir().file("garbage-dwg2dxf", "#!/bin/sh\nprintf '0\\nSECTION\\n2\\nENTITIES\\n' > \"${2%.*}.dxf\"\n");
    const fs::path failing = scene.dir().file("failing-dwg2dxf", "#!/bin/sh\nexit 4\n");
    // The helper writes plain text files, and the import has to start these as programs, so they
    // need the execute permission.
    for (const fs::path& p : {silent, garbage, failing}) fs::permissions(p, fs::perms::owner_all);
    struct Case {
        std::string converter;
        std::string message;
    } cases[] = {
        {silent.string(), "dwg2dxf exited successfully without producing DXF"},
        {garbage.string(), "Converted DXF import failed: "},
        {failing.string(), "Linux DWG decoder failed (exit=4)"},
        {(scene.dir() / "none").string(),
         "Linux DWG decoder missing. Install the Orvaline.DwgBridge (LibreDWG in node; scripts/install-deps.sh) or "
         "LibreDWG dwgread"},
    };
    const fs::path source = scene.drawing();
    DwgImportOptions options;
    options.reportPath = scene.dir().file("report.json", "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.converter);
        EnvOverride converter("ORVALINE_DWG2DXF", c.converter);
        Document d = heldDrawing();
        const Outcome o = importInto(d, source, options);
        EXPECT_FALSE(o.ok);
        // Only the beginning is compared, because the DXF reader adds its own words after the
        // prefix in the garbage case.
        EXPECT_EQ(o.error.rfind(c.message, 0), 0u) << o.error;
        EXPECT_FALSE(o.report.passed);
        expectUntouched(d);
        EXPECT_EQ(testing::readWhole(options.reportPath), "old");  // a failed LibreDWG import writes no report
    }
    EXPECT_TRUE(scene.leftovers().empty());
}

// The tests set the answer of fakeSnapshot and read back its argument through these three globals.
// They keep their values from one test to the next, so a test has to set the ones it relies on
// before it imports.
std::string gSnapshotMessage;
std::shared_ptr<orvagit::SourceLink> gSnapshotLink;
fs::path gSnapshotSource;

std::shared_ptr<orvagit::SourceLink> fakeSnapshot(const fs::path& source, std::string& message) {
    // Recording the source is what makes a call visible: after it has been cleared, an empty
    // gSnapshotSource proves that the snapshotter was never asked.
    gSnapshotSource = source;
    message = gSnapshotMessage;
    return gSnapshotLink;
}

// Goes through the three outcomes on the same drawing: a link that ends up in the document, a null
// link whose message becomes a warning while the import still succeeds, and the option that turns
// the snapshot off.
TEST(DwgImportFile, SourceSnapshotGoesWithTheImportedDrawing) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ImportScene scene(std::nullopt, std::string(ORV_DWG2DXF));
    const fs::path source = scene.drawing("2000_Point");
    setImportSourceSnapshotter(fakeSnapshot);
    gSnapshotLink = std::make_shared<orvagit::SourceLink>();
    gSnapshotMessage.clear();
    Document d;
    Outcome o = importInto(d, source);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(gSnapshotSource, source);
    EXPECT_EQ(d.importSourceLink, gSnapshotLink);

    // A null link together with a message stands for a snapshot that was skipped. The drawing must
    // come in without a link, and the reason must reach the user through the warnings.
    gSnapshotLink.reset();
    gSnapshotMessage = "Source snapshot skipped: folder not owned by you or writable by others";
    Document again;
    o = importInto(again, source);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_TRUE(has(o.report.warnings, "Original source snapshot: " + gSnapshotMessage));
    EXPECT_EQ(again.importSourceLink, nullptr);

    // Off in the options: the version store is not asked.
    gSnapshotSource.clear();
    DwgImportOptions options;
    options.snapshotSource = false;
    o = importInto(again, source, options);
    EXPECT_TRUE(gSnapshotSource.empty());
    // The snapshotter is set for the whole process, so it is taken out again to keep later tests
    // from calling the fake one.
    setImportSourceSnapshotter(nullptr);
}

// What does not import is never copied into the version store, and a file larger than any decoder takes is
// refused before one is started (or the file read at all).
TEST(DwgImportFile, RefusedDrawingsAreNeitherSnapshottedNorDecodedTwice) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ImportScene scene{std::string(kFakeBridge)};
    const fs::path log = scene.dir() / "bridge.log";
    EnvOverride bridgeLog("ORV_FAKE_LOG", log.string());
    const fs::path huge = scene.dir().file("huge.dwg", "AC1032");
    // Grows the six-byte file to one byte past the limit without writing the rest. The first bytes
    // still carry a valid signature, so the size alone is the reason for the refusal.
    fs::resize_file(huge, kMaxDwgSourceBytes + 1);
    const fs::path damaged = scene.drawing("2018_Line", "fail.dwg");  // the fake bridge refuses it
    // Passes the check on the extension but has no signature of a drawing, so it gets as far as
    // the probe. The two roads word this refusal differently, hence the two rows for it below.
    const fs::path junk = scene.dir().file("junk.dwg", "PK\x03\x04 not a drawing");
    setImportSourceSnapshotter(fakeSnapshot);
    // A usable link is ready, so the snapshotter would succeed if it were called. The empty
    // gSnapshotSource at the end then shows that it was never reached for any of the five cases.
    gSnapshotLink = std::make_shared<orvagit::SourceLink>();
    gSnapshotSource.clear();
    struct Case {
        fs::path source;
        bool bridge;
        const char* message;
    } cases[] = {
        {huge, true, "DWG input is larger than 1 GiB"},
        {huge, false, "DWG input is larger than 1 GiB"},
        {damaged, true, "Linux DWG decoder failed (exit=1); LibreDWG could not read the DWG (error 3)"},
        {junk, true, "native DWG front-end rejected input: native DWG probe rejected file signature"},
        {junk, false, "not a DWG file (no version signature of the releases read, 1.1 to 2018)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string() + (c.bridge ? " bridge" : " converter"));
        EnvOverride chosen("ORVALINE_DWG_BRIDGE",
                           c.bridge ? std::string(kFakeBridge) : (scene.dir() / "none").string());
        EnvOverride converter("ORVALINE_DWG2DXF", std::string(ORV_DWG2DXF));
        Document d = heldDrawing();
        const Outcome o = importInto(d, c.source);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, c.message);
        expectUntouched(d);
    }
    EXPECT_TRUE(gSnapshotSource.empty()) << gSnapshotSource;
    // The bridge ran for the damaged drawing alone, and once.
    const std::string runs = testing::readWhole(log);
    // The fake bridge adds one line to its log per run, so counting newlines counts runs. The
    // bridge cases for the huge and the junk file are refused before a process is started, and a
    // retry after the failed decode would show up as a second line.
    EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 1) << runs;
    EXPECT_TRUE(scene.leftovers().empty());
    setImportSourceSnapshotter(nullptr);
}

}  // namespace
}  // namespace ov
