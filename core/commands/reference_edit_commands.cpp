// BLOCKEDIT, BCLOSE, XREFEDIT, XRCLOSE and EXG: the in-place edit contexts of block definitions and external
// references (or, for a drawing whose references live in a registry, the request to open the referenced file
// in a tab of its own), and the fine grid of a block edit. All complete at start; a refusal leaves every
// context, selection and grid setting as it was.
#include <string>

#include "block_promotion.h"
#include "command_handlers.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/document/xref_instance_clips.h"
#include "edit_context.h"

namespace ov {

namespace {

void clearSelections(Document& doc) { doc.clearSelection(); }

// The stored clip of an instance is in force: enabled with a real polygon.
bool hasPersistentClip(const Document& doc, std::uint64_t instance) {
    const ClipRegion* clip = doc.blocks.instanceClip(instance);
    return clip && clip->state == 1 && clip->points.size() > 2;
}

std::string xrefEntered(const Document& doc, std::uint64_t instance) {
    return std::to_string(instance) + (hasPersistentClip(doc, instance) ? " with persistent XCLIP" : "");
}

// An imported object selected for an edit becomes one native block instance first.
bool promoteForEdit(CommandRuntime& rt, const std::string& command, CommandReply& refusal) {
    if (rt.document.selectedImported.empty()) return true;
    std::string reason;
    if (promoteSingleSemanticSelectionToNativeBlock(rt.document, &reason)) return true;
    refusal = rt.failImmediate(command + ": " + reason);
    return false;
}

std::optional<CommandReply> beginBlockEdit(CommandRuntime& rt) {
    Document& doc = rt.document;
    CommandReply refusal;
    if (!promoteForEdit(rt, "BLOCKEDIT", refusal)) return refusal;
    if (doc.selectedBlockInstances.size() != 1)
        return rt.failImmediate("BLOCKEDIT requires exactly one selected block instance.");
    const std::uint64_t id = doc.selectedBlockInstances.front();
    if (!doc.blocks.instance(id)) return rt.failImmediate("BLOCKEDIT target no longer exists.");
    if (blockInstanceIsExternalReference(doc, id)) {
        if (blockEditOpen(doc)) return rt.failImmediate("BLOCKEDIT/XREFEDIT is unavailable inside BLOCKEDIT.");
        doc.xrefEditInstance = id;
        clearSelections(doc);
        rt.detailedLine = "XREFEDIT";  // Enter afterwards repeats the edit it became
        return rt.finish("BLOCKEDIT routed to XREFEDIT for XREF #" + xrefEntered(doc, id), true);
    }
    if (blockEditOpen(doc) && !instanceUnder(doc, id, editedInstance(doc)))
        return rt.failImmediate("BLOCKEDIT target must be inside the current block edit context.");
    doc.blockEditStack.push_back(id);
    clearSelections(doc);
    return rt.finish("BLOCKEDIT entered block #" + std::to_string(id), true);
}

std::optional<CommandReply> beginBlockClose(CommandRuntime& rt) {
    Document& doc = rt.document;
    if (!blockEditOpen(doc)) return rt.failImmediate("BCLOSE: no active block edit context.");
    const std::uint64_t left = doc.blockEditStack.back();
    doc.blockEditStack.pop_back();
    if (doc.blockEditStack.empty() && doc.extraGridPrecisionActive) doc.endExtraGridPrecision();
    clearSelections(doc);
    return rt.finish("BCLOSE left block #" + std::to_string(left), true);
}

std::optional<CommandReply> beginXrefEdit(CommandRuntime& rt) {
    Document& doc = rt.document;
    CommandReply refusal;
    if (!promoteForEdit(rt, "XREFEDIT", refusal)) return refusal;
    if (doc.xrefEditInstance != 0) return rt.failImmediate("XREFEDIT is already active; use XRCLOSE first.");
    if (doc.selectedBlockInstances.size() != 1)
        return rt.failImmediate("XREFEDIT requires exactly one selected XREF block instance.");
    const std::uint64_t id = doc.selectedBlockInstances.front();
    if (!blockInstanceIsExternalReference(doc, id))
        return rt.failImmediate("XREFEDIT target is not an external-reference block.");
    // A drawing that holds its references in a registry edits the referenced file itself, in a tab of its
    // own: the host opens it from the id left here.
    if (doc.xrefRegistry || !doc.xrefOwnerRegistry.expired()) {
        doc.pendingXrefSource = id;
        return rt.finish("XREFEDIT opening the source drawing of XREF #" + std::to_string(id), true);
    }
    doc.xrefEditInstance = id;
    clearSelections(doc);
    return rt.finish("XREFEDIT entered XREF #" + xrefEntered(doc, id), true);
}

std::optional<CommandReply> beginXrefClose(CommandRuntime& rt) {
    Document& doc = rt.document;
    if (doc.xrefEditInstance == 0) return rt.failImmediate("XRCLOSE: no active XREF edit context.");
    const std::uint64_t left = doc.xrefEditInstance;
    doc.xrefEditInstance = 0;
    clearSelections(doc);
    return rt.finish("XRCLOSE left XREF #" + std::to_string(left), true);
}

std::optional<CommandReply> beginExtraGrid(CommandRuntime& rt) {
    Document& doc = rt.document;
    if (!blockEditOpen(doc)) return rt.failImmediate("EXG is available only inside BLOCKEDIT block context.");
    if (doc.extraGridPrecisionActive) {
        doc.endExtraGridPrecision();
        return rt.finish("EXG OFF: previous grid/snap state restored", true);
    }
    if (!doc.beginExtraGridPrecision()) return rt.failImmediate("EXG could not enter precision mode.");
    return rt.finish("EXG ON: block grid precision 0.0001", true);
}

}  // namespace

void addReferenceEditCommands(CommandHandlerTable& table) {
    table.add("BLOCKEDIT", {.begin = beginBlockEdit});
    table.add("BCLOSE", {.begin = beginBlockClose});
    table.add("XREFEDIT", {.begin = beginXrefEdit});
    table.add("XRCLOSE", {.begin = beginXrefClose});
    table.add("EXG", {.begin = beginExtraGrid});
}

}  // namespace ov
