// XREFs of DWG drawings: staged hosts written here naming real shared drawings, through the import driver
// and its XREF steps: loads, cache hits, cycles, refusals, a stale staging file, the graft, the linked
// documents with their placed views; the shared drawings' own XREF blocks beside python3-ezdxf's reading;
// nested DWGs of DXF hosts; and a converted DWG that names itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/drawing/linked_document_registry.h"
#include "core/drawing/xref_domain.h"
#include "core/drawing/xref_path.h"
#include "dwg_xref_test_support.h"
#include "import/dwg/decoder_backends.h"
#include "import/dwg/dwg_import.h"
#include "import/dwg/dwg_staging.h"
#include "import/xref/dwg_xref_discovery.h"
#include "import/xref/xref_mview_adapter.h"
#include "import/xref/xref_resolver.h"
#include "test_support/child_process.h"
#include "test_support/dwg_samples.h"
#include "test_support/ezdxf_dwg_facts.h"
#include "xref_test_support.h"

namespace ov {
namespace {

using namespace dwgxreftest;
using xreftest::countContaining;
using xreftest::has;

// Both XREF steps registered, as the programs do.
class DwgXrefStages : public ::testing::Environment {
public:
    void SetUp() override {
        setDxfXrefStage(runDxfXrefStage);
        setDwgXrefStage(runDwgXrefStage);
    }
};
const auto* const kStages = ::testing::AddGlobalTestEnvironment(new DwgXrefStages);

// The real bridge's stage of a shared drawing, read here once per drawing.
const DwgStagingDocument& realStage(const std::string& sample = "2018_Line") {
    static std::map<std::string, DwgStagingDocument> stages;
    if (const auto found = stages.find(sample); found != stages.end()) return found->second;
    ov::testing::TempDir dir("dwg-real-stage");
    std::string error;
    DwgStagingDocument stage;
    EXPECT_TRUE(bridgeToStaging(ORV_DWG_BRIDGE, kSamples / (sample + ".dwg"), dir / "s.ovdwg", 5, 1, false, 4096,
                                nullptr, &error))
        << error;
    EXPECT_TRUE(DwgStaging::read(dir / "s.ovdwg", stage, &error)) << error;
    return stages.emplace(sample, std::move(stage)).first->second;
}

std::string loadLine(const std::string& definition, const fs::path& path, const std::string& result,
                     std::size_t entities = 0, std::size_t definitions = 0) {
    return "definition=" + definition + " resolved=" + xrefPathToUtf8(path) + " result=" + result +
           " childEntities=" + std::to_string(entities) + " childDefinitions=" + std::to_string(definitions);
}

TEST(DwgXrefImport, StagedHostThroughTheDriver) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    const DwgXrefScene scene;
    const fs::path part = scene.drawing("part.dwg");
    fs::create_directories(scene / "sub");
    scene.dir().file("notes.dxf", "0\nEOF\n");
    const fs::path stale = scene.staged("mismatch.dwg", hostPlacing({}));
    // b.dwg names the host again: A -> B -> A.
    const fs::path b = scene.staged("b.dwg", hostPlacing({xrefBlock("BACK", "host.dwg", "BB")}));
    const fs::path host = scene.staged(
        "host.dwg", hostPlacing({xrefBlock("PART", "part.dwg", "B1"), xrefBlock("AGAIN", "sub/../part.dwg", "B2"),
                                 xrefBlock("SELF", "host.dwg", "B3"), xrefBlock("GONE", "C:\\old\\gone.dwg", "B4"),
                                 xrefBlock("EMPTY", "", "B5"), xrefBlock("NOTDWG", "notes.dxf", "B6"),
                                 xrefBlock("STALE", "mismatch.dwg", "B7"), xrefBlock("CHAIN", "b.dwg", "B8")}));
    Document doc;
    DwgValidationReport report;
    std::string error;
    DwgImportOptions options;
    options.snapshotSource = false;
    EXPECT_TRUE(DwgImport::importFile(doc, host, options, &report, &error)) << error;
    EXPECT_EQ(scene.leftovers(), std::vector<std::string>{});
    // The loaded drawings stay linked documents of the imported host, each loaded once.
    ASSERT_TRUE(doc.xrefRegistry);
    EXPECT_NE(doc.xrefRegistry->find(part), 0u);
    EXPECT_NE(doc.xrefRegistry->find(b), 0u);

    const DwgStagingDocument& real = realStage();
    EXPECT_EQ(report.stagedXrefDefinitions, 8u);
    EXPECT_EQ(report.stagedXrefInsertUses, 8u);
    EXPECT_EQ(report.xrefsDiscovered, 9u);
    EXPECT_EQ(report.xrefsResolved, 3u);
    EXPECT_EQ(report.xrefsCycles, 2u);
    EXPECT_EQ(report.xrefsMissing, 2u);
    EXPECT_EQ(report.xrefsLoadFailed, 2u);
    EXPECT_EQ(report.xrefLoadTrace,
              (std::vector<std::string>{loadLine("PART", part, "LOADED", real.entities.size(), real.blocks.size()),
                                        loadLine("AGAIN", part, "CACHE_HIT", real.entities.size(), real.blocks.size()),
                                        loadLine("SELF", host, "CYCLE_BLOCKED"),
                                        loadLine("NOTDWG", scene / "notes.dxf", "UNSUPPORTED_EXTENSION"),
                                        loadLine("STALE", stale, "LOAD_FAILED"), loadLine("CHAIN", b, "LOADED", 2, 1),
                                        loadLine("BACK", host, "CYCLE_BLOCKED")}));
    EXPECT_TRUE(has(report.xrefSearchTrace, "definition=EMPTY recorded= status=INVALID attempts=[]"));
    for (const std::string& warning : std::vector<std::string>{
             "Xref bridge failed: " + xrefPathToUtf8(stale) + " (nested XREF staging request ID mismatch)",
             "Xref cycle blocked: " + xrefCacheKey(host), "XREF block has no recorded path: EMPTY",
             "Missing Xref: C:\\old\\gone.dwg (host " + xrefPathToUtf8(scene.dir().path()) + ")",
             "Resolved Xref is not a DWG and cannot enter DirectBridge tree: " + xrefPathToUtf8(scene / "notes.dxf")})
        EXPECT_TRUE(has(report.warnings, warning)) << warning;
    EXPECT_EQ(countContaining(report.warnings, "Xref cycle blocked: "), 2u);
    EXPECT_EQ(report.xrefTraversalStopReason, "NONE");
    EXPECT_EQ(report.xrefTraversalDeepestDepth, 1u);  // the refused way back is not entered
    EXPECT_EQ(report.xrefStatus(), "PARTIAL");
    EXPECT_TRUE(has(report.checks, report.xrefCheckLine()));
    EXPECT_EQ(countContaining(report.checks, "PASS: XREF compact DB round-trip 9 nodes"), 1u);
    EXPECT_TRUE(has(report.checks, "PASS: linked XREF source geometry remains document-owned; host graft count = 0"));
}

// One host staged in memory naming a real drawing three ways (twice directly, once through b.dwg, whose
// placement sits on b's own layer "XL"), run through the XREF steps into a document.
struct LinkedSet {
    DwgXrefScene scene;
    fs::path part, b, host;
    DwgStagingDocument stage;
    Document doc;
    std::vector<std::uint32_t> layerIds;
    DwgValidationReport report;

    LinkedSet() {
        part = scene.drawing("part.dwg");
        DwgStagingDocument bStage = hostPlacing({xrefBlock("PART", "part.dwg", "BP")});
        bStage.layers[1].name = "XL";
        b = scene.staged("b.dwg", bStage);
        host = scene.drawing("host.dwg");
        stage = hostPlacing({xrefBlock("PART", "part.dwg", "B1"), xrefBlock("ABS", xrefPathToUtf8(part), "B2"),
                             xrefBlock("CHAIN", "b.dwg", "B3")});
        std::string error;
        EXPECT_TRUE(DwgStaging::applyDocumentMetadata(stage, doc, &layerIds, nullptr, &error)) << error;
    }
};

TEST(DwgXrefImport, LinkedDocumentsAndPlacedViews) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    LinkedSet set;
    DwgImportOptions options;
    std::string error;
    ASSERT_TRUE(runDwgXrefStage(set.doc, set.stage, set.host, options, set.layerIds, set.report, &error)) << error;
    ASSERT_TRUE(set.doc.xrefRegistry);
    const XrefRegistry& registry = *set.doc.xrefRegistry;
    // One document per file, materialized from its stage.
    ASSERT_EQ(registry.assets.size(), 2u);
    Document expected;
    ASSERT_TRUE(DwgStaging::materialize(realStage(), expected, nullptr, &error)) << error;
    const std::uint64_t partAsset = registry.find(set.part);
    const std::uint64_t bAsset = registry.find(set.b);
    ASSERT_NE(partAsset, 0u);
    ASSERT_NE(bAsset, 0u);
    EXPECT_EQ(registry.document(partAsset)->geometry.liveCount(), expected.geometry.liveCount());
    EXPECT_GT(expected.geometry.liveCount(), 0u);
    EXPECT_EQ(registry.document(partAsset)->xrefOwnerRegistry.lock().get(), &registry);
    // An edge per placement: two in the host to part, one to b, and one inside b to part on b's layer "XL".
    const auto fromHost = registry.graph.placementsFrom(0);
    ASSERT_EQ(fromHost.size(), 3u);
    const std::uint32_t xrefs = *set.doc.layers.find("XREFS");
    for (const XrefPlacementEdge* edge : fromHost) {
        EXPECT_EQ(edge->layerId, xrefs);
        EXPECT_EQ(edge->transform.origin.x, 10.0 * static_cast<double>(edge->xrefNodeId));
    }
    const auto fromB = registry.graph.placementsFrom(bAsset);
    ASSERT_EQ(fromB.size(), 1u);
    EXPECT_EQ(fromB[0]->childAssetId, partAsset);
    EXPECT_EQ(fromB[0]->layerId, *registry.document(bAsset)->layers.find("xl"));
    EXPECT_TRUE(has(set.report.xrefLoadTrace,
                    loadLine("PART", set.part, "CACHE_HIT", realStage().entities.size(), realStage().blocks.size())));
    EXPECT_TRUE(has(set.report.checks,
                    "PASS: XREF clean registry owns source assets + placement edges (no host "
                    "geometry graft, no MVIEW authority)"));
    // The host's definitions carry their nodes' paths, relative to the host's folder.
    EXPECT_EQ(set.stage.blocks[1].xrefPath, "part.dwg");
    EXPECT_TRUE(has(set.report.xrefSearchTrace, "definition=ABS normalized_relative=part.dwg"));
    EXPECT_EQ(countContaining(set.report.xrefSearchTrace, "normalized_relative="), 1u);

    // The placed-view projection of the same references.
    LinkedSet views;
    XrefTree tree;
    DwgXrefStageCache cache;
    ASSERT_TRUE(expandDirectBridgeXrefs(views.stage, views.host, options, tree, views.report, cache, &error)) << error;
    ASSERT_TRUE(buildLinkedMviewDocuments(views.doc, tree, cache, views.report, &error)) << error;
    EXPECT_TRUE(cache.empty());  // every stage released once its document exists
    ASSERT_TRUE(views.doc.linkedDocuments);
    EXPECT_EQ(views.doc.linkedDocuments->assets.size(), 2u);
    ASSERT_EQ(views.doc.mviews.views.size(), 3u);
    for (const MViewInstance& view : views.doc.mviews.views) {
        const std::shared_ptr<Document> shown = views.doc.linkedDocuments->document(view.sourceAsset);
        ASSERT_TRUE(shown);
        EXPECT_EQ(view.transform.origin.x, 10.0 * static_cast<double>(view.xrefNodeId));
    }
    const std::shared_ptr<XrefRegistry> registered = views.doc.xrefRegistry;
    const std::shared_ptr<Document> bDocument = registered->document(registered->find(views.b));
    ASSERT_TRUE(bDocument);
    EXPECT_EQ(bDocument->mviews.views.size(), 1u);
    EXPECT_TRUE(
        has(views.report.checks, "PASS: legacy MVIEW compatibility projection mirrored from clean XREF authority"));
}

TEST(DwgXrefImport, LinkedDocumentFailuresKeepTheHostsRegistry) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    LinkedSet set;
    XrefTree tree;
    DwgXrefStageCache cache;
    std::string error;
    ASSERT_TRUE(expandDirectBridgeXrefs(set.stage, set.host, {}, tree, set.report, cache, &error)) << error;
    const auto before = std::make_shared<XrefRegistry>();
    set.doc.xrefRegistry = before;
    DwgXrefStageCache partial = cache;
    partial.erase(xrefCacheKey(set.b));
    EXPECT_FALSE(buildLinkedXrefDocuments(set.doc, tree, partial, set.layerIds, set.report, &error));
    EXPECT_EQ(error, "XREF source staging is missing: " + xrefPathToUtf8(set.b));
    EXPECT_EQ(set.doc.xrefRegistry, before);
    // A top-level placement on a staged layer the map does not know and the host has no layer of that id.
    XrefTree bad = tree;
    bad.nodes.front().placements.front().layerIndex = 7;
    DwgXrefStageCache again = cache;
    EXPECT_FALSE(buildLinkedXrefDocuments(set.doc, bad, again, {}, set.report, &error));
    EXPECT_EQ(error, "XREF placement layer mapping failed for " + xrefPathToUtf8(set.part) + " staging-layer=7");
    EXPECT_EQ(set.doc.xrefRegistry, before);
}

// Edge arrays: counts raised to 1 and capped at 65535, steps along the placement's axes, none along an axis
// that maps to nothing; a top-level placement beyond the layer map bound to the host layer of that id.
TEST(DwgXrefImport, EdgesClampArraysAndStepAlongTheAxes) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    LinkedSet set;
    XrefTree tree;
    DwgXrefStageCache cache;
    std::string error;
    ASSERT_TRUE(expandDirectBridgeXrefs(set.stage, set.host, {}, tree, set.report, cache, &error)) << error;
    XrefPlacement& p = tree.nodes.front().placements.front();
    p.columns = 0;
    p.rows = 70000;
    p.columnSpacing = 3;
    p.rowSpacing = 4;
    p.transform.xAxis = {0, 0};
    p.transform.yAxis = {0, 2};
    p.layerIndex = set.layerIds[1];
    ASSERT_TRUE(buildLinkedXrefDocuments(set.doc, tree, cache, {set.layerIds[0]}, set.report, &error)) << error;
    const XrefPlacementEdge* edge = set.doc.xrefRegistry->graph.placementsFrom(0).front();
    EXPECT_EQ(edge->columns, 1);
    EXPECT_EQ(edge->rows, 65535);
    EXPECT_EQ(edge->columnStep.x, 0);
    EXPECT_EQ(edge->columnStep.y, 0);
    EXPECT_EQ(edge->rowStep.x, 0);
    EXPECT_EQ(edge->rowStep.y, 4);
    EXPECT_EQ(edge->layerId, set.layerIds[1]);
}

TEST(DwgXrefImport, GraftCopiesEachLoadedSubtreeIntoItsHost) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    LinkedSet set;
    DwgImportOptions options;
    options.graftXrefs = true;
    std::string error;
    const std::size_t hostEntities = set.stage.entities.size();
    ASSERT_TRUE(runDwgXrefStage(set.doc, set.stage, set.host, options, set.layerIds, set.report, &error)) << error;
    const std::uint64_t part = realStage().entities.size();
    // part twice into the host, once into b's copy, then that copy (b's two entities and part) into the host.
    const std::uint64_t intoHost = part + part + (2 + part);
    EXPECT_EQ(set.report.xrefSourceEntities, intoHost + part);
    EXPECT_EQ(set.report.xrefGraftedEntities, set.report.xrefSourceEntities);
    EXPECT_EQ(set.stage.entities.size(), hostEntities + intoHost);
    EXPECT_FALSE(set.doc.xrefRegistry);  // grafted, not linked
    const auto grafted = std::count_if(set.stage.entities.begin(), set.stage.entities.end(),
                                       [](const DwgStagedEntity& e) { return e.styleFlag; });
    EXPECT_EQ(static_cast<std::uint64_t>(grafted), intoHost);
    EXPECT_TRUE(has(set.report.checks, "PASS: legacy XREF source graph copied without entity loss (" +
                                           std::to_string(set.report.xrefGraftedEntities) + " entities)"));
}

TEST(DwgXrefImport, LoadBudgetStopsBeforeTheSecondDrawing) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    const DwgXrefScene scene;
    scene.drawing("one.dwg");
    scene.drawing("two.dwg", "2018_Text");
    DwgStagingDocument stage = hostPlacing({xrefBlock("ONE", "one.dwg", "B1"), xrefBlock("TWO", "two.dwg", "B2")});
    DwgImportOptions options;
    options.xrefMaxLoads = 1;
    XrefTree tree;
    DwgValidationReport report;
    DwgXrefStageCache cache;
    std::string error;
    ASSERT_TRUE(expandDirectBridgeXrefs(stage, scene / "host.dwg", options, tree, report, cache, &error)) << error;
    ASSERT_EQ(tree.nodes.size(), 1u);
    EXPECT_EQ(tree.nodes[0].blockName, "ONE");
    EXPECT_EQ(report.xrefTraversalStopReason, "LOADS");
    EXPECT_EQ(cache.size(), 1u);

    // Without resolveXrefs nothing happens at all.
    options.resolveXrefs = false;
    XrefTree untouched;
    DwgValidationReport quiet;
    ASSERT_TRUE(expandDirectBridgeXrefs(stage, scene / "host.dwg", options, untouched, quiet, cache, &error));
    EXPECT_TRUE(untouched.nodes.empty());
    EXPECT_EQ(quiet.xrefsDiscovered, 0u);
    EXPECT_EQ(cache.size(), 1u);
}

// The XREF blocks of a shared drawing, as python3-ezdxf reads the dwg2dxf launcher's DXF: all of them, and
// those some INSERT places.
std::pair<std::uint64_t, std::uint64_t> ezdxfXrefBlocks(const fs::path& dxf) {
    const std::string script =
        "import sys, ezdxf\n"
        "d = ezdxf.readfile(sys.argv[1])\n"
        "x = {b.name.upper() for b in d.blocks if b.block.dxf.flags & 4}\n"
        "placed = {e.dxf.name.upper() for e in d.entitydb.values() if e.dxftype() == 'INSERT'} & x\n"
        "print(len(x), len(placed))\n";
    int status = -1;
    const std::string out = ov::testing::runTool({xreftest::kPython, "-c", script, dxf.string()},
                                                 ov::testing::programEnvironment(dxf.parent_path()), &status);
    EXPECT_EQ(status, 0) << out;
    std::uint64_t all = 0, placed = 0;
    std::istringstream(out) >> all >> placed;
    return {all, placed};
}

class DwgXrefSample : public ::testing::TestWithParam<std::string> {};

TEST_P(DwgXrefSample, DiscoveredXrefsAreTheXrefBlocksEzdxfSees) {
    const DwgXrefScene scene;
    const fs::path drawing = scene.drawing("s/" + GetParam() + ".dwg", GetParam());
    ov::testing::EnvOverride real("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
    Document doc;
    DwgValidationReport report;
    std::string error;
    DwgImportOptions options;
    options.snapshotSource = false;
    DwgImport::importFile(doc, drawing, options, &report, &error);
    EXPECT_EQ(scene.leftovers(), std::vector<std::string>{});

    fs::create_directories(scene / "ez");
    fs::copy_file(drawing, scene / "ez" / drawing.filename());
    int status = -1;
    ov::testing::runTool({ORV_DWG2DXF, "-y", (scene / "ez" / drawing.filename()).string()},
                         ov::testing::programEnvironment(scene.dir().path()), &status);
    ASSERT_EQ(status, 0);
    const auto [all, placed] = ezdxfXrefBlocks(scene / "ez" / (GetParam() + ".dxf"));
    EXPECT_EQ(report.stagedXrefDefinitions, all);
    EXPECT_EQ(report.xrefsDiscovered, placed);
}

// Without the shared drawings the list is empty and the suite has no case; DwgXrefImport.StagedHostThroughTheDriver
// says why.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DwgXrefSample);
INSTANTIATE_TEST_SUITE_P(Shared, DwgXrefSample, ::testing::ValuesIn(dwgtest::sampleNames()), dwgtest::sampleTestName);

std::string xrefDxf(const std::string& block, const std::string& path) {
    return "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\n" + block + "\n70\n4\n10\n0\n20\n0\n1\n" + path +
           "\n0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n0\nINSERT\n5\n"
           "100\n2\n" +
           block + "\n10\n5\n20\n0\n0\nENDSEC\n0\nEOF\n";
}

// With the bridge as backend, a DXF host's nested DWG goes through the dwg2dxf the build ships beside it.
TEST(DwgXrefImport, NestedDwgOfADxfHostGoesThroughTheShippedConverter) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    const DwgXrefScene scene;
    const fs::path part = scene.drawing("part.dwg");
    ov::testing::EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
    ov::testing::EnvOverride dwgread("ORVALINE_DWGREAD", std::nullopt);
    ov::testing::EnvOverride dwg2dxf("ORVALINE_DWG2DXF", std::nullopt);
    ASSERT_EQ(DwgImport::detectBackend(), DwgBackend::NativePipeline);
    const fs::path host = scene.dir().file("host.dxf", xrefDxf("PART", "part.dwg"));
    const xreftest::Imported r = xreftest::importDxf(host);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.xrefsResolved, 1u);
    EXPECT_EQ(r.report.xrefsLoadFailed, 0u);
    ASSERT_TRUE(r.doc.xrefRegistry);
    const std::shared_ptr<Document> loaded = r.doc.xrefRegistry->document(r.doc.xrefRegistry->find(part));
    ASSERT_TRUE(loaded);
    EXPECT_GT(loaded->geometry.liveCount(), 0u);
    EXPECT_EQ(countContaining(r.report.xrefLoadTrace, " result=LOADED "), 1u);
    EXPECT_EQ(scene.leftovers(), std::vector<std::string>{});
}

// A converted DWG whose XREF names the DWG itself: refused as a cycle, not loaded into itself.
TEST(DwgXrefImport, ConvertedDwgNamingItselfIsACycle) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    const DwgXrefScene scene;
    const fs::path host = scene.drawing("host.dwg");
    scene.dir().file("self.dxf", xrefDxf("SELF", "host.dwg"));
    // A converter of dwg2dxf's contract that writes the prepared DXF beside the copy it is given.
    const fs::path fake =
        scene.dir().file("fake-dwg2dxf", "#!/bin/sh\ncp '" + (scene / "self.dxf").string() + "' \"${2%.dwg}.dxf\"\n");
    fs::permissions(fake, fs::perms::owner_all);
    ov::testing::EnvOverride bridge("ORVALINE_DWG_BRIDGE", (scene / "no-bridge").string());
    ov::testing::EnvOverride dwgread("ORVALINE_DWGREAD", (scene / "no-dwgread").string());
    ov::testing::EnvOverride dwg2dxf("ORVALINE_DWG2DXF", fake.string());
    Document doc;
    DwgValidationReport report;
    std::string error;
    DwgImportOptions options;
    options.snapshotSource = false;
    ASSERT_TRUE(DwgImport::importFile(doc, host, options, &report, &error)) << error;
    ASSERT_EQ(doc.xrefTree.nodes.size(), 1u);
    EXPECT_EQ(doc.xrefTree.nodes[0].status, XrefNodeStatus::Cycle);
    EXPECT_EQ(report.xrefsCycles, 1u);
    EXPECT_TRUE(has(report.xrefLoadTrace, loadLine("SELF", host, "CYCLE_BLOCKED")));
    EXPECT_TRUE(has(report.warnings, "Xref cycle blocked: " + xrefCacheKey(host)));
    EXPECT_EQ(scene.leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ov
