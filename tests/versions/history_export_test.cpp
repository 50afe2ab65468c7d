// History audit, snapshot references, verified export into new folders and GITRESTORE.

#include "versions_test_support.h"

namespace ov::orvagit::test {
namespace {

// A missing folder gives the same empty list as an empty one, so a test that must tell them apart
// needs its own check. Names are sorted because directory iteration has no fixed order, and the
// callers compare with literal lists. Only names are read, so a dangling link is listed like any
// other entry.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().native());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(VerifyHistory, CountsCommitsEntriesAndDistinctBlobs) {
    Project p;
    // Starts at non-zero counts, so the zeros expected below show that the audit resets the
    // caller's struct even when there is no commit to count.
    HistoryAudit audit{9, 9, 9};
    ASSERT_TRUE(p.repository.verifyHistory(audit, 100).ok);
    EXPECT_EQ(audit.commits + audit.files + audit.blobs, 0u);
    EXPECT_FALSE(resolveSnapshot(p.repository, "HEAD"));

    p.file("a.dwg", "x");
    p.file("b.dwg", "y");
    p.commit("1");
    // Nothing changed since the first commit, yet this one still counts both of its files: three
    // commits of two files make 6 entries. The third commit only swaps the contents, so "x" and
    // "y" remain the 2 distinct blobs.
    p.commit("2");
    p.file("a.dwg", "y");
    p.file("b.dwg", "x");
    p.commit("3");
    ASSERT_TRUE(p.repository.verifyHistory(audit, 100).ok);
    EXPECT_EQ(audit.commits, 3u);
    EXPECT_EQ(audit.files, 6u);
    EXPECT_EQ(audit.blobs, 2u);
    // The limit is inclusive: three commits pass with 3 and fail with 2. After the failure the
    // struct keeps the partial count of 2, so its numbers mean a full audit only when the result
    // is ok.
    EXPECT_TRUE(p.repository.verifyHistory(audit, 3).ok);
    EXPECT_EQ(p.repository.verifyHistory(audit, 2).message, "History audit exceeded commit limit");
    EXPECT_EQ(audit.commits, 2u);
    EXPECT_EQ(p.repository.verifyHistory(audit, 0).message, "History audit exceeded commit limit");

    // A branch name containing a slash is refused as HEAD. HEAD is put back before the branch file
    // is damaged, so that the second message can only come from the branch head.
    writeFile(p.repository.data() / "HEAD", "a/b\n");
    EXPECT_EQ(p.repository.verifyHistory(audit, 9).message, "Repository HEAD invalid");
    writeFile(p.repository.data() / "HEAD", "main\n");
    writeFile(p.repository.branchPath("main"), "x\n");
    EXPECT_EQ(p.repository.verifyHistory(audit, 9).message, "Branch head invalid");
}

TEST(VerifyHistory, DamagedBlobsAndRecordsAreNamed) {
    Project p;
    p.file("plans/a.dwg", "first content");
    const Commit c1 = p.commit("1");
    p.file("b.dwg", "second");
    const Commit c2 = p.commit("2");
    const fs::path blob = p.repository.objectPath(sha256("first content"));
    const std::string good = readFile(blob);
    HistoryAudit audit;
    TempDir out;

    // Same length as the stored text, 13 bytes, and only the first letter's case differs, so
    // nothing but the hash can reveal it. The shorter "first" below changes the size and is
    // reported as missing or unsafe instead of corrupted.
    writeFile(blob, "First content");
    EXPECT_EQ(p.repository.verifyHistory(audit, 9).message, "Corrupted snapshot blob: plans/a.dwg");
    EXPECT_EQ(p.repository.exportSnapshot(c1.id, out / "e1", {}).message, "Corrupted snapshot blob: plans/a.dwg");
    writeFile(blob, "first");
    EXPECT_EQ(p.repository.verifyHistory(audit, 9).message, "Missing/unsafe snapshot blob: plans/a.dwg");
    // The second commit still carries plans/a.dwg and shares its blob with the first, so damage to
    // one object blocks the export of both commits. Audit and export word this refusal
    // differently, and both wordings are pinned here.
    EXPECT_EQ(p.repository.exportSnapshot(c2.id, out / "e2", {}).message, "Unsafe/missing snapshot blob: plans/a.dwg");
    fs::remove(blob);
    // The link leads to the working drawing, which holds exactly the right bytes, so the refusal
    // is about the link itself and not the content. The blob has to be removed first because a
    // link cannot be created over an existing file.
    fs::create_symlink(p.root() / "plans/a.dwg", blob);
    EXPECT_EQ(p.repository.verifyHistory(audit, 9).message, "Missing/unsafe snapshot blob: plans/a.dwg");
    fs::remove(blob);
    writeFile(blob, good);
    EXPECT_TRUE(p.repository.verifyHistory(audit, 9).ok);
    // Neither failed export left a target or a partly filled folder behind.
    EXPECT_EQ(entriesOf(out.path()), std::vector<std::string>{});

    std::string record = readFile(p.record(c1.id));
    // "message " is eight characters long, so offset 9 is the second byte after it. Flipping its
    // lowest bit keeps the record's length and layout, which leaves the content as the only thing
    // that gives the change away.
    record[record.find("message ") + 9] ^= 1;
    writeFile(p.record(c1.id), record);
    EXPECT_EQ(p.repository.verifyHistory(audit, 9).message, "Missing or tampered ancestor commit: " + c1.id);
    // The audit goes from the newest commit back through the parents: the second commit was
    // already counted when its parent failed.
    EXPECT_EQ(audit.commits, 1u);
}

// Every single-byte change, at every position, of each record and blob of the branch fails the audit, blanks,
// tabs and carriage returns included. The drawings are real ones saved by orvaline_cli.
TEST(VerifyHistory, EverySingleByteChangeOfRecordsAndBlobsIsCaught) {
    Project p;
    cliSession(p.root(), "LINE 0,0 100,0 100,50\n\nSAVE plan.ovbin\n");
    p.commit("first");
    // Saving over the same name with a circle added gives the second commit new content for
    // plan.ovbin, while the first commit keeps the older blob.
    cliSession(p.root(), "LOAD plan.ovbin\nCIRCLE 50,50 10\nSAVE plan.ovbin\n");
    fs::create_directories(p.root() / "sheets");
    // A byte-for-byte copy under another name adds a tracked file but no blob, which the count of
    // four below relies on.
    fs::copy_file(p.root() / "plan.ovbin", p.root() / "sheets/plan copy.ovbin");
    p.commit("second\twith a tab");

    std::vector<fs::path> files;
    for (const Commit& c : p.repository.history(10)) {
        files.push_back(p.record(c.id));
        for (const TrackedFile& f : c.files) files.push_back(p.repository.objectPath(f.sha256));
    }
    std::sort(files.begin(), files.end());
    // unique drops only neighbouring duplicates, hence the sort before it. The list starts with
    // five paths: two records, the first drawing's blob, and the second drawing's blob twice, once
    // for the plan and once for its copy.
    files.erase(std::unique(files.begin(), files.end()), files.end());
    ASSERT_EQ(files.size(), 4u);  // two records, two blobs

    HistoryAudit audit;
    std::size_t changes = 0;
    for (const fs::path& file : files) {
        const std::string original = readFile(file);
        for (std::size_t i = 0; i < original.size(); ++i) {
            // Flipping the lowest bit always gives a different byte. The three blanks are skipped
            // where the byte already has that value, so each position gets three or four changes.
            for (const char replacement : {static_cast<char>(original[i] ^ 0x01), '\t', '\r', ' '}) {
                if (replacement == original[i]) continue;
                std::string changed = original;
                changed[i] = replacement;
                writeFile(file, changed);
                ++changes;
                ASSERT_FALSE(p.repository.verifyHistory(audit, 100).ok)
                    << file.filename() << " byte " << i << " -> " << int(replacement);
            }
        }
        // Each file is restored and the audit must pass again before the next one is touched.
        // Otherwise leftover damage could make every later change look as if it had been caught.
        writeFile(file, original);
        ASSERT_TRUE(p.repository.verifyHistory(audit, 100).ok);
    }
    // Guards against a loop that passes because it had little to do. With at most four changes per
    // byte, more than 4000 changes means the four files hold over 1000 bytes.
    EXPECT_GT(changes, 4000u);
}

TEST(ResolveSnapshot, HeadFullIdsAndUniquePrefixesOnly) {
    Project p;
    std::vector<Commit> commits;
    for (int i = 0; i < 3; ++i) {
        p.file("a.dwg", std::to_string(i));
        commits.push_back(p.commit("c" + std::to_string(i)));
    }
    const Repository& repo = p.repository;
    EXPECT_EQ(resolveSnapshot(repo, "HEAD"), commits[2].id);
    EXPECT_EQ(resolveSnapshot(repo, "head"), commits[2].id);
    // The word is accepted in all capitals or all small letters, but not in mixed case.
    EXPECT_FALSE(resolveSnapshot(repo, "Head"));
    EXPECT_EQ(resolveSnapshot(repo, commits[0].id.substr(0, 7)), commits[0].id);
    EXPECT_EQ(resolveSnapshot(repo, commits[1].id.substr(0, 63)), commits[1].id);
    // Seven characters is the shortest prefix accepted, so six and four are refused although they
    // match a real commit. At the other end, 63 characters still count as a prefix, and 65 match
    // nothing.
    EXPECT_FALSE(resolveSnapshot(repo, commits[0].id.substr(0, 6)));
    EXPECT_FALSE(resolveSnapshot(repo, commits[0].id.substr(0, 4)));
    EXPECT_EQ(resolveSnapshot(repo, commits[0].id), commits[0].id);
    std::string upper = commits[0].id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(resolveSnapshot(repo, upper));
    EXPECT_FALSE(resolveSnapshot(repo, upper.substr(0, 20)));
    EXPECT_FALSE(resolveSnapshot(repo, std::string(64, 'a')));
    EXPECT_FALSE(resolveSnapshot(repo, commits[0].id + "0"));

    // A commit on another branch: its full id resolves, a prefix of it does not.
    writeFile(repo.data() / "HEAD", "side\n");
    ASSERT_TRUE(p.repository.initialize().ok);
    writeFile(repo.branchPath("side"), "-\n");
    p.file("a.dwg", "side");
    const Commit side = p.commit("side");
    writeFile(repo.data() / "HEAD", "main\n");
    // HEAD is back on main here, so the side commit is outside the current branch's history.
    // Prefixes are searched only in that history, while a full id is found without it.
    EXPECT_EQ(resolveSnapshot(repo, side.id), side.id);
    EXPECT_FALSE(resolveSnapshot(repo, side.id.substr(0, 12)));
}

TEST(ExportSnapshot, CopiesEveryFileVerifiedIntoANewFolder) {
    Project p;
    p.file("plan.ovbin", "plan");
    p.file("sheets/level 2/A.DWG", "level two");
    p.file("styles/pen.ctb", "pen");
    const Commit c = p.commit("c");
    TempDir out;
    ASSERT_TRUE(p.repository.exportSnapshot(c.id, out / "copy", {}).ok);
    for (const TrackedFile& f : c.files) {
        // Each exported file is hashed by two separate helpers, so the result does not rest on one
        // of them alone.
        EXPECT_EQ(sha256(readFile(out / "copy" / f.path)), f.sha256) << f.path;
        EXPECT_EQ(systemSha256(out / "copy" / f.path), f.sha256);
    }
    // The target is the only entry in its parent, so no staging folder outlives a successful
    // export.
    EXPECT_EQ(entriesOf(out.path()), std::vector<std::string>{"copy"});

    // A commit without files gives an empty folder.
    Project empty;
    const Commit none = empty.commit("none");
    ASSERT_TRUE(empty.repository.exportSnapshot(none.id, out / "empty", {}).ok);
    EXPECT_TRUE(fs::is_empty(out / "empty"));
}

TEST(ExportSnapshot, RefusalsWriteNothing) {
    Project p;
    p.file("a.dwg", "a");
    const Commit c = p.commit("c");
    TempDir out;
    fs::create_directory(out / "exists");
    // The link's target does not exist, and fs::exists follows links, so a plain existence test
    // would report this name as free. It must be refused all the same.
    fs::create_symlink(out / "nowhere", out / "dangling");
    fs::create_directory_symlink(p.root(), out / "alias");
    // Each row pairs a target with the refusal it must give. The row for exports/set lies inside
    // the project but reports the missing parent, so that check comes before the overlap check.
    // The row with "." in the middle shows that an odd spelling does not hide a folder inside the
    // project.
    const std::pair<fs::path, const char*> refused[] = {
        {out / "exists", "Output folder already exists or is unsafe"},
        {out / "dangling", "Output folder already exists or is unsafe"},
        {p.root() / "exports/set", "Output parent directory missing"},
        {p.root() / "inside", "Output folder overlaps live repository"},
        {p.root() / ".orvagit/x", "Output folder overlaps live repository"},
        {p.root().parent_path() / p.root().filename() / "." / "sub", "Output folder overlaps live repository"},
        {out / "copy/", "Choose a new output folder"},
        {"", "Choose a new output folder"},
        {"bare-name", "Output parent directory missing"},
        {out / "missing/child", "Output parent directory missing"},
        {out / "alias/new", "Output folder overlaps live repository"},  // a link that leads into the project
    };
    for (const auto& [target, message] : refused)
        EXPECT_EQ(p.repository.exportSnapshot(c.id, target, {}).message, message) << target;
    EXPECT_EQ(p.repository.exportSnapshot(std::string(64, 'a'), out / "x", {}).message,
              "Snapshot commit missing or invalid");
    // Only the three entries planted above remain, and the project below still holds just its
    // store and its drawing, so no refusal created anything on either side.
    EXPECT_EQ(entriesOf(out.path()), (std::vector<std::string>{"alias", "dangling", "exists"}));
    EXPECT_EQ(entriesOf(p.root()), (std::vector<std::string>{".orvagit", "a.dwg"}));
}

TEST(ExportSnapshot, CancellingLeavesNeitherTargetNorStagingFolder) {
    Project p;
    p.file("a.dwg", "a");
    p.file("b.dwg", "b");
    const Commit c = p.commit("c");
    TempDir out;
    for (int cancelAt : {1, 2, 3, 5, 6}) {
        int calls = 0;
        // The callback says yes from call number cancelAt onwards. With 3 it says no twice and
        // then stops the export just after a.dwg was copied, when there is already a file to clean
        // up.
        const Outcome o = p.repository.exportSnapshot(c.id, out / "x", [&] { return ++calls >= cancelAt; });
        EXPECT_EQ(o.message, "Snapshot export cancelled") << cancelAt;
        EXPECT_TRUE(entriesOf(out.path()).empty()) << cancelAt;
    }
    int calls = 0;
    // The callback is asked six times, so a threshold above 6 never cancels and the counter
    // records the full number: 1 + 2 x 2 + 1 = 6. A change in how often export asks must be
    // matched here and in the list above.
    EXPECT_TRUE(p.repository.exportSnapshot(c.id, out / "x", [&] { return ++calls > 6; }).ok);
    EXPECT_EQ(calls, 6);  // before anything, before and after each of two files, and before publishing
}

TEST(Restore, WordsDestinationsAndReplies) {
    TempDir parent;
    // The project sits one level below the temporary folder because a restore without a
    // destination creates its folder beside the project, and that must also land in temporary
    // space.
    fs::create_directory(parent / "plan");
    Repository repo(parent / "plan");
    ASSERT_TRUE(repo.initialize().ok);
    writeFile(parent / "plan/a.dwg", "a");
    Commit c;
    ASSERT_TRUE(repo.commit("c", true, &c).ok);

    const std::string usage = "GITRESTORE <HEAD|Commit ID> [new output folder]; never overwrites active project";
    // handled is false when the words are not for this command, which differs from a failed
    // restore. The command word is matched in capitals only, so small letters count as not
    // handled.
    EXPECT_FALSE(runRestore(repo, {"GITBINDER"}).handled);
    EXPECT_FALSE(runRestore(repo, {}).handled);
    EXPECT_FALSE(runRestore(repo, {"gitrestore", "HEAD"}).handled);
    EXPECT_EQ(runRestore(repo, {"GITRESTORE"}).message, usage);
    EXPECT_EQ(runRestore(repo, {"GITRESTORE", "HEAD", "a", "b"}).message, usage);
    EXPECT_EQ(runRestore(repo, {"GITRESTORE", "HEAD", "relative/dir"}).message,
              "Restore destination must be an absolute new folder");
    // Seven characters are enough for a prefix, so this fails in the lookup and not because of its
    // length.
    EXPECT_EQ(runRestore(repo, {"GITRESTORE", "abcdef1"}).message, "Snapshot not found in reachable history");
    EXPECT_EQ(runRestore(repo, {"GITRESTORE", "HEAD", (parent / "plan/inside").string()}).message,
              "Restore refused: Output folder overlaps live repository");

    const WorkflowReply reply = runRestore(repo, {"GITRESTORE", "HEAD"});
    ASSERT_TRUE(reply.ok) << reply.message;
    const std::string name = reply.folder.filename().native();
    // The name is the project folder's name, "-restored-", ten characters of the commit id, a dash
    // and seven more characters: 14 + 10 + 1 + 7 = 32. The dash is therefore at index 24. The last
    // seven are checked only by length.
    ASSERT_EQ(name.size(), std::string("plan-restored-").size() + 10 + 1 + 7);
    EXPECT_EQ(name.substr(0, 14), "plan-restored-");
    EXPECT_EQ(name.substr(14, 10), c.id.substr(0, 10));
    EXPECT_EQ(name[24], '-');
    EXPECT_EQ(reply.folder.parent_path(), parent.path());
    EXPECT_EQ(reply.message, "Snapshot restored to new folder: " + reply.folder.string());
    EXPECT_EQ(readFile(reply.folder / "a.dwg"), "a");

    // A seven-character prefix works here as it does in resolveSnapshot, and a destination given
    // by the user is taken as it stands, with no suffix added.
    const WorkflowReply chosen = runRestore(repo, {"GITRESTORE", c.id.substr(0, 7), (parent / "chosen").string()});
    EXPECT_TRUE(chosen.ok);
    EXPECT_EQ(chosen.folder, parent / "chosen");
}

}  // namespace
}  // namespace ov::orvagit::test
