// DELETE and MATCHPROPERTIES. Both run at once on the document's selection when it fits; they are the only
// editing commands that skip objects they may not edit instead of refusing the whole operation.
#include <string>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/drawing/hatch_pattern_edit.h"
#include "edit_context.h"
#include "object_selection.h"

namespace ov {

namespace {

// --- DELETE ---

CommandReply deleteTaken(CommandRuntime& rt) {
    Document& doc = rt.document;
    std::size_t removed = 0;
    for (const std::uint64_t id : rt.selectedIds)
        if (doc.entityEditable(id) && eraseLogicalEntity(doc, id)) ++removed;
    for (const std::uint64_t instance : rt.selectedInstances)
        if (doc.blocks.eraseBranch(instance, doc.geometry)) ++removed;
    doc.clearSelection();
    return rt.finish("DELETE removed " + std::to_string(removed) + " logical object(s).", true);
}

std::optional<CommandReply> beginDelete(CommandRuntime& rt) {
    if (!takeDocumentSelection(rt)) return std::nullopt;
    return deleteTaken(rt);
}

CommandReply deleteStep(CommandRuntime& rt, const std::string& token) {
    if (!takeSelection(rt, token)) return rt.fail("Select objects: CURRENT, ALL, or entity id");
    return deleteTaken(rt);
}

std::string deletePrompt(const CommandRuntime&) { return "Select objects [CURRENT]:"; }

// --- MATCHPROPERTIES ---

// The target takes the source's style, keeping its own entity lock and block-component flags (the latter
// says which definition owns the entity, not how it looks); hatch patterns between surfaces and text
// settings between texts follow. On false the target is as before.
bool applyMatchedProperties(Document& doc, std::uint64_t source, std::uint64_t target) {
    GeometryStore& store = doc.geometry;
    if (!store.exists(source) || !store.exists(target)) return false;
    const EntityStyle from = store.styleOf(source);
    const EntityStyle old = store.styleOf(target);
    std::optional<SurfaceAppearance> look;
    if (store.typeOf(source) == EntityType::Surface && store.typeOf(target) == EntityType::Surface) {
        const auto sourceLook = store.surfaceAppearance(source);
        const auto targetLook = store.surfaceAppearance(target);
        if (!sourceLook || !targetLook) return false;
        if (sourceLook->kind == 4 && hatch_edit::validLines(sourceLook->patternLines))
            look = hatch_edit::match(*targetLook, *sourceLook);
    }
    constexpr std::uint16_t kOwnFlags = style_flags::kLocked | style_flags::kComponentOnly;
    EntityStyle style = from;
    style.flags = static_cast<std::uint16_t>((from.flags & ~kOwnFlags) | (old.flags & kOwnFlags));
    if (!store.setStyle(target, style)) return false;
    if (look && !store.setSurfaceAppearance(target, *look)) {
        store.setStyle(target, old);
        return false;
    }
    if (store.typeOf(source) == EntityType::Text && store.typeOf(target) == EntityType::Text &&
        !store.copyTextProperties(source, target)) {
        store.setStyle(target, old);
        return false;
    }
    // New text settings change the size of a component, and with it its definition's bounds.
    if (directEditComponent(doc, target))
        if (const BlockInstance* edited = doc.blocks.instance(editedInstance(doc)))
            doc.blocks.refreshBounds(edited->definitionId, store);
    return true;
}

std::optional<CommandReply> beginMatch(CommandRuntime& rt) {
    Document& doc = rt.document;
    if (doc.selectedEntities.size() < 2) return std::nullopt;
    const std::uint64_t source = doc.selectedEntities.front();
    std::size_t applied = 0;
    for (std::size_t i = 1; i < doc.selectedEntities.size(); ++i) {
        const std::uint64_t target = doc.selectedEntities[i];
        if (target == source || !reachableEntity(doc, target) || !doc.entityEditable(target)) continue;
        if (applyMatchedProperties(doc, source, target)) ++applied;
    }
    return rt.finish("MATCHPROPERTIES applied to " + std::to_string(applied) + " object(s).", true);
}

// An existing entity id that the command may reach.
std::optional<std::uint64_t> reachableId(const CommandRuntime& rt, const std::string& token) {
    const auto id = CommandParser::entityId(token);
    if (!id || !reachableEntity(rt.document, *id)) return std::nullopt;
    return id;
}

CommandReply matchStep(CommandRuntime& rt, const std::string& token) {
    Document& doc = rt.document;
    if (rt.selectedIds.empty()) {
        const auto source = reachableId(rt, token);
        if (!source) return rt.fail("Select source object:");
        rt.selectedIds.push_back(*source);
        rt.step = 1;
        rt.setPrompt();
        return replyOk(rt.prompt);
    }
    const auto target = reachableId(rt, token);
    if (!target) return rt.fail("Select target object:");
    if (*target == rt.selectedIds.front()) return rt.fail("Target must differ from source.");
    if (!doc.entityEditable(*target)) return rt.fail("Target object or layer is locked/off/frozen.");
    if (!applyMatchedProperties(doc, rt.selectedIds.front(), *target)) return rt.fail("MATCHPROPERTIES failed.");
    doc.selectedEntities.assign(1, *target);
    return rt.finish("MATCHPROPERTIES complete", true);
}

std::string matchPrompt(const CommandRuntime& rt) {
    return rt.selectedIds.empty() ? "Select source object:" : "Select target object:";
}

}  // namespace

void addDeleteMatchCommands(CommandHandlerTable& table) {
    table.add("DELETE", {.begin = beginDelete, .step = deleteStep, .prompt = deletePrompt});
    table.add("MATCHPROPERTIES", {.begin = beginMatch, .step = matchStep, .prompt = matchPrompt});
}

}  // namespace ov
