// The Prop page and the layer switches of the real Orvaline, read as a user reads them: a drawing of one line
// on layer "0" and one on "Layer 1" (current), made by orvaline_cli. With nothing selected the page names the
// current layer; a window over both lines shows *VARIES* for the layer (read by OCR); turning off or freezing
// the current layer is refused with a message that says how to go on (the status trace), read whole in the
// command line.

#include <gtest/gtest.h>

#include "app/panels/right_panel.h"
#include "gui_process.h"

namespace ov::app_test {
namespace {

using ov::testing::Child;

class PropPageProcess : public GuiProcess {
protected:
    void SetUp() override {
        startInSetUp = false;
        GuiProcess::SetUp();
        const std::string script = "LINE\n0,0\n100,0\n\nLAYERADD\nLINE\n0,50\n100,50\n\nSAVE two.ovbin\nQUIT\n";
        Child cli({ORVALINE_CLI_PATH}, {{"HOME", home.path().string()}}, home.file("script.txt", script), home.path());
        ASSERT_EQ(cli.wait(), 0) << cli.err();
        start({(home / "two.ovbin").string()});
        ASSERT_TRUE(statusShown("Opened two.ovbin")) << gui->err();
        panel = ov::ui_common::rightPanelGeometry(layout.rightPanel, layout.metrics.scale);
    }
    // The Prop page's layer, colour and linetype rows.
    Rect rows() const {
        const Rect& top = panel.properties[0].label;
        const Rect& last = panel.properties[2].value;
        return Rect{top.x, top.y, panel.right - top.x, last.y + last.height - top.y};
    }
    ov::ui_common::RightPanelGeometry panel;
};

TEST_F(PropPageProcess, ThePageShowsTheSelectionAndTheCurrentLayerStaysOn) {
    clickOn(panel.tabs[0]);
    std::string text = readUntil(rows(), "Layer1");
    EXPECT_TRUE(reads(text, "Current")) << text;

    // A window from the canvas's top left to its bottom right takes both lines.
    const Rect& c = layout.canvas;
    const std::string win = std::to_string(id);
    xdotool({"mousemove", "--window", win, std::to_string(c.x + L(20)), std::to_string(c.y + L(20)), "mousedown", "1"});
    xdotool({"mousemove", "--window", win, std::to_string(c.x + c.width / 2), std::to_string(c.y + c.height / 2)});
    xdotool({"mousemove", "--window", win, std::to_string(c.x + c.width - L(20)),
             std::to_string(c.y + c.height - L(20)), "mouseup", "1"});
    // OCR reads the first asterisk as a quote mark at times.
    text = readUntil(rows(), "VARIES*");
    EXPECT_TRUE(reads(text, "VARIES*")) << text;
    EXPECT_FALSE(reads(text, "Current")) << text;
    EXPECT_TRUE(reads(text, "LinetypeByLayer(CONTINUOUS)")) << text;  // what both lines draw
    key("Escape");
    text = readUntil(rows(), "Current");
    EXPECT_TRUE(reads(text, "Layer1")) << text;

    // Layer 1 is the second row of the Layer page, and current: its on and freeze switches are refused.
    clickOn(panel.tabs[1]);
    const ov::ui_common::LayerRowRects row = ov::ui_common::layerRowRects(layout.rightPanel, layout.metrics.scale, 1);
    clickOn(row.on);
    ASSERT_TRUE(statusShown(
        "Layer Layer 1 is current and cannot be turned off: make another layer current first (click its name)"))
        << gui->err();
    // The command line shows the message whole, not cut short.
    const Rect& line = layout.commandLine;
    const std::string shown = readUntil(Rect{line.x, line.y, line.width, L(31)}, "(click its name)");
    EXPECT_TRUE(reads(shown, "make another layer current first (click its name)")) << shown;
    clickOn(row.freeze);
    ASSERT_TRUE(
        statusShown("Layer Layer 1 is current and cannot be frozen: make another layer current first (click its name)"))
        << gui->err();
}

}  // namespace
}  // namespace ov::app_test
