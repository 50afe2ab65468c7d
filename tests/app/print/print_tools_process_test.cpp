// The real Orvaline typed at with xdotool: CTBCREATE shows the plot-style editor whose title a person reads,
// a row and a swatch clicked and a colour typed repaint that pen's PLOT swatch, Escape leaves it; AREACSV
// shows the area table popup whose summary reads the rectangle just drawn.

#include "app/print/ctb_editor.h"

// Its X11 headers last: their macros must not reach the headers above.
#include "gui_process.h"

namespace ov::app_test {
namespace {

class PrintToolsProcess : public GuiProcess {};

TEST_F(PrintToolsProcess, ThePlotStyleEditorIsReadClickedAndTypedInto) {
    typeLine("CTBCREATE");
    ASSERT_TRUE(statusShown("CTBCREATE: new plot style table in the editor (not applied)")) << gui->err();
    const ov::app::CtbPopupFit fit = ov::app::ctbPopupFit(layout.canvas, layout.metrics.scale);
    ASSERT_EQ(fit.layout, ov::app::CtbLayout::Full);
    const Rect P = fit.popup;
    const std::string title = readUntil(Rect{P.x + L(16), P.y + L(10), L(420), L(30)}, "CTB/PlotStyleAuthoring");
    EXPECT_TRUE(reads(title, "CTB/PlotStyleAuthoring")) << title;

    const int pitch = std::max((P.height - L(185)) / 16, L(16));
    const Rect row10{P.x + L(16), P.y + L(129) + 9 * pitch, L(220), pitch - 1};
    const int cx = P.x + L(259), cw = P.x + P.width - L(16) - cx;
    const int sw = std::max((cw - L(32)) / 5, L(28)) / 2;
    const Rect blueSwatch{cx + 3 * (sw + L(8)), P.y + L(444) + L(26), sw, L(18)};  // swatch 8
    const Rect rgbBox{cx + L(158), P.y + L(175), cw - L(158), L(25)};
    const int plotX = row10.x + L(81) + L(9), plotY = row10.y + L(3) + 3;
    EXPECT_EQ(shot().at(plotX, plotY), 0xFF0000u);  // ACI 10 plots in its own red
    clickOn(row10);
    clickOn(blueSwatch);
    ov::testing::eventually([&] { return shot().at(plotX, plotY) == 0x0000FFu; }, std::chrono::milliseconds(50),
                            std::chrono::seconds(60), 40);
    EXPECT_EQ(shot().at(plotX, plotY), 0x0000FFu);

    clickOn(rgbBox);
    for (int i = 0; i < 6; ++i) xdotool({"key", "BackSpace"});
    typeLine("00ff00");
    ASSERT_TRUE(statusShown("CTB entry updated (not saved)")) << gui->err();
    EXPECT_EQ(shot().at(plotX, plotY), 0x00FF00u);
    std::string box = read(rgbBox);
    std::replace(box.begin(), box.end(), 'O', '0');  // the UI face's zero and O look alike to OCR
    EXPECT_TRUE(reads(box, "00FF00")) << box;

    // A range that runs backwards is refused with its reason.
    xdotool({"key", "c"});
    for (int i = 0; i < 3; ++i) xdotool({"key", "BackSpace"});
    typeLine("7-3");
    ASSERT_TRUE(statusShown("CTB: Invalid ACI range: start must be <= end (1..255).")) << gui->err();
    xdotool({"key", "Escape"});  // ends the field
    xdotool({"key", "Escape"});  // leaves the editor
    const std::uint32_t canvasColour = shot().at(layout.canvas.x + 5, layout.canvas.y + 5);
    // The canvas shows there again: its colour or its snap lattice's.
    const auto canvasShown = [&] {
        const std::uint32_t c = shot().at(plotX, plotY);
        return c == canvasColour || c == 0x4E4E4Eu;
    };
    ov::testing::eventually(canvasShown, std::chrono::milliseconds(50), std::chrono::seconds(60), 40);
    EXPECT_TRUE(canvasShown());
}

TEST_F(PrintToolsProcess, TheAreaTablePopupSumsTheRectangleJustDrawn) {
    typeLine("RECT");
    typeLine("0,0");
    typeLine("5000");  // the width
    typeLine("3000");  // the height
    typeLine("AREACSV");
    ASSERT_TRUE(statusShown("Area CSV: select a layer first")) << gui->err();
    const LayoutInputs window;  // the program's first window size
    const int w = std::min(L(560), window.width - L(24)), h = std::min(L(520), window.height - L(24));
    const int x0 = (window.width - w) / 2, y0 = (window.height - h) / 2;
    const std::string summary = readUntil(Rect{x0 + L(16), y0 + h - L(91), w - L(32), L(20)}, "Regions:1");
    EXPECT_TRUE(reads(summary, "Regions:1")) << summary;
    EXPECT_TRUE(reads(summary, "15.000m2")) << summary;
    EXPECT_TRUE(reads(summary, "Openedges:0")) << summary;
    const std::string title = read(Rect{x0 + L(16), y0 + L(12), w - L(32), L(30)});
    EXPECT_TRUE(reads(title, "AREACSV/REGIONINDEX")) << title;
    // Enter confirms the layer and asks the file dialog for the file.
    xdotool({"key", "Return"});
    ASSERT_TRUE(statusShown("Select file in Ubuntu system dialog")) << gui->err();
    typeLine("AREACSV");
    ASSERT_TRUE(statusShown("Area CSV: select a layer first", 2)) << gui->err();
    xdotool({"key", "Escape"});
    ASSERT_TRUE(statusShown("Area CSV cancelled")) << gui->err();
}

}  // namespace
}  // namespace ov::app_test
