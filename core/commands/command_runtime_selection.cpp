// The selection step of the commands that act on existing objects: ALL, CURRENT (or Enter) or a typed id.
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "edit_context.h"

namespace ov {

namespace {

// Every entity component of the edited definition, and its directly nested instances when wanted.
void selectAllInBlockEdit(const Document& doc, bool withInstances, std::vector<std::uint64_t>& ids,
                          std::vector<std::uint64_t>& instances) {
    // Follows the edited instance to its definition. If either is not found, both lists stay empty
    // and ALL selects nothing.
    const std::uint64_t edited = editedInstance(doc);
    const BlockInstance* inst = doc.blocks.instance(edited);
    const BlockDefinition* def = inst ? doc.blocks.definition(inst->definitionId) : nullptr;
    if (!def) return;
    for (const BlockComponent& c : def->components)
        if (c.kind == BlockComponent::kEntity && c.entityId != 0 && doc.geometry.exists(c.entityId))
            ids.push_back(c.entityId);
    if (!withInstances) return;
    // Only direct children are taken; instances nested deeper belong to those children.
    for (const BlockInstance& i : doc.blocks.instances)
        if (i.parent == edited) instances.push_back(i.id);
}

// Takes what the document reports as selectable or visible. Instances with a parent are left out,
// since they are part of a top-level block.
void selectAllInDrawing(const Document& doc, bool withInstances, std::vector<std::uint64_t>& ids,
                        std::vector<std::uint64_t>& instances) {
    for (const std::uint64_t id : doc.geometry.entityIds())
        if (doc.entitySelectable(id)) ids.push_back(id);
    if (!withInstances) return;
    for (const BlockInstance& i : doc.blocks.instances)
        if (i.parent == 0 && doc.blockInstanceVisible(i.id)) instances.push_back(i.id);
}

}  // namespace

// True means the command has objects to work on. An existing selection wins and the token is then
// not even read, so callers must empty the lists to choose anew.
bool CommandRuntime::ensureSelectionFromToken(const std::string& token) {
    const bool takesInstances = acceptsBlockSelection();
    if (!selectedIds.empty()) return true;
    // Blocks count only for commands that accept them; for others the token must still supply
    // entities.
    if (!selectedInstances.empty() && takesInstances) return true;
    const std::string word = upperAscii(token);
    if (word == "ALL") {
        std::vector<std::uint64_t> ids, instances;
        if (blockEditOpen(document))
            selectAllInBlockEdit(document, takesInstances, ids, instances);
        else
            selectAllInDrawing(document, takesInstances, ids, instances);
        // Replaces the selection even when nothing was found, in which case the result is false.
        selectedIds = std::move(ids);
        selectedInstances = std::move(instances);
        document.selectedEntities = selectedIds;
        if (takesInstances) document.selectedBlockInstances = selectedInstances;
        return !selectedIds.empty() || !selectedInstances.empty();
    }
    if (word == "CURRENT" || word.empty()) {
        // Copies the document's selection as it stands; an empty token, which is what Enter sends,
        // comes here too.
        selectedIds = document.selectedEntities;
        if (takesInstances) selectedInstances = document.selectedBlockInstances;
        return !selectedIds.empty() || !selectedInstances.empty();
    }
    const auto id = CommandParser::entityId(token);
    // A word that is no id, or an id that does not exist, leaves both selections untouched.
    if (!id || !document.geometry.exists(*id)) return false;
    selectedIds.push_back(*id);
    document.selectedEntities = selectedIds;
    return true;
}

}  // namespace ov
