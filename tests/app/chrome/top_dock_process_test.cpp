// The real Orvaline under its own X server, driven with xdotool: the top dock's flyouts read by OCR as the
// pointer hovers FILE, moves down into its list and over to VIEW; "DWG IN" run only by a release on it; a
// narrow window that leaves out the quick actions at the right end; "DWG OUT" refused at once by this build.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/chrome/chrome.h"
#include "gui_process.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class ChromeTopDockProcess : public GuiProcess {
protected:
    void moveToCentre(const Rect& r) const { moveTo(r.x + r.width / 2, r.y + r.height / 2); }
    // The label tesseract reads on a button: its inside without the outline, enlarged three times, one line.
    std::string readLabel(const Rect& r) const { return read(Rect{r.x + 6, r.y + 6, r.width - 12, r.height - 12}, 7); }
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
    ASSERT_TRUE(statusBegins("Top view / world plane")) << gui->err();
    // Pressed and released on it: IMPORTDWG runs, once.
    moveToCentre(dwgIn);
    xdotool({"click", "1"});
    ASSERT_TRUE(statusBegins("Select file in Ubuntu system dialog")) << gui->err();
    const std::string trace = gui->err();
    EXPECT_EQ(count(trace, "Select file in Ubuntu system dialog"), 1u) << trace;
    EXPECT_GT(trace.find("Select file in Ubuntu system dialog"), trace.find("Top view / world plane")) << trace;
}

// A user whose file dialog answers with a DWG file.
class ChromeDwgOutProcess : public ChromeTopDockProcess {
protected:
    ChromeDwgOutProcess() { zenityBody = "echo '" + (home.path() / "plan.dwg").string() + "'"; }
};

TEST_F(ChromeDwgOutProcess, DwgOutSaysAtOnceThatThisBuildCannotExportAndKeepsTheSnaps) {
    ASSERT_EQ(layout.quickActions[2].command, "EXPORTDWG");
    moveToCentre(layout.quickActions[2].rect);
    xdotool({"click", "1"});
    ASSERT_TRUE(statusShown("DWG export is not available in this build.")) << gui->err();
    // The snap master was left on: switching it now turns it off.
    typeLine("SNAP");
    ASSERT_TRUE(statusShown("SNAP MASTER OFF")) << gui->err();
    const std::string trace = gui->err();
    EXPECT_EQ(trace.find("Select file in Ubuntu system dialog"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("File action failed"), std::string::npos) << trace;
    EXPECT_FALSE(fs::exists(home.path() / "plan.dwg"));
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
