// The traversal guard: the worked example step by step, then the limits at their edges.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "import/xref/xref_traversal_guard.h"

namespace ov {
namespace {

TEST(XrefTraversalGuard, WorkedExampleStepByStep) {
    // The limits are, in order, depth, unique assets, placement uses, loads and trace lines. A
    // zero in the middle three sets no limit, so here only the third load can close the guard. The
    // steps share this one guard and build on each other, so their order matters.
    XrefTraversalGuard g({256, 0, 0, 2, 4096});
    struct Step {
        std::function<bool()> call;
        bool result;
        std::string line;  // the line the step appends; empty: none
    } steps[] = {
        {[&] { return g.seedRoot("H"); }, true, "ROOT identity=H"},
        {[&] { return g.accountPlacement(1, 0, ""); }, true, ""},
        {[&] { return g.accountAsset("A", 1, ""); }, true, ""},
        {[&] { return g.accountLoad("A", 1, ""); }, true, "LOAD depth=1 identity=A"},
        {[&] { return g.markExpanded("A", 1, ""); }, true, ""},
        {[&] { return g.enter("A", 1, ""); }, true, ""},
        {[&] { return g.isAncestor("H"); }, true, ""},
        {[&] { return g.enter("H", 2, ""); }, false, "CYCLE depth=2 identity=H ancestry=[H>A]"},
        {[&] {
             // Leaving A removes it from the ancestry but not from the expanded assets, so a
             // second expansion is refused. The count of 2 is the root H and A. It also explains
             // why the later STOP line shows only H as ancestry.
             g.leave("A");
             return g.markExpanded("A", 1, "");
         },
         false, "EXPAND_ONCE_SKIP depth=1 identity=A expanded=2"},
        {[&] { return g.accountPlacement(1, 0, "") && g.accountAsset("B", 1, ""); }, true, ""},
        {[&] { return g.accountLoad("B", 1, ""); }, true, "LOAD depth=1 identity=B"},
        {[&] { return g.accountLoad("C", 1, "parent=0 definition=C mode=ATTACHMENT placements=1"); }, false,
         "STOP reason=LOADS depth=1 unique=3 placements=2 loads=2 expanded=2 ancestry=[H] detail=parent=0 "
         "definition=C mode=ATTACHMENT placements=1"},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const std::size_t before = g.traceLines().size();
        EXPECT_EQ(steps[i].call(), steps[i].result);
        // A step without a line must leave the trace as long as it was, so an unexpected extra
        // line fails here too.
        if (steps[i].line.empty()) {
            EXPECT_EQ(g.traceLines().size(), before);
        } else {
            // The assertion ends the test before back() could be called on an empty trace.
            ASSERT_EQ(g.traceLines().size(), before + 1);
            EXPECT_EQ(g.traceLines().back(), steps[i].line);
        }
    }
    EXPECT_EQ(g.stop(), XrefTraversalStop::LOADS);
    EXPECT_EQ(g.cycleSkips(), 1u);
    EXPECT_EQ(g.repeatedExpansionSkips(), 1u);
    EXPECT_EQ(g.budgetStops(), 1u);
    // Closed: every question is refused without a word, while trace still appends.
    EXPECT_FALSE(g.accountPlacement(0, 0, ""));
    // The questions chosen here would pass on an open guard: no placements at all, a new name at
    // depth 1, and an asset that is already known.
    EXPECT_FALSE(g.enter("Z", 1, ""));
    EXPECT_FALSE(g.accountAsset("B", 1, ""));
    // The six lines are ROOT, LOAD A, CYCLE, EXPAND_ONCE_SKIP, LOAD B and STOP; the refusals after
    // the stop added none.
    EXPECT_EQ(g.traceLines().size(), 6u);
    g.trace("note");
    EXPECT_EQ(g.traceLines().back(), "note");
}

TEST(XrefTraversalGuard, ZeroLimitsMeanDepthOneAndOneTraceLine) {
    XrefTraversalGuard g({0, 0, 0, 0, 0});
    EXPECT_TRUE(g.seedRoot("H"));
    EXPECT_TRUE(g.enter("A", 1, ""));
    EXPECT_FALSE(g.enter("B", 2, ""));
    EXPECT_EQ(g.stop(), XrefTraversalStop::DEPTH);
    // The root line uses up the single trace line, so the depth stop is missing from the trace and
    // shows only in stop() and budgetStops().
    EXPECT_EQ(g.traceLines(), std::vector<std::string>{"ROOT identity=H"});
    EXPECT_EQ(g.budgetStops(), 1u);
}

TEST(XrefTraversalGuard, DepthIsCheckedBeforeAncestryAndRaisedOnlyWhereSaid) {
    XrefTraversalGuard enterAtLimit({256, 0, 0, 0, 4096});
    enterAtLimit.seedRoot("H");
    EXPECT_TRUE(enterAtLimit.enter("A", 256, ""));
    EXPECT_FALSE(enterAtLimit.enter("H", 257, ""));  // an ancestor, but too deep first
    EXPECT_EQ(enterAtLimit.stop(), XrefTraversalStop::DEPTH);
    // The refused enter at 257 leaves the deepest depth at 256.
    EXPECT_EQ(enterAtLimit.deepestDepth(), 256u);

    XrefTraversalGuard load({256, 0, 0, 0, 4096});
    // accountLoad records the depth of 300 before it refuses it, whereas enter refuses first and
    // leaves the deepest depth at 0.
    EXPECT_FALSE(load.accountLoad("A", 300, ""));
    EXPECT_EQ(load.deepestDepth(), 300u);
    XrefTraversalGuard enter({256, 0, 0, 0, 4096});
    EXPECT_FALSE(enter.enter("A", 300, ""));
    EXPECT_EQ(enter.deepestDepth(), 0u);
}

TEST(XrefTraversalGuard, PlacementAndAssetBudgets) {
    XrefTraversalGuard uses({256, 0, 5, 0, 4096});
    // The uses add up as 4 + 0 + 1 = 5, which just fits the budget; one more would make 6. Zero
    // placements cost nothing.
    EXPECT_TRUE(uses.accountPlacement(4, 0, ""));
    EXPECT_TRUE(uses.accountPlacement(0, 0, ""));
    EXPECT_TRUE(uses.accountPlacement(1, 0, ""));
    EXPECT_FALSE(uses.accountPlacement(1, 0, ""));
    EXPECT_EQ(uses.stop(), XrefTraversalStop::PLACEMENT_USES);

    XrefTraversalGuard assets({256, 2, 0, 0, 4096});
    assets.seedRoot("H");
    EXPECT_TRUE(assets.accountAsset("A", 1, ""));
    EXPECT_TRUE(assets.accountAsset("A", 1, ""));  // known: fits however full the budget is
    // The root was counted by seedRoot, so H and A already fill the budget of 2 and asking for
    // either again adds nothing. B would be the third.
    EXPECT_TRUE(assets.accountAsset("H", 1, ""));
    EXPECT_FALSE(assets.accountAsset("B", 1, ""));
    EXPECT_EQ(assets.stop(), XrefTraversalStop::UNIQUE_ASSETS);
    EXPECT_EQ(assets.uniqueAssets(), 2u);

    // With a budget of 1 the root alone takes it all, and the first reference is refused.
    XrefTraversalGuard rootOnly({256, 1, 0, 0, 4096});
    rootOnly.seedRoot("H");
    EXPECT_FALSE(rootOnly.accountAsset("A", 1, ""));
}

TEST(XrefTraversalGuard, AncestryLeavesAndSummary) {
    XrefTraversalGuard g({256, 0, 0, 0, 3});
    // An empty identity is refused as a root and never matches as an ancestor, so the ancestry
    // below starts with n0.
    EXPECT_FALSE(g.seedRoot(""));
    EXPECT_FALSE(g.isAncestor(""));
    for (int i = 0; i < 13; ++i) ASSERT_TRUE(g.enter("n" + std::to_string(i), static_cast<std::uint32_t>(i), ""));
    // Thirteen names are open, but the summary keeps the innermost twelve and puts "..." in place
    // of n0. Once n5 has left, twelve remain and the whole chain fits without the dots.
    EXPECT_EQ(g.ancestrySummary(), "...>n1>n2>n3>n4>n5>n6>n7>n8>n9>n10>n11>n12");
    g.leave("n5");  // not innermost: its first occurrence goes
    // Leaving a name that was never entered changes nothing.
    g.leave("nope");
    EXPECT_FALSE(g.isAncestor("n5"));
    EXPECT_EQ(g.ancestrySummary(), "n0>n1>n2>n3>n4>n6>n7>n8>n9>n10>n11>n12");
    // Three lines at most; the counters go on.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(g.enter("n0", 13, ""));
    // The five enters of n0 are five cycles. Only three lines fit, but cycleSkips() counts them
    // all, so the counters and not the trace tell how often something happened.
    EXPECT_EQ(g.traceLines().size(), 3u);
    EXPECT_EQ(g.cycleSkips(), 5u);
    EXPECT_EQ(xrefTraversalStopName(static_cast<XrefTraversalStop>(9)), std::string("UNKNOWN"));
}

}  // namespace
}  // namespace ov
