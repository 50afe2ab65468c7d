// Sheets built from what the newest commit holds: automatic numbers, titles from file names.

#include <algorithm>

#include "versions/compare.h"
#include "versions/workflow.h"

namespace ov::orvagit {

namespace fs = std::filesystem;

namespace {

// Folds a branch without commits, which head() reports as an empty id, into no value, so callers
// need a single test.
std::optional<std::string> headCommit(const Repository& repository) {
    const std::optional<std::string> branch = repository.activeBranch();
    if (!branch) return std::nullopt;
    std::optional<std::string> id = repository.head(*branch);
    if (!id || id->empty()) return std::nullopt;
    return id;
}

// Takes two lists because a batch under construction is not yet part of the binder.
bool numberUsed(const std::vector<Sheet>& a, const std::vector<Sheet>& b, const std::string& number) {
    const auto same = [&](const Sheet& s) { return s.number == number; };
    return std::any_of(a.begin(), a.end(), same) || std::any_of(b.begin(), b.end(), same);
}

// "S-" and the smallest n from 1 to 1024 that neither list uses.
std::optional<std::string> freeNumber(const std::vector<Sheet>& a, const std::vector<Sheet>& b) {
    // With "S-1" and "S-3" taken the result is "S-2", so gaps left by removed sheets are filled
    // first.
    for (std::size_t n = 1; n <= kMaxBinderSheets; ++n) {
        std::string number = "S-" + std::to_string(n);
        if (!numberUsed(a, b, number)) return number;
    }
    return std::nullopt;
}

}  // namespace

WorkflowReply pinActiveDrawing(Repository& repository, Binder& binder, const fs::path& drawing) {
    if (drawing.empty()) return workflowFail("Save the active drawing before pinning");
    // Works on path text alone: /p/sub/a.dwg under root /p gives sub/a.dwg, while /q/a.dwg gives
    // ../q/a.dwg, which safeRelative refuses.
    const fs::path relative = drawing.lexically_normal().lexically_relative(repository.root().lexically_normal());
    if (!safeRelative(relative)) return workflowFail("Active drawing must be inside the OrvaGit repository");
    const std::optional<std::string> head = headCommit(repository);
    if (!head) return workflowFail("Commit the saved drawing before pinning (GITCOMMIT)");
    const std::optional<std::string> number = freeNumber(binder.sheets, {});
    if (!number) return workflowFail("No available Binder sheet number");
    Sheet sheet;
    sheet.commit = *head;
    sheet.path = pathUtf8(relative);
    sheet.number = *number;
    sheet.title = drawing.stem().native();
    const Outcome added = binder.add(std::move(sheet));
    if (!added.ok) return workflowFail(added.message);
    return workflowOk("Active drawing pinned to immutable Commit");
}

// Collects the sheets first and hands them over in one addMany call, so a failure inside the loop
// leaves the binder as it was.
WorkflowReply pinAllCommittedDrawings(Repository& repository, Binder& binder) {
    const std::optional<std::string> head = headCommit(repository);
    if (!head) return workflowFail("Commit the drawing project before adding all drawings");
    const std::optional<Commit> commit = repository.readCommit(*head);
    if (!commit) return workflowFail("HEAD commit cannot be verified");
    std::vector<Sheet> batch;
    for (const TrackedFile& file : commit->files) {
        // Matches by path alone: a drawing pinned at an older commit is skipped and keeps that
        // commit.
        if (std::any_of(binder.sheets.begin(), binder.sheets.end(),
                        [&](const Sheet& s) { return s.path == file.path; }))
            continue;
        if (!compareDrawingExtension(file.path)) continue;
        // Counts pinned and collected sheets together: with 1000 in the binder, 24 more fit and
        // the 25th fails the command.
        if (batch.size() + binder.sheets.size() >= kMaxBinderSheets) return workflowFail("Binder sheet limit exceeded");
        // The batch is searched too, otherwise each new sheet would get the same free number.
        const std::optional<std::string> number = freeNumber(binder.sheets, batch);
        if (!number) return workflowFail("No Binder sheet numbers available");
        Sheet sheet;
        sheet.commit = *head;
        sheet.path = file.path;
        sheet.number = *number;
        // The title is the file name without folder and last extension: "plans/ground.dwg" becomes
        // "ground".
        sheet.title = pathFromUtf8(file.path).stem().native();
        batch.push_back(std::move(sheet));
    }
    // An empty batch is reported as a failure, although nothing went wrong in reading the commit.
    if (batch.empty())
        return workflowFail("All committed drawings are already pinned, or HEAD contains no CAD drawings");
    const Outcome added = binder.addMany(batch);
    if (!added.ok) return workflowFail(added.message);
    return workflowOk("Pinned " + std::to_string(batch.size()) + " committed CAD drawings");
}

}  // namespace ov::orvagit
