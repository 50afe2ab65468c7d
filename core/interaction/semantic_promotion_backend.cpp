#include "core/interaction/picking.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/document/semantic_promotion.h"

namespace ov {

namespace {

bool refuse(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

template <class T>
void addOnce(std::vector<T>& list, T value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

bool promoteSelection(Document& document, std::string* error, bool textOnly) {
    if (document.selectedImported.empty()) return !textOnly;
    if (!document.semanticStore) return refuse(error, "Imported DWG semantic selection no longer has a source");
    Document work = document;
    if (!promoteSemanticDwgToEditable(work, error, {})) return false;
    std::vector<std::uint64_t> entities, instances;
    for (const DwgSemanticSelectionRef& ref : document.selectedImported) {
        if (ref.semanticId == 0 || ref.worldBox.empty() || !finite(ref.pickPoint))
            return refuse(error, "Imported selection lacks valid pick coordinates");
        const std::optional<LogicalSelectionTarget> hit =
            nearestLogicalSelectable(work, ref.pickPoint, std::max(1.5 * ref.pickTolerance, 1e-9));
        if (!hit || (hit->entity == 0 && hit->blockInstance == 0))
            return refuse(error, "Imported object could not be matched to editable native geometry");
        if (hit->blockInstance != 0) {
            const BlockInstance* instance = work.blocks.instance(hit->blockInstance);
            const BlockDefinition* definition = instance ? work.blocks.definition(instance->definitionId) : nullptr;
            if (!definition || definition->externalReference ||
                work.blocks.instanceEffectivelyLocked(hit->blockInstance))
                return refuse(error, "Imported selection is an XREF or locked BLOCK; edit its source separately");
            if (textOnly) return refuse(error, "Text inside an imported BLOCK requires BLOCKEDIT");
            addOnce(instances, hit->blockInstance);
            continue;
        }
        if (!work.entitySelectable(hit->entity) || !work.entityEditable(hit->entity))
            return refuse(error, "Imported object has a locked, hidden or frozen layer");
        if (textOnly && work.geometry.typeOf(hit->entity) != EntityType::Text)
            return refuse(error, "Imported selection is not an editable TEXT/MTEXT entity");
        addOnce(entities, hit->entity);
    }
    if (entities.empty() && instances.empty()) return refuse(error, "No imported objects could be matched for editing");
    work.selectedEntities = std::move(entities);
    work.selectedBlockInstances = std::move(instances);
    work.selectedImported.clear();
    document = std::move(work);
    return true;
}

}  // namespace

bool promoteSemanticSelectionForEditing(Document& document, std::string* error, bool textOnly) {
    return promoteSelection(document, error, textOnly);
}

}  // namespace ov
