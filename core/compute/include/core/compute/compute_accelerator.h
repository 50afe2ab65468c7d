#pragma once
// A compute back end: runs local grids, solar batches and scene builds when the scheduler asks.

#include "core/compute/compute_kinds.h"
#include "core/compute/dwg_scene_records.h"
#include "core/compute/local_grid.h"
#include "core/compute/solar_position.h"

#include <memory>
#include <span>
#include <vector>

namespace ov::compute {

// A task returns true when it filled the output completely, false when it declines or fails; ordinary
// refusal never throws.
class IComputeAccelerator {
public:
    virtual ~IComputeAccelerator() = default;
    virtual AcceleratorKind kind() const = 0;
    // Lives as long as the back end; never null.
    virtual const char* name() const = 0;
    virtual bool available() const = 0;
    virtual bool supports(TaskKind task) const = 0;
    virtual bool localGrid(const GridComputeRequest& request, GridComputeResult& result) = 0;
    virtual bool solarBatch(std::span<const SolarComputeSample> samples, std::vector<SolarComputeResult>& results) = 0;
    virtual bool dwgSceneBuild(const DwgSceneBuildRequest& request, DwgSceneBuildResult& result) = 0;
};

// The machine's device back ends. This build ships none.
std::vector<std::shared_ptr<IComputeAccelerator>> createPlatformAccelerators();

}  // namespace ov::compute
