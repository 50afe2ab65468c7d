#pragma once
// Runs each compute task on the best available back end for its size, falling back to the CPU. Synchronous:
// a task completes on the calling thread. One scheduler belongs to one thread at a time.

#include "core/compute/compute_accelerator.h"
#include "core/compute/performance_governor.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ov::compute {

class ComputeScheduler {
public:
    // The governor detects the machine's threads and memory.
    explicit ComputeScheduler(PerformanceMode mode);
    // The governor plans with the given resources instead.
    ComputeScheduler(PerformanceMode mode, SystemResources resources);

    // Ignores null and CPU back ends (the scheduler has its own); no duplicate check.
    void registerAccelerator(std::shared_ptr<IComputeAccelerator> accelerator);

    GridComputeResult localGrid(const GridComputeRequest& request);
    // One result per sample, in sample order.
    std::vector<SolarComputeResult> solarBatch(std::span<const SolarComputeSample> samples);
    DwgSceneBuildResult dwgSceneBuild(const DwgSceneBuildRequest& request);

    // The names of the back ends available now, joined by ", ".
    std::string backendSummary() const;

    PerformanceGovernor& governor() { return governor_; }
    const PerformanceGovernor& governor() const { return governor_; }
    const std::vector<std::shared_ptr<IComputeAccelerator>>& accelerators() const { return accelerators_; }

private:
    explicit ComputeScheduler(PerformanceGovernor governor);

    PerformanceGovernor governor_;
    std::vector<std::shared_ptr<IComputeAccelerator>> accelerators_;  // element 0 is the CPU back end
    std::shared_ptr<IComputeAccelerator> cpu_;
};

}  // namespace ov::compute
