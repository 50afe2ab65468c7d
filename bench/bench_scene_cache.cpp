// The packed scene of an imported drawing: building 2,000,000 placements on the CPU back end, and window
// queries through its hierarchy covering 1 % and 10 % of the drawing (by area), beside a Boost.Geometry
// R-tree bulk-loaded with the same instance boxes and queried with the same windows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench_drawings.h"
#include "bench_rtree.h"
#include "core/compute/dwg_gpu_scene.h"
#include "core/document/dwg_scene_seed.h"

namespace bgi = boost::geometry::index;
using bench_rtree::BBox;
using bench_rtree::BPoint;
using BValue = std::pair<BBox, std::uint32_t>;

namespace {

constexpr double kExtent = 100000.0;
constexpr std::uint32_t kColumns = 1000;
constexpr std::uint32_t kRows = 500;

// One block of four primitives (line, circle, polyline, point) in a 1,000 × 500 array: 2,000,000 seeds.
class ArraySeeds final : public ov::DwgGpuSceneSeedSource {
public:
    ArraySeeds() {
        ov::DwgCachedPrimitive p;
        p.lane = 1;
        p.kind = 0;
        p.p0 = {0, 0};
        p.p1 = {60, 30};
        block_.push_back(p);
        p.kind = 3;
        p.p0 = {30, 100};
        p.radius = 20;
        p.endAngle = 6.283185307179586;
        block_.push_back(p);
        p.kind = 2;
        p.points = {{0, 150}, {40, 190}, {80, 150}, {80, 120}};
        block_.push_back(p);
        p.kind = 1;
        p.p0 = {90, 10};
        p.points.clear();
        block_.push_back(p);
    }
    ov::DwgGpuSceneSeedStats gpuSceneSeedStats() const override {
        return {block_.size() * kColumns * kRows, {0, 0, kExtent, kExtent}};
    }
    void visitGpuSceneSeeds(const ov::DwgGpuSceneSeedVisitor& visitor) const override {
        for (std::uint32_t r = 0; r < kRows; ++r)
            for (std::uint32_t c = 0; c < kColumns; ++c) {
                const ov::AffineFunction2D t{{c * 100.0, r * 200.0}, {1, 0}, {0, 1}};
                const std::uint64_t key = std::uint64_t{r} * kColumns + c + 1;
                for (std::size_t k = 0; k < block_.size(); ++k)
                    visitor({&block_[k], t, (k + 1) | (1ull << 63), k, key, 0, nullptr, 0});
            }
    }

private:
    std::vector<ov::DwgCachedPrimitive> block_;
};

constexpr ov::compute::DwgGpuScenePolicy kPolicy{2000000, 512ull << 20};

const ov::compute::DwgGpuSceneCache& scene() {
    static const std::shared_ptr<ov::compute::DwgGpuSceneCache> cache = [] {
        ov::compute::ComputeScheduler scheduler(ov::compute::PerformanceMode::AUTO);
        return ov::compute::DwgGpuSceneCache::build(ArraySeeds{}, scheduler, kPolicy);
    }();
    return *cache;
}

std::vector<BValue> boxesOf(const ov::compute::DwgGpuSceneCache& cache) {
    std::vector<BValue> v;
    v.reserve(cache.instances.size());
    for (std::uint32_t k = 0; k < cache.instances.size(); ++k) {
        const ov::Aabb2& b = cache.instances[k].worldBounds;
        v.push_back({BBox(BPoint(b.minX, b.minY), BPoint(b.maxX, b.maxY)), k});
    }
    return v;
}

std::vector<ov::Aabb2> windows(double areaFraction, int count) {
    return ov::bench::squareWindows(kExtent, areaFraction, count, 11);
}

// Descends the hierarchy as a renderer culling the scene would. The tree is balanced by count, so a node's
// leaves are a known run of the Morton order: a node whose box lies inside the window yields that run
// without visiting its subtree.
void bvhQuery(const ov::compute::DwgGpuSceneCache& cache, const ov::Aabb2& window, std::vector<std::uint32_t>& out) {
    out.clear();
    if (cache.bvhNodes.empty()) return;
    struct Span {
        std::uint32_t node;
        std::uint32_t first, last;  // positions in instanceOrder
    };
    Span stack[64];
    int top = 0;
    stack[top++] = {0, 0, static_cast<std::uint32_t>(cache.instanceOrder.size())};
    while (top > 0) {
        const Span s = stack[--top];
        const ov::compute::DwgGpuBvhNode& node = cache.bvhNodes[s.node];
        if (!node.bounds.intersects(window)) continue;
        const ov::Aabb2& b = node.bounds;
        if (b.minX >= window.minX && b.maxX <= window.maxX && b.minY >= window.minY && b.maxY <= window.maxY) {
            out.insert(out.end(), cache.instanceOrder.begin() + s.first, cache.instanceOrder.begin() + s.last);
            continue;
        }
        if (node.instance != ov::compute::kBvhNone) {
            out.push_back(node.instance);
            continue;
        }
        const std::uint32_t mid = s.first + (s.last - s.first) / 2;
        stack[top++] = {node.right, mid, s.last};
        stack[top++] = {node.left, s.first, mid};
    }
}

void BM_SceneBuild(benchmark::State& state) {
    const ArraySeeds seeds;
    std::uint64_t instances = 0, hostBytes = 0;
    for (auto _ : state) {
        ov::compute::ComputeScheduler scheduler(ov::compute::PerformanceMode::AUTO);
        const auto cache = ov::compute::DwgGpuSceneCache::build(seeds, scheduler, kPolicy);
        instances = cache->instanceCount;
        hostBytes = cache->hostBytes;
        benchmark::DoNotOptimize(cache->bvhNodes.data());
    }
    state.counters["instances"] = static_cast<double>(instances);
    state.counters["host_MiB"] = static_cast<double>(hostBytes) / (1 << 20);
}
BENCHMARK(BM_SceneBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// The Morton order and the hierarchy alone, over the measured instances: the part of the build that the
// R-tree's bulk load stands beside.
void BM_SceneOrderAndHierarchy(benchmark::State& state) {
    ov::compute::DwgGpuSceneCache copy;
    copy.instances = scene().instances;
    for (auto _ : state) {
        ov::compute::buildSceneOrder(copy);
        benchmark::DoNotOptimize(copy.bvhNodes.data());
    }
    state.counters["nodes"] = static_cast<double>(copy.bvhNodes.size());
}
BENCHMARK(BM_SceneOrderAndHierarchy)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RtreeBulkLoad(benchmark::State& state) {
    const auto values = boxesOf(scene());
    for (auto _ : state) {
        bgi::rtree<BValue, bgi::rstar<16>> tree(values.begin(), values.end());
        benchmark::DoNotOptimize(tree.size());
    }
    state.counters["instances"] = static_cast<double>(values.size());
}
BENCHMARK(BM_RtreeBulkLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BvhQuery(benchmark::State& state) {
    const auto& cache = scene();
    const auto boxes = windows(state.range(0) / 100.0, 64);
    std::vector<std::uint32_t> out;
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        bvhQuery(cache, boxes[i++ % boxes.size()], out);
        hits += out.size();
    }
    state.counters["hits_per_query"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BvhQuery)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_RtreeQuery(benchmark::State& state) {
    const auto values = boxesOf(scene());
    bench_rtree::windowQueries(state, values, windows(state.range(0) / 100.0, 64));
}
BENCHMARK(BM_RtreeQuery)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
