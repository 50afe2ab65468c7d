#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/geometry/geometry_store.h"

namespace ov {
namespace {

// A large store handed on by a move or a copy keeps its points when the store it came from, or its copy, is
// destroyed: each gives back only the pages it owns.
TEST(GeometryStorePagesTest, ALargeStoreOutlivesTheStoresItWasMovedFromOrCopiedTo) {
    std::vector<Vec2> points(std::size_t{5} << 20);
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = {double(i % 1000), double(i / 1000)};
    auto source = std::make_unique<GeometryStore>();
    const std::uint64_t id = source->addPath(points, false, EntityType::Polyline, EntityStyle{});
    GeometryStore kept(std::move(*source));
    source.reset();
    { const GeometryStore copy = kept; }
    const std::vector<Vec2> read = kept.pathPoints(id);
    ASSERT_EQ(read.size(), points.size());
    EXPECT_EQ(read.front(), points.front());
    EXPECT_EQ(read[points.size() / 2], points[points.size() / 2]);
    EXPECT_EQ(read.back(), points.back());
}

}  // namespace
}  // namespace ov
