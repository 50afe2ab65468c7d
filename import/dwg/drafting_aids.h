#pragma once
// The receiving document's drafting aids survive an import: what the user set stays, and the snaps that
// would grab the new drawing's geometry at once are switched off.

#include <cstdint>

#include "core/document/document.h"

namespace ov {

struct DraftingAids {
    std::uint32_t objectSnapMask = 63;
    bool ortho = false;
    bool polar = false;
    double polarIncrement = 15.0;
    double snapSpacing = 100.0;

    static DraftingAids of(const Document& d) {
        return {d.objectSnapMask, d.ortho, d.polar, d.polarIncrement, d.snapSpacing};
    }

    void restoreInto(Document& d) const {
        d.objectSnapMask = objectSnapMask;
        d.ortho = ortho;
        d.polar = polar;
        d.polarIncrement = polarIncrement;
        d.snapSpacing = snapSpacing;
        d.snapMaster = false;
        d.gridSnap = false;
        d.objectSnap = false;
    }
};

}  // namespace ov
