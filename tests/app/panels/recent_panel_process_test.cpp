// The recent drawings panel of the real Orvaline under its own X server, worked with xdotool and read by OCR:
// a drawing made by orvaline_cli is drawn on, saved and closed, Ctrl+R lists it, a click on its row opens it
// again and a save writes the same bytes; the recent file names it in hex. Damaged recent files at start-up
// (bad lines, a FIFO) leave the program starting and the panel listing the good entries only.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "chrome/window_text.h"
#include "gui_process.h"
#include "test_support/file_text.h"

namespace ov::app_test {
namespace {

using ov::testing::Child;
using ov::testing::runTool;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string hex(const std::string& bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(c) & 0xF]);
    }
    return out;
}

std::string upperHex(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class RecentPanelProcess : public GuiProcess {
protected:
    RecentPanelProcess() { startInSetUp = false; }
    fs::path recentFile() const { return home / "config" / "orvaline" / "recent_paths.v1"; }
    fs::path cliDrawing(const std::string& name, const std::string& script) {
        Child cli({ORVALINE_CLI_PATH}, {{"HOME", home.path().string()}}, home.file(name + ".txt", script), home.path());
        EXPECT_EQ(cli.wait(), 0) << cli.err();
        const fs::path file = home / name;
        EXPECT_TRUE(fs::is_regular_file(file));
        return file;
    }
    bool statusShown(const std::string& text, std::chrono::milliseconds limit = 30s) {
        return statusAfter(text, limit);
    }
    // The rectangle reads the phrase before the hang limit.
    bool shows(const Rect& r, const std::string& phrase) const {
        std::string text;
        if (ov::testing::eventually([&] { return app_test::reads(text = read(r), phrase); }, 200ms,
                                    std::chrono::seconds(60), 25))
            return true;
        ADD_FAILURE() << "read: " << text;
        return false;
    }
    // The panel's box for n entries, as the program lays it out over its canvas.
    Rect panel(int n) const {
        const Rect c = window.canvas;
        const int w = std::min(L(490), c.width - L(28));
        const int h = std::min(scaled(68 + 79.0 * std::max(n, 1), window.metrics.scale), c.height - L(28));
        return Rect{c.x + (c.width - w) / 2, c.y + (c.height - h) / 2, w, h};
    }
    Rect heading(const Rect& P) const { return Rect{P.x + L(12), P.y + L(10), P.width - L(24), L(30)}; }
    Rect row(const Rect& P, int i) const { return Rect{P.x + L(12), P.y + L(52) + i * L(79), P.width - L(24), L(74)}; }
    Rect title(const Rect& r) const { return Rect{r.x + L(115), r.y + L(10), r.width - L(121), L(22)}; }
    Rect subtitle(const Rect& r) const { return Rect{r.x + L(115), r.y + L(36), r.width - L(121), L(22)}; }

    const WindowLayout& window = layout;
};

TEST_F(RecentPanelProcess, AClosedDrawingReopensFromThePanelAndSavesTheSameBytes) {
    const fs::path plan = cliDrawing("plan.ovbin", "LINE\n0,0\n40,20\n\nSAVE plan.ovbin\nQUIT\n");
    start({plan.string()});
    ASSERT_TRUE(statusShown("Opened plan.ovbin")) << gui->err();
    type("LINE");
    key("Return");
    type("0,0");
    key("Return");
    type("50,50");
    key("Return");
    key("Return");
    ASSERT_TRUE(statusShown("LINE finished")) << gui->err();
    key("ctrl+s");
    ASSERT_TRUE(statusShown("Saved: " + plan.string())) << gui->err();
    const fs::path copy = home / "copy.ovbin";
    fs::copy_file(plan, copy);
    key("ctrl+w");
    ASSERT_TRUE(statusShown("Tab closed")) << gui->err();

    // One entry, whose tab is gone: its file is opened again.
    key("ctrl+r");
    const Rect P = panel(1);
    ASSERT_TRUE(shows(heading(P), "RECENT DRAWINGS"));
    EXPECT_TRUE(shows(title(row(P, 0)), "plan.ovbin"));
    EXPECT_TRUE(shows(subtitle(row(P, 0)), "Click to reopen from disk"));
    const Rect r = row(P, 0);
    clickAt(r.x + r.width / 2, r.y + r.height / 2);
    ASSERT_TRUE(statusShown("Opened plan.ovbin")) << gui->err();
    key("ctrl+s");
    ASSERT_TRUE(statusShown("Saved: " + plan.string())) << gui->err();
    int same = -1;
    runTool({"cmp", plan.string(), copy.string()}, environment(), &same);
    EXPECT_EQ(same, 0);

    // The recent file holds the drawing's path in hex, one line.
    const std::string text = ov::testing::readWhole(recentFile());
    EXPECT_EQ(text, hex(plan.lexically_normal().string()) + "\n");

    // Now the entry belongs to the open tab; Escape closes the panel again.
    key("ctrl+r");
    EXPECT_TRUE(shows(subtitle(row(P, 0)), "Click to switch document"));
    key("Escape");
    ov::testing::eventually([&] { return !app_test::reads(read(heading(P)), "RECENT DRAWINGS"); }, 200ms,
                            std::chrono::seconds(60), 25);
    EXPECT_FALSE(app_test::reads(read(heading(P)), "RECENT DRAWINGS"));
    stop();
    EXPECT_EQ(gui->wait(20s), 0) << gui->err();
}

TEST_F(RecentPanelProcess, ADamagedRecentFileListsOnlyItsGoodEntries) {
    const fs::path a = home / "a.ovbin", b = home / "b.dxf";
    fs::create_directories(recentFile().parent_path());
    std::ofstream(recentFile(), std::ios::binary)
        << "zz\n"
        << hex(a.string()) << "\r\n"                           // a carriage return spoils the line
        << upperHex(hex((home / "c.ovbin").string())) << "\n"  // upper-case digits too
        << hex("relative.ovbin") << "\n"
        << hex((home / "notes.txt").string()) << "\n"
        << std::string(20000, 'a') << "\n"
        << hex(a.string()) << "\n"
        << hex((home / "." / "a.ovbin").string()) << "\n"  // the same path once normalised
        << hex(b.string()) << "\n";
    start({});
    key("ctrl+r");
    const Rect P = panel(2);
    ASSERT_TRUE(shows(heading(P), "RECENT DRAWINGS"));
    EXPECT_TRUE(shows(title(row(P, 0)), "a.ovbin"));
    EXPECT_TRUE(shows(title(row(P, 1)), "b.dxf"));
    // Nothing below the second row: the box ends there.
    EXPECT_FALSE(app_test::reads(read(Rect{P.x, P.bottom() + L(4), P.width, L(74)}), "ovbin"));
    // A click on a file that is not there reports it and opens nothing.
    const Rect r = row(P, 0);
    clickAt(r.x + r.width / 2, r.y + r.height / 2);
    EXPECT_TRUE(statusShown("OPEN: source is not a regular file: " + a.string())) << gui->err();
}

TEST_F(RecentPanelProcess, AFifoForTheRecentFileNeitherBlocksTheStartNorListsAnything) {
    fs::create_directories(recentFile().parent_path());
    ASSERT_EQ(::mkfifo(recentFile().c_str(), 0600), 0);
    start({});
    key("ctrl+r");
    const Rect P = panel(0);
    ASSERT_TRUE(shows(heading(P), "RECENT DRAWINGS"));
    EXPECT_TRUE(shows(Rect{P.x + L(20), P.y + L(52), P.width - L(40), L(30)}, "No recent drawings yet"));
    EXPECT_TRUE(fs::is_fifo(recentFile()));
}

}  // namespace
}  // namespace ov::app_test
