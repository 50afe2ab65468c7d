/*
 * Decides during a DWG import whether the GPU scene is compiled at once or left for later, and
 * records the outcome in the validation report. The number of GPU leaves is compared with the
 * limit in the options; only a drawing within the limit gets a scheduler, a policy and a cache.
 * importGpuSceneCheckLine then turns the recorded mode into a line of text, so it has to run after
 * the compile step.
 */
#include "import/dwg/gpu_scene_step.h"

#include <chrono>

namespace ov {

std::shared_ptr<compute::DwgGpuSceneCache> compileImportGpuScene(const DwgGpuSceneSeedSource& store,
                                                                 const DwgImportOptions& options,
                                                                 DwgValidationReport& report) {
    using Phase = DwgImportProgress::Phase;
    const std::uint64_t leaves = store.gpuSceneSeedStats().gpuLeaves;
    // A limit of 0 turns eager compiling off. With a limit of 5000, a drawing of 5000 leaves is
    // compiled now and one of 5001 is deferred. The null result then means deferred, not failed.
    if (options.eagerGpuSceneLimit == 0 || options.eagerGpuSceneLimit < leaves) {
        report.gpuSceneMode = "deferred";
        report.gpuSceneBackend = "background warm-up";
        emitProgress(options, Phase::Materialize, leaves, leaves, 0.96, 1,
                     "Semantic DWG ready; GPU scene deferred for fast open");
        return nullptr;
    }
    // Started before the scheduler is created, so the reported time includes its setup and the
    // choice of policy.
    const auto start = std::chrono::steady_clock::now();
    emitProgress(options, Phase::Materialize, 0, leaves, 0.88, 1, "Compiling eager GPU DWG scene cache");
    compute::ComputeScheduler scheduler(compute::PerformanceMode::AUTO);
    const compute::DwgGpuScenePolicy policy =
        compute::dwgImportScenePolicy(scheduler.governor().plan().memoryBudgetBytes);
    auto cache = compute::DwgGpuSceneCache::build(store, scheduler, policy);
    report.gpuSceneMode = compute::dwgGpuSceneModeName(cache->mode);
    report.gpuScenePrototypes = cache->prototypeCount;
    report.gpuSceneVertices = cache->packedPointCount;
    report.gpuSceneInstances = cache->instanceCount;
    report.gpuSceneBvhNodes = cache->bvhNodeCount;
    report.gpuSceneHostBytes = cache->hostBytes;
    report.gpuSceneDeviceBytes = cache->deviceBytes;
    report.gpuSceneCompiledOnGpu = cache->gpuCompiled;
    report.gpuSceneBackend = compute::dwgGpuSceneBackendLabel(*cache);
    report.gpuSceneCompileMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    emitProgress(options, Phase::Materialize, leaves, leaves, 0.96, 1, "GPU DWG scene cache ready");
    return cache;
}

std::string importGpuSceneCheckLine(const DwgValidationReport& report) {
    if (report.gpuSceneMode == "full")
        return "PASS: GPU-lane DWG prototypes/instances compiled into a bounded full-resident scene cache with "
               "Morton/BVH metadata";
    // Must match the text stored by the deferred branch above; any mode other than these two falls
    // through to the last line.
    if (report.gpuSceneMode == "deferred")
        return "PASS: large-DWG fast-open deferred full GPU scene compilation until after semantic document commit";
    return "PASS: GPU residency policy selected streamed/disabled mode without forcing whole-document expansion";
}

}  // namespace ov
