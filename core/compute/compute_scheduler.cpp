/*
 * Runs each compute job on the most suitable back end and falls back to the CPU. A job's size is
 * compared with the governor's threshold, which sets the rank of each back end, and
 * runOnBestBackend tries them in that order until one output is accepted. The public methods
 * differ in how they measure size and in what they check before accepting. The CPU back end is
 * created with the scheduler and stays first in the list; others join through registerAccelerator.
 */
#include "core/compute/compute_scheduler.h"

#include "cpu_accelerator.h"

namespace ov::compute {

namespace {

// Lower ranks are tried first. Large grids and scene builds prefer a GPU, large solar batches an auxiliary
// unit; small jobs stay on the CPU, where handing data to a device costs more than the work.
int rankOf(AcceleratorKind kind, TaskKind task, bool large) {
    // The ranks must stay within 0 to 2, the range runOnBestBackend loops over; a back end with a
    // higher rank would not be tried.
    switch (kind) {
        case AcceleratorKind::Cpu: return large ? 2 : 0;
        case AcceleratorKind::Gpu: return (large && task != TaskKind::SolarBatch) ? 0 : 1;
        case AcceleratorKind::Auxiliary:
            if (!large) return 2;
            return task == TaskKind::SolarBatch ? 0 : 1;
    }
    return 2;
}

// Offers the job to the back ends in rank order until one's output is accepted. run(backend) resets the
// output and runs the task; accept(backend) checks and stamps it. False when none was accepted.
template <typename Run, typename Accept>
bool runOnBestBackend(const std::vector<std::shared_ptr<IComputeAccelerator>>& backends, TaskKind task,
                      std::uint64_t size, std::uint64_t threshold, Run run, Accept accept) {
    // A job exactly at the threshold counts as large.
    const bool large = size >= threshold;
    for (int rank = 0; rank <= 2; ++rank) {
        // Back ends of equal rank are tried in the order they were registered.
        for (const auto& backend : backends) {
            if (rankOf(backend->kind(), task, large) != rank) continue;
            if (!backend->available() || !backend->supports(task)) continue;
            // accept is called only after run succeeds, so it can rely on a finished output. If
            // either says no, the search moves on to the next back end.
            if (run(*backend) && accept(*backend)) return true;
        }
    }
    return false;
}

}  // namespace

ComputeScheduler::ComputeScheduler(PerformanceMode mode) : ComputeScheduler(PerformanceGovernor(mode)) {}

ComputeScheduler::ComputeScheduler(PerformanceMode mode, SystemResources resources)
    : ComputeScheduler(PerformanceGovernor(mode, resources)) {}

// cpu_ is initialised from accelerators_, and members are initialised in the order they are
// declared, so accelerators_ has to be declared before cpu_.
ComputeScheduler::ComputeScheduler(PerformanceGovernor governor)
    : governor_(governor), accelerators_{std::make_shared<CpuAccelerator>()}, cpu_(accelerators_.front()) {}

void ComputeScheduler::registerAccelerator(std::shared_ptr<IComputeAccelerator> accelerator) {
    // Null is ignored, and so is another CPU back end, which keeps the one made in the constructor
    // the only one of its kind.
    if (!accelerator || accelerator->kind() == AcceleratorKind::Cpu) return;
    accelerators_.push_back(std::move(accelerator));
}

GridComputeResult ComputeScheduler::localGrid(const GridComputeRequest& request) {
    GridComputeResult result;
    // The size is the sum of the two axes, not the number of cells: 300 columns by 200 rows count
    // as 500. Widening first makes the addition 64-bit.
    const std::uint64_t size = std::uint64_t{request.columns} + request.rows;
    const bool done = runOnBestBackend(
        accelerators_, TaskKind::LocalGrid, size, governor_.plan().acceleratorThreshold,
        [&](IComputeAccelerator& b) {
            result = GridComputeResult{};
            return b.localGrid(request, result);
        },
        [&](IComputeAccelerator& b) {
            result.backendKind = b.kind();
            result.backend = b.name();
            return true;
        });
    if (done) return result;
    GridComputeResult fallback;
    cpu_->localGrid(request, fallback);
    return fallback;
}

std::vector<SolarComputeResult> ComputeScheduler::solarBatch(std::span<const SolarComputeSample> samples) {
    std::vector<SolarComputeResult> results;
    const bool done = runOnBestBackend(
        accelerators_, TaskKind::SolarBatch, samples.size(), governor_.plan().acceleratorThreshold,
        [&](IComputeAccelerator& b) {
            // Clearing first keeps the partial output of a failed back end from counting toward
            // the size check below.
            results.clear();
            return b.solarBatch(samples, results);
        },
        [&](IComputeAccelerator&) { return results.size() == samples.size(); });
    if (done) return results;
    std::vector<SolarComputeResult> fallback;
    cpu_->solarBatch(samples, fallback);
    return fallback;
}

DwgSceneBuildResult ComputeScheduler::dwgSceneBuild(const DwgSceneBuildRequest& request) {
    DwgSceneBuildResult result;
    const bool done = runOnBestBackend(
        accelerators_, TaskKind::DwgSceneBuild, request.instances.size(), governor_.plan().acceleratorThreshold,
        [&](IComputeAccelerator& b) {
            result = DwgSceneBuildResult{};
            return b.dwgSceneBuild(request, result);
        },
        [&](IComputeAccelerator& b) {
            // Callers need one bounds entry per instance, so an output of any other length is
            // refused even if the back end reported success.
            if (result.instanceBounds.size() != request.instances.size()) return false;
            result.backend = b.name();
            // Set from the kind of back end, so an auxiliary unit's output is not marked as GPU
            // compiled.
            result.gpuCompiled = b.kind() == AcceleratorKind::Gpu;
            return true;
        });
    if (done) return result;
    // A rejected output (and any resident scene it held) is released here.
    result = DwgSceneBuildResult{};
    DwgSceneBuildResult fallback;
    cpu_->dwgSceneBuild(request, fallback);
    return fallback;
}

std::string ComputeScheduler::backendSummary() const {
    std::string summary;
    bool first = true;
    for (const auto& backend : accelerators_) {
        if (!backend->available()) continue;
        // A flag rather than the loop position decides the comma, since unavailable back ends are
        // skipped.
        if (!first) summary += ", ";
        summary += backend->name();
        first = false;
    }
    return summary;
}

}  // namespace ov::compute
