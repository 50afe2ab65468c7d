// Every set of make_xref_sets.py against one table of what its import must say: the warnings orvaline_cli
// prints for IMPORTDXF, and the JSON report of the same import (counters, traces, guard, check line). Neither
// road leaves a scan folder, a converter folder or a file-name index behind, in the temporary folder given to
// the run or in the private database folder.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include "core/drawing/xref_path.h"
#include "import/xref/xref_resolver.h"
#include "test_support/dwg_samples.h"
#include "test_support/env_override.h"
#include "util/json/json.h"
#include "xref_test_support.h"

namespace ov::xreftest {
namespace {

const auto* const kStage = ::testing::AddGlobalTestEnvironment(new XrefStageEnvironment);

// A small real DWG, converted by the dwg2dxf shipped beside the bridge when a DXF references it.
const fs::path kDwgPart = fs::path(ORV_DWG_SAMPLES_DIR) / "2000_Line.dwg";

struct Counts {
    std::uint64_t discovered, resolved, missing, loadFailed, cycles, ambiguous;
    std::uint64_t loaded;  // "result=LOADED" lines of the load trace
};

struct SetCase {
    const char* label;
    const char* host;  // below the sets folder
    Counts counts;
    const char* stop;
    const char* status;
    // The warnings, in order, given the sets folder.
    std::function<std::vector<std::string>(const fs::path&)> warnings;
    // A traversal budget; the command-line shell imports with the default options, so such a set is read only
    // in process.
    std::uint64_t DwgImportOptions::*limit = nullptr;
    std::uint64_t value = 0;
    bool environmentRoot = false;  // ORVALINE_XREF_PATHS names env/library
    bool bridge = false;           // the DWG bridge (and the dwg2dxf beside it) is the backend
};

std::string folderText(const fs::path& p) { return xrefPathToUtf8(fs::canonical(p)); }

std::vector<std::string> none(const fs::path&) { return {}; }

std::vector<std::string> budget(const char* reason) {
    return {std::string("XREF traversal stopped by safety budget: ") + reason};
}

const std::vector<SetCase>& setCases() {
    static const std::vector<SetCase> cases{
        {"Relative", "relative/host.dxf", {1, 1, 0, 0, 0, 0, 1}, "NONE", "PASS", none},
        {"Absolute", "absolute/host/host.dxf", {1, 1, 0, 0, 0, 0, 1}, "NONE", "PASS", none},
        {"MovedAndWindowsPaths", "moved/host.dxf", {2, 2, 0, 0, 0, 0, 2}, "NONE", "PASS", none},
        {"EnvironmentRoot", "env/host/host.dxf", {1, 1, 0, 0, 0, 0, 1}, "NONE", "PASS", none, nullptr, 0, true},
        {"NameRecovery", "recovery/host.dxf", {1, 1, 0, 0, 0, 0, 1}, "NONE", "PASS", none},
        {"AmbiguousRecovery",
         "ambiguous/host.dxf",
         {1, 0, 0, 0, 0, 1, 0},
         "NONE",
         "FAIL",
         [](const fs::path&) {
             return std::vector<std::string>{"Ambiguous Xref filename recovery blocked: x/plan.dxf"};
         }},
        {"BackToTheReferrer",
         "cycle/a.dxf",
         {2, 1, 0, 0, 1, 0, 1},
         "NONE",
         "PARTIAL",
         [](const fs::path& d) {
             return std::vector<std::string>{"Xref cycle blocked: " + xrefCacheKey(d / "cycle/a.dxf")};
         }},
        {"SelfSymlinkAndHardLink",
         "self/host.dxf",
         {3, 0, 0, 0, 3, 0, 0},
         "NONE",
         "FAIL",
         [](const fs::path& d) {
             return std::vector<std::string>(3, "Xref cycle blocked: " + xrefCacheKey(d / "self/host.dxf"));
         }},
        {"Missing",
         "missing/host.dxf",
         {1, 0, 1, 0, 0, 0, 0},
         "NONE",
         "FAIL",
         [](const fs::path& d) {
             return std::vector<std::string>{"Missing Xref: gone/part.dxf (host " + folderText(d / "missing") + ")"};
         }},
        {"OverlayWithNestedReference", "overlay/host.dxf", {1, 1, 0, 0, 0, 0, 1}, "NONE", "PASS", none},
        {"OneFileNamedTwice", "twice/host.dxf", {3, 3, 0, 0, 0, 0, 2}, "NONE", "PASS", none},
        {"ChainStopsAtTheDepthLimit",
         "chain/c000.dxf",
         {257, 256, 0, 0, 0, 0, 256},
         "DEPTH",
         "PARTIAL",
         [](const fs::path&) { return budget("DEPTH"); }},
        {"FanOut",
         "fan/host.dxf",
         {18, 16, 1, 0, 1, 0, 13},
         "NONE",
         "PARTIAL",
         [](const fs::path& d) {
             return std::vector<std::string>{"Missing Xref: gone.dxf (host " + folderText(d / "fan") + ")",
                                             "Xref cycle blocked: " + xrefCacheKey(d / "fan/host.dxf")};
         }},
        {"Budget", "budget/host.dxf", {3, 3, 0, 0, 0, 0, 3}, "NONE", "PASS", none},
        {"LoadBudget",
         "budget/host.dxf",
         {3, 2, 0, 0, 0, 0, 2},
         "LOADS",
         "PARTIAL",
         [](const fs::path&) { return budget("LOADS"); },
         &DwgImportOptions::xrefMaxLoads,
         2},
        {"AssetBudget",
         "budget/host.dxf",
         {2, 0, 0, 0, 0, 0, 0},
         "UNIQUE_ASSETS",
         "FAIL",
         [](const fs::path&) { return budget("UNIQUE_ASSETS"); },
         &DwgImportOptions::xrefMaxUniqueAssets,
         2},
        {"PlacementBudget",
         "budget/host.dxf",
         {3, 0, 0, 0, 0, 0, 0},
         "PLACEMENT_USES",
         "FAIL",
         [](const fs::path&) { return budget("PLACEMENT_USES"); },
         &DwgImportOptions::xrefMaxPlacementUses,
         2},
        {"TwoHundredMissing",
         "missing200/host.dxf",
         {200, 0, 200, 0, 0, 0, 0},
         "NONE",
         "FAIL",
         [](const fs::path& d) {
             std::vector<std::string> w;
             for (int k = 0; k < 128; ++k) {
                 char name[16];
                 std::snprintf(name, sizeof name, "m%03d.dxf", k);
                 w.push_back(std::string("Missing Xref: ") + name + " (host " + folderText(d / "missing200") + ")");
             }
             return w;
         }},
        {"NestedDwgThroughDwg2dxf",
         "nesteddwg/host.dxf",
         {1, 1, 0, 0, 0, 0, 1},
         "NONE",
         "PASS",
         none,
         nullptr,
         0,
         false,
         true},
    };
    return cases;
}

std::string checkLine(const SetCase& c) {
    const Counts& n = c.counts;
    std::ostringstream s;
    s << c.status << ": Xref resolution/load status " << n.resolved << "/" << n.discovered << " resolved, " << n.missing
      << " missing, " << n.loadFailed << " load-failed, " << n.cycles << " cyclic, " << n.ambiguous
      << " ambiguous, guard=" << c.stop;
    return s.str();
}

// Everything below `folder` that a scan, a conversion or a file-name index made and should have removed.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const char* prefix : {"orvaline_xref_scan_", "orvaline_dwg2dxf_", "xref_index_"})
            if (name.rfind(prefix, 0) == 0) found.push_back(it->path().string());
    }
    return found;
}

// A temporary folder and a private runtime folder of a run's own.
struct RunFolders {
    explicit RunFolders(const fs::path& root) : tmp(root / "tmp"), runtime(root / "runtime") {
        for (const fs::path& p : {tmp, runtime}) {
            fs::create_directories(p);
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
        }
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> all = xreftest::leftovers(tmp);
        for (std::string& p : xreftest::leftovers(runtime)) all.push_back(std::move(p));
        return all;
    }
    fs::path tmp, runtime;
};

// The command-line shell imports with the default options: the sets without a budget of their own.
std::vector<SetCase> shellCases() {
    std::vector<SetCase> out;
    for (const SetCase& c : setCases())
        if (!c.limit) out.push_back(c);
    return out;
}

class DxfXrefSets : public ::testing::TestWithParam<SetCase> {
protected:
    static void SetUpTestSuite() {
        dir_ = new ov::testing::TempDir("dxf-xref-sets");
        makeSets(dir_->path(), {"relative", "absolute", "moved", "env", "recovery", "ambiguous", "cycle", "self",
                                "missing", "overlay", "twice", "chain", "fan", "budget", "missing200", "nesteddwg"});
        // The DWG of the nested set is a shared drawing; without it that set alone skips.
        if (ov::testing::haveDwgSamples()) fs::copy_file(kDwgPart, dir_->path() / "nesteddwg/part.dwg");
    }
    void SetUp() override {
        if (std::string_view(GetParam().host).starts_with("nesteddwg/")) ORV_SKIP_WITHOUT_DWG_SAMPLES();
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static const fs::path& sets() { return dir_->path(); }
    static std::string environmentRoot() { return " " + (sets() / "env/library").string() + " :"; }

    static ov::testing::TempDir* dir_;
};

ov::testing::TempDir* DxfXrefSets::dir_ = nullptr;

const mcp::json::Array* arrayMember(const mcp::json::Value& json, const char* key) {
    const mcp::json::Value* v = json.get(key);
    return v ? v->as<mcp::json::Array>() : nullptr;
}

mcp::json::Array jsonArray(const std::vector<std::string>& lines) { return {lines.begin(), lines.end()}; }

TEST_P(DxfXrefSets, TheJsonReportHoldsTheDecisions) {
    const SetCase& c = GetParam();
    ov::testing::TempDir scratch("dxf-xref-set-run");
    const RunFolders run(scratch.path());
    const ov::testing::EnvOverride tmp("TMPDIR", run.tmp.string());
    const ov::testing::EnvOverride runtime("XDG_RUNTIME_DIR", run.runtime.string());
    const ov::testing::EnvOverride roots(
        "ORVALINE_XREF_PATHS", c.environmentRoot ? std::optional<std::string>(environmentRoot()) : std::nullopt);
    const ov::testing::EnvOverride bridge("ORVALINE_DWG_BRIDGE",
                                          c.bridge ? std::optional<std::string>(ORV_DWG_BRIDGE) : std::nullopt);
    DwgImportOptions options;
    if (c.limit) options.*c.limit = c.value;
    const Imported r = importDxf(sets() / c.host, options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(run.leftovers(), std::vector<std::string>{});

    std::string error;
    ASSERT_TRUE(r.report.writeJson(scratch / "report.json", &error)) << error;
    mcp::json::Value json;
    ASSERT_TRUE(mcp::json::parse(ov::testing::readWhole(scratch / "report.json"), json, &error, {64 << 20, 8, 1 << 20}))
        << error;
    const Counts& n = c.counts;
    const std::pair<const char*, std::uint64_t> counters[] = {
        {"xrefsDiscovered", n.discovered},
        {"xrefsResolved", n.resolved},
        {"xrefsMissing", n.missing},
        {"xrefsLoadFailed", n.loadFailed},
        {"xrefsCycles", n.cycles},
        {"xrefsAmbiguous", n.ambiguous},
        {"xrefTraversalBudgetStops", std::string_view(c.stop) == "NONE" ? 0u : 1u},
    };
    for (const auto& [key, value] : counters) EXPECT_EQ(mcp::json::numberMember(json, key), double(value)) << key;
    EXPECT_EQ(mcp::json::stringMember(json, "xrefTraversalStopReason"), c.stop);
    EXPECT_EQ(mcp::json::stringMember(json, "xrefStatus"), c.status);

    // The guard's figures and the three traces are the import's own, line for line.
    const std::pair<const char*, std::uint64_t> guard[] = {
        {"xrefTraversalUniqueAssets", r.report.xrefTraversalUniqueAssets},
        {"xrefTraversalPlacementUses", r.report.xrefTraversalPlacementUses},
        {"xrefTraversalLoads", r.report.xrefTraversalLoads},
        {"xrefTraversalRepeatedExpansionSkips", r.report.xrefTraversalRepeatedExpansionSkips},
        {"xrefTraversalCycleSkips", r.report.xrefTraversalCycleSkips},
        {"xrefTraversalDeepestDepth", r.report.xrefTraversalDeepestDepth},
    };
    for (const auto& [key, value] : guard) EXPECT_EQ(mcp::json::numberMember(json, key), double(value)) << key;
    EXPECT_EQ(r.report.xrefTraversalCycleSkips, n.cycles);
    const auto* search = arrayMember(json, "xrefSearchTrace");
    const auto* loads = arrayMember(json, "xrefLoadTrace");
    const auto* traversal = arrayMember(json, "xrefTraversalTrace");
    ASSERT_TRUE(search && loads && traversal);
    EXPECT_EQ(*search, jsonArray(r.report.xrefSearchTrace));
    EXPECT_EQ(*loads, jsonArray(r.report.xrefLoadTrace));
    EXPECT_EQ(*traversal, jsonArray(r.report.xrefTraversalTrace));
    EXPECT_EQ(countContaining(r.report.xrefLoadTrace, " result=LOADED "), n.loaded);
    EXPECT_EQ(countContaining(r.report.xrefLoadTrace, " result=CYCLE_BLOCKED "), n.cycles);
    if (std::string_view(c.stop) != "NONE") {
        ASSERT_FALSE(traversal->empty());
        EXPECT_EQ(traversal->back().as<std::string>()->rfind(std::string("STOP reason=") + c.stop + " ", 0), 0u);
    }

    const auto* warnings = arrayMember(json, "warnings");
    ASSERT_NE(warnings, nullptr);
    EXPECT_EQ(*warnings, jsonArray(c.warnings(sets())));
    const auto* checks = arrayMember(json, "checks");
    ASSERT_NE(checks, nullptr);
    EXPECT_NE(std::find(checks->begin(), checks->end(), mcp::json::Value(checkLine(c))), checks->end()) << checkLine(c);
}

// The shell's IMPORTDXF of the set, typed with the host's path relative to the working folder.
using DxfXrefShellSets = DxfXrefSets;

TEST_P(DxfXrefShellSets, TheShellPrintsTheWarnings) {
    const SetCase& c = GetParam();
    ov::testing::TempDir scratch("dxf-xref-set-cli");
    const RunFolders run(scratch.path());
    std::map<std::string, std::string> env = ov::testing::programEnvironment(scratch.path());
    env["TMPDIR"] = run.tmp.string();
    env["XDG_RUNTIME_DIR"] = run.runtime.string();
    if (c.environmentRoot) env["ORVALINE_XREF_PATHS"] = environmentRoot();
    const fs::path input = scratch.file("input.txt", std::string("IMPORTDXF ") + c.host + "\nQUIT\n");
    ov::testing::Child cli({ORVALINE_CLI_PATH}, env, input, sets());
    ASSERT_EQ(cli.wait(std::chrono::minutes(2)), 0) << cli.err();
    const std::string out = cli.out();
    const std::string imported = std::string("Command: Imported ") + c.host + " (Orvaline canonical DXF import)\n";
    const std::size_t at = out.find(imported);
    ASSERT_NE(at, std::string::npos) << out;
    std::vector<std::string> printed;
    std::istringstream lines(out.substr(at + imported.size()));
    for (std::string line; std::getline(lines, line) && line.rfind("Warning: ", 0) == 0;)
        printed.push_back(line.substr(9));
    EXPECT_EQ(printed, c.warnings(sets()));
    EXPECT_EQ(run.leftovers(), std::vector<std::string>{});
    // The file-name index, when one was built, lived in the private folder given to the run.
    if (std::string_view(c.label) == "NameRecovery") {
        EXPECT_TRUE(fs::is_directory(run.runtime / "Orvaline/orvadb"));
    }
}

std::string caseName(const ::testing::TestParamInfo<SetCase>& info) { return info.param.label; }

INSTANTIATE_TEST_SUITE_P(Sets, DxfXrefSets, ::testing::ValuesIn(setCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Sets, DxfXrefShellSets, ::testing::ValuesIn(shellCases()), caseName);

// The conversion folder of a nested DWG is made in the temporary folder the run names: where none can be
// made, the reference fails to load with the staging message, and nothing is left anywhere.
TEST(DxfXrefConversion, ANestedDwgIsStagedInTheGivenTemporaryFolder) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ov::testing::TempDir dir("dxf-xref-stage");
    makeSets(dir.path(), {"nesteddwg"});
    fs::copy_file(kDwgPart, dir / "nesteddwg/part.dwg");
    // A file where the folder should be: no folder can be made in it, whoever runs the test.
    const ov::testing::EnvOverride tmp("TMPDIR", dir.file("not-a-folder").string());
    const ov::testing::EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
    const Imported r = importDxf(dir / "nesteddwg/host.dxf");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.warnings, std::vector<std::string>{"Xref resolved but nested scan skipped: " +
                                                          xrefPathToUtf8(fs::canonical(dir / "nesteddwg/part.dwg")) +
                                                          " (failed to stage DWG for dwg2dxf)"});
    EXPECT_EQ(r.report.xrefsLoadFailed, 1u);
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace ov::xreftest
