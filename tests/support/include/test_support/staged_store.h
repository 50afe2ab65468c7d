#pragma once
// Real imported drawings for consumer tests: a staged drawing written in code and kept as the semantic store
// the DWG import would make of it. Tests that use it link the DWG import library.

#include <memory>
#include <utility>
#include <vector>

#include "import/dwg/semantic_store.h"

namespace ov::testing {

// Model-space lines of one staged layer "0", mapped to the document layer id given.
inline std::shared_ptr<DwgSemanticStore> stagedLineStore(const std::vector<std::pair<Vec2, Vec2>>& lines,
                                                         std::uint32_t layerId = 0) {
    DwgStagingDocument stage;
    stage.sourceId = 0x5ea;
    stage.layers.emplace_back();
    for (const auto& [a, b] : lines) {
        DwgStagedEntity e;
        e.point = a;
        e.endPoint = b;
        stage.entities.push_back(e);
    }
    return DwgStagedSemanticStore::create(std::move(stage), {layerId});
}

}  // namespace ov::testing
