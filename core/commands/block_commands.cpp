// BLOCK, BLOCKRENAME, BLOCKBASE, BLOCKTREE and EXPLODE: blocks made from drawn geometry, renamed, rebased,
// listed and turned back into plain entities.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "block_promotion.h"
#include "command_handlers.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/geometry/polyline_sampling.h"
#include "edit_context.h"
#include "object_selection.h"
#include "side_data.h"

namespace ov {

namespace {

// --- BLOCK ---

// The document's entities that may go into a definition; components of other definitions never do.
void takeBlockSources(CommandRuntime& rt) {
    // Collected apart and then moved in, so the command's earlier list is replaced as a whole.
    // Order is kept, and the result is empty when every selected entity belongs to a definition.
    std::vector<std::uint64_t> ids;
    for (const std::uint64_t id : rt.document.selectedEntities)
        if (reachableEntity(rt.document, id)) ids.push_back(id);
    rt.selectedIds = std::move(ids);
}

// Returning no reply leaves the command waiting for an answer, whether or not objects were taken.
// With nothing selected in the document, the command's own list is left as it stands.
std::optional<CommandReply> beginBlock(CommandRuntime& rt) {
    if (!rt.document.selectedEntities.empty()) takeBlockSources(rt);
    return std::nullopt;
}

std::string blockPrompt(const CommandRuntime& rt) {
    return rt.selectedIds.empty() ? "Select objects before BLOCK:" : "Block name:";
}

// When the objects are taken here, the same token goes on to serve as the block name. A failed
// check keeps the taken objects, so the next answer need only give another name.
CommandReply blockStep(CommandRuntime& rt, const std::string& token) {
    Document& doc = rt.document;
    if (rt.selectedIds.empty()) {
        takeBlockSources(rt);  // the document's current selection, as CURRENT would take it
        if (rt.selectedIds.empty()) return rt.fail("Select objects before BLOCK.");
    }
    if (token.empty()) return rt.fail("Block name required:");
    // A definition takes its entities out of direct reach, so it may take only what the user may edit.
    for (const std::uint64_t id : rt.selectedIds)
        if (!doc.entityEditable(id)) return rt.fail("Selection contains locked/off/frozen objects or layers.");

    const std::vector<std::uint64_t> ids(rt.selectedIds.begin(), rt.selectedIds.end());
    // A full copy of the block tables, made before anything changes. If instantiate throws after
    // define has added the definition, the copy puts the tables back and the exception travels on.
    const BlockManager kept = doc.blocks;
    std::uint64_t instance = 0;
    std::uint32_t definition = 0;
    try {
        definition = doc.blocks.define(token, ids, doc.geometry, 100.0f);
        if (definition == 0) return rt.fail("Block name is empty, duplicate, or definition is invalid.");
        instance = doc.blocks.instantiate(definition, AffineFunction2D{}, 0, 0, "");
    } catch (...) {
        doc.blocks = kept;
        throw;
    }
    // Entities are flagged only once both the definition and its instance exist, so a refused name
    // leaves their styles alone. The OR keeps the other flags, and the cast is needed because it
    // widens to int.
    for (const std::uint64_t id : ids) {
        EntityStyle style = doc.geometry.styleOf(id);
        style.flags = static_cast<std::uint16_t>(style.flags | style_flags::kComponentOnly);
        doc.geometry.setStyle(id, style);
    }
    // The sources are now components, so the selection passes from them to the new instance.
    doc.selectedEntities.clear();
    doc.selectedBlockInstances.assign(1, instance);
    return rt.finish("BLOCK created: " + token + " (definition #" + std::to_string(definition) + ", branch #" +
                         std::to_string(instance) + ")",
                     true);
}

// --- BLOCKRENAME and BLOCKBASE ---

// The edited instance inside a block edit, else the one selected instance; 0 when there is none.
std::uint64_t definitionTarget(const Document& doc) {
    // An open block edit wins over the selection. Outside one, two selected instances give 0 just
    // as none do, because the target would be ambiguous.
    if (blockEditOpen(doc)) return editedInstance(doc);
    if (doc.selectedBlockInstances.size() == 1) return doc.selectedBlockInstances.front();
    return 0;
}

// The target's definition, or the failed reply that names what is missing.
const BlockDefinition* targetDefinition(CommandRuntime& rt, const std::string& command, CommandReply& refusal) {
    // The refusal is filled only when null is returned, so callers must test the pointer before
    // using either.
    const BlockInstance* instance = rt.document.blocks.instance(definitionTarget(rt.document));
    if (!instance) {
        refusal = rt.fail(command + " requires one selected/edited block instance.");
        return nullptr;
    }
    const BlockDefinition* definition = rt.document.blocks.definition(instance->definitionId);
    if (!definition) refusal = rt.fail(command + " definition is missing.");
    return definition;
}

// The target is looked up again on each answer, so a retry follows the selection as it is then. A
// missing target is reported before an empty name.
CommandReply blockRenameStep(CommandRuntime& rt, const std::string& token) {
    CommandReply refusal;
    const BlockDefinition* definition = targetDefinition(rt, "BLOCKRENAME", refusal);
    if (!definition) return refusal;
    if (token.empty()) return rt.fail("New block definition name required:");
    if (!rt.document.blocks.renameDefinition(definition->id, token))
        return rt.fail("Block name is empty, duplicate, or definition is invalid.");
    return rt.finish("Block definition renamed: " + token, true);
}

std::string blockRenamePrompt(const CommandRuntime&) { return "New block definition name:"; }

CommandReply blockBaseStep(CommandRuntime& rt, const std::string& token) {
    CommandReply refusal;
    const BlockDefinition* definition = targetDefinition(rt, "BLOCKBASE", refusal);
    if (!definition) return refusal;
    const auto point = rt.finitePoint(token);
    if (!point) return rt.fail("Specify definition base point x,y:");
    Document& doc = rt.document;
    if (!doc.blocks.setDefinitionBasePoint(definition->id, *point))
        return rt.fail("Could not update definition base point.");
    // A new base point can shift the instances that use the definition, so bounds are recomputed
    // after the change and before the command finishes.
    doc.blocks.refreshAllBounds(doc.geometry);
    return rt.finish("Block definition base point updated", true);
}

std::string blockBasePrompt(const CommandRuntime&) { return "Specify definition base point x,y:"; }

// --- BLOCKTREE ---

std::optional<CommandReply> beginBlockTree(CommandRuntime& rt) {
    // The whole command runs here and always replies, so it needs no step or prompt. Once the
    // document has a definition of its own, the semantic store is no longer asked.
    const Document& doc = rt.document;
    // An imported drawing not yet made editable answers from its semantic store.
    const std::vector<std::string> lines = doc.semanticStore && doc.blocks.definitions.empty()
                                               ? doc.semanticStore->blockTreeLines()
                                               : doc.blocks.treeLines();
    std::string text;
    // The break goes before each row but the first, so rows A and B give two lines with no
    // trailing break, and no rows give empty text.
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    CommandReply reply =
        rt.actionReply(CommandAction::ShowReport, "BLOCKTREE: " + std::to_string(lines.size()) + " row(s)");
    reply.extra = std::move(text);
    return reply;
}

// --- EXPLODE ---

// The plain entities that replace one path, added to the store; their ids are appended to `made`.
void explodePath(GeometryStore& store, std::uint64_t id, std::vector<std::uint64_t>& made) {
    // The record is used unchecked: the caller must already have confirmed that the id has a path.
    const auto rec = store.path(id);
    const EntityStyle style = rec->style;
    if (rec->vertices.empty()) {
        const std::vector<Vec2> pts = store.pathPoints(id);
        // Writing i + 1 < size keeps an empty list from wrapping below zero. Four points give
        // three lines, plus a fourth back to the start when closed. A closed path of two points
        // gets no closing line, which would only retrace the first.
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) made.push_back(store.addLine(pts[i], pts[i + 1], style));
        if (rec->closed && pts.size() > 2) made.push_back(store.addLine(pts.back(), pts.front(), style));
        return;
    }
    const std::vector<PolylineVertex>& v = rec->vertices;
    const std::size_t n = v.size();
    // There is at least one vertex here, so n - 1 cannot wrap. Three vertices give two segments
    // when open and three when closed, where the modulo makes the last one end at vertex 0.
    const std::size_t segments = rec->closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const PolylineVertex& a = v[i];
        const PolylineVertex& b = v[(i + 1) % n];
        if (std::abs(a.bulge) < 1e-12) {
            made.push_back(store.addLine(a.point, b.point, style));
            continue;
        }
        // A segment's bulge sits on its start vertex, so the end vertex gets 0. The arc is stored
        // as a curve through sampled points, not as an exact arc.
        const PolylineVertex arc[2] = {{a.point, a.bulge, 0.0, 0.0}, {b.point, 0.0, 0.0, 0.0}};
        const std::vector<Vec2> samples = samplePolyline(arc, false);
        made.push_back(store.addPath(samples, false, EntityType::Curve, style));
    }
}

CommandReply explodePolylines(CommandRuntime& rt) {
    Document& doc = rt.document;
    const std::vector<std::uint64_t> sources = doc.selectedEntities;
    if (sources.empty()) return rt.failImmediate("EXPLODE requires selected blocks or polylines.");
    for (const std::uint64_t id : sources) {
        const EntityType kind = doc.geometry.typeOf(id);
        const bool path = kind == EntityType::Polyline || kind == EntityType::Curve;
        // One unsuitable entity refuses the whole selection before anything is added. The path
        // test here is what lets explodePath read its record unchecked.
        if (!path || !reachableEntity(doc, id) || !doc.entityEditable(id) || !doc.geometry.path(id))
            return rt.failImmediate("EXPLODE: select editable polylines only.");
    }
    // Everything is added before any source goes, so a store refusal part way loses nothing.
    std::vector<std::uint64_t> made;
    std::vector<std::uint64_t> done;
    for (const std::uint64_t id : sources) {
        // An id selected twice is exploded once: 7, 9, 7 leaves 7 and 9 in done, so each is also
        // erased once.
        if (std::find(done.begin(), done.end(), id) != done.end()) continue;
        // Marks where this source's pieces start. With 4 already made and 3 added, indexes 4 to 6
        // inherit from it, while the source is still in the store.
        const std::size_t first = made.size();
        explodePath(doc.geometry, id, made);
        for (std::size_t k = first; k < made.size(); ++k) inheritEntitySideData(doc, made[k], {id});
        done.push_back(id);
    }
    for (const std::uint64_t id : done) doc.geometry.erase(id);
    doc.selectedEntities = made;
    return rt.finish("EXPLODE polyline segments: " + std::to_string(made.size()), true);
}

std::optional<CommandReply> beginExplode(CommandRuntime& rt) {
    Document& doc = rt.document;
    if (!doc.selectedImported.empty()) {
        std::string reason;
        if (!promoteSingleSemanticSelectionToNativeBlock(doc, &reason)) return rt.failImmediate("EXPLODE: " + reason);
    }
    // Tested after the promotion above, so it sees the selection that call leaves. Selected blocks
    // win over selected polylines, which then stay unexploded and drop out of the selection.
    if (doc.selectedBlockInstances.empty()) return explodePolylines(rt);
    // A copy, because the selection is cleared before the message counts the blocks.
    const std::vector<std::uint64_t> instances = doc.selectedBlockInstances;
    std::vector<std::uint64_t> made;
    std::vector<BlockManager::ExplodedLeaf> origins;
    if (!doc.blocks.explodeBranches(instances, doc.geometry, &made, &origins))
        return rt.failImmediate(
            "EXPLODE aborted: every selected block must be unlocked and top-level. No blocks were changed.");
    // Entries pair up by index: origins[k] tells which component, instance and root made[k] came
    // from.
    for (std::size_t k = 0; k < made.size() && k < origins.size(); ++k)
        leafInheritsSideData(doc, made[k], origins[k].component, {origins[k].instance, origins[k].root});
    doc.selectedBlockInstances.clear();
    doc.selectedEntities = made;
    return rt.finish("EXPLODE: " + std::to_string(instances.size()) + " block(s) -> " + std::to_string(made.size()) +
                         " primitive(s)",
                     true);
}

}  // namespace

void addBlockCommands(CommandHandlerTable& table) {
    table.add("BLOCK", {.begin = beginBlock, .step = blockStep, .prompt = blockPrompt});
    table.add("BLOCKRENAME", {.step = blockRenameStep, .prompt = blockRenamePrompt});
    table.add("BLOCKBASE", {.step = blockBaseStep, .prompt = blockBasePrompt});
    table.add("BLOCKTREE", {.begin = beginBlockTree});
    table.add("EXPLODE", {.begin = beginExplode});
}

}  // namespace ov
