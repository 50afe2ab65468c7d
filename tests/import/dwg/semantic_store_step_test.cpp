// The semantic-store steps of the DWG import on figures given here: the INSERT and XCLIP count check with
// each way it fails, the store's figures and warning lines, and the fit of full against dense extents.
#include "import/dwg/semantic_store_step.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ov {
namespace {

// The INSERT count is compared first and ends the check when it differs: with 2 INSERTs and no
// clips, only the INSERT line and its error come out. Clipped INSERTs and clip vertices share one
// failure, so 3 vertices instead of 4 read the same as a lost clip. More INSERTs than staged fail
// just as fewer do.
TEST(DwgImportStoreStep, InsertAndXclipCountsHeldAgainstTheStage) {
    struct Case {
        const char* what;
        std::uint64_t inserts, clipped, vertices;  // what the store holds; the stage had 3, 1 and 4
        bool ok;
        const char* check;
        const char* error;
    } cases[] = {
        {"all kept", 3, 1, 4, true, "PASS: SemanticDB preserved every staged INSERT and XCLIP metadata row", ""},
        {"an INSERT lost", 2, 1, 4, false, "FAIL: SemanticDB preserved every staged INSERT",
         "SemanticDB INSERT count mismatch after XCLIP-preserving import"},
        {"an INSERT more", 4, 1, 4, false, "FAIL: SemanticDB preserved every staged INSERT",
         "SemanticDB INSERT count mismatch after XCLIP-preserving import"},
        {"INSERTs before clips", 2, 0, 0, false, "FAIL: SemanticDB preserved every staged INSERT",
         "SemanticDB INSERT count mismatch after XCLIP-preserving import"},
        {"a clip lost", 3, 0, 0, false, "FAIL: SemanticDB preserved XCLIP metadata",
         "SemanticDB XCLIP metadata count mismatch"},
        {"a clip vertex lost", 3, 1, 3, false, "FAIL: SemanticDB preserved XCLIP metadata",
         "SemanticDB XCLIP metadata count mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DwgValidationReport report;
        report.stagedInsertEntities = 3;
        report.xclipInstances = 1;
        report.xclipVertices = 4;
        DwgStagedSemanticStore::Stats stats;
        stats.inserts = c.inserts;
        stats.clippedInserts = c.clipped;
        stats.clipVertices = c.vertices;
        std::string error;
        EXPECT_EQ(checkSemanticStoreInserts(stats, report, &error), c.ok);
        // Comparing the whole list demands exactly one line per call, whether the check passes or
        // fails.
        EXPECT_EQ(report.checks, std::vector<std::string>{c.check});
        EXPECT_EQ(error, c.error);
    }
}

TEST(DwgImportStoreStep, StoreFiguresAndTheirWarningLines) {
    DwgStagedSemanticStore::Stats stats;
    stats.rootIndexRows = 12;
    stats.rootIndexShards = 3;
    stats.rootIndexQueries = 2;
    stats.rootIndexFileReuses = 3;
    // The index cache figures from here on are a tenth of the primitive cache's set further down,
    // so taking the wrong group would show at once as 50 instead of 5.
    stats.rootIndexCacheHits = 5;
    stats.rootIndexCacheMisses = 7;
    stats.rootIndexCacheBytes = 4096;
    stats.rootIndexCacheEntries = 6;
    stats.codecPacked = true;
    stats.codecRecords = 9;
    stats.codecBytes = 640;
    // The primitive cache's own figures are not the database's.
    stats.cacheHits = 50;
    stats.cacheMisses = 70;
    stats.cachedBytes = 40960;
    stats.cachedEntities = 60;
    DwgValidationReport plain;
    reportSemanticStoreStats(stats, plain);
    EXPECT_EQ(plain.semanticRootIndexBackend, "OrvaDB");
    EXPECT_EQ(plain.semanticRootIndexRows, 12u);
    EXPECT_EQ(plain.semanticOrvaDbShards, 3u);
    EXPECT_EQ(plain.semanticRootIndexQueries, 2u);
    EXPECT_EQ(plain.semanticOrvaDbFileReuses, 3u);
    EXPECT_EQ(plain.semanticOrvaDbCacheHits, 5u);
    EXPECT_EQ(plain.semanticOrvaDbCacheMisses, 7u);
    EXPECT_EQ(plain.semanticOrvaDbCacheBytes, 4096u);
    EXPECT_EQ(plain.semanticOrvaDbCacheEntries, 6u);
    EXPECT_TRUE(plain.semanticSpatialCodecPacked);
    EXPECT_EQ(plain.semanticSpatialCodecRecords, 9u);
    EXPECT_EQ(plain.semanticSpatialCodecBytes, 640u);
    EXPECT_EQ(plain.semanticSpatialCodecFileReuses, 0u);
    EXPECT_TRUE(plain.warnings.empty());  // no dynamic anonymous blocks
    // 5/7 is cache hits over misses and 9r/640B the codec's records and bytes. The word in
    // brackets tells whether the codec's file was found (reuse) or not (cold).
    EXPECT_EQ(semanticRootIndexLine(plain),
              "semantic_root_index backend=OrvaDB rows=12 db_cache=5/7 wendrell64=9r/640B[cold]");
    stats.codecFileReused = 1;
    // Reporting into the same report again sets the figures instead of adding to them: the line
    // still says 12 rows.
    reportSemanticStoreStats(stats, plain);
    EXPECT_EQ(plain.semanticSpatialCodecFileReuses, 1u);
    EXPECT_EQ(semanticRootIndexLine(plain),
              "semantic_root_index backend=OrvaDB rows=12 db_cache=5/7 wendrell64=9r/640B[reuse]");

    stats.dbAnonymousDefinitions = 6;
    stats.dbResolvedAnonymous = 4;
    stats.dbUnresolvedAnonymous = 2;
    stats.dbConflicts = 1;
    stats.dbCycleDefinitions = 3;
    DwgValidationReport dynamic;
    // The line is a summary: it goes in past the per-object limit.
    dynamic.warnings.assign(DwgValidationReport::kWarningLimit, "object");
    reportSemanticStoreStats(stats, dynamic);
    // mapped is the resolved count over all anonymous definitions, 4 of 6, and the other two are
    // the unresolved ones.
    EXPECT_EQ(dynamic.warnings.back(),
              "dynamic_anonymous_blocks mapped=4/6 unresolved=2 conflicting_roots=1 cyclic_edges=3");
}

// The ratio is the longer side of the full box over the longer side of the dense one, not the
// larger of the two side ratios: 5 x 60 against 10 x 5 gives 60 / 10 = 6, although the heights
// alone would give 12. It does not fall below 1, so 8 against 10 gives 1, and a point or a missing
// box gives 1 too. Inflation starts above 4.
TEST(DwgImportStoreStep, FullExtentsAgainstTheDenseFit) {
    const Aabb2 none;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Aabb2 full, dense;
        // When given and not empty, this box becomes the fit in place of the dense one. The ratio
        // is still taken from the dense box, so it stays at 10.
        std::optional<Aabb2> visible;
        Aabb2 fit;
        double ratio;
        bool inflated;
    } cases[] = {
        {"ten times wider", {0, 0, 100, 20}, {0, 0, 10, 5}, std::nullopt, {0, 0, 10, 5}, 10, true},
        {"just over four", {0, 0, 41, 1}, {0, 0, 10, 1}, std::nullopt, {0, 0, 10, 1}, 4.1, true},
        {"exactly four", {0, 0, 40, 1}, {0, 0, 10, 1}, std::nullopt, {0, 0, 10, 1}, 4, false},
        {"the taller side counts", {0, 0, 5, 60}, {0, 0, 10, 5}, std::nullopt, {0, 0, 10, 5}, 6, true},
        {"visible box fits", {0, 0, 100, 20}, {0, 0, 10, 5}, Aabb2{1, 1, 12, 6}, {1, 1, 12, 6}, 10, true},
        {"empty visible box", {0, 0, 100, 20}, {0, 0, 10, 5}, none, {0, 0, 10, 5}, 10, true},
        {"no dense box", {0, 0, 100, 20}, none, std::nullopt, {0, 0, 100, 20}, 1, false},
        {"dense wider than full", {0, 0, 8, 1}, {0, 0, 10, 1}, std::nullopt, {0, 0, 10, 1}, 1, false},
        {"a single point", {3, 3, 3, 3}, {3, 3, 3, 3}, std::nullopt, {3, 3, 3, 3}, 1, false},
        {"nothing at all", none, none, std::nullopt, none, 1, false},
        {"a poisoned full box", {nan, nan, nan, nan}, {0, 0, 10, 5}, std::nullopt, {0, 0, 10, 5}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DwgValidationReport report;
        fitImportBounds(c.full, c.dense, c.visible, report);
        // Empty boxes are compared through empty(), because coordinates cannot do it for the
        // poisoned box: NaN is not equal even to itself.
        if (c.full.empty())
            EXPECT_TRUE(report.bounds.empty());
        else
            EXPECT_EQ(report.bounds, c.full);
        // The fit is the dense box even when nothing counts as inflated, as with a ratio of
        // exactly 4. The full box steps in when there is no dense one.
        if (c.fit.empty())
            EXPECT_TRUE(report.denseFitBounds.empty());
        else
            EXPECT_EQ(report.denseFitBounds, c.fit);
        EXPECT_DOUBLE_EQ(report.boundsInflationRatio, c.ratio);
        if (c.inflated) {
            // The expected text uses %f, which writes six decimals: a ratio of 4.1 reads 4.100000x
            // in the warning.
            char ratio[32];
            std::snprintf(ratio, sizeof ratio, "%f", c.ratio);
            EXPECT_EQ(report.warnings,
                      std::vector<std::string>{"DWG full bounds inflated versus dense interactive "
                                               "fit by " +
                                               std::string(ratio) + "x; Zoom Extents uses dense bounds"});
            EXPECT_EQ(report.checks, std::vector<std::string>{"PASS: remote DWG extent outliers remain authoritative "
                                                              "but do not dominate interactive Zoom Extents"});
        } else {
            // No inflation means silence: neither a warning nor a passed check is added, also at
            // exactly 4.
            EXPECT_TRUE(report.warnings.empty());
            EXPECT_TRUE(report.checks.empty());
        }
    }
}

}  // namespace
}  // namespace ov
