// The window's one stacking, worked by hand in the real Orvaline under its own X server: what is painted on
// top takes the click. The command browser over the Display & UI panel takes a click over the panel's hidden
// Button Scale slider and its own grip, and the settings file stays as it was; the notice popup, opened by a
// critical notice that arrives while the file browser, the print popup or the plot-style editor is up, is
// painted over each of them and closes with its own button, the popup under it staying up; the top dock's FILE
// flyout over the tab strip runs OPEN, not the tab under it. Read back by OCR, the status trace and the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/chrome/chrome.h"
#include "app/print/ctb_editor.h"
#include "gui_process.h"
#include "test_support/eventually.h"
#include "test_support/file_text.h"
#include "tls_feed_server.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool inside(const Rect& r, int x, int y) { return x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom(); }

class StackingProcess : public GuiProcess {
protected:
    // On a desktop without a file dialog program: Ctrl+O and OPEN show the built-in browser.
    StackingProcess() {
        startInSetUp = false;
        zenityBody = "exit 127";
    }
    // Reads the rectangle until the phrase shows, or (shown false) until it no longer does, for at most the
    // limit; whether it came to that.
    bool readsWithin(const Rect& r, const std::string& phrase, bool shown = true,
                     std::chrono::milliseconds limit = 20s) const {
        return ov::testing::eventually([&] { return reads(read(r), phrase) == shown; }, 100ms, limit, 20);
    }
};

TEST_F(StackingProcess, TheCommandBrowserOverTheDisplayPanelTakesTheClicksOverIt) {
    const std::string kept = "button_scale=1\n";
    const fs::path settings = home.file("config/orvaline/ui_settings.ini", kept);
    start();
    const Rect c = layout.canvas;
    moveTo(c.x + 20, c.y + 20);
    key("F11");
    ASSERT_TRUE(statusAfter("Command Browser OPEN · drag down, wheel to browse, type to search")) << gui->err();
    clickOn(layout.quickActions[6].rect);  // Settings
    ASSERT_TRUE(statusAfter("Display & UI")) << gui->err();

    // The compact sheet lies over the lower canvas, and so over the panel's Button Scale slider.
    const int top = c.y + std::max(static_cast<int>(std::lround(0.54 * c.height)), L(158));
    const Rect sheet{c.x + L(8), top, c.width - 2 * L(8), L(116)};
    const Rect slider = layout.displaySliders[3];
    const int sx = slider.x + slider.width / 2, sy = slider.y + slider.height / 2;
    ASSERT_TRUE(inside(sheet, sx, sy)) << "the slider is not under the sheet in this layout";
    EXPECT_TRUE(readsWithin(Rect{sheet.x, sheet.y, sheet.width / 2, L(40)}, "Command Browser"));

    // A click on the sheet over the slider moves nothing; its grip under the pointer drags the sheet.
    clickAt(sx, sy);
    const Rect grip{sheet.x + sheet.width / 2 - L(36), top + L(35), L(72), L(10)};
    clickOn(grip);
    EXPECT_TRUE(statusAfter("Command flap: drag downward")) << gui->err();
    EXPECT_TRUE(statusAfter("Whitepaper compact")) << gui->err();
    // Escape closes what lies on top first: the sheet, then the panel.
    key("Escape");
    EXPECT_TRUE(statusAfter("Command Browser CLOSED")) << gui->err();
    key("Escape");
    EXPECT_TRUE(readsWithin(Rect{c.x, c.y, c.width, top - c.y}, "Display & UI", false));
    EXPECT_EQ(gui->err().find("[Orvaline status] Button scale"), std::string::npos) << gui->err();
    EXPECT_EQ(ov::testing::readWhole(settings), kept);
}

TEST_F(StackingProcess, TheTopDockFlyoutOverTheTabStripTakesItsClicks) {
    start();
    const Rect file = layout.groupButtons[0];
    const ov::ui_common::TopFlyout flyout =
        ov::ui_common::topFlyoutLayout(0, file, layout.topDock.height, layout.metrics.scale, {});
    ASSERT_FALSE(flyout.items.empty());
    const ButtonRect& open = flyout.items.front();
    ASSERT_EQ(open.label, "OPEN");
    const Rect& strip = layout.tabStrip;
    const int ox = open.rect.x + open.rect.width / 2, oy = open.rect.y + open.rect.height / 2;
    ASSERT_TRUE(inside(strip, ox, oy)) << "OPEN does not hang over the tab strip in this layout";
    // Hovered, FILE opens its flyout, which stays open while the pointer is in it; OPEN is painted over the
    // untitled drawing's tab.
    moveTo(file.x + file.width / 2, file.y + file.height / 2);
    moveTo(ox, oy);
    EXPECT_TRUE(readsWithin(open.rect, "OPEN"));
    // Escape closes it; hovered again, it opens again.
    key("Escape");
    EXPECT_TRUE(readsWithin(open.rect, "OPEN", false));
    moveTo(file.x + file.width / 2, file.y + file.height / 2);
    moveTo(ox, oy);
    EXPECT_TRUE(readsWithin(open.rect, "OPEN"));
    clickAt(ox, oy);
    EXPECT_TRUE(statusAfter("System file picker unavailable; using built-in browser")) << gui->err();
}

TEST_F(StackingProcess, TheWheelOverTheCommandBrowserLeavesTheDrawingUnderIt) {
    start();
    // A line above the sheet, then a wheel notch over the sheet: the drawing above it does not move.
    const Rect c = layout.canvas;
    moveTo(c.x + 20, c.y + 20);
    type("LINE");
    key("Return");
    type("-2000,300");
    key("Return");
    type("2000,300");
    key("Return");
    key("Return");
    ASSERT_TRUE(statusAfter("LINE finished")) << gui->err();
    key("F11");
    ASSERT_TRUE(statusAfter("Command Browser OPEN · drag down, wheel to browse, type to search")) << gui->err();
    const int top = c.y + std::max(static_cast<int>(std::lround(0.54 * c.height)), L(158));
    const Rect above{c.x, c.y + L(40), c.width, top - c.y - L(48)};
    // Pixels of the drawing above the sheet that differ between two shots.
    const auto changedAbove = [&](const ov::testing::WindowShot& a, const ov::testing::WindowShot& b) {
        if (a.width != b.width || a.height != b.height || a.height <= above.bottom() || a.width <= above.right())
            return above.width * above.height;
        int changed = 0;
        for (int y = above.y; y <= above.bottom(); ++y)
            for (int x = above.x; x <= above.right(); ++x) changed += a.at(x, y) != b.at(x, y);
        return changed;
    };
    // Shots until two in a row agree above the sheet: the frame the pointer's move caused is on the screen.
    const auto settled = [&] {
        ov::testing::WindowShot last = shot(), next;
        ov::testing::eventually(
            [&] {
                next = shot();
                if (changedAbove(last, next) == 0) return true;
                last = next;
                return false;
            },
            100ms);
        return next;
    };
    moveTo(c.x + c.width / 2, top + L(60));
    const ov::testing::WindowShot before = settled();
    xdotool({"click", "4"});
    // The status shows once the notch has been handled (the closing word comes after it).
    key("F11");
    ASSERT_TRUE(statusAfter("Command Browser CLOSED")) << gui->err();
    moveTo(c.x + c.width / 2, top + L(60));
    const ov::testing::WindowShot after = settled();
    ASSERT_EQ(before.width, after.width);
    EXPECT_LE(changedAbove(before, after), 20) << "pixels of the drawing above the sheet changed";
}

// A critical notice that arrives while a popup that owns the pointer is up: the notice server holds its
// answer until the popup is open, then the notice popup opens over it.
class NoticeOverPopups : public StackingProcess {
protected:
    void SetUp() override {
        if (!TlsFeedServer::ownNetworkPermitted())
            GTEST_SKIP() << "unprivileged user, network and mount namespaces are not permitted here";
        ASSERT_TRUE(tls.ready) << "openssl missing";
        StackingProcess::SetUp();
    }
    void TearDown() override {
        StackingProcess::TearDown();
        tls.endOwnNetworkServer();
    }
    // A feed of one critical notice; a new id each time makes it news.
    static std::string feed(int id) {
        return R"({"version":1,"notices":[{"id":"sec)" + std::to_string(id) +
               R"(","title":"Security advisory","body":"Install the fix","priority":"critical"}]})";
    }
    bool noticeShown(bool shown = true, std::chrono::milliseconds limit = 20s) const {
        return readsWithin(layout.noticePopup, "Security advisory", shown, limit);
    }
    std::size_t requests() const {
        const std::string log = tls.logText();
        std::size_t n = 0;
        for (std::size_t at = log.find("GET /api/notices/v1"); at != std::string::npos;
             at = log.find("GET /api/notices/v1", at + 1))
            ++n;
        return n;
    }

    TlsFeedServer tls;
};

TEST_F(NoticeOverPopups, TheNoticePopupOverEachModalPopupClosesWithItsOwnButton) {
    const int W = layout.statusBar.width, H = layout.statusBar.bottom();  // the status bar runs along the bottom
    const auto centred = [&](int w, int h) { return Rect{(W - w) / 2, (H - h) / 2, w, h}; };
    const Rect browser = centred(std::min(L(720), W - L(48)), std::min(L(590), H - L(60)));
    const Rect print = centred(std::min(L(760), W - L(24)), std::min(L(655), H - L(24)));
    const ov::app::CtbPopupFit fit = ov::app::ctbPopupFit(layout.canvas, layout.metrics.scale);
    ASSERT_EQ(fit.layout, ov::app::CtbLayout::Full);
    const Rect ctb = fit.popup;
    struct Case {
        const char* name;
        std::function<void()> open;
        std::string opened;  // the status the popup's opening shows
        Rect title;          // where the popup's title is painted, and what it reads
        std::string reads;
    };
    const Case cases[] = {
        {"file browser", [&] { key("ctrl+o"); }, "System file picker unavailable; using built-in browser",
         Rect{browser.x, browser.y, browser.width / 2, L(44)}, "File browser"},
        {"print popup", [&] { key("ctrl+p"); },
         "PRINT / STEP 1: choose paper, orientation and fixed 1:N scale, then PLACE BOX",
         Rect{print.x, print.y, print.width / 2, L(44)}, "PRINT / STEP 1"},
        {"plot-style editor", [&] { typeLine("CTBCREATE"); },
         "CTBCREATE: new plot style table in the editor (not applied)", Rect{ctb.x, ctb.y, ctb.width * 2 / 3, L(44)},
         "CTB / Plot Style Authoring"},
    };

    GuiProcess::start({}, {{"ORVALINE_NOTICES_URL", TlsFeedServer::noticeUrl()}}, {}, tls.ownNetwork(true, feed(0)));
    // The start-up fetch opens the popup by itself.
    ASSERT_TRUE(noticeShown()) << gui->err();
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refresh with the answer held, close the popup with a click away from it, open the popup under test
        // and let the answer go: the notice arrives over it. The fetch gives up after 4.5 s, so a late popup
        // tries again.
        bool over = false;
        for (int attempt = 0; attempt < 3 && !over; ++attempt) {
            if (!noticeShown(true, 1s)) {
                clickOn(layout.noticeButton);
                ASSERT_TRUE(noticeShown()) << gui->err();
            }
            tls.put(".hold", "");
            tls.put("api/notices/v1", feed(++id));
            const std::size_t before = requests();
            clickOn(layout.noticePopupButtons[1]);  // Refresh
            ASSERT_TRUE(ov::testing::eventually([&] { return requests() > before; }, 20ms, 20s)) << tls.logText();
            clickAt(layout.statusBar.x + L(20), layout.statusBar.y + layout.statusBar.height / 2);
            ASSERT_TRUE(noticeShown(false)) << gui->err();
            c.open();
            ASSERT_TRUE(statusAfter(c.opened)) << gui->err();
            fs::remove(tls.site() / ".hold");
            over = noticeShown(true, 8s);
            if (!over) {
                key("Escape");
                ASSERT_TRUE(readsWithin(c.title, c.reads, false)) << gui->err();
            }
        }
        ASSERT_TRUE(over) << gui->err();
        ASSERT_TRUE(readsWithin(c.title, c.reads)) << gui->err();
        // The notice's own Close button closes it; the popup under it stays up.
        clickOn(layout.noticePopupButtons[0]);
        EXPECT_TRUE(noticeShown(false)) << gui->err();
        EXPECT_TRUE(readsWithin(c.title, c.reads)) << gui->err();
        key("Escape");
        ASSERT_TRUE(readsWithin(c.title, c.reads, false)) << gui->err();
    }
}

}  // namespace
}  // namespace ov::app_test
