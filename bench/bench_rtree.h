#pragma once
// The peer of the spatial benchmarks: a Boost.Geometry R-tree (R*, 16 per node) bulk-loaded with boxes and
// queried with windows in turn.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "core/geometry/types.h"

namespace bench_rtree {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;

inline BBox boxOf(const ov::Aabb2& b) { return BBox(BPoint(b.minX, b.minY), BPoint(b.maxX, b.maxY)); }

// Queries the tree of values with each window in turn; counts the hits per query.
template <class Id>
void windowQueries(benchmark::State& state, const std::vector<std::pair<BBox, Id>>& values,
                   const std::vector<ov::Aabb2>& windows) {
    const bgi::rtree<std::pair<BBox, Id>, bgi::rstar<16>> tree(values.begin(), values.end());
    std::vector<std::pair<BBox, Id>> out;
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        out.clear();
        tree.query(bgi::intersects(boxOf(windows[i++ % windows.size()])), std::back_inserter(out));
        hits += out.size();
    }
    state.counters["hits_per_query"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

}  // namespace bench_rtree
