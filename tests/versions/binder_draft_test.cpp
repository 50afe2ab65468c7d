// The binder draft: its file, edits, limits, the write lock, other sessions and the recovery state.

#include "versions_test_support.h"

namespace ov::orvagit::test {
namespace {

// Drives a binder against a real repository and checks three things after each step: the returned
// message, the sheets in memory and the draft file on disk. Every test starts from a project with
// committed drawings, edits through the binder or writes the draft file directly, then reloads.
// Further binders on the same repository play a reopened program or a second session, since they
// share nothing with the first except that file. A binder has to reload before it edits, because
// an edit is refused when the file differs from what the binder last saw.
struct Drafting : Project {
    Commit head;
    Binder binder{repository};

    // Each drawing's content is its own path, so its stored object can later be found as the
    // sha256 of that name. The reload succeeds although no draft file exists yet.
    Drafting() {
        for (const char* name : {"plans/a.ovbin", "b.dwg", "c.dxf", "d.dwg", "e.dwg"}) file(name, name);
        head = commit("drawings");
        EXPECT_TRUE(binder.reloadDraft().ok);
    }
    // Layout and scale stay empty, which the binder accepts; only the path and number have to
    // differ between sheets.
    Sheet sheet(const std::string& path, const std::string& number, const std::string& title = "T") const {
        return Sheet{head.id, path, "", number, title, ""};
    }
    fs::path draft() const { return repository.data() / "binder-draft.ogd"; }
};

std::vector<std::string> numbers(const Binder& b) {
    std::vector<std::string> out;
    for (const Sheet& s : b.sheets) out.push_back(s.number);
    return out;
}

TEST(BinderDraft, FileFormatDigestAndHexFields) {
    Drafting d;
    EXPECT_TRUE(d.binder.sheets.empty());
    EXPECT_FALSE(d.binder.draftDigest);
    ASSERT_TRUE(d.binder.add({d.head.id, "plans/a.ovbin", "", "A-1", "Ground floor\nwest \xed\x95\x9c", "1:50"}).ok);
    const std::string text = readFile(d.draft());
    // Fields are separated by spaces and sheets by line feeds, so free text is written in hex: the
    // line feed and spaces in this title cannot split the record. The commit id stands as it is,
    // and an empty layout becomes "-" so that the field count stays the same.
    const std::string body = "OGBINDER_DRAFT1\nsheet " + d.head.id + " " + hexEncode("plans/a.ovbin") + " - " +
                             hexEncode("A-1") + " " + hexEncode("Ground floor\nwest \xed\x95\x9c") + " " +
                             hexEncode("1:50") + "\n";
    // The checksum covers the body up to and including the line feed before the checksum line.
    EXPECT_EQ(text, body + "checksum " + sha256(body) + "\n");
    // The digest is taken over the whole file, checksum line included, so it is not the value
    // written inside it.
    EXPECT_EQ(d.binder.draftDigest, sha256(text));

    ASSERT_TRUE(d.binder.add(d.sheet("b.dwg", "A-2")).ok);
    EXPECT_TRUE(d.binder.remove(1));
    // A new binder knows only what the file holds, so this shows that the add and the remove both
    // reached the disk.
    Binder fresh(d.repository);
    ASSERT_TRUE(fresh.reloadDraft().ok);
    ASSERT_EQ(fresh.sheets.size(), 1u);
    EXPECT_EQ(fresh.sheets[0].title, "Ground floor\nwest \xed\x95\x9c");
    EXPECT_EQ(fresh.sheets[0].layout, "");
    EXPECT_EQ(fresh.sheets[0].scale, "1:50");

    // Clearing writes an empty draft of two lines; it is not deleted.
    ASSERT_TRUE(d.binder.clear().ok);
    EXPECT_EQ(readFile(d.draft()), "OGBINDER_DRAFT1\nchecksum " + sha256("OGBINDER_DRAFT1\n") + "\n");

    // Without its final line feed the draft still reloads.
    std::string t = readFile(d.draft());
    writeFile(d.draft(), t.substr(0, t.size() - 1));
    EXPECT_TRUE(fresh.reloadDraft().ok);
}

TEST(BinderDraft, DamagedDraftEntersRecoveryUntilCleared) {
    Drafting d;
    ASSERT_TRUE(d.binder.add(d.sheet("b.dwg", "S-1")).ok);
    const std::string good = readFile(d.draft());
    // Index of the commit id's first digit, just past the six characters of "sheet ".
    const std::size_t sheetAt = good.find("sheet ") + 6;
    const std::string invalid = "Draft checksum or pinned snapshot invalid";
    // The first case stays valid hex, so only the checksum can expose it. The id takes 64 digits
    // and a space, so the path's hex starts at offset 65 and offset 70 is its sixth digit: 622e64
    // becomes 622e66, turning "b.dwg" into "b.fwg". The choice between '6' and '7' guarantees a
    // real change.
    const std::pair<const char*, std::string> damaged[] = {
        {"one hex digit",
         good.substr(0, sheetAt + 70) + (good[sheetAt + 70] == '6' ? '7' : '6') + good.substr(sheetAt + 71)},
        {"no checksum line", good.substr(0, good.find("checksum "))},
        {"empty line at the end", good + "\n"},
        {"third word on the checksum line", good.substr(0, good.size() - 1) + " x\n"},
        {"tab inside a sheet line",
         [&] {
             std::string t = good;
             t[sheetAt - 1] = '\t';
             return t;
         }()},
        {"unknown line", good.substr(0, good.find("checksum ")) + "note x\n" + good.substr(good.find("checksum "))},
    };
    for (const auto& [name, text] : damaged) {
        writeFile(d.draft(), text);
        // A new binder for each text keeps the recovery state of one case from hiding the result
        // of the next.
        Binder b(d.repository);
        EXPECT_EQ(b.reloadDraft().message, invalid) << name;
        EXPECT_EQ(b.recoveryMessage, invalid) << name;
    }
    // A wrong first line gets a message of its own, and an empty file counts as one.
    writeFile(d.draft(), "OGBINDER_DRAFT2\n");
    EXPECT_EQ(d.binder.reloadDraft().message, "Unsupported draft format");
    writeFile(d.draft(), "");
    EXPECT_EQ(d.binder.reloadDraft().message, "Unsupported draft format");

    writeFile(d.draft(), damaged[0].second);
    EXPECT_FALSE(d.binder.reloadDraft().ok);
    EXPECT_EQ(numbers(d.binder), std::vector<std::string>{"S-1"});  // earlier content kept
    EXPECT_EQ(d.binder.add(d.sheet("c.dxf", "S-2")).message,
              "Binder draft is corrupted: Draft checksum or pinned snapshot invalid; use GITBINDER CLEAR to reset it");
    // Index 0 exists, so it is the recovery state that refuses the removal.
    EXPECT_FALSE(d.binder.remove(0));
    EXPECT_EQ(d.binder.addMany({d.sheet("c.dxf", "S-2")}).message,
              "Binder draft requires recovery: Draft checksum or pinned snapshot invalid");
    // Clearing is the one edit accepted here during recovery; it replaces the damaged file, which
    // is why another binder can then reload.
    ASSERT_TRUE(d.binder.clear().ok);
    EXPECT_TRUE(d.binder.recoveryMessage.empty());
    EXPECT_TRUE(d.binder.sheets.empty());
    Binder again(d.repository);
    EXPECT_TRUE(again.reloadDraft().ok);
    EXPECT_TRUE(d.binder.add(d.sheet("c.dxf", "S-2")).ok);
}

TEST(BinderDraft, AddChecksInOrder) {
    Drafting d;
    const std::string upper = [&] {
        std::string s = d.head.id;
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }();
    // Each row has a single fault. The over-long texts are one character past their limit: 200 for
    // number and layout, 500 for title, 100 for scale. The last two rows are well formed and fail
    // only on lookup, which respects letter case in paths.
    const std::pair<Sheet, const char*> refused[] = {
        {{upper, "b.dwg", "", "1", "", ""}, "Invalid pinned drawing"},
        {{d.head.id.substr(1), "b.dwg", "", "1", "", ""}, "Invalid pinned drawing"},
        {{d.head.id, "/b.dwg", "", "1", "", ""}, "Invalid pinned drawing"},
        {{d.head.id, "../b.dwg", "", "1", "", ""}, "Invalid pinned drawing"},
        {{d.head.id, "b.dwg", "", "", "", ""}, "Invalid sheet metadata"},
        {{d.head.id, "b.dwg", "", std::string(201, 'n'), "", ""}, "Invalid sheet metadata"},
        {{d.head.id, "b.dwg", "", "1", std::string(501, 't'), ""}, "Invalid sheet metadata"},
        {{d.head.id, "b.dwg", std::string(201, 'l'), "1", "", ""}, "Invalid sheet metadata"},
        {{d.head.id, "b.dwg", "", "1", "", std::string(101, 's')}, "Invalid sheet metadata"},
        {{d.head.id, "B.dwg", "", "1", "", ""}, "Sheet's immutable drawing snapshot is unavailable"},
        {{std::string(64, 'a'), "b.dwg", "", "1", "", ""}, "Sheet's immutable drawing snapshot is unavailable"},
    };
    for (const auto& [sheet, message] : refused) EXPECT_EQ(d.binder.add(sheet).message, message) << sheet.path;
    EXPECT_FALSE(fs::exists(d.draft()));
    // Every text exactly at its limit is accepted.
    ASSERT_TRUE(d.binder
                    .add({d.head.id, "b.dwg", std::string(200, 'l'), std::string(200, 'n'), std::string(500, 't'),
                          std::string(100, 's')})
                    .ok);
    ASSERT_TRUE(d.binder.add(d.sheet("c.dxf", "A-1", "")).ok);
    EXPECT_TRUE(d.binder.add(d.sheet("d.dwg", "a-1")).ok);  // numbers differ by letter case
    // The number is new and the path is not; the next line has it the other way round, so each
    // rule is seen alone.
    EXPECT_EQ(d.binder.add(d.sheet("c.dxf", "Z")).message, "Sheet already pinned in Binder");
    EXPECT_EQ(d.binder.add(d.sheet("e.dwg", "A-1")).message, "Binder sheet number already in use");

    // A later commit of the same path is still the same drawing.
    d.file("c.dxf", "new");
    const Commit later = d.commit("later");
    EXPECT_EQ(d.binder.add({later.id, "c.dxf", "", "Q", "", ""}).message, "Sheet already pinned in Binder");

    // Once its stored object is gone, a drawing cannot be added and a draft pinning it no longer reloads.
    fs::remove(d.repository.objectPath(sha256("e.dwg")));
    EXPECT_EQ(d.binder.add(d.sheet("e.dwg", "E")).message, "Sheet's immutable drawing snapshot is unavailable");
    // This drawing was pinned above as "a-1". The draft's text and checksum are untouched, so the
    // reload fails on the missing object alone.
    fs::remove(d.repository.objectPath(sha256("d.dwg")));
    EXPECT_EQ(d.binder.reloadDraft().message, "Draft checksum or pinned snapshot invalid");
}

TEST(BinderDraft, BatchAddsAllOrNothing) {
    Drafting d;
    ASSERT_TRUE(d.binder.add(d.sheet("b.dwg", "S-1")).ok);
    EXPECT_EQ(d.binder.addMany({}).message, "No new drawings to pin");
    // The clash is between two sheets of the batch itself; in the next batch it is with a path
    // already in the binder.
    EXPECT_EQ(d.binder.addMany({d.sheet("c.dxf", "S-2"), d.sheet("d.dwg", "S-3"), d.sheet("e.dwg", "S-2")}).message,
              "Duplicate Binder sheet path or number");
    EXPECT_EQ(d.binder.addMany({d.sheet("c.dxf", "S-2"), d.sheet("b.dwg", "S-3")}).message,
              "Duplicate Binder sheet path or number");
    EXPECT_EQ(d.binder.addMany({d.sheet("c.dxf", "S-2"), d.sheet("x.dwg", "S-3")}).message,
              "Invalid drawing in batch: x.dwg");
    // Every refused batch began with a valid sheet, so adding sheet by sheet would have left S-2
    // behind.
    EXPECT_EQ(numbers(d.binder), std::vector<std::string>{"S-1"});
    ASSERT_TRUE(d.binder.addMany({d.sheet("c.dxf", "S-2"), d.sheet("d.dwg", "S-3")}).ok);
    EXPECT_EQ(numbers(d.binder), (std::vector<std::string>{"S-1", "S-2", "S-3"}));
}

TEST(BinderDraft, RemoveAndReorder) {
    Drafting d;
    ASSERT_TRUE(
        d.binder.addMany({d.sheet("b.dwg", "A"), d.sheet("c.dxf", "B"), d.sheet("d.dwg", "C"), d.sheet("e.dwg", "D")})
            .ok);
    const auto order = [&] {
        std::string s;
        for (const Sheet& x : d.binder.sheets) s += x.number;
        return s;
    };
    // The second index is the place in the finished list: A leaves ABCD, giving BCD, and goes in
    // at 2, giving BCAD.
    EXPECT_TRUE(d.binder.reorder(0, 2));
    EXPECT_EQ(order(), "BCAD");
    EXPECT_TRUE(d.binder.reorder(3, 0));
    EXPECT_EQ(order(), "DBCA");
    EXPECT_TRUE(d.binder.reorder(1, 1));
    EXPECT_EQ(order(), "DBCA");
    const std::string before = readFile(d.draft());
    // With four sheets the last index is 3, so 4 is just out of range for both calls, and neither
    // may touch the file.
    EXPECT_FALSE(d.binder.reorder(0, 4));
    EXPECT_FALSE(d.binder.remove(4));
    EXPECT_EQ(readFile(d.draft()), before);
    EXPECT_TRUE(d.binder.remove(3));
    EXPECT_EQ(order(), "DBC");
    Binder fresh(d.repository);
    ASSERT_TRUE(fresh.reloadDraft().ok);
    EXPECT_EQ(numbers(fresh), (std::vector<std::string>{"D", "B", "C"}));
}

TEST(BinderDraft, StaleLockAndOtherSessions) {
    Drafting d;
    ASSERT_TRUE(d.binder.add(d.sheet("b.dwg", "S-1")).ok);
    const std::string lockMessage = "Another Binder draft update is active; retry or inspect a stale lock";
    // The lock is a directory beside the draft; making it by hand looks like another session in
    // the middle of a write.
    fs::create_directory(d.repository.data() / "binder-draft.lock");
    EXPECT_EQ(d.binder.add(d.sheet("c.dxf", "S-2")).message, lockMessage);
    EXPECT_EQ(d.binder.recoveryMessage, lockMessage);
    // Clearing gets past a damaged draft but not past a held lock.
    EXPECT_EQ(d.binder.clear().message, lockMessage);
    fs::remove(d.repository.data() / "binder-draft.lock");
    EXPECT_TRUE(d.binder.clear().ok);
    EXPECT_FALSE(fs::exists(d.repository.data() / "binder-draft.lock"));

    const std::string other = "Binder draft was changed in another session; reopen the repository before editing";
    Binder second(d.repository);
    ASSERT_TRUE(second.reloadDraft().ok);
    ASSERT_TRUE(d.binder.add(d.sheet("b.dwg", "S-1")).ok);
    // Path and number are both free, so the refusal comes only from the file having changed since
    // this binder's reload.
    EXPECT_EQ(second.add(d.sheet("c.dxf", "S-2")).message, other);
    ASSERT_TRUE(second.reloadDraft().ok);
    EXPECT_EQ(numbers(second), std::vector<std::string>{"S-1"});
    EXPECT_TRUE(second.add(d.sheet("c.dxf", "S-2")).ok);

    // The file deleted behind a binder that wrote it; a binder that saw no file meeting one.
    Binder third(d.repository);
    ASSERT_TRUE(third.reloadDraft().ok);
    fs::remove(d.draft());
    EXPECT_EQ(third.add(d.sheet("d.dwg", "S-3")).message, other);
    Binder fourth(d.repository), fifth(d.repository);
    ASSERT_TRUE(fourth.reloadDraft().ok);  // no file now
    ASSERT_TRUE(fifth.reloadDraft().ok);
    // Clearing writes an empty draft, and for the fourth binder that differs from the missing file
    // it saw, though both hold no sheets.
    ASSERT_TRUE(fifth.clear().ok);
    EXPECT_EQ(fourth.add(d.sheet("d.dwg", "S-3")).message, other);

    // A draft path that is a link is neither read nor replaced.
    fs::rename(d.draft(), d.root() / "elsewhere");
    fs::create_symlink(d.root() / "elsewhere", d.draft());
    EXPECT_EQ(fourth.reloadDraft().message, "Symlinked draft forbidden");
    EXPECT_EQ(fifth.clear().message, "Symlinked Binder draft forbidden");
}

TEST(BinderDraft, SheetLimitOf1024) {
    Project p;
    for (int i = 0; i < 1025; ++i) p.file("s/" + std::to_string(i) + ".dwg", std::to_string(i));
    const Commit head = p.commit("many");
    std::vector<Sheet> all;
    for (int i = 0; i < 1025; ++i)
        all.push_back({head.id, "s/" + std::to_string(i) + ".dwg", "", "N" + std::to_string(i), "", ""});
    // Writes the file directly with a correct checksum, so a draft over the limit can exist and
    // its sheet count is the only thing wrong with it.
    const auto writeDraft = [&](std::size_t n) {
        std::string body = Binder::draftBody(std::vector<Sheet>(all.begin(), all.begin() + static_cast<long>(n)));
        writeFile(p.repository.data() / "binder-draft.ogd", body + "checksum " + sha256(body) + "\n");
    };
    Binder binder(p.repository);
    writeDraft(1025);
    EXPECT_EQ(binder.reloadDraft().message, "Draft checksum or pinned snapshot invalid");
    writeDraft(1024);
    ASSERT_TRUE(binder.reloadDraft().ok);
    EXPECT_EQ(binder.add(all[1024]).message, "Binder sheet limit exceeded");
    writeDraft(1023);
    ASSERT_TRUE(binder.reloadDraft().ok);
    // 1023 and 2 make 1025, so the whole batch is refused; its first sheet stays free and fits
    // alone on the next line.
    EXPECT_EQ(binder.addMany({all[1023], all[1024]}).message, "Binder sheet limit exceeded");
    EXPECT_TRUE(binder.add(all[1023]).ok);
    EXPECT_EQ(binder.sheets.size(), 1024u);
}

TEST(ParseSheetIndex, OneBasedDecimalDigitsOnly) {
    EXPECT_EQ(parseSheetIndex("1"), 0u);
    EXPECT_EQ(parseSheetIndex("007"), 6u);
    // The largest 64-bit value still parses, to one less; the last entry below is one higher and
    // must be refused rather than wrap. "0" has no index before it.
    EXPECT_EQ(parseSheetIndex("18446744073709551615"), 18446744073709551614u);
    for (const char* bad : {"0", "", "+1", "-1", " 1", "1.0", "1x", "18446744073709551616"})
        EXPECT_FALSE(parseSheetIndex(bad)) << bad;
}

}  // namespace
}  // namespace ov::orvagit::test
