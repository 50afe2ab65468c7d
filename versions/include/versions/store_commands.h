#pragma once
// The store side of the GUI's own version-store words and sidebar buttons (GITINIT "Create / Open",
// GITCOMMIT, GITBRANCH, GITSTATUS, GITVERIFY, GITEXPORT): each runs the store operation and returns the reply
// whose message is the status line text. The GUI keeps the attached repository and binder, the text field,
// the Save As hand-over and the line tests; GITBINDER and GITRESTORE go to runWorkflow.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "versions/binder.h"
#include "versions/repository.h"

namespace ov::orvagit {

// Creates or opens the store in the saved drawing's folder; on success the new repository and a freshly
// reloaded binder replace the attached ones, on failure both stay as they were.
WorkflowReply openStore(const std::filesystem::path& drawing, std::unique_ptr<Repository>& repository,
                        std::unique_ptr<Binder>& binder);
// Commits the whole working tree with the message; allSaved is false while any drawing has unsaved changes.
WorkflowReply commitDrawingSet(Repository* repository, const std::string& message, bool allSaved);
// Adds a branch at the active branch's newest commit.
WorkflowReply createBranch(Repository* repository, const std::string& name);
// GITSTATUS, GITVERIFY and GITEXPORT <HEAD|commit id> <new folder>; other words are not handled.
WorkflowReply maintenanceCommand(Repository* repository, const std::vector<std::string>& words);

}  // namespace ov::orvagit
