/*
 * Turns the selected imported DWG objects into native entities and block instances that can be
 * edited. The work is done on a copy of the document: the drawing is expanded there, and each
 * selected reference is matched to what the expansion made of it, first by its keys and otherwise
 * by a new pick at its point. A failure returns before the copy is moved back, so the caller's
 * document changes as a whole or not at all. The key match for block cells is also available on
 * its own through promotedInstanceOf.
 */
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

// Returns false so that a caller can report and leave in one statement; a null error drops the
// message.
bool refuse(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The model-space INSERT cell a placed record lies in. Picks carry it; search records carry only the key of
// their own placement, which is the cell's when they sit directly in it, and is found among the leaves under
// the record's box otherwise. 0 when neither answers.
std::uint64_t outermostCell(const DwgSemanticStore& store, const DwgMaterializedIds& ids,
                            const DwgSemanticSelectionRef& ref) {
    if (ref.selectionKey != 0) return ref.selectionKey;
    if (ids.instanceOf(ref.instanceKey) != 0) return ref.instanceKey;
    std::uint64_t cell = 0;
    // Takes the first nonzero outer key among the leaves with the same id and path; a matching
    // leaf whose outer key is 0 does not end the search.
    store.visitVisible(
        ref.worldBox,
        [&](const DwgSemanticLeafView& leaf) {
            if (cell == 0 && leaf.semanticId == ref.semanticId && leaf.instanceKey == ref.instanceKey)
                cell = leaf.selectionKey;
        },
        0.0);
    return cell;
}

// What the record became, by its identity: the native instance of its cell, or the native entities of a
// model-space entity. Nothing when the expansion recorded neither.
LogicalSelectionTarget matchByIdentity(const DwgSemanticStore& store, const DwgMaterializedIds& ids,
                                       const DwgSemanticSelectionRef& ref, std::vector<std::uint64_t>& entities) {
    // The caller reuses this list for each reference, so it is emptied first. It stays empty for a
    // block match, and that is how the caller tells the cases apart.
    entities.clear();
    if (ref.instanceKey != 0) return {0, promotedInstanceOf(store, ids, ref)};
    entities = ids.entitiesOf(ref.semanticId);
    return {entities.empty() ? 0 : entities.front(), 0};
}

template <class T>
void addOnce(std::vector<T>& list, T value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

bool promoteSelection(Document& document, std::string* error, bool textOnly) {
    // With nothing imported selected, ordinary editing can go ahead, while a text edit has no
    // target and gets false without a message.
    if (document.selectedImported.empty()) return !textOnly;
    if (!document.semanticStore) return refuse(error, "Imported DWG semantic selection no longer has a source");
    Document work = document;
    DwgMaterializedIds ids;
    if (!promoteSemanticDwgToEditable(work, error, {}, &ids)) return false;
    std::vector<std::uint64_t> entities, instances, made;
    for (const DwgSemanticSelectionRef& ref : document.selectedImported) {
        // The pick point is checked for each reference, even one that its keys would match, and a
        // single bad reference refuses the whole promotion.
        if (ref.semanticId == 0 || ref.worldBox.empty() || !finite(ref.pickPoint))
            return refuse(error, "Imported selection lacks valid pick coordinates");
        const LogicalSelectionTarget known = matchByIdentity(*document.semanticStore, ids, ref, made);
        // Only a record the expansion did not place is picked again at its point.
        const std::optional<LogicalSelectionTarget> hit =
            known.entity != 0 || known.blockInstance != 0
                ? std::optional<LogicalSelectionTarget>(known)
                : nearestLogicalSelectable(work, ref.pickPoint, std::max(1.5 * ref.pickTolerance, 1e-9));
        if (!hit || (hit->entity == 0 && hit->blockInstance == 0))
            return refuse(error, "Imported object could not be matched to editable native geometry");
        if (hit->blockInstance != 0) {
            const BlockInstance* instance = work.blocks.instance(hit->blockInstance);
            const BlockDefinition* definition = instance ? work.blocks.definition(instance->definitionId) : nullptr;
            if (!definition || definition->externalReference ||
                work.blocks.instanceEffectivelyLocked(hit->blockInstance))
                return refuse(error, "Imported selection is an XREF or locked BLOCK; edit its source separately");
            if (textOnly) return refuse(error, "Text inside an imported BLOCK requires BLOCKEDIT");
            // Several references can lie in one cell; they end as one selected instance, which
            // stands for the whole block.
            addOnce(instances, hit->blockInstance);
            continue;
        }
        // An empty list means the hit came from the pick, so that one entity is used. Otherwise
        // all native entities made from the imported one are checked and selected together.
        if (made.empty()) made.assign(1, hit->entity);
        for (const std::uint64_t id : made) {
            if (!work.entitySelectable(id) || !work.entityEditable(id))
                return refuse(error, "Imported object has a locked, hidden or frozen layer");
            if (textOnly && work.geometry.typeOf(id) != EntityType::Text)
                return refuse(error, "Imported selection is not an editable TEXT/MTEXT entity");
            addOnce(entities, id);
        }
    }
    if (entities.empty() && instances.empty()) return refuse(error, "No imported objects could be matched for editing");
    work.selectedEntities = std::move(entities);
    work.selectedBlockInstances = std::move(instances);
    work.selectedImported.clear();
    // The only write to the caller's document. It has to follow the loop, which reads the old
    // document's imported selection and store.
    document = std::move(work);
    return true;
}

}  // namespace

std::uint64_t promotedInstanceOf(const DwgSemanticStore& store, const DwgMaterializedIds& ids,
                                 const DwgSemanticSelectionRef& ref) {
    // Without either key the reference lies in no cell, and the search through the store is
    // skipped.
    if (ref.instanceKey == 0 && ref.selectionKey == 0) return 0;
    const std::uint64_t cell = outermostCell(store, ids, ref);
    return cell != 0 ? ids.instanceOf(cell) : 0;
}

bool promoteSemanticSelectionForEditing(Document& document, std::string* error, bool textOnly) {
    return promoteSelection(document, error, textOnly);
}

}  // namespace ov
