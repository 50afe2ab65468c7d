// The real Orvaline under its own X server with ten drawings open: nine dropped on the window from a file
// manager (an XDND source of the test's own) beside the start-up drawing. The tabs lie where the strip's
// layout puts them, "..." lists the rest, and "+", "×" and the list's rows run the tab operations, seen in
// screenshots, by OCR and in the status trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/chrome/document_tabs.h"
#include "app/kit/theme.h"
#include "core/document/binary_format.h"
#include "drop_source.h"
#include "gui_process.h"

namespace ov::app_test {
namespace {

namespace tabs = ov::ui_common::document_tabs;

constexpr std::uint32_t kCanvas = 0x232323;
const ov::ui_common::Palette& kTheme = ov::ui_common::kLightPalette;

bool readsTitle(std::string text, std::string phrase) {
    for (std::string* s : {&text, &phrase}) {
        s->erase(std::remove_if(s->begin(), s->end(), ::isspace), s->end());
        for (char& c : *s) c = c == 'O' ? '0' : c == 'l' ? '1' : c;
    }
    return text.find(phrase) != std::string::npos;
}

class ChromeTabsProcess : public GuiProcess {
protected:
    // Screenshots until the pixel has (or, with want false, no longer has) the colour; the last one.
    ov::testing::WindowShot waitColour(int x, int y, std::uint32_t colour, bool want = true) const {
        ov::testing::WindowShot s;
        for (int i = 0; i < 60; ++i) {
            s = shot();
            if (s.width > x && s.height > y && (s.at(x, y) == colour) == want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return s;
    }
    // Drops the files on the window as a file manager does: enter, position, drop, each answered in turn.
    void drop(const std::vector<std::filesystem::path>& files) {
        std::string list;
        for (const auto& f : files) list += "file://" + f.string() + "\r\n";
        DropSource source(server.name(), id);
        auto await = [&](const char* type) {
            std::optional<XClientMessageEvent> reply;
            ov::testing::eventually([&] { return (reply = source.serve(list, type)).has_value(); },
                                    std::chrono::milliseconds(10));
            return reply;
        };
        source.send("XdndEnter", 5L << 24, source.uriList());
        source.send("XdndPosition", 0, (400 << 16) | 400, CurrentTime, source.copy());
        const auto status = await("XdndStatus");
        ASSERT_TRUE(status && status->data.l[1] == 1);
        source.send("XdndDrop", 0, CurrentTime);
        const auto finished = await("XdndFinished");
        ASSERT_TRUE(finished && finished->data.l[1] == 1);
    }
    Rect tabRect(float x0, float x1) const {
        const Rect strip = window.tabStrip;
        return Rect{static_cast<int>(std::lround(x0)), strip.y, std::max(static_cast<int>(std::lround(x1 - x0)), 1),
                    strip.height};
    }

    const WindowLayout& window = layout;
};

TEST_F(ChromeTabsProcess, TenTabsTheOverflowListAndThePresses) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i <= 9; ++i) {
        files.push_back(home.path() / ("plan0" + std::to_string(i) + ".ovbin"));
        ov::Document doc;
        doc.geometry.addLine({0, 0}, {100.0 * i, 50}, ov::EntityStyle{});
        std::string error;
        ASSERT_TRUE(ov::BinaryFormat::save(doc, files.back(), &error)) << error;
    }
    drop(files);
    ASSERT_TRUE(statusBegins("Opened plan09.ovbin")) << gui->err();

    // Ten tabs, the last dropped in front: the layout shows the last few, "+" after them and "..." at the end.
    const Rect strip = window.tabStrip;
    const tabs::Layout layout =
        tabs::layout(10, 9, static_cast<float>(strip.x + L(7)), static_cast<float>(strip.right() - L(7)),
                     static_cast<float>(L(190)), static_cast<float>(L(28)), static_cast<float>(L(4)));
    ASSERT_TRUE(layout.overflow);
    ASSERT_EQ(layout.visible.back().index, 9u);
    const int mid = strip.y + strip.height / 2;
    const Rect activeTab = tabRect(layout.visible.back().x0, layout.visible.back().x1);
    ov::testing::WindowShot shot = waitColour(activeTab.x + 20, mid, kTheme[2]);
    ASSERT_GT(shot.width, 0);
    EXPECT_EQ(shot.at(strip.x + 2, mid), kTheme[0]);  // the window left of the first tab
    for (const tabs::VisibleTab& tab : layout.visible) {
        const Rect r = tabRect(tab.x0, tab.x1);
        SCOPED_TRACE(tab.index);
        // The active tab in the hover colour, the others pressed; "plan0N.ovbin" is tab N. The tabs touch;
        // a gap separates the last one from "+".
        EXPECT_EQ(shot.at(r.x + 20, mid), tab.index == 9 ? kTheme[2] : kTheme[3]);
        EXPECT_EQ(shot.at(r.right() + 2, mid) == kTheme[0], tab.index == 9);
        const std::string title = read(Rect{r.x + 4, r.y + 3, r.width - 8, r.height - 6});
        EXPECT_TRUE(readsTitle(title, "plan0" + std::to_string(tab.index) + ".ovbin")) << title;
    }
    const Rect add = tabRect(layout.addButton.x0, layout.addButton.x1);
    const Rect more = tabRect(layout.overflowButton.x0, layout.overflowButton.x1);
    EXPECT_EQ(shot.at(add.x + 4, mid), kTheme[1]);
    EXPECT_EQ(shot.at(more.x + 4, mid), kTheme[1]);
    EXPECT_EQ(shot.at(add.right() + 3, mid), kTheme[0]);  // nothing between "+" and "..."

    // "..." opens the list of the tabs left out below it, right-aligned with it.
    clickAt(more.x + more.width / 2, mid);
    const int mw = std::min(L(290), strip.width - L(14));
    const int rx = more.right() - mw;
    const int ry = more.bottom() + L(5);
    const std::uint64_t hidden = layout.hiddenCount;
    shot = waitColour(rx - L(2), ry + L(15), kTheme[1]);
    EXPECT_EQ(shot.at(rx - L(2), ry + L(15)), kTheme[1]);
    EXPECT_EQ(shot.at(rx + mw / 2, ry + static_cast<int>(hidden) * L(30) + L(1)), kTheme[1]);  // the panel's foot
    EXPECT_EQ(shot.at(rx + mw / 2, ry + static_cast<int>(hidden) * L(30) + L(8)), kCanvas);    // and below it
    const std::string list = read(Rect{rx, ry, mw, static_cast<int>(hidden) * L(30)});
    EXPECT_TRUE(readsTitle(list, "Untitled")) << list;
    for (std::uint64_t i = 1; i < hidden; ++i)
        EXPECT_TRUE(readsTitle(list, "plan0" + std::to_string(i) + ".ovbin")) << list;
    // Escape closes the list; "..." opens it again.
    key("Escape");
    shot = waitColour(rx - L(2), ry + L(15), kTheme[1], false);
    EXPECT_EQ(shot.at(rx - L(2), ry + L(15)), kCanvas);
    clickAt(more.x + more.width / 2, mid);
    shot = waitColour(rx - L(2), ry + L(15), kTheme[1]);
    ASSERT_EQ(shot.at(rx - L(2), ry + L(15)), kTheme[1]);

    // A row's title switches to its tab (the list closes first).
    clickAt(rx + L(40), ry + L(30) + L(15));
    ASSERT_TRUE(statusBegins("Active tab: plan01.ovbin")) << gui->err();
    shot = waitColour(rx - L(2), ry + L(15), kTheme[1], false);
    EXPECT_EQ(shot.at(rx - L(2), ry + L(15)), kCanvas);

    // The strip as it is now, with plan01.ovbin in front: "+" opens an eleventh tab, in front.
    auto stripWith = [&](std::uint64_t count, std::uint64_t active) {
        return tabs::layout(count, active, static_cast<float>(strip.x + L(7)), static_cast<float>(strip.right() - L(7)),
                            static_cast<float>(L(190)), static_cast<float>(L(28)), static_cast<float>(L(4)));
    };
    const tabs::Layout now = stripWith(10, 1);
    const Rect plus = tabRect(now.addButton.x0, now.addButton.x1);
    clickAt(plus.x + plus.width / 2, mid);
    ASSERT_TRUE(statusBegins("New drawing tab")) << gui->err();
    // The "×" area of the first tab shown closes it: every tab here is saved.
    const tabs::Layout eleven = stripWith(11, 10);
    const Rect first = tabRect(eleven.visible.front().x0, eleven.visible.front().x1);
    clickAt(first.right() - L(13), mid);
    ASSERT_TRUE(statusBegins("Tab closed")) << gui->err();
}

}  // namespace
}  // namespace ov::app_test
