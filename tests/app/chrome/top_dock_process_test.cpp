// The real Orvaline under its own X server, driven with xdotool: the top dock's flyouts read by OCR as the
// pointer hovers FILE, moves down into its list and over to VIEW; "DWG IN" run only by a release on it; a
// narrow window that leaves out the quick actions at the right end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/chrome/chrome.h"
#include "program_window.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"
#include "test_support/window_shot.h"
#include "test_support/xvfb_server.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;

using ov::testing::Child;
using ov::testing::runTool;

// Whether OCR text holds a phrase; blanks are left out of both, since OCR splits or joins words at the letter
// spacing of small faces.
bool reads(const std::string& text, const std::string& phrase) { return readsIgnoringBlanks(text, phrase); }

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class ChromeTopDockProcess : public ::testing::Test {
protected:
    void SetUp() override {
        layout = defaultWindowLayout(server.name());
        auto env = environment();
        env["ORVALINE_STARTUP_TRACE"] = "1";
        env["ORVALINE_STATUS_TRACE"] = "1";
        // The file dialog: a stand-in that answers as a user who cancels.
        const std::filesystem::path bin = writeFakeZenity(home.path(), "exit 1");
        env["PATH"] = bin.string() + ":" + env["PATH"];
        gui = std::make_unique<Child>(std::vector<std::string>{ORVALINE_GUI_PATH}, env);
        ASSERT_TRUE(gui->waitForError("event-loop.ready")) << gui->err();
        id = tracedWindowId(gui->err());
        ASSERT_NE(id, 0u) << gui->err();
    }
    void TearDown() override {
        if (!gui) return;
        requestWindowClose(server.name(), id);
        EXPECT_EQ(gui->wait(), 0);
    }
    std::map<std::string, std::string> environment() const {
        auto env = ov::testing::programEnvironment(home.path());
        env["LANG"] = "C.UTF-8";
        env["DISPLAY"] = server.name();
        return env;
    }
    void xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        runTool(argv, environment());
    }
    // The pointer to window pixel (x, y).
    void moveTo(int x, int y) const {
        xdotool({"mousemove", "--window", std::to_string(id), std::to_string(x), std::to_string(y)});
    }
    void moveToCentre(const Rect& r) const { moveTo(r.x + r.width / 2, r.y + r.height / 2); }
    // The label tesseract reads on a button: its inside without the outline, enlarged three times, one line.
    std::string readLabel(const Rect& r) const {
        const std::filesystem::path png = home.path() / "label.png";
        runTool({"import", "-window", std::to_string(id), "-crop",
                 std::to_string(r.width - 12) + "x" + std::to_string(r.height - 12) + "+" + std::to_string(r.x + 6) +
                     "+" + std::to_string(r.y + 6),
                 "-resize", "300%", png.string()},
                environment());
        return runTool({"tesseract", png.string(), "-", "--psm", "7"}, environment());
    }
    // Reads the buttons until each shows its label (frames follow the pointer on their own time); the labels
    // read at the last try.
    std::vector<std::string> readUntil(const std::vector<ButtonRect>& buttons) const {
        std::vector<std::string> text(buttons.size());
        for (int attempt = 0; attempt < 20; ++attempt) {
            bool all = true;
            for (std::size_t i = 0; i < buttons.size(); ++i) {
                text[i] = readLabel(buttons[i].rect);
                all = all && reads(text[i], buttons[i].label);
            }
            if (all) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return text;
    }
    void expectLabels(const std::vector<ButtonRect>& buttons) const {
        const std::vector<std::string> text = readUntil(buttons);
        for (std::size_t i = 0; i < buttons.size(); ++i)
            EXPECT_TRUE(reads(text[i], buttons[i].label)) << buttons[i].label << " read as " << text[i];
    }
    ov::ui_common::TopFlyout flyout(int dock) const {
        return ov::ui_common::topFlyoutLayout(dock, layout.groupButtons[static_cast<std::size_t>(dock)],
                                              layout.topDock.height, layout.metrics.scale, {});
    }
    bool statusShown(const std::string& text) const { return gui->waitForError("[Orvaline status] " + text); }

    ov::testing::XvfbServer server;
    ov::testing::TempDir home{"orv-dock-home"};
    std::unique_ptr<Child> gui;
    unsigned long id = 0;
    WindowLayout layout;
};

const std::vector<std::string> kFileItems = {"OPEN", "SAVE", "DWG IN", "NEW", "SAVE AS", "RECENT"};
const std::vector<std::string> kViewItems = {"REFRESH", "GRID", "RULER", "SNAP", "OSNAP", "ORTHO"};

TEST_F(ChromeTopDockProcess, HoverOpensFileKeepsItDownItsListAndSwapsToView) {
    const ov::testing::WindowShot before = ov::testing::shootWindow(id, environment());
    ASSERT_EQ(before.width, 1500);
    const ov::ui_common::TopFlyout file = flyout(0);
    const ov::ui_common::TopFlyout view = flyout(1);
    ASSERT_EQ(file.items.back().label, "RECENT");

    moveToCentre(layout.groupButtons[0]);
    expectLabels(file.items);
    // Down from FILE through its list to the last item: still FILE's list.
    for (int y = layout.groupButtons[0].bottom() + 2; y < file.box.bottom(); y += 40) moveTo(file.box.x + 20, y);
    moveToCentre(file.items.back().rect);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expectLabels(file.items);

    // Onto VIEW: its list under it, and FILE's list gone from where it lay left of VIEW's.
    moveToCentre(layout.groupButtons[1]);
    expectLabels(view.items);
    const ov::testing::WindowShot after = ov::testing::shootWindow(id, environment());
    for (const ButtonRect& item : file.items)
        for (int x = item.rect.x; x < view.box.x - 1; x += 4)
            EXPECT_EQ(after.at(x, item.rect.y + item.rect.height / 2), before.at(x, item.rect.y + item.rect.height / 2))
                << item.label << " at " << x;
}

TEST_F(ChromeTopDockProcess, DwgInRunsOnlyWhenReleasedOnIt) {
    const Rect dwgIn = layout.quickActions[1].rect;
    ASSERT_EQ(layout.quickActions[1].command, "IMPORTDWG");
    const Rect canvas = layout.canvas;
    // Pressed on it, released over the canvas: nothing runs.
    moveToCentre(dwgIn);
    xdotool({"mousedown", "1"});
    moveTo(canvas.x + canvas.width / 2, canvas.y + canvas.height / 2);
    xdotool({"mouseup", "1"});
    // The brand box's top view marks the trace after that release.
    moveToCentre(layout.brandBox);
    xdotool({"click", "1"});
    ASSERT_TRUE(statusShown("Top view / world plane")) << gui->err();
    // Pressed and released on it: IMPORTDWG runs, once.
    moveToCentre(dwgIn);
    xdotool({"click", "1"});
    ASSERT_TRUE(statusShown("Select file in Ubuntu system dialog")) << gui->err();
    const std::string trace = gui->err();
    EXPECT_EQ(count(trace, "Select file in Ubuntu system dialog"), 1u) << trace;
    EXPECT_GT(trace.find("Select file in Ubuntu system dialog"), trace.find("Top view / world plane")) << trace;
}

TEST_F(ChromeTopDockProcess, ANarrowWindowLeavesOutTheLastQuickActions) {
    xdotool({"windowsize", std::to_string(id), "900", "700"});
    ov::testing::WindowShot shot;
    ov::testing::eventually([&] { return (shot = ov::testing::shootWindow(id, environment())).width == 900; },
                            std::chrono::milliseconds(100), std::chrono::seconds(60), 50);
    ASSERT_EQ(shot.width, 900);
    // Save to Print keep their places and labels; from MVIEW on the dock is bare up to OrvaGit.
    std::vector<ButtonRect> shown(layout.quickActions.begin(), layout.quickActions.begin() + 4);
    shown.push_back(ButtonRect{Rect{900 - scaled(214, layout.metrics.scale), layout.versionButton.y,
                                    layout.versionButton.width, layout.versionButton.height},
                               "OrvaGit", ""});
    expectLabels(shown);
    shot = ov::testing::shootWindow(id, environment());
    const int from = layout.quickActions[3].rect.right() + 3, to = shown.back().rect.x - 3;
    const std::uint32_t bare = shot.at(from, 3);
    for (int x = from; x < to; ++x)
        for (int y = 3; y < layout.topDock.height - 3; y += 3) ASSERT_EQ(shot.at(x, y), bare) << x << "," << y;
    // A click where MVIEW stands in a wide window runs nothing.
    const Rect mview = layout.quickActions[4].rect;
    moveTo(mview.x + 20, mview.y + mview.height / 2);
    xdotool({"click", "1"});
    // Widened again, the dock shows them all.
    xdotool({"windowsize", std::to_string(id), "1500", "920"});
    expectLabels(std::vector<ButtonRect>(layout.quickActions.begin() + 4, layout.quickActions.end()));
    EXPECT_EQ(gui->err().find("SPLITVIEW"), std::string::npos) << gui->err();
}

}  // namespace
}  // namespace ov::app_test
