#include "import/dwg/gpu_scene_step.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/document/dwg_semantic_store.h"

namespace ov {
namespace {

// A row of short lines; every line under `clipCount` clip entries.
class LineRow final : public DwgGpuSceneSeedSource {
public:
    explicit LineRow(std::uint64_t count, std::size_t clipCount = 0) : clips_(clipCount) {
        square_ = normalizeClipRegion(true, false, std::vector<Vec2>{{-1, -1}, {1e4, -1}, {1e4, 2}, {-1, 2}}, 1);
        for (ClipStackEntry& e : clips_) e = {&square_, {}, 1};
        for (std::uint64_t i = 0; i < count; ++i) {
            DwgCachedPrimitive p;
            p.lane = 1;
            p.p0 = {static_cast<double>(i), 0};
            p.p1 = {static_cast<double>(i) + 0.5, 1};
            lines_.push_back(p);
        }
    }
    DwgGpuSceneSeedStats gpuSceneSeedStats() const override {
        return {lines_.size(), {0, 0, static_cast<double>(lines_.size()) + 0.5, 1}};
    }
    void visitGpuSceneSeeds(const DwgGpuSceneSeedVisitor& visitor) const override {
        for (std::uint64_t i = 0; i < lines_.size(); ++i)
            visitor({&lines_[i], {}, (i + 1) | (1ull << 63), i, 0, 0, clips_.data(), clips_.size()});
    }

private:
    std::vector<DwgCachedPrimitive> lines_;
    ClipRegion square_;
    std::vector<ClipStackEntry> clips_;
};

struct SceneStep {
    std::shared_ptr<compute::DwgGpuSceneCache> cache;
    DwgValidationReport report;
    std::vector<DwgImportProgress> progress;
};

SceneStep run(const LineRow& store, std::uint64_t limit) {
    SceneStep r;
    DwgImportOptions options;
    options.eagerGpuSceneLimit = limit;
    options.progress = [&r](const DwgImportProgress& p) { r.progress.push_back(p); };
    r.cache = compileImportGpuScene(store, options, r.report);
    return r;
}

TEST(ImportGpuScene, CompiledWithinTheEagerLimit) {
    const LineRow store(12);
    const SceneStep r = run(store, 12);
    ASSERT_NE(r.cache, nullptr);
    EXPECT_EQ(r.report.gpuSceneMode, "full");
    EXPECT_EQ(r.report.gpuSceneBackend, "CPU/fallback");
    EXPECT_EQ(r.report.gpuScenePrototypes, 12u);
    EXPECT_EQ(r.report.gpuSceneInstances, 12u);
    EXPECT_EQ(r.report.gpuSceneVertices, 24u);
    EXPECT_EQ(r.report.gpuSceneBvhNodes, 23u);
    EXPECT_EQ(r.report.gpuSceneHostBytes, r.cache->hostBytes);
    EXPECT_GT(r.report.gpuSceneHostBytes, 0u);
    EXPECT_FALSE(r.report.gpuSceneCompiledOnGpu);
    EXPECT_GE(r.report.gpuSceneCompileMs, 0.0);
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
    for (const std::uint64_t limit : {0ull, 11ull}) {
        const SceneStep r = run(store, limit);
        EXPECT_EQ(r.cache, nullptr);
        EXPECT_EQ(r.report.gpuSceneMode, "deferred");
        EXPECT_EQ(r.report.gpuSceneBackend, "background warm-up");
        EXPECT_EQ(r.report.gpuSceneInstances, 0u);
        ASSERT_EQ(r.progress.size(), 1u);
        EXPECT_EQ(r.progress[0].message, "Semantic DWG ready; GPU scene deferred for fast open");
        EXPECT_EQ(r.progress[0].done, 12u);
        EXPECT_DOUBLE_EQ(r.progress[0].fraction, 0.96);
        EXPECT_EQ(importGpuSceneCheckLine(r.report),
                  "PASS: large-DWG fast-open deferred full GPU scene compilation until after semantic document commit");
    }
}

TEST(ImportGpuScene, NineActiveClipsReportDisabled) {
    const LineRow clipped(3, 8), over(3, 9);
    EXPECT_EQ(run(clipped, 100).report.gpuSceneMode, "full");
    const SceneStep r = run(over, 100);
    ASSERT_NE(r.cache, nullptr);  // never null: the mode says what happened
    EXPECT_EQ(r.report.gpuSceneMode, "disabled");
    EXPECT_EQ(r.report.gpuScenePrototypes + r.report.gpuSceneInstances + r.report.gpuSceneBvhNodes, 0u);
    EXPECT_EQ(importGpuSceneCheckLine(r.report),
              "PASS: GPU residency policy selected streamed/disabled mode without forcing whole-document expansion");
}

}  // namespace
}  // namespace ov
