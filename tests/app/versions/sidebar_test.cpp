// The version-store sidebar in process: what its frame paints, the store it creates and attaches, its main
// button on each page, the field's keys, the GIT words of the command line, and "Create / Open" on a drawing
// that was never saved.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "versions/binder.h"
#include "versions_test_support.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
namespace gitui = ov::ui_common::orvagit;

using OrvaGitSidebar = VersionsApp;

bool anyPixel(App& app, const Rect& r, std::uint32_t rgb) {
    const Snapshot s = grab(app, r);
    return std::find(s.rgb.begin(), s.rgb.end(), rgb) != s.rgb.end();
}

TEST_F(OrvaGitSidebar, ItsFramePaintsTheBandRowsGlyphsFieldAndButtonInPlaceOfTheSidePanels) {
    const Rect liveCanvas = L().canvas;
    submit("orvagit");
    EXPECT_EQ(app->statusText, "OrvaGit workspace");
    EXPECT_TRUE(app->canvasState.versionStoreMode);
    const Rect sb = L().versionSidebar;
    ASSERT_FALSE(sb.empty());
    EXPECT_GT(L().canvas.x, liveCanvas.x);  // the canvas gave the sidebar its column
    frame();
    // The band between the top dock and the command line, around sidebar and canvas.
    EXPECT_EQ(probe(*app, sb.x - 2, sb.y + 40), gitui::kWorkspaceBand);
    EXPECT_EQ(probe(*app, sb.right() + 2, sb.y + 40), gitui::kWorkspaceBand);
    EXPECT_EQ(probe(*app, 4, L().commandLine.y - 2), gitui::kWorkspaceBand);
    // The page's row is filled, with its white glyph; the other rows are not.
    const Rect row0 = L().versionNavRows[0], row1 = L().versionNavRows[1];
    EXPECT_EQ(probe(*app, row0.right() - 6, row0.y + row0.height / 2), gitui::kSelectedRow);
    EXPECT_EQ(probe(*app, row1.right() - 6, row1.y + row1.height / 2), gitui::kWorkspaceBand);
    EXPECT_TRUE(anyPixel(*app, Rect{row0.x + scaled(10, 1.0f), row0.y, scaled(20, 1.0f), row0.height}, 0xFFFFFFu));
    EXPECT_TRUE(anyPixel(*app, Rect{row1.x + scaled(10, 1.0f), row1.y, scaled(20, 1.0f), row1.height}, 0xFFFFFFu));
    // The main button; no field on the repository page.
    const Rect action = L().versionActions[0], field = L().versionActions[1];
    EXPECT_EQ(probe(*app, action.x + action.width / 2, action.y + 3), gitui::kMainButton);
    EXPECT_EQ(probe(*app, field.x + 3, field.y + field.height / 2), gitui::kWorkspaceBand);
    // The guide fills the right panel with its help button.
    const Rect help = app->versionsState.orvaGitHelpRect;
    EXPECT_EQ(help, (Rect{L().rightPanel.x + 14, L().rightPanel.y + 412, L().rightPanel.width - 28, 36}));
    EXPECT_EQ(probe(*app, help.x + 4, help.y + help.height / 2), gitui::kMainButton);
    EXPECT_EQ(app->versions.statusLines(), std::vector<std::string>{"No repository attached"});

    // The history page: its field, unfocused, bordered 6976B0; hovered rows fill 6976B0.
    page(1);
    frame();
    EXPECT_EQ(probe(*app, row1.right() - 6, row1.y + row1.height / 2), gitui::kSelectedRow);
    EXPECT_EQ(probe(*app, field.right() - 4, field.y + field.height / 2), gitui::kFieldFill);
    // The border (anti-aliased over the edge pixel): 6976B0 unfocused, white while the field has the focus.
    const std::uint32_t edge = probe(*app, field.x + field.width / 2, field.y);
    EXPECT_NE(edge, gitui::kFieldFill);
    EXPECT_NE(edge, gitui::kWorkspaceBand);
    app->versionsState.orvaGitFieldFocused = true;
    frame();
    const std::uint32_t focusedEdge = probe(*app, field.x + field.width / 2, field.y);
    for (int shift : {16, 8, 0}) EXPECT_GT((focusedEdge >> shift) & 0xFF, (edge >> shift) & 0xFF) << shift;
    app->versionsState.orvaGitFieldFocused = false;
    app->pointerInside = true;
    app->lastPointerX = row0.x + 5;
    app->lastPointerY = row0.y + row0.height / 2;
    app->input.onMotion();  // the motion over the sidebar repaints
    EXPECT_EQ(probe(*app, row0.right() - 6, row0.y + row0.height / 2), gitui::kHoveredRow);

    // Closing gives the canvas back.
    submit("GITPANEL");
    EXPECT_EQ(app->statusText, "CAD workspace");
    EXPECT_FALSE(app->canvasState.versionStoreMode);
    EXPECT_EQ(L().canvas, liveCanvas);
    EXPECT_TRUE(L().versionSidebar.empty());
}

TEST_F(OrvaGitSidebar, CreateOpenCommitAndBranchFromTheSidebarWithTheirLists) {
    const fs::path plan = drawing("a.ovbin", {{0, 0, 100, 50}});
    open(plan);
    clickOn(L().versionButton);
    EXPECT_EQ(app->statusText, "OrvaGit / Drawing Set History");
    // Every page's button without a store.
    const std::vector<std::pair<int, std::string>> refusals{
        {1, "Initialize Repository first"},
        {2, "Initialize Repository first"},
        {3, "Use GITINIT before MVIEW Compare"},
        {4, "Binder: GITINIT, save, and GITCOMMIT before Pin active"},
        {5, "Use GITINIT first"}};
    for (const auto& [p, text] : refusals) {
        page(p);
        clickOn(L().versionActions[0]);
        EXPECT_EQ(app->statusText, text) << p;
    }
    // "Create / Open" on an opened drawing creates the store beside it, without a Save As.
    page(0);
    clickOn(L().versionActions[0]);
    EXPECT_EQ(app->statusText, "OrvaGit Binder draft: 0 sheet(s) resumed");
    EXPECT_FALSE(app->flowsState.fileChooser.running());
    EXPECT_TRUE(fs::is_regular_file(projectDir / ".orvagit" / "ORVAGIT"));
    EXPECT_EQ(app->versions.statusLines(), (std::vector<std::string>{"Branch: main", "Snapshot repository active"}));

    // History: an empty message takes the focus; typed text commits; Return ends the field.
    page(1);
    clickOn(L().versionActions[0]);
    EXPECT_EQ(app->statusText, "Enter a Commit message on the left");
    EXPECT_TRUE(app->versionsState.orvaGitFieldFocused);
    typeText("first plan");
    press(XK_BackSpace);
    press('n');
    press(XK_Return);
    EXPECT_TRUE(std::regex_match(app->statusText, std::regex("OrvaGit Commit [0-9a-f]{12} \\(drawing set\\)")))
        << app->statusText;
    EXPECT_FALSE(app->versionsState.orvaGitFieldFocused);
    EXPECT_TRUE(app->versionsState.orvaGitText.empty());
    const std::vector<std::string> lines = app->versions.statusLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("[0-9a-f]{7}  first plan"))) << lines[1];

    // A changed tab refuses the commit, the text stays.
    app->document.geometry.addLine({0, 0}, {5, 5}, app->document.currentEntityStyle());
    ASSERT_TRUE(app->sessions.commitIfChanged("edit", nullptr));
    click(L().versionActions[1].x + 5, L().versionActions[1].y + 5);
    typeText("second");
    press(XK_KP_Enter);
    EXPECT_EQ(app->statusText, "OrvaGit: Save all modified drawings before committing the drawing set");
    EXPECT_EQ(app->versionsState.orvaGitText, "second");

    // Branches: a refused name keeps the field focused; a good one is listed.
    page(2);
    EXPECT_TRUE(app->versionsState.orvaGitText.empty());
    clickOn(L().versionActions[1]);
    typeText("bad name");
    press(XK_Return);
    EXPECT_EQ(app->statusText.rfind("OrvaGit: ", 0), 0u) << app->statusText;
    EXPECT_TRUE(app->versionsState.orvaGitFieldFocused);
    for (int i = 0; i < 8; ++i) press(XK_BackSpace);
    typeText("option-b");
    press(XK_Return);
    EXPECT_EQ(app->statusText, "Created independent Branch: option-b");
    EXPECT_EQ(app->versions.statusLines(), (std::vector<std::string>{"Branch: main", "main", "option-b"}));
}

TEST_F(OrvaGitSidebar, TheFieldTakesItsKeysWithinItsLimitAndLeavesShortcutsToTheWindow) {
    submit("ORVAGIT");
    page(4);
    // A click on the binder page's field arms sealing; Escape disarms it and drops the focus.
    clickOn(L().versionActions[1]);
    EXPECT_TRUE(app->versionsState.orvaGitFieldFocused);
    EXPECT_TRUE(app->versionsState.orvaGitSealArmed);
    app->versionsState.orvaGitText = std::string(255, 'x');
    press('a');
    EXPECT_EQ(app->versionsState.orvaGitText.size(), 256u);
    press('b');  // would pass 256 bytes
    EXPECT_EQ(app->versionsState.orvaGitText.size(), 256u);
    EXPECT_TRUE(app->commandLineState.commandText.empty());  // the key went nowhere else
    press(XK_BackSpace);
    EXPECT_EQ(app->versionsState.orvaGitText, std::string(255, 'x'));
    press('z', ControlMask);  // a shortcut, not text of the field
    EXPECT_EQ(app->versionsState.orvaGitText.size(), 255u);
    press(XK_Escape);
    EXPECT_FALSE(app->versionsState.orvaGitFieldFocused);
    EXPECT_FALSE(app->versionsState.orvaGitSealArmed);
    // Unfocused, typing goes to the command line again; a click on the panel drops the focus too.
    press('l');
    EXPECT_EQ(app->commandLineState.commandText, "l");
    app->commandLineState.commandText.clear();
    clickOn(L().versionActions[1]);
    click(L().versionSidebar.x + 5, L().versionNavRows[5].bottom() + 30);
    EXPECT_FALSE(app->versionsState.orvaGitFieldFocused);
    // A page change empties the text and disarms sealing.
    clickOn(L().versionActions[1]);
    app->versionsState.orvaGitText = "A2 | Plans";
    page(1);
    EXPECT_TRUE(app->versionsState.orvaGitText.empty());
    EXPECT_FALSE(app->versionsState.orvaGitSealArmed);
    EXPECT_FALSE(app->versionsState.orvaGitFieldFocused);
}

TEST_F(OrvaGitSidebar, TheWordsOfTheCommandLine) {
    struct Word {
        std::string line, status;
    };
    // Without a store.
    for (const Word& w : std::vector<Word>{{"gitstatus", "Use GITINIT first"},
                                           {"GITVERIFY", "Use GITINIT first"},
                                           {"GITEXPORT HEAD", "Use GITINIT first"},
                                           {"gitbinder list", "Use GITINIT first"},
                                           {"GITRESTORE", "Use GITINIT first"},
                                           {"GITCOMPARE", "Use GITINIT before MVIEW Compare"},
                                           {"gitcompare stop", "OrvaGit MVIEW load cancelled"},
                                           {"GITCOMPARE CANCEL", "OrvaGit MVIEW load cancelled"},
                                           {"GITHELP", "OrvaGit help not installed (docs/orvagit)"}}) {
        submit(w.line);
        EXPECT_EQ(app->statusText, w.status) << w.line;
        EXPECT_TRUE(app->commandLineState.commandText.empty()) << w.line;
    }
    // Not version-store words: they go on to the command runtime.
    for (const std::string line : {"GITSTATUS NOW", "GITCOMMIT", "GITBRANCH"}) {
        submit(line);
        EXPECT_NE(app->statusText, "Use GITINIT first") << line;
        EXPECT_NE(app->statusText, "Initialize Repository first") << line;
        EXPECT_NE(app->statusText.find("Unknown"), std::string::npos) << line << ": " << app->statusText;
    }

    // GITINIT, GITCOMMIT and GITBRANCH work with the sidebar hidden and leave it hidden, on their page.
    open(drawing("a.ovbin", {{0, 0, 10, 10}}));
    submit("gitinit");
    EXPECT_EQ(app->statusText, "OrvaGit Binder draft: 0 sheet(s) resumed");
    submit("gitcommit walls and  Doors ");
    EXPECT_EQ(app->versionsState.orvaGitPage, 1);
    EXPECT_FALSE(app->versionsState.orvaGitSidebarVisible);
    ASSERT_EQ(app->versionsState.orvaGitRepository->history(1).size(), 1u);
    EXPECT_EQ(app->versionsState.orvaGitRepository->history(1)[0].message, "walls and  Doors ");
    const fs::path exported = config.path() / "exported";
    for (const Word& w : std::vector<Word>{
             {"GITSTATUS", "OrvaGit main: 0 changed files (saved on disk)"},
             {"GITVERIFY", "OrvaGit integrity OK: 1 commits, 1 blobs"},
             {"GITEXPORT HEAD", "GITEXPORT HEAD <new output folder>"},
             {"GITEXPORT head " + exported.string(), "OrvaGit snapshot exported to separate folder"},
             {"GITBRANCH alt", "Created independent Branch: alt"},
             {"GITBINDER REMOVE 1", "OrvaGit: Binder REMOVE failed: invalid index or draft could not be saved"}}) {
        submit(w.line);
        EXPECT_EQ(app->statusText, w.status) << w.line;
    }
    EXPECT_TRUE(fs::is_regular_file(exported / "a.ovbin"));
    // A running command or a print box waiting for its pick count as unsaved work.
    // (A typed line goes to the running command, so the sidebar's button commits here.)
    app->runtime.submit("LINE");
    app->versionsState.orvaGitPage = 1;
    app->versionsState.orvaGitText = "during a line";
    app->versions.orvaGitAction();
    EXPECT_EQ(app->statusText, "OrvaGit: Save all modified drawings before committing the drawing set");
    app->runtime.cancel();
    app->printState.printAnchorPicking = true;
    app->versions.orvaGitAction();
    EXPECT_EQ(app->statusText, "OrvaGit: Save all modified drawings before committing the drawing set");
    app->printState.printAnchorPicking = false;
    submit("GITBRANCH alt2");
    EXPECT_EQ(app->versionsState.orvaGitPage, 2);
    submit("GITPANEL");
    EXPECT_EQ(app->statusText, "OrvaGit workspace");
    EXPECT_EQ(app->versionsState.orvaGitPage, 2);
}

TEST_F(OrvaGitSidebar, AnUnsavedDrawingIsSavedAsFirstAndTheStoreFollowsANativeSaveOnly) {
    submit("ORVAGIT");
    const fs::path dxf = projectDir / "plan.dxf";
    writeFakeZenity(config.path(), "echo '" + dxf.string() + "'");
    clickOn(L().versionActions[0]);
    EXPECT_TRUE(app->flowsState.orvaGitInitAfterSave);
    settleFileDialog();
    EXPECT_TRUE(fs::is_regular_file(dxf));
    EXPECT_FALSE(app->flowsState.orvaGitInitAfterSave);
    EXPECT_EQ(app->versionsState.orvaGitRepository, nullptr);
    EXPECT_FALSE(fs::exists(projectDir / ".orvagit"));
    // A cancelled dialog creates nothing either.
    writeFakeZenity(config.path(), "exit 1");
    clickOn(L().versionActions[0]);
    settleFileDialog();
    EXPECT_FALSE(app->flowsState.orvaGitInitAfterSave);
    EXPECT_EQ(app->versionsState.orvaGitRepository, nullptr);
    // A native save creates the store beside the new file without a second click.
    const fs::path native = projectDir / "plan.ovbin";
    writeFakeZenity(config.path(), "echo '" + native.string() + "'");
    page(3);  // "Create / Open" runs on the repository page after the save
    app->versionsState.orvaGitPage = 0;
    clickOn(L().versionActions[0]);
    settleFileDialog();
    EXPECT_TRUE(fs::is_regular_file(native));
    EXPECT_EQ(app->statusText, "OrvaGit Binder draft: 0 sheet(s) resumed");
    ASSERT_NE(app->versionsState.orvaGitRepository, nullptr);
    EXPECT_EQ(app->versionsState.orvaGitRepository->root(), projectDir);
    EXPECT_EQ(app->versionsState.orvaGitPage, 0);
}

TEST_F(OrvaGitSidebar, OpeningTheSidebarAttachesAnExistingStoreOnce) {
    const fs::path plan = drawing("a.ovbin", {{0, 0, 10, 10}});
    open(plan);
    openStore();
    commit("one");
    submit("ORVAGIT");  // closed: the store stays attached
    ASSERT_NE(app->versionsState.orvaGitRepository, nullptr);
    app->versionsState.orvaGitRepository.reset();
    app->versionsState.orvaGitBinder.reset();
    app->versionsState.orvaGitSelectedSheet = 3;
    clickOn(L().versionButton);
    ASSERT_NE(app->versionsState.orvaGitRepository, nullptr);
    EXPECT_EQ(app->versionsState.orvaGitSelectedSheet, 0u);
    EXPECT_EQ(app->statusText, "OrvaGit / Drawing Set History");
    const ov::orvagit::Repository* attached = app->versionsState.orvaGitRepository.get();
    clickOn(L().versionButton);
    clickOn(L().versionButton);
    EXPECT_EQ(app->versionsState.orvaGitRepository.get(), attached);
    // A damaged store says why it was not attached.
    app->versionsState.orvaGitRepository.reset();
    app->versionsState.orvaGitBinder.reset();
    clickOn(L().versionButton);
    std::ofstream(projectDir / ".orvagit" / "ORVAGIT", std::ios::trunc) << "not a store\n";
    clickOn(L().versionButton);
    EXPECT_EQ(app->statusText.rfind("OrvaGit repository error: ", 0), 0u) << app->statusText;
    EXPECT_EQ(app->versionsState.orvaGitRepository, nullptr);
    // An unsaved drawing attaches nothing.
    clickOn(L().versionButton);
    app->flows.newDocumentTab();
    clickOn(L().versionButton);
    EXPECT_EQ(app->versionsState.orvaGitRepository, nullptr);
    EXPECT_EQ(app->statusText, "OrvaGit / Drawing Set History");
}

}  // namespace
}  // namespace ov::app_test
