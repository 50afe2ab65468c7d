// Autosave: where the folder is, which files count as managed snapshots, the snapshot pass with its names
// and markers, the pruning pass and the loop's deadlines, all on a test clock.

#include "core/document/autosave.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>

#include "core/document/binary_format.h"
#include "test_support/env_override.h"
#include "test_support/staged_store.h"
#include "test_support/temp_dir.h"

namespace ov::autosave {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::steady_clock;
using std::chrono::system_clock;

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes missing parent folders and replaces earlier content, so a test can rewrite a marker in
// place or put a plain file where a folder is expected.
void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The names in a folder, sorted; empty when it is missing.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    // The error_code overloads report a missing folder through ec instead of throwing, so the loop
    // ends at once and the set stays empty.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        out.insert(it->path().filename().string());
    return out;
}

// Every regular file below the folder.
std::size_t fileCount(const fs::path& folder) {
    std::size_t n = 0;
    std::error_code ec;
    // Markers count as well as snapshots, so one snapshot adds two. The iterator does not descend
    // into linked folders, so a link's target is counted only where it lies below the folder
    // itself.
    for (fs::recursive_directory_iterator it(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) ++n;
    return n;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The folder key of a drawing with a path is its normalised path text. Pass an absolute path:
// fs::absolute is not applied here, unlike in the test of snapshot names.
std::string hashOf(const fs::path& p) { return documentFolderName(p.lexically_normal().native()); }

TEST(AutosaveRules, StorageRootFollowsTheEnvironment) {
    const std::string temp = fs::temp_directory_path().string();
    // An empty variable must count the same as an unset one: an empty XDG_STATE_HOME falls back to
    // HOME, and an empty HOME falls back to the temporary folder.
    const struct {
        std::optional<std::string> state, home;
        std::string root;
    } cases[] = {
        {"/s", "/home/u", "/s/orvaline/autobackup"},
        {"", "/home/u", "/home/u/.local/state/orvaline/autobackup"},
        {std::nullopt, "/home/u", "/home/u/.local/state/orvaline/autobackup"},
        {std::nullopt, "", temp + "/orvaline/autobackup"},
        {std::nullopt, std::nullopt, temp + "/orvaline/autobackup"},
    };
    for (const auto& c : cases) {
        // Both overrides live for one turn of the loop, so a case does not inherit the values of
        // the one before it.
        ov::testing::EnvOverride state("XDG_STATE_HOME", c.state);
        ov::testing::EnvOverride home("HOME", c.home);
        EXPECT_EQ(storageRoot(), fs::path(c.root)) << c.root;
    }
}

TEST(AutosaveRules, FolderNamesMarkerNamesAndMarkerText) {
    // Pins the hash itself. With another result, the pass would look for a drawing's earlier
    // snapshots in a different folder.
    EXPECT_EQ(documentFolderName("session_1765900000_3"), "899adca6607b073a");
    EXPECT_EQ(documentFolderName(""), "cbf29ce484222325");  // the offset basis, leading digits kept
    EXPECT_EQ(markerFor("/a/b.ovbin"), fs::path("/a/b.ovbin.ovauto"));
    EXPECT_EQ(markerFor("/a/b.c.ovbin"), fs::path("/a/b.c.ovbin.ovauto"));

    // Tabs, blank lines and leading spaces all separate fields, and the seconds may be negative.
    // The limits are exact: 18446744073709551615 is the largest size that fits in 64 bits and one
    // more is refused, as are seconds one above the signed maximum.
    const struct {
        const char* text;
        bool ok;
        std::int64_t seconds;
        std::uint64_t size;
    } cases[] = {
        {"OVAB1 1765899000 48213\n", true, 1765899000, 48213},
        {"  OVAB1\t-5\n\n7", true, -5, 7},
        {"OVAB1 0 18446744073709551615", true, 0, UINT64_MAX},
        {"OVAB1 0 18446744073709551616", false, 0, 0},
        {"OVAB1 9223372036854775808 1", false, 0, 0},
        {"ovab1 1 2\n", false, 0, 0},
        {"OVAB1 1\n", false, 0, 0},
        {"OVAB1 1 -2\n", false, 0, 0},
        {"OVAB1 1 2x\n", false, 0, 0},
        {"OVAB12 1 2\n", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        // The fields are compared just for accepted text; what a refusal leaves in them is not
        // part of the test.
        MarkerFields f;
        EXPECT_EQ(parseMarker(c.text, f), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(f.seconds, c.seconds) << c.text;
            EXPECT_EQ(f.size, c.size) << c.text;
        }
    }
}

TEST(AutosaveRules, ManagedBackupsLieInsideTheRootAndMatchTheirMarker) {
    ov::testing::TempDir dir{"orv-managed"};
    const fs::path root = dir / "root";
    // A snapshot of 1,234 bytes and its marker.
    auto snapshot = [&](const fs::path& p, const std::string& marker) {
        // The content is plain filler and no drawing, so isManagedBackup has to decide from the
        // place, the name, the marker and the size without loading anything.
        writeText(p, std::string(1234, 'x'));
        writeText(markerFor(p), marker);
        return p;
    };
    const std::string good = "OVAB1 1765899000 1234\n";
    const fs::path inside = snapshot(root / "k" / "a.ovbin", good);
    EXPECT_TRUE(isManagedBackup(inside, root));
    EXPECT_TRUE(isManagedBackup(root / "k" / ".." / "k" / "a.ovbin", root));  // leaves and comes back
    EXPECT_TRUE(isManagedBackup(inside, root / "."));
    EXPECT_FALSE(isManagedBackup(snapshot(root / ".." / "other" / "a.ovbin", good), root));
    EXPECT_FALSE(isManagedBackup(snapshot(dir / "copy" / "a.ovbin", good), root));  // a copy elsewhere
    EXPECT_FALSE(isManagedBackup(root, root));
    // The ending is matched with its case, so .OVBIN is refused although its marker is good. The
    // next three each spoil the marker: a size one byte off, a lower-case tag, and a missing size.
    EXPECT_FALSE(isManagedBackup(snapshot(root / "k" / "b.OVBIN", good), root));
    EXPECT_FALSE(isManagedBackup(snapshot(root / "k" / "c.ovbin", "OVAB1 1765899000 1235\n"), root));
    EXPECT_FALSE(isManagedBackup(snapshot(root / "k" / "d.ovbin", "ovab1 1765899000 1234\n"), root));
    EXPECT_FALSE(isManagedBackup(snapshot(root / "k" / "e.ovbin", "OVAB1 1765899000\n"), root));
    EXPECT_FALSE(isManagedBackup(root / "k" / "missing.ovbin", root));
    // Links: a snapshot that is a link to a drawing, a marker that is a link to a good marker.
    fs::create_symlink(inside, root / "k" / "f.ovbin");
    // The copied marker fits the 1,234 bytes the link leads to, so the link itself is the one
    // thing left to refuse.
    fs::copy_file(markerFor(inside), markerFor(root / "k" / "f.ovbin"));
    EXPECT_FALSE(isManagedBackup(root / "k" / "f.ovbin", root));
    writeText(root / "k" / "g.ovbin", std::string(1234, 'x'));
    // Here the snapshot is a regular file of the right size, and a marker read through the link
    // would match it.
    fs::create_symlink(markerFor(inside), markerFor(root / "k" / "g.ovbin"));
    EXPECT_FALSE(isManagedBackup(root / "k" / "g.ovbin", root));
    // A marker is one short line: anything longer, a pipe or a device is no marker, and none is waited for.
    const fs::path padded = snapshot(root / "k" / "h.ovbin", "OVAB1 1765899000 1234" + std::string(42, ' ') + "\n");
    EXPECT_TRUE(isManagedBackup(padded, root));  // 64 bytes
    writeText(markerFor(padded), "OVAB1 1765899000 1234" + std::string(43, ' ') + "\n");
    EXPECT_FALSE(isManagedBackup(padded, root));
    // The first line is valid by itself, so reading just that line would accept the marker. The 64
    // MiB behind it must lead to a refusal.
    writeText(markerFor(padded), "OVAB1 1765899000 1234\n" + std::string(64 << 20, ' '));
    EXPECT_FALSE(isManagedBackup(padded, root));
    MarkerFields fields;
    EXPECT_FALSE(readMarker(markerFor(padded), fields));
    fs::remove(markerFor(padded));
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
    // reader that waits would hang the test. /dev/zero below is the other trap, because it has no
    // end.
    ASSERT_EQ(::mkfifo(markerFor(padded).c_str(), 0600), 0);
    EXPECT_FALSE(readMarker(markerFor(padded), fields));
    EXPECT_FALSE(isManagedBackup(padded, root));
    EXPECT_FALSE(readMarker("/dev/zero", fields));
    // The size is read now: the snapshot grows, the marker no longer matches.
    std::ofstream(inside, std::ios::app) << "y";
    // The file now has 1,235 bytes against the recorded 1234.
    EXPECT_FALSE(isManagedBackup(inside, root));
}

// A drawing of the given lines, each from (i, 0) to (i + 1, 1).
Document lines(std::initializer_list<int> xs) {
    // Lists with a common start give drawings that contain each other, as {0} lies in {0, 1}. The
    // pruning tests build on this.
    Document d;
    for (const int x : xs) d.geometry.addLine({double(x), 0}, {double(x) + 1, 1}, d.currentEntityStyle());
    return d;
}

// An imported drawing with nothing in it.
std::shared_ptr<DwgSemanticStore> emptyImport() { return ov::testing::StagedDrawing().store(); }

TEST(AutosaveRules, ExactPersistenceIsSymmetricAndRefusesReferencedContent) {
    const Document two = lines({0, 1});
    Document sameTwo = lines({0, 1});
    Document three = lines({0, 1, 2});
    Document otherStyle = lines({0, 1});
    otherStyle.textHeight = two.textHeight * 2;  // a setting only the revision state carries
    Document imported = lines({0, 1});
    imported.semanticStore = emptyImport();
    Document referenced = lines({0, 1});
    referenced.xrefAssetId = 7;
    const struct {
        const Document& other;
        // The other document is held by reference, so the documents above must outlive this table.
        bool equal;
        const char* what;
    } cases[] = {
        {sameTwo, true, "the same lines"},       {three, false, "one line more"},
        {otherStyle, false, "another setting"},  {imported, false, "an imported drawing"},
        {referenced, false, "another asset id"},
    };
    // Each pair is compared in both orders, since a check that looks at one side alone would miss
    // an import or an asset id on the other.
    for (const auto& c : cases) {
        EXPECT_EQ(exactPersistedDocument(two, c.other), c.equal) << c.what;
        EXPECT_EQ(exactPersistedDocument(c.other, two), c.equal) << c.what;
    }
    // Even compared with itself an imported drawing is not equal, so a caller cannot take "same
    // object" as "exactly persisted".
    EXPECT_FALSE(exactPersistedDocument(imported, imported));
}

// A session over one live document, a manager on a test clock and the folders of one test.
class AutosaveManager : public ::testing::Test {
public:
    // The zone member has already set TZ when this runs, and tzset makes the C library read it
    // before a stamp is formatted. The session starts with one untitled, clean tab.
    void SetUp() override {
        ::tzset();
        ASSERT_TRUE(sessions.initialize(L"Untitled", {}, {}, &error)) << error;
    }
    void TearDown() override { ::tzset(); }

    // 15:30 on 16 December 2026, in UTC (the zone of these tests), plus some minutes.
    static system_clock::time_point at(int minutes = 0) {
        return system_clock::from_time_t(1797435000) + std::chrono::minutes(minutes);
    }
    // Fits 0 to 29 minutes: 2 gives 202612161532, but 30 would give a minute of 60. The manager's
    // names carry this same twelve-digit text.
    static std::string stamp(int minutes = 0) { return std::string("2026121615") + std::to_string(30 + minutes); }

    // Adds a line to the live document and commits it, which makes the active tab dirty. A failed
    // ASSERT here leaves this helper and not the calling test, which goes on.
    void edit(double x = 0) {
        document.geometry.addLine({x, 0}, {x + 1, 1}, document.currentEntityStyle());
        ASSERT_TRUE(sessions.commitIfChanged("LINE", &error)) << error;
    }
    // A new active tab of the given drawing, path and title.
    std::uint64_t openTab(Document d, const fs::path& path, const std::wstring& title = L"t") {
        // Zero is the failure value. EXPECT is used because ASSERT cannot leave a function that
        // returns a value.
        const std::uint64_t id = sessions.open(std::move(d), title, path, {}, {}, "Opened", &error);
        EXPECT_NE(id, 0u) << error;
        return id;
    }
    // The tab must be open, as the lookup result is dereferenced unchecked.
    DocumentTabRecord& record(std::uint64_t id) { return *sessions.tabs.record(id); }
    std::uint64_t activeId() const { return sessions.tabs.mruOrder.front(); }
    // A tab without a path is keyed by the session start and its id. The number must stay equal to
    // the wall-clock time given to the manager below.
    fs::path untitledFolder(std::uint64_t id) const {
        return root / documentFolderName("session_1765900000_" + std::to_string(id));
    }
    void pass(int minutes = 0) { manager.snapshotDirty(sessions, document, at(minutes)); }

    // The order of these members matters. The zone is set first, document must exist before the
    // controller that is bound to it, and root and start before the manager built from them.
    ov::testing::EnvOverride zone{"TZ", std::string("UTC")};
    ov::testing::TempDir dir{"orv-autosave"};
    // None of these three folders is created here, so a test can tell from their existence whether
    // a pass made them.
    const fs::path root = dir / "state" / "orvaline" / "autobackup";
    Document document;
    DocumentSessionController sessions{document};
    // The origin is arbitrary, as the deadlines are compared with it by difference.
    const steady_clock::time_point start{};
    Manager manager{root, start, system_clock::from_time_t(1765900000)};
    std::string error;
};

TEST_F(AutosaveManager, TheManagerStartsFromItsClocks) {
    EXPECT_EQ(manager.root, root);
    // The first passes come 20 and 60 minutes after the start, not at once.
    EXPECT_EQ(manager.nextSnapshotDue, start + seconds(1200));
    EXPECT_EQ(manager.nextPruneDue, start + seconds(3600));
    EXPECT_EQ(manager.sessionStartSeconds, 1765900000);
    EXPECT_TRUE(manager.snapshotSerials.empty());
    // Seconds are truncated toward zero, before the epoch too.
    const Manager early{root, start, system_clock::from_time_t(0) - std::chrono::milliseconds(1500)};
    // From -1.5 s truncation gives -1, where rounding down would give -2.
    EXPECT_EQ(early.sessionStartSeconds, -1);
}

TEST_F(AutosaveManager, CleanTabsGetNoSnapshot) {
    pass();
    edit();
    std::string label;
    ASSERT_TRUE(sessions.undo(&label, &error)) << error;  // back at the saved state
    pass(1);
    // A pass with nothing to save must not even create the storage folder.
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(manager.snapshotSerials.empty());
}

TEST_F(AutosaveManager, ADirtyTabGetsOneSnapshotPerStateWithItsMarker) {
    edit();
    const std::uint64_t id = activeId();
    pass();
    const fs::path folder = untitledFolder(id);
    const fs::path first = folder / ("Untitled_" + stamp() + ".ovbin");
    ASSERT_EQ(names(folder), (std::set<std::string>{first.filename().string(), markerFor(first).filename().string()}));
    // The marker holds the time of the pass, not that of the edit, and the real size of the file,
    // which ties it to this snapshot.
    EXPECT_EQ(readText(markerFor(first)), "OVAB1 1797435000 " + std::to_string(fs::file_size(first)) + "\n");
    EXPECT_TRUE(isManagedBackup(first, root));
    Document back;
    ASSERT_TRUE(BinaryFormat::load(back, first, &error)) << error;
    EXPECT_EQ(back.geometry.liveCount(), 1u);
    // Remembering the serial is what makes the next pass quiet: the tab is still dirty a minute
    // later, but this state is already written.
    EXPECT_EQ(manager.snapshotSerials.at(id), record(id).currentSerial);

    pass(1);  // nothing new
    EXPECT_EQ(names(folder).size(), 2u);
    edit(5);
    pass(2);
    const fs::path second = folder / ("Untitled_" + stamp(2) + ".ovbin");
    EXPECT_EQ(names(folder).size(), 4u);
    // The same Document is loaded a second time, so the count of 2 also shows that loading
    // replaces the earlier line instead of adding to it.
    ASSERT_TRUE(BinaryFormat::load(back, second, &error)) << error;
    EXPECT_EQ(back.geometry.liveCount(), 2u);
    EXPECT_EQ(readText(markerFor(second)), "OVAB1 1797435120 " + std::to_string(fs::file_size(second)) + "\n");
}

TEST_F(AutosaveManager, SnapshotNamesComeFromTheTitleOrThePath) {
    // The endings are matched with their case, so .DWG stays. A title with a known ending loses
    // its folders too, as in/folders/Site.pdf becomes Site, while a/b has none and keeps both
    // parts around an underscore. The cut at 100 counts code points, so 100 accented letters
    // remain as 200 bytes. Where there is a path, the title is not used.
    const struct {
        std::wstring title;
        fs::path path;
        std::string name;  // before "_<stamp>.ovbin"
    } cases[] = {
        {L"Site plan.dwg", {}, "Site plan"},
        {L"Site plan.DWG", {}, "Site plan.DWG"},
        {L"in/folders/Site.pdf", {}, "Site"},
        {L"a:b", {}, "a_b"},
        {L"a/b", {}, "a_b"},
        {L"tab\there", {}, "tab_here"},
        {L"q\"*<>?\\|!= \u00e9", {}, "q_______!= \u00e9"},
        {L"..", {}, "Untitled"},
        {L"", {}, "Untitled"},
        {L".dwg", {}, ".dwg"},
        {std::wstring(150, L'\u00e9'), {}, repeat("\u00e9", 100)},  // 100 code points of 150
        {L"ignored", "/srv/drawings/site.ovbin", "site"},
        {L"ignored", "/srv/drawings/imported.dxf", "imported"},
        {L"ignored", "relative/plan.dwg", "plan"},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager remembers no serials, so the same tab is due again in every case.
        Manager fresh{root, start, system_clock::from_time_t(1765900000)};
        DocumentTabRecord& r = record(activeId());
        r.title = c.title;
        r.path = c.path;
        // Moving the serial away from the saved one makes the tab dirty without an edit.
        r.currentSerial = r.savedSerial + 1000 + static_cast<std::uint64_t>(++serial);
        fresh.snapshotDirty(sessions, document, at());
        // A relative path is made absolute before hashing, so relative/plan.dwg has a folder that
        // depends on the working directory.
        const std::string key = c.path.empty() ? "session_1765900000_" + std::to_string(r.id)
                                               : fs::absolute(c.path).lexically_normal().native();
        const std::set<std::string> written = names(root / documentFolderName(key));
        // A wrong key would give an empty set here, because names returns nothing for a missing
        // folder.
        ASSERT_EQ(written.size(), 2u);
        // The snapshot sorts before its marker, whose name is the same text with .ovauto added.
        const std::string file = *written.begin();
        // The tail is 19 characters long: the underscore, twelve digits and the six of .ovbin.
        ASSERT_EQ(file.substr(file.size() - 19), "_" + stamp() + ".ovbin");
        EXPECT_EQ(file.substr(0, file.size() - 19), c.name);
        fs::remove_all(root);
    }
}

TEST_F(AutosaveManager, SharedPathsAndTakenNamesAreSkipped) {
    const fs::path drawing = dir / "d" / "site.ovbin";
    const std::uint64_t a = openTab(lines({0}), drawing);
    const std::uint64_t b = openTab(lines({0, 1}), drawing);
    // Serials are moved by hand, so the contents stay at one line for a and two for b, which tells
    // below whose drawing was written.
    record(a).currentSerial += 50;  // both dirty
    record(b).currentSerial += 50;
    pass();
    const fs::path folder = root / hashOf(drawing);
    const fs::path written = folder / ("site_" + stamp() + ".ovbin");
    ASSERT_TRUE(fs::exists(written));
    Document back;
    ASSERT_TRUE(BinaryFormat::load(back, written, &error)) << error;
    EXPECT_EQ(back.geometry.liveCount(), 1u);  // the first tab in tab order
    // The skipped tab must not be remembered, or its state would count as written and it would get
    // no snapshot later.
    EXPECT_TRUE(manager.snapshotSerials.count(a));
    EXPECT_FALSE(manager.snapshotSerials.count(b));

    // A stray file named like the next snapshot stays as it is and the tab waits.
    writeText(folder / ("site_" + stamp(1) + ".ovbin"), "stray");
    pass(1);
    EXPECT_EQ(readText(folder / ("site_" + stamp(1) + ".ovbin")), "stray");
    // A marker written beside the stray file could make a foreign file pass for a managed backup,
    // which the pruning pass may delete.
    EXPECT_FALSE(fs::exists(markerFor(folder / ("site_" + stamp(1) + ".ovbin"))));
    EXPECT_FALSE(manager.snapshotSerials.count(b));
    pass(2);  // a new minute, a free name
    EXPECT_TRUE(fs::exists(folder / ("site_" + stamp(2) + ".ovbin")));
    EXPECT_TRUE(manager.snapshotSerials.count(b));
}

TEST_F(AutosaveManager, InactiveTabsAreRebuiltFromTheirColdSnapshot) {
    edit();
    const std::uint64_t untitled = activeId();
    // The live document now holds the three new lines, so a snapshot of the untitled tab with one
    // line must come from its stored state.
    openTab(lines({4, 5, 6}), dir / "d" / "other.ovbin");  // the untitled tab is now a cold snapshot
    ASSERT_TRUE(record(untitled).hasColdSnapshot);
    pass();
    Document back;
    ASSERT_TRUE(BinaryFormat::load(back, untitledFolder(untitled) / ("Untitled_" + stamp() + ".ovbin"), &error))
        << error;
    EXPECT_EQ(back.geometry.liveCount(), 1u);

    // Without a cold snapshot a tab is skipped; its folder, made first, stays behind.
    const fs::path other = dir / "d" / "other.ovbin";
    const std::uint64_t otherId = sessions.tabs.records.back().id;
    // Opening a third tab makes the other one inactive, so its content can no longer be taken from
    // the live document.
    openTab(lines({8}), {});
    record(otherId).hasColdSnapshot = false;
    record(otherId).currentSerial += 7;
    pass(1);
    EXPECT_TRUE(fs::is_directory(root / hashOf(other)));
    EXPECT_TRUE(names(root / hashOf(other)).empty());
    // With no serial recorded the tab stays due for the next pass.
    EXPECT_FALSE(manager.snapshotSerials.count(otherId));
}

TEST_F(AutosaveManager, AnUnusableRootWritesNothingAndThrowsNothing) {
    // The parent folders are made, but root itself is a regular file, so no folder can be created
    // there or below it.
    writeText(root, "a file where the folder should be");
    edit();
    EXPECT_NO_THROW(pass());
    EXPECT_EQ(readText(root), "a file where the folder should be");
    EXPECT_TRUE(manager.snapshotSerials.empty());
}

// Hands a folder to another user (nobody); false when this process may not.
bool giveAway(const fs::path& p) { return ::chown(p.c_str(), 65534, 65534) == 0; }

TEST_F(AutosaveManager, FoldersAreMadePrivateAndUsedOnlyWhenOursAndNotALink) {
    edit();
    pass();
    const fs::path folder = untitledFolder(activeId());
    // The pass made all four levels, the outer ones included, so each must be open to its owner
    // and nobody else.
    for (const fs::path& p : {dir / "state", root.parent_path(), root, folder})
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;

    // The snapshot is due again at every case; none of them may write anything.
    const fs::path elsewhere = dir / "elsewhere";
    const struct {
        const char* what;
        std::function<bool()> arrange;  // false: this process cannot set the case up
    } cases[] = {
        {"the folder is a link to a folder of ours",
         [&] {
             // The target belongs to us and is writable, so the refusal has to come from the link
             // alone.
             fs::create_directories(elsewhere);
             fs::create_directories(root.parent_path());
             fs::create_directory_symlink(elsewhere, root);
             return true;
         }},
        {"the folder belongs to another user",
         [&] {
             fs::create_directories(root);
             // A process allowed to give the folder away can usually still write into it, so a
             // refusal has to come from comparing the owner.
             return giveAway(root);
         }},
        {"the folder above it belongs to another user",
         [&] {
             fs::create_directories(root);
             // The root stays ours here. Checking it alone would not be enough, since the owner of
             // the folder above could swap it for another.
             return giveAway(root.parent_path());
         }},
        {"the document folder belongs to another user",
         [&] {
             fs::create_directories(folder);
             return giveAway(folder);
         }},
        {"the document folder is a link",
         [&] {
             fs::create_directories(elsewhere);
             fs::create_directories(root);
             fs::create_directory_symlink(elsewhere, folder);
             return true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing a tree that holds a link deletes the link and not its target, so the target
        // folder is cleared separately.
        fs::remove_all(dir / "state");
        fs::remove_all(elsewhere);
        if (!c.arrange()) {
            ADD_FAILURE() << "cannot hand a folder to another user here";
            continue;
        }
        // Without this the state written by the first pass would count as done, and every case
        // would hold without testing a folder.
        manager.snapshotSerials.clear();
        pass(1);
        // Counted from the temporary folder and not from root, so a file written through a link
        // into elsewhere would be found as well.
        EXPECT_EQ(fileCount(dir.path()), 0u);
        EXPECT_TRUE(manager.snapshotSerials.empty());
    }
}

TEST_F(AutosaveManager, TheLoopPrunesThenSnapshotsWhenDueAndNeverCatchesUp) {
    edit();
    // A deadline is reached at its exact second: 1199 does nothing and 1200 writes. The next one
    // counts from the present turn, so 9000 gives 10200 and 12600 instead of working through the
    // missed ones. The count stays at 2 because the tab does not change after its first snapshot.
    const struct {
        int at;  // seconds on the test clock
        std::size_t files;
        int nextSnapshot, nextPrune;
    } turns[] = {
        {0, 0, 1200, 3600},       {1199, 0, 1200, 3600},   {1200, 2, 2400, 3600},
        {2399, 2, 2400, 3600},    {9000, 2, 10200, 12600},  // a long block: each pass once
        {10200, 2, 11400, 12600},
    };
    for (const auto& t : turns) {
        SCOPED_TRACE(t.at);
        // The wall clock moves along with the test clock, so a second snapshot would get a new
        // name and show up in the count.
        manager.runDue(sessions, document, start + seconds(t.at), at(t.at / 60));
        EXPECT_EQ(fileCount(root), t.files);
        EXPECT_EQ(manager.nextSnapshotDue, start + seconds(t.nextSnapshot));
        EXPECT_EQ(manager.nextPruneDue, start + seconds(t.nextPrune));
    }
}

// The pruning pass over a saved drawing "site.ovbin" whose tab is open and clean, and its snapshot folder.
class AutosavePrune : public AutosaveManager {
public:
    // A managed snapshot taken at the given seconds, in the drawing's folder unless another is named.
    fs::path snapshot(const std::string& name, const Document& d, std::uint64_t secs, fs::path in = {}) {
        if (in.empty()) in = folder;
        const fs::path p = in / name;
        fs::create_directories(in);
        EXPECT_TRUE(BinaryFormat::save(d, p, &error)) << error;
        // The age comes from the seconds given here, whatever the file's own time. The size is
        // read after saving, so the marker matches.
        writeText(markerFor(p), "OVAB1 " + std::to_string(secs) + " " + std::to_string(fs::file_size(p)) + "\n");
        return p;
    }
    // Saves the drawing and opens it in a clean tab.
    std::uint64_t openSaved(const Document& d) {
        fs::create_directories(drawing.parent_path());
        EXPECT_TRUE(BinaryFormat::save(d, drawing, &error)) << error;
        // The tab gets the drawing as read back from disk, so its content is what the saved file
        // holds and the tab counts as clean.
        Document loaded;
        EXPECT_TRUE(BinaryFormat::load(loaded, drawing, &error)) << error;
        return openTab(std::move(loaded), drawing);
    }
    void prune() { manager.pruneVerified(sessions, document); }

    // These depend on dir and root, which belong to the base class and are therefore ready by now.
    const fs::path drawing = dir / "d" / "site.ovbin";
    const fs::path folder = root / hashOf(drawing);
};

TEST_F(AutosavePrune, TheNewestRedundantSnapshotGoesOnePerPassAndTheLastStays) {
    // The contents form a chain: {0} lies in {0, 1}, which lies in the saved {0, 1, 2}. The newest
    // snapshot adds nothing to the saved drawing and goes, while the older one stays although it
    // is contained too.
    const fs::path a = snapshot("site_a.ovbin", lines({0}), 100);
    const fs::path b = snapshot("site_b.ovbin", lines({0, 1}), 200);
    openSaved(lines({0, 1, 2}));
    prune();
    EXPECT_FALSE(fs::exists(b));
    EXPECT_FALSE(fs::exists(markerFor(b)));
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(markerFor(a)));
    prune();  // one candidate left
    EXPECT_TRUE(fs::exists(a));
}

TEST_F(AutosavePrune, EveryDoubtKeepsTheFiles) {
    // The cases start from the chain the test above shows being pruned and break it in one place,
    // so the files are kept for the reason named. The lambdas take the fixture as a parameter.
    const struct {
        const char* what;
        std::function<void(AutosavePrune&)> arrange;
    } cases[] = {
        {"the saved file holds exactly the newest snapshot",
         [](AutosavePrune& t) {
             // The saved drawing contains the newest snapshot but has nothing beyond it, and that
             // is not enough for deletion.
             t.snapshot("site_a.ovbin", lines({0}), 100);
             t.snapshot("site_b.ovbin", lines({0, 1}), 200);
             t.openSaved(lines({0, 1}));
         }},
        {"the tab has unsaved changes",
         [](AutosavePrune& t) {
             t.snapshot("site_a.ovbin", lines({0}), 100);
             t.snapshot("site_b.ovbin", lines({0, 1}), 200);
             const std::uint64_t id = t.openSaved(lines({0, 1, 2}));
             t.record(id).currentSerial += 1;  // the content is the saved one, only the serials differ
         }},
        {"the saved file was changed on disk",
         [](AutosavePrune& t) {
             t.snapshot("site_a.ovbin", lines({0}), 100);
             t.snapshot("site_b.ovbin", lines({0, 1}), 200);
             t.openSaved(lines({0, 1, 2}));
             // The disk now holds four lines and the tab three, so the clean tab no longer speaks
             // for the file.
             ASSERT_TRUE(BinaryFormat::save(lines({0, 1, 2, 3}), t.drawing, &t.error));
         }},
        {"a line of the newest snapshot was deleted before saving",
         [](AutosavePrune& t) {
             t.snapshot("site_a.ovbin", lines({0}), 100);
             Document b = lines({0, 1});
             t.snapshot("site_b.ovbin", b, 200);
             Document saved = lines({0, 1, 2, 3});
             // The saved drawing still has three lines against the snapshot's two, so comparing
             // counts alone would delete the one copy of the erased line.
             saved.geometry.erase(2);
             t.openSaved(saved);
         }},
        {"a line of the older snapshot was deleted in the newest",
         [](AutosavePrune& t) {
             t.snapshot("site_a.ovbin", lines({0, 1}), 100);
             Document b = lines({0, 1, 2});
             b.geometry.erase(1);
             t.snapshot("site_b.ovbin", b, 200);
             Document saved = lines({0, 1, 2, 3});
             // The same line is erased here, so the newest snapshot still lies within the saved
             // drawing and just the step from the older to the newest is broken.
             saved.geometry.erase(1);
             t.openSaved(saved);
         }},
        {"the two newest markers carry the same seconds",
         [](AutosavePrune& t) {
             // By content site_a could go, as {0} lies in {0, 1} and that in {0, 1, 2}. Equal
             // seconds leave open which is the newest.
             t.snapshot("site_a.ovbin", lines({0, 1}), 200);  // first by path, holding the other
             t.snapshot("site_b.ovbin", lines({0}), 200);
             t.openSaved(lines({0, 1, 2}));
         }},
        {"the newest marker records another size",
         [](AutosavePrune& t) {
             t.snapshot("site_a.ovbin", lines({0}), 100);
             const fs::path b = t.snapshot("site_b.ovbin", lines({0, 1}), 200);
             // One byte too many is enough for the newest to stop counting as managed, which
             // leaves a single candidate.
             writeText(markerFor(b), "OVAB1 200 " + std::to_string(fs::file_size(b) + 1) + "\n");
             t.openSaved(lines({0, 1, 2}));
         }},
        {"the newest has no marker",
         [](AutosavePrune& t) {
             t.snapshot("site_a.ovbin", lines({0}), 100);
             fs::remove(markerFor(t.snapshot("site_b.ovbin", lines({0, 1}), 200)));
             t.openSaved(lines({0, 1, 2}));
         }},
        {"the newest is a link to a drawing",
         [](AutosavePrune& t) {
             t.snapshot("site_a.ovbin", lines({0}), 100);
             const fs::path real = t.snapshot("real.ovbin", lines({0, 1}), 50, t.dir / "elsewhere");
             fs::create_symlink(real, t.folder / "site_b.ovbin");
             // The size is that of the link's target, so the marker fits and the link is the
             // remaining reason to keep it.
             writeText(markerFor(t.folder / "site_b.ovbin"), "OVAB1 200 " + std::to_string(fs::file_size(real)) + "\n");
             t.openSaved(lines({0, 1, 2}));
         }},
        {"the open drawing holds an imported DWG",
         [](AutosavePrune& t) {
             t.snapshot("site_a.ovbin", lines({0}), 100);
             t.snapshot("site_b.ovbin", lines({0, 1}), 200);
             t.openSaved(lines({0, 1, 2}));
             // The active tab is compared through the live document, so the store is set there
             // after opening. The file on disk stays an ordinary drawing.
             t.document.semanticStore = emptyImport();
         }},
        {"the document folder is a link",
         [](AutosavePrune& t) {
             const fs::path real = t.dir / "elsewhere";
             fs::create_directories(t.root);
             fs::create_directories(real);
             // The link comes first, so the snapshots below are written through it and are
             // otherwise fit for pruning.
             fs::create_directory_symlink(real, t.folder);
             t.snapshot("site_a.ovbin", lines({0}), 100);
             t.snapshot("site_b.ovbin", lines({0, 1}), 200);
             t.openSaved(lines({0, 1, 2}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AutosavePrune& t = *this;
        c.arrange(t);
        // Counted over the whole temporary folder, so the drawing and the link targets are covered
        // as well as the snapshots.
        const std::size_t before = fileCount(dir.path());
        prune();
        EXPECT_EQ(fileCount(dir.path()), before);
        // The next case starts from an empty state folder and one untitled tab.
        fs::remove_all(dir / "d");
        fs::remove_all(root);
        fs::remove_all(dir / "elsewhere");
        // The tab opened by the case is the active one, so it is closed first and the untitled tab
        // remains.
        while (sessions.tabs.records.size() > 1) {
            std::uint64_t next = 0;
            ASSERT_TRUE(sessions.close(activeId(), {}, nullptr, &next, &error)) << error;
        }
        // A store left on the live document could keep the files of a later case and hide that its
        // own doubt was not noticed.
        document.semanticStore.reset();
    }
}

TEST_F(AutosavePrune, AFolderThatIsALinkOrNotOursIsLeftAlone) {
    const fs::path real = dir / "real-root";
    const struct {
        const char* what;
        bool link;
    } cases[] = {{"the folder is a link", true}, {"the folder belongs to another user", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::remove_all(real);
        if (c.link) {
            fs::create_directories(real);
            fs::create_directories(root.parent_path());
            fs::create_directory_symlink(real, root);
        }
        // The snapshots are written before the folder is given away, while in the link case they
        // go through the link into real-root.
        const fs::path b = snapshot("site_b.ovbin", lines({0, 1}), 200);
        snapshot("site_a.ovbin", lines({0}), 100);
        if (!c.link) {
            ASSERT_TRUE(giveAway(root)) << "cannot hand a folder to another user here";
        }
        const std::uint64_t id = openSaved(lines({0, 1, 2}));
        prune();
        // This is the snapshot that would go by content, as {0} lies in {0, 1} and that in the
        // saved {0, 1, 2}.
        EXPECT_TRUE(fs::exists(b));
        std::uint64_t next = 0;
        ASSERT_TRUE(sessions.close(id, {}, nullptr, &next, &error)) << error;
    }
}

TEST_F(AutosavePrune, ADrawingSavedAsDxfIsNeverPruned) {
    // Native content under the DXF name, so only the name keeps the pass away.
    const fs::path dxf = dir / "d" / "site.dxf";
    fs::create_directories(dxf.parent_path());
    ASSERT_TRUE(BinaryFormat::save(lines({0, 1, 2}), dxf, &error)) << error;
    // The key is the path with its .dxf ending, so these lie in a folder of their own and not in
    // the fixture's.
    snapshot("site_a.ovbin", lines({0}), 100, root / hashOf(dxf));
    snapshot("site_b.ovbin", lines({0, 1}), 200, root / hashOf(dxf));
    openTab(lines({0, 1, 2}), dxf);
    const std::size_t before = fileCount(root);
    prune();
    EXPECT_EQ(fileCount(root), before);
}

TEST_F(AutosavePrune, AmongEqualSecondsTheSmallerPathIsTheOlderSnapshot) {
    // C0 (300) holds lines 0 and 1; of the two at 200, "site_a" comes first by path text.
    const struct {
        std::initializer_list<int> a, b;
        bool deleted;
    } cases[] = {
        {{0}, {5}, true},   // C1 = site_a, contained in C0
        {{5}, {0}, false},  // C1 = site_a, not contained
    };
    for (const auto& c : cases) {
        const fs::path newest = snapshot("site_c.ovbin", lines({0, 1}), 300);
        snapshot("site_a.ovbin", lines(c.a), 200);
        snapshot("site_b.ovbin", lines(c.b), 200);
        const std::uint64_t id = openSaved(lines({0, 1, 2}));
        prune();
        EXPECT_EQ(!fs::exists(newest), c.deleted);
        std::uint64_t next = 0;
        ASSERT_TRUE(sessions.close(id, {}, nullptr, &next, &error)) << error;
        // Clears the snapshots the case left, while the drawing itself is overwritten by the next
        // openSaved.
        fs::remove_all(root);
    }
}

TEST_F(AutosavePrune, AnInactiveTabIsComparedThroughItsColdSnapshot) {
    const fs::path b = snapshot("site_b.ovbin", lines({0, 1}), 200);
    snapshot("site_a.ovbin", lines({0}), 100);
    openSaved(lines({0, 1, 2}));
    openTab(lines({7}), {});  // the saved drawing is now a cold snapshot
    prune();
    // The live document holds just the line at 7, which contains neither snapshot. The deletion
    // therefore shows that the saved drawing's own stored content was compared.
    EXPECT_FALSE(fs::exists(b));
}

}  // namespace
}  // namespace ov::autosave
