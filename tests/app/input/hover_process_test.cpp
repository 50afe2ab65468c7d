// The real Orvaline under its own X server, hovered and clicked with xdotool: the tab, a quick action,
// REPORT and OrvaGit light up under the pointer and go back to their own look when it leaves, compared by
// screenshot ink; "+" and OrvaGit still run their controls, read back in the status trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/chrome/document_tabs.h"
#include "gui_process.h"
#include "test_support/eventually.h"

namespace ov::app_test {
namespace {

namespace tabs = ov::ui_common::document_tabs;
using namespace std::chrono_literals;

// How many pixels of the rectangle differ between the shots by more than a small tolerance per channel.
int differing(const ov::testing::WindowShot& a, const ov::testing::WindowShot& b, const Rect& r) {
    constexpr int kTolerance = 8;
    int n = 0;
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x) {
            const std::uint32_t p = a.at(x, y), q = b.at(x, y);
            for (int shift : {16, 8, 0})
                if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)) >
                    kTolerance) {
                    ++n;
                    break;
                }
        }
    return n;
}

class HoverProcess : public GuiProcess {
protected:
    // The tab strip of the one drawing the window starts with.
    tabs::Layout strip() const {
        const Rect s = layout.tabStrip;
        return tabs::layout(1, 0, static_cast<float>(s.x + L(7)), static_cast<float>(s.right() - L(7)),
                            static_cast<float>(L(190)), static_cast<float>(L(28)), static_cast<float>(L(4)));
    }
    Rect tabRect(float x0, float x1) const {
        const Rect s = layout.tabStrip;
        return Rect{static_cast<int>(std::lround(x0)), s.y, std::max(static_cast<int>(std::lround(x1 - x0)), 1),
                    s.height};
    }
    // A spot of the top dock band between SET and the first quick action, where nothing lights up.
    void park() const {
        moveTo((layout.groupButtons[2].right() + layout.quickActions[0].rect.x) / 2, layout.topDock.y + 1);
    }
    // Screenshots until the rectangle differs from the reference in a highlight's worth of pixels (lit) or
    // in at most a few (not lit); whether it came to that.
    bool shows(const ov::testing::WindowShot& reference, const Rect& r, bool lit) const {
        return ov::testing::eventually(
            [&] {
                const ov::testing::WindowShot now = shot();
                if (now.width != reference.width || now.height != reference.height) return false;
                const int n = differing(reference, now, r);
                return lit ? n >= 20 : n <= 3;
            },
            50ms, 20s, 20);
    }
    ov::testing::WindowShot settled() const {
        ov::testing::WindowShot last = shot();
        ov::testing::eventually(
            [&] {
                const ov::testing::WindowShot now = shot();
                const bool same = now.rgb == last.rgb;
                last = now;
                return same && now.width > 0;
            },
            100ms, 20s, 20);
        return last;
    }
};

TEST_F(HoverProcess, ControlsLightUpUnderThePointerAndLookAsBeforeOnceItLeaves) {
    const tabs::Layout tabStrip = strip();
    ASSERT_EQ(tabStrip.visible.size(), 1u);
    struct Control {
        const char* name;
        Rect r;
    };
    const Control controls[] = {
        {"the tab", tabRect(tabStrip.visible[0].x0, tabStrip.visible[0].x1)},
        {"a quick action", layout.quickActions[1].rect},
        {"REPORT", layout.reportButton},
        {"OrvaGit", layout.versionButton},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        park();
        const ov::testing::WindowShot before = settled();
        ASSERT_GT(before.width, 0);
        moveTo(c.r.x + c.r.width / 2, c.r.y + c.r.height / 2);
        EXPECT_TRUE(shows(before, c.r, true));
        park();
        EXPECT_TRUE(shows(before, c.r, false));
    }
}

TEST_F(HoverProcess, ThePlusTabAndOrvaGitStillRunTheirControls) {
    const tabs::Layout tabStrip = strip();
    clickOn(tabRect(tabStrip.addButton.x0, tabStrip.addButton.x1));
    EXPECT_TRUE(statusBegins("New drawing tab")) << gui->err();
    clickOn(layout.versionButton);
    EXPECT_TRUE(statusAfter("OrvaGit / Drawing Set History")) << gui->err();
    clickOn(layout.versionButton);
    EXPECT_TRUE(statusAfter("CAD workspace")) << gui->err();
}

}  // namespace
}  // namespace ov::app_test
