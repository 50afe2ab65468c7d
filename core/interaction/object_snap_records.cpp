/*
 * Ranks snap kinds from 0 for endpoints to 5 for tangents and gives them short labels. Neither
 * switch has a default, so a value outside the listed kinds falls through to rank 6 and an empty
 * label.
 */
#include "core/interaction/object_snap.h"

namespace ov {

std::uint32_t objectSnapKindPriority(ObjectSnapKind kind) {
    switch (kind) {
        case ObjectSnapKind::Endpoint: return 0;
        case ObjectSnapKind::Intersection: return 1;
        case ObjectSnapKind::Midpoint: return 2;
        case ObjectSnapKind::Center: return 3;
        case ObjectSnapKind::Perpendicular: return 4;
        case ObjectSnapKind::Tangent: return 5;
    }
    return 6;
}

std::string_view objectSnapKindLabel(ObjectSnapKind kind) {
    switch (kind) {
        case ObjectSnapKind::Endpoint: return "END";
        case ObjectSnapKind::Midpoint: return "MID";
        case ObjectSnapKind::Intersection: return "INT";
        case ObjectSnapKind::Center: return "CEN";
        case ObjectSnapKind::Perpendicular: return "PERP";
        case ObjectSnapKind::Tangent: return "TAN";
    }
    return {};
}

}  // namespace ov
