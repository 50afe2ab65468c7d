// The real Orvaline under its own X server, driven with xdotool: hovering the Output card opens its flyout with
// the scroll hint (read by OCR), each wheel notch moves the rows up 70 pixels until the last one shows, rows the
// box cuts are neither painted nor hit, a planned button only reports itself, and DELETE on the Modify card is
// in the warning colour; read back from screenshots at the places the window layout gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/chrome/tool_cards.h"
#include "app/kit/theme.h"
#include "gui_process.h"

namespace ov::app_test {
namespace {

using ov::testing::runTool;

constexpr const char* kPlannedText =
    "Revit Family (.rfa/.rvt) import/export: planned, not implemented. No file conversion performed.";

// One screenshot of the window as 8-bit RGB.
struct Shot {
    unsigned width = 0, height = 0;
    std::string rgb;
    std::uint32_t at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
        if (i + 2 >= rgb.size()) return 0xFFFFFFFFu;
        return (static_cast<std::uint32_t>(static_cast<unsigned char>(rgb[i])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(rgb[i + 1])) << 8) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(rgb[i + 2]));
    }
};

class ToolCardsProcess : public GuiProcess {
protected:
    void SetUp() override {
        startInSetUp = false;
        GuiProcess::SetUp();
        start({}, {{"ORVALINE_REDUCED_MOTION", "1"}});
    }
    Shot shot() const {
        const std::filesystem::path xwd = home.path() / "window.xwd";
        runTool({"xwd", "-silent", "-id", std::to_string(id), "-out", xwd.string()}, environment());
        std::istringstream in(runTool({"convert", "xwd:" + xwd.string(), "-depth", "8", "ppm:-"}, environment()));
        Shot s;
        std::string magic;
        unsigned maxval = 0;
        in >> magic >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
        }
        in >> s.width >> s.height >> maxval;
        in.get();
        s.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        EXPECT_EQ(magic, "P6");
        return s;
    }
    ui_common::CardFlyoutGeometry flyout(int card, int scroll) const {
        return ui_common::layoutCardFlyout(
            card,
            ui_common::CardFlyoutFrame{layout.cardSlots[static_cast<std::size_t>(card)], layout.topDock.height,
                                       layout.canvas.bottom(), layout.metrics.scale, 1.0f, 1.0f},
            scroll);
    }
    // Every button wholly in the viewport shows its face (planned ones greyed), probed clear of its outline,
    // bevel, icon and label; where a cut one would lie inside the viewport there is only the box. An empty text when
    // the screenshot agrees.
    std::string mismatch(const Shot& s, const ui_common::CardFlyoutGeometry& g) const {
        const Rect vp = g.viewport;
        for (const ButtonRect& b : g.items) {
            const Rect r = b.rect;
            const bool whole = r.y >= vp.y && r.bottom() <= vp.bottom();
            const bool planned = ui_common::isPlannedToolCommand(b.command);
            if (whole) {
                const std::uint32_t face = planned ? kPressed : kHover;
                if (s.at(r.x + 8, r.y + 8) != face) return b.label + " has no face";
            } else if (r.bottom() > vp.y && r.y < vp.bottom()) {
                const int y = std::clamp(r.y + 8, vp.y + 1, vp.bottom() - 1);
                if (s.at(r.x + 8, y) != kPanel) return b.label + " is painted though cut";
            }
        }
        return {};
    }
    // Polls the window until the flyout looks as laid out.
    std::string waitForFlyout(const ui_common::CardFlyoutGeometry& g) const {
        std::string why;
        for (int i = 0; i < 30; ++i) {
            why = mismatch(shot(), g);
            if (why.empty()) return why;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return why;
    }

    static constexpr std::uint32_t kPanel = ui_common::kLightPalette[1];
    static constexpr std::uint32_t kHover = ui_common::kLightPalette[2];
    static constexpr std::uint32_t kPressed = ui_common::kLightPalette[3];
};

TEST_F(ToolCardsProcess, OutputScrollsSeventyPixelsANotchCutRowsAreDeadAndDeleteWarns) {
    const Rect output = layout.cardSlots[7];
    moveTo(output.x + output.width / 2, output.y + output.height / 2);
    const ui_common::CardFlyoutGeometry top = flyout(7, 0);
    ASSERT_GT(top.maxScroll, 70);
    const Rect box = top.box;
    EXPECT_EQ(waitForFlyout(top), "");
    std::string text;
    ov::testing::eventually(
        [&] {
            return reads(text = read(Rect{box.x, box.y, box.width, 40}), "WHEELTOSCROLL");
        },
        std::chrono::milliseconds(100), std::chrono::seconds(60), 20);
    EXPECT_TRUE(reads(text, "Output")) << text;
    EXPECT_TRUE(reads(text, "WHEEL TO SCROLL")) << text;

    // Into the box over its title, then down a row cut by the box's bottom: pressing it runs nothing.
    const Rect vp = top.viewport;
    const ButtonRect* cut = nullptr;
    for (const ButtonRect& b : top.items)
        if (b.rect.y < vp.bottom() && b.rect.bottom() > vp.bottom() && !cut) cut = &b;
    ASSERT_NE(cut, nullptr);
    moveTo(box.x + 40, output.y + output.height / 2);
    const std::size_t mark = gui->err().size();
    clickAt(cut->rect.x + 10, vp.bottom() - 4);

    // Wheel down notch by notch from the title, where no button is under the pointer.
    moveTo(box.x + 20, box.y + 18);
    for (int notch = 1; notch <= 5; ++notch) {
        xdotool({"click", "5"});
        const int scroll = std::min(70 * notch, top.maxScroll);
        EXPECT_EQ(waitForFlyout(flyout(7, scroll)), "") << "notch " << notch;
    }
    // At the bottom both planned buttons show whole; a press only reports the plan.
    const ui_common::CardFlyoutGeometry bottom = flyout(7, top.maxScroll);
    const auto rfa = std::find_if(bottom.items.begin(), bottom.items.end(),
                                  [](const ButtonRect& b) { return b.command == "$RFA_IMPORT_PLANNED"; });
    ASSERT_NE(rfa, bottom.items.end());
    ASSERT_GE(rfa->rect.y, bottom.viewport.y);
    ASSERT_LE(rfa->rect.bottom(), bottom.viewport.bottom());
    clickAt(rfa->rect.x + 10, rfa->rect.y + 10);
    ASSERT_TRUE(gui->waitForError(std::string("[Orvaline status] ") + kPlannedText)) << gui->err();
    // The cut row's press before it left no status of its own.
    const std::string since = gui->err().substr(mark);
    std::size_t lines = 0;
    for (std::size_t at = since.find("[Orvaline status]"); at != std::string::npos;
         at = since.find("[Orvaline status]", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << since;

    // Wheel up back to the top.
    moveTo(box.x + 20, box.y + 18);
    for (int notch = 0; notch < 4; ++notch) xdotool({"click", "4"});
    EXPECT_EQ(waitForFlyout(top), "");

    // The Modify card: DELETE in the warning colour.
    const Rect modify = layout.cardSlots[3];
    moveTo(modify.x + modify.width / 2, modify.y + modify.height / 2);
    const ui_common::CardFlyoutGeometry modifyFlyout = flyout(3, 0);
    const auto del = std::find_if(modifyFlyout.items.begin(), modifyFlyout.items.end(),
                                  [](const ButtonRect& b) { return b.command == "DELETE"; });
    ASSERT_NE(del, modifyFlyout.items.end());
    std::uint32_t face = 0;
    ov::testing::eventually(
        [&] { return (face = shot().at(del->rect.x + 6, del->rect.y + del->rect.height / 2)) == 0xA94D0Au; },
        std::chrono::milliseconds(100), std::chrono::seconds(60), 30);
    EXPECT_EQ(face, 0xA94D0Au);
}

}  // namespace
}  // namespace ov::app_test
