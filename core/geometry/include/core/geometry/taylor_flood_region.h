#pragma once
// Closed-loop tracing of an undirected graph of straight edges: the simple cycles of the graph with
// their enclosed areas. A flat interface over plain records; result arrays are released only by
// dud_free_loops.

#include <cstdint>

#include "core/geometry/types.h"

extern "C" {

struct dud_loop {
    std::uint64_t first_edge;  // index of the loop's first entry in loop_edges
    std::uint64_t edge_count;  // at least 3
    double area;               // enclosed area, positive
};

struct dud_loops {
    dud_loop* loops;
    std::uint64_t loop_count;
    std::uint32_t* loop_edges;  // edge indices of all loops, loop after loop, each in walking order
    std::uint64_t loop_edge_count;
    std::uint64_t unlooped_edge_count;
};

// Only connected components in which every point has exactly two edges (simple cycles of nonzero
// area) give loops; each loop starts with its lowest-numbered edge, walked from its first point.
// Returns 0 on success, -1 for invalid arguments or input (nothing traced), -2 when memory runs out.
// out is zeroed first; on failure it stays zeroed.
int dud_trace_closed_loops(const ov::Vec2* points, std::uint64_t point_count, const std::uint32_t* edges,
                           std::uint64_t edge_count, dud_loops* out);

// Frees both arrays and zeroes the record; null and zeroed records are fine.
void dud_free_loops(dud_loops* out);

}  // extern "C"
