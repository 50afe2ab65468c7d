// The geometry store's spatial index against a Boost.Geometry R-tree on the same boxes: rebuild, and
// viewport queries whose box covers 1 % and 10 % of the drawing's extent (by area); and what a drawing opened
// at its whole extent waits for before its first painting: the rebuild and the view's candidates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench_rtree.h"
#include "core/drawing/viewport_candidate_lease.h"
#include "core/geometry/geometry_store.h"

namespace bgi = boost::geometry::index;
using bench_rtree::BBox;
using bench_rtree::BPoint;
using BValue = std::pair<BBox, std::uint64_t>;

namespace {

constexpr double kExtent = 100000.0;

// Short lines scattered over the extent, as in a dense floor plan.
std::unique_ptr<ov::GeometryStore> makeStore(std::int64_t n) {
    auto s = std::make_unique<ov::GeometryStore>();
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> pos(0, kExtent), len(-40, 40);
    const ov::EntityStyle style;
    for (std::int64_t i = 0; i < n; ++i) {
        const double x = pos(rng), y = pos(rng);
        s->addLine({x, y}, {x + len(rng), y + len(rng)}, style);
    }
    return s;
}

ov::GeometryStore& store(std::int64_t n) {
    static std::map<std::int64_t, std::unique_ptr<ov::GeometryStore>> cache;
    auto& s = cache[n];
    if (!s) s = makeStore(n);
    return *s;
}

std::vector<BValue> boxesOf(const ov::GeometryStore& s) {
    std::vector<BValue> v;
    v.reserve(s.liveCount());
    for (std::uint64_t id : s.entityIds()) {
        const ov::Aabb2 b = s.bounds(id);
        v.push_back({BBox(BPoint(b.minX, b.minY), BPoint(b.maxX, b.maxY)), id});
    }
    return v;
}

std::vector<ov::Aabb2> viewports(double areaFraction, int count) {
    std::mt19937_64 rng(11);
    const double side = kExtent * std::sqrt(areaFraction);
    std::uniform_real_distribution<double> pos(0, kExtent - side);
    std::vector<ov::Aabb2> out;
    for (int i = 0; i < count; ++i) {
        const double x = pos(rng), y = pos(rng);
        out.push_back({x, y, x + side, y + side});
    }
    return out;
}

void BM_StoreRebuild(benchmark::State& state) {
    ov::GeometryStore& s = store(state.range(0));
    for (auto _ : state) {
        s.rebuildSpatialIndex();
        s.prepareSpatialQueries();
    }
    state.counters["shards"] = s.spatialIndexStats().shardCount;
}
BENCHMARK(BM_StoreRebuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_RtreeBuild(benchmark::State& state) {
    const auto values = boxesOf(store(state.range(0)));
    for (auto _ : state) {
        bgi::rtree<BValue, bgi::rstar<16>> tree(values.begin(), values.end());
        benchmark::DoNotOptimize(tree.size());
    }
}
BENCHMARK(BM_RtreeBuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_StoreQuery(benchmark::State& state) {
    ov::GeometryStore& s = store(state.range(0));
    s.queryAabb({0, 0, 1, 1});  // brings the index up to date outside the timing
    const auto boxes = viewports(state.range(1) / 100.0, 64);
    std::vector<std::uint64_t> out;
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        s.queryAabbInto(boxes[i++ % boxes.size()], out);
        hits += out.size();
    }
    state.counters["hits_per_query"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StoreQuery)
    ->Args({100000, 1})
    ->Args({100000, 10})
    ->Args({1000000, 1})
    ->Args({1000000, 10})
    ->Unit(benchmark::kMicrosecond);

// Lines and arcs (64-point paths) mixed, as an imported floor plan has them: the index rebuilt and the
// candidates of the whole extent taken, the view padded as a fitted one.
void BM_FitViewCandidates(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    ov::GeometryStore s;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> pos(0, kExtent), len(-40, 40);
    const ov::EntityStyle style;
    std::vector<ov::Vec2> arc(64);
    for (std::int64_t i = 0; i < n; ++i) {
        const double x = pos(rng), y = pos(rng);
        if (i % 4 != 3) {
            s.addLine({x, y}, {x + len(rng), y + len(rng)}, style);
            continue;
        }
        for (std::size_t k = 0; k < arc.size(); ++k)
            arc[k] = {x + 20 * std::cos(0.02 * static_cast<double>(k)),
                      y + 20 * std::sin(0.02 * static_cast<double>(k))};
        s.addPath(arc, false, ov::EntityType::Curve, style);
    }
    const ov::Aabb2 view{-0.05 * kExtent, -0.05 * kExtent, 1.05 * kExtent, 1.05 * kExtent};
    std::size_t shown = 0;
    for (auto _ : state) {
        ov::ViewportCandidateLease lease;
        s.rebuildSpatialIndex();
        shown = lease.visibleCandidates(s, view).size();
        state.PauseTiming();
        lease = {};
        state.ResumeTiming();
    }
    state.counters["candidates"] = static_cast<double>(shown);
}
BENCHMARK(BM_FitViewCandidates)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RtreeQuery(benchmark::State& state) {
    const auto values = boxesOf(store(state.range(0)));
    bench_rtree::windowQueries(state, values, viewports(state.range(1) / 100.0, 64));
}
BENCHMARK(BM_RtreeQuery)
    ->Args({100000, 1})
    ->Args({100000, 10})
    ->Args({1000000, 1})
    ->Args({1000000, 10})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
