/*
 * Carries out repository actions and turns each Outcome into a WorkflowReply with text for the
 * user. openStore fills the caller's Repository and Binder pointers; the other functions borrow
 * the Repository and answer with a failure when an action needs it and it is null.
 * maintenanceCommand also tells its caller, by a default reply, that the words were not its own.
 */
#include "versions/store_commands.h"

#include "core/geometry/ascii_text.h"

namespace ov::orvagit {

namespace fs = std::filesystem;

WorkflowReply openStore(const fs::path& drawing, std::unique_ptr<Repository>& repository,
                        std::unique_ptr<Binder>& binder) {
    auto opened = std::make_unique<Repository>(drawing.parent_path().lexically_normal());
    const Outcome initialized = opened->initialize();
    // Returning here leaves the caller's repository and binder as they were, since both are
    // replaced only after the new pair is built.
    if (!initialized.ok) return workflowFail("OrvaGit: " + initialized.message);
    auto draft = std::make_unique<Binder>(*opened);
    draft->reloadDraft();
    // The old binder goes first, so it is never left beside a repository that has been replaced.
    // Moving the unique_ptr does not move the Repository itself, so a reference to *opened taken
    // by the draft stays valid.
    binder.reset();
    repository = std::move(opened);
    binder = std::move(draft);
    // A draft that needs recovery still counts as opened: the new pair is already in place, so the
    // user can go on to clear it.
    if (!binder->recoveryMessage.empty())
        return workflowOk("OrvaGit Binder draft requires recovery: " + binder->recoveryMessage + " (GITBINDER CLEAR)");
    return workflowOk("OrvaGit Binder draft: " + std::to_string(binder->sheets.size()) + " sheet(s) resumed");
}

WorkflowReply commitDrawingSet(Repository* repository, const std::string& message, bool allSaved) {
    if (!repository) return workflowFail("Initialize Repository first");
    if (message.empty()) return workflowFail("Enter a Commit message on the left");
    Commit commit;
    const Outcome committed = repository->commit(message, allSaved, &commit, {});
    if (!committed.ok) return workflowFail("OrvaGit: " + committed.message);
    return workflowOk("OrvaGit Commit " + commit.id.substr(0, 12) + " (drawing set)");
}

WorkflowReply createBranch(Repository* repository, const std::string& name) {
    if (!repository) return workflowFail("Initialize Repository first");
    const Outcome created = repository->branch(name);
    if (!created.ok) return workflowFail("OrvaGit: " + created.message);
    return workflowOk("Created independent Branch: " + name);
}

WorkflowReply maintenanceCommand(Repository* repository, const std::vector<std::string>& words) {
    if (words.empty()) return {};
    const std::string command = upperAscii(words[0]);
    // GITSTATUS and GITVERIFY match only when they stand alone; "GITSTATUS x" gets the default
    // reply. GITEXPORT matches with any number of words, so a wrong count reaches the usage text
    // below.
    const bool status = command == "GITSTATUS" && words.size() == 1;
    const bool verify = command == "GITVERIFY" && words.size() == 1;
    const bool exportWord = command == "GITEXPORT";
    // Comes before the null test so that unrelated commands are not answered with the GITINIT
    // message.
    if (!status && !verify && !exportWord) return {};
    if (!repository) return workflowFail("Use GITINIT first");
    if (status) {
        WorktreeStatus worktree;
        const Outcome outcome = repository->status(worktree);
        if (!outcome.ok) return workflowFail("OrvaGit: " + outcome.message);
        return workflowOk("OrvaGit " + worktree.branch + ": " + std::to_string(worktree.changes.size()) +
                          " changed files (saved on disk)");
    }
    if (verify) {
        HistoryAudit audit;
        const Outcome outcome = repository->verifyHistory(audit, 100000);
        if (!outcome.ok) return workflowFail("OrvaGit: " + outcome.message);
        return workflowOk("OrvaGit integrity OK: " + std::to_string(audit.commits) + " commits, " +
                          std::to_string(audit.blobs) + " blobs");
    }
    if (words.size() != 3) return workflowFail("GITEXPORT HEAD <new output folder>");
    std::string id = words[1];
    // HEAD is accepted in any case and replaced by the active branch's commit id; other words go
    // to exportSnapshot as typed.
    if (upperAscii(id) == "HEAD") {
        const std::optional<std::string> branch = repository->activeBranch();
        const std::optional<std::string> head = branch ? repository->head(*branch) : std::nullopt;
        // Covers no active branch, no head value and an empty head alike.
        if (!head || head->empty()) return workflowFail("OrvaGit: HEAD has no Commit");
        id = *head;
    }
    const Outcome exported = repository->exportSnapshot(id, pathFromUtf8(words[2]), {});
    if (!exported.ok) return workflowFail("OrvaGit: " + exported.message);
    return workflowOk("OrvaGit snapshot exported to separate folder");
}

}  // namespace ov::orvagit
