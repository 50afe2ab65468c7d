// The imported-DWG semantic store on a staging drawing of 1,000,000 leaves (nested block arrays): import to
// first frame (read the staging file, create the store, visit a 1 % viewport) against materializing every
// leaf as native geometry, each in a child process whose wall time and peak resident memory are measured;
// and the store's root index against a Boost.Geometry R-tree for 1 % and 10 % viewports.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "core/geometry/geometry_store.h"
#include "import/dwg/dwg_spatial_index.h"
#include "import/dwg/dwg_staging.h"
#include "import/dwg/semantic_store.h"
#include "test_support/dwg_staging_writer.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using BValue = std::pair<BBox, std::uint32_t>;

// 100 lines per cell, a 10 x 10 array of cells per row block, a 10 x 10 array of those: 1,000,000 leaves.
ov::DwgStagingDocument millionLeaves() {
    ov::DwgStagingDocument big;
    big.sourceId = 0xb16;
    big.layers.emplace_back();
    ov::DwgStagedBlock cell, row;
    cell.name = "CELL";
    row.name = "ROW";
    // An entity names a block by its position in this list: 0 is the cell, 1 is the row. The
    // ownerBlock and block values below depend on this order.
    big.blocks = {cell, row};
    for (int i = 0; i < 100; ++i) {
        ov::DwgStagedEntity line;
        line.ownerBlock = 0;
        line.point = {0, i * 0.01};
        line.endPoint = {0.5, i * 0.01};
        big.entities.push_back(line);
    }
    ov::DwgStagedEntity inner;
    inner.type = ov::dwg_staged::kInsert;
    inner.ownerBlock = 1;
    inner.block = 0;
    inner.columns = inner.rows = 10;
    inner.columnSpacing = inner.rowSpacing = 1;
    big.entities.push_back(inner);
    // The copy keeps the insert type and the 10 x 10 counts; owner, block and spacing change.
    // Owner -1 lies outside both blocks, which makes this the one entity placed directly in the
    // drawing. Leaves: 100 lines x 100 cells x 100 rows = 1,000,000, reaching from the origin to
    // (99.5, 99.99).
    ov::DwgStagedEntity outer = inner;
    outer.ownerBlock = -1;
    outer.block = 1;
    outer.columnSpacing = outer.rowSpacing = 10;
    big.entities.push_back(outer);
    return big;
}

const fs::path& stagingFile() {
    // Declared before the file because the file's initializer writes into it; the directory lives
    // until the process exits.
    static const ov::testing::TempDir dir{"semantic-bench"};
    static const fs::path file = [] {
        const fs::path f = dir.path() / "million.ovdwg";
        const std::vector<unsigned char> bytes = ov::staging_test::encode(millionLeaves());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a reader gets the path.
        std::ofstream(f, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return f;
    }();
    return file;
}

// Runs the road in a child; wall seconds and the child's peak resident MiB.
template <class Road>
std::pair<double, double> inChild(Road road) {
    // The clock starts before the fork and stops after the child is reaped, so process start and
    // teardown count too.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // _exit skips static destructors; a plain exit would run the child's copy of the TempDir
    // destructor while the parent still needs the staging file.
    if (pid == 0) _exit(road() ? 0 : 1);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A road that returned false or died from a signal gives negative seconds, which the caller
    // tests.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, -1};
    // wait4 reports this child alone, so an earlier, larger child cannot raise the figure. Linux
    // gives ru_maxrss in KiB.
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

bool storeFirstFrame() {
    ov::DwgStagingDocument stage;
    if (!ov::DwgStaging::read(stagingFile(), stage, nullptr)) return false;
    const auto store = ov::DwgStagedSemanticStore::create(std::move(stage), {0});
    if (!store) return false;
    const ov::Aabb2 all = store->worldBounds();
    // A tenth of each side makes 1 % of the area, taken at the lower left corner.
    const double w = 0.1 * (all.maxX - all.minX), h = 0.1 * (all.maxY - all.minY);
    std::uint64_t leaves = 0;
    store->visitVisible(
        {all.minX, all.minY, all.minX + w, all.minY + h}, [&](const ov::DwgSemanticLeafView&) { ++leaves; }, 0.0);
    return leaves > 0;
}

// Reads and creates the store just as the first-frame road does, so the two differ in what
// follows: one viewport visited, or each leaf copied out.
bool materializeEverything() {
    ov::DwgStagingDocument stage;
    if (!ov::DwgStaging::read(stagingFile(), stage, nullptr)) return false;
    const auto store = ov::DwgStagedSemanticStore::create(std::move(stage), {0});
    if (!store) return false;
    ov::GeometryStore target;
    return store->materializeAll(target, nullptr) && target.liveCount() == 1000000;
}

template <bool Store>
void BM_MillionLeafImport(benchmark::State& state) {
    // Writes the file in the parent before the first fork. Otherwise each child would encode it
    // again, inside its own time and peak memory.
    stagingFile();
    double rss = 0;
    for (auto _ : state) {
        const auto [seconds, mib] = inChild(Store ? storeFirstFrame : materializeEverything);
        if (seconds < 0) return state.SkipWithError("the road failed");
        state.SetIterationTime(seconds);
        rss = mib;
    }
    state.counters["peak_rss_MiB"] = rss;
}
BENCHMARK_TEMPLATE(BM_MillionLeafImport, true)->Name("MillionLeaves/StoreToFirstFrame")->UseManualTime()->Iterations(3);
BENCHMARK_TEMPLATE(BM_MillionLeafImport, false)->Name("MillionLeaves/MaterializeAll")->UseManualTime()->Iterations(3);

constexpr double kExtent = 100000.0;

// The fixed seed gives the index and the R-tree the same boxes. An ordinal equals its position in
// the vector.
std::vector<ov::DwgSpatialRoot> roots(std::size_t n) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> pos(0, kExtent), len(0, 40);
    std::vector<ov::DwgSpatialRoot> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = pos(rng), y = pos(rng);
        out[i] = {static_cast<std::uint32_t>(i), 2, i, {x, y, x + len(rng), y + len(rng)}, 1};
    }
    return out;
}

// The share is of the area, so the side grows with its root: 1 % gives 10,000 units, 10 % about
// 31,623. Corners stop at kExtent - side, which keeps each viewport inside the extent.
std::vector<ov::Aabb2> viewports(double share) {
    std::mt19937_64 rng(11);
    const double side = kExtent * std::sqrt(share);
    std::uniform_real_distribution<double> pos(0, kExtent - side);
    std::vector<ov::Aabb2> out;
    for (int i = 0; i < 64; ++i) {
        const double x = pos(rng), y = pos(rng);
        out.push_back({x, y, x + side, y + side});
    }
    return out;
}

void BM_RootIndexQuery(benchmark::State& state) {
    const auto r = roots(static_cast<std::size_t>(state.range(0)));
    ov::DwgSpatialIndex index;
    // Boxes start below kExtent and are up to 40 long, hence the wider bounds.
    index.build(r, {0, 0, kExtent + 40, kExtent + 40}, 1);
    const auto views = viewports(state.range(1) / 100.0);
    std::vector<std::uint32_t> out;
    std::size_t i = 0;
    for (auto _ : state) {
        index.query(views[i++ % views.size()], out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_RtreeQuery(benchmark::State& state) {
    const auto r = roots(static_cast<std::size_t>(state.range(0)));
    std::vector<BValue> values;
    for (const auto& root : r)
        values.emplace_back(BBox{{root.bounds.minX, root.bounds.minY}, {root.bounds.maxX, root.bounds.maxY}},
                            root.ordinal);
    bgi::rtree<BValue, bgi::rstar<16>> tree(values.begin(), values.end());
    const auto views = viewports(state.range(1) / 100.0);
    std::vector<BValue> hits;
    std::vector<std::uint32_t> out;
    std::size_t i = 0;
    for (auto _ : state) {
        const ov::Aabb2& v = views[i++ % views.size()];
        hits.clear();
        tree.query(bgi::intersects(BBox{{v.minX, v.minY}, {v.maxX, v.maxY}}), std::back_inserter(hits));
        out.clear();
        // The index yields bare ordinals, so extracting them is part of the peer's timed work.
        for (const BValue& h : hits) out.push_back(h.second);
        std::sort(out.begin(), out.end());  // the index hands out sorted ordinals
        benchmark::DoNotOptimize(out.data());
    }
}

// Arguments are the root count and the viewport's percentage of the area; 200,000 roots at 1 %
// means roughly 2,000 hits per query.
BENCHMARK(BM_RootIndexQuery)->Args({200000, 1})->Args({200000, 10});
BENCHMARK(BM_RtreeQuery)->Args({200000, 1})->Args({200000, 10});

}  // namespace
BENCHMARK_MAIN();
