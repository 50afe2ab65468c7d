// The placement count of nested references against an expansion that places every instance one by one, on
// random graphs; saturation far past 64 bits; cycles; nesting deeper than any call stack.

#include "core/drawing/placement_fan_out.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/drawing/block_manager.h"

namespace ov {
namespace {

// Placements below one placement of `node`, one by one.
std::uint64_t expanded(std::uint32_t node, const std::vector<FanOutEdge>& edges) {
    std::uint64_t n = 0;
    for (const FanOutEdge& e : edges)
        if (e.from == node)
            for (std::uint64_t t = 0; t < e.times; ++t) n += 1 + expanded(e.to, edges);
    return n;
}

TEST(PlacementFanOut, CountsWhatAnExpansionPlacesOnRandomGraphs) {
    std::mt19937 rng(84);
    for (int round = 0; round < 200; ++round) {
        const std::uint32_t nodes = 1 + static_cast<std::uint32_t>(rng() % 8);
        std::vector<FanOutEdge> edges;
        // Edges only to later nodes: no cycles, so the expansion ends.
        for (std::uint32_t from = 0; from < nodes; ++from)
            for (std::uint32_t k = rng() % 4; k > 0; --k)
                if (from + 1 < nodes)
                    edges.push_back(
                        {from, from + 1 + static_cast<std::uint32_t>(rng() % (nodes - from - 1)), 1 + rng() % 3});
        const std::vector<std::uint64_t> below = placementsBelow(nodes, edges, UINT64_MAX - 1);
        for (std::uint32_t n = 0; n < nodes; ++n) ASSERT_EQ(below[n], expanded(n, edges)) << round << " node " << n;
        // Under a cap, exact up to it and cap + 1 past it.
        const std::uint64_t cap = 20;
        const std::vector<std::uint64_t> capped = placementsBelow(nodes, edges, cap);
        for (std::uint32_t n = 0; n < nodes; ++n) ASSERT_EQ(capped[n], std::min(below[n], cap + 1)) << round;
    }
}

TEST(PlacementFanOut, FanOutSaturatesCyclesCutAndDeepChainsEnd) {
    // Forty levels placing the next twice: 2^41 - 2 below the first, counted without overflow.
    std::vector<FanOutEdge> doubling;
    for (std::uint32_t n = 0; n + 1 < 40; ++n) doubling.push_back({n, n + 1, 2});
    EXPECT_EQ(placementsBelow(40, doubling, UINT64_MAX - 1)[0], (std::uint64_t{1} << 40) - 2);
    EXPECT_EQ(placementsBelow(40, doubling, 10000000)[0], 10000001u);
    for (std::uint32_t n = 0; n + 1 < 40; ++n) doubling.push_back({n, n + 1, UINT64_MAX});
    EXPECT_EQ(placementsBelow(40, doubling, UINT64_MAX - 1)[0], UINT64_MAX);

    // A loop counts its own placements, not the loop again; an edge to no node is ignored.
    const std::vector<FanOutEdge> loop{{0, 1, 3}, {1, 0, 2}, {1, 7, 5}};
    const std::vector<std::uint64_t> below = placementsBelow(2, loop, 1000);
    EXPECT_EQ(below[0], 3u * (1 + 2));
    EXPECT_EQ(below[1], 2u);

    // A million levels of nesting.
    std::vector<FanOutEdge> chain;
    for (std::uint32_t n = 0; n + 1 < 1000000; ++n) chain.push_back({n, n + 1, 1});
    EXPECT_EQ(placementsBelow(1000000, chain, UINT64_MAX - 1)[0], 999999u);
}

TEST(PlacementFanOut, LevelsBelowAreTheLongestChainCyclesCountedOnce) {
    // 0 places 1 and 2, 2 places 3, 3 places 4: three levels below 0 by way of 2.
    const std::vector<FanOutEdge> tree{{0, 1, 5}, {0, 2, 1}, {2, 3, 7}, {3, 4, 1}};
    EXPECT_EQ(levelsBelow(5, tree), (std::vector<std::uint32_t>{3, 0, 2, 1, 0}));
    // An edge back into the descent adds its own level, not the loop again; an edge to no node is ignored.
    const std::vector<FanOutEdge> loop{{0, 1, 1}, {1, 0, 1}, {1, 9, 1}};
    EXPECT_EQ(levelsBelow(2, loop), (std::vector<std::uint32_t>{2, 1}));
    std::vector<FanOutEdge> chain;
    for (std::uint32_t n = 0; n + 1 < 1000000; ++n) chain.push_back({n, n + 1, 1});
    EXPECT_EQ(levelsBelow(1000000, chain)[0], 999999u);
}

TEST(PlacementFanOut, ExpandedBlockInstancesCountTopLevelInstancesWithTheirNesting) {
    BlockManager blocks;
    const std::uint32_t leaf = blocks.define("LEAF", std::vector<std::uint64_t>{});
    const std::uint32_t pair = blocks.defineEmpty("PAIR", "", {});
    blocks.addBlockComponent(pair, leaf, AffineFunction2D{}, "A");
    blocks.addBlockComponent(pair, leaf, AffineFunction2D{}, "B");
    EXPECT_EQ(expandedBlockInstances(blocks, 1000), 0u);
    const std::uint64_t top = blocks.instantiate(pair, AffineFunction2D{}, 0, 0, "");
    blocks.instantiate(leaf, AffineFunction2D{}, 0, 0, "");
    // A nested instance spawned below the top one is part of its expansion, not counted again.
    blocks.instantiate(leaf, AffineFunction2D{}, top, blocks.definition(pair)->components[0].id, "");
    EXPECT_EQ(expandedBlockInstances(blocks, 1000), 3u + 1u);
    EXPECT_EQ(expandedBlockInstances(blocks, 2), 3u);
}

}  // namespace
}  // namespace ov
