// DXF imports of drawings with external references written by python3-ezdxf: how each recorded path is found,
// what the tree, the linked documents, the report and the guard record, and how budgets and cycles end the
// walk. Runs the real import driver with the XREF step registered, as the programs do.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/drawing/xref_path.h"
#include "import/xref/xref_resolver.h"
#include "import/xref/xref_tree_db.h"
#include "test_support/env_override.h"
#include "util/json/json.h"
#include "xref_test_support.h"

namespace ov::xreftest {
namespace {

// Imports staged drawings through importDxf and compares the tree, registry, counters and trace
// lines with exact expected values, so a changed wording in a warning or trace fails here as
// surely as a changed decision. A test picks a node by block name, and by parent id where a name
// must be found one level down, then follows it to the linked document and to the graph, where 0
// stands for the host. The fixture's sets are staged once and shared by its tests; the chain at
// the end stages its own. The environment is registered during static initialization, and
// googletest owns it and sets it up before the first suite.
const auto* const kStage = ::testing::AddGlobalTestEnvironment(new XrefStageEnvironment);

class DxfXrefImport : public ::testing::Test {
protected:
    // Runs once, before the suite's first test. A set has to be listed here before a test can
    // reach it through at().
    static void SetUpTestSuite() {
        dir_ = new ov::testing::TempDir("dxf-xref");
        makeSets(dir_->path(), {"relative", "absolute", "moved", "env", "recovery", "ambiguous", "cycle", "self",
                                "overlay", "twice", "missing200", "fan", "budget", "large"});
    }
    // Frees the folder object after the suite's last test; at() must not be called from then on,
    // since it dereferences the pointer.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path at(const std::string& relative) { return dir_->path() / relative; }

    // Static because googletest makes a new fixture object for each test, while the staged sets
    // have to outlive them all.
    static ov::testing::TempDir* dir_;
};

ov::testing::TempDir* DxfXrefImport::dir_ = nullptr;

// The importer reports resolved names, so expected paths are resolved too; otherwise a temporary
// folder reached through a symbolic link would fail every text comparison. fs::canonical throws
// for a path that does not exist, so this is for staged files and folders only.
std::string canonicalText(const fs::path& p) { return xrefPathToUtf8(fs::canonical(p)); }

// One reference per set: where it was found and by which rung.
TEST_F(DxfXrefImport, EachRecordedPathIsFoundByItsRung) {
    // The value holds one root padded with spaces and an empty entry after the colon: the LIB case
    // passes only if the padding is dropped. The override is in force for all six cases, and the
    // rungs expected before the search roots must still win.
    const ov::testing::EnvOverride roots("ORVALINE_XREF_PATHS", " " + at("env/library").string() + " :");
    // Host and file are relative to the staging folder; method is the rung's name as the search
    // trace spells it.
    struct Case {
        std::string host, block, method, file;
    } cases[] = {
        {"relative/host.dxf", "PART", "HOST_RELATIVE", "relative/parts/part.dxf"},
        {"absolute/host/host.dxf", "PART", "RECORDED_ABSOLUTE", "absolute/lib/part.dxf"},
        {"moved/host.dxf", "OLD", "RELOCATED_RELATIVE", "moved/site/parts/part.dxf"},
        {"moved/host.dxf", "WIN", "RELOCATED_RELATIVE", "moved/site/parts/win.dxf"},
        {"env/host/host.dxf", "LIB", "SEARCH_ROOT_RELATIVE", "env/library/lib.dxf"},
        {"recovery/host.dxf", "NAME", "FILENAME_RECOVERY", "recovery/sub/name.dxf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " " + c.block);
        const Imported r = importDxf(at(c.host));
        ASSERT_TRUE(r.ok) << r.error;
        const XrefNode* node = nodeNamed(r.doc, c.block);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->status, XrefNodeStatus::Resolved);
        EXPECT_EQ(xrefPathToUtf8(node->path), canonicalText(at(c.file)));
        const auto line =
            std::find_if(r.report.xrefSearchTrace.begin(), r.report.xrefSearchTrace.end(),
                         [&](const std::string& l) { return l.starts_with("definition=" + c.block + " "); });
        ASSERT_NE(line, r.report.xrefSearchTrace.end());
        // The spaces around the method keep a longer name that merely contains it from matching.
        EXPECT_NE(line->find(" status=RESOLVED method=" + c.method + " "), std::string::npos) << *line;
        EXPECT_TRUE(has(r.report.xrefLoadTrace, "definition=" + c.block + " resolved=" + canonicalText(at(c.file)) +
                                                    " result=LOADED childEntities=1 childDefinitions=2"));
        // Found means loaded and placed: one linked document, one edge from the host.
        ASSERT_NE(r.doc.xrefRegistry, nullptr);
        // find() gives 0 for a file that is not linked, the same number that means the host in the
        // graph, so a linked asset needs a nonzero id.
        const std::uint64_t asset = r.doc.xrefRegistry->find(at(c.file));
        ASSERT_NE(asset, 0u);
        ASSERT_NE(r.doc.xrefRegistry->document(asset), nullptr);
        EXPECT_EQ(r.doc.xrefRegistry->document(asset)->geometry.liveCount(), 1u);
        // Compared with the resolved count and not with 1, because a host may hold several
        // references: the moved set has two, hence two edges.
        EXPECT_EQ(r.doc.xrefRegistry->graph.placementsFrom(0).size(), r.report.xrefsResolved);
        EXPECT_EQ(r.report.warnings, std::vector<std::string>{});
        EXPECT_NE(r.doc.xrefTreeDb, nullptr);
        EXPECT_EQ(r.report.xrefTraversalStopReason, "NONE");
    }
}

// A host large enough to be built part by part keeps the placements of its references.
TEST_F(DxfXrefImport, ALargeHostKeepsThePlacementAfterItsRows) {
    DwgImportOptions options;
    // Parallel decoding is asked for with a fixed four workers, so the test does not lean on the
    // defaults.
    options.parallelDecode = true;
    options.workers = 4;
    const Imported r = importDxf(at("large/host.dxf"), options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.xrefsResolved, 1u);
    ASSERT_NE(r.doc.xrefRegistry, nullptr);
    EXPECT_EQ(r.doc.xrefRegistry->graph.placementsFrom(0).size(), 1u);
    // The exact count shows that joining the parts neither loses nor repeats an entity.
    EXPECT_EQ(r.doc.geometry.liveCount(), 5001u);
}

TEST_F(DxfXrefImport, RelocationTriesTheLongestTailFirst) {
    const Imported r = importDxf(at("moved/host.dxf"));
    ASSERT_TRUE(r.ok) << r.error;
    const std::string host = canonicalText(at("moved"));
    // The recorded path is tried as it stands, then whole under the host folder, then with its
    // first folder dropped: /old/site/parts/part.dxf becomes site/parts/part.dxf, which exists.
    // The shorter tails parts/part.dxf and part.dxf are absent from the attempts, because the walk
    // ends at the first match.
    EXPECT_TRUE(has(r.report.xrefSearchTrace, "definition=OLD recorded=/old/site/parts/part.dxf host=" + host +
                                                  " status=RESOLVED method=RELOCATED_RELATIVE resolved=" + host +
                                                  "/site/parts/part.dxf attempts=[/old/site/parts/part.dxf; " + host +
                                                  "/old/site/parts/part.dxf; " + host +
                                                  "/site/parts/part.dxf] recoveryMatches=[" + host +
                                                  "/site/parts/part.dxf]"));
    // For WIN both attempts lie under the host folder: the tail with Projects fails and the one
    // without it is found.
    EXPECT_EQ(countContaining(r.report.xrefSearchTrace,
                              "attempts=[" + host + "/Projects/site/parts/win.dxf; " + host + "/site/parts/win.dxf]"),
              1u);
    EXPECT_TRUE(has(r.report.checks,
                    "PASS: Xref resolution/load status 2/2 resolved, 0 missing, 0 load-failed, 0 cyclic, 0 "
                    "ambiguous, guard=NONE"));
}

TEST_F(DxfXrefImport, FileNameRecoveryUsesTheDatabaseIndexAndRefusesTwoFiles) {
    const Imported found = importDxf(at("recovery/host.dxf"));
    ASSERT_TRUE(found.ok) << found.error;
    EXPECT_EQ(found.report.xrefPathIndexBackend, "OrvaDB");
    EXPECT_EQ(found.report.xrefPathIndexRows, 2u);  // host.dxf and sub/name.dxf
    // Only a reference that reaches the file-name rung asks the index, here once.
    EXPECT_EQ(found.report.xrefPathIndexQueries, 1u);

    // PLAN.DXF and plan.dxf are two files: nothing is loaded for the reference.
    const Imported two = importDxf(at("ambiguous/host.dxf"));
    ASSERT_TRUE(two.ok) << two.error;
    const XrefNode* node = nodeNamed(two.doc, "PLAN");
    ASSERT_NE(node, nullptr);
    // Ambiguity has no node status of its own here: the node reads Invalid, as it does for an
    // unusable path, and the separate counter, warning and trace status tell the two apart.
    EXPECT_EQ(node->status, XrefNodeStatus::Invalid);
    EXPECT_TRUE(node->path.empty());
    EXPECT_EQ(two.report.xrefsAmbiguous, 1u);
    EXPECT_EQ(two.report.warnings, std::vector<std::string>{"Ambiguous Xref filename recovery blocked: x/plan.dxf"});
    EXPECT_EQ(countContaining(two.report.xrefSearchTrace, "status=AMBIGUOUS method=FILENAME_RECOVERY"), 1u);
    // The registry exists but is empty, unlike an import with resolution off, which leaves the
    // pointer null.
    EXPECT_TRUE(two.doc.xrefRegistry->assets.empty());
    EXPECT_TRUE(has(two.report.checks,
                    "FAIL: Xref resolution/load status 0/1 resolved, 0 missing, 0 load-failed, 0 cyclic, 1 "
                    "ambiguous, guard=NONE"));
}

// The host itself, named directly, through a symbolic link and through a hard link, is never loaded into itself.
TEST_F(DxfXrefImport, EveryRouteBackToTheHostIsACycle) {
    const Imported r = importDxf(at("self/host.dxf"));
    ASSERT_TRUE(r.ok) << r.error;
    // The key identifies the file and not its name: a hard link is a separate path that
    // canonicalization cannot lead back to the host, yet all three warnings below must carry this
    // same key.
    const std::string key = xrefCacheKey(at("self/host.dxf"));
    ASSERT_EQ(key.rfind("posix:", 0), 0u);
    for (const char* name : {"SELF", "LINK", "HARD"}) {
        SCOPED_TRACE(name);
        const XrefNode* node = nodeNamed(r.doc, name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->status, XrefNodeStatus::Cycle);
    }
    EXPECT_EQ(r.report.xrefsCycles, 3u);
    EXPECT_EQ(r.report.xrefTraversalCycleSkips, 3u);
    EXPECT_EQ(countContaining(r.report.xrefLoadTrace, " result=CYCLE_BLOCKED childEntities=0 childDefinitions=0"), 3u);
    EXPECT_EQ(r.report.warnings, std::vector<std::string>(3, "Xref cycle blocked: " + key));
    EXPECT_TRUE(r.doc.xrefRegistry->assets.empty());
}

TEST_F(DxfXrefImport, AReferenceBackToItsReferrerIsBlockedOneLevelDown) {
    const Imported r = importDxf(at("cycle/a.dxf"));
    ASSERT_TRUE(r.ok) << r.error;
    const XrefNode* b = nodeNamed(r.doc, "B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->status, XrefNodeStatus::Resolved);
    // The parent id limits the search to references found inside b.
    const XrefNode* a = nodeNamed(r.doc, "A", b->id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->status, XrefNodeStatus::Cycle);
    EXPECT_EQ(r.report.xrefsDiscovered, 2u);
    EXPECT_EQ(r.report.xrefsResolved, 1u);
    EXPECT_EQ(r.report.xrefsCycles, 1u);
    EXPECT_EQ(r.report.warnings, std::vector<std::string>{"Xref cycle blocked: " + xrefCacheKey(at("cycle/a.dxf"))});
    const std::string trace = r.report.xrefTraversalTrace.back();
    // Depth counts from the host's own references: B is at depth 1, so A inside it is refused at
    // depth 2.
    EXPECT_EQ(trace.rfind("CYCLE depth=2 identity=" + xrefCacheKey(at("cycle/a.dxf")) + " ancestry=[", 0), 0u);
    // b is placed in the host; nothing is placed in b, whose reference was refused.
    const std::uint64_t bAsset = r.doc.xrefRegistry->find(at("cycle/b.dxf"));
    EXPECT_EQ(r.doc.xrefRegistry->graph.placementsFrom(0).size(), 1u);
    EXPECT_TRUE(r.doc.xrefRegistry->graph.placementsFrom(bAsset).empty());

    // The report's JSON file carries the same decisions.
    ov::testing::TempDir out("dxf-xref-json");
    std::string error;
    ASSERT_TRUE(r.report.writeJson(out / "report.json", &error)) << error;
    mcp::json::Value json;
    ASSERT_TRUE(mcp::json::parse(ov::testing::readWhole(out / "report.json"), json, &error, {1 << 20, 8, 100000}))
        << error;
    EXPECT_EQ(mcp::json::numberMember(json, "xrefsCycles"), 1.0);
    EXPECT_EQ(mcp::json::stringMember(json, "xrefTraversalStopReason"), "NONE");
    // One reference resolved and one was refused, which makes the status neither a pass nor a
    // failure.
    EXPECT_EQ(mcp::json::stringMember(json, "xrefStatus"), "PARTIAL");
    // A missing member yields null here and fails at the assertion below instead of being
    // dereferenced.
    const auto* loads = json.get("xrefLoadTrace") ? json.get("xrefLoadTrace")->as<mcp::json::Array>() : nullptr;
    ASSERT_NE(loads, nullptr);
    EXPECT_EQ(*loads, (mcp::json::Array{r.report.xrefLoadTrace.begin(), r.report.xrefLoadTrace.end()}));
    const auto* checks = json.get("checks") ? json.get("checks")->as<mcp::json::Array>() : nullptr;
    ASSERT_NE(checks, nullptr);
    EXPECT_NE(std::find(checks->begin(), checks->end(), mcp::json::Value(r.report.xrefCheckLine())), checks->end());
}

TEST_F(DxfXrefImport, AnOverlayIsDrawnWhereAttachedButNotExpanded) {
    const Imported r = importDxf(at("overlay/host.dxf"));
    ASSERT_TRUE(r.ok) << r.error;
    // The overlay's own reference gets no node at all, not even an unresolved one.
    ASSERT_EQ(r.doc.xrefTree.nodes.size(), 1u);
    const XrefNode& ov = r.doc.xrefTree.nodes.front();
    EXPECT_TRUE(ov.overlay);
    EXPECT_EQ(ov.status, XrefNodeStatus::Resolved);
    EXPECT_EQ(r.report.xrefsResolved, 1u);
    EXPECT_EQ(countContaining(r.report.xrefLoadTrace, "result=LOADED"), 1u);
    const auto edges = r.doc.xrefRegistry->graph.placementsFrom(0);
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_TRUE(edges.front()->overlay);
    EXPECT_EQ(r.doc.xrefRegistry->assets.size(), 1u);
}

TEST_F(DxfXrefImport, AFileNamedTwiceIsReadOnceAndExpandedUnderItsFirstNode) {
    const Imported r = importDxf(at("twice/host.dxf"));
    ASSERT_TRUE(r.ok) << r.error;
    const XrefNode* p1 = nodeNamed(r.doc, "P1");
    const XrefNode* p2 = nodeNamed(r.doc, "P2");
    // Both pointers are needed from here on, so a missing node ends the test.
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(p1->status, XrefNodeStatus::Resolved);
    EXPECT_EQ(p2->status, XrefNodeStatus::Resolved);
    EXPECT_NE(nodeNamed(r.doc, "Q", p1->id), nullptr);
    EXPECT_EQ(nodeNamed(r.doc, "Q", p2->id), nullptr);
    // The prefix matches P1 and P2 alike, so a count of 1 shows that the second name caused no
    // second load.
    EXPECT_EQ(countContaining(r.report.xrefLoadTrace, "definition=P"), 1u);
    EXPECT_EQ(r.report.xrefTraversalRepeatedExpansionSkips, 1u);
    const XrefRegistry& registry = *r.doc.xrefRegistry;
    ASSERT_EQ(registry.assets.size(), 2u);
    const std::uint64_t p = registry.find(at("twice/p.dxf"));
    EXPECT_EQ(registry.graph.placementsFrom(0).size(), 2u);
    EXPECT_EQ(registry.graph.placementsFrom(p).size(), 1u);
    // Resolved counts references, not files: P1, P2 and Q make 3, although only two documents are
    // linked.
    EXPECT_EQ(r.report.xrefsResolved, 3u);
}

TEST_F(DxfXrefImport, TwoHundredMissingReferencesKeep128Warnings) {
    const Imported r = importDxf(at("missing200/host.dxf"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.xrefsMissing, 200u);
    EXPECT_EQ(r.doc.xrefTree.nodes.size(), 200u);
    // Only the warnings are capped; the counter and the tree keep all 200. The first warning is
    // m000's, so the cap drops later ones and not the earliest.
    EXPECT_EQ(r.report.warnings.size(), 128u);
    EXPECT_EQ(r.report.warnings.front(), "Missing Xref: m000.dxf (host " + canonicalText(at("missing200")) + ")");
    EXPECT_TRUE(has(r.report.checks,
                    "FAIL: Xref resolution/load status 0/200 resolved, 200 missing, 0 load-failed, 0 cyclic, 0 "
                    "ambiguous, guard=NONE"));
    // Missing references keep their placements in the stored tree, though they link no document.
    EXPECT_TRUE(has(r.report.checks, "PASS: XREF compact DB round-trip 200 nodes / 200 placements / " +
                                         std::to_string(r.doc.xrefTreeDb->totalBytes) + " bytes"));
}

// Each budget stops the walk at its own question; once stopped, nothing more is read, so references recorded
// before the stop but not yet read are not counted resolved either.
TEST_F(DxfXrefImport, BudgetsStopTheWalk) {
    struct Case {
        const char* name;
        // A pointer to member lets one loop set a different limit for each case.
        std::uint64_t DwgImportOptions::*limit;
        std::uint64_t value;
        // LOADS refuses the third read after its node was made: 3 nodes, 2 resolved. UNIQUE_ASSETS
        // counts the host as one, so a limit of 2 admits one reference and stops at the second,
        // before anything is read. PLACEMENT_USES admits two and stops at the third, which is
        // discovered but gets no node.
        std::size_t nodes, resolved, discovered;
    } cases[] = {
        {"LOADS", &DwgImportOptions::xrefMaxLoads, 2, 3, 2, 3},
        {"UNIQUE_ASSETS", &DwgImportOptions::xrefMaxUniqueAssets, 2, 1, 0, 2},
        {"PLACEMENT_USES", &DwgImportOptions::xrefMaxPlacementUses, 2, 2, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DwgImportOptions options;
        options.*c.limit = c.value;
        const Imported r = importDxf(at("budget/host.dxf"), options);
        // A budget stop leaves a usable import with a warning; it is not an import error.
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.report.xrefTraversalStopReason, c.name);
        EXPECT_EQ(r.report.xrefTraversalBudgetStops, 1u);
        EXPECT_EQ(r.doc.xrefTree.nodes.size(), c.nodes);
        EXPECT_EQ(r.report.xrefsResolved, c.resolved);
        EXPECT_EQ(r.report.xrefsDiscovered, c.discovered);
        EXPECT_EQ(r.doc.xrefRegistry->assets.size(), c.resolved);
        EXPECT_TRUE(has(r.report.warnings, std::string("XREF traversal stopped by safety budget: ") + c.name));
        EXPECT_EQ(r.report.xrefStatus(), c.resolved ? "PARTIAL" : "FAIL");
    }
}

// The refused load's node stays in the tree, unresolved and unloaded.
TEST_F(DxfXrefImport, ALoadRefusedByTheBudgetLeavesItsNodeUnloaded) {
    DwgImportOptions options;
    options.xrefMaxLoads = 2;
    const Imported r = importDxf(at("budget/host.dxf"), options);
    ASSERT_TRUE(r.ok) << r.error;
    const XrefNode* c = nodeNamed(r.doc, "C");
    ASSERT_NE(c, nullptr);
    // None sets a reference that was not read apart from one that was looked for and is Missing.
    EXPECT_EQ(c->status, XrefNodeStatus::None);
    EXPECT_FALSE(c->loaded);
}

// Batches run side by side or one by one: the result is the same, node for node and line for line.
TEST_F(DxfXrefImport, ParallelAndSerialScansAgree) {
    const auto run = [&](bool parallel, std::uint32_t workers) {
        DwgImportOptions options;
        options.parallelDecode = parallel;
        options.workers = workers;
        return importDxf(at("fan/host.dxf"), options);
    };
    const Imported serial = run(false, 1);
    ASSERT_TRUE(serial.ok) << serial.error;
    EXPECT_EQ(serial.report.xrefsDiscovered, 18u);  // 12 + GONE + SELF at the top, LEAF in 4 files
    // The 18 discovered less GONE and SELF.
    EXPECT_EQ(serial.report.xrefsResolved, 16u);
    // LEAF is expanded under the first of its four nodes and skipped under the other three.
    EXPECT_EQ(serial.report.xrefTraversalRepeatedExpansionSkips, 3u);
    for (const std::uint32_t workers : {0u, 5u}) {
        SCOPED_TRACE(workers);
        const Imported parallel = run(true, workers);
        ASSERT_TRUE(parallel.ok) << parallel.error;
        // Equal sizes are required first, because the loop indexes both trees by one counter.
        ASSERT_EQ(parallel.doc.xrefTree.nodes.size(), serial.doc.xrefTree.nodes.size());
        for (std::size_t i = 0; i < serial.doc.xrefTree.nodes.size(); ++i) {
            const XrefNode& a = serial.doc.xrefTree.nodes[i];
            const XrefNode& b = parallel.doc.xrefTree.nodes[i];
            // Ids are compared too, so they must be given out in document order and not in the
            // order in which scans finish.
            EXPECT_EQ(std::tie(a.id, a.parentId, a.blockName, a.path, a.status, a.loaded),
                      std::tie(b.id, b.parentId, b.blockName, b.path, b.status, b.loaded));
        }
        EXPECT_EQ(parallel.report.xrefSearchTrace, serial.report.xrefSearchTrace);
        EXPECT_EQ(parallel.report.xrefLoadTrace, serial.report.xrefLoadTrace);
        EXPECT_EQ(parallel.report.xrefTraversalTrace, serial.report.xrefTraversalTrace);
        EXPECT_EQ(parallel.report.warnings, serial.report.warnings);
        EXPECT_EQ(parallel.report.checks, serial.report.checks);
        EXPECT_EQ(parallel.doc.xrefRegistry->graph.placements.size(), serial.doc.xrefRegistry->graph.placements.size());
    }
}

TEST_F(DxfXrefImport, ResolutionOffLeavesEverythingAlone) {
    DwgImportOptions options;
    options.resolveXrefs = false;
    const Imported r = importDxf(at("fan/host.dxf"), options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.doc.xrefTree.nodes.empty());
    // Null and not merely empty: the step builds no registry when it is off, though this same host
    // has 18 references to discover otherwise.
    EXPECT_EQ(r.doc.xrefRegistry, nullptr);
    EXPECT_EQ(r.report.xrefsDiscovered, 0u);
    EXPECT_TRUE(r.report.warnings.empty());
}

// A 300-file chain meets the default depth of 256 and stops there, with the trace saying where.
TEST(DxfXrefChain, ThreeHundredFilesStopAtTheDepthLimit) {
    ov::testing::TempDir dir("dxf-xref-chain");
    makeSets(dir.path(), {"chain"});
    const Imported r = importDxf(dir / "chain/c000.dxf");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.xrefTraversalStopReason, "DEPTH");
    EXPECT_EQ(r.report.xrefTraversalBudgetStops, 1u);
    // The reference at depth 257 is counted as discovered and sets the deepest depth, but it is
    // refused before it gets a node, which leaves 256 nodes, all resolved.
    EXPECT_EQ(r.report.xrefsDiscovered, 257u);
    EXPECT_EQ(r.report.xrefsResolved, 256u);
    EXPECT_EQ(r.doc.xrefTree.nodes.size(), 256u);
    EXPECT_EQ(r.report.xrefTraversalDeepestDepth, 257u);
    // The 257 unique files are the host and the 256 linked documents.
    EXPECT_EQ(r.report.xrefTraversalTrace.back().rfind("STOP reason=DEPTH depth=257 unique=257 ", 0), 0u);
    EXPECT_TRUE(has(r.report.warnings, "XREF traversal stopped by safety budget: DEPTH"));
    EXPECT_EQ(r.doc.xrefRegistry->assets.size(), 256u);
}

}  // namespace
}  // namespace ov::xreftest
