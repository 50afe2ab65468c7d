// Pinning committed drawings into the binder: the active drawing, and every CAD drawing of the newest commit.

#include "versions_test_support.h"

namespace ov::orvagit::test {
namespace {

// Writes the sheets in binder order as number:title:path, with a space after each, the last one
// included, so expected strings end in a space. An empty title shows up as two colons in a row.
std::string numbersAndTitles(const Binder& b) {
    std::string s;
    for (const Sheet& x : b.sheets) s += x.number + ":" + x.title + ":" + x.path + " ";
    return s;
}

TEST(PinActiveDrawing, PinsTheCommittedStateOfTheDrawing) {
    Project p;
    Binder binder(p.repository);
    ASSERT_TRUE(binder.reloadDraft().ok);
    const fs::path drawing = p.file("plans/level 2.ovbin", "v1");
    EXPECT_EQ(pinActiveDrawing(p.repository, binder, "").message, "Save the active drawing before pinning");
    // Nothing has been committed yet, so both ways of pinning ask for a commit first, each in its
    // own words.
    EXPECT_EQ(pinActiveDrawing(p.repository, binder, drawing).message,
              "Commit the saved drawing before pinning (GITCOMMIT)");
    EXPECT_EQ(pinAllCommittedDrawings(p.repository, binder).message,
              "Commit the drawing project before adding all drawings");
    const Commit c = p.commit("c");
    // Three ways of being outside: a neighbour of the project folder, a path that starts inside
    // and climbs out with "..", and a relative path, which is refused here instead of being looked
    // up from the working folder.
    for (const fs::path& outside : {p.root().parent_path() / "x.ovbin", p.root() / "../x.ovbin", fs::path("x.ovbin")})
        EXPECT_EQ(pinActiveDrawing(p.repository, binder, outside).message,
                  "Active drawing must be inside the OrvaGit repository")
            << outside;
    // This file exists on disk but is not in the newest commit, so there is no stored state that a
    // sheet could point to.
    p.file("plans/later.ovbin", "not committed");
    EXPECT_EQ(pinActiveDrawing(p.repository, binder, p.root() / "plans/later.ovbin").message,
              "Sheet's immutable drawing snapshot is unavailable");

    // The file on disk now differs from the commit. Pinning must still succeed and the sheet must
    // lead to "v1", because a sheet refers to the commit and not to the working file.
    p.file("plans/level 2.ovbin", "v2 not committed");
    const WorkflowReply pinned = pinActiveDrawing(p.repository, binder, p.root() / "plans/./level 2.ovbin");
    EXPECT_TRUE(pinned.ok);
    EXPECT_EQ(pinned.message, "Active drawing pinned to immutable Commit");
    ASSERT_EQ(binder.sheets.size(), 1u);
    EXPECT_EQ(binder.sheets[0].commit, c.id);
    EXPECT_EQ(numbersAndTitles(binder), "S-1:level 2:plans/level 2.ovbin ");
    EXPECT_EQ(readFile(*p.repository.snapshotFile(c.id, binder.sheets[0].path)), "v1");
    // The path was pinned with "./" in it and is given here without, yet it counts as the same
    // sheet, so paths are compared in normalised form.
    EXPECT_EQ(pinActiveDrawing(p.repository, binder, drawing).message, "Sheet already pinned in Binder");
}

TEST(PinAll, NumbersFillGapsInCommitOrderAndSkipOtherKinds) {
    Project p;
    for (const char* name : {"a.dwg", "b.dwg", "c.dwg", "plans/A.DWG", "m.3dm", "x.DXF", "styles/pen.ctb", "t.dwt"})
        p.file(name, name);
    p.file("notes.txt", "untracked");
    const Commit c = p.commit("c");
    Binder binder(p.repository);
    // S-1 and S-3 are taken, while A-5 has another prefix and does not use up the 5. The three new
    // drawings therefore get S-2, S-4 and S-5 in the order of their paths, and existing sheets
    // keep their place and empty titles.
    ASSERT_TRUE(binder
                    .addMany({{c.id, "a.dwg", "", "S-1", "", ""},
                              {c.id, "b.dwg", "", "S-3", "", ""},
                              {c.id, "c.dwg", "", "A-5", "", ""}})
                    .ok);
    const WorkflowReply reply = pinAllCommittedDrawings(p.repository, binder);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.message, "Pinned 3 committed CAD drawings");
    EXPECT_EQ(numbersAndTitles(binder), "S-1::a.dwg S-3::b.dwg A-5::c.dwg S-2:m:m.3dm S-4:A:plans/A.DWG S-5:x:x.DXF ");
    // A second run finds nothing left to add. It says so and leaves the binder at six sheets, so
    // the pen table and the template were not counted as drawings.
    EXPECT_EQ(pinAllCommittedDrawings(p.repository, binder).message,
              "All committed drawings are already pinned, or HEAD contains no CAD drawings");
    EXPECT_EQ(binder.sheets.size(), 6u);

    // With the next automatic number taken by a user, the active drawing gets the first free one.
    Project q;
    q.file("a.dwg", "a");
    q.file("b.dwg", "b");
    const Commit qc = q.commit("c");
    Binder qb(q.repository);
    ASSERT_TRUE(qb.add({qc.id, "a.dwg", "", "S-1", "", ""}).ok);
    EXPECT_TRUE(pinActiveDrawing(q.repository, qb, q.root() / "b.dwg").ok);
    EXPECT_EQ(qb.sheets[1].number, "S-2");
}

TEST(PinAll, AllOrNothingOnDamageLimitsAndRecovery) {
    Project p;
    for (const char* name : {"a.dwg", "b.dwg", "c.dwg"}) p.file(name, name);
    const Commit c = p.commit("c");
    Binder binder(p.repository);
    ASSERT_TRUE(binder.reloadDraft().ok);
    // Each file's content is its own name, so hashing the name finds its blob. The damaged file is
    // the middle one: a.dwg before it is intact, yet it must not stay in the binder after the
    // failure.
    fs::remove(p.repository.objectPath(sha256("b.dwg")));
    EXPECT_EQ(pinAllCommittedDrawings(p.repository, binder).message, "Invalid drawing in batch: b.dwg");
    EXPECT_TRUE(binder.sheets.empty());
    writeFile(p.repository.objectPath(sha256("b.dwg")), "b.dwg");

    // One extra newline at the end is enough to make the record fail verification. Writing the
    // serialized commit afterwards restores it for the steps below.
    writeFile(p.record(c.id), readFile(p.record(c.id)) + "\n");
    EXPECT_EQ(pinAllCommittedDrawings(p.repository, binder).message, "HEAD commit cannot be verified");
    writeFile(p.record(c.id), serialize(c));

    ASSERT_TRUE(binder.add({c.id, "a.dwg", "", "S-1", "", ""}).ok);
    // The draft is cut down to its header line. The failed reload is remembered by the binder, so
    // later pins are refused with that same reason, although commit and drawings are intact.
    writeFile(p.repository.data() / "binder-draft.ogd", "OGBINDER_DRAFT1\n");
    EXPECT_FALSE(binder.reloadDraft().ok);
    EXPECT_EQ(pinAllCommittedDrawings(p.repository, binder).message,
              "Binder draft requires recovery: Draft checksum or pinned snapshot invalid");
    EXPECT_EQ(pinActiveDrawing(p.repository, binder, p.root() / "b.dwg").message,
              "Binder draft is corrupted: Draft checksum or pinned snapshot invalid; use GITBINDER CLEAR to reset it");
}

TEST(PinAll, SheetLimit) {
    Project p;
    for (int i = 0; i < 1025; ++i) p.file("s/" + std::to_string(i) + ".dwg", std::to_string(i));
    const Commit c = p.commit("c");
    Binder binder(p.repository);
    std::vector<Sheet> batch;
    // Takes the first 1023 of the 1025 files. The "N" numbers keep clear of the automatic "S-"
    // ones, so the refusal below is about the number of sheets and not a clash of numbers.
    for (const TrackedFile& f : c.files)
        if (batch.size() < 1023) batch.push_back({c.id, f.path, "", "N" + std::to_string(batch.size()), "", ""});
    ASSERT_TRUE(binder.addMany(batch).ok);
    EXPECT_EQ(pinAllCommittedDrawings(p.repository, binder).message, "Binder sheet limit exceeded");
    // Two drawings were left and would have brought the binder to 1025 sheets. Neither was added,
    // so the batch is refused as a whole and not filled up to the limit.
    EXPECT_EQ(binder.sheets.size(), 1023u);
}

}  // namespace
}  // namespace ov::orvagit::test
