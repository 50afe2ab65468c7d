#include "block_promotion.h"

#include <algorithm>

#include "core/document/document.h"
#include "core/document/semantic_promotion.h"
#include "core/interaction/picking.h"

namespace ov {

namespace {

// The block instance that the re-pick at the imported object's pick point finds, 0 when none.
std::uint64_t instanceAtPick(const Document& document, const DwgSemanticSelectionRef& ref, std::string* reason) {
    const double tolerance = std::max(1.5 * ref.pickTolerance, 1e-9);
    const auto hit = nearestLogicalSelectable(document, ref.pickPoint, tolerance);
    if (hit && hit->blockInstance != 0) return hit->blockInstance;
    if (reason) *reason = "selected imported DWG object is not a BLOCK/INSERT";
    return 0;
}

}  // namespace

bool promoteSingleSemanticSelectionToNativeBlock(Document& document, std::string* reason) {
    if (!document.semanticStore) return true;
    if (document.selectedImported.size() != 1) {
        if (reason) *reason = "exactly one imported DWG object must be selected";
        return false;
    }
    const DwgSemanticSelectionRef ref = document.selectedImported.front();
    // Promoted on a copy: a pick that finds no instance must not leave a converted drawing behind without
    // an undo step.
    Document promoted = document;
    if (!promoteSemanticDwgToEditable(promoted, reason)) return false;
    const std::uint64_t instance = instanceAtPick(promoted, ref, reason);
    if (instance == 0) return false;
    promoted.selectedEntities.clear();
    promoted.selectedImported.clear();
    promoted.selectedBlockInstances.assign(1, instance);
    document = std::move(promoted);
    return true;
}

}  // namespace ov
