// Undo: a running LINE or POLYLINE gives back its last segment and keeps running; otherwise the drawing in
// front goes back one step of its journal.

#include <string>

#include "app/commands/commands.h"

using ov::app::Commands;

void Commands::undo() {
    // 1. Gestures end and nothing cached of the pointer survives; an inline text edit stays open.
    canvas.cancelPointerGestures();
    // 2.
    if (host.runtime.activeCommand == "LINE" || host.runtime.activeCommand == "POLYLINE") {
        const ov::CommandReply reply = runCommandMutation([this] { return host.runtime.undoDrawingStep(true); });
        return apply(reply);
    }
    // 3.
    std::string label, error;
    if (!host.sessions.undo(&label, &error)) {
        host.statusText = error == "nothing to undo" ? "Nothing to undo" : "UNDO compiler error: " + error;
        host.draw(true);
        return;
    }
    host.runtime.cancel();
    host.document.clearSelection();
    host.document.blockEditStack.clear();  // block editing ends with the step it began in
    canvas.restoreViewBeforeBlockEdits();
    canvas.endFit();
    // The journal's step is an edit of the drawing: the next frame repaints what it changed, and snapping
    // offers again only the entities it restored.
    host.interaction.drawingChanged();
    canvas.markDrawingEdited();
    links.rebuildLayerHits();
    std::uint64_t revision = 0;
    if (const ov::TransactionJournal* journal = host.sessions.journal(host.activeTabId()))
        revision = journal->currentSequence();
    host.statusText = "UNDO compiled revision #" + std::to_string(revision) + (label.empty() ? "" : " | " + label);
    // 4.
    host.draw(false);
}
