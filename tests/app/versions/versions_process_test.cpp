// The real Orvaline under its own X server, worked with xdotool only at the places the window layout and the
// sidebar's formulas give: a drawing made by orvaline_cli opened as the argument, the OrvaGit sidebar opened
// from the top dock, a store created, two commits typed into the field around a change made by orvaline_cli,
// the Compare page showing both versions side by side and the wheel zooming both, and the live canvas as it
// was once the sidebar closes; the help document opened through xdg-open; the binder's thirteen sheets paged
// on a 770-pixel canvas and no rows at 351; and a quit while a large DXF compare loads.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/ui_settings.h"
#include "app/versions/binder_ui.h"
#include "app/versions/orvagit_ui.h"
#include "core/document/view_fitting.h"
#include "gui_process.h"
#include "test_support/eventually.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {
namespace {

using ov::testing::Child;
using ov::testing::runTool;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace gitui = ov::ui_common::orvagit;
namespace binder_ui = ov::ui_common::orvagit::binder_ui;

constexpr std::uint32_t kCanvas = 0x232323;

class OrvaGitProcess : public GuiProcess {
protected:
    void SetUp() override {
        startInSetUp = false;
        GuiProcess::SetUp();
        fs::create_directories(project);
        fs::create_directories(tmp);
        fs::create_directories(bin);
        // xdg-open writes down what it was given (the file dialog is the fixture's, a user who cancels).
        const fs::path opener = bin / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << (home.path() / "opened.txt").string()
                              << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        Display* d = XOpenDisplay(server.name().c_str());
        ASSERT_NE(d, nullptr);
        dpi = ov::linux_ui::detectX11Dpi(DisplayWidth(d, 0), DisplayHeight(d, 0), DisplayWidthMM(d, 0),
                                         DisplayHeightMM(d, 0));
        XCloseDisplay(d);
    }
    std::map<std::string, std::string> environment() const override {
        auto env = GuiProcess::environment();
        env["TMPDIR"] = tmp.string();
        env["PATH"] = bin.string() + ":" + (home.path() / "fake-bin").string() + ":" + env["PATH"];
        return env;
    }
    // Whether the shot has this colour at (x, y); false outside it.
    static bool shows(const ov::testing::WindowShot& s, int x, int y, std::uint32_t colour) {
        return x >= 0 && y >= 0 && x < s.width && y < s.height && s.at(x, y) == colour;
    }
    // orvaline_cli runs the script in the project folder.
    void cli(const std::string& script) {
        const fs::path input = home.path() / "script.txt";
        std::ofstream(input, std::ios::trunc) << script;
        Child run({ORVALINE_CLI_PATH}, {{"HOME", home.path().string()}}, input, project);
        ASSERT_EQ(run.wait(), 0) << run.err();
    }
    void start(const fs::path& drawing) {
        GuiProcess::start({drawing.string()});
        ASSERT_TRUE(statusShown("Opened " + drawing.filename().string())) << gui->err();
    }
    // The window's layout at this size, with or without the sidebar.
    WindowLayout layout(bool sidebar, int height = 920) const {
        LayoutInputs in;
        in.dpi = dpi;
        in.height = height;
        in.versionStoreMode = sidebar;
        return computeWindowLayout(in);
    }
    bool statusShown(const std::string& text, std::chrono::milliseconds limit = 60s) {
        return statusAfter(text, limit);
    }
    // The next status line the trace shows that matches; empty when none shows in time.
    std::string statusMatching(const std::string& pattern, std::chrono::milliseconds limit = 60s) {
        const std::regex re("\\[Orvaline status\\] (" + pattern + ")\n");
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string trace = gui->err();
            std::smatch m;
            const std::string rest = trace.substr(taken);
            if (std::regex_search(rest, m, re)) {
                taken += static_cast<std::size_t>(m.position(0) + m.length(0));
                return m[1].str();
            }
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }
    // A commit typed into the history page's field (the command line's Space would end a typed word).
    void commitFromField(const WindowLayout& L, const std::string& message) {
        clickOn(L.versionNavRows[1]);
        clickOn(L.versionActions[1]);
        typeLine(message);
        ASSERT_FALSE(statusMatching("OrvaGit Commit [0-9a-f]{12} \\(drawing set\\)").empty()) << gui->err();
    }
    std::size_t extractionFolders() const {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(tmp))
            n += e.path().filename().string().rfind("orvaline-mview-", 0) == 0;
        return n;
    }
    static bool inked(const ov::testing::WindowShot& s, int x, int y) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (s.at(x + dx, y + dy) != kCanvas) return true;
        return false;
    }

    fs::path project = home.path() / "project";
    fs::path tmp = home.path() / "tmp";
    fs::path bin = home.path() / "bin";
    float dpi = 96.0f;
};

TEST_F(OrvaGitProcess, CommitTwiceAroundAChangeAndCompareBothVersionsSideBySide) {
    cli("LINE\n0,0\n100,100\n\nSAVE a.ovbin\nQUIT\n");
    start(project / "a.ovbin");
    const WindowLayout live = layout(false);
    const WindowLayout L = layout(true);
    // The canvas is taken as it was once the drawing's line, through its middle, is painted.
    const int midX = live.canvas.x + live.canvas.width / 2, midY = live.canvas.y + live.canvas.height / 2;
    ov::testing::eventually([&] { return inked(shot(), midX, midY); }, 100ms, 20s);
    const ov::testing::WindowShot before = shot();
    ASSERT_GT(before.width, 0);
    ASSERT_TRUE(inked(before, midX, midY));

    // The OrvaGit button opens the sidebar: the band, the page's row, white glyphs.
    clickOn(live.versionButton);
    ASSERT_TRUE(statusShown("OrvaGit / Drawing Set History")) << gui->err();
    {
        const Rect sb = L.versionSidebar, row = L.versionNavRows[0];
        ov::testing::WindowShot s;
        // Shot until the sidebar has been drawn: its band and its selected row show.
        EXPECT_TRUE(ov::testing::eventually([&] {
            s = shot();
            return shows(s, sb.x - 2, sb.y + 40, gitui::kWorkspaceBand) &&
                   shows(s, row.right() - 8, row.y + row.height / 2, gitui::kSelectedRow);
        }));
        EXPECT_EQ(s.at(sb.x - 2, sb.y + 40), gitui::kWorkspaceBand);
        EXPECT_EQ(s.at(L.canvas.x - 2, L.canvas.bottom() - 5), gitui::kWorkspaceBand);
        EXPECT_EQ(s.at(row.right() - 8, row.y + row.height / 2), gitui::kSelectedRow);
        int white = 0;
        for (const Rect& r : L.versionNavRows)
            for (int y = r.y; y < r.bottom(); ++y)
                for (int x = r.x + 10; x < r.x + 30; ++x) white += s.at(x, y) == 0xFFFFFFu;
        EXPECT_GE(white, 6 * 10);
        EXPECT_TRUE(readsIgnoringBlanks(read(L.versionActions[0]), "Create / Open")) << read(L.versionActions[0]);
    }
    clickOn(L.versionActions[0]);
    ASSERT_TRUE(statusShown("OrvaGit Binder draft: 0 sheet(s) resumed")) << gui->err();
    EXPECT_TRUE(fs::is_regular_file(project / ".orvagit" / "ORVAGIT"));

    // History: the field takes the message; Return commits.
    clickOn(L.versionNavRows[1]);
    clickOn(L.versionActions[1]);
    typeLine("first plan");
    EXPECT_FALSE(statusMatching("OrvaGit Commit [0-9a-f]{12} \\(drawing set\\)").empty()) << gui->err();
    cli("LOAD a.ovbin\nLINE\n0,100\n100,0\n\nSAVE a.ovbin\nQUIT\n");
    clickOn(L.versionActions[1]);
    typeLine("crossed");
    EXPECT_FALSE(statusMatching("OrvaGit Commit [0-9a-f]{12} \\(drawing set\\)").empty()) << gui->err();

    // The Compare row loads both versions.
    clickOn(L.versionNavRows[3]);
    EXPECT_FALSE(
        statusMatching(
            "MVIEW Compare ready \\(read-only\\): a\\.ovbin \\| [0-9a-f]{9} vs [0-9a-f]{9} \\| 1 changed files")
            .empty())
        << gui->err();
    const Rect c = L.canvas;
    const int gap = scaled(10, L.metrics.scale);
    const int w0 = (c.width - gap) / 2;
    const Rect ports[2] = {Rect{c.x, c.y, w0, c.height}, Rect{c.x + w0 + gap, c.y, c.width - w0 - gap, c.height}};
    const ov::ViewFit fit = ov::fitView(ov::Aabb2{0, 0, 100, 100}, w0, c.height, 0.82);
    ASSERT_TRUE(fit.ok);
    auto at = [&](int i, double x, double y, double scale) {
        const Rect& r = ports[i];
        return std::pair<int, int>{static_cast<int>(std::lround((x - fit.center.x) * scale + r.x + r.width * 0.5)),
                                   static_cast<int>(std::lround(r.y + r.height * 0.5 - (y - fit.center.y) * scale))};
    };
    // Both viewports' frame colour, the first line in both and the new line only AFTER; counted, so that the
    // shot can be waited for until the pictures are painted, then checked for what differs.
    auto faults = [&](const ov::testing::WindowShot& s, double scale, bool report) {
        int wrong = 0;
        const auto expect = [&](bool holds, const char* what, int i) {
            if (holds) return;
            ++wrong;
            if (report) ADD_FAILURE() << what << " " << i;
        };
        for (int i = 0; i < 2; ++i) {
            expect(s.at(ports[i].x, ports[i].y + ports[i].height / 2) == 0x6976B0u, "frame at the left middle", i);
            expect(s.at(ports[i].right() - 1, ports[i].bottom() - 1) == 0x6976B0u, "frame at the bottom right", i);
            const auto [ox, oy] = at(i, 12, 12, scale);
            expect(inked(s, ox, oy), "the first line", i);
        }
        const auto [bx, by] = at(0, 12, 88, scale);
        const auto [ax, ay] = at(1, 12, 88, scale);
        expect(!inked(s, bx, by), "no new line BEFORE", 0);
        expect(inked(s, ax, ay), "the new line AFTER", 1);
        return wrong;
    };
    const auto check = [&](double scale) {
        ov::testing::eventually([&] { return faults(shot(), scale, false) == 0; }, 100ms, 20s);
        faults(shot(), scale, true);
    };
    check(fit.scale);
    EXPECT_TRUE(readsIgnoringBlanks(read(Rect{ports[0].x + 8, ports[0].y + 8, 270, 30}), "BEFORE"));
    EXPECT_TRUE(readsIgnoringBlanks(read(Rect{ports[1].x + 8, ports[1].y + 8, 270, 30}), "AFTER"));

    // The guide beside it names the page and its three tips.
    const Rect panel = L.rightPanel;
    const Rect tips{panel.x + 14, panel.y + 474, panel.width - 28, 31 + 3 * 29 + 10};
    const std::string guide = read(tips);
    for (const char* line :
         {"Compare", "Read-only drawing comparison:", "MVIEW shows two Commits.", "GITCOMPARE old new file"})
        EXPECT_TRUE(readsIgnoringBlanks(guide, line)) << guide;

    // The wheel zooms both viewports about the same centre.
    clickAt(c.x + c.width / 2, c.y + c.height / 2, 4);
    check(fit.scale * 1.15);

    // Closed, the sidebar gives back the live canvas exactly as it was.
    clickOn(live.versionButton);
    ASSERT_TRUE(statusShown("CAD workspace")) << gui->err();
    // Waited for until the live canvas's picture is painted again, however slowly.
    const auto differing = [&] {
        const ov::testing::WindowShot after = shot();
        int count = 0;
        for (int y = live.canvas.y; y < live.canvas.bottom(); ++y)
            for (int x = live.canvas.x; x < live.canvas.right(); ++x) count += before.at(x, y) != after.at(x, y);
        return count;
    };
    ov::testing::eventually([&] { return differing() == 0; }, 100ms, 20s);
    EXPECT_EQ(differing(), 0);
}

TEST_F(OrvaGitProcess, TheGuideOpensTheHelpDocumentThroughXdgOpen) {
    cli("LINE\n0,0\n10,10\n\nSAVE a.ovbin\nQUIT\n");
    start(project / "a.ovbin");
    typeLine("GITHELP");
    ASSERT_TRUE(statusShown("Opening OrvaGit guide and real screenshots")) << gui->err();
    const fs::path guide = fs::path(ORVALINE_GUI_PATH).parent_path() / "docs" / "orvagit" / "guide_ko.html";
    const fs::path log = home.path() / "opened.txt";
    // The stand-in viewer writes its log while we read: wait for the whole text, not only for the file.
    const std::string opened = "1\n" + fs::canonical(guide).string() + "\n";
    ov::testing::eventually([&] { return ov::testing::readWhole(log) == opened; });
    EXPECT_EQ(ov::testing::readWhole(log), opened);
    fs::remove(log);
    // The guide's button opens it as well.
    typeLine("ORVAGIT");
    ASSERT_TRUE(statusShown("OrvaGit workspace")) << gui->err();
    const Rect panel = layout(true).rightPanel;
    const Rect help{panel.x + 14, panel.y + 412, panel.width - 28, 36};
    EXPECT_TRUE(readsIgnoringBlanks(read(help), "Guide + real screenshots")) << read(help);
    clickOn(help);
    ASSERT_TRUE(statusShown("Opening OrvaGit guide and real screenshots")) << gui->err();
    ov::testing::eventually([&] { return ov::testing::readWhole(log) == opened; });
    EXPECT_EQ(ov::testing::readWhole(log), opened);
}

TEST_F(OrvaGitProcess, ThirteenSheetsPagedOnA770PixelCanvasAndNoRowsAt351) {
    std::string script = "LINE\n0,0\n10,10\n\n";
    for (int i = 1; i <= 13; ++i) script += "SAVE s" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ovbin\n";
    cli(script + "QUIT\n");
    start(project / "s01.ovbin");
    typeLine("ORVAGIT");
    ASSERT_TRUE(statusShown("OrvaGit workspace")) << gui->err();
    typeLine("GITINIT");
    ASSERT_TRUE(statusShown("OrvaGit Binder draft: 0 sheet(s) resumed")) << gui->err();
    commitFromField(layout(true), "thirteen sheets");

    // A window whose canvas is 770 pixels high.
    int tall = 920;
    while (layout(true, tall).canvas.height < 770) ++tall;
    ASSERT_EQ(layout(true, tall).canvas.height, 770);
    xdotool({"windowsize", "--sync", std::to_string(id), "1500", std::to_string(tall)});
    WindowLayout L = layout(true, tall);
    // The window has been laid out again at that size once the band shows at the new canvas's foot.
    ASSERT_TRUE(ov::testing::eventually(
        [&] { return shows(shot(), L.canvas.x - 2, L.canvas.bottom() - 5, gitui::kWorkspaceBand); }));
    clickOn(L.versionNavRows[4]);
    clickOn(binder_ui::buttonRect(L.canvas, 8));  // "Pin all from HEAD"
    ASSERT_TRUE(statusShown("Binder: Pinned 13 committed CAD drawings")) << gui->err();
    // Twelve rows from the second sheet; the last sheet is selected in the last row. Each row is read until
    // it shows what it should, or a minute has passed.
    const auto rowShows = [&](std::size_t k, const std::string& sheet) {
        const std::string text = readUntil(binder_ui::rowRect(L.canvas, k), sheet);
        EXPECT_TRUE(reads(text, sheet)) << k << ": " << text;
    };
    rowShows(0, "s02.ovbin");
    rowShows(11, "s13.ovbin");
    const Rect last = binder_ui::rowRect(L.canvas, 11);
    EXPECT_EQ(shot().at(last.right() - 4, last.y + 3), binder_ui::kPinFill);
    clickOn(binder_ui::previousRect(L.canvas));
    rowShows(0, "s01.ovbin");
    clickOn(binder_ui::nextRect(L.canvas));
    clickOn(binder_ui::nextRect(L.canvas));
    rowShows(0, "s02.ovbin");

    // "Seal..." fills the field; Return seals the draft.
    clickOn(binder_ui::buttonRect(L.canvas, 4));
    ASSERT_TRUE(statusShown("Edit revision | title in sidebar and press Enter to seal")) << gui->err();
    xdotool({"key", "Return"});
    EXPECT_FALSE(statusMatching("Binder sealed [0-9a-f]+ \\(13 sheets\\)").empty()) << gui->err();
    clickOn(binder_ui::buttonRect(L.canvas, 3));  // "Remove" on the empty draft
    ASSERT_TRUE(statusShown("Binder: no pinned sheet to remove")) << gui->err();
    clickOn(binder_ui::buttonRect(L.canvas, 5));  // "Load latest"
    ASSERT_TRUE(statusShown("Binder: Sealed Binder loaded as editable draft; original remains immutable"))
        << gui->err();
    clickOn(binder_ui::buttonRect(L.canvas, 5));
    ASSERT_TRUE(statusShown("Binder: seal or clear the current draft before loading a delivery")) << gui->err();

    // A 351-pixel canvas shows no sheet rows.
    int low = tall;
    while (layout(true, low).canvas.height > 351) --low;
    ASSERT_EQ(layout(true, low).canvas.height, 351);
    xdotool({"windowsize", "--sync", std::to_string(id), "1500", std::to_string(low)});
    L = layout(true, low);
    const Rect pin = binder_ui::buttonRect(L.canvas, 0);
    ov::testing::WindowShot s;
    // Shot until the window has been drawn at that size: its pin button, and no sheet rows.
    const auto drawnLow = [&] {
        s = shot();
        if (s.height != low || !shows(s, pin.x + 5, pin.y + 4, binder_ui::kPinFill)) return false;
        for (std::size_t k = 0; k < 2; ++k) {
            const Rect row = binder_ui::rowRect(L.canvas, k);
            for (int x = row.x; x < row.right(); x += 7)
                if (!shows(s, x, row.y + row.height / 2, kCanvas)) return false;
        }
        return true;
    };
    EXPECT_TRUE(ov::testing::eventually(drawnLow));
    ASSERT_EQ(s.height, low);
    for (std::size_t k = 0; k < 2; ++k) {
        const Rect row = binder_ui::rowRect(L.canvas, k);
        for (int x = row.x; x < row.right(); x += 7)
            EXPECT_EQ(s.at(x, row.y + row.height / 2), kCanvas) << k << " " << x;
    }
    EXPECT_EQ(s.at(pin.x + 5, pin.y + 4), binder_ui::kPinFill);
}

TEST_F(OrvaGitProcess, QuittingWhileALargeDxfCompareLoadsEndsCleanlyAndLeavesNoExtractionFolder) {
    cli("LINE\n0,0\n10,10\n\nSAVE a.ovbin\nQUIT\n");
    int rc = -1;
    const std::string made = runTool(
        {"/usr/bin/python3", ORV_SOURCE_DIR "/bench/make_synthetic_dxf.py", "150000", (project / "big.dxf").string()},
        environment(), &rc);
    ASSERT_EQ(rc, 0) << made;
    start(project / "a.ovbin");
    typeLine("ORVAGIT");
    typeLine("GITINIT");
    ASSERT_TRUE(statusShown("OrvaGit Binder draft: 0 sheet(s) resumed")) << gui->err();
    commitFromField(layout(true), "with the big drawing");
    // The second commit changes the large drawing only; the compare of a new, unsaved tab takes it.
    const std::string more = runTool(
        {"/usr/bin/python3", ORV_SOURCE_DIR "/bench/make_synthetic_dxf.py", "150001", (project / "big.dxf").string()},
        environment(), &rc);
    ASSERT_EQ(rc, 0) << more;
    commitFromField(layout(true), "big drawing again");
    const std::string drawingBytes = ov::testing::readWhole(project / "a.ovbin");
    const std::string dxfBytes = ov::testing::readWhole(project / "big.dxf");
    xdotool({"key", "ctrl+n"});
    ASSERT_TRUE(statusShown("New drawing tab")) << gui->err();
    typeLine("GITCOMPARE");
    ASSERT_TRUE(statusShown("OrvaGit MVIEW: loading snapshots (GITCOMPARE CANCEL to stop)")) << gui->err();
    // The load is under way: its first extraction folder exists.
    ov::testing::eventually([&] { return extractionFolders() > 0; }, 10ms);
    EXPECT_GE(extractionFolders(), 1u);
    requestWindowClose(server.name(), id);
    EXPECT_EQ(gui->wait(120s), 0) << gui->err();
    EXPECT_EQ(extractionFolders(), 0u);
    // The project outside its store is as it was.
    EXPECT_EQ(ov::testing::readWhole(project / "a.ovbin"), drawingBytes);
    EXPECT_EQ(ov::testing::readWhole(project / "big.dxf"), dxfBytes);
}

}  // namespace
}  // namespace ov::app_test
