/*
 * Checks the import step that either compiles a GPU scene from a source of seeds or puts it off,
 * and what it writes into the report. The small tests feed it a synthetic row of lines through
 * run(), which gathers the cache, the report and the progress records of one call. The seed count
 * against the eager limit decides between "full" and "deferred", and too many clips give
 * "disabled". The last test feeds a real staged store instead and compares the scene's instances
 * with the same store flattened into plain geometry.
 */
#include "import/dwg/gpu_scene_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "core/document/dwg_semantic_store.h"
#include "core/geometry/geometry_store.h"
#include "test_support/dwg_staging_writer.h"

namespace ov {
namespace {

// A row of short lines; every line under `clipCount` clip entries.
class LineRow final : public DwgGpuSceneSeedSource {
public:
    // Line i runs from (i, 0) to (i + 0.5, 1), so no two lines touch.
    explicit LineRow(std::uint64_t count, std::size_t clipCount = 0) : clips_(clipCount) {
        // Spans -1 to 1e4 in x and -1 to 2 in y, so the rows of 3 lines used with clips lie well
        // inside it.
        square_ = normalizeClipRegion(true, false, std::vector<Vec2>{{-1, -1}, {1e4, -1}, {1e4, 2}, {-1, 2}}, 1);
        // Each entry points at this object's own square_, so a LineRow has to be used in place: a
        // copy's entries would still point into the original.
        for (ClipStackEntry& e : clips_) e = {&square_, {}, 1};
        for (std::uint64_t i = 0; i < count; ++i) {
            DwgCachedPrimitive p;
            p.lane = 1;
            p.p0 = {static_cast<double>(i), 0};
            p.p1 = {static_cast<double>(i) + 0.5, 1};
            lines_.push_back(p);
        }
    }
    // The box encloses the row with one unit to spare on the right: 12 lines end at x = 11.5, the
    // box at 12.5.
    DwgGpuSceneSeedStats gpuSceneSeedStats() const override {
        return {lines_.size(), {0, 0, static_cast<double>(lines_.size()) + 0.5, 1}};
    }
    // Seeds carry pointers into lines_ and clips_, so the row has to outlive whatever reads them.
    // The third value is i + 1 with the top bit set, which keeps it distinct for each line and
    // never zero.
    void visitGpuSceneSeeds(const DwgGpuSceneSeedVisitor& visitor) const override {
        for (std::uint64_t i = 0; i < lines_.size(); ++i)
            visitor({&lines_[i], {}, (i + 1) | (1ull << 63), i, 0, 0, clips_.data(), clips_.size()});
    }

private:
    std::vector<DwgCachedPrimitive> lines_;
    ClipRegion square_;
    std::vector<ClipStackEntry> clips_;
};

// What one call leaves behind. The cache is null when the scene was deferred.
struct SceneStep {
    std::shared_ptr<compute::DwgGpuSceneCache> cache;
    DwgValidationReport report;
    std::vector<DwgImportProgress> progress;
};

// Runs the step once with the given eager limit.
SceneStep run(const LineRow& store, std::uint64_t limit) {
    SceneStep r;
    DwgImportOptions options;
    options.eagerGpuSceneLimit = limit;
    // Captures r by reference, which works because the options, and the callback with them, do not
    // outlive this function.
    options.progress = [&r](const DwgImportProgress& p) { r.progress.push_back(p); };
    r.cache = compileImportGpuScene(store, options, r.report);
    return r;
}

// The limit is inclusive: 12 seeds with a limit of 12 are still compiled at once.
TEST(ImportGpuScene, CompiledWithinTheEagerLimit) {
    const LineRow store(12);
    const SceneStep r = run(store, 12);
    ASSERT_NE(r.cache, nullptr);
    EXPECT_EQ(r.report.gpuSceneMode, "full");
    EXPECT_EQ(r.report.gpuSceneBackend, "CPU/fallback");
    EXPECT_EQ(r.report.gpuScenePrototypes, 12u);
    EXPECT_EQ(r.report.gpuSceneInstances, 12u);
    // Two end points for each of the 12 lines.
    EXPECT_EQ(r.report.gpuSceneVertices, 24u);
    // A binary tree with one leaf per instance has 2 * 12 - 1 nodes.
    EXPECT_EQ(r.report.gpuSceneBvhNodes, 23u);
    EXPECT_EQ(r.report.gpuSceneHostBytes, r.cache->hostBytes);
    EXPECT_GT(r.report.gpuSceneHostBytes, 0u);
    EXPECT_FALSE(r.report.gpuSceneCompiledOnGpu);
    EXPECT_GE(r.report.gpuSceneCompileMs, 0.0);
    // One record before compiling, with nothing done, and one after it with all 12 done.
    ASSERT_EQ(r.progress.size(), 2u);
    EXPECT_EQ(r.progress[0].message, "Compiling eager GPU DWG scene cache");
    EXPECT_EQ(r.progress[0].done, 0u);
    EXPECT_EQ(r.progress[0].total, 12u);
    EXPECT_DOUBLE_EQ(r.progress[0].fraction, 0.88);
    EXPECT_EQ(r.progress[1].message, "GPU DWG scene cache ready");
    EXPECT_EQ(r.progress[1].done, 12u);
    EXPECT_EQ(r.progress[1].phase, DwgImportProgress::Phase::Materialize);
    EXPECT_EQ(importGpuSceneCheckLine(r.report),
              "PASS: GPU-lane DWG prototypes/instances compiled into a bounded full-resident scene cache with "
              "Morton/BVH metadata");
}

TEST(ImportGpuScene, DeferredAboveTheLimitOrWithoutOne) {
    const LineRow store(12);
    // Zero switches eager compiling off, and 11 is one below the row's 12 seeds.
    for (const std::uint64_t limit : {0ull, 11ull}) {
        const SceneStep r = run(store, limit);
        EXPECT_EQ(r.cache, nullptr);
        EXPECT_EQ(r.report.gpuSceneMode, "deferred");
        EXPECT_EQ(r.report.gpuSceneBackend, "background warm-up");
        EXPECT_EQ(r.report.gpuSceneInstances, 0u);
        ASSERT_EQ(r.progress.size(), 1u);
        EXPECT_EQ(r.progress[0].message, "Semantic DWG ready; GPU scene deferred for fast open");
        // Reported as done although no scene was built: deferring completes this step, and the
        // fraction moves on to 0.96.
        EXPECT_EQ(r.progress[0].done, 12u);
        EXPECT_DOUBLE_EQ(r.progress[0].fraction, 0.96);
        EXPECT_EQ(importGpuSceneCheckLine(r.report),
                  "PASS: large-DWG fast-open deferred full GPU scene compilation until after semantic document commit");
    }
}

TEST(ImportGpuScene, NineActiveClipsReportDisabled) {
    // Eight clips on a line are the most that still compile. The limit of 100 is far above 3
    // seeds, so the different outcome of the two rows comes from the clips alone.
    const LineRow clipped(3, 8), over(3, 9);
    EXPECT_EQ(run(clipped, 100).report.gpuSceneMode, "full");
    const SceneStep r = run(over, 100);
    ASSERT_NE(r.cache, nullptr);  // never null: the mode says what happened
    EXPECT_EQ(r.report.gpuSceneMode, "disabled");
    // The counts are unsigned, so a zero sum shows at once that nothing was kept.
    EXPECT_EQ(r.report.gpuScenePrototypes + r.report.gpuSceneInstances + r.report.gpuSceneBvhNodes, 0u);
    EXPECT_EQ(importGpuSceneCheckLine(r.report),
              "PASS: GPU residency policy selected streamed/disabled mode without forcing whole-document expansion");
}

// Random staged drawings of rotated, scaled nested arrays through a real store: the scene holds exactly the
// drawing's leaves as materializeAll flattens them, each instance box around its placed line (f32 tolerance).
TEST(ImportGpuScene, RealStoreInstancesAreTheMaterializedLeaves) {
    // The fixed seed repeats the same drawings on every run with a given standard library, so a
    // failing trial number can be reproduced.
    std::mt19937 rng(67);
    std::uniform_real_distribution<double> jitter(-0.004, 0.004), angle(0, 6.283185307179586), scale(0.5, 2.0);
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        const int lines = 1 + static_cast<int>(rng() % 6);
        const auto inner = static_cast<std::int32_t>(1 + rng() % 4), outer = static_cast<std::int32_t>(1 + rng() % 4);
        // At most 6 lines and arrays of 4 by 4 inside 4 by 4, that is 1536 leaves, far below the
        // eager limit set further down.
        DwgStagingDocument doc = staging_test::nestedArrays(lines, inner, outer);
        for (DwgStagedEntity& e : doc.entities) {
            // Inserts get any rotation, separate x and y scales from 0.5 to 2 and an offset of up
            // to 4 units. Line ends move by at most 0.004.
            if (e.type == dwg_staged::kInsert) {
                e.rotation = angle(rng);
                e.scaleX = scale(rng);
                e.scaleY = scale(rng);
                e.point = {jitter(rng) * 1000, jitter(rng) * 1000};
            } else {
                e.point = e.point + Vec2{jitter(rng), jitter(rng)};
                e.endPoint = e.endPoint + Vec2{jitter(rng), jitter(rng)};
            }
        }
        // Sized from doc.layers, so it has to come before doc is moved into the store.
        std::vector<std::uint32_t> layerIds(doc.layers.size(), 0);
        std::string error;
        const auto store = DwgStagedSemanticStore::create(std::move(doc), std::move(layerIds), &error);
        ASSERT_TRUE(store) << error;
        DwgImportOptions options;
        options.eagerGpuSceneLimit = 1000000;
        DwgValidationReport report;
        const auto scene = compileImportGpuScene(StagedStoreSeeds(*store), options, report);
        ASSERT_TRUE(scene);
        ASSERT_EQ(scene->mode, compute::DwgGpuSceneMode::Full);

        GeometryStore flat;
        ASSERT_TRUE(store->materializeAll(flat, &error)) << error;
        // Every line appears once per cell of both square arrays: 2 lines with inner 3 and outer 2
        // give 2 * 9 * 4 = 72.
        const std::size_t leaves = static_cast<std::size_t>(lines * inner * inner * outer * outer);
        ASSERT_EQ(flat.liveCount(), leaves);
        // Equal counts are needed for the one-to-one matching below, where each instance uses up
        // one leaf.
        ASSERT_EQ(scene->instances.size(), leaves);
        // Each instance matched to the leaf with the nearest box centre (the jitter keeps leaves apart).
        std::vector<Aabb2> wanted;
        for (const std::uint64_t id : flat.entityIds()) wanted.push_back(flat.bounds(id));
        const auto centre = [](const Aabb2& b) { return Vec2{(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2}; };
        for (const compute::DwgGpuSceneInstance& instance : scene->instances) {
            const Aabb2& got = instance.worldBounds;
            auto found = wanted.end();
            // Also the largest distance accepted: an instance with no leaf centre within 1e-4
            // leaves found at the end.
            double best = 1e-4;
            for (auto it = wanted.begin(); it != wanted.end(); ++it) {
                const Vec2 d = centre(*it) - centre(got);
                if (std::hypot(d.x, d.y) < best) best = std::hypot(d.x, d.y), found = it;
            }
            // Has to stop the test here, since the end iterator may be neither read nor erased.
            ASSERT_NE(found, wanted.end()) << got.minX << "," << got.minY;
            const Aabb2 want = *found;
            // Grows with the coordinates, as f32 rounding does: a corner at (100, 50) allows 1e-5
            // * 151, about 0.0015.
            const double tol = 1e-5 * (1 + std::abs(want.maxX) + std::abs(want.maxY));
            EXPECT_LE(got.minX, want.minX + tol);
            EXPECT_LE(got.minY, want.minY + tol);
            EXPECT_GE(got.maxX, want.maxX - tol);
            EXPECT_GE(got.maxY, want.maxY - tol);
            // The box of the transformed prototype box: never more than twice the line's length across.
            const double length = std::hypot(want.maxX - want.minX, want.maxY - want.minY);
            EXPECT_LE(got.maxX - got.minX, 2 * length + tol);
            EXPECT_LE(got.maxY - got.minY, 2 * length + tol);
            // A used leaf is taken out, so two instances at the same place cannot both match it.
            wanted.erase(found);
        }
        EXPECT_TRUE(wanted.empty());
    }
}

}  // namespace
}  // namespace ov
