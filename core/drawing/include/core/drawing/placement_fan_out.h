#pragma once
// How many placements a full expansion of nested references makes (block definitions placing blocks, XREF
// drawings placing drawings), counted over the graph and never expanded: a graph whose expansion would make
// 2^40 placements is measured as fast as one that makes ten. Importers and readers refuse a drawing whose
// expansion passes their budget before anything is built from it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ov {

class BlockManager;

// Node `from` places node `to`, `times` times (the cells of an array, or 1).
struct FanOutEdge {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::uint64_t times = 1;
};

// For each of `nodes` nodes, the placements below one placement of it: the sum over its edges of times × (1 +
// the child's weight + the child's own), saturated at cap + 1; a weight is what one placement of a node brings
// besides its edges (the block instances of a referenced drawing), none when weights is empty. An edge back
// into the current descent (a cycle) counts its own placements but nothing below them; edges to a node past
// the last are ignored.
std::vector<std::uint64_t> placementsBelow(std::size_t nodes, std::span<const FanOutEdge> edges, std::uint64_t cap,
                                           std::span<const std::uint64_t> weights = {});

// For each of `nodes` nodes, the most levels of nesting below it: 0 without edges, else 1 + the most below a
// child; an edge back into the current descent (a cycle) counts its own level but nothing below it.
std::vector<std::uint32_t> levelsBelow(std::size_t nodes, std::span<const FanOutEdge> edges);

// a + b and a × b, saturated at cap + 1.
std::uint64_t fanOutAdd(std::uint64_t a, std::uint64_t b, std::uint64_t cap);
std::uint64_t fanOutMul(std::uint64_t a, std::uint64_t b, std::uint64_t cap);

// The block instances a full expansion of the manager's top-level instances makes, each counted with every
// instance its definition's block components place below it, saturated at cap + 1.
std::uint64_t expandedBlockInstances(const BlockManager& blocks, std::uint64_t cap);

}  // namespace ov
