// Picking and rectangle selection over a million native entities, beside a Boost.Geometry R-tree query
// on the same boxes; and a placement of 65,535 x 65,535 cells (with another such array nested inside it)
// picked and selected, which bounds the content of the cells.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench_drawings.h"
#include "core/document/document.h"
#include "core/drawing/xref_domain.h"
#include "core/interaction/picking.h"
#include "core/interaction/window_selection.h"

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using BValue = std::pair<BBox, std::uint64_t>;

namespace {

constexpr double kExtent = 100000.0;
constexpr std::int64_t kEntities = 1000000;

// Short lines scattered over the extent, as in a dense floor plan.
ov::Document& drawing() {
    static std::unique_ptr<ov::Document> doc = [] {
        auto d = std::make_unique<ov::Document>();
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> pos(0, kExtent), len(-40, 40);
        const ov::EntityStyle style;
        for (std::int64_t i = 0; i < kEntities; ++i) {
            const double x = pos(rng), y = pos(rng);
            d->geometry.addLine({x, y}, {x + len(rng), y + len(rng)}, style);
        }
        d->geometry.queryAabb({0, 0, 1, 1});  // builds the spatial index outside the timing
        return d;
    }();
    return *doc;
}

const bgi::rtree<BValue, bgi::rstar<16>>& rtree() {
    static const auto tree = [] {
        const ov::GeometryStore& s = drawing().geometry;
        std::vector<BValue> v;
        v.reserve(s.liveCount());
        for (const std::uint64_t id : s.entityIds()) {
            const ov::Aabb2 b = s.bounds(id);
            v.push_back({BBox(BPoint(b.minX, b.minY), BPoint(b.maxX, b.maxY)), id});
        }
        return std::make_unique<bgi::rtree<BValue, bgi::rstar<16>>>(v.begin(), v.end());
    }();
    return *tree;
}

std::vector<ov::Vec2> clicks(int count) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> pos(0, kExtent);
    std::vector<ov::Vec2> out;
    for (int i = 0; i < count; ++i) out.push_back({pos(rng), pos(rng)});
    return out;
}

std::vector<ov::Aabb2> windows(double areaFraction, int count) {
    return ov::bench::squareWindows(kExtent, areaFraction, count, 13);
}

BBox boxOf(const ov::Aabb2& b) { return BBox(BPoint(b.minX, b.minY), BPoint(b.maxX, b.maxY)); }

double segmentDistance(ov::Vec2 p, ov::Vec2 a, ov::Vec2 b) {
    const ov::Vec2 d = b - a;
    const double len = ov::dot(d, d);
    const double t = len > 0 ? std::clamp(ov::dot(p - a, d) / len, 0.0, 1.0) : 0.0;
    return ov::length(p - (a + d * t));
}

// A click 10 pixels wide at a zoom of 1 pixel per unit.
constexpr double kTolerance = 10.0;

void BM_PickLogical(benchmark::State& state) {
    const ov::Document& doc = drawing();
    const auto points = clicks(256);
    std::size_t i = 0, found = 0;
    for (auto _ : state) found += ov::nearestLogicalSelectable(doc, points[i++ % points.size()], kTolerance) ? 1 : 0;
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PickLogical)->Unit(benchmark::kMicrosecond);

// The peer: the R-tree's candidates for the click's box, each measured to its segment.
void BM_PickRtree(benchmark::State& state) {
    const ov::Document& doc = drawing();
    const auto& tree = rtree();
    const auto points = clicks(256);
    std::vector<BValue> out;
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const ov::Vec2 p = points[i++ % points.size()];
        out.clear();
        tree.query(bgi::intersects(boxOf({p.x - kTolerance, p.y - kTolerance, p.x + kTolerance, p.y + kTolerance})),
                   std::back_inserter(out));
        double best = kTolerance;
        std::uint64_t hit = 0;
        for (const BValue& v : out) {
            const ov::LineRec* l = doc.geometry.lineView(v.second);
            const double d = segmentDistance(p, l->a, l->b);
            if (d <= best) {
                best = d;
                hit = v.second;
            }
        }
        found += hit != 0;
    }
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PickRtree)->Unit(benchmark::kMicrosecond);

// Windows over 0.1 % and 1 % of the extent (about 1,000 and 10,000 entities), crossing (1) and window (0).
void BM_SelectLogical(benchmark::State& state) {
    const ov::Document& doc = drawing();
    const auto boxes = windows(state.range(0) / 1000.0, 64);
    const bool crossing = state.range(1) != 0;
    std::size_t i = 0, hits = 0;
    for (auto _ : state) hits += ov::selectLogicalByBounds(doc, boxes[i++ % boxes.size()], crossing).entities.size();
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SelectLogical)->Args({1, 1})->Args({1, 0})->Args({10, 1})->Args({10, 0})->Unit(benchmark::kMicrosecond);

// The store's own spatial query for the same rectangles, the first step of the selection.
void BM_SelectStoreQuery(benchmark::State& state) {
    const ov::GeometryStore& store = drawing().geometry;
    const auto boxes = windows(state.range(0) / 1000.0, 64);
    std::vector<std::uint64_t> out;
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        store.queryAabbInto(boxes[i++ % boxes.size()], out);
        hits += out.size();
    }
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SelectStoreQuery)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// The peer: the R-tree's boxes that meet (crossing) or lie inside (window) the rectangle.
void BM_SelectRtree(benchmark::State& state) {
    const auto& tree = rtree();
    const auto boxes = windows(state.range(0) / 1000.0, 64);
    const bool crossing = state.range(1) != 0;
    std::vector<BValue> out;
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        out.clear();
        const BBox b = boxOf(boxes[i++ % boxes.size()]);
        if (crossing)
            tree.query(bgi::intersects(b), std::back_inserter(out));
        else
            tree.query(bgi::covered_by(b), std::back_inserter(out));
        hits += out.size();
    }
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SelectRtree)->Args({1, 1})->Args({1, 0})->Args({10, 1})->Args({10, 0})->Unit(benchmark::kMicrosecond);

// A host placing drawing a 65,535 x 65,535 times, 100 units apart; inside a, drawing b is arrayed
// 65,535 x 65,535 times a thousandth of a unit apart.
struct HugePlacement {
    std::shared_ptr<ov::Document> host = std::make_shared<ov::Document>();
    std::shared_ptr<ov::XrefRegistry> registry = std::make_shared<ov::XrefRegistry>();
    std::shared_ptr<ov::Document> a = std::make_shared<ov::Document>();
    std::uint64_t assetA = 0;

    HugePlacement() {
        host->xrefRegistry = registry;
        host->xrefOwnerRegistry = registry;
        const std::uint32_t def = host->blocks.defineEmpty("XREF", "", {0, 0});
        host->blocks.setDefinitionExternalReference(def, true, false, "/orv-nowhere/a.dwg");
        host->blocks.instantiate(def, {}, 0, 0, "A");
        a->geometry.addLine({0, 0}, {1, 0}, ov::EntityStyle{});
        auto b = std::make_shared<ov::Document>();
        b->geometry.addPoint({0, 0.5}, ov::EntityStyle{});
        assetA = registry->registerLoaded("/orv-nowhere/a.dwg", a, 1);
        const std::uint64_t assetB = registry->registerLoaded("/orv-nowhere/b.dwg", b, 1);
        ov::XrefPlacementEdge top;
        top.childAssetId = assetA;
        top.sourceHandle = "A";
        top.columns = top.rows = 65535;
        top.columnStep = {100, 0};
        top.rowStep = {0, 100};
        registry->addPlacement(top);
        ov::XrefPlacementEdge nested;
        nested.parentAssetId = assetA;
        nested.childAssetId = assetB;
        nested.sourceHandle = "B";
        nested.columns = nested.rows = 65535;
        nested.columnStep = {1e-3, 0};
        nested.rowStep = {0, 1e-3};
        registry->addPlacement(nested);
    }
};

HugePlacement& huge() {
    static HugePlacement h;
    return h;
}

constexpr double kLast = 100.0 * 65534;

void BM_HugePlacementPick(benchmark::State& state) {
    const ov::Document& host = *huge().host;
    std::size_t found = 0;
    for (auto _ : state) found += ov::nearestLogicalSelectable(host, {kLast + 65.534, kLast + 66.034}, 1e-4) ? 1 : 0;
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HugePlacementPick)->Unit(benchmark::kMicrosecond);

// Crossing (1): one line in the middle of the array. Window (0): the whole array, which bounds each cell's
// content, the nested array included, before the first cell is taken.
void BM_HugePlacementSelect(benchmark::State& state) {
    const ov::Document& host = *huge().host;
    const bool crossing = state.range(0) != 0;
    const ov::Aabb2 box =
        crossing ? ov::Aabb2{3e6 + 0.4, 4e6 - 1e-3, 3e6 + 0.6, 4e6 + 1e-3} : ov::Aabb2{-1, -1, 7e6, 7e6};
    std::size_t hits = 0;
    for (auto _ : state) hits += ov::selectLogicalByBounds(host, box, crossing).blockInstances.size();
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HugePlacementSelect)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
