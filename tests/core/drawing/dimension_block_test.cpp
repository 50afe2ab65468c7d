// The cost of a dimension's block picture, counted over the block graph: on random graphs it is the memory of
// the picture the walk makes and at least its pieces; a fan-out far past any budget is counted at once.

#include "core/drawing/dimension_block.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/drawing/block_manager.h"
#include "core/geometry/geometry_store.h"

namespace ov {
namespace {

std::uint64_t bytesOf(const DimensionGraphics& g) {
    std::uint64_t bytes = g.lines.size() * sizeof(g.lines[0]) + g.arrowheads.size() * sizeof(g.arrowheads[0]);
    for (const TextRec& t : g.blockTexts) bytes += sizeof(TextRec) + t.text.size() + t.fontName.size();
    return bytes;
}

// One entity of each kind the picture takes, and a point and a dimension it leaves out.
std::uint64_t randomEntity(GeometryStore& store, std::mt19937& rng) {
    const EntityStyle style;
    const std::vector<Vec2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    switch (rng() % 7) {
        case 0: return store.addLine({0, 0}, {1, 2}, style);
        case 1: return store.addPath(square, rng() % 2 == 0, EntityType::Polyline, style);
        case 2: {
            SurfaceAppearance fill;
            fill.kind = static_cast<std::uint8_t>(rng() % 2);
            return store.addSurface({square, {{2, 2}, {3, 2}, {3, 3}}}, style, fill);
        }
        case 3: return store.addText({0, 0}, std::string(1 + rng() % 40, 'x'), 2.5, 0.0, style, "simplex");
        case 4: return store.addPoint({1, 1}, style);
        case 5: return store.addDimension({0, 0}, {5, 0}, {2, 3}, style);
        default: return store.addPath(square, false, EntityType::Curve, style);
    }
}

TEST(DimensionBlockCost, IsThePicturesMemoryAndAtLeastItsPiecesOnRandomGraphs) {
    std::mt19937 rng(99);
    for (int round = 0; round < 100; ++round) {
        GeometryStore store;
        BlockManager blocks;
        const std::uint32_t n = 1 + rng() % 6;
        std::vector<std::uint32_t> ids;
        for (std::uint32_t b = 0; b < n; ++b) ids.push_back(blocks.defineEmpty("B" + std::to_string(b), "", {}));
        // Blocks place only later ones: no cycles.
        for (std::uint32_t b = 0; b < n; ++b) {
            for (std::uint32_t k = rng() % 4; k > 0; --k)
                blocks.addEntityComponent(ids[b], randomEntity(store, rng), "ENTITY", "");
            for (std::uint32_t k = rng() % 4; b + 1 < n && k > 0; --k)
                blocks.addBlockComponent(ids[b], ids[b + 1 + rng() % (n - b - 1)],
                                         AffineFunction2D{{1.0 * k, 0}, {1, 0}, {0, 1}}, "");
        }
        const DimensionBlockCost cost = dimensionBlockCost(blocks, store, ids[0]);
        const auto drawn = dimensionBlockGraphics(blocks, store, ids[0], AffineFunction2D{});
        const std::uint64_t pieces =
            drawn ? drawn->lines.size() + drawn->arrowheads.size() + drawn->blockTexts.size() : 0;
        ASSERT_EQ(cost.bytes, drawn ? bytesOf(*drawn) : 0u) << round;
        ASSERT_GE(cost.steps, pieces) << round;
    }
}

// `levels` blocks, each placing the next ten times, a line in the last; the first block's id.
std::uint32_t fanOut(BlockManager& blocks, GeometryStore& store, int levels) {
    std::uint32_t below = blocks.defineEmpty("L" + std::to_string(levels - 1), "", {});
    blocks.addEntityComponent(below, store.addLine({0, 0}, {1, 0}, EntityStyle{}), "LINE", "");
    for (int level = levels - 2; level >= 0; --level) {
        const std::uint32_t block = blocks.defineEmpty("L" + std::to_string(level), "", {});
        for (int k = 0; k < 10; ++k)
            blocks.addBlockComponent(block, below, AffineFunction2D{{1.0 * k, 0}, {1, 0}, {0, 1}}, "");
        below = block;
    }
    return below;
}

TEST(DimensionBlockCost, CountsAFanOutThatNoWalkCouldEndWithoutWalkingIt) {
    {
        // Thirty levels: 10^16 placements within the picture's nesting limit, the line beyond it.
        GeometryStore store;
        BlockManager blocks;
        const DimensionBlockCost deep = dimensionBlockCost(blocks, store, fanOut(blocks, store, 30));
        EXPECT_GE(deep.steps, 10'000'000'000'000'000ull);
        EXPECT_EQ(deep.bytes, 0u);
        // Nothing counted for a missing definition.
        EXPECT_EQ(dimensionBlockCost(blocks, store, 9999).steps, 0u);
    }
    // Twelve: 10^11 lines in the picture.
    GeometryStore store;
    BlockManager blocks;
    const DimensionBlockCost lines = dimensionBlockCost(blocks, store, fanOut(blocks, store, 12));
    EXPECT_EQ(lines.bytes, 100'000'000'000ull * sizeof(std::array<Vec2, 2>));
    EXPECT_GE(lines.steps, 3 * 100'000'000'000ull);
}

}  // namespace
}  // namespace ov
