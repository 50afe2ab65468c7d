#pragma once
// The back end that is always there: everything on the calling thread, the same result every time.
// Private to the compute library.

#include "core/compute/compute_accelerator.h"

namespace ov::compute {

class CpuAccelerator final : public IComputeAccelerator {
public:
    AcceleratorKind kind() const override { return AcceleratorKind::Cpu; }
    const char* name() const override { return kCpuAcceleratorName; }
    bool available() const override { return true; }
    bool supports(TaskKind) const override { return true; }
    bool localGrid(const GridComputeRequest& request, GridComputeResult& result) override;
    bool solarBatch(std::span<const SolarComputeSample> samples, std::vector<SolarComputeResult>& results) override;
    bool dwgSceneBuild(const DwgSceneBuildRequest& request, DwgSceneBuildResult& result) override;
};

}  // namespace ov::compute
