// The report's XREF lines: the search roots of the environment, the search and load records, the guard's state
// and the check line.

#include <gtest/gtest.h>

#include "import/xref/xref_report.h"
#include "test_support/env_override.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

// The report functions are called directly on hand-built resolutions, reports and a traversal
// guard, without importing a drawing. Publishing copies the guard's state into the report, and the
// check line is then formed from the report alone, so a stop shows in that line only when
// publishing comes first. The expected strings pin field order and separators exactly.
TEST(XrefReport, EnvironmentRootsAreTrimmedInOrderWithRepeatsKept) {
    // In the first value the colons give four pieces; spaces and the tab are trimmed and the empty
    // third piece is dropped, leaving /a/b, /c, /a/b. The last value shows backslashes turned into
    // slashes.
    const std::pair<const char*, std::vector<fs::path>> cases[] = {
        {" /a/b :/c\t::/a/b", {"/a/b", "/c", "/a/b"}},
        {":", {}},
        {"   ", {}},
        {"\\srv\\lib:", {"/srv/lib"}},
    };
    for (const auto& [value, roots] : cases) {
        const testing::EnvOverride env("ORVALINE_XREF_PATHS", std::string(value));
        EXPECT_EQ(environmentXrefRoots(), roots) << value;
    }
    const testing::EnvOverride unset("ORVALINE_XREF_PATHS", std::nullopt);
    EXPECT_TRUE(environmentXrefRoots().empty());
}

TEST(XrefReport, SearchAndLoadLines) {
    // Status and method are left at their defaults, which print as MISSING and NONE.
    XrefResolution missing;
    missing.attempts = {"/h/a.dwg", "/r/a.dwg"};
    EXPECT_EQ(xrefSearchTraceLine("PLAN", "a.dwg", "/h", missing),
              "definition=PLAN recorded=a.dwg host=/h status=MISSING method=NONE attempts=[/h/a.dwg; /r/a.dwg]");
    XrefResolution found;
    found.status = XrefResolveStatus::AMBIGUOUS;
    found.method = XrefResolveMethod::FILENAME_RECOVERY;
    found.recoveryMatches = {"/x/A.DWG", "/y/a.dwg"};
    EXPECT_EQ(xrefSearchTraceLine("P", "a.dwg", "", found),
              "definition=P recorded=a.dwg host= status=AMBIGUOUS method=FILENAME_RECOVERY attempts=[] "
              "recoveryMatches=[/x/A.DWG; /y/a.dwg]");
    // Status number 3 must print as INVALID rather than fail, and setting a resolved path adds the
    // resolved= field after the method.
    found.status = static_cast<XrefResolveStatus>(3);
    found.resolved = "/x/A.DWG";
    EXPECT_NE(xrefSearchTraceLine("P", "a", "/h", found).find(" status=INVALID method=FILENAME_RECOVERY resolved="),
              std::string::npos);
    EXPECT_EQ(xrefLoadTraceLine("PLAN", "/x/plan.dwg", "LOADED", 120, 4),
              "definition=PLAN resolved=/x/plan.dwg result=LOADED childEntities=120 childDefinitions=4");
}

TEST(XrefReport, CheckLineAndTraversalState) {
    DwgValidationReport r;
    // A report that discovered no references gets no check line.
    appendXrefCheck(r);
    EXPECT_TRUE(r.checks.empty());
    r.xrefsDiscovered = 3;
    r.xrefsResolved = 2;
    r.xrefsMissing = 1;
    appendXrefCheck(r);
    EXPECT_EQ(r.checks.back(),
              "PARTIAL: Xref resolution/load status 2/3 resolved, 1 missing, 0 load-failed, 0 cyclic, 0 ambiguous, "
              "guard=NONE");

    // One load is allowed: A is counted, B trips the limit, and the load count stays at 1.
    XrefTraversalGuard guard({256, 0, 0, 1, 4096});
    guard.seedRoot("H");
    guard.accountLoad("A", 1, "");
    guard.accountLoad("B", 1, "");
    DwgValidationReport stopped;
    stopped.xrefsDiscovered = stopped.xrefsResolved = 2;
    // A null report is accepted.
    publishXrefTraversal(nullptr, guard);
    publishXrefTraversal(&stopped, guard);
    EXPECT_EQ(stopped.xrefTraversalStopReason, "LOADS");
    EXPECT_EQ(stopped.xrefTraversalLoads, 1u);
    EXPECT_EQ(stopped.xrefTraversalBudgetStops, 1u);
    EXPECT_EQ(stopped.xrefTraversalTrace, guard.traceLines());
    EXPECT_EQ(stopped.warnings, std::vector<std::string>{"XREF traversal stopped by safety budget: LOADS"});
    // Both references resolved, yet the guard's stop alone lowers the status to PARTIAL.
    appendXrefCheck(stopped);
    EXPECT_EQ(stopped.checks.back(),
              "PARTIAL: Xref resolution/load status 2/2 resolved, 0 missing, 0 load-failed, 0 cyclic, 0 ambiguous, "
              "guard=LOADS");
    // With 128 warnings already held, publishing the same stop again adds none.
    stopped.warnings.assign(128, "w");
    publishXrefTraversal(&stopped, guard);
    EXPECT_EQ(stopped.warnings.size(), 128u);

    // Built but not database-backed reads as "memory"; the default stats below, never built, read
    // as "NONE".
    publishXrefPathIndex(stopped, {true, false, 5, 2, 1.5});
    EXPECT_EQ(stopped.xrefPathIndexBackend, "memory");
    EXPECT_EQ(stopped.xrefPathIndexRows, 5u);
    publishXrefPathIndex(stopped, {});
    EXPECT_EQ(stopped.xrefPathIndexBackend, "NONE");
}

}  // namespace
}  // namespace ov
