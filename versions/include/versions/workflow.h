#pragma once
// The version-store commands: pinning committed drawings into the binder, the GITBINDER command language and
// the dispatcher of typed GITBINDER and GITRESTORE words (already split, first word the command).

#include <filesystem>
#include <string>
#include <vector>

#include "versions/binder.h"
#include "versions/repository.h"

namespace ov::orvagit {

// Pins the active drawing (its file path; empty when never saved) at the active branch's newest commit.
WorkflowReply pinActiveDrawing(Repository& repository, Binder& binder, const std::filesystem::path& drawing);
// Pins, in one batch, every CAD drawing of the newest commit that the binder does not hold yet.
WorkflowReply pinAllCommittedDrawings(Repository& repository, Binder& binder);

WorkflowReply runWorkflow(Repository& repository, Binder& binder, const std::vector<std::string>& words);
WorkflowReply runBinder(Repository& repository, Binder& binder, const std::vector<std::string>& words);

}  // namespace ov::orvagit
