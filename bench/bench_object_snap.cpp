// Object snapping per pointer step on 1,000,000 lines and 10,000 block instances, beside a Boost.Geometry
// R-tree over the same snap points: the cached answer (hit), a rebuild of the candidate cache, the
// crossing search of the precision job, and a rebuild followed by its job; the R-tree answers the nearest
// point and the points in the same search box. A rebuild after an edit under a resting pointer shows what
// the kept offers save.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "core/document/document.h"
#include "core/interaction/object_snap.h"
#include "core/interaction/snap_coordinator.h"

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BValue = std::pair<BPoint, std::uint32_t>;
using Rtree = bgi::rtree<BValue, bgi::rstar<16>>;

namespace {

constexpr double kExtent = 100000.0;
constexpr int kLines = 1000000;
constexpr int kInstances = 10000;
constexpr int kSteps = 256;

struct Scene {
    ov::Document doc;
    std::vector<BValue> points;  // every END, MID and CEN the drawing offers
    std::unique_ptr<Rtree> tree;
    std::vector<ov::Vec2> steps;  // pointer positions near geometry
};

Scene& scene() {
    static std::unique_ptr<Scene> s;
    if (s) return *s;
    s = std::make_unique<Scene>();
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> pos(0, kExtent), len(-40, 40), turn(0, 2 * std::numbers::pi);
    ov::GeometryStore& g = s->doc.geometry;
    std::uint32_t n = 0;
    const auto add = [&](ov::Vec2 p) { s->points.push_back({BPoint(p.x, p.y), n++}); };
    for (int i = 0; i < kLines; ++i) {
        const ov::Vec2 a{pos(rng), pos(rng)}, b = a + ov::Vec2{len(rng), len(rng)};
        const std::uint64_t id = g.addLine(a, b, {});
        const auto rec = g.line(id);
        add(rec->a);
        add(rec->b);
        add((rec->a + rec->b) * 0.5);
    }
    // Ten definitions of four lines and a round 16-point outline, placed 10,000 times.
    ov::EntityStyle proto;
    proto.flags |= ov::style_flags::kComponentOnly;
    struct Local {
        std::vector<ov::Vec2> ends, mids, centres;
    };
    std::vector<std::uint32_t> defs;
    std::vector<Local> locals;
    for (int d = 0; d < 10; ++d) {
        std::vector<std::uint64_t> ids;
        Local local;
        for (int k = 0; k < 4; ++k) {
            const ov::Vec2 a{len(rng), len(rng)}, b{len(rng), len(rng)};
            ids.push_back(g.addLine(a, b, proto));
            const auto rec = g.line(ids.back());
            local.ends.insert(local.ends.end(), {rec->a, rec->b});
            local.mids.push_back((rec->a + rec->b) * 0.5);
        }
        std::vector<ov::Vec2> ring;
        for (int k = 0; k < 16; ++k) ring.push_back(ov::Vec2{std::cos(k * 0.3927), std::sin(k * 0.3927)} * 15.0);
        ids.push_back(g.addPath(ring, true, ov::EntityType::Curve, proto));
        const std::vector<ov::Vec2> stored = g.pathPoints(ids.back());
        for (std::size_t k = 0; k < stored.size(); ++k) {
            local.ends.push_back(stored[k]);
            local.mids.push_back((stored[k] + stored[(k + 1) % stored.size()]) * 0.5);
        }
        local.centres.push_back({0, 0});
        defs.push_back(s->doc.blocks.define("B" + std::to_string(d), ids, g, -1));
        locals.push_back(std::move(local));
    }
    for (int i = 0; i < kInstances; ++i) {
        const double a = turn(rng);
        const ov::AffineFunction2D t{{pos(rng), pos(rng)}, {std::cos(a), std::sin(a)}, {-std::sin(a), std::cos(a)}};
        const std::size_t d = static_cast<std::size_t>(i) % defs.size();
        s->doc.blocks.instantiate(defs[d], t, 0, 0, "");
        for (const auto& list : {locals[d].ends, locals[d].mids, locals[d].centres})
            for (const ov::Vec2 p : list) add(t.apply(p));
    }
    s->doc.blocks.refreshAllBounds(g);
    g.queryAabb({0, 0, 1, 1});  // builds the spatial index outside the timing
    s->tree = std::make_unique<Rtree>(s->points.begin(), s->points.end());
    std::uniform_int_distribution<std::size_t> pick(0, s->points.size() - 1);
    std::uniform_real_distribution<double> jitter(-30, 30);
    for (int i = 0; i < kSteps; ++i) {
        const BPoint& p = s->points[pick(rng)].first;
        s->steps.push_back({bg::get<0>(p) + jitter(rng), bg::get<1>(p) + jitter(rng)});
    }
    return *s;
}

ov::InteractionViewport view(double scale) { return {scale, 1600, 1000, {}}; }

// The search radius of a rebuild in world units (the aperture is 16 px on this canvas).
double worldRadius(double scale) { return (1.5 * 16 + 4) / scale; }

// Scale in pixels per unit: 0.05 shows about 90 lines in the search box, 0.01 over 2,000 (capped at 384).
void BM_ResolveObjectHit(benchmark::State& state) {
    Scene& s = scene();
    const double scale = state.range(0) / 1000.0;
    ov::SnapCoordinator c(&s.doc);
    const ov::Vec2 anchor = s.steps[0];
    const double px = 0.5 / scale;  // half-pixel steps: a steady, moderate pointer
    // Small moves (below 4 px) answer from the cache once the motion class has settled.
    std::size_t i = 0, found = 0, quiet = 0;
    const auto wiggle = [&] {
        return anchor + ov::Vec2{static_cast<double>(i % 3) * px, static_cast<double>((i / 3) % 3) * px};
    };
    for (int k = 0; k < 5000 && quiet < 200; ++k, ++i) {
        const std::uint64_t before = c.stats().rebuilds;
        c.resolveObject(wiggle(), std::nullopt, view(scale));
        quiet = c.stats().rebuilds == before ? quiet + 1 : 0;
    }
    const std::uint64_t rebuilds = c.stats().rebuilds;
    for (auto _ : state) {
        const ov::Vec2 p = wiggle();
        found += c.resolveObject(p, std::nullopt, view(scale)).found;
        ++i;
    }
    state.counters["rebuilds"] = static_cast<double>(c.stats().rebuilds - rebuilds);
    state.counters["jobs"] = static_cast<double>(c.stats().precisionJobs);
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ResolveObjectHit)->Arg(50)->Arg(10)->Unit(benchmark::kNanosecond);

// A pointer jumping between steps rebuilds on every update (a fast pointer: ends and centres only).
void BM_ResolveObjectRebuildFast(benchmark::State& state) {
    Scene& s = scene();
    const double scale = state.range(0) / 1000.0;
    ov::SnapCoordinator c(&s.doc);
    std::size_t i = 0;
    for (auto _ : state) {
        const ov::Vec2 p = s.steps[i++ % s.steps.size()];
        benchmark::DoNotOptimize(c.resolveObject(p, p + ov::Vec2{300, 200}, view(scale)));
    }
    state.counters["cached"] = static_cast<double>(c.stats().cachedCandidates);
    state.counters["rebuilds_per_step"] =
        static_cast<double>(c.stats().rebuilds) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ResolveObjectRebuildFast)->Arg(50)->Arg(10)->Unit(benchmark::kMicrosecond);

// A slow pointer's rebuild with every kind but crossings (those go to the job).
void BM_RebuildAllKinds(benchmark::State& state) {
    Scene& s = scene();
    const double scale = state.range(0) / 1000.0;
    ov::SnapCoordinator c(&s.doc);
    std::size_t i = 0;
    for (auto _ : state) {
        const ov::Vec2 p = s.steps[i++ % s.steps.size()];
        c.rebuild(p, p + ov::Vec2{300, 200}, view(scale), 0x3B);
    }
    state.counters["cached"] = static_cast<double>(c.stats().cachedCandidates);
}
BENCHMARK(BM_RebuildAllKinds)->Arg(50)->Arg(10)->Unit(benchmark::kMicrosecond);

// The precision job: crossings of the (at most 512) segments a slow rebuild hands on.
void BM_PrecisionJob(benchmark::State& state) {
    Scene& s = scene();
    const double scale = state.range(0) / 1000.0;
    std::vector<ov::ObjectSnapDeferredWork> works;
    for (std::size_t i = 0; i < 32; ++i) {
        const ov::Vec2 p = s.steps[i];
        const double r = worldRadius(scale);
        ov::ObjectSnapDeferredWork w;
        ov::ObjectSnapBuildParams params;
        params.queryBox = {p.x - r, p.y - r, p.x + r, p.y + r};
        params.radius = r;
        params.cursor = p;
        params.deferIntersections = true;
        params.deferredWork = &w;
        params.maxCandidates = 384;
        ov::buildObjectSnapCandidates(s.doc, params);
        w.cursor = p;
        w.limit = 96;
        works.push_back(std::move(w));
    }
    std::size_t i = 0, segments = 0, crossings = 0;
    for (auto _ : state) {
        const auto& w = works[i++ % works.size()];
        segments += w.segments.size();
        crossings += ov::buildObjectSnapIntersections(w).size();
    }
    state.counters["segments"] = static_cast<double>(segments) / static_cast<double>(state.iterations());
    state.counters["crossings"] = static_cast<double>(crossings) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PrecisionJob)->Arg(50)->Arg(10)->Unit(benchmark::kMicrosecond);

// A slow pointer step end to end: rebuild, the job on its own thread, and the harvest that takes it.
void BM_RebuildAndJob(benchmark::State& state) {
    Scene& s = scene();
    const double scale = state.range(0) / 1000.0;
    ov::SnapCoordinator c(&s.doc);
    std::size_t i = 0;
    for (auto _ : state) {
        const ov::Vec2 p = s.steps[i++ % s.steps.size()];
        c.rebuild(p, std::nullopt, view(scale), 0x3F);
        while (c.stats().jobPending) c.harvestPrecision(p);
    }
    state.counters["jobs"] = static_cast<double>(c.stats().precisionJobs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RebuildAndJob)->Arg(50)->Arg(10)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A slow pointer resting while the drawing changes under it (an edit or an undo step moving a line in its
// search box to and fro): the kept offers of the box are brought up to date from that line alone.
void BM_RebuildAfterEdit(benchmark::State& state) {
    Scene& s = scene();
    const double scale = state.range(0) / 1000.0;
    const ov::Vec2 p = s.steps[0];
    const double r = worldRadius(scale);
    ov::GeometryStore& g = s.doc.geometry;
    std::uint64_t moved = 0;
    for (const std::uint64_t id : g.queryAabb({p.x - r, p.y - r, p.x + r, p.y + r}))
        if (g.typeOf(id) == ov::EntityType::Line) moved = id;
    if (moved == 0) {
        state.SkipWithError("no line near the pointer");
        return;
    }
    ov::Mat3 there, back;
    there.m = {{{1.0, 0.0, r / 8}, {0.0, 1.0, r / 16}, {0.0, 0.0, 1.0}}};
    back.m = {{{1.0, 0.0, -r / 8}, {0.0, 1.0, -r / 16}, {0.0, 0.0, 1.0}}};
    ov::SnapCoordinator c(&s.doc);
    c.rebuild(p, std::nullopt, view(scale), 0x3F);
    bool out = true;
    for (auto _ : state) {
        g.transform(moved, out ? there : back);
        out = !out;
        c.rebuild(p, std::nullopt, view(scale), 0x3F);
        state.PauseTiming();
        while (c.stats().jobPending) c.harvestPrecision(p);
        state.ResumeTiming();
    }
    if (!out) g.transform(moved, back);
    state.counters["kept_updates"] =
        static_cast<double>(c.keptUpdates()) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["cached"] = static_cast<double>(c.stats().cachedCandidates);
}
BENCHMARK(BM_RebuildAfterEdit)->Arg(50)->Arg(10)->Arg(2)->Unit(benchmark::kMicrosecond);

// The peer: the nearest snap point to the pointer.
void BM_RtreeNearest(benchmark::State& state) {
    Scene& s = scene();
    std::vector<BValue> out;
    std::size_t i = 0;
    for (auto _ : state) {
        const ov::Vec2 p = s.steps[i++ % s.steps.size()];
        out.clear();
        s.tree->query(bgi::nearest(BPoint(p.x, p.y), 1), std::back_inserter(out));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RtreeNearest)->Unit(benchmark::kNanosecond);

// The peer of a rebuild's gathering: the snap points in the same search box.
void BM_RtreeBox(benchmark::State& state) {
    Scene& s = scene();
    const double r = worldRadius(state.range(0) / 1000.0);
    std::vector<BValue> out;
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const ov::Vec2 p = s.steps[i++ % s.steps.size()];
        out.clear();
        s.tree->query(bgi::intersects(bg::model::box<BPoint>(BPoint(p.x - r, p.y - r), BPoint(p.x + r, p.y + r))),
                      std::back_inserter(out));
        hits += out.size();
    }
    state.counters["points"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RtreeBox)->Arg(50)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
