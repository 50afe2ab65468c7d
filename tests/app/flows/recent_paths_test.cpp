// The recent drawings file: recording, reading (damaged and hostile files included), atomic writing; and the
// window's two recent lists, filled at start-up and updated as drawings open.

#include "app/flows/recent_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "app_fixture.h"
#include "core/document/binary_format.h"
#include "test_support/eventually.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// This is the form the recent file stores: lower case, high half of the byte first, so "/d"
// becomes "2f64". The cast matters for bytes above 0x7F, which would index before the digits where
// char is signed.
std::string hex(const std::string& bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(c) & 0xF]);
    }
    return out;
}

// The reader's result, or nothing when it has not returned within a minute (it is then left running).
std::optional<Paths> loadWithin(const fs::path& file) {
    // Reader and waiting test own this together. The detached thread may outlive the function, so
    // it must not refer to local variables.
    struct Shared {
        std::atomic<bool> done{false};
        Paths result;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, file] {
        shared->result = ov::linux_ui::loadRecentPaths(file);
        // The flag is set after the result is complete. The waiting side reads the result only
        // once it has seen the flag, so the two threads do not touch it at the same time.
        shared->done = true;
    }).detach();
    if (!ov::testing::eventually([&] { return shared->done.load(); }, std::chrono::milliseconds(10)))
        return std::nullopt;
    return shared->result;
}

}  // namespace

namespace ov::linux_ui {
namespace {

TEST(RecentPaths, RecordingKeepsTenAbsoluteDrawingsNewestFirst) {
    Paths list;
    // A relative path is completed with the current folder before it is stored.
    recordRecentPath(list, "plan.ovbin");
    EXPECT_EQ(list, Paths{fs::current_path() / "plan.ovbin"});
    list.clear();
    recordRecentPath(list, "/d/a.ovbin");
    recordRecentPath(list, "/d/b.dxf");
    // The path is normalised before the comparison, so this is the first drawing again: it moves
    // to the front and no second entry appears.
    recordRecentPath(list, "/d/x/../a.ovbin");
    EXPECT_EQ(list, (Paths{"/d/a.ovbin", "/d/b.dxf"}));
    // "/d/.dwg" is a name without an extension, and "/d/" has no file name at all. A refused path
    // leaves the list and its order as they were.
    for (const char* refused : {"/d/backup.ovauto", "/d/notes.txt", "/d/.dwg", "/d/", ""}) {
        recordRecentPath(list, refused);
        EXPECT_EQ(list, (Paths{"/d/a.ovbin", "/d/b.dxf"})) << refused;
    }
    // Two entries are there already, so nine more make eleven, one above the limit. The upper-case
    // extension is accepted.
    for (int i = 0; i < 9; ++i) recordRecentPath(list, "/d/n" + std::to_string(i) + ".PDF");
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), fs::path("/d/n8.PDF"));
    EXPECT_EQ(list.back(), fs::path("/d/a.ovbin"));  // the eleventh pushed /d/b.dxf out
}

TEST(RecentPaths, DrawingPathsAreAbsoluteWithADrawingExtension) {
    for (const char* yes : {"/a.ovbin", "/a.OvBin", "/x/a.dwg", "/a.DXF", "/a.3dm", "/a.svg", "/a.pdf", "/a.AI"})
        EXPECT_TRUE(isRecentDrawingPath(yes)) << yes;
    // The last extension decides, so "/a.ovbin.ovauto" is not a drawing. A final slash leaves no
    // file name, which rules out "/a.dwg/".
    for (const char* no : {"", "a.ovbin", "/a.ovauto", "/a.ovbin.ovauto", "/a.txt", "/a", "/.ovbin", "/a.dwg/"})
        EXPECT_FALSE(isRecentDrawingPath(no)) << no;
}

TEST(RecentPaths, ReadingDropsDamagedLinesAndKeepsTheRest) {
    ov::testing::TempDir dir{"orv-recent"};
    const std::string a = hex("/d/a.ovbin"), b = hex("/d/b.dxf");
    const std::string longest = "/" + std::string(8187, 'p') + ".dxf";  // 8,192 bytes: 16,384 digits
    // In most cases a sound line follows the damaged one and must still be read, so a bad line
    // costs only itself. With carriage returns both lines are lost, because the extra byte is no
    // hex digit. Upper-case digits are refused as well: the reader takes just the form that is
    // written.
    const struct {
        const char* what;
        std::string text;
        Paths expected;
    } cases[] = {
        {"good lines", a + "\n" + b + "\n", {"/d/a.ovbin", "/d/b.dxf"}},
        {"no final line feed", a + "\n" + b, {"/d/a.ovbin", "/d/b.dxf"}},
        {"upper-case digits", "2F642F612E4F5642494E\n" + b + "\n", {"/d/b.dxf"}},
        {"a blank inside", a.substr(0, 4) + " " + a.substr(4) + "\n" + b + "\n", {"/d/b.dxf"}},
        {"carriage returns", a + "\r\n" + b + "\r\n", {}},
        {"odd length", a + "0\n" + b + "\n", {"/d/b.dxf"}},
        {"one digit", "2\n" + b + "\n", {"/d/b.dxf"}},
        {"a zero byte", hex("/d/a") + "00" + hex(".dxf") + "\n" + b + "\n", {"/d/b.dxf"}},
        {"a relative path", hex("d/a.dxf") + "\n" + b + "\n", {"/d/b.dxf"}},
        {"another extension", hex("/d/a.ovauto") + "\n" + b + "\n", {"/d/b.dxf"}},
        {"an empty line", "\n" + b + "\n", {"/d/b.dxf"}},
        {"the same path twice", hex("/d/./b.dxf") + "\n" + b + "\n", {"/d/b.dxf"}},
        {"the longest line", hex(longest) + "\n", {longest}},
        {"a line too long", hex(longest + "x") + "\n" + b + "\n", {"/d/b.dxf"}},
    };
    for (const auto& c : cases) {
        const fs::path file = dir.file("recent_paths.v1", c.text);
        // The same text goes through the file and straight to the parser, so a difference between
        // the two would show which step is at fault.
        EXPECT_EQ(loadRecentPaths(file), c.expected) << c.what;
        EXPECT_EQ(parseRecentPaths(c.text), c.expected) << c.what;
    }
    std::string twelve;
    // Of twelve valid lines the first ten count. The file has the newest first, so the oldest are
    // the ones dropped.
    for (int i = 0; i < 12; ++i) twelve += hex("/d/" + std::to_string(i) + ".svg") + "\n";
    const Paths first10 = loadRecentPaths(dir.file("recent_paths.v1", twelve));
    ASSERT_EQ(first10.size(), 10u);
    EXPECT_EQ(first10.front(), fs::path("/d/0.svg"));
    EXPECT_EQ(first10.back(), fs::path("/d/9.svg"));
    EXPECT_TRUE(loadRecentPaths(dir / "missing.v1").empty());
    // A folder in place of the file gives an empty list, just as a missing file does.
    EXPECT_TRUE(loadRecentPaths(dir.path()).empty());
}

TEST(RecentPaths, HostileFilesAreReadWithoutBlockingOrGrowing) {
    ov::testing::TempDir dir{"orv-recent"};
    const std::string good = hex("/d/a.ovbin") + "\n" + hex("/d/b.dxf") + "\n";
    const Paths both{"/d/a.ovbin", "/d/b.dxf"};

    // A pipe nobody writes to: a blocking open would wait for a writer for ever.
    const fs::path fifo = dir / "fifo.v1";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::optional<Paths> got = loadWithin(fifo);
    // With O_NONBLOCK the write end opens only if a reader is there, so this call cannot hang
    // itself. Closing it gives the reader its end of file, and the thread can finish.
    if (!got) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // let the stuck reader go
    EXPECT_EQ(got, Paths{}) << "a FIFO";

    // A link to an endless device: one line that never ends.
    fs::create_symlink("/dev/zero", dir / "zero.v1");
    EXPECT_EQ(loadWithin(dir / "zero.v1"), Paths{}) << "a link to /dev/zero";

    // A huge file: the first MiB counts, a line cut by that limit does not.
    const std::string padding((1 << 20) - good.size() - 9, '\n');
    const std::string cut = hex("/d/c.svg");  // 16 digits, 9 of them before the limit
    EXPECT_EQ(loadWithin(dir.file("huge.v1", good + padding + cut + "\n" + std::string(3 << 20, 'f'))), both);
    // Here the good lines begin exactly at the limit, so none of their bytes count and the list is
    // empty.
    EXPECT_EQ(loadWithin(dir.file("late.v1", std::string(1 << 20, '\n') + good)), Paths{});
    // A link to a regular file is read like the file.
    fs::create_symlink(dir / "huge.v1", dir / "link.v1");
    EXPECT_EQ(loadWithin(dir / "link.v1"), both);
}

TEST(RecentPaths, SavingReplacesTheFileWithTenHexLines) {
    ov::testing::TempDir dir{"orv-recent"};
    // Neither of the two folders exists yet; saving has to make them.
    const fs::path file = dir / "made" / "here" / "recent_paths.v1";
    // The second entry repeats the first once normalised, and the next two are relative or no
    // drawing. That leaves two, and the first eight of the twelve added below fill the ten places.
    Paths list{"/d/a.ovbin", "/d/./a.ovbin", "relative.dxf", "/d/notes.txt", "/d/b.dxf"};
    for (int i = 0; i < 12; ++i) list.push_back("/d/" + std::to_string(i) + ".3dm");
    ASSERT_TRUE(saveRecentPaths(file, list));
    std::string expected = hex("/d/a.ovbin") + "\n" + hex("/d/b.dxf") + "\n";
    for (int i = 0; i < 8; ++i) expected += hex("/d/" + std::to_string(i) + ".3dm") + "\n";
    EXPECT_EQ(ov::testing::readWhole(file), expected);
    // The list tells what its owner works on, so only the owner may read or write the file.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(loadRecentPaths(file).size(), 10u);
    // Written again over the old file; no temporary sibling stays.
    ASSERT_TRUE(saveRecentPaths(file, {"/e/\xc3\xa9.pdf"}));
    EXPECT_EQ(loadRecentPaths(file), Paths{"/e/\xc3\xa9.pdf"});
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    // An empty list is a success and leaves an empty file; the old lines must not remain.
    ASSERT_TRUE(saveRecentPaths(file, {}));
    EXPECT_EQ(ov::testing::readWhole(file), "");
}

TEST(RecentPaths, SavingRefusesALinkAFolderAndAnUnmakeableFolder) {
    ov::testing::TempDir dir{"orv-recent"};
    const fs::path real = dir.file("real.v1", "kept");
    const fs::path link = dir / "recent_paths.v1";
    fs::create_symlink(real, link);
    EXPECT_FALSE(saveRecentPaths(link, {"/d/a.ovbin"}));
    // Had the save renamed a new file over this name, the link would be gone; had it written
    // through the link, the target's text would have changed. Both are checked.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ov::testing::readWhole(real), "kept");
    fs::create_directories(dir / "folder.v1");
    EXPECT_FALSE(saveRecentPaths(dir / "folder.v1", {"/d/a.ovbin"}));
    // The parent in this path is a regular file, so no folder can be made there.
    EXPECT_FALSE(saveRecentPaths(real / "under-a-file.v1", {"/d/a.ovbin"}));
    // The three entries are the real file, the link and the folder, which shows that no refused
    // save left a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace ov::linux_ui

namespace ov::app_test {
namespace {

// A window started by each test over the state folder it prepared.
class RecentDrawings : public ::testing::Test {
protected:
    // This has to come before a test creates its App. The server and folders are members and exist
    // by then, and they outlast the App, which lives in the test body.
    void SetUp() override { useOwnEnvironment(server.name(), config.path()); }
    fs::path recentFile() const { return config / "orvaline" / "recent_paths.v1"; }
    // The drawing has a line in it and is written in the program's own format, so opening it goes
    // through the normal reader.
    fs::path drawing(const std::string& name) {
        const fs::path p = work / name;
        ov::Document d;
        d.geometry.addLine({0, 0}, {10, 5}, d.currentEntityStyle());
        EXPECT_TRUE(ov::BinaryFormat::save(d, p));
        return p;
    }
    ov::testing::XvfbServer server;
    ov::testing::TempDir config{"orv-app-config"};
    ov::testing::TempDir work{"orv-app-work"};
};

TEST_F(RecentDrawings, AHostileRecentFileNeitherHangsNorStopsTheStartUp) {
    const std::string good = hex("/d/a.ovbin") + "\n" + hex("/d/b.dxf") + "\n";
    const Paths both{"/d/a.ovbin", "/d/b.dxf"};
    // Each case makes its own kind of file, since a pipe or a link cannot be described by its
    // text.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        Paths expected;
    } cases[] = {
        {"bad lines among good ones",
         [&](const fs::path& f) {
             std::ofstream(f, std::ios::binary) << "zz\n"
                                                << hex("/d/a.ovbin") << "\r\n"
                                                << good << hex("rel.dxf") << "\n"
                                                << std::string(40000, 'a') << "\n";
         },
         both},
        {"a huge file",
         [&](const fs::path& f) { std::ofstream(f, std::ios::binary) << good << std::string(64 << 20, 'e'); }, both},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, {}},
        {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(recentFile().parent_path());
        // The file of the previous case must go first: mkfifo and create_symlink both fail on a
        // name that exists. For a link this removes the link, not what it leads to.
        fs::remove(recentFile());
        c.make(recentFile());
        // A start-up stuck on the pipe is let go after a minute, and fails.
        std::atomic<bool> started{false}, rescued{false};
        // The watchdog needs its own thread, because a start-up stuck on the pipe would block this
        // one. It steps in only for a pipe, where opening the write end helps.
        std::thread watchdog([&] {
            if (!ov::testing::eventually([&] { return started.load(); }, std::chrono::milliseconds(10)) &&
                fs::is_fifo(recentFile())) {
                // Set before the pipe is released, so the mark is there when the start-up goes on.
                rescued = true;
                ::close(::open(recentFile().c_str(), O_WRONLY | O_NONBLOCK));
            }
        });
        App app;
        // An ASSERT would leave the test with the watchdog still joinable, and destroying such a
        // thread ends the whole program.
        EXPECT_EQ(app.startUp(std::nullopt), 0);
        // Without this the join below would wait until the watchdog gives up.
        started = true;
        watchdog.join();
        EXPECT_FALSE(rescued);
        EXPECT_EQ(app.flowsState.recentPaths, c.expected);
        ASSERT_EQ(app.flowsState.recentDrawings.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const RecentDrawing& r = app.flowsState.recentDrawings[i];
            // Entries read from the file have no open tab, which is shown by the id 0.
            EXPECT_EQ(r.tabId, 0u);
            EXPECT_EQ(r.title, c.expected[i].filename().string());
            EXPECT_EQ(r.path, c.expected[i]);
        }
        app.shutDown();
    }
}

TEST_F(RecentDrawings, OpenedDrawingsAreRememberedAndTheFileRewritten) {
    const fs::path a = drawing("a.ovbin");
    {
        // The inner block ends this App before the next one starts, so the second can know the
        // drawings only from the file.
        App app;
        ASSERT_EQ(app.startUp(std::nullopt), 0);
        app.flows.openDocumentPath(a);
        EXPECT_EQ(app.statusText, "Opened a.ovbin");
        EXPECT_EQ(app.flowsState.recentPaths, Paths{a});
        // The file is complete right after opening, not just at shutdown.
        EXPECT_EQ(ov::testing::readWhole(recentFile()), hex(a.string()) + "\n");
        ASSERT_EQ(app.flowsState.recentDrawings.size(), 1u);
        EXPECT_EQ(app.flowsState.recentDrawings[0].tabId, app.activeTabId());
        EXPECT_EQ(app.flowsState.recentDrawings[0].title, "a.ovbin");
        EXPECT_EQ(app.flowsState.recentDrawings[0].path, a);
        // The same drawing in a second tab: still one entry, now for that tab.
        app.flows.openDocumentPath(work / "." / "a.ovbin");
        // The second path has a "." in it and still counts as the same drawing, so the entry
        // passes to the new tab.
        ASSERT_EQ(app.flowsState.recentDrawings.size(), 1u);
        EXPECT_EQ(app.flowsState.recentDrawings[0].tabId, app.activeTabId());
        EXPECT_EQ(app.flowsState.recentPaths, Paths{a});
        // A path the file refuses is listed in the window only; no path writes nothing; a tab has one entry.
        app.flows.rememberRecent(77, "backup.ovauto", work / "backup.ovauto");
        EXPECT_EQ(app.flowsState.recentDrawings.front().path, work / "backup.ovauto");
        EXPECT_EQ(app.flowsState.recentPaths, Paths{a});
        // With the file removed, any write by the next call would bring it back.
        fs::remove(recentFile());
        app.flows.rememberRecent(77, "Untitled", {});
        EXPECT_FALSE(fs::exists(recentFile()));
        // Tab 77 had the backup entry, which "Untitled" now replaces. Together with the drawing
        // opened before, that makes two.
        ASSERT_EQ(app.flowsState.recentDrawings.size(), 2u);
        EXPECT_EQ(app.flowsState.recentDrawings.front().title, "Untitled");
        EXPECT_TRUE(app.flowsState.recentDrawings.front().path.empty());
        // Twelve new tabs with twelve new paths overfill both lists, and each is cut to ten.
        for (int i = 0; i < 12; ++i) app.flows.rememberRecent(100 + i, "n", work / ("n" + std::to_string(i) + ".dxf"));
        EXPECT_EQ(app.flowsState.recentDrawings.size(), 10u);
        EXPECT_EQ(app.flowsState.recentPaths.size(), 10u);
        EXPECT_EQ(ov::linux_ui::loadRecentPaths(recentFile()), app.flowsState.recentPaths);
        app.shutDown();
    }
    // The next start-up lists the file's drawings, tied to no tab.
    App next;
    ASSERT_EQ(next.startUp(std::nullopt), 0);
    ASSERT_EQ(next.flowsState.recentDrawings.size(), 10u);
    // "n11.dxf" was remembered last, so it leads the list. It was never created on disk, which
    // does not keep it from being listed.
    EXPECT_EQ(next.flowsState.recentDrawings.front().path, work / "n11.dxf");
    EXPECT_EQ(next.flowsState.recentDrawings.front().title, "n11.dxf");
    EXPECT_EQ(next.flowsState.recentDrawings.front().tabId, 0u);
    next.shutDown();
}

TEST_F(RecentDrawings, AFileThatCannotBeWrittenIsReportedAndTheListKept) {
    const fs::path a = drawing("a.ovbin");
    const fs::path elsewhere = work.file("elsewhere.v1", "kept");
    fs::create_directories(recentFile().parent_path());
    // A save refuses to write to a link, which makes this a simple way to cause a failed write.
    fs::create_symlink(elsewhere, recentFile());
    App app;
    ASSERT_EQ(app.startUp(std::nullopt), 0);
    // The start-up read "kept" through the link and found no valid line in it, so this drawing is
    // the first entry.
    app.flows.rememberRecent(0, "a.ovbin", a);
    EXPECT_EQ(app.statusText, "Recent paths could not be persisted");
    // The failed write does not undo the entry: the list stays usable while the program runs.
    EXPECT_EQ(app.flowsState.recentPaths, Paths{a});
    EXPECT_TRUE(fs::is_symlink(recentFile()));
    EXPECT_EQ(ov::testing::readWhole(elsewhere), "kept");
    app.flows.openDocumentPath(a);  // the opener's own status comes after it
    EXPECT_EQ(app.statusText, "Opened a.ovbin");
    app.shutDown();
}

}  // namespace
}  // namespace ov::app_test
