// Export of a sealed delivery into a new, self-contained folder: every pinned commit's snapshot, the ordered
// sheet list with checksums, and a short explanation; staged beside the destination and published by one
// rename.

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "snapshot_check.h"
#include "store_files.h"
#include "versions/binder.h"

namespace ov::orvagit {

namespace fs = std::filesystem;

namespace {

// One quoted CSV field. A text that a spreadsheet would take for a formula gets an apostrophe, inside the
// quotes so that the field stays one well-formed field.
std::string csvField(std::string_view text) {
    // The text =A1 becomes "'=A1", and 12" pipe becomes "12"" pipe". Only the first character
    // decides about the apostrophe; a minus sign further on is left alone.
    std::string out = "\"";
    if (!text.empty()) {
        const char c = text.front();
        if (c == '\t' || c == '\r' || c == '+' || c == '-' || c == '=' || c == '@') out += '\'';
    }
    for (char c : text) {
        // Line breaks become blanks so that each sheet stays on one row of the file.
        if (c == '\n' || c == '\r')
            out += ' ';
        else if (c == '"')
            out += "\"\"";
        else
            out += c;
    }
    out += '"';
    return out;
}

}  // namespace

Outcome Binder::exportDelivery(std::string_view id, const fs::path& destination) const {
    // read checks the digest and every pinned sheet, so the export starts from a verified
    // delivery.
    const std::optional<Delivery> delivery = read(id);
    if (!delivery) return {false, "Binder delivery is missing or failed integrity checks"};
    const std::string last = destination.filename().native();
    // A path ending in a separator has an empty last name and is refused as well, since the final
    // folder name is needed to build the target and staging names.
    if (!destination.has_root_directory() || last.empty() || last == "." || last == "..")
        return {false, "Export requires an absolute path to a NEW destination folder"};
    // A destination that cannot be inspected is refused just like an existing one.
    if (detail::presence(destination) != detail::Presence::Absent)
        return {false, "Export destination already exists or cannot be inspected"};
    std::error_code ec;
    // Only the parent can be resolved through its links, because the destination does not exist
    // yet. The overlap test then compares real locations.
    const fs::path parent = fs::weakly_canonical(destination.parent_path(), ec);
    if (ec || !fs::is_directory(parent, ec) || ec) return {false, "Export parent folder is missing"};
    const fs::path project = fs::weakly_canonical(repository.root(), ec);
    if (ec) return {false, "Repository root cannot be resolved"};
    const fs::path target = (parent / last).lexically_normal();
    // Both directions are tested. With the project at /w/p, a target of /w/p/out is refused
    // because the export would land among the project's own files.
    if (detail::pathWithin(target, project) || detail::pathWithin(project, target))
        return {false, "Export must not overlap the live project"};

    // Staging lies in the target's own parent folder so that the final step can be a plain rename.
    const fs::path staging = target.native() + ".stage-" + randomId().substr(0, 16);
    // mkdir fails on an existing name, and the cleanup is set up only after it succeeds, so a
    // folder made by someone else is neither reused nor removed.
    if (::mkdir(staging.c_str(), 0777) != 0) return {false, "Failed to create export staging folder"};
    detail::StagingCleanup cleanup{staging};

    std::vector<std::string> commits;
    detail::SnapshotCheck snapshot(repository);
    for (const Sheet& sheet : delivery->sheets) {
        if (!isLowerHexId(sheet.commit) || !safeRelative(pathFromUtf8(sheet.path)) ||
            !snapshot(sheet.commit, sheet.path))
            return {false, "Pinned CAD file is unavailable: " + sheet.number};
        // Each commit is listed once, in order of first use. Three sheets pinned to the same
        // commit share one exported snapshot, and a second export to that folder would be refused
        // as already existing.
        if (std::find(commits.begin(), commits.end(), sheet.commit) == commits.end()) commits.push_back(sheet.commit);
    }
    const fs::path snapshots = staging / "snapshots";
    // exportSnapshot requires an existing parent folder, so this one is made before the loop.
    if (::mkdir(snapshots.c_str(), 0777) != 0) return {false, "Cannot stage drawing snapshots"};
    for (const std::string& commit : commits) {
        const Outcome exported = repository.exportSnapshot(commit, snapshots / commit, {});
        if (!exported.ok) return {false, "Snapshot export failed: " + exported.message};
    }

    std::string csv = "Order,Sheet number,Title,Layout,Scale,Snapshot file,Commit ID,File SHA256\n";
    std::size_t order = 0;
    for (const Sheet& sheet : delivery->sheets) {
        const std::optional<Commit> commit = repository.readCommit(sheet.commit);
        if (!commit) return {false, "Pinned commit disappeared during export"};
        const auto entry = std::find_if(commit->files.begin(), commit->files.end(),
                                        [&](const TrackedFile& f) { return f.path == sheet.path; });
        if (entry == commit->files.end()) return {false, "Pinned drawing not recorded in commit"};
        // The copy in staging is hashed, not the stored blob, so the checksum written to the list
        // is proven for the very file that is delivered.
        const std::optional<detail::FileDigest> staged =
            detail::digestFile(snapshots / sheet.commit / pathFromUtf8(sheet.path));
        if (!staged || staged->sha256 != entry->sha256)
            return {false, "Export verification failed for " + sheet.number};
        // Numbering starts at 1 and follows the order of the sheets in the delivery.
        csv += std::to_string(++order);
        // The path uses forward slashes and is relative to the export folder, so the list stays
        // valid when that folder is moved.
        for (const std::string& field : {sheet.number, sheet.title, sheet.layout, sheet.scale,
                                         "snapshots/" + sheet.commit + "/" + sheet.path, sheet.commit, entry->sha256}) {
            csv += ',';
            csv += csvField(field);
        }
        csv += '\n';
    }
    const std::string readme = "OrvaGit Drawing Binder export\nDelivery ID: " + delivery->id +
                               "\nRevision: " + delivery->revision + "\nTitle: " + delivery->title +
                               "\nSheets: " + std::to_string(delivery->sheets.size()) +
                               "\n\n"
                               "BINDER_SHEETS.csv provides the ordered drawing list and file checksums.\n"
                               "snapshots/<commit-id>/ preserves the complete tracked project snapshot,\n"
                               "including project-relative DWG XREF dependencies when they were committed.\n"
                               "External/untracked references must be resolved separately.\n"
                               "Files are native CAD originals, NOT plotted PDFs, merged drawings or XREF BIND.\n";
    Outcome published = atomicText(staging / "BINDER_SHEETS.csv", csv, false);
    if (!published.ok) return published;
    published = atomicText(staging / "README_BINDER.txt", readme, false);
    if (!published.ok) return published;

    // The first test may be out of date after the long copying, so it is repeated just before
    // publishing.
    if (detail::presence(target) != detail::Presence::Absent)
        return {false, "Export destination was created by another process"};
    detail::DiskSync disk(staging, 0);  // the snapshots were synced by their own exports
    disk.folder(snapshots);
    disk.folder(staging);
    // The syncing comes before the rename, so that the final name does not appear on disk ahead of
    // its contents.
    disk.finish();
    if (!renameNoReplace(staging, target)) return {false, "Cannot publish exported Binder folder"};
    // Clearing the path disarms the cleanup. It must follow the rename, because each earlier
    // return relies on the cleanup to remove the staging folder.
    cleanup.path.clear();
    syncFolder(parent);
    return {true, {}};
}

}  // namespace ov::orvagit
