// Line records of rising ids against the store's own look-up: dense and sparse ids, other kinds in between,
// erased lines, a list out of id order, and ids beyond the last line.

#include <gtest/gtest.h>

#include <random>

#include "core/geometry/geometry_store.h"
#include "core/geometry/line_cursor.h"

namespace ov {
namespace {

void expectSameAsStore(const GeometryStore& store, const std::vector<std::uint64_t>& ids) {
    LineCursor cursor(store);
    for (const std::uint64_t id : ids) EXPECT_EQ(cursor.find(id), store.lineView(id)) << id;
}

TEST(LineCursorTest, AgreesWithTheStoreOnRisingIds) {
    GeometryStore store;
    std::mt19937_64 rng(3);
    const EntityStyle s;
    for (int i = 0; i < 3000; ++i) {
        if (rng() % 5 == 0)
            store.addPoint({1.0 * i, 0}, s);
        else
            store.addLine({1.0 * i, 0}, {1.0 * i + 1, 0}, s);
    }
    for (std::uint64_t id = 10; id < 3000; id += 97) store.erase(id);
    std::vector<std::uint64_t> all(store.nextId + 5);
    for (std::uint64_t i = 0; i < all.size(); ++i) all[i] = i;
    expectSameAsStore(store, all);
    for (const std::uint64_t stride : {2u, 17u, 400u}) {
        std::vector<std::uint64_t> sparse;
        for (std::uint64_t id = 1; id < store.nextId + 3; id += stride + rng() % 3) sparse.push_back(id);
        expectSameAsStore(store, sparse);
    }
    // A list whose order a loader left as it found it: records are still found (by the store) or missed alike.
    std::reverse(store.lines.begin(), store.lines.end());
    store.rebuildRefs();
    expectSameAsStore(store, all);
}

}  // namespace
}  // namespace ov
