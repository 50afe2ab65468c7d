#pragma once
// Checks shared by the packed-scene tests: the invariants every Full cache must hold, checked against
// brute force, and a window walk of the hierarchy as a renderer would run it.

#include "core/compute/dwg_gpu_scene.h"
#include "dwg_scene_packing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ov::compute::test {

inline Aabb2 transformedBox(const Aabb2& local, const AffineFunction2D& t) {
    Aabb2 box;
    for (const Vec2 p : {Vec2{local.minX, local.minY}, Vec2{local.maxX, local.minY}, Vec2{local.maxX, local.maxY},
                         Vec2{local.minX, local.maxY}})
        box.expand(t.apply(p));
    return box;
}

inline bool boxHolds(const Aabb2& outer, const Aabb2& inner, double tol) {
    return inner.minX >= outer.minX - tol && inner.minY >= outer.minY - tol && inner.maxX <= outer.maxX + tol &&
           inner.maxY <= outer.maxY + tol;
}

// The instances whose world box meets the window, found by descending the hierarchy.
inline std::vector<std::uint32_t> bvhWindowWalk(const DwgGpuSceneCache& cache, const Aabb2& window) {
    std::vector<std::uint32_t> hits;
    if (cache.bvhNodes.empty()) return hits;
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const DwgGpuBvhNode& node = cache.bvhNodes[stack.back()];
        stack.pop_back();
        if (!node.bounds.intersects(window)) continue;
        if (node.instance != kBvhNone) {
            hits.push_back(node.instance);
            continue;
        }
        stack.push_back(node.right);
        stack.push_back(node.left);
    }
    std::sort(hits.begin(), hits.end());
    return hits;
}

// Invariants of a Full cache: measured boxes hold the placed prototype (f32 tolerance), the order is the
// (Morton, index) permutation, the hierarchy has 2n - 1 pre-order nodes whose boxes hold their children and
// whose leaves follow the order.
inline void expectSoundFullCache(const DwgGpuSceneCache& cache) {
    ASSERT_EQ(cache.mode, DwgGpuSceneMode::Full);
    const std::size_t n = cache.instances.size();
    EXPECT_EQ(cache.instanceCount, n);
    EXPECT_EQ(cache.prototypeCount, cache.prototypes.size());
    for (const DwgGpuSceneInstance& inst : cache.instances) {
        ASSERT_LT(inst.prototype, cache.prototypes.size());
        const DwgGpuScenePrototype& proto = cache.prototypes[inst.prototype];
        const Aabb2 exact = transformedBox(proto.localBounds, inst.transform);
        const double size = std::max({1.0, std::abs(exact.minX), std::abs(exact.maxX), std::abs(exact.minY),
                                      std::abs(exact.maxY), exact.maxX - exact.minX, exact.maxY - exact.minY});
        const double tol = 1e-6 * size + 2 * std::max(cache.latticeFrame.cellWidth, cache.latticeFrame.cellHeight);
        EXPECT_TRUE(boxHolds(inst.worldBounds, exact, tol));
        EXPECT_TRUE(boxHolds(exact, inst.worldBounds, tol));  // and not larger
        const DwgCachedPrimitive& prim = proto.primitive;
        std::vector<Vec2> points = prim.points;
        if (prim.kind == 0 || prim.kind == 1) points = {prim.p0, prim.p1};
        if (prim.kind == 1) points.pop_back();
        for (const Vec2 p : points) {
            const Vec2 w = inst.transform.apply(p);
            EXPECT_TRUE(boxHolds(inst.worldBounds, Aabb2{w.x, w.y, w.x, w.y}, tol));
        }
    }
    ASSERT_EQ(cache.instanceOrder.size(), n);
    std::vector<bool> seen(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t k = cache.instanceOrder[i];
        ASSERT_LT(k, n);
        EXPECT_FALSE(seen[k]);
        seen[k] = true;
        if (i > 0) {
            const std::uint32_t j = cache.instanceOrder[i - 1];
            const auto a = std::pair{cache.instances[j].mortonCode, j};
            const auto b = std::pair{cache.instances[k].mortonCode, k};
            EXPECT_LT(a, b);
        }
    }
    ASSERT_EQ(cache.bvhNodes.size(), n == 0 ? 0 : 2 * n - 1);
    EXPECT_EQ(cache.bvhNodeCount, cache.bvhNodes.size());
    std::vector<std::uint32_t> leaves;
    for (std::size_t i = 0; i < cache.bvhNodes.size(); ++i) {
        const DwgGpuBvhNode& node = cache.bvhNodes[i];
        if (node.instance != kBvhNone) {
            EXPECT_EQ(node.left, kBvhNone);
            EXPECT_EQ(node.right, kBvhNone);
            EXPECT_EQ(node.bounds, cache.instances[node.instance].worldBounds);
            leaves.push_back(node.instance);
            continue;
        }
        // Pre-order: children come after their parent, the left subtree right after it.
        EXPECT_EQ(node.left, i + 1);
        ASSERT_GT(node.right, node.left);
        ASSERT_LT(node.right, cache.bvhNodes.size());
        EXPECT_TRUE(boxHolds(node.bounds, cache.bvhNodes[node.left].bounds, 0.0));
        EXPECT_TRUE(boxHolds(node.bounds, cache.bvhNodes[node.right].bounds, 0.0));
    }
    EXPECT_EQ(leaves, cache.instanceOrder);
}

inline void expectWindowWalkMatchesBruteForce(const DwgGpuSceneCache& cache, const Aabb2& window) {
    std::vector<std::uint32_t> brute;
    for (std::size_t k = 0; k < cache.instances.size(); ++k)
        if (cache.instances[k].worldBounds.intersects(window)) brute.push_back(static_cast<std::uint32_t>(k));
    EXPECT_EQ(bvhWindowWalk(cache, window), brute);
}

}  // namespace ov::compute::test

namespace ov::compute::test {

// A device back end that keeps a copy of every request it is offered and then declines, so the CPU
// measures; the copy shows what the build packed.
class RecordingBackend final : public IComputeAccelerator {
public:
    AcceleratorKind kind() const override { return AcceleratorKind::Gpu; }
    const char* name() const override { return "recorder"; }
    bool available() const override { return true; }
    bool supports(TaskKind task) const override { return task == TaskKind::DwgSceneBuild; }
    bool localGrid(const GridComputeRequest&, GridComputeResult&) override { return false; }
    bool solarBatch(std::span<const SolarComputeSample>, std::vector<SolarComputeResult>&) override { return false; }
    bool dwgSceneBuild(const DwgSceneBuildRequest& request, DwgSceneBuildResult&) override {
        requests.push_back(request);
        return false;
    }
    std::vector<DwgSceneBuildRequest> requests;
};

}  // namespace ov::compute::test
