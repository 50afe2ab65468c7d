#pragma once
// The coordinates of a regular lattice: the X of each column and the Y of each row.

#include "core/compute/compute_kinds.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ov::compute {

struct GridComputeRequest {
    double originX = 0.0;
    double originY = 0.0;
    double spacing = 0.0;  // the same step for columns and rows
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
};

struct GridComputeResult {
    std::vector<double> xs;
    std::vector<double> ys;
    AcceleratorKind backendKind = AcceleratorKind::Cpu;  // of the back end that produced it
    std::string backend = "CPU";
};

// The last grid the application computed for its canvas.
struct LocalGridSnapshot {
    GridComputeRequest request;
    GridComputeResult result;
};

// The reference kernel every back end must reproduce; always succeeds.
bool computeLocalGrid(const GridComputeRequest& request, GridComputeResult& result);

}  // namespace ov::compute
