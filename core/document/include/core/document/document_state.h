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

// One picked object of an imported DWG drawing; the semantic id, the second key and the final key byte
// identify it.
struct DwgSemanticSelectionRef {
    std::uint64_t semanticId = 0;
    std::uint64_t key = 0;
    Aabb2 worldBox;
    Vec2 pickPoint;
    double pickTolerance = 0.0;
    std::uint8_t keyByte = 0;

    bool sameObject(const DwgSemanticSelectionRef& o) const {
        return semanticId == o.semanticId && key == o.key && keyByte == o.keyByte;
    }
};

}  // namespace ov
