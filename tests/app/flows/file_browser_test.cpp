// The built-in file browser: its listing (filter, order, the 5,000-row cut, links, pipes and devices, a folder
// that cannot be read), the selection and the name field; in the window its panel's pixels and rectangles, the
// rows, double clicks, the wheel, its buttons and keys, and the paths it hands on.

#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "app/flows/file_browser.h"
#include "app_fixture.h"
#include "core/document/binary_format.h"
#include "pixel_probe.h"
#include "test_support/temp_dir.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

using ov::linux_ui::NativeFileBrowser;
using ov::linux_ui::PendingFileAction;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::vector<std::string> names(const NativeFileBrowser& b) {
    std::vector<std::string> out;
    for (const auto& e : b.entries) out.push_back((e.isDirectory ? "/" : "") + e.path.filename().string());
    return out;
}

NativeFileBrowser listed(PendingFileAction action, const fs::path& folder) {
    NativeFileBrowser b;
    b.begin(action, folder);
    return b;
}

TEST(FileBrowserModel, FoldersFirstThenNamesByteByByteFilteredForTheAction) {
    ov::testing::TempDir dir{"orv-browser"};
    fs::create_directory(dir / "b");
    fs::create_directory(dir / "A");
    fs::create_directory(dir / "scans.pdf");
    for (const char* f : {"c.dwg", "B.DXF", "notes.txt", "area.CSV", "plan.dwg.bak", "Zeta.dxf", "alpha.dxf",
                          "alpha.dxf2", ".hidden.dxf"})
        dir.file(f);
    EXPECT_EQ(
        names(listed(PendingFileAction::DwgImport, dir.path())),
        (std::vector<std::string>{"/A", "/b", "/scans.pdf", ".hidden.dxf", "B.DXF", "Zeta.dxf", "alpha.dxf", "c.dwg"}));
    EXPECT_EQ(names(listed(PendingFileAction::AreaCsv, dir.path())),
              (std::vector<std::string>{"/A", "/b", "/scans.pdf", "area.CSV"}));
    // Every regular file for save as; a folder named like a file shows for an SVG import too.
    EXPECT_EQ(listed(PendingFileAction::SaveAs, dir.path()).entries.size(), 12u);
    EXPECT_EQ(names(listed(PendingFileAction::SvgImport, dir.path())),
              (std::vector<std::string>{"/A", "/b", "/scans.pdf"}));

    // The order itself: a prefix first, bytes above 0x7F after ASCII.
    using ov::linux_ui::FileBrowserEntry;
    const auto before = [](const char* a, bool ad, const char* b, bool bd) {
        return ov::linux_ui::fileBrowserEntryBefore(FileBrowserEntry{fs::path("/x") / a, ad},
                                                    FileBrowserEntry{fs::path("/x") / b, bd});
    };
    EXPECT_TRUE(before("ab", false, "abc", false));
    EXPECT_FALSE(before("abc", false, "ab", false));
    EXPECT_TRUE(before("z", true, "a", false));
    EXPECT_TRUE(before("z", false, "\xC3\xA9", false));
    EXPECT_FALSE(before("a", false, "a", false));
}

TEST(FileBrowserModel, LinksPipesAndDevicesAndAFolderThatCannotBeListed) {
    ov::testing::TempDir dir{"orv-browser"};
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "linked");
    fs::create_symlink(dir / "gone.dxf", dir / "broken.dxf");
    fs::create_symlink(dir / "loop.dxf", dir / "loop.dxf");
    fs::create_symlink("/dev/null", dir / "null.ovbin");
    ASSERT_EQ(::mkfifo((dir / "pipe.dxf").c_str(), 0600), 0);
    const bool node = ::mknod((dir / "char.dwg").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    dir.file("plan.dxf");
    fs::create_symlink(dir / "plan.dxf", dir / "alias.dxf");
    NativeFileBrowser b = listed(PendingFileAction::Open, dir.path());
    EXPECT_EQ(names(b), (std::vector<std::string>{"/linked", "/real", "alias.dxf", "plan.dxf"})) << node;
    EXPECT_EQ(b.message, "");

    // A folder that is not there, or a file: the listing stays as it was.
    b.scroll = 1;
    b.selected = 2;
    for (const fs::path& p : {dir / "missing", dir / "plan.dxf"}) {
        b.message.clear();
        b.navigate(p);
        EXPECT_EQ(b.message, "Cannot access directory") << p;
        EXPECT_EQ(b.entries.size(), 4u);
        EXPECT_EQ(b.folder, dir.path());
        EXPECT_EQ(b.selected, 2);
    }
    // The link is entered as the folder it names; the parent of a folder given with a trailing slash.
    b.navigate(dir / "linked");
    EXPECT_EQ(b.folder, dir / "linked");
    b.navigate((dir / "real").string() + "/");
    EXPECT_EQ(b.folder.parent_path(), dir.path());
    b.navigate("/");
    EXPECT_EQ(b.folder, fs::path("/"));
    EXPECT_EQ(b.folder.parent_path(), fs::path("/"));
}

TEST(FileBrowserModel, AnUnreadableFolderListsEmptyWithoutAMessage) {
    ov::testing::TempDir dir{"orv-browser"};
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    std::ofstream(locked / "a.dxf") << "x";
    fs::permissions(locked, fs::perms::none);
    // The check runs in a child without the administrator's override of read rights (tests run as root).
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            const unsigned dac = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
            data[0].effective &= ~dac;
            ::syscall(SYS_capset, &header, data);
        }
        if (DIR* d = ::opendir(locked.c_str())) {
            ::closedir(d);
            ::_exit(3);  // rights cannot be dropped here
        }
        NativeFileBrowser b;
        b.begin(PendingFileAction::Open, dir.path());
        const std::size_t before = b.entries.size();
        b.navigate(locked);
        const bool ok = before == 1 && b.folder == locked && b.entries.empty() && b.message.empty();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "read rights cannot be dropped in this environment";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FileBrowserModel, AHugeFolderIsCutAt5000RowsInDirectoryOrderThenSorted) {
    ov::testing::TempDir dir{"orv-browser"};
    for (int i = 0; i < 6000; ++i) std::ofstream(dir / ("f" + std::to_string(i) + ".dxf"));
    for (int i = 0; i < 50; ++i) std::ofstream(dir / ("skip" + std::to_string(i) + ".txt"));
    // The first 5,000 matching names the folder delivers.
    std::vector<std::string> expected;
    DIR* d = ::opendir(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 4 && n.substr(n.size() - 4) == ".dxf" && expected.size() < 5000) expected.push_back(n);
    }
    ::closedir(d);
    std::sort(expected.begin(), expected.end());
    const NativeFileBrowser b = listed(PendingFileAction::DwgImport, dir.path());
    EXPECT_EQ(names(b), expected);
    EXPECT_EQ(b.message, "");
}

TEST(FileBrowserModel, BeginSelectionNameFieldAndTargets) {
    ov::testing::TempDir dir{"orv-browser"};
    const fs::path plan = dir.file("plan.dxf");
    dir.file("site.dwg");
    NativeFileBrowser b;
    b.typedName = "old";
    b.message = "old";
    b.begin(PendingFileAction::DwgImport, plan);  // a file: its folder
    EXPECT_TRUE(b.active);
    EXPECT_EQ(b.folder, dir.path());
    EXPECT_EQ(b.typedName, "");
    EXPECT_EQ(b.message, "");
    EXPECT_EQ(b.selected, -1);
    NativeFileBrowser here;
    here.begin(PendingFileAction::Open, "");
    EXPECT_EQ(here.folder, fs::current_path());

    b.select(2);  // one past the end: nothing
    EXPECT_EQ(b.selected, -1);
    b.moveSelection(1, 1);  // Down from none: the first row
    EXPECT_EQ(b.selected, 0);
    EXPECT_EQ(b.typedName, "plan.dxf");
    b.moveSelection(-1, 1);  // Up on the first row stays
    EXPECT_EQ(b.selected, 0);
    b.moveSelection(1, 1);
    b.moveSelection(1, 1);
    EXPECT_EQ(b.selected, 1);
    EXPECT_EQ(b.scroll, 1u);  // kept in view
    EXPECT_EQ(b.target(), dir / "site.dwg");

    b.typedName = "sub/plan";
    EXPECT_EQ(b.target(), dir / "sub/plan");
    b.typedName = "/tmp/x.dwg";
    EXPECT_EQ(b.target(), fs::path("/tmp/x.dwg"));
    b.typedName.clear();
    EXPECT_EQ(b.target(), fs::path());
    b.appendTyped("a\tb\x7f\x01\xC3\xA9");
    EXPECT_EQ(b.typedName, "ab\xC3\xA9");
    b.eraseLastCharacter();  // the whole two-byte character
    EXPECT_EQ(b.typedName, "ab");
    b.typeFolderPath();
    EXPECT_EQ(b.typedName, dir.path().string() + "/");
    b.folder = "/";
    b.typeFolderPath();
    EXPECT_EQ(b.typedName, "/");

    // Closing empties the listing only.
    b.close();
    EXPECT_FALSE(b.active);
    EXPECT_TRUE(b.entries.empty());
    EXPECT_EQ(b.typedName, "/");
}

class FileBrowserPanel : public AppOnXvfb {
protected:
    void open(PendingFileAction action, const fs::path& folder) {
        app->flows.openFileBrowser(action, folder);
        app->draw(false);
    }
    NativeFileBrowser& browser() { return app->flowsState.fileBrowser; }
    const ov::app::FlowsState::FileBrowserHits& hits() { return app->flowsState.fileBrowserHits; }
    int L(double n) const { return scaled(n, app->paintState.metrics.scale); }
    // A left press on the middle of row i as painted, at time t.
    void clickRow(std::size_t i, Clock::time_point t) {
        ASSERT_LT(i, hits().rows.size());
        const Rect r = hits().rows[i];
        app->flows.fileBrowserPress(1, r.x + r.width / 2, r.y + r.height / 2, t);
    }
    void leftPress(const Rect& r) { button(ButtonPress, 1, r.x + r.width / 2, r.y + r.height / 2); }
    ov::testing::TempDir work{"orv-browser-panel"};
};

TEST_F(FileBrowserPanel, PaintsItsPanelWhereItHitsAndNothingInATinyWindow) {
    fs::create_directory(work / "sub");
    work.file("a.ovbin");
    work.file("b.ovbin");
    open(PendingFileAction::Open, work.path());
    browser().select(1);
    app->draw(false);
    const int W = app->windowWidth, H = app->windowHeight;
    const int E = std::min(L(720), W - L(48)), G = std::min(L(590), H - L(60));
    const int x0 = (W - E) / 2, y0 = (H - G) / 2;
    EXPECT_EQ(hits().panel, (Rect{x0, y0, E, G}));
    EXPECT_EQ(hits().up, (Rect{x0 + L(18), y0 + L(39), L(85), L(30)}));
    EXPECT_EQ(hits().list, (Rect{x0 + L(18), y0 + L(79), E - L(36), G - L(174)}));
    EXPECT_EQ(hits().name, (Rect{x0 + L(18), y0 + G - L(87), E - L(36), L(31)}));
    EXPECT_EQ(hits().cancel, (Rect{x0 + E - L(122), y0 + G - L(44), L(102), L(30)}));
    EXPECT_EQ(hits().confirm, (Rect{x0 + E - L(122) - L(117), y0 + G - L(44), L(107), L(30)}));
    ASSERT_EQ(hits().rows.size(), 3u);
    EXPECT_EQ(hits().rows[1],
              (Rect{hits().list.x + L(4), hits().list.y + L(3) + L(30), hits().list.width - L(8), L(30)}));
    // Panel, list and name field colours; the selected row in the soft accent.
    const std::uint32_t soft = app->paintState.palette[ov::ui_common::slot(ov::ui_common::ThemeSlot::AccentSoft)];
    EXPECT_EQ(probe(*app, x0 + L(9), y0 + G / 2), rgbOf(*app, app->paintState.panelPixel));
    const Rect row0 = hits().rows[0], row1 = hits().rows[1];
    EXPECT_EQ(probe(*app, row0.x + 2, row0.y + row0.height / 2), rgbOf(*app, app->paintState.controlPixel));
    EXPECT_EQ(probe(*app, row1.x + 2, row1.y + row1.height / 2), soft);
    EXPECT_EQ(probe(*app, hits().name.x + 3, hits().name.y + hits().name.height / 2),
              rgbOf(*app, app->paintState.controlPixel));
    // Labels leave ink in the rows and the buttons.
    const Snapshot label = grab(*app, Rect{row0.x + L(12), row0.y + 2, row0.width / 2, row0.height - 4});
    EXPECT_FALSE(inkBox(label, rgbOf(*app, app->paintState.controlPixel)).empty());
    // The browser counts as a modal surface, and the pointer is not on the canvas under it.
    EXPECT_TRUE(app->surfaces.modalOpen());
    app->pointerInside = true;
    app->lastPointerX = app->layout().canvas.x + 5;
    app->lastPointerY = app->layout().canvas.y + 5;
    EXPECT_FALSE(app->canvas.canvasPointerState());

    // Too narrow to paint: nothing of it, its rectangles stay, and it still takes keys.
    const Rect before = hits().panel;
    app->windowWidth = L(48) + 120;
    app->rebuildLayout();
    app->draw(false);
    EXPECT_EQ(hits().panel, before);
    const Snapshot tiny = grab(*app, Rect{0, 0, app->windowWidth, app->windowHeight});
    EXPECT_EQ(std::count(tiny.rgb.begin(), tiny.rgb.end(), soft), 0);
    press(XK_Up);
    EXPECT_EQ(browser().selected, 0);
    EXPECT_EQ(browser().typedName, "sub");
}

TEST_F(FileBrowserPanel, RowsDoubleClicksAndTheWheel) {
    fs::create_directory(work / "sub");
    BinaryFormat::save(ov::Document{}, work / "a.ovbin", nullptr);
    BinaryFormat::save(ov::Document{}, work / "sub" / "q.ovbin", nullptr);
    for (const char* n : {"b.ovbin", "c.ovbin"}) work.file(n);
    BinaryFormat::save(ov::Document{}, work / "sub" / "p.ovbin", nullptr);
    work.file("sub/r.ovbin");
    open(PendingFileAction::Open, work.path());
    ASSERT_EQ(browser().entries.size(), 4u);  // sub, a, b, c
    const Clock::time_point t0 = Clock::now();
    // Two clicks 0.5 s apart select only; two on different rows never confirm.
    clickRow(1, t0);
    EXPECT_EQ(browser().selected, 1);
    EXPECT_EQ(browser().typedName, "a.ovbin");
    clickRow(1, t0 + std::chrono::milliseconds(500));
    EXPECT_TRUE(browser().active);
    clickRow(2, t0 + std::chrono::milliseconds(600));
    clickRow(3, t0 + std::chrono::milliseconds(700));
    EXPECT_TRUE(browser().active);
    EXPECT_EQ(browser().typedName, "c.ovbin");
    // A press past the last row, or on a row with another button, does nothing.
    app->flows.fileBrowserPress(1, hits().list.x + 10, hits().list.bottom() - 3, t0);
    app->flows.fileBrowserPress(3, hits().rows[1].x + 10, hits().rows[1].y + 5, t0);
    EXPECT_EQ(browser().selected, 3);

    // The folder row opens at once. A double click on it only opens the folder: its second click selects
    // sub/p.ovbin, the file at that index of the new listing, and a double click on that file opens it.
    clickRow(0, t0 + std::chrono::seconds(2));
    EXPECT_EQ(browser().folder, work / "sub");
    EXPECT_EQ(browser().typedName, "");
    EXPECT_EQ(browser().selected, -1);
    clickRow(0, t0 + std::chrono::seconds(2) + std::chrono::milliseconds(300));
    EXPECT_TRUE(browser().active);
    EXPECT_EQ(browser().typedName, "p.ovbin");
    clickRow(0, t0 + std::chrono::seconds(2) + std::chrono::milliseconds(600));
    EXPECT_FALSE(browser().active);
    EXPECT_TRUE(browser().entries.empty());
    EXPECT_EQ(app->statusText, "Opened p.ovbin");
    EXPECT_EQ(app->flows.activeDocumentPath(), work / "sub" / "p.ovbin");

    // The wheel: 40 rows; the first visible row stays within 0..40 - visible.
    for (int i = 0; i < 40; ++i) work.file("many/" + std::to_string(100 + i) + ".ovbin");
    open(PendingFileAction::Open, work / "many");
    const std::uint64_t visible = static_cast<std::uint64_t>(hits().list.height / L(30));
    ASSERT_EQ(hits().rows.size(), visible);
    ASSERT_LT(visible, 20u);
    for (int i = 0; i < 20; ++i) button(ButtonPress, 5, hits().panel.x + 5, hits().panel.y + 5);
    EXPECT_EQ(browser().scroll, 40 - visible);
    button(ButtonPress, 4, 0, 0);
    EXPECT_EQ(browser().scroll, 37 - visible);
    for (int i = 0; i < 20; ++i) button(ButtonPress, 4, 0, 0);
    EXPECT_EQ(browser().scroll, 0u);
    // Page Down moves by the visible rows, clamped alike.
    for (int i = 0; i < 5; ++i) press(XK_Page_Down);
    EXPECT_EQ(browser().scroll, 40 - visible);
    press(XK_Page_Up);
    EXPECT_EQ(browser().scroll, 40 - 2 * visible);
    press(XK_Page_Up);
    press(XK_Page_Up);
    EXPECT_EQ(browser().scroll, 0u);
    // Down scrolls the selection into view; the painted first row follows.
    for (std::uint64_t i = 0; i < visible + 2; ++i) press(XK_Down);
    EXPECT_EQ(browser().selected, static_cast<std::int32_t>(visible + 1));
    EXPECT_EQ(browser().scroll, 2u);
    EXPECT_EQ(browser().typedName, std::to_string(100 + visible + 1) + ".ovbin");
}

TEST_F(FileBrowserPanel, ButtonsKeysAndTypedPaths) {
    fs::create_directories(work / "sub");
    fs::create_directories(work / "deeper" / "inner");
    // Opened beside nothing: the working folder; UP walks to the parent, clicks off its controls and on the
    // chrome under it do nothing.
    app->flows.openFileBrowser(PendingFileAction::Open, {});
    ASSERT_TRUE(browser().active);
    EXPECT_EQ(browser().action, PendingFileAction::Open);
    EXPECT_EQ(browser().folder, fs::current_path());
    app->flows.cancelFileBrowser();

    open(PendingFileAction::SaveAs, work / "deeper" / "inner");
    browser().typedName = "x";
    leftPress(hits().up);
    EXPECT_EQ(browser().folder, work / "deeper");
    EXPECT_EQ(browser().typedName, "");
    const std::size_t tabs = app->sessions.tabs.records.size();
    leftPress(app->layout().topDock);
    button(ButtonPress, 1, hits().panel.x + 3, hits().panel.y + 3);
    EXPECT_TRUE(browser().active);
    EXPECT_EQ(app->sessions.tabs.records.size(), tabs);

    // Confirm with an empty name: a message, still open.
    leftPress(hits().confirm);
    EXPECT_EQ(browser().message, "Enter a file name or select a file");
    EXPECT_TRUE(browser().active);
    // Typed text: control characters and Ctrl or Alt shortcuts type nothing; BackSpace takes a character.
    typeText("ab");
    press('q', ControlMask);
    press('q', Mod1Mask);
    press(XK_BackSpace);
    EXPECT_EQ(browser().typedName, "a");
    // Ctrl+L: the folder and a slash, ready to edit into an absolute path.
    press('l', ControlMask);
    EXPECT_EQ(browser().typedName, (work / "deeper").string() + "/");
    // A typed folder is entered (the name field empties).
    browser().typedName = (work / "sub").string();
    press(XK_Return);
    EXPECT_TRUE(browser().active);
    EXPECT_EQ(browser().folder, work / "sub");
    EXPECT_EQ(browser().typedName, "");

    // "sub/plan" inside the folder: saved as <folder>/sub/plan.ovbin; the browser closes first.
    browser().folder = work.path();
    typeText("sub/plan");
    press(XK_KP_Enter);
    EXPECT_FALSE(browser().active);
    EXPECT_TRUE(fs::is_regular_file(work / "sub" / "plan.ovbin")) << app->statusText;
    // An absolute typed path goes on unchanged.
    open(PendingFileAction::SaveAs, work / "sub");
    browser().typedName = (work / "deeper" / "abs.ovbin").string();
    leftPress(hits().confirm);
    EXPECT_TRUE(fs::is_regular_file(work / "deeper" / "abs.ovbin")) << app->statusText;
    // A name that exists closes the browser before the replace question.
    open(PendingFileAction::SaveAs, work / "sub");
    browser().select(0);
    EXPECT_EQ(browser().typedName, "plan.ovbin");
    press(XK_Return);
    EXPECT_FALSE(browser().active);
    EXPECT_TRUE(app->flowsState.overwritePromptShown);
    press('n');

    // Cancel from a quit that waited for this name ends that quit.
    open(PendingFileAction::SaveAs, work.path());
    app->flowsState.quitSavePending = true;
    app->flowsState.pendingCloseTabId = 7;
    leftPress(hits().cancel);
    EXPECT_FALSE(browser().active);
    EXPECT_FALSE(app->flowsState.quitSavePending);
    EXPECT_EQ(app->flowsState.pendingCloseTabId, 0u);
    EXPECT_EQ(app->statusText, "Exit cancelled: save selection was cancelled");
    open(PendingFileAction::SaveAs, work.path());
    press(XK_Escape);
    EXPECT_FALSE(browser().active);
    EXPECT_EQ(browser().message, "");
}

TEST_F(FileBrowserPanel, HostileEntriesAreNotListedAndTypedOnesAreRefused) {
    ASSERT_EQ(::mkfifo((work / "pipe.dxf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", work / "zero.ovbin");
    fs::create_symlink(work / "loop.dxf", work / "loop.dxf");
    fs::create_symlink(work / "gone.ovbin", work / "broken.ovbin");
    fs::create_directory(work / "folder.dxf");
    open(PendingFileAction::Open, work.path());
    EXPECT_EQ(names(browser()), (std::vector<std::string>{"/folder.dxf"}));
    for (const char* n : {"pipe.dxf", "zero.ovbin", "loop.dxf", "broken.ovbin"}) {
        browser().typedName = n;
        press(XK_Return);
        EXPECT_TRUE(browser().active) << n;
        EXPECT_EQ(browser().message, "Selected file does not exist or cannot be accessed") << n;
        EXPECT_EQ(app->statusText, "Selected file does not exist or cannot be accessed") << n;
    }
    browser().typedName = "notes.txt";
    press(XK_Return);
    EXPECT_EQ(browser().message, "Unsupported file type for this command");
    EXPECT_EQ(app->sessions.tabs.records.size(), 1u);
    // Empty listing: nothing to select, and the hint is painted in the list.
    browser().navigate(work / "folder.dxf");
    press(XK_Down);
    EXPECT_EQ(browser().selected, -1);
    const Rect inner{hits().list.x + L(8), hits().list.y + L(8), hits().list.width / 2, L(26)};
    EXPECT_FALSE(inkBox(grab(*app, inner), rgbOf(*app, app->paintState.controlPixel)).empty());
    EXPECT_TRUE(hits().rows.empty());
}

}  // namespace
}  // namespace ov::app_test
