/*
 * Pins the import options' defaults and the two ways progress reaches the caller's callback.
 * emitProgress builds a record from its arguments and normalises it, while semanticStoreProgress
 * wraps the options in an adapter that turns the store's done and total into a slice of the
 * overall progress bar. Both tests collect the records in a vector and compare them in call order.
 */
#include "import/dwg/import_options.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace ov {
namespace {

using Phase = DwgImportProgress::Phase;

// A changed default alters every import that does not set the field, so it has to be changed here
// as well.
TEST(DwgImportOptionsTest, DefaultsOfTheRecord) {
    const DwgImportOptions o;
    EXPECT_TRUE(o.validationFollows);
    EXPECT_TRUE(o.snapshotSource);
    EXPECT_TRUE(o.reportPath.empty());
    EXPECT_TRUE(o.resolveXrefs);
    EXPECT_FALSE(o.graftXrefs);
    EXPECT_TRUE(o.xrefSearchRoots.empty());
    EXPECT_EQ(o.xrefPathIndexDepth, 3u);
    EXPECT_EQ(o.xrefMaxDepth, 256u);
    EXPECT_EQ(o.xrefMaxUniqueAssets, 0u);
    EXPECT_EQ(o.xrefMaxPlacementUses, 0u);
    EXPECT_EQ(o.xrefMaxLoads, 0u);
    EXPECT_EQ(o.xrefMaxTraceLines, 4096u);
    EXPECT_TRUE(o.parallelDecode);
    EXPECT_TRUE(o.shuffleDecode);
    EXPECT_EQ(o.workers, 0u);
    EXPECT_EQ(o.minParallelJobs, 512u);
    EXPECT_EQ(o.eagerGpuSceneLimit, 250000u);
    EXPECT_FALSE(o.progress);
    // Fixes the numeric values of the phases: a phase inserted before Done would shift those after
    // it.
    EXPECT_EQ(static_cast<int>(Phase::Prepare), 0);
    EXPECT_EQ(static_cast<int>(Phase::Decode), 3);
    EXPECT_EQ(static_cast<int>(Phase::Done), 7);
}

TEST(DwgImportOptionsTest, EmitProgressNormalisesTheRecord) {
    std::vector<DwgImportProgress> seen;
    DwgImportOptions o;
    // Made before the callback is set. The count of 4 below shows that it left no record.
    emitProgress(o, Phase::Read, 1, 2, 0.5, 1, "nobody listens");  // no callback: nothing happens
    o.progress = [&](const DwgImportProgress& p) { seen.push_back(p); };
    struct Case {
        double fraction;
        std::uint32_t workers;
        double wantFraction;
        std::uint32_t wantWorkers;
    };
    // Fractions are held to 0..1 and workers to at least 1. NaN becomes 0; it compares false with
    // both bounds, so an ordinary clamp would let it through.
    const Case cases[] = {
        {-0.5, 0, 0.0, 1}, {1.7, 4, 1.0, 4}, {0.16, 1, 0.16, 1}, {std::numeric_limits<double>::quiet_NaN(), 2, 0.0, 2}};
    for (const Case& c : cases) emitProgress(o, Phase::Decode, 3, 9, c.fraction, c.workers, "Parallel geometry decode");
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].phase, Phase::Decode);
        EXPECT_EQ(seen[i].done, 3u);
        EXPECT_EQ(seen[i].total, 9u);
        // Exact comparison is right here: 0.16 has to come through unchanged, and the others
        // become exactly 0 or 1.
        EXPECT_EQ(seen[i].fraction, cases[i].wantFraction) << i;
        EXPECT_EQ(seen[i].workers, cases[i].wantWorkers) << i;
        EXPECT_EQ(seen[i].message, "Parallel geometry decode");
    }
}

// The store's work fills the bar from 0.66 to 0.87. With 1 of 4 done the fraction is 0.66 + 0.21 *
// 0.25 = 0.7125. A total of 0 gives the start of the range instead of a division by zero, and 9 of
// 4 stops at its end.
TEST(DwgImportOptionsTest, SemanticStoreAdapterMapsOntoMaterialize) {
    std::vector<DwgImportProgress> seen;
    DwgImportOptions o;
    o.progress = [&](const DwgImportProgress& p) { seen.push_back(p); };
    const auto adapter = semanticStoreProgress(o);
    adapter(5, 0, "scan");
    adapter(10, 10, "index");
    adapter(1, 4, "rows");
    adapter(9, 4, "over");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_DOUBLE_EQ(seen[0].fraction, 0.66);
    EXPECT_DOUBLE_EQ(seen[1].fraction, 0.87);
    EXPECT_DOUBLE_EQ(seen[2].fraction, 0.66 + 0.21 * 0.25);
    EXPECT_DOUBLE_EQ(seen[3].fraction, 0.87);
    for (const auto& p : seen) {
        EXPECT_EQ(p.phase, Phase::Materialize);
        EXPECT_EQ(p.workers, 1u);
    }
    // The adapter puts its own prefix before the store's text but hands done and total on as they
    // are.
    EXPECT_EQ(seen[1].message, "C++ DWG semantic: index");
    EXPECT_EQ(seen[1].done, 10u);
    EXPECT_EQ(seen[1].total, 10u);
}

}  // namespace
}  // namespace ov
