#pragma once
// The packed-scene step of the DWG import: once the semantic store exists, a drawing whose GPU-lane leaf
// count is within the options' eager limit has its packed scene compiled at once (a scheduler of its own in
// AUTO mode, 2,000,000 placements, half the governor's memory budget within 64 MiB to 512 MiB); a larger
// one, or any with the limit 0, opens first and is reported deferred.

#include <memory>
#include <string>

#include "core/compute/dwg_gpu_scene.h"
#include "core/document/dwg_scene_seed.h"
#include "import/dxf/import_options.h"
#include "import/dxf/validation_report.h"

namespace ov {

// Fills the report's gpuScene* fields and its compile time and reports progress; returns the compiled
// cache for the document, or null when the scene was deferred.
std::shared_ptr<compute::DwgGpuSceneCache> compileImportGpuScene(const DwgGpuSceneSeedSource& store,
                                                                 const DwgImportOptions& options,
                                                                 DwgValidationReport& report);

// The import's check line on the scene, by the report's gpuSceneMode.
std::string importGpuSceneCheckLine(const DwgValidationReport& report);

}  // namespace ov
