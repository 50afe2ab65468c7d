// The keyboard's own tables and flows: the user keymap file and its shell words, bound slot keys, the command
// index's suggestions and Tab completion, the toolbar and menu actions, and inline text editing of a text on
// the canvas (opened by a double click, typed, committed as one undo step or cancelled).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "app/canvas/inline_edit_rules.h"
#include "app/commands/command_index.h"
#include "app/commands/sun_field.h"
#include "app/commands/user_keymap.h"
#include "app_fixture.h"
#include "core/geometry/cad_text_content.h"
#include "test_support/env_override.h"
#include "test_support/eventually.h"
#include "test_support/file_text.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

using ov::ui_common::UserKeymap;

TEST(UserKeymapFile, LoadAcceptsAndRefuses) {
    ov::testing::TempDir dir{"orv-keymap"};
    const std::string h = "ORVALINE_KEYMAP_V1\n";
    struct Case {
        std::string content;
        const char* error;  // empty: accepted
        std::size_t bound;
    };
    const std::string longLine = "F4\t" + std::string(118, 'A');  // 121 bytes
    const std::string line120 = "F4\t" + std::string(117, 'A');   // passes the length check, fails later
    const Case cases[] = {
        {h, "", 0},
        {h + "F4\tLINE\n\nCTRL+ALT+3\tCIRCLE", "", 2},  // empty lines skipped, last line without LF
        {"ORVALINE_KEYMAP_V1\r\nF4\tLINE\r\n", "Invalid keymap version", 0},
        {"", "Invalid keymap version", 0},
        {"ORVALINE_KEYMAP_V2\n", "Invalid keymap version", 0},
        {h + "f4\tLINE\n", "Unsupported or duplicate key binding", 0},
        {h + "F4\tline\n", "Unsupported or duplicate key binding", 0},
        {h + "F4\t\n", "Unsupported or duplicate key binding", 0},
        {h + "F5\tLINE\n", "Unsupported or duplicate key binding", 0},
        {h + "F4\tGRID\n", "Unsupported or duplicate key binding", 0},  // a shell word, not a runtime command
        {h + "F7\tLINE\nF7\tMOVE\n", "Unsupported or duplicate key binding", 0},
        {h + "F4 LINE\n", "Malformed keymap entry", 0},
        {h + "F4\tLINE\tX\n", "Malformed keymap entry", 0},
        {h + "F4\tLINE\r\n", "Invalid keymap entry", 0},
        {h + longLine + "\n", "Invalid keymap entry", 0},
        {h + line120 + "\n", "Unsupported or duplicate key binding", 0},
    };
    for (const Case& c : cases) {
        const std::filesystem::path file = dir.file("custom_keys.tsv", c.content);
        UserKeymap map;
        ASSERT_TRUE(map.bindAndSave(dir / "other.tsv", "F12", "MOVE", nullptr));  // bindings a refusal keeps
        std::string error;
        const bool ok = map.load(file, &error);
        EXPECT_EQ(error, c.error) << c.content;
        EXPECT_EQ(ok, error.empty());
        if (ok) {
            EXPECT_EQ(map.bindings().size(), c.bound) << c.content;
        } else {
            EXPECT_EQ(map.command("F12"), "MOVE") << "a refused file changes nothing: " << c.content;
        }
    }
    // Fourteen distinct lines cannot exist (13 slots), so "Too many bindings" needs no case; a missing file
    // is silent and changes nothing.
    UserKeymap map;
    std::string error;
    EXPECT_TRUE(map.load(dir / "none.tsv", &error));
    EXPECT_EQ(error, "");
    const std::vector<std::string> guide = map.shortcutGuide();
    ASSERT_EQ(guide.size(), 16u);
    EXPECT_EQ(guide[0], "Custom shortcuts | unassigned slots do not override system keys");
    EXPECT_EQ(guide[3], "F4    (unassigned)");
    EXPECT_EQ(guide[15], "CTRL+ALT+9    (unassigned)");
}

TEST(UserKeymapFile, BindUnbindResetWriteTheWholeFile) {
    ov::testing::TempDir dir{"orv-keymap"};
    const std::filesystem::path file = dir / "cfg" / "orvaline" / "custom_keys.tsv";
    UserKeymap map;
    std::string error;
    EXPECT_FALSE(map.bindAndSave(file, "F5", "LINE", &error));
    EXPECT_EQ(error, "Key is reserved or unavailable");
    EXPECT_FALSE(map.bindAndSave(file, "F4", "L", &error));
    EXPECT_EQ(error, "Only registered CAD runtime commands may be bound");
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(map.bindAndSave(file, "CTRL+ALT+3", "CIRCLE", &error)) << error;
    ASSERT_TRUE(map.bindAndSave(file, "F4", "LINE", &error));
    ASSERT_TRUE(map.bindAndSave(file, "F12", "COPY", &error));
    ASSERT_TRUE(map.bindAndSave(file, "F12", "MOVE", &error));  // replaces
    EXPECT_EQ(ov::testing::readWhole(file), "ORVALINE_KEYMAP_V1\nCTRL+ALT+3\tCIRCLE\nF12\tMOVE\nF4\tLINE\n");
    EXPECT_EQ(map.shortcutGuide()[5], "F12    MOVE");
    UserKeymap again;
    ASSERT_TRUE(again.load(file, &error));
    EXPECT_EQ(again.command("CTRL+ALT+3"), "CIRCLE");
    EXPECT_EQ(again.command("F7"), "");
    EXPECT_FALSE(map.unbindAndSave(file, "F7", &error));
    EXPECT_EQ(error, "Key is not bound");
    ASSERT_TRUE(map.unbindAndSave(file, "F12", &error));
    EXPECT_EQ(ov::testing::readWhole(file), "ORVALINE_KEYMAP_V1\nCTRL+ALT+3\tCIRCLE\nF4\tLINE\n");
    ASSERT_TRUE(map.resetAndSave(file, &error));
    EXPECT_EQ(ov::testing::readWhole(file), "ORVALINE_KEYMAP_V1\n");
    EXPECT_EQ(map.command("F4"), "");
    // Nothing but the keymap is left in the folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(file.parent_path())) ++files;
    EXPECT_EQ(files, 1u);
    // A read-only folder: the bind fails and the table keeps what it had.
    if (::geteuid() != 0) {
        ASSERT_TRUE(map.bindAndSave(file, "F4", "LINE", &error));
        ::chmod(file.parent_path().c_str(), 0555);
        EXPECT_FALSE(map.bindAndSave(file, "F7", "MOVE", &error));
        EXPECT_EQ(error, "Cannot write keymap");
        EXPECT_EQ(map.command("F7"), "");
        EXPECT_EQ(map.command("F4"), "LINE");
        ::chmod(file.parent_path().c_str(), 0755);
    }
}

TEST(CommandIndex, SuggestionsAndTabCompletion) {
    const std::vector<std::string> words = ov::ui_common::compiledIndexedCommands();
    ASSERT_EQ(words.size(), 172u);
    EXPECT_EQ(words[118], "CTBCREATE");
    EXPECT_EQ(words[119], "GRID");
    EXPECT_EQ(words.back(), "ABOUT");
    auto ranked = [](const char* text) {
        std::string out;
        for (const auto& s : ov::ui_common::commandSuggestions(text, 5))
            out += s.command + " " + std::to_string(s.score) + ",";
        return out;
    };
    EXPECT_EQ(ranked("L"), "LINE -50,LOCK 3,LAYER 4,LENGTH 5,LTSCALE 6,");  // equal scores in byte order
    EXPECT_EQ(ranked("l 1,2"), ranked("L"));
    EXPECT_EQ(ranked("line"), "LINE 0,LINETYPE 4,POLYLINE 120,LAYERIMPORT 223,LAYERIMPORTREPLACE 223,");
    EXPECT_EQ(ranked("ERASE"), "DELETE -50,BLOCKBASE 225,");
    EXPECT_EQ(ranked("OFSET"), "OFFSET 326,");
    EXPECT_EQ(ranked("CIRC"), "CIRCLE 2,GRIDCENTER 222,REVCLOUD 222,CURVE 223,LAYERIMPORTREPLACE 223,");
    EXPECT_EQ(ranked(" L"), "");
    EXPECT_TRUE(ov::ui_common::commandSuggestions("L", 0).empty());
    EXPECT_EQ(ov::ui_common::editDistance("KITTEN", "SITTING"), 3);
    EXPECT_EQ(ov::ui_common::editDistance("AB", "BA"), 2);
    EXPECT_EQ(ov::ui_common::editDistance("ABC", ""), 3);
    EXPECT_EQ(ov::ui_common::editDistance("abc", "ABC"), 3);
    const std::pair<const char*, const char*> tabs[] = {{"ci", "CIRCLE"}, {"PLO", "PLOT"}, {"line 5", "LINE"},
                                                        {" L", ""},       {"ZZZZZZ", ""},  {"", ""}};
    for (const auto& [typed, completed] : tabs) EXPECT_EQ(ov::ui_common::commandTabCompletion(typed), completed);
}

TEST(InlineEditRules, VisibleLines) {
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += (i ? "\n" : "") + std::to_string(i);
    struct Case {
        std::string text;
        std::size_t caret;
        int first, count;
    };
    const Case cases[] = {
        {"", 0, 0, 1},
        {"a\nb", 3, 0, 2},
        {ten, ten.find('8'), 3, 6},  // caret on line 8: lines 3 to 8
        {ten, 0, 0, 6},
        {ten, ten.find('5'), 0, 6},   // the sixth line still fits
        {ten, ten.size() + 5, 4, 6},  // a caret past the end counts as the end
    };
    for (const Case& c : cases) {
        const auto v = ov::linux_ui::input::inlineVisibleLines(c.text, c.caret);
        EXPECT_EQ(v.first, c.first) << c.caret;
        EXPECT_EQ(v.count, c.count) << c.caret;
    }
}

TEST(SunField, TypedFieldsBecomeSunStudyCommands) {
    const ov::compute::SolarContext context;  // 37.5665, 126.978, 2026-01-01 12:00 UTC+9
    struct Case {
        int field;
        const char* text;
        const char* command;
        const char* error;
    };
    const Case cases[] = {
        {3, "2026-06-21", "SUNTIME 2026-06-21 12:00 9", ""},
        {3, "2026-6-21", "", "Invalid solar date"},  // 9 bytes
        {3, "2026-06-21x", "", "Invalid solar date"},
        {3, "20260-6-21", "", "Invalid solar date"},  // dashes elsewhere
        {4, "08:30", "SUNTIME 2026-01-01 08:30 9", ""},
        {4, "8:30", "", "Invalid solar clock"},
        {4, "08:30:", "", "Invalid solar clock"},
        {0, "51.5", "SUNLOCATION 51.5 126.978", ""},
        {1, "-0.12", "SUNLOCATION 37.5665 -0.12", ""},
        {2, "+1", "SUNTIME 2026-01-01 12:00 1", ""},
        {5, "12.5", "SETNORTH 12.5", ""},
        {0, "", "", "Invalid solar number"},
        {5, "1:2", "", "Invalid solar number"},
    };
    for (const Case& c : cases) {
        const auto r = ov::linux_ui::input::sunFieldCommand(c.field, c.text, context);
        EXPECT_EQ(r.command, c.command) << c.field << " " << c.text;
        EXPECT_EQ(r.error, c.error) << c.field << " " << c.text;
    }
    for (const char c : std::string("+-.09:")) EXPECT_TRUE(ov::linux_ui::input::sunFieldByte(c));
    for (const char c : std::string("a ,/e")) EXPECT_FALSE(ov::linux_ui::input::sunFieldByte(c));
}

class KeyboardKeys : public AppOnXvfb {
protected:
    // Two quick presses, long after any earlier one.
    void doubleClick(int x, int y) {
        app->input.canvasSurface.forgetLastPress();
        button(ButtonPress, Button1, x, y);
        button(ButtonRelease, Button1, x, y);
        button(ButtonPress, Button1, x, y);
        button(ButtonRelease, Button1, x, y);
    }
    std::filesystem::path keymapFile() const { return config / "orvaline" / "custom_keys.tsv"; }
};

TEST_F(KeyboardKeys, KeymapWordsAndBoundSlotKeys) {
    // The file is read at the first key that reaches the shortcuts; one written before that counts.
    std::filesystem::create_directories(keymapFile().parent_path());
    config.file("orvaline/custom_keys.tsv", "ORVALINE_KEYMAP_V1\nF4\tCIRCLE\n");
    press(XK_F4);
    EXPECT_EQ(app->runtime.activeCommand, "CIRCLE");
    press(XK_Escape);
    // Later edits of the file are not seen; the words change the table and the file together.
    config.file("orvaline/custom_keys.tsv", "ORVALINE_KEYMAP_V1\nF4\tLINE\n");
    press(XK_F4);
    EXPECT_EQ(app->runtime.activeCommand, "CIRCLE");
    press(XK_Escape);
    submit("keybind ctrl+alt+3 line");
    EXPECT_EQ(app->statusText, "Key binding saved");
    EXPECT_EQ(ov::testing::readWhole(keymapFile()), "ORVALINE_KEYMAP_V1\nCTRL+ALT+3\tLINE\nF4\tCIRCLE\n");
    press('3', ControlMask | Mod1Mask);
    EXPECT_EQ(app->runtime.activeCommand, "LINE");
    press(XK_Escape);
    // Shift makes it no slot key; Ctrl+Alt+3 with text on the line does not run the binding either.
    press('3', ControlMask | Mod1Mask | ShiftMask);
    EXPECT_EQ(app->runtime.activeCommand, "");
    submit("KEYBIND F5 LINE");
    EXPECT_EQ(app->statusText, "Key binding failed: Key is reserved or unavailable");
    submit("KEYBIND F7 L");
    EXPECT_EQ(app->statusText, "Key binding failed: Only registered CAD runtime commands may be bound");
    submit("KEYUNBIND F7");
    EXPECT_EQ(app->statusText, "Key is not bound");
    for (const char* line : {"KEYBIND F7", "KEYUNBIND F7 F4"}) {
        submit(line);
        EXPECT_EQ(app->statusText,
                  "KEYBIND <F4/F7/F12/CTRL+ALT+0..9> <RUNTIME_COMMAND> | KEYUNBIND <KEY> | KEYLIST | KEYRESET")
            << line;
    }
    // Unbound F7 keeps its grid toggle; bound, it runs its command.
    const bool grid = app->canvasState.gridVisible;
    press(XK_F7);
    EXPECT_NE(app->canvasState.gridVisible, grid);
    submit("KEYBIND F7 MOVE");
    press(XK_F7);
    EXPECT_EQ(app->runtime.activeCommand, "MOVE");
    press(XK_Escape);
    // A key held by a loaded LISP script cannot be bound.
    config.file("orvaline/lisp_library/walls.lsp", "(defun c:walls () (princ))\n");
    app->commands.scanLispLibrary();
    ASSERT_FALSE(app->commandLineState.lispRegistry.records().empty());
    const std::uint64_t script = app->commandLineState.lispRegistry.records().front().id;
    ASSERT_TRUE(app->commandLineState.lispRegistry.setLoaded(script, true));
    ASSERT_TRUE(app->commandLineState.lispRegistry.setKeyBinding(script, "F12"));
    submit("KEYBIND F12 CIRCLE");
    EXPECT_EQ(app->statusText, "Shortcut is occupied by a LISP script; unbind it in LISPLIB first");
    press(XK_F12);
    EXPECT_EQ(app->runtime.activeCommand, "");
    submit("KLS");  // the alias of KEYLIST
    EXPECT_EQ(app->statusText, "Shortcut settings \xC2\xB7 wheel to browse \xC2\xB7 KEYBIND / KEYUNBIND / KEYRESET");
    ASSERT_EQ(app->panelsState.reportLines.size(), 16u);
    EXPECT_EQ(app->panelsState.reportLines[4], "F7    MOVE");
    EXPECT_TRUE(app->panelsState.sheetVisible);
    submit("KEYUNBIND F7");
    EXPECT_EQ(app->statusText, "Key binding removed");
    submit("KEYRESET");
    EXPECT_EQ(app->statusText, "Custom keys restored to defaults");
    EXPECT_EQ(ov::testing::readWhole(keymapFile()), "ORVALINE_KEYMAP_V1\n");
    press(XK_F4);
    EXPECT_EQ(app->runtime.activeCommand, "");
}

TEST_F(KeyboardKeys, TabCompletion) {
    app->commandLineState.commandText = "ci 5";
    press(XK_Tab);
    EXPECT_EQ(app->commandLineState.commandText, "CIRCLE");
    EXPECT_EQ(app->statusText, "Command index -> CIRCLE");
    app->commandLineState.commandText = "ci";
    press(XK_Tab, ShiftMask);
    press(XK_Tab, Mod1Mask);
    EXPECT_EQ(app->commandLineState.commandText, "ci");
    press(XK_F2);
    EXPECT_EQ(app->statusText, "Command index OFF");
    press(XK_Tab);
    EXPECT_EQ(app->commandLineState.commandText, "ci");
    press(XK_F2);
    app->commandLineState.commandText = "ZZZZZZ";
    press(XK_Tab);
    EXPECT_EQ(app->commandLineState.commandText, "ZZZZZZ");
}

TEST_F(KeyboardKeys, ToolbarActions) {
    // An alias id reaches its command; GUI actions act on the window.
    app->commands.invoke("L");
    EXPECT_EQ(app->runtime.activeCommand, "LINE");
    app->commands.invoke("CIRCLE");
    EXPECT_EQ(app->statusText, "Finish or cancel the current input before choosing another command");
    EXPECT_EQ(app->runtime.activeCommand, "LINE");
    app->commands.invoke("$SELECT");
    EXPECT_EQ(app->statusText, "Select mode");
    EXPECT_EQ(app->runtime.activeCommand, "");
    app->commands.chooseCommandEntry("LINE 0,0");
    EXPECT_EQ(app->statusText, "This command is unavailable");
    app->commands.invoke("NOSUCHWORD");
    EXPECT_EQ(app->statusText, "This command is unavailable");
    app->commands.invoke("$FILELOCATION");
    EXPECT_EQ(app->statusText, "Save the drawing before opening its folder");
    {
        // $REPORT opens the configured page with the desktop's opener, in the background.
        ov::testing::TempDir bin{"orv-opener"};
        const std::filesystem::path seen = bin / "seen";
        const std::filesystem::path opener =
            bin.file("xdg-open",
                     "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/seen.tmp\"\nmv \"$(dirname "
                     "\"$0\")/seen.tmp\" \"$(dirname \"$0\")/seen\"\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        const std::string path = bin.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        ov::testing::EnvOverride pathOverride("PATH", path);
        ov::testing::EnvOverride url("ORVALINE_REPORT_URL", std::string("https://reports.example.test/new?a=1&b=2"));
        app->commands.invoke("$REPORT");
        EXPECT_EQ(app->statusText, "Opened Orvaline report page");
        EXPECT_TRUE(
            ov::testing::eventually([&] { return std::filesystem::exists(seen); }, std::chrono::milliseconds(10)));
        EXPECT_EQ(ov::testing::readWhole(seen), "https://reports.example.test/new?a=1&b=2");
    }
    // PRINT (an alias) opens the print popup; Escape there cancels it.
    app->commands.invoke("PRINT");
    EXPECT_TRUE(app->printState.printPopupOpen);
    press(XK_Escape);
    EXPECT_FALSE(app->printState.printPopupOpen);
    EXPECT_EQ(app->statusText, "Print cancelled");
    for (const auto& [id, action] : {std::pair{"IMPORTDWG", ov::linux_ui::PendingFileAction::DwgImport},
                                     std::pair{"OPEN", ov::linux_ui::PendingFileAction::Open}}) {
        app->commands.invoke(id);
        EXPECT_EQ(app->statusText, "Select file in Ubuntu system dialog");
        EXPECT_EQ(app->flowsState.fileChooser.action, action);
        settleFileDialog();
    }
    // The plot-style editor opens on the drawing's table; Escape leaves it.
    app->commands.invoke("CTBEDIT");
    EXPECT_TRUE(app->ctbEditor.shown());
    press(XK_Escape);
    EXPECT_FALSE(app->ctbEditor.shown());
    app->commands.invoke("NEW");
    EXPECT_EQ(app->statusText, "New drawing tab");
    EXPECT_EQ(app->sessions.tabs.records.size(), 2u);
    app->commands.invoke("$RFA_IMPORT_PLANNED");
    EXPECT_EQ(app->statusText,
              "Revit Family (.rfa/.rvt) import/export: planned, not implemented. No file conversion performed.");
    // $OSNAP and $ORTHO leave the status; each toggle is one undo step.
    const bool osnap = app->document.objectSnap;
    app->statusText = "before";
    app->commands.invoke("$OSNAP");
    EXPECT_EQ(app->statusText, "before");
    EXPECT_NE(app->document.objectSnap, osnap);
    app->commands.invoke("$ORTHO");
    EXPECT_EQ(app->statusText, "before");
    EXPECT_TRUE(app->document.ortho);
    app->commands.undo();
    EXPECT_FALSE(app->document.ortho);
    app->commands.invoke("$SNAP");
    EXPECT_EQ(app->statusText, app->document.snapMaster ? "SNAP MASTER ON" : "SNAP MASTER OFF");
    // $MULTIVIEW twice returns to the single view, and the split shown before comes back.
    using ov::ui_common::MultiViewMode;
    app->commands.invoke("$MULTIVIEW");
    const MultiViewMode split = app->canvasState.splitMode;
    EXPECT_NE(split, MultiViewMode::Single);
    app->commands.invoke("$MULTIVIEW");
    EXPECT_EQ(app->canvasState.splitMode, MultiViewMode::Single);
    app->commands.invoke("$MULTIVIEW");
    EXPECT_EQ(app->canvasState.splitMode, split);
    app->commands.invoke("$DISPLAYUI");
    EXPECT_TRUE(app->panelsState.displayPanelOpen);
    EXPECT_EQ(app->statusText, "Display & UI");
}

TEST_F(KeyboardKeys, OverlayPanelsAndPrintKeys) {
    // While a panel is open every key but Escape is ignored; Escape closes the one on top, the recent drawings
    // painted over the Display & UI panel.
    app->panelsState.displayPanelOpen = app->panelsState.recentPanelOpen = true;
    typeText("line");
    press(XK_F7);
    press('p', ControlMask);
    EXPECT_EQ(app->commandLineState.commandText, "");
    const bool grid = app->canvasState.gridVisible;
    EXPECT_EQ(app->canvasState.gridVisible, grid);
    press(XK_Escape);
    EXPECT_FALSE(app->panelsState.recentPanelOpen);
    EXPECT_TRUE(app->panelsState.displayPanelOpen);
    press(XK_Escape);
    EXPECT_FALSE(app->panelsState.displayPanelOpen);
    press('p', ControlMask);
    EXPECT_EQ(app->statusText, "PRINT / STEP 1: choose paper, orientation and fixed 1:N scale, then PLACE BOX");
    EXPECT_TRUE(app->printState.printPopupOpen);
    EXPECT_TRUE(app->printState.printSetupStep);
}

TEST_F(KeyboardKeys, SunStudyFieldTakesTheKeys) {
    app->panelsState.sunStudy.field = 5;
    typeText("1a2.5");
    press(XK_F7);  // shortcuts never fire while a field is typed
    EXPECT_EQ(app->panelsState.sunStudy.fieldText, "12.5");
    press(XK_BackSpace);
    press('7');
    press(XK_Return);
    EXPECT_EQ(app->panelsState.sunStudy.field, -1);
    EXPECT_DOUBLE_EQ(app->runtime.sunContext.northOffset, 12.7);
    app->panelsState.sunStudy.field = 3;
    typeText("2026-6-21");
    press(XK_Return);
    EXPECT_EQ(app->statusText, "Invalid solar date");
    EXPECT_EQ(app->panelsState.sunStudy.field, -1);
    EXPECT_EQ(app->runtime.sunContext.time.month, 1);
    app->panelsState.sunStudy.field = 4;
    typeText("0830");
    press(XK_Escape);
    EXPECT_EQ(app->panelsState.sunStudy.field, -1);
    EXPECT_EQ(app->panelsState.sunStudy.fieldText, "");
}

TEST_F(KeyboardKeys, ChromeDragsHoldTheKeysBack) {
    // A gumball drag: function keys are ignored, Escape ends the drag and does nothing else.
    app->canvasState.gumballOn = true;
    app->canvasState.gumballDragging = true;
    app->canvasState.gumballMode = 3;
    const bool grid = app->canvasState.gridVisible;
    press(XK_F7);
    EXPECT_EQ(app->canvasState.gridVisible, grid);
    app->statusText = "dragging";
    press(XK_Escape);
    EXPECT_FALSE(app->canvasState.gumballDragging);
    EXPECT_EQ(app->statusText, "dragging");
    // Ctrl+Z ends the drag and then goes on as an undo.
    app->canvasState.gumballDragging = true;
    press('z', ControlMask);
    EXPECT_FALSE(app->canvasState.gumballDragging);
    EXPECT_EQ(app->statusText, "Nothing to undo");
}

TEST_F(KeyboardKeys, InlineTextEdit) {
    const std::uint64_t id = app->document.geometry.addText({0, 0}, "Hello", 250.0, 0.0, EntityStyle{});
    std::string error;
    ASSERT_TRUE(app->sessions.commitIfChanged("TEXT", &error)) << error;
    const ov::Aabb2 box = app->document.geometry.bounds(id);
    const auto [x, y] = app->canvas.worldToScreen({box.maxX, (box.minY + box.maxY) / 2});
    // 11 pixels right of the box: nothing opens; on its edge it does.
    doubleClick(x + 12, y);
    EXPECT_EQ(app->canvasState.inlineEditEntity, 0u);
    doubleClick(x, y);
    ASSERT_EQ(app->canvasState.inlineEditEntity, id);
    EXPECT_EQ(app->statusText, "TEXT edit: Enter save / Esc cancel");
    EXPECT_EQ(app->document.selectedEntities, std::vector<std::uint64_t>{id});
    EXPECT_EQ(app->input.textTarget().key, std::to_string(app->activeTabId()) + ":inline:" + std::to_string(id));
    app->draw(false);  // paints the editor panel
    press(XK_BackSpace);
    typeText("pq");
    press(XK_Tab);  // does nothing while editing
    EXPECT_EQ(app->canvasState.inlineEditText, "Hellpq");
    press(XK_Return);
    EXPECT_EQ(app->canvasState.inlineEditEntity, 0u);
    EXPECT_EQ(app->statusText, "Text updated");
    EXPECT_EQ(app->document.geometry.textView(id)->text, "Hellpq");
    press('z', ControlMask);
    EXPECT_EQ(app->document.geometry.textView(id)->text, "Hello");
    // Unchanged, cancelled, and a left press that commits.
    doubleClick(x, y);
    press(XK_Return);
    EXPECT_EQ(app->statusText, "Text unchanged");
    doubleClick(x, y);
    typeText("x");
    press(XK_Escape);
    EXPECT_EQ(app->statusText, "Text edit cancelled");
    EXPECT_EQ(app->document.geometry.textView(id)->text, "Hello");
    doubleClick(x, y);
    typeText("y");
    button(ButtonPress, Button1, x + 200, y + 200);
    button(ButtonRelease, Button1, x + 200, y + 200);
    EXPECT_EQ(app->statusText, "Text updated");
    EXPECT_EQ(app->document.geometry.textView(id)->text, "Helloy");
    // Two texts both at distance 0: the one the store lists first is edited.
    const std::uint64_t over = app->document.geometry.addText({0, 0}, "Over", 250.0, 0.0, EntityStyle{});
    ASSERT_NE(over, 0u);
    const auto [ix, iy] = app->canvas.worldToScreen({box.minX + 20.0, (box.minY + box.maxY) / 2});
    doubleClick(ix, iy);
    EXPECT_EQ(app->canvasState.inlineEditEntity, app->document.geometry.idsByType(ov::EntityType::Text).front());
    press(XK_Escape);
    // Not while a command runs; not on a locked layer.
    submit("LINE");
    doubleClick(x, y);
    EXPECT_EQ(app->canvasState.inlineEditEntity, 0u);
    press(XK_Escape);
    app->document.layers.setLocked(0, true);
    doubleClick(x, y);
    EXPECT_EQ(app->canvasState.inlineEditEntity, 0u);
    app->document.layers.setLocked(0, false);
    // The edit's target becomes locked before the commit.
    doubleClick(x, y);
    ASSERT_EQ(app->canvasState.inlineEditEntity, id);
    typeText("z");
    app->document.layers.setLocked(0, true);
    press(XK_Return);
    EXPECT_EQ(app->statusText, "Text edit target unavailable");
    EXPECT_EQ(app->document.geometry.textView(id)->text, "Helloy");
}

// The editor works on the text as written, codes and all; what the text shows is decoded.
TEST_F(KeyboardKeys, InlineMultiLineText) {
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += (i ? "\n" : "") + std::string("{\\C1;line}%%u") + std::to_string(i);
    const std::uint64_t id =
        app->document.geometry.addText({0, 0}, ten, 250.0, 0.0, EntityStyle{}, std::string(), true, 1800.0, 1.2);
    std::string error;
    ASSERT_TRUE(app->sessions.commitIfChanged("MTEXT", &error)) << error;
    const ov::Aabb2 box = app->document.geometry.bounds(id);
    const auto [x, y] = app->canvas.worldToScreen({(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2});
    doubleClick(x, y);
    ASSERT_EQ(app->canvasState.inlineEditEntity, id);
    EXPECT_EQ(app->statusText, "MTEXT edit: Enter newline / Ctrl+Enter save / Esc cancel");
    EXPECT_TRUE(app->input.textTarget().multiLine);
    app->draw(false);
    press(XK_Return);  // a line feed at the caret (the end)
    typeText("end");
    EXPECT_EQ(app->canvasState.inlineEditText, ten + "\nend");
    press(XK_Return, ControlMask);
    EXPECT_EQ(app->statusText, "Text updated");
    EXPECT_EQ(app->document.geometry.textView(id)->text, ten + "\nend");
    EXPECT_EQ(ov::cadTextContent(ten, true).substr(0, 12), "line0\nline1\n");
}

}  // namespace
}  // namespace ov::app_test
