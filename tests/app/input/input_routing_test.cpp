// Keyboard and pointer routing of the App driven in process against its own X server: key stages on an idle
// and a busy command line, text field keys, the CAD clipboard (also inside a block edit), undo and redo,
// the quit prompt, the rules' thresholds as tables, dropped URI lists, and XDND drops from a small source.

#include <gtest/gtest.h>

#include "app/flows/drawing_drop.h"
#include "app/input/clipboard_text.h"
#include "app/kit/input_rules.h"
#include "app_fixture.h"
#include "core/document/binary_format.h"
#include "core/drawing/linetype_catalog.h"
#include "drop_source.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

namespace input = ov::linux_ui::input;
namespace drop = ov::ui_common::drawing_drop;
namespace clip = ov::linux_ui::clipboard;

TEST(InputRules, Thresholds) {
    struct Case {
        std::int64_t ms;
        int dx, dy;
        bool twice;
    };
    for (const Case& c : {Case{350, 6, 6, true}, Case{351, 0, 0, false}, Case{0, 7, 0, false}, Case{100, -6, -6, true},
                          Case{-1, 0, 0, false}, Case{10, 0, 7, false}})
        EXPECT_EQ(input::isDoublePress(c.ms, c.dx, c.dy), c.twice) << c.ms << " " << c.dx << " " << c.dy;
    EXPECT_FALSE(input::rightPanMoved(5, 0));  // 25: a right click
    EXPECT_FALSE(input::rightPanMoved(5, 3));  // 34
    EXPECT_TRUE(input::rightPanMoved(6, 0));   // 36: a pan
    EXPECT_TRUE(input::selectionDragIsClick(3, 2));
    EXPECT_FALSE(input::selectionDragIsClick(4, 0));
    EXPECT_TRUE(input::crossingSelection(100, 99));
    EXPECT_FALSE(input::crossingSelection(100, 100));  // a vertical drag is a window
    EXPECT_EQ(input::combineModeOf(input::modifiersOf(ShiftMask | ControlMask)), 2);
    EXPECT_EQ(input::combineModeOf(input::modifiersOf(ControlMask | LockMask)), 1);
    EXPECT_EQ(input::combineModeOf(input::modifiersOf(LockMask)), 0);
    EXPECT_TRUE(input::isEnter(XK_KP_Enter));
    EXPECT_EQ(input::functionNumber(XK_F11), 11);
    EXPECT_EQ(input::letterOf('v'), input::letterOf('V'));
    // Keys that do not repeat.
    EXPECT_FALSE(input::repeatReachesHandler(XK_Return, false, false, 0));
    EXPECT_FALSE(input::repeatReachesHandler(XK_F5, false, false, 0));
    EXPECT_FALSE(input::repeatReachesHandler('z', true, false, 0));
    EXPECT_FALSE(input::repeatReachesHandler(XK_space, false, true, 0));
    EXPECT_TRUE(input::repeatReachesHandler(XK_space, false, true, 2));
    EXPECT_TRUE(input::repeatReachesHandler(XK_BackSpace, false, true, 0));
    EXPECT_EQ(input::osnapKeyStatus(2, true), "OSNAP MID ON (Alt+2)");
    EXPECT_EQ(input::osnapKeyStatus(1, false), "OSNAP END OFF (Alt+1)");
}

TEST(InputRules, CaretMoves) {
    ov::ui_common::Utf8TextEdit e;
    const std::string two = "LINE 0,0";
    e.sync(two);
    ASSERT_TRUE(input::moveCaret(two, e, input::kLeft, false, true));
    EXPECT_EQ(e.caret, 4u);  // after the first word, before the blank
    const std::string accented = "a\xC3\xA9";
    e.sync(accented);
    input::moveCaret(accented, e, input::kLeft, true, false);
    EXPECT_EQ(e.caret, 1u);  // over the two bytes of é
    EXPECT_EQ(e.anchor, 3u);
    input::moveCaret(accented, e, input::kRight, false, false);
    EXPECT_EQ(e.caret, 3u);  // the selection collapses to its end
    EXPECT_EQ(e.anchor, 3u);
    const std::string lines = "ab\\Pcd\nef";
    e.sync(lines);
    e.caret = e.anchor = 8;
    input::moveCaret(lines, e, input::kHome, false, false);
    EXPECT_EQ(e.caret, 7u);
    input::moveCaret(lines, e, input::kEnd, false, true);
    EXPECT_EQ(e.caret, lines.size());
    EXPECT_FALSE(input::moveCaret(lines, e, input::kUp, false, false));
}

TEST(ClipboardText, Conversions) {
    EXPECT_EQ(clip::toStringTarget("h\xC3\xA9llo \xE2\x82\xAC!"), "h?llo ?!");
    EXPECT_EQ(clip::latin1ToUtf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(clip::cleanPaste("a\r\nb", false, false), std::optional<std::string>("a  b"));
    EXPECT_EQ(clip::cleanPaste("a\r\nb\x01", true, false), std::optional<std::string>("a\nb"));
    EXPECT_FALSE(clip::cleanPaste("a\xC3", false, false));         // truncated
    EXPECT_FALSE(clip::cleanPaste("\xED\xA0\x80", false, false));  // a surrogate
    EXPECT_FALSE(clip::cleanPaste("a/b", false, true));            // the preset name refuses slashes
    EXPECT_EQ(clip::incrementalThreshold(65535), 4u * 65535 - 256);
    EXPECT_EQ(clip::incrementalThreshold(10), 1024u);
}

TEST(DrawingDrop, UriLists) {
    using P = std::vector<std::filesystem::path>;
    EXPECT_EQ(drop::parseUriList("file:///home/u/Plan%20A.DWG\r\n", 64), P{"/home/u/Plan A.DWG"});
    EXPECT_EQ(drop::parseUriList("file://localhost/srv/x.dxf", 64), P{"/srv/x.dxf"});
    for (const char* bad : {"file://server/srv/x.dxf", "file:///tmp/a.dxf?x=1", "file:///tmp/a.dxf#top",
                            "file:///tmp/a%2", "file:///tmp/a%0A.dxf", "file:///tmp/a.3dm", "file:///tmp/",
                            "http://example.com/a.dwg", "file://", "file:///tmp/a%zz.dwg", "relative/a.dwg"})
        EXPECT_TRUE(drop::parseUriList(bad, 64).empty()) << bad;
    EXPECT_EQ(drop::parseUriList("# c\n\n\r\nfile:///a.ovbin\nfile:///a.ovbin\nfile:///b.OvBin", 64),
              (P{"/a.ovbin", "/b.OvBin"}));
    std::string seventy;
    for (int i = 0; i < 70; ++i) seventy += "file:///d/" + std::to_string(i) + ".dwg\n";
    const P first = drop::parseUriList(seventy, 64);
    ASSERT_EQ(first.size(), 64u);
    EXPECT_EQ(first.back(), std::filesystem::path("/d/63.dwg"));
    std::string exact = "file:///x.dxf\n";
    exact.resize(1048576, '\n');
    EXPECT_EQ(drop::parseUriList(exact, 64).size(), 1u);
    exact.push_back('\n');
    EXPECT_TRUE(drop::parseUriList(exact, 64).empty());
}

using InputRouting = AppOnXvfb;

TEST_F(InputRouting, IdleCommandLineAndTypedText) {
    const std::uint64_t line = app->document.geometry.addLine({0, 0}, {10, 0}, EntityStyle{});
    std::string error;
    ASSERT_TRUE(app->sessions.commitIfChanged("LINE", &error)) << error;
    app->document.selectedEntities = {line};
    // The letter v on an idle line is select mode; with text on the line it is typed.
    press('v');
    EXPECT_EQ(app->statusText, "Select mode");
    EXPECT_TRUE(app->document.selectedEntities.empty());
    EXPECT_EQ(app->commandLineState.commandText, "");
    typeText("mo");
    press('v');
    EXPECT_EQ(app->commandLineState.commandText, "mov");
    // Editing keys act on the text while there is any; a line emptied by hand keeps its history.
    press(XK_BackSpace);
    press(XK_BackSpace);
    press(XK_BackSpace);
    EXPECT_EQ(app->commandLineState.commandText, "");
    app->document.selectedEntities = {line};
    press(XK_Delete);
    EXPECT_TRUE(app->document.geometry.exists(line));  // the empty text took it
    press(XK_Escape);
    EXPECT_EQ(app->statusText, "Cancelled");
    // Submitted, the line is idle again: Delete deletes the selection.
    typeText("GRID");
    press(XK_Return);
    EXPECT_EQ(app->statusText, "GRID ON");
    app->document.selectedEntities = {line};
    press(XK_Delete);
    EXPECT_FALSE(app->document.geometry.exists(line));
    // Ctrl+Z on the idle line undoes the drawing.
    press('z', ControlMask);
    EXPECT_TRUE(app->document.geometry.exists(line));
    press('y', ControlMask);
    EXPECT_FALSE(app->document.geometry.exists(line));
    EXPECT_EQ(app->statusText.rfind("REDO compiled revision #", 0), 0u) << app->statusText;
    press('y', ControlMask);
    EXPECT_EQ(app->statusText, "Nothing to redo");
    // Alt+digit flips one snap mode.
    press('1', Mod1Mask);
    EXPECT_EQ(app->statusText, "OSNAP END OFF (Alt+1)");
    press('1', Mod1Mask);
    EXPECT_EQ(app->statusText, "OSNAP END ON (Alt+1)");
    // Function keys are the drafting toggles.
    const std::pair<KeySym, const char*> keys[] = {
        {XK_F8, "ORTHO ON / POLAR OFF"},
        {XK_F8, "ORTHO OFF"},
        {XK_F3, "OSNAP OFF"},
        {XK_F9, "GRID SNAP OFF (F9)"},
        {XK_F10, "POLAR ON"},
        {XK_F7, "GRID OFF"},
        {XK_F6, "GRID ON"},
        {XK_F2, "Command index OFF"},
        {XK_F2, "Command index ON"},
    };
    for (const auto& [k, status] : keys) {
        press(k);
        EXPECT_EQ(app->statusText, status) << k;
    }
    // Control bytes and over-long text are never typed.
    const std::string before = app->commandLineState.commandText;
    press(XK_Tab);
    EXPECT_EQ(app->commandLineState.commandText, before);
}

TEST_F(InputRouting, SpaceEnterAndTheTextTarget) {
    EXPECT_EQ(app->input.textTarget().key, std::to_string(app->activeTabId()) + ":command::0");
    // After a word of the window's own that takes arguments (an alias of one too), Space types the blank.
    for (const auto& [typed, status] : std::vector<std::pair<std::string, std::string>>{
             {"plotpaper a2", "Plot paper: A2"},
             {"GS 25", "GUMBALL step: 25 mm"},
             {"RULER ON", "RULER ON (F1) / drag from top or right ruler"}}) {
        typeText(typed);
        EXPECT_EQ(app->commandLineState.commandText, typed);
        press(XK_Return);
        EXPECT_EQ(app->statusText, status);
    }
    typeText("LINE");
    press(XK_space);  // text on the line: Space submits it
    EXPECT_EQ(app->runtime.activeCommand, "LINE");
    EXPECT_EQ(app->input.textTarget().key, std::to_string(app->activeTabId()) + ":command:LINE:0");
    EXPECT_FALSE(app->input.textTarget().multiLine);
    typeText("0,0");
    press(XK_Return);
    typeText("100,0");
    press(XK_KP_Enter);
    press(XK_Return);
    EXPECT_TRUE(app->runtime.activeCommand.empty());
    EXPECT_EQ(app->document.geometry.allIds().size(), 1u);
    // Space on the empty line repeats LINE; a canvas click gives it a point.
    press(XK_space);
    EXPECT_EQ(app->runtime.activeCommand, "LINE");
    const Rect c = app->layout().canvas;
    button(ButtonPress, 1, c.x + 50, c.y + 50);
    button(ButtonRelease, 1, c.x + 50, c.y + 50);
    button(ButtonPress, 1, c.x + 150, c.y + 50);
    button(ButtonRelease, 1, c.x + 150, c.y + 50);
    EXPECT_EQ(app->document.geometry.allIds().size(), 2u);
    // A right click 5 pixels apart is Enter (ends LINE); 6 pixels is a pan that moves the view.
    button(ButtonPress, 3, c.x + 200, c.y + 200);
    button(ButtonRelease, 3, c.x + 205, c.y + 200);
    EXPECT_TRUE(app->runtime.activeCommand.empty());
    const Vec2 centre = app->canvasState.viewCenter;
    button(ButtonPress, 3, c.x + 200, c.y + 200);
    button(ButtonRelease, 3, c.x + 206, c.y + 200);
    EXPECT_TRUE(app->runtime.activeCommand.empty());
    EXPECT_NEAR(app->canvasState.viewCenter.x, centre.x - 6 / app->canvasState.zoom, 1e-9);
    // During MTEXT's content step the command line is multi-line: Return types the paragraph code.
    typeText("MTEXT");
    press(XK_Return);
    EXPECT_FALSE(app->input.textTarget().multiLine);
    typeText("0,0");
    press(XK_Return);
    ASSERT_EQ(app->runtime.inputRole(), 2);
    EXPECT_TRUE(app->input.textTarget().multiLine);
    typeText("a b");  // Space types a blank in free text
    press(XK_Return);
    EXPECT_EQ(app->commandLineState.commandText, "a b\\P");
    press(XK_Return, ControlMask);  // Ctrl+Return submits
    EXPECT_TRUE(app->commandLineState.commandText.empty());
    press(XK_Escape);
}

TEST_F(InputRouting, CadClipboardAndSelectAll) {
    const std::uint64_t a = app->document.geometry.addLine({0, 0}, {10, 0}, EntityStyle{});
    press('c', ControlMask);
    EXPECT_EQ(app->statusText, "Copied 0 CAD object(s)");
    press('v', ControlMask);
    EXPECT_EQ(app->statusText, "CAD clipboard is empty");
    press('a', ControlMask);
    EXPECT_EQ(app->statusText, "Selected 1 CAD object(s)");
    press('c', ControlMask);
    EXPECT_EQ(app->statusText, "Copied 1 CAD object(s)");
    for (int k = 1; k <= 3; ++k) {
        press('v', ControlMask);
        EXPECT_EQ(app->statusText, "Pasted 1 CAD object(s)");
        ASSERT_EQ(app->document.selectedEntities.size(), 1u);
        const Aabb2 box = app->document.geometry.bounds(app->document.selectedEntities.front());
        EXPECT_DOUBLE_EQ(box.minX, 10.0 * k);
        EXPECT_DOUBLE_EQ(box.minY, -10.0 * k);
    }
    // With text on the command line the keys refuse.
    typeText("x");
    press(XK_BackSpace);
    app->commandLineState.commandText = "L";
    press('v', ControlMask);  // a paste into the text, not the drawing
    app->commandLineState.commandText.clear();
    app->commandLineState.commandEdit.sync(app->commandLineState.commandText);
    app->commandLineState.commandEdit.undoStack.clear();
    // Area text wins over the copied objects once.
    app->document.lastArea = 1234567.8;
    press('v', ControlMask);
    EXPECT_EQ(app->statusText, "Area text placed: 1.235 m\xC2\xB2");
    press('v', ControlMask);
    EXPECT_EQ(app->statusText, "Pasted 1 CAD object(s)");
    EXPECT_TRUE(app->document.geometry.exists(a));
}

TEST_F(InputRouting, CadClipboardRefusesInsideABlockEdit) {
    Document& doc = app->document;
    EntityStyle member;
    member.flags = style_flags::kComponentOnly;
    const std::uint64_t inner = doc.geometry.addLine({0, 0}, {5, 0}, member);
    const std::vector<std::uint64_t> members{inner};
    const std::uint32_t def = doc.blocks.define("B", members, doc.geometry, -1.0f);
    const std::uint64_t instance = doc.blocks.instantiate(def, {{0, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    doc.blockEditStack = {instance};
    doc.selectedEntities = {inner};
    const std::size_t count = doc.geometry.allIds().size();
    for (KeySym k : {'a', 'c', 'v'}) {
        press(k, ControlMask);
        EXPECT_EQ(app->statusText, "CAD clipboard is not available while editing a block; use COPY");
    }
    EXPECT_EQ(doc.geometry.allIds().size(), count);
    // Copied members never paste as top-level clones once the edit has ended either.
    doc.blockEditStack.clear();
    app->canvasState.cadClipboard.sourceTab = app->activeTabId();
    app->canvasState.cadClipboard.entities = {inner};
    press('v', ControlMask);
    EXPECT_EQ(doc.geometry.allIds().size(), count);
    EXPECT_EQ(app->statusText, "Copied CAD objects no longer exist");
}

TEST_F(InputRouting, QuitPromptTakesOnlyItsKeys) {
    app->document.geometry.addLine({0, 0}, {10, 0}, EntityStyle{});
    std::string error;
    ASSERT_TRUE(app->sessions.commitIfChanged("LINE", &error)) << error;
    app->flows.requestQuit();
    ASSERT_TRUE(app->flowsState.quitPromptOpen);
    press(XK_F5);
    press('v');
    EXPECT_TRUE(app->flowsState.quitPromptOpen);
    // Save all: the untitled drawing needs a file name; the file dialog is cancelled, so the quit ends.
    press('s');
    EXPECT_EQ(app->statusText, "Select file in Ubuntu system dialog");
    EXPECT_TRUE(app->flowsState.quitSavePending);
    settleFileDialog();
    EXPECT_EQ(app->statusText, "Exit cancelled: save selection was cancelled");
    EXPECT_FALSE(app->flowsState.quitPromptOpen);
    EXPECT_FALSE(app->flowsState.quitSavePending);
    EXPECT_FALSE(app->flowsState.quitRequested);
    app->flows.requestQuit();
    ASSERT_TRUE(app->flowsState.quitPromptOpen);
    press(XK_Escape);
    EXPECT_FALSE(app->flowsState.quitPromptOpen);
    EXPECT_FALSE(app->flowsState.quitRequested);
    // The painted prompt is centred; a press outside its buttons does nothing, DISCARD quits.
    app->flows.requestQuit();
    const Rect p = app->flowsState.quitPromptRect;
    EXPECT_EQ(p.width, std::min(scaled(580, app->paintState.metrics.scale),
                                app->windowWidth - scaled(24, app->paintState.metrics.scale)));
    EXPECT_EQ(p.x, (app->windowWidth - p.width) / 2);
    button(ButtonPress, 1, p.x + 2, p.y + 2);
    button(ButtonPress, 3, app->flowsState.quitPromptButtons[1].x + 3, app->flowsState.quitPromptButtons[1].y + 3);
    EXPECT_TRUE(app->flowsState.quitPromptOpen);
    button(ButtonPress, 1, app->flowsState.quitPromptButtons[2].x + 3, app->flowsState.quitPromptButtons[2].y + 3);
    EXPECT_FALSE(app->flowsState.quitPromptOpen);
    app->flows.requestQuit();
    button(ButtonPress, 1, app->flowsState.quitPromptButtons[1].x + 3, app->flowsState.quitPromptButtons[1].y + 3);
    EXPECT_TRUE(app->flowsState.quitRequested);
}

TEST_F(InputRouting, QuitPromptDiscardKey) {
    app->document.geometry.addLine({0, 0}, {10, 0}, EntityStyle{});
    std::string error;
    ASSERT_TRUE(app->sessions.commitIfChanged("LINE", &error)) << error;
    app->flows.requestQuit();
    press('d');
    EXPECT_TRUE(app->flowsState.quitRequested);
}

TEST_F(InputRouting, ShellWords) {
    struct Case {
        const char* line;
        std::string status;
    };
    for (const Case& c : {
             Case{"grid on", "GRID ON"},
             Case{"GRID 0", "GRID OFF \xC2\xB7 shown while GRID SNAP is on (F9)"},  // a new drawing snaps to it
             Case{"GRID YES", "GRID [ON|OFF]"},
             Case{"UIBUTTON", "UIBUTTON value (0.70..1.60)"},
             Case{"UIBUTTON 9", "Button scale: 1.600000"},
             Case{"UIPADDING 0.1", "UI spacing: 0.650000"},
             Case{"UISPACING 1 2", "Expected one UI scale value"},
             Case{"UIBUTTON nan", "Invalid UI scale value"},
             Case{"UITRACKING 9", "UI text tracking: 4.000000 DIP"},
             Case{"UICHARSPACE x", "Invalid UI text tracking"},
             Case{"UITRACKING 1 2", "UITRACKING <DIP -1.0..4.0>"},
             Case{"GRIDSPACING", "GRIDSPACING requires a positive numerical spacing"},
             Case{"snapspacing -1", "Invalid grid/snap spacing"},
             Case{"GRIDSPACING 2.5", "Local grid/snap spacing: 2.500000"},
             Case{"SNAPSTATS RESET", "OSNAP telemetry reset"},
             Case{"SNAPSTATS X", "SNAPSTATS [RESET]"},
             Case{"SAVE now", "SAVE takes no arguments"},
             Case{"QSAVE", "Select file in Ubuntu system dialog"},
             Case{"LINLOAD bundled", "Bundled LIN definitions refreshed: 0"},
             // The loaded definitions are process-wide: other tests of this program may have loaded some.
             Case{"LINETYPE LIST", "LINETYPE: " + std::to_string(ov::customLinetypeNames().size()) +
                                       " loaded custom definitions | LINLOAD <file.lin> | LINLOAD BUNDLED"},
             Case{"PLOTSTATUS x", "PLOTSTATUS takes no arguments"},
         }) {
        app->commandLineState.commandText = c.line;
        app->commands.submitInput();
        EXPECT_EQ(app->statusText, c.status) << c.line;
        EXPECT_TRUE(app->commandLineState.commandText.empty()) << c.line;
        settleFileDialog();
    }
    app->commandLineState.commandText = "SNAPSTATS";
    app->commands.submitInput();
    EXPECT_EQ(app->statusText.rfind("OSNAP 0 DIP/s | hot ", 0), 0u) << app->statusText;
    const std::filesystem::path link = config / "link.lin";
    std::filesystem::create_symlink(config / "none.lin", link);
    app->commandLineState.commandText = "LINLOAD \"" + link.string() + "\"";
    app->commands.submitInput();
    EXPECT_EQ(app->statusText, "LINLOAD rejected symbolic link");
    // A toolbar id that is a shell word runs there; a two-word id is refused.
    app->commands.invoke("GRID");
    EXPECT_EQ(app->statusText, "GRID ON");
    app->commands.chooseCommandEntry("LINE 0");
    EXPECT_EQ(app->statusText, "This command is unavailable");
    app->commands.chooseCommandEntry("LINE");
    EXPECT_EQ(app->runtime.activeCommand, "LINE");
    app->commands.chooseCommandEntry("CIRCLE");
    EXPECT_EQ(app->statusText, "Finish or cancel the current input before choosing another command");
    EXPECT_EQ(app->runtime.activeCommand, "LINE");
}

class Drops : public AppOnXvfb {
protected:
    std::optional<XClientMessageEvent> await(DropSource& source, const std::string& list, const char* type) {
        return awaitDropReply(*app, source, list, type);
    }
    std::optional<XClientMessageEvent> dropList(const std::string& list) {
        return dropUriList(*app, server.name(), list);
    }
};

TEST_F(Drops, ALocalDrawingOpensAndOthersAreRejected) {
    Document doc;
    doc.geometry.addLine({0, 0}, {400, 0}, EntityStyle{});
    doc.geometry.addLine({0, 0}, {0, 300}, EntityStyle{});
    const std::filesystem::path file = config / "dropped drawing.ovbin";
    std::string error;
    ASSERT_TRUE(BinaryFormat::save(doc, file, &error)) << error;

    auto finished = dropList("file://" + file.string() + "\r\n");
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->data.l[1], 1);
    EXPECT_EQ(app->document.geometry.allIds().size(), 2u);

    // A folder, another host's file, and a name with an escaped NUL byte (which would cut the path short):
    // no tab opens.
    const std::size_t tabs = app->sessions.tabs.records.size();
    for (const std::string& list :
         {std::string("file://") + config.path().string() + "/\r\n", std::string("file://server/x.dwg\r\n"),
          std::string("file://") + file.string() + "%00.dxf\r\n"}) {
        app->statusText.clear();
        finished = dropList(list);
        ASSERT_TRUE(finished) << list;
        EXPECT_EQ(finished->data.l[1], 0) << list;
        EXPECT_EQ(finished->data.l[2], 0) << list;
        EXPECT_EQ(app->statusText, "Drop rejected: use local DWG, DXF or OVBIN files");
        EXPECT_EQ(app->sessions.tabs.records.size(), tabs) << list;
    }

    // A source that offers no URI list is told no at once.
    DropSource plain(server.name(), app->window);
    plain.send("XdndEnter", 5L << 24, static_cast<long>(XA_STRING));
    plain.send("XdndPosition", 0, (100 << 16) | 100, CurrentTime, plain.copy());
    const auto status = await(plain, "", "XdndStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->data.l[1], 0);
    plain.send("XdndDrop", 0, CurrentTime);
    const auto refused = await(plain, "", "XdndFinished");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->data.l[1], 0);
}

}  // namespace
}  // namespace ov::app_test
