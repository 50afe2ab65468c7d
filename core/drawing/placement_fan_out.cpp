/*
 * Measures how far nested placements multiply, without expanding them. Nesting is a graph of node
 * indices, and a shared walk resolves an edge after the edges below its child, so counts and
 * depths build up from the leaves. The block count turns definitions into such a graph and then
 * adds up the instances without a parent. Totals stop at one above the caller's cap, which means
 * "more than cap".
 */
#include "core/drawing/placement_fan_out.h"

#include <algorithm>
#include <unordered_map>

#include "core/drawing/block_manager.h"

namespace ov {

// With cap 10, 6 + 4 gives 10 and 6 + 5 gives 11, and 11 plus anything stays 11. The comparison
// uses a subtraction so that the sum cannot wrap. For the largest cap, cap + 1 would wrap to 0, so
// the cap itself is the ceiling.
std::uint64_t fanOutAdd(std::uint64_t a, std::uint64_t b, std::uint64_t cap) {
    const std::uint64_t over = cap == UINT64_MAX ? cap : cap + 1;
    return a >= over || b >= over - a ? over : a + b;
}

// Zero is tested first, so zero times a saturated count is still zero and the division has a
// nonzero divisor. With cap 10, 3 * 4 gives 11 because 3 exceeds 10 / 4 = 2.
std::uint64_t fanOutMul(std::uint64_t a, std::uint64_t b, std::uint64_t cap) {
    const std::uint64_t over = cap == UINT64_MAX ? cap : cap + 1;
    if (a == 0 || b == 0) return 0;
    return a >= over || b >= over || a > (over - 1) / b ? over : a * b;
}

namespace {

// Depth first over the edges, with a stack of its own: nesting read from a file can be deeper than the call
// stack allows. resolved(edge, childDone) is called once per edge, in the order given per source, after the
// child's own edges when the child is not on the current descent (childDone false for an edge back into it,
// a cycle).
template <class Resolved>
void walkEdges(std::size_t nodes, std::span<const FanOutEdge> edges, Resolved&& resolved) {
    // Edges grouped by their source, in the order given.
    std::vector<std::size_t> first(nodes + 1, 0);
    // Counts go one slot up so that the running sum turns them into start offsets: sources 0, 0, 2
    // among three nodes give {0, 2, 2, 3}. Edges with an end out of range are dropped, and the
    // fill loop must use the same test.
    for (const FanOutEdge& e : edges)
        if (e.from < nodes && e.to < nodes) ++first[e.from + 1];
    for (std::size_t n = 0; n < nodes; ++n) first[n + 1] += first[n];
    std::vector<const FanOutEdge*> grouped(first[nodes]);
    std::vector<std::size_t> fill(first.begin(), first.end() - 1);
    for (const FanOutEdge& e : edges)
        if (e.from < nodes && e.to < nodes) grouped[fill[e.from]++] = &e;

    enum : std::uint8_t { kNew, kOpen, kDone };
    std::vector<std::uint8_t> state(nodes, kNew);
    struct Frame {
        std::uint32_t node;
        std::size_t next;
    };
    std::vector<Frame> stack;
    for (std::uint32_t root = 0; root < nodes; ++root) {
        if (state[root] != kNew) continue;
        state[root] = kOpen;
        stack.push_back({root, first[root]});
        while (!stack.empty()) {
            // This reference dies when the stack grows, so the branch that pushes a child leaves
            // the iteration at once.
            Frame& top = stack.back();
            if (top.next == first[top.node + 1]) {
                state[top.node] = kDone;
                stack.pop_back();
                continue;
            }
            const FanOutEdge& e = *grouped[top.next];
            // next is not advanced here, so the same edge comes up again, and is resolved, once
            // the child is done.
            if (state[e.to] == kNew) {  // resolved once its own edges are
                state[e.to] = kOpen;
                stack.push_back({e.to, first[e.to]});
                continue;
            }
            ++top.next;
            resolved(e, state[e.to] == kDone);
        }
    }
}

}  // namespace

// An edge adds times * (1 + weight of the child + count below the child). If B holds two leaves
// and A places B three times, A gets 3 * (1 + 2) = 9 with no weights. An edge that closes a cycle
// counts its own placement but nothing beneath it.
std::vector<std::uint64_t> placementsBelow(std::size_t nodes, std::span<const FanOutEdge> edges, std::uint64_t cap,
                                           std::span<const std::uint64_t> weights) {
    std::vector<std::uint64_t> below(nodes, 0);
    walkEdges(nodes, edges, [&](const FanOutEdge& e, bool childDone) {
        const std::uint64_t child = childDone ? below[e.to] : 0;
        const std::uint64_t weight = e.to < weights.size() ? weights[e.to] : 0;
        const std::uint64_t one = fanOutAdd(fanOutAdd(1, weight, cap), child, cap);
        below[e.from] = fanOutAdd(below[e.from], fanOutMul(e.times, one, cap), cap);
    });
    return below;
}

// The longest chain below a node, 0 for a leaf. An edge that closes a cycle adds one level.
std::vector<std::uint32_t> levelsBelow(std::size_t nodes, std::span<const FanOutEdge> edges) {
    std::vector<std::uint32_t> below(nodes, 0);
    walkEdges(nodes, edges, [&](const FanOutEdge& e, bool childDone) {
        const std::uint32_t levels = 1 + (childDone ? below[e.to] : 0);
        below[e.from] = std::max(below[e.from], levels);
    });
    return below;
}

std::uint64_t expandedBlockInstances(const BlockManager& blocks, std::uint64_t cap) {
    // Maps definition ids to node indices; when an id repeats, emplace keeps the first. Components
    // naming an unknown definition produce no edge.
    std::unordered_map<std::uint32_t, std::uint32_t> index;
    index.reserve(blocks.definitions.size());
    for (std::size_t i = 0; i < blocks.definitions.size(); ++i)
        index.emplace(blocks.definitions[i].id, static_cast<std::uint32_t>(i));
    std::vector<FanOutEdge> edges;
    for (std::size_t i = 0; i < blocks.definitions.size(); ++i)
        for (const BlockComponent& c : blocks.definitions[i].components)
            if (c.kind == BlockComponent::kBlock)
                if (const auto child = index.find(c.definitionId); child != index.end())
                    edges.push_back({static_cast<std::uint32_t>(i), child->second, 1});
    const std::vector<std::uint64_t> below = placementsBelow(blocks.definitions.size(), edges, cap);
    std::uint64_t total = 0;
    for (const BlockInstance& instance : blocks.instances) {
        // An instance under a parent is left out of the sum. The others count as 1 plus what their
        // definition holds, or just 1 when the definition is unknown.
        if (instance.parent != 0) continue;
        const auto def = index.find(instance.definitionId);
        total = fanOutAdd(total, fanOutAdd(1, def != index.end() ? below[def->second] : 0, cap), cap);
    }
    return total;
}

}  // namespace ov
