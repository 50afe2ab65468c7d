#pragma once
// The packed-scene step of the DWG import: once the semantic store exists, a drawing whose GPU-lane leaf
// count is within the options' eager limit has its packed scene compiled at once (a scheduler of its own in
// AUTO mode, 2,000,000 placements, half the governor's memory budget within 64 MiB to 512 MiB); a larger
// one, or any with the limit 0, opens first and is reported deferred.

#include <memory>
#include <string>

#include "core/compute/dwg_gpu_scene.h"
#include "core/document/dwg_scene_seed.h"
#include "import/dwg/semantic_store.h"
#include "import/dxf/import_options.h"
#include "import/dxf/validation_report.h"

namespace ov {

// A staged store's GPU-lane placements as the packed scene build reads them.
class StagedStoreSeeds final : public DwgGpuSceneSeedSource {
public:
    explicit StagedStoreSeeds(const DwgStagedSemanticStore& store) : store_(store) {}
    DwgGpuSceneSeedStats gpuSceneSeedStats() const override {
        const DwgStagedSemanticStore::Stats s = store_.stats();
        return {s.gpuLeaves, s.bounds};
    }
    void visitGpuSceneSeeds(const DwgGpuSceneSeedVisitor& visitor) const override {
        store_.visitGpuSceneSeeds(visitor);
    }

private:
    const DwgStagedSemanticStore& store_;
};

// Fills the report's gpuScene* fields and its compile time and reports progress; returns the compiled
// cache for the document, or null when the scene was deferred.
std::shared_ptr<compute::DwgGpuSceneCache> compileImportGpuScene(const DwgGpuSceneSeedSource& store,
                                                                 const DwgImportOptions& options,
                                                                 DwgValidationReport& report);

// The import's check line on the scene, by the report's gpuSceneMode.
std::string importGpuSceneCheckLine(const DwgValidationReport& report);

}  // namespace ov
