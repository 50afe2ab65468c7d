// Bulk loading and bounds of the geometry store: 1,000,000 lines, 100,000 bulged polylines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/geometry/geometry_store.h"
#include "core/geometry/id_map.h"
#include "core/geometry/orvaround.h"

namespace {

constexpr int kLines = 1000000;
constexpr int kPolylines = 100000;

void addLines(ov::GeometryStore& s) {
    const ov::EntityStyle style;
    for (int i = 0; i < kLines; ++i) {
        const double x = (i % 1000) * 1.000000123, y = (i / 1000) * 0.7000001;
        s.addLine({x, y}, {x + 0.5, y + 0.25}, style);
    }
}

// Each polyline: four vertices, two arcs (bulge 0.4 and -1) and two straight segments, closed.
void addPolylines(ov::GeometryStore& s) {
    const ov::EntityStyle style;
    std::vector<ov::PolylineVertex> v(4);
    for (int i = 0; i < kPolylines; ++i) {
        const double x = (i % 300) * 3.0, y = (i / 300) * 3.0;
        v[0] = {{x, y}, 0.4, 0, 0};
        v[1] = {{x + 2, y}, 0, 0.1, 0.1};
        v[2] = {{x + 2, y + 2}, -1, 0, 0};
        v[3] = {{x, y + 2}, 0, 0, 0};
        s.addPolyline(v, true, style);
    }
}

void BM_AddLines(benchmark::State& state) {
    for (auto _ : state) {
        ov::GeometryStore s;
        addLines(s);
        benchmark::DoNotOptimize(s.liveCount());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_AddLines)->Unit(benchmark::kMillisecond);

void BM_AddLinesReserved(benchmark::State& state) {
    for (auto _ : state) {
        ov::GeometryStore s;
        ov::GeometryReserveHint hint;
        hint.entities = hint.lines = kLines;
        s.reserve(hint);
        addLines(s);
        benchmark::DoNotOptimize(s.liveCount());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_AddLinesReserved)->Unit(benchmark::kMillisecond);

void BM_AddBulgedPolylines(benchmark::State& state) {
    for (auto _ : state) {
        ov::GeometryStore s;
        addPolylines(s);
        benchmark::DoNotOptimize(s.pointArena.size());
    }
    state.SetItemsProcessed(state.iterations() * kPolylines);
}
BENCHMARK(BM_AddBulgedPolylines)->Unit(benchmark::kMillisecond);

// The snapping share of the adds above: the same coordinates snapped again, alone. The adds without
// snapping would take BM_AddBulgedPolylines minus this.
void BM_SnapPolylineCoordinates(benchmark::State& state) {
    ov::GeometryStore s;
    addPolylines(s);
    for (auto _ : state)
        for (const ov::Vec2 p : s.pointArena) benchmark::DoNotOptimize(ov::orvaround::point(p));
    state.counters["coordinates"] = static_cast<double>(2 * s.pointArena.size());
}
BENCHMARK(BM_SnapPolylineCoordinates)->Unit(benchmark::kMillisecond);

void BM_AllBounds(benchmark::State& state) {
    ov::GeometryStore s;
    addLines(s);
    addPolylines(s);
    for (auto _ : state) {
        ov::Aabb2 total;
        for (std::uint64_t id : s.entityIds()) total.expand(s.bounds(id));
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * (kLines + kPolylines));
    state.counters["arena_points"] = static_cast<double>(s.pointArena.size());
}
BENCHMARK(BM_AllBounds)->Unit(benchmark::kMillisecond);

}  // namespace

// The id map filled with 1,000,000 ids and each looked up once, for the id patterns drawings bring: one run
// (a fresh drawing), runs with gaps (erased and re-imported parts), and ids spread over the whole range.
void BM_IdMapFillAndFind(benchmark::State& state) {
    constexpr std::uint64_t kIds = 1000000;
    std::vector<std::uint64_t> ids(kIds);
    std::mt19937_64 random(7);
    for (std::uint64_t i = 0; i < kIds; ++i)
        ids[i] = state.range(0) == 0 ? i + 1 : state.range(0) == 1 ? (i + 1) * 3 + (i / 1000) * 100000 : random() | 1;
    for (auto _ : state) {
        ov::IdMap<std::uint32_t> map;
        map.reserve(kIds);
        for (std::uint64_t i = 0; i < kIds; ++i) map.assign(ids[i], static_cast<std::uint32_t>(i));
        std::uint64_t found = 0;
        for (const std::uint64_t id : ids) found += map.find(id) != nullptr;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_IdMapFillAndFind)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
