// Sealed binder deliveries (seal, read, list, load) and their export into a new folder.

#include "versions_test_support.h"

namespace ov::orvagit::test {
namespace {

// A project with one commit of three files and a binder on its repository, the start of every test
// here. Each file holds "content of " followed by its own path, so a test can work out a file's
// digest from the path alone and with it find the stored object to remove. The reload in the
// constructor must succeed before a test touches the draft.
struct Bound : Project {
    Commit head;
    Binder binder{repository};

    Bound() {
        for (const char* name : {"plans/a.ovbin", "b.dwg", "c.dxf"}) file(name, std::string("content of ") + name);
        head = commit("drawings");
        EXPECT_TRUE(binder.reloadDraft().ok);
    }
    // Pins a path to the one commit of the fixture. Layout and scale stay empty, so a delivery
    // file carries "-" for both.
    Sheet sheet(const std::string& path, const std::string& number, const std::string& title = "T") const {
        return Sheet{head.id, path, "", number, title, ""};
    }
    fs::path deliveryFile(const std::string& id) const { return repository.data() / "deliveries" / (id + ".binder"); }
};

// Hex keeps blanks, quotes and line feeds in a text from splitting a line whose values are parted
// by single blanks: "Set" becomes 536574. An empty text would leave no value at all, so it is
// written as "-", which no hex text can be mistaken for.
std::string field(const std::string& s) { return s.empty() ? "-" : hexEncode(s); }

// A delivery file written here, independently of the system's writer: returns its id.
std::string handWritten(const Bound& b, std::uint64_t when, const std::string& revision, const std::string& title,
                        const std::vector<Sheet>& sheets) {
    // Builds the whole file around a given id. It is called twice, so the text that is hashed and
    // the text that is written differ in the id line alone.
    const auto text = [&](const std::string& id) {
        std::string t = "OGBINDER1\nid " + id + "\nrevision " + field(revision) + "\ntitle " + field(title) +
                        "\nwhen " + std::to_string(when) + "\n";
        for (const Sheet& s : sheets)
            t += "sheet " + s.commit + " " + field(s.path) + " " + field(s.layout) + " " + field(s.number) + " " +
                 field(s.title) + " " + field(s.scale) + "\n";
        return t;
    };
    // A file cannot contain its own digest, so the id is the digest of the text with 64 zeros in
    // the id's place. The real id then takes the same 64 characters.
    const std::string id = sha256(text(std::string(64, '0')));
    writeFile(b.deliveryFile(id), text(id));
    return id;
}

TEST(Deliveries, SealWritesAWriteOnceFileNamedByItsDigest) {
    Bound b;
    ASSERT_TRUE(
        b.binder.addMany({b.sheet("plans/a.ovbin", "A-1", "Plan \"north\"\n\xed\x95\x9c"), b.sheet("b.dwg", "A-2")})
            .ok);
    Delivery d;
    // 500 and 100 bytes are the longest title and revision that seal accepts; one more of either
    // is refused below.
    ASSERT_TRUE(b.binder.seal(std::string(500, 't'), std::string(100, 'r'), &d).ok);
    EXPECT_EQ(b.binder.sheets.size(), 2u);  // the caller clears the draft
    const std::string text = readFile(b.deliveryFile(d.id));
    std::string blanked = text;
    // Undoes the filling in of the id. The first "id " stands at offset 10, after "OGBINDER1" and
    // its line feed, so the 64 digits to blank start at offset 13.
    blanked.replace(blanked.find("id ") + 3, 64, std::string(64, '0'));
    EXPECT_EQ(sha256(blanked), d.id);
    EXPECT_EQ(text.substr(0, 13), "OGBINDER1\nid ");
    const std::optional<Delivery> back = b.binder.read(d.id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sheets[0].title, "Plan \"north\"\n\xed\x95\x9c");
    EXPECT_EQ(back->title, std::string(500, 't'));
    EXPECT_EQ(back->when, d.when);

    const std::string refusal = "Title, revision and at least one pinned sheet required";
    EXPECT_EQ(b.binder.seal(std::string(501, 't'), "r", nullptr).message, refusal);
    EXPECT_EQ(b.binder.seal("t", std::string(101, 'r'), nullptr).message, refusal);
    EXPECT_EQ(b.binder.seal("", "r", nullptr).message, refusal);
    EXPECT_EQ(b.binder.seal("t", "", nullptr).message, refusal);
    // A fresh binder whose draft was never reloaded holds no sheets, so a good title and revision
    // are refused for that reason alone.
    Binder empty(b.repository);
    EXPECT_EQ(empty.seal("t", "r", nullptr).message, refusal);

    ASSERT_TRUE(b.binder.add(b.sheet("c.dxf", "A-3")).ok);
    // The object goes after the sheet was added, so it is seal that has to notice. The two earlier
    // sheets are still in the draft and still sound, hence the message names A-3.
    fs::remove(b.repository.objectPath(sha256("content of c.dxf")));
    EXPECT_EQ(b.binder.seal("t", "r", nullptr).message, "Unverifiable sheet: A-3");
    // Only the first seal produced a delivery; none of the refused ones shows up in the list.
    EXPECT_EQ(b.binder.deliveries().size(), 1u);
}

TEST(Deliveries, ReadRefusesEveryAlteredOrMalformedFile) {
    Bound b;
    const std::vector<Sheet> sheets{b.sheet("b.dwg", "1")};
    // Seal refuses an empty revision, so a delivery without one has to be written by hand to show
    // that read accepts it.
    const std::string id = handWritten(b, 1000, "", "Set", sheets);
    const std::optional<Delivery> d = b.binder.read(id);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->revision, "");  // "-" reads back as the empty text
    const std::string good = readFile(b.deliveryFile(id));

    writeFile(b.deliveryFile(id), good.substr(0, good.size() - 1));
    EXPECT_TRUE(b.binder.read(id)) << "the final line feed may be lost";

    // Replaces the first match only. The text looked for must occur in the file, because replace
    // throws at npos. The id inside the text and in the file name stays that of the unaltered
    // delivery.
    const auto changed = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // The first two cases keep the format intact and change one digit, 536574 to 536174 and 1000
    // to 1001, so only the digest can give them away. The others also break the layout: a sheet
    // line, for instance, has exactly six values after its key, and a trailing " -" makes a
    // seventh.
    const std::pair<const char*, std::string> refused[] = {
        {"title digit", changed("title " + hexEncode("Set"), "title " + hexEncode("Sat"))},
        {"when", changed("when 1000", "when 1001")},
        {"extra line feed", good + "\n"},
        {"blank line", changed("\nwhen", "\n\nwhen")},
        {"seventh value", good.substr(0, good.size() - 1) + " -\n"},
        {"no sheet", good.substr(0, good.find("sheet "))},
        {"tab for a blank", changed("when 1000", "when\t1000")},
        {"surplus word", changed("when 1000", "when 1000 x")},
        {"other key", changed("\nwhen", "\nnote x\nwhen")},
    };
    for (const auto& [name, text] : refused) {
        writeFile(b.deliveryFile(id), text);
        EXPECT_FALSE(b.binder.read(id)) << name;
        EXPECT_TRUE(b.binder.deliveries().empty()) << name;
    }
    // With the good text back in place, the refusals that follow come from the requested id: upper
    // case, 63 digits and 65 digits.
    writeFile(b.deliveryFile(id), good);
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& bad : {upper, id.substr(1), id + "0"}) EXPECT_FALSE(b.binder.read(bad)) << bad;

    // A file under another delivery's name.
    const std::string other(64, '7');
    // The content is a valid delivery, but the id inside it is not the one in the file name.
    writeFile(b.deliveryFile(other), good);
    EXPECT_FALSE(b.binder.read(other));
    fs::remove(b.deliveryFile(other));

    // Pinned snapshots must still verify.
    fs::remove(b.repository.objectPath(sha256("content of b.dwg")));
    EXPECT_FALSE(b.binder.read(id));
}

TEST(Deliveries, ListingNewestFirstSkippingLinksAndStrangeNames) {
    Bound b;
    const std::vector<Sheet> sheets{b.sheet("b.dwg", "1")};
    // Written in the order 1000, 3000, 2000, 2000, so neither the order of writing nor its reverse
    // passes for newest first.
    const std::string a = handWritten(b, 1000, "A", "t", sheets);
    const std::string c = handWritten(b, 3000, "C", "t", sheets);
    const std::string m = handWritten(b, 2000, "B", "t", sheets);
    // Same time as the one before, but the other revision gives it a digest and file of its own.
    const std::string twin = handWritten(b, 2000, "B2", "t", sheets);
    const fs::path folder = b.repository.data() / "deliveries";
    // A valid delivery reached through a link under its own name, an upper-case named copy and another
    // extension are not listed.
    fs::rename(folder / (a + ".binder"), b.root() / "moved.binder");
    fs::create_symlink(b.root() / "moved.binder", folder / (a + ".binder"));
    std::string upper = c;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    fs::copy_file(folder / (c + ".binder"), folder / (upper + ".binder"));
    fs::copy_file(folder / (c + ".binder"), folder / (c + ".txt"));
    std::vector<Delivery> list = b.binder.deliveries();
    // What remains is c and the two of time 2000. These two tie, so the test accepts them in
    // either order.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, c);
    EXPECT_EQ(list[1].when, 2000u);
    EXPECT_EQ(list[2].when, 2000u);
    EXPECT_TRUE((list[1].id == m && list[2].id == twin) || (list[1].id == twin && list[2].id == m));

    // Removes the link, not the file it points to, which then moves back under its own name and is
    // listed as the oldest.
    fs::remove(folder / (a + ".binder"));
    fs::rename(b.root() / "moved.binder", folder / (a + ".binder"));
    list = b.binder.deliveries();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3].revision, "A");
}

TEST(Deliveries, LoadOnlyIntoAnEmptyHealthyDraft) {
    Bound b;
    // The sheets are pinned in the order "2", "1", so finding c.dxf first after the load shows
    // that the delivery's order is kept and not sorted by number.
    const std::string id = handWritten(b, 5, "R", "T", {b.sheet("c.dxf", "2"), b.sheet("b.dwg", "1")});
    ASSERT_TRUE(b.binder.add(b.sheet("plans/a.ovbin", "9")).ok);
    const std::string sealed = readFile(b.deliveryFile(id));
    EXPECT_EQ(b.binder.load(id).message, "Binder draft is not empty; seal or explicitly CLEAR it before LOAD");
    ASSERT_TRUE(b.binder.clear().ok);
    EXPECT_EQ(b.binder.load(std::string(64, '1')).message, "Invalid or corrupted Binder delivery");
    ASSERT_TRUE(b.binder.load(id).ok);
    ASSERT_EQ(b.binder.sheets.size(), 2u);
    EXPECT_EQ(b.binder.sheets[0].path, "c.dxf");
    EXPECT_EQ(readFile(b.deliveryFile(id)), sealed);
    // A second binder sees only what is on disk, so this shows that load saved the draft as well
    // as filling it in memory.
    Binder reread(b.repository);
    ASSERT_TRUE(reread.reloadDraft().ok);
    EXPECT_EQ(reread.sheets.size(), 2u);

    ASSERT_TRUE(b.binder.clear().ok);
    // The draft is empty again, so the recovery message is all that stands in the way of the load.
    b.binder.recoveryMessage = "x";
    EXPECT_EQ(b.binder.load(id).message, "Binder draft requires recovery before loading another delivery");
}

// The CSV a spreadsheet or Python reads back: the fields of every row, by Python's csv module.
std::vector<std::vector<std::string>> csvRows(const fs::path& file) {
    // Fields are joined by 0x1f and rows ended by 0x1e, because the titles themselves contain
    // commas, quotes and tabs. The empty newline argument leaves line breaks to the csv module.
    const Run run = runProgram({"python3", "-c",
                                "import csv,sys\n"
                                "for r in csv.reader(open(sys.argv[1], newline='')):\n"
                                "    sys.stdout.write('\\x1f'.join(r) + '\\x1e')\n",
                                file.string()});
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < run.out.size()) {
        const std::size_t end = run.out.find('\x1e', at);
        std::vector<std::string> row;
        std::size_t f = at;
        for (;;) {
            const std::size_t sep = run.out.find('\x1f', f);
            // A separator beyond the end of this row belongs to a later one, so the rest up to the
            // end is the last field. An empty field comes out as an empty string and still counts.
            if (sep == std::string::npos || sep > end) {
                row.push_back(run.out.substr(f, end - f));
                break;
            }
            row.push_back(run.out.substr(f, sep - f));
            f = sep + 1;
        }
        rows.push_back(row);
        at = end + 1;
    }
    return rows;
}

TEST(DeliveryExport, FolderWithSnapshotsSheetListAndReadme) {
    Bound b;
    // Number and title both start with "=", which a spreadsheet would take for a formula. The
    // export must put an apostrophe before each.
    Sheet formula = b.sheet("plans/a.ovbin", "=SUM(A1)", "=cmd|' /C calc'!A0");
    formula.layout = "";
    formula.scale = "1:50";
    ASSERT_TRUE(
        b.binder
            .addMany({formula, b.sheet("b.dwg", "-2", "\tTabbed \"quoted\"\nline"), b.sheet("c.dxf", "3", "a=b, c")})
            .ok);
    Delivery d;
    ASSERT_TRUE(b.binder.seal("Issue A", "A", &d).ok);
    TempDir out;
    ASSERT_TRUE(b.binder.exportDelivery(d.id, out / "set-A").ok);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out / "set-A")) names.push_back(e.path().filename().native());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BINDER_SHEETS.csv", "README_BINDER.txt", "snapshots"}));
    // Nothing but the new folder stands in the target's parent, so no working folder is left
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
    // One folder for the one commit all three sheets pin; every tracked file of it, byte for byte.
    EXPECT_EQ(std::distance(fs::directory_iterator(out / "set-A/snapshots"), fs::directory_iterator()), 1);
    for (const TrackedFile& f : b.head.files)
        EXPECT_EQ(systemSha256(out / "set-A/snapshots" / b.head.id / f.path), f.sha256) << f.path;

    const std::string csv = readFile(out / "set-A/BINDER_SHEETS.csv");
    const std::string aHash = sha256("content of plans/a.ovbin");
    // The inner find ends the header and the outer one ends the first row, so the comparison
    // covers exactly these two lines.
    EXPECT_EQ(csv.substr(0, csv.find('\n', csv.find('\n') + 1) + 1),
              "Order,Sheet number,Title,Layout,Scale,Snapshot file,Commit ID,File SHA256\n"
              "1,\"'=SUM(A1)\",\"'=cmd|' /C calc'!A0\",\"\",\"1:50\",\"snapshots/" +
                  b.head.id + "/plans/a.ovbin\",\"" + b.head.id + "\",\"" + aHash + "\"\n");
    const std::vector<std::vector<std::string>> rows = csvRows(out / "set-A/BINDER_SHEETS.csv");
    // A header and three sheets. The line feed in the second title is exported as a blank and so
    // does not start another row.
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) EXPECT_EQ(row.size(), 8u);
    // A leading "-" and a leading tab get the apostrophe too, not only "=".
    EXPECT_EQ(rows[2][1], "'-2");
    EXPECT_EQ(rows[2][2], "'\tTabbed \"quoted\" line");
    EXPECT_EQ(rows[3][2], "a=b, c");  // an equals sign further on needs no guard
    EXPECT_EQ(rows[3][7], sha256("content of c.dxf"));

    const std::string readme = readFile(out / "set-A/README_BINDER.txt");
    EXPECT_EQ(readme, "OrvaGit Drawing Binder export\nDelivery ID: " + d.id +
                          "\nRevision: A\nTitle: Issue A\nSheets: 3\n\n"
                          "BINDER_SHEETS.csv provides the ordered drawing list and file checksums.\n"
                          "snapshots/<commit-id>/ preserves the complete tracked project snapshot,\n"
                          "including project-relative DWG XREF dependencies when they were committed.\n"
                          "External/untracked references must be resolved separately.\n"
                          "Files are native CAD originals, NOT plotted PDFs, merged drawings or XREF BIND.\n");
}

TEST(DeliveryExport, RefusalsLeaveNothingBehind) {
    Bound b;
    ASSERT_TRUE(b.binder.add(b.sheet("b.dwg", "1")).ok);
    Delivery d;
    ASSERT_TRUE(b.binder.seal("t", "r", &d).ok);
    TempDir out;
    fs::create_directory(out / "empty");
    writeFile(out / "file", "x");
    // The link's target does not exist, and a check that follows links would call the name free.
    // The export has to look at the link itself.
    fs::create_symlink(out / "nowhere", out / "dangling");
    const std::string absolute = "Export requires an absolute path to a NEW destination folder";
    const std::string exists = "Export destination already exists or cannot be inspected";
    // A trailing slash, "." or ".." leaves no new folder name at the end of the path and gets the
    // same message as a relative path. In "file/set" the parent exists but is a file, which counts
    // as a missing folder.
    const std::pair<fs::path, std::string> refused[] = {
        {"relative/set", absolute},
        {out / "set/", absolute},
        {out / "set/.", absolute},
        {out / "set/..", absolute},
        {out / "empty", exists},
        {out / "file", exists},
        {out / "dangling", exists},
        {out / "missing/set", "Export parent folder is missing"},
        {out / "file/set", "Export parent folder is missing"},
        {b.root() / "exports", "Export must not overlap the live project"},
    };
    for (const auto& [target, message] : refused)
        EXPECT_EQ(b.binder.exportDelivery(d.id, target).message, message) << target;
    EXPECT_EQ(b.binder.exportDelivery(std::string(64, '2'), out / "x").message,
              "Binder delivery is missing or failed integrity checks");
    // The delivery file itself is unchanged, but its pinned snapshot no longer verifies, so the
    // message is the same as for an unknown id.
    fs::remove(b.repository.objectPath(sha256("content of b.dwg")));
    EXPECT_EQ(b.binder.exportDelivery(d.id, out / "x").message,
              "Binder delivery is missing or failed integrity checks");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out.path())) names.push_back(e.path().filename().native());
    std::sort(names.begin(), names.end());
    // Only the three entries made at the start remain: neither "set" nor "x" was created, not even
    // in part.
    EXPECT_EQ(names, (std::vector<std::string>{"dangling", "empty", "file"}));
    EXPECT_FALSE(fs::exists(b.root() / "exports"));
}

}  // namespace
}  // namespace ov::orvagit::test
