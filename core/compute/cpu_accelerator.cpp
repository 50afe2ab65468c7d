/*
 * Implements the CPU back end by passing each job to the shared kernels on the calling thread.
 */
#include "cpu_accelerator.h"

#include "scene_build_kernel.h"

namespace ov::compute {

bool CpuAccelerator::localGrid(const GridComputeRequest& request, GridComputeResult& result) {
    return computeLocalGrid(request, result);
}

bool CpuAccelerator::solarBatch(std::span<const SolarComputeSample> samples, std::vector<SolarComputeResult>& results) {
    results.clear();
    results.reserve(samples.size());
    // Results are in sample order, one for each, which satisfies the scheduler's count check.
    for (const SolarComputeSample& s : samples) results.push_back(solarReference(s));
    return true;
}

bool CpuAccelerator::dwgSceneBuild(const DwgSceneBuildRequest& request, DwgSceneBuildResult& result) {
    if (!measureSceneInstances(request, result)) return false;
    // The CPU path keeps nothing on a device, so a scene handle already in the result is dropped.
    result.residentScene.reset();
    result.backend = kCpuAcceleratorName;
    result.gpuCompiled = false;
    return true;
}

std::vector<std::shared_ptr<IComputeAccelerator>> createPlatformAccelerators() { return {}; }

}  // namespace ov::compute
