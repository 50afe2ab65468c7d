// The version-store commands with split words, as the GUI passes them: GITBINDER and GITRESTORE through
// runWorkflow, and the GUI's own words through their store halves. The end-to-end test works on drawings
// saved by orvaline_cli and checks exports with cmp and blobs with sha256sum.

#include "versions/store_commands.h"
#include "versions_test_support.h"

namespace ov::orvagit::test {
namespace {

using Words = std::vector<std::string>;

// A project with ten committed sheets and an empty binder draft. The base class is constructed
// first, so the store is already initialised when binder receives the repository.
struct Commands : Project {
    Commit head;
    Binder binder{repository};

    Commands() {
        // The numbers are not padded, so plans/10 sorts between plans/1 and plans/2. The sheet
        // numbers expected from ADDALL depend on that order.
        for (int i = 1; i <= 10; ++i) file("plans/" + std::to_string(i) + ".ovbin", "sheet " + std::to_string(i));
        head = commit("ten sheets");
        // No draft file exists yet; reloading treats that as an empty draft and not as an error.
        EXPECT_TRUE(binder.reloadDraft().ok);
    }
    WorkflowReply run(const Words& words) { return runWorkflow(repository, binder, words); }
    std::string message(const Words& words) { return run(words).message; }
};

TEST(Workflow, DispatchAndArgumentCounts) {
    Commands c;
    // An empty word list must be answered as unhandled without looking at a first word.
    EXPECT_FALSE(c.run({}).handled);
    // The whole word has to match, so a longer word that begins with GITBINDER is left to other
    // handlers.
    for (const char* other : {"GITCOMMIT", "GITSTATUS", "LINE", "GITBINDERX"}) EXPECT_FALSE(c.run({other}).handled);
    // The bare command answers with its syntax as a successful reply, not as an error.
    const WorkflowReply syntax = c.run({"gitbinder"});
    EXPECT_TRUE(syntax.ok);
    EXPECT_EQ(
        syntax.message,
        "GITBINDER ADD HEAD <relative-file> <sheet-number> <title> [layout] [scale] | ADDALL HEAD | SHOW | REMOVE "
        "<index> | MOVE <from> <to> | SEAL <revision> <title> | LIST | LOAD <id> | EXPORT <LATEST|id> "
        "[absolute-new-folder] | CLEAR");
    EXPECT_EQ(c.message({"gitbinder", "show"}), "Binder draft: 0 sheet(s)");
    // The dispatcher changes only the command word, so the case of the subcommand is folded
    // further in.
    EXPECT_EQ(c.message({"GitBinder", "Show"}), "Binder draft: 0 sheet(s)");
    const std::string invalid = "Invalid GITBINDER arguments; enter GITBINDER for syntax";
    // ADD takes six to eight words in all, and the five and nine here fall just outside. ADDALL
    // accepts HEAD or head but not the mixed form.
    for (const Words& w :
         {Words{"GITBINDER", "SHOW", "extra"}, Words{"GITBINDER", "FOO"},
          Words{"GITBINDER", "ADD", "HEAD", "a.ovbin", "S-1"}, Words{"GITBINDER", "ADDALL", "Head"},
          Words{"GITBINDER", "ADD", "HEAD", "a", "b", "c", "d", "e", "f"}, Words{"GITBINDER", "REMOVE"},
          Words{"GITBINDER", "MOVE", "1"}, Words{"GITBINDER", "LIST", "x"}, Words{"GITBINDER", "EXPORT"},
          Words{"GITBINDER", "SEAL", "r"}, Words{"GITBINDER", "CLEAR", "x"}}) {
        const WorkflowReply r = c.run(w);
        // The reply stays handled although it failed, so the caller shows this error and does not
        // offer the words to another handler.
        EXPECT_TRUE(r.handled && !r.ok);
        EXPECT_EQ(r.message, invalid) << w.size();
    }
    // The dispatcher upper-cases only the first word.
    EXPECT_EQ(c.message({"gitrestore", "Head"}), "Snapshot not found in reachable history");
    // runBinder itself wants the upper-case word.
    EXPECT_FALSE(runBinder(c.repository, c.binder, {"gitbinder"}).handled);
}

TEST(Workflow, AddShowRemoveMoveClear) {
    Commands c;
    EXPECT_EQ(c.message({"GITBINDER", "ADD", "HEAD", "plans/1.ovbin", "A-1", "Ground floor", "Model", "1:50"}),
              "Binder sheet pinned (1 total)");
    EXPECT_EQ(c.binder.sheets[0].title, "Ground floor");
    EXPECT_EQ(c.binder.sheets[0].layout, "Model");
    EXPECT_EQ(c.binder.sheets[0].scale, "1:50");
    // Seven digits of a commit id are enough here, whereas deliveries need at least eight. The
    // scale is left out and stays empty.
    EXPECT_EQ(c.message({"GITBINDER", "ADD", c.head.id.substr(0, 7), "plans/2.ovbin", "A-2", "Roof", "Model"}),
              "Binder sheet pinned (2 total)");
    EXPECT_EQ(c.binder.sheets[1].scale, "");
    // The number A-1 is also taken, yet the reply names the commit, so the commit is resolved
    // before the sheet number is checked.
    EXPECT_EQ(c.message({"GITBINDER", "ADD", "123", "plans/3.ovbin", "A-1", "Title"}),
              "Unknown Commit; use HEAD or a valid Commit ID");
    EXPECT_EQ(c.message({"GITBINDER", "ADD", "head", "plans/3.ovbin", "A-1", "Title"}),
              "Binder sheet number already in use");
    // Drawings already pinned are skipped, so ten committed files less the two added by hand leave
    // eight. They get the numbers S-1 onwards.
    EXPECT_EQ(c.message({"GITBINDER", "ADDALL", "HEAD"}), "Pinned 8 committed CAD drawings");
    // The count covers all ten sheets, but only the first eight are listed.
    EXPECT_EQ(c.message({"GITBINDER", "SHOW"}),
              "Binder draft: 10 sheet(s) | 1 A-1 plans/1.ovbin | 2 A-2 plans/2.ovbin | 3 S-1 plans/10.ovbin | 4 S-2 "
              "plans/3.ovbin | 5 S-3 plans/4.ovbin | 6 S-4 plans/5.ovbin | 7 S-5 plans/6.ovbin | 8 S-6 plans/7.ovbin");
    const std::string removeFailed = "Binder REMOVE failed: invalid index or draft could not be saved";
    // Indices start at 1 and the whole word must be a number, so 0, trailing letters and 11 of ten
    // sheets all fail.
    for (const char* bad : {"0", "1x", "11"}) EXPECT_EQ(c.message({"GITBINDER", "REMOVE", bad}), removeFailed) << bad;
    EXPECT_EQ(c.message({"GITBINDER", "REMOVE", "1"}), "Binder sheet removed");
    EXPECT_EQ(c.binder.sheets[0].number, "A-2");
    // After the removal the draft begins A-2, S-1, S-2, so moving position 3 to 1 puts S-2 in
    // front.
    EXPECT_EQ(c.message({"GITBINDER", "MOVE", "3", "1"}), "Binder sheets reordered");
    EXPECT_EQ(c.binder.sheets[0].number, "S-2");
    // Moving a sheet onto its own place counts as success.
    EXPECT_EQ(c.message({"GITBINDER", "MOVE", "1", "1"}), "Binder sheets reordered");
    // Nine sheets remain, so position 10 is out of range.
    EXPECT_EQ(c.message({"GITBINDER", "MOVE", "1", "10"}),
              "Binder MOVE failed: invalid indices or draft could not be saved");

    // Recovery: SHOW reports it, CLEAR leaves it.
    writeFile(c.repository.data() / "binder-draft.ogd", "OGBINDER_DRAFT1\nchecksum 0\n");
    // The binder works from its copy in memory, so the damaged file has to be reloaded before SHOW
    // can report it.
    EXPECT_FALSE(c.binder.reloadDraft().ok);
    EXPECT_EQ(c.message({"GITBINDER", "SHOW"}),
              "Binder draft requires recovery: Draft checksum or pinned snapshot invalid; use GITBINDER CLEAR");
    EXPECT_EQ(c.message({"GITBINDER", "CLEAR"}), "Binder draft cleared; sealed deliveries unchanged");
    EXPECT_EQ(c.message({"GITBINDER", "SHOW"}), "Binder draft: 0 sheet(s)");
    // The lock is a directory made by hand here. While it exists CLEAR refuses, and it does not
    // remove the lock itself.
    fs::create_directory(c.repository.data() / "binder-draft.lock");
    EXPECT_EQ(c.message({"GITBINDER", "CLEAR"}),
              "Another Binder draft update is active; retry or inspect a stale lock");
}

// Writes delivery files whose ids share their first eight digits, found by varying the title.
std::pair<std::string, std::string> twinDeliveries(Commands& c) {
    // The pin refers to a real commit and file. Empty fields are dashes, and 31 is the hex form of
    // the text "1".
    const std::string sheetLine = "sheet " + c.head.id + " " + hexEncode("plans/1.ovbin") + " - 31 - -\n";
    // The id is the digest of the text with 64 zeros in the id line; the real id then takes their
    // place. The text must therefore be built twice, with all other fields identical.
    const auto text = [&](const std::string& id, std::uint64_t n) {
        return "OGBINDER1\nid " + id + "\nrevision 72\ntitle " + hexEncode("t" + std::to_string(n)) + "\nwhen 7\n" +
               sheetLine;
    };
    std::map<std::string, std::uint64_t> seen;
    // The loop ends at the first shared prefix. Eight hex digits allow 2^32 values, so by the
    // birthday bound a match takes roughly 82,000 tries on average.
    for (std::uint64_t n = 0;; ++n) {
        const std::string id = sha256(text(std::string(64, '0'), n));
        // emplace leaves an existing entry untouched, so on a match the iterator still gives the
        // earlier n.
        const auto [it, fresh] = seen.emplace(id.substr(0, 8), n);
        if (fresh) continue;
        // The map keeps only n to save space, so the full id of the earlier twin is computed again
        // from it.
        const std::string first = sha256(text(std::string(64, '0'), it->second));
        writeFile(c.repository.data() / "deliveries" / (first + ".binder"), text(first, it->second));
        writeFile(c.repository.data() / "deliveries" / (id + ".binder"), text(id, n));
        return {first, id};
    }
}

TEST(Workflow, SealListLoadExport) {
    Commands c;
    EXPECT_EQ(c.message({"GITBINDER", "EXPORT", "LATEST"}), "Seal a Binder delivery before exporting");
    ASSERT_TRUE(c.run({"GITBINDER", "ADDALL", "head"}).ok);
    // The sheets are pinned and the revision is given, so the empty title alone causes this
    // refusal.
    EXPECT_EQ(c.message({"GITBINDER", "SEAL", "A", ""}), "Title, revision and at least one pinned sheet required");
    const WorkflowReply sealed = c.run({"GITBINDER", "SEAL", "A", "Tender set"});
    ASSERT_TRUE(sealed.ok) << sealed.message;
    const std::vector<Delivery> list = c.binder.deliveries();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].revision, "A");
    EXPECT_EQ(list[0].title, "Tender set");
    EXPECT_EQ(sealed.message, "Binder sealed " + list[0].id.substr(0, 12) + " (10 sheets)");
    // Sealing empties the draft, which is what allows the LOAD further down.
    EXPECT_EQ(c.message({"GITBINDER", "SHOW"}), "Binder draft: 0 sheet(s)");
    EXPECT_EQ(c.message({"GITBINDER", "LIST"}),
              "Sealed Binder deliveries: 1 | " + list[0].id.substr(0, 12) + " A Tender set");

    const std::string id = list[0].id;
    // LOAD takes 8 to 64 characters: 7 and 65 are refused for length, and a text of full length
    // must also consist of hex digits.
    EXPECT_EQ(c.message({"GITBINDER", "LOAD", id.substr(0, 7)}), "Use Binder ID (at least 8 hexadecimal characters)");
    EXPECT_EQ(c.message({"GITBINDER", "LOAD", id + "0"}), "Use Binder ID (at least 8 hexadecimal characters)");
    EXPECT_EQ(c.message({"GITBINDER", "LOAD", std::string(64, 'X')}),
              "Use Binder ID (at least 8 hexadecimal characters)");
    // LOAD looks up a short prefix without checking its digits, so this simply matches nothing.
    // EXPORT turns the same text away before any lookup.
    EXPECT_EQ(c.message({"GITBINDER", "LOAD", "zzzzzzzz"}), "Binder delivery not found");
    EXPECT_EQ(c.message({"GITBINDER", "EXPORT", "zzzzzzzz"}),
              "Binder EXPORT needs LATEST or an ID prefix (8+ hex characters)");
    EXPECT_EQ(c.message({"GITBINDER", "EXPORT", id.substr(0, 7)}),
              "Binder EXPORT needs LATEST or an ID prefix (8+ hex characters)");
    EXPECT_EQ(c.message({"GITBINDER", "EXPORT", std::string(64, 'g')}),
              "Binder EXPORT needs LATEST or an ID prefix (8+ hex characters)");
    // Upper-case digits pass as hexadecimal, so the search runs and finds no match.
    EXPECT_EQ(c.message({"GITBINDER", "EXPORT", "ABCDEF12"}), "Binder delivery not found");
    TempDir out;
    // A full id is not reported as an unmatched prefix; it goes straight to the export, which
    // fails on the missing delivery.
    EXPECT_EQ(c.message({"GITBINDER", "EXPORT", std::string(64, 'a'), (out / "x").string()}),
              "Binder export failed: Binder delivery is missing or failed integrity checks");
    EXPECT_EQ(c.message({"GITBINDER", "LOAD", id.substr(0, 8)}),
              "Sealed Binder loaded as editable draft; original remains immutable");
    EXPECT_EQ(c.binder.sheets.size(), 10u);
    // LOAD replaces the whole draft, so it refuses while sheets are pinned, even when they came
    // from the same delivery.
    EXPECT_EQ(c.message({"GITBINDER", "LOAD", id}),
              "Binder draft is not empty; seal or explicitly CLEAR it before LOAD");

    const WorkflowReply exported = c.run({"GITBINDER", "EXPORT", id.substr(0, 10), (out / "set").string()});
    EXPECT_EQ(exported.message, "Drawing Binder exported native CAD snapshot package: " + (out / "set").string());
    // The folder made by the previous export is still there, and an export never writes into an
    // existing destination.
    EXPECT_EQ(c.message({"GITBINDER", "EXPORT", "latest", (out / "set").string()}),
              "Binder export failed: Export destination already exists or cannot be inspected");
    // Without a folder the package goes beside the project, named after the project, the first 12
    // digits of the id and a suffix of 8 characters.
    const WorkflowReply beside = c.run({"GITBINDER", "EXPORT", "LATEST"});
    ASSERT_TRUE(beside.ok) << beside.message;
    const std::string prefix = "Drawing Binder exported native CAD snapshot package: ";
    const fs::path folder = beside.message.substr(prefix.size());
    EXPECT_EQ(folder.parent_path(), c.root().parent_path());
    const std::string name = folder.filename().native();
    const std::string expected = c.root().filename().native() + "-binder-" + id.substr(0, 12) + "-";
    EXPECT_EQ(name.substr(0, expected.size()), expected);
    EXPECT_EQ(name.size(), expected.size() + 8);
    EXPECT_TRUE(fs::exists(folder / "BINDER_SHEETS.csv"));
    // This folder lies next to the temporary project and not inside it, so it is not removed along
    // with it.
    fs::remove_all(folder);

    const auto [first, second] = twinDeliveries(c);
    EXPECT_EQ(c.binder.deliveries().size(), 3u);
    // The draft still holds ten sheets, and LOAD would refuse for that reason instead of reporting
    // the ambiguous prefix.
    EXPECT_EQ(c.message({"GITBINDER", "CLEAR"}), "Binder draft cleared; sealed deliveries unchanged");
    EXPECT_EQ(c.message({"GITBINDER", "LOAD", first.substr(0, 8)}), "Ambiguous Binder ID prefix");
    EXPECT_EQ(c.message({"GITBINDER", "EXPORT", first.substr(0, 8)}), "Ambiguous Binder delivery ID prefix");
    // The full id settles the choice between the twins.
    EXPECT_EQ(c.message({"GITBINDER", "LOAD", second}),
              "Sealed Binder loaded as editable draft; original remains immutable");
}

TEST(Workflow, ListShowsTheFiveNewest) {
    Commands c;
    const std::string sheetLine = "sheet " + c.head.id + " " + hexEncode("plans/1.ovbin") + " - 31 - -\n";
    for (int i = 1; i <= 7; ++i) {
        const auto text = [&](const std::string& id) {
            // The time grows with i, so R7 is the newest whatever order the digests give the file
            // names.
            return "OGBINDER1\nid " + id + "\nrevision " + hexEncode("R" + std::to_string(i)) + "\ntitle " +
                   hexEncode("set") + "\nwhen " + std::to_string(i * 1000) + "\n" + sheetLine;
        };
        const std::string id = sha256(text(std::string(64, '0')));
        writeFile(c.repository.data() / "deliveries" / (id + ".binder"), text(id));
    }
    const std::string list = c.message({"GITBINDER", "LIST"});
    // The total counts all seven deliveries although only five are listed after it.
    EXPECT_EQ(list.substr(0, 28), "Sealed Binder deliveries: 7 ");
    std::vector<std::string> revisions;
    for (std::size_t at = 0; (at = list.find(" | ", at)) != std::string::npos; at += 3)
        revisions.push_back(list.substr(at + 3 + 13, 2));
    EXPECT_EQ(revisions, (std::vector<std::string>{"R7", "R6", "R5", "R4", "R3"}));
}

// The whole road on real drawings: orvaline_cli saves them, the version-store words commit around an edit,
// and every copy that leaves the store is compared with cmp, every blob with sha256sum.
TEST(Workflow, EndToEndOnDrawingsSavedByTheCommandLineProgram) {
    TempDir dir;
    const fs::path project = dir / "site";
    fs::create_directories(project / "sheets");
    cliSession(project, "LINE 0,0 100,0 100,50\n\nRECTANGLE 200,0 40 30\nSAVE plan.ovbin\n");
    cliSession(project / "sheets", "CIRCLE 50,50 10\nSAVE detail.ovbin\n");
    // The next session overwrites plan.ovbin, so a copy of the first version is kept to compare
    // the restored file against.
    fs::copy_file(project / "plan.ovbin", dir / "plan-v1.ovbin");

    std::unique_ptr<Repository> repository;
    std::unique_ptr<Binder> binder;
    // Before a store is opened the pointer is null, and each command has to answer with its own
    // message instead of dereferencing it.
    EXPECT_EQ(maintenanceCommand(nullptr, {"GITSTATUS"}).message, "Use GITINIT first");
    EXPECT_EQ(commitDrawingSet(nullptr, "m", true).message, "Initialize Repository first");
    // The path names a drawing; its folder becomes the project root, where the store is created on
    // first use.
    EXPECT_EQ(openStore(project / "plan.ovbin", repository, binder).message,
              "OrvaGit Binder draft: 0 sheet(s) resumed");
    ASSERT_TRUE(repository && binder);
    EXPECT_EQ(maintenanceCommand(repository.get(), {"GITEXPORT", "HEAD", (dir / "none").string()}).message,
              "OrvaGit: HEAD has no Commit");
    EXPECT_EQ(maintenanceCommand(repository.get(), {"gitstatus"}).message,
              "OrvaGit main: 2 changed files (saved on disk)");
    // Surplus words make this command unhandled, unlike GITBINDER, which answers them with an
    // error.
    EXPECT_FALSE(maintenanceCommand(repository.get(), {"GITSTATUS", "x"}).handled);
    EXPECT_EQ(commitDrawingSet(repository.get(), "", true).message, "Enter a Commit message on the left");
    // The last argument tells whether all drawings are saved. With false nothing is committed,
    // since the files on disk would lack the latest edits.
    EXPECT_EQ(commitDrawingSet(repository.get(), "m", false).message,
              "OrvaGit: Save all modified drawings before committing the drawing set");

    const WorkflowReply first = commitDrawingSet(repository.get(), "Issue for review", true);
    const std::string firstId = *repository->head("main");
    EXPECT_EQ(first.message, "OrvaGit Commit " + firstId.substr(0, 12) + " (drawing set)");
    EXPECT_EQ(maintenanceCommand(repository.get(), {"GITSTATUS"}).message,
              "OrvaGit main: 0 changed files (saved on disk)");

    cliSession(project, "LOAD plan.ovbin\nCIRCLE 150,25 5\nSAVE plan.ovbin\n");
    EXPECT_EQ(maintenanceCommand(repository.get(), {"GITSTATUS"}).message,
              "OrvaGit main: 1 changed files (saved on disk)");
    const WorkflowReply second = commitDrawingSet(repository.get(), "Column added, west wall", true);
    const std::string secondId = *repository->head("main");
    EXPECT_EQ(second.message, "OrvaGit Commit " + secondId.substr(0, 12) + " (drawing set)");
    EXPECT_EQ(repository->readCommit(secondId)->message, "Column added, west wall");
    EXPECT_EQ(createBranch(repository.get(), "option-b").message, "Created independent Branch: option-b");
    EXPECT_EQ(createBranch(repository.get(), "bad/name").message, "OrvaGit: Invalid branch name");
    // Two commits of two files need only three blobs, because the unchanged detail drawing is
    // stored once and shared.
    EXPECT_EQ(maintenanceCommand(repository.get(), {"GITVERIFY"}).message, "OrvaGit integrity OK: 2 commits, 3 blobs");

    EXPECT_EQ(maintenanceCommand(repository.get(), {"GITEXPORT", "HEAD"}).message,
              "GITEXPORT HEAD <new output folder>");
    EXPECT_EQ(maintenanceCommand(repository.get(), {"GITEXPORT", "head", (dir / "export").string()}).message,
              "OrvaGit snapshot exported to separate folder");
    EXPECT_EQ(maintenanceCommand(repository.get(), {"GITEXPORT", "head", (dir / "export").string()}).message,
              "OrvaGit: Output folder already exists or is unsafe");
    for (const char* f : {"plan.ovbin", "sheets/detail.ovbin"})
        EXPECT_EQ(runProgram({"cmp", (dir / "export" / f).string(), (project / f).string()}).status, 0) << f;

    const WorkflowReply restored =
        runWorkflow(*repository, *binder, {"gitrestore", firstId.substr(0, 7), (dir / "restored").string()});
    EXPECT_EQ(restored.message, "Snapshot restored to new folder: " + (dir / "restored").string());
    // The reply carries the folder as a path too, so a caller need not cut it out of the message.
    EXPECT_EQ(restored.folder, dir / "restored");
    EXPECT_EQ(runProgram({"cmp", (dir / "restored/plan.ovbin").string(), (dir / "plan-v1.ovbin").string()}).status, 0);
    // The restored plan must also differ from the edited one; otherwise the match with the kept
    // copy would prove nothing.
    EXPECT_NE(
        runProgram({"cmp", "-s", (dir / "restored/plan.ovbin").string(), (project / "plan.ovbin").string()}).status, 0);

    EXPECT_EQ(runWorkflow(*repository, *binder, {"GITBINDER", "ADDALL", "HEAD"}).message,
              "Pinned 2 committed CAD drawings");
    const WorkflowReply sealed = runWorkflow(*repository, *binder, {"GITBINDER", "SEAL", "A", "Issue A"});
    const std::string deliveryId = binder->deliveries().at(0).id;
    EXPECT_EQ(sealed.message, "Binder sealed " + deliveryId.substr(0, 12) + " (2 sheets)");
    EXPECT_EQ(runWorkflow(*repository, *binder, {"GITBINDER", "EXPORT", "LATEST", (dir / "delivery").string()}).message,
              "Drawing Binder exported native CAD snapshot package: " + (dir / "delivery").string());
    // In a delivery each file lies under the id of the commit it was pinned from, so sheets from
    // different commits cannot collide.
    for (const char* f : {"plan.ovbin", "sheets/detail.ovbin"})
        EXPECT_EQ(
            runProgram({"cmp", (dir / "delivery/snapshots" / secondId / f).string(), (project / f).string()}).status, 0)
            << f;

    // Every blob is named by the digest sha256sum computes for it.
    std::size_t blobs = 0;
    // Blobs sit one level down, in folders named by their first two digits, so the walk is
    // recursive and skips the folders themselves.
    for (const auto& e : fs::recursive_directory_iterator(repository->data() / "objects")) {
        if (!e.is_regular_file()) continue;
        ++blobs;
        EXPECT_EQ(systemSha256(e.path()), e.path().filename().native());
        EXPECT_EQ(e.path().parent_path().filename().native(), e.path().filename().native().substr(0, 2));
    }
    EXPECT_EQ(blobs, 3u);

    // Reopening resumes the draft; a store that fails to open leaves the attached one in place.
    ASSERT_TRUE(binder->add({secondId, "plan.ovbin", "", "X-1", "t", ""}).ok);
    EXPECT_EQ(openStore(project / "plan.ovbin", repository, binder).message,
              "OrvaGit Binder draft: 1 sheet(s) resumed");
    fs::create_directories(dir / "other/.orvagit");
    // The marker lacks its newline, which is enough for initialisation to refuse the folder.
    writeFile(dir / "other/.orvagit/ORVAGIT", "ORVAGIT1");
    Repository* attached = repository.get();
    EXPECT_EQ(openStore(dir / "other/x.ovbin", repository, binder).message,
              "OrvaGit: Existing repository marker is invalid");
    // The pointer is unchanged, so a new repository replaces the attached one only after it has
    // opened successfully.
    EXPECT_EQ(repository.get(), attached);
    // Without a known first line the draft is rejected for its format, before any checksum. The
    // store still opens, and the message points to the recovery command.
    writeFile(repository->data() / "binder-draft.ogd", "junk");
    EXPECT_EQ(openStore(project / "plan.ovbin", repository, binder).message,
              "OrvaGit Binder draft requires recovery: Unsupported draft format (GITBINDER CLEAR)");
}

}  // namespace
}  // namespace ov::orvagit::test
