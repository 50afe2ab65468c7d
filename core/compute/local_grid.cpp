/*
 * Fills the column and row coordinates of a lattice in two independent passes, replacing whatever
 * the result held before.
 */
#include "core/compute/local_grid.h"

namespace ov::compute {

bool computeLocalGrid(const GridComputeRequest& request, GridComputeResult& result) {
    result.xs.assign(request.columns, 0.0);
    result.ys.assign(request.rows, 0.0);
    // Each coordinate is multiplied out from the origin, so rounding errors do not add up along
    // the axis.
    for (std::uint32_t i = 0; i < request.columns; ++i)
        result.xs[i] = request.originX + static_cast<double>(i) * request.spacing;
    for (std::uint32_t j = 0; j < request.rows; ++j)
        result.ys[j] = request.originY + static_cast<double>(j) * request.spacing;
    result.backendKind = AcceleratorKind::Cpu;
    result.backend = kCpuAcceleratorName;
    return true;
}

}  // namespace ov::compute
