#include "block_promotion.h"

#include <algorithm>

#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/document/semantic_promotion.h"
#include "core/interaction/picking.h"

namespace ov {

namespace {

constexpr const char* kNotABlock = "selected imported DWG object is not a BLOCK/INSERT";

// The block instance that a pick at the imported object's pick point finds, 0 when none: for objects whose
// cell the expansion did not record.
std::uint64_t instanceAtPick(const Document& document, const DwgSemanticSelectionRef& ref, std::string* reason) {
    const double tolerance = std::max(1.5 * ref.pickTolerance, 1e-9);
    const auto hit = nearestLogicalSelectable(document, ref.pickPoint, tolerance);
    if (hit && hit->blockInstance != 0) return hit->blockInstance;
    if (reason) *reason = kNotABlock;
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
    // Promoted on a copy: a selection that finds no instance must not leave a converted drawing behind
    // without an undo step.
    Document promoted = document;
    DwgMaterializedIds ids;
    if (!promoteSemanticDwgToEditable(promoted, reason, {}, &ids)) return false;
    // The instance the object's own INSERT cell became; another reference overlapping it may lie nearer
    // the pick point. An object the expansion placed directly in model space is no block reference.
    std::uint64_t instance = promotedInstanceOf(*document.semanticStore, ids, ref);
    if (instance != 0 && !promoted.blocks.instance(instance)) instance = 0;
    if (instance == 0 && ref.instanceKey == 0 && !ids.entitiesOf(ref.semanticId).empty()) {
        if (reason) *reason = kNotABlock;
        return false;
    }
    if (instance == 0) instance = instanceAtPick(promoted, ref, reason);
    if (instance == 0) return false;
    promoted.selectedEntities.clear();
    promoted.selectedImported.clear();
    promoted.selectedBlockInstances.assign(1, instance);
    document = std::move(promoted);
    return true;
}

}  // namespace ov
