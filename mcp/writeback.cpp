// Writeback: a committed preview saved into the served file, or taken back when the save fails.
#include "core/document/binary_format.h"
#include "core/document/document_session_controller.h"
#include "mcp/program.h"

namespace ov::mcp {

std::function<bool(std::string*)> writebackHook(Gateway& gateway, std::filesystem::path path) {
    return [&gateway, path = std::move(path)](std::string* error) {
        std::string saveReason;
        const bool saved = BinaryFormat::save(gateway.document, path, &saveReason);
        std::optional<CommitUndo> undo = std::move(gateway.lastCommit);
        gateway.lastCommit.reset();
        if (saved) return true;

        // Only the step this commit recorded is undone: a commit that changed nothing recorded none, and
        // undoing then would take back an older, saved edit.
        std::string undoReason;
        if (undo && undo->recordedStep) gateway.session.undo(nullptr, &undoReason);
        if (undo) {
            gateway.document.selectedEntities = std::move(undo->selectedEntities);
            gateway.document.selectedBlockInstances = std::move(undo->selectedBlocks);
            gateway.document.selectedImported = std::move(undo->selectedImported);
        }
        if (error) {
            *error = "writeback failed and commit was rolled back: " + saveReason;
            if (!undoReason.empty()) *error += "; rollback: " + undoReason;
        }
        return false;
    };
}

}  // namespace ov::mcp
