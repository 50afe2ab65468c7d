/*
 * Fills a command's selection from a token or from the document, and filters out block components
 * that may not be edited directly. Both routes use the same reachability test, so a component
 * passes only while directEditComponent accepts it. A scoped guard can also set a command-made
 * selection aside and restore it on destruction.
 */
#include "object_selection.h"

#include <algorithm>

#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "edit_context.h"

namespace ov {

namespace {

// Filters a plain copy and writes it back only when something was removed, so an unchanged list is
// not replaced.
void dropUnreachable(const Document& doc, SnapshotVector<std::uint64_t>& ids) {
    std::vector<std::uint64_t> kept = ids;
    if (std::erase_if(kept, [&](std::uint64_t id) { return !reachableEntity(doc, id); }) > 0) ids = std::move(kept);
}

}  // namespace

bool reachableEntity(const Document& document, std::uint64_t id) {
    const EntityStyle* style = document.geometry.styleView(id);
    if (!style) return false;
    return (style->flags & style_flags::kComponentOnly) == 0 || directEditComponent(document, id).has_value();
}

bool takeSelection(CommandRuntime& rt, const std::string& token) {
    // A typed id is tested first, so a refused one never reaches the runtime's selection.
    if (const auto id = CommandParser::entityId(token); id && !reachableEntity(rt.document, *id)) return false;
    if (!rt.ensureSelectionFromToken(token)) return false;
    // CURRENT copies the document's selection, which may still name components of a closed block edit.
    dropUnreachable(rt.document, rt.selectedIds);
    return !rt.selectedIds.empty() || !rt.selectedInstances.empty();
}

bool takeDocumentSelection(CommandRuntime& rt) {
    const Document& doc = rt.document;
    if (doc.selectedEntities.empty() && doc.selectedBlockInstances.empty()) return false;
    rt.selectedIds = doc.selectedEntities;
    dropUnreachable(doc, rt.selectedIds);
    rt.selectedInstances = doc.selectedBlockInstances;
    // True even if the filter dropped every entity, so a caller that needs objects must check the
    // lists itself.
    return true;
}

CommandSelectionAside::CommandSelectionAside(Document& doc) : doc_(doc) {
    if (!doc.selectionFromCommand() || !doc.selectedImported.empty()) return;
    taken_ = true;
    entities_ = std::move(doc.selectedEntities);
    instances_ = std::move(doc.selectedBlockInstances);
    // A moved-from vector has unspecified contents, so the lists are emptied explicitly.
    doc.selectedEntities.clear();
    doc.selectedBlockInstances.clear();
}

CommandSelectionAside::~CommandSelectionAside() {
    // A newer selection wins, and the one set aside is then discarded.
    if (!taken_ || !doc_.selectedEntities.empty() || !doc_.selectedBlockInstances.empty()) return;
    std::erase_if(entities_, [&](std::uint64_t id) { return !doc_.geometry.exists(id); });
    std::erase_if(instances_, [&](std::uint64_t id) { return doc_.blocks.instance(id) == nullptr; });
    doc_.selectedEntities = std::move(entities_);
    doc_.selectedBlockInstances = std::move(instances_);
}

}  // namespace ov
