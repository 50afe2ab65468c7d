// Starting a command: canonical name, the edit-context guards, the bookkeeping for repeat and statistics,
// then the command's own branch (immediate, host action or interactive).
#include <optional>

#include "command_handlers.h"
#include "core/commands/command_aliases.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/interaction/picking.h"
#include "edit_context.h"
#include "name_lists.h"
#include "object_selection.h"

namespace ov {

namespace {

// The commands that work in the definition's coordinates while a block edit is open.
bool coordinateSafe(std::string_view name) {
    return nameIn(
        name, {"LINE", "POLYLINE", "MOVE", "COPY", "ROTATE", "SCALE", "MIRROR", "STRETCH", "DELETE", "LOCK", "UNLOCK",
               "UNISOLATE", "MATCHPROPERTIES", "BLOCKEDIT", "BCLOSE", "BLOCKTREE", "BLOCKBASE", "BLOCKRENAME", "EXG"});
}

// The commands that change the selected objects, so imported objects among them must become editable first.
bool mutatesSelectedObjects(std::string_view name) {
    return nameIn(name,
                  {"MOVE",        "COPY",    "ROTATE",         "SCALE",     "MIRROR",     "STRETCH",     "DELETE",
                   "LOCK",        "UNLOCK",  "ISOLATE",        "UNISOLATE", "TRIM",       "EXTEND",      "OFFSET",
                   "FILLET",      "CHAMFER", "JOIN",           "SPLIT",     "ARRAY",      "ARRAYCURVE",  "BLOCK",
                   "BLOCKEDIT",   "EXPLODE", "HATCH",          "HATCHEDIT", "HATCHSCALE", "HATCHROTATE", "HATCHMATCH",
                   "SURFPATTERN", "SURFPBR", "MATCHPROPERTIES"});
}

bool clearsSelectionOnStart(std::string_view name) {
    return nameIn(name, {"LINE", "POLYLINE", "CURVE", "REVCLOUD", "RECTANGLE", "CIRCLE", "ARC"});
}

}  // namespace

CommandReply CommandRuntime::start(std::string name) {
    return guarded([&] { return startChecked(std::move(name)); });
}

CommandReply CommandRuntime::startChecked(std::string name) {
    name = CommandParser::canonicalCommand(std::move(name));
    if (!isRuntimeCommand(name)) return fail("Unknown command: " + name);
    if (blockEditOpen(document)) {
        if (!coordinateSafe(name))
            return fail("BLOCKEDIT: " + name +
                        " is disabled until its definition/world coordinate adapter is transactional.");
        if ((name == "LINE" || name == "POLYLINE") && !beditWorldToLocal(document))
            return fail("BLOCKEDIT: current instance transform is singular; cannot create definition geometry.");
    }
    if (document.xrefEditInstance != 0 && !nameIn(name, {"XCLIP", "XRCLOSE", "XREFEDIT", "BLOCKTREE"}))
        return fail("XREFEDIT: " + name + " is disabled until referenced-file writeback is transactional.");
    // Known but not built: said plainly, before anything (promotion included) touches the document.
    const CommandHandler* handler = handlers_->find(name);
    if (!handler || (!handler->begin && !handler->step)) return fail(name + " is not available in this build.");
    std::optional<Document> unpromoted;
    if (document.semanticStore && !document.selectedImported.empty() && mutatesSelectedObjects(name) &&
        name != "BLOCKEDIT" && name != "EXPLODE") {
        // Kept so that a failure after the promotion (an exception in the command) can give the imported
        // drawing back instead of losing the promoted geometry.
        unpromoted.emplace(document);
        std::string message;
        if (!promoteSemanticSelectionForEditing(document, &message, false))
            return fail("Imported DWG edit: " + message);
    }
    try {
        return openCommand(name, *handler);
    } catch (...) {
        if (unpromoted) document = std::move(*unpromoted);
        throw;
    }
}

CommandReply CommandRuntime::openCommand(const std::string& name, const CommandHandler& handler) {
    previousStartedCommand = lastStartedCommand;
    lastStartedCommand = name;
    document.commandStats.observeTransition(previousStartedCommand, name);
    const std::string keptPrompt = prompt;
    resetCommandState();
    prompt = keptPrompt;
    activeCommand = name;
    active = 1;
    detailedLine = name;
    detailedTokens_.assign(1, name);

    if (clearsSelectionOnStart(name)) {
        document.clearSelection();
    }
    // DELETE removes its selection at once, so the selection a command left (the line just drawn) is not
    // taken unasked: it starts as with nothing selected, and its prompt (CURRENT, or Enter) still reaches it.
    std::optional<CommandSelectionAside> aside;
    if (name == "DELETE") aside.emplace(document);
    if (name == "RUDEZAV") {
        selectedIds = document.selectedEntities;
        selectedInstances = document.selectedBlockInstances;
        semanticSelection = document.selectedImported;
    }
    if (name != "LINE") document.lineContinuationPoint.reset();

    if (handler.begin)
        if (auto reply = handler.begin(*this)) return *reply;
    setPrompt();
    return replyOk(prompt);
}

}  // namespace ov
