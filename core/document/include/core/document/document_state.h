#pragma once
// Small value records an open drawing holds by value: drafting plane, search panel, plot profile and the
// reference to a picked object of an imported drawing.

#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

struct WorkingPlaneState {
    Vec2 origin;
    double rotation = 0.0;  // radians
};

struct SuchPanelState {
    bool open = false;
    std::uint32_t mode = 0;
    std::string query;
    std::string status;
    std::vector<std::uint64_t> entityHits;
    std::vector<std::uint64_t> instanceHits;
    std::vector<std::uint64_t> importedHits;
};

struct PlotProfileState {
    std::string name;
    std::string device;
    std::uint32_t flags = 0;
};

// One picked object of an imported DWG drawing in one placement: the semantic id of its source entity, the
// key of the block-reference occurrence it was reached through and the key of the outermost one identify it.
struct DwgSemanticSelectionRef {
    std::uint64_t semanticId = 0;
    std::uint64_t instanceKey = 0;  // 0 for an object placed directly
    Aabb2 worldBox;
    Vec2 pickPoint;
    double pickTolerance = 0.0;
    std::uint64_t selectionKey = 0;  // outermost block-reference occurrence; 0 for an object placed directly

    bool sameObject(const DwgSemanticSelectionRef& o) const {
        return semanticId == o.semanticId && instanceKey == o.instanceKey && selectionKey == o.selectionKey;
    }
};

}  // namespace ov
