// File actions once a path is chosen: which files each action takes, the refusals of a chosen path, save as
// by name and format, the question before anything at an output's name is replaced (a FIFO and a device node
// included), and the close or quit that waited for the save as.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>

#include "app/flows/file_actions.h"
#include "app/kit/review_archive.h"
#include "app/kit/review_png.h"
#include "app_fixture.h"
#include "core/document/binary_format.h"
#include "test_support/child_process.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

using ov::linux_ui::PendingFileAction;
namespace fs = std::filesystem;

TEST(FileActionTable, ExtensionsAndTheFilesEachActionTakes) {
    const std::pair<const char*, const char*> extensions[] = {
        {"Plan.OVBIN", ".ovbin"},   {".profile", ""},   {"README", ""},
        {"archive.tar.GZ", ".gz"},  {"a.b/README", ""}, {"..", ""},
        {"/x/..hidden", ".hidden"}, {"plan.", "."},
    };
    for (const auto& [path, ext] : extensions) EXPECT_EQ(ov::linux_ui::lowerFileExtension(path), ext) << path;

    struct Case {
        int action;
        const char* path;
        bool visible;
    } cases[] = {
        {21, "photo.JPEG", true},  {21, "scan.gif", false}, {6, "plan.dwg.bak", false}, {6, "site.DXF", true},
        {2, "notes.txt", true},    {2, "README", true},     {1, "plan.OVBIN", true},    {1, "README", false},
        {1, "art.Ai", true},       {14, "area.CSV", true},  {14, "area.txt", false},    {15, "out.dxf", false},
        {16, "pens.OVPLOT", true}, {18, "pens.txt", false}, {0, "anything", true},      {22, "anything.x", true},
        {-1, "anything.x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ov::linux_ui::fileVisible(static_cast<PendingFileAction>(c.action), c.path), c.visible)
            << c.action << " " << c.path;

    // The output actions are exactly these; values beyond the table are none, with no label.
    for (int a = -1; a <= 23; ++a) {
        const auto action = static_cast<PendingFileAction>(a);
        const bool output = a == 2 || a == 4 || a == 12 || a == 13 || a == 14 || a == 15 || a == 18 || a == 20;
        EXPECT_EQ(ov::linux_ui::isOutputAction(action), output) << a;
        EXPECT_EQ(ov::linux_ui::fileActionHint(action).empty(), a <= 0 || a > 21) << a;
    }
    EXPECT_EQ(ov::linux_ui::defaultFileExtension(PendingFileAction::SaveAs), ".ovbin");
    EXPECT_EQ(ov::linux_ui::defaultFileExtension(PendingFileAction::PlotStyleSave), ".ctb");
    EXPECT_EQ(ov::linux_ui::defaultFileExtension(PendingFileAction::Open), "");
}

class FlowsFileActions : public AppOnXvfb {
protected:
    // One more line in the drawing in front, as an undo step: the tab has unsaved changes.
    void drawLine() {
        app->document.geometry.addLine({0, 0}, {static_cast<double>(++lines), 5}, ov::EntityStyle{});
        std::string error;
        ASSERT_TRUE(app->sessions.commitIfChanged("LINE", &error)) << error;
    }
    bool modified() const { return app->sessions.tabs.record(app->activeTabId())->modified(); }
    void choose(PendingFileAction action, const fs::path& path) { app->flows.acceptFileSelection(action, path); }
    std::size_t linesIn(const fs::path& file) const {
        ov::Document doc;
        std::string error;
        EXPECT_TRUE(ov::BinaryFormat::load(doc, file, &error)) << error;
        return doc.geometry.liveCount();
    }

    ov::testing::TempDir work{"orv-file-actions"};
    int lines = 0;
};

TEST_F(FlowsFileActions, ChosenPathsThatAreRefused) {
    work.file("notes.txt", "text");
    work.file("README", "text");
    fs::create_directories(work / "folder.ovbin");
    struct Case {
        PendingFileAction action;
        fs::path path;
        const char* status;
    } cases[] = {
        {PendingFileAction::Open, "", "No file selected"},
        {PendingFileAction::Open, work / "folder.ovbin", "Choose a file, not a directory"},
        {PendingFileAction::SaveAs, work / "folder.ovbin", "Choose a file, not a directory"},
        {PendingFileAction::Open, work / "missing.dwg", "Selected file does not exist or cannot be accessed"},
        {PendingFileAction::Open, work / "notes.txt", "Unsupported file type for this command"},
        {PendingFileAction::Open, work / "README", "Unsupported file type for this command"},
        // An output on a new name goes straight on: the save's own refusal of the type follows at once.
        {PendingFileAction::SaveAs, work / "new.txt", "SAVEAS accepts .ovbin, .dxf"},
        {PendingFileAction::AreaCsv, work / "area.txt", "Unsupported file type for this command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        choose(c.action, c.path);
        EXPECT_EQ(app->statusText, c.status);
        EXPECT_FALSE(app->flowsState.overwritePromptShown);
    }
    EXPECT_EQ(app->sessions.tabs.records.size(), 1u);
    EXPECT_FALSE(fs::exists(work / "new.txt"));

    // No path at all ends a close that waited for it; a waiting quit stays for the next choice.
    app->flowsState.pendingCloseTabId = app->flowsState.returnTabId = app->activeTabId();
    app->flowsState.quitSavePending = true;
    choose(PendingFileAction::SaveAs, "");
    EXPECT_EQ(app->flowsState.pendingCloseTabId, 0u);
    EXPECT_EQ(app->flowsState.returnTabId, 0u);
    EXPECT_TRUE(app->flowsState.quitSavePending);
}

TEST_F(FlowsFileActions, SaveAsByNameAndFormat) {
    drawLine();
    const std::uint64_t tab = app->activeTabId();
    // A bare name becomes a native drawing: the tab is that file now, saved.
    choose(PendingFileAction::SaveAs, work / "plan");
    const fs::path plan = work / "plan.ovbin";
    EXPECT_EQ(app->statusText, "Saved " + plan.string());
    EXPECT_EQ(linesIn(plan), 1u);
    EXPECT_EQ(app->flows.activeDocumentPath(), plan);
    EXPECT_EQ(app->flowsState.tabSavePaths[tab], plan);
    EXPECT_EQ(app->flowsState.tabTitles[tab], "plan.ovbin");
    EXPECT_EQ(app->sessions.tabs.record(tab)->title, L"plan.ovbin");
    EXPECT_FALSE(modified());

    // DXF in any letter case is an interchange copy: the drawing keeps its file and its unsaved changes.
    drawLine();
    choose(PendingFileAction::SaveAs, work / "plan.DXF");
    EXPECT_EQ(app->statusText, "CAD interchange exported: " + (work / "plan.DXF").string() +
                                   " | Keep .ovbin for native blocks/XREF/revisions");
    EXPECT_EQ(ov::testing::readWhole(work / "plan.DXF").rfind("0\nSECTION", 0), 0u);
    EXPECT_EQ(app->flows.activeDocumentPath(), plan);
    EXPECT_EQ(app->flowsState.tabTitles[tab], "plan.ovbin");
    EXPECT_TRUE(modified());
    EXPECT_EQ(linesIn(plan), 1u);

    // A writer's own failure: no such folder.
    choose(PendingFileAction::SaveAs, work / "no" / "such" / "plan.ovbin");
    EXPECT_EQ(app->statusText.rfind("SAVEAS failed: ", 0), 0u) << app->statusText;
    EXPECT_TRUE(modified());
}

TEST_F(FlowsFileActions, WhatStandsAtTheNameIsReplacedOnlyAfterTheQuestion) {
    drawLine();
    const fs::path plan = work.file("plan.ovbin", "old drawing");
    choose(PendingFileAction::SaveAs, plan);
    ASSERT_TRUE(app->flowsState.overwritePromptShown);
    EXPECT_EQ(app->flowsState.overwriteAction, PendingFileAction::SaveAs);
    EXPECT_EQ(app->flowsState.overwritePath, plan);
    EXPECT_EQ(ov::testing::readWhole(plan), "old drawing");

    // No: the file stays, and a close and a quit that waited for this save end with it.
    app->flowsState.pendingCloseTabId = app->flowsState.returnTabId = app->activeTabId();
    app->flowsState.quitSavePending = true;
    app->draw(true);
    press(XK_n);
    EXPECT_FALSE(app->flowsState.overwritePromptShown);
    EXPECT_EQ(app->statusText, "File replacement cancelled");
    EXPECT_EQ(ov::testing::readWhole(plan), "old drawing");
    EXPECT_EQ(app->flowsState.pendingCloseTabId, 0u);
    EXPECT_FALSE(app->flowsState.quitSavePending);
    EXPECT_EQ(app->flowsState.overwriteAction, PendingFileAction::NoAction);
    EXPECT_TRUE(app->flowsState.overwritePath.empty());

    // Yes, once the question has been seen: replaced.
    choose(PendingFileAction::SaveAs, plan);
    app->draw(true);
    press(XK_y);
    EXPECT_EQ(app->statusText, "Saved " + plan.string());
    EXPECT_EQ(linesIn(plan), 1u);

    // A name the save does not take: the question first, the refusal after it; the file stays.
    const fs::path notes = work.file("notes.txt", "notes");
    choose(PendingFileAction::SaveAs, notes);
    ASSERT_TRUE(app->flowsState.overwritePromptShown);
    app->flows.resolveOverwrite(true);
    EXPECT_EQ(app->statusText, "SAVEAS accepts .ovbin, .dxf");
    EXPECT_EQ(ov::testing::readWhole(notes), "notes");

    // A FIFO and a device node named as drawings are asked about and then refused, left as they were.
    ASSERT_EQ(::mkfifo((work / "pipe.dxf").c_str(), 0600), 0);
    std::vector<fs::path> specials{work / "pipe.dxf"};
    if (::mknod((work / "null.dxf").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) specials.push_back(work / "null.dxf");
    for (const fs::path& special : specials) {
        SCOPED_TRACE(special);
        const fs::file_type type = fs::status(special).type();
        choose(PendingFileAction::SaveAs, special);
        ASSERT_TRUE(app->flowsState.overwritePromptShown);
        app->flows.resolveOverwrite(true);
        EXPECT_EQ(app->statusText, "SAVEAS failed: cannot replace something that is not a regular file");
        EXPECT_EQ(fs::status(special).type(), type);
    }
}

TEST_F(FlowsFileActions, ASaveAsCarriesOnTheFlowThatWaitedForIt) {
    // A close of a changed untitled tab answered with Save: the tab comes to the front and asks for a name.
    const std::uint64_t first = app->activeTabId();
    drawLine();
    app->flows.newDocumentTab();
    const std::uint64_t second = app->activeTabId();
    app->flows.closeTabFromStrip(first);
    ASSERT_TRUE(app->flowsState.quitPromptOpen);
    app->flows.respondQuit(1);
    EXPECT_EQ(app->activeTabId(), first);
    // The name as a chooser hands it back: the save as closes the tab and returns to the one before.
    app->flowsState.pendingCloseTabId = first;
    app->flowsState.returnTabId = second;
    choose(PendingFileAction::SaveAs, work / "first.ovbin");
    EXPECT_EQ(app->sessions.tabs.record(first), nullptr);
    EXPECT_EQ(app->activeTabId(), second);
    EXPECT_EQ(linesIn(work / "first.ovbin"), 1u);
    EXPECT_EQ(app->flowsState.pendingCloseTabId, 0u);

    // Saved as DXF the tab keeps its changes: the close is called off.
    drawLine();
    app->flowsState.pendingCloseTabId = second;
    app->flowsState.returnTabId = second;
    choose(PendingFileAction::SaveAs, work / "second.dxf");
    EXPECT_EQ(app->statusText, "Close cancelled: drawing was not saved");
    EXPECT_EQ(app->activeTabId(), second);

    // The quit chain: the untitled drawing saved as a native file, the next one saved to its own file, the
    // window closes.
    const fs::path own = work / "own.ovbin";
    ASSERT_TRUE(ov::BinaryFormat::save(ov::Document{}, own, nullptr));
    app->flows.openDocumentPath(own);
    drawLine();
    app->flows.switchToTab(second);
    app->flowsState.quitSavePending = true;
    choose(PendingFileAction::SaveAs, work / "second.ovbin");
    EXPECT_TRUE(app->flowsState.quitRequested);
    EXPECT_FALSE(app->flowsState.quitSavePending);
    EXPECT_EQ(linesIn(work / "second.ovbin"), 1u);
    EXPECT_EQ(linesIn(own), 1u);
}

TEST_F(FlowsFileActions, AQuitChainEndsWhenTheSaveAsIsNotANativeDrawing) {
    drawLine();
    app->flowsState.quitSavePending = true;
    // A type the save does not take keeps the chain waiting for another name.
    choose(PendingFileAction::SaveAs, work / "u.txt");
    EXPECT_TRUE(app->flowsState.quitSavePending);
    choose(PendingFileAction::SaveAs, work / "u.dxf");
    EXPECT_EQ(app->statusText, "Exit cancelled: save each drawing as native .ovbin");
    EXPECT_FALSE(app->flowsState.quitSavePending);
    EXPECT_FALSE(app->flowsState.quitRequested);
    EXPECT_TRUE(fs::exists(work / "u.dxf"));
}

TEST_F(FlowsFileActions, ATypedPathAnswersTheWaitingAction) {
    drawLine();
    app->flowsState.pendingFileAction = static_cast<int>(PendingFileAction::SaveAs);
    submit((work / "typed").string());
    EXPECT_EQ(app->statusText, "Saved " + (work / "typed.ovbin").string());
    EXPECT_EQ(app->flowsState.pendingFileAction, 0);
    app->flowsState.pendingFileAction = static_cast<int>(PendingFileAction::SvgExport);
    submit((work / "out").string());
    EXPECT_EQ(app->statusText, "Exported: " + (work / "out.svg").string());
    app->flowsState.pendingFileAction = static_cast<int>(PendingFileAction::SaveAs);
    submit("");
    EXPECT_EQ(app->statusText, "File path is required; action cancelled");
    app->flows.handleFileAction(static_cast<PendingFileAction>(22), work / "x");
    EXPECT_EQ(app->statusText, "File action failed: ");
}

}  // namespace
}  // namespace ov::app_test

namespace ov::app_test {
namespace {

TEST(ReviewFolder, OneFolderSpelledTwoWaysIsOneFolder) {
    ov::testing::TempDir work{"orv-review-folder"};
    fs::create_directory(work / "real");
    fs::create_directory_symlink(work / "real", work / "linked");
    const fs::path cwd = fs::current_path();
    fs::current_path(work.path());
    EXPECT_TRUE(ov::app::sameReviewFolder("real/plan.reviews", work / "real" / "plan.reviews"));
    EXPECT_TRUE(ov::app::sameReviewFolder(work / "linked" / "plan.reviews", work / "real" / "./plan.reviews"));
    EXPECT_FALSE(ov::app::sameReviewFolder(work / "real" / "plan.reviews", work / "real" / "a.reviews"));
    fs::current_path(cwd);
}

TEST_F(FlowsFileActions, TheReviewFolderFollowsTheDrawingsName) {
    // Never saved: a folder of this run and this tab in the GUI state folder.
    const fs::path untitled = app->flows.reviewArchiveRoot();
    EXPECT_EQ(untitled.parent_path().filename(), "ReviewSnapshots");
    EXPECT_EQ(untitled.filename(), "Untitled-" + std::to_string(::getpid()) + "-" + std::to_string(app->activeTabId()));
    app->flows.setActiveDocumentPath("/data/site/plan.v2.dwg");
    EXPECT_EQ(app->flows.reviewArchiveRoot(), fs::path("/data/site/plan.v2.reviews"));

    // A saved drawing saved again under another spelling of its own name keeps its review folder: nothing
    // to move.
    drawLine();
    choose(PendingFileAction::SaveAs, work / "plan.ovbin");
    const ov::ReviewArchive old(work / "plan.reviews");
    std::vector<unsigned char> rgb(4 * 3 * 3, 200);
    for (std::uint64_t entity : {7u, 8u}) {
        ov::ReviewCaptureRecord r;
        r.captureId = old.nextCaptureId();
        r.utcTime = 1772719629;
        r.entityId = entity;
        r.bounds = {0, 0, 1, 1};
        r.image = ov::ReviewArchive::makeImageFilename(r.captureId, entity, r.utcTime);
        ASSERT_TRUE(ov::linux_ui::writeReviewPng(old.root() / r.image, 4, 3, rgb, nullptr));
        ASSERT_TRUE(old.append(r));
    }
    fs::create_directory_symlink(work.path(), work / "linked");
    app->flows.handleFileAction(PendingFileAction::SaveAs, work / "linked" / "plan.ovbin");  // typed
    EXPECT_EQ(app->statusText, "Saved " + (work / "linked" / "plan.ovbin").string());
    EXPECT_EQ(old.records().size(), 2u);

    // Under a new name the captures follow the drawing into its new folder, and the old folder goes.
    choose(PendingFileAction::SaveAs, work / "renamed.ovbin");
    EXPECT_EQ(app->statusText, "Saved " + (work / "renamed.ovbin").string());
    EXPECT_FALSE(fs::exists(work / "plan.reviews"));
    const ov::ReviewArchive moved(work / "renamed.reviews");
    const std::vector<ov::ReviewCaptureRecord> rows = moved.records();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].entityId, 8u);
    EXPECT_EQ(moved.audit(false).missingImages, 0u);
    EXPECT_TRUE(fs::exists(moved.indexPath()));

    // An archive whose manifest cannot be read stays where it is, and the line says why.
    std::ofstream(moved.manifestPath(), std::ios::trunc) << "not,a,manifest\n";
    choose(PendingFileAction::SaveAs, work / "third.ovbin");
    EXPECT_EQ(app->statusText, "Saved " + (work / "third.ovbin").string() +
                                   " | Review migration warning: could not read source review archive: review "
                                   "manifest contains 1 invalid row(s)");
    EXPECT_TRUE(fs::exists(moved.root() / rows[0].image));
    EXPECT_TRUE(fs::is_empty(work / "third.reviews"));
}

}  // namespace
}  // namespace ov::app_test

namespace ov::app_test {
namespace {

// Every action on the four kinds of chosen name: a missing file of its type, an existing file of a type it
// does not take, a bare name, an existing file of its type. Exact texts; "=" a name of the row's own.
TEST_F(FlowsFileActions, EveryActionOnMissingForeignBareAndExistingNames) {
    const std::string notFound = "Selected file does not exist or cannot be accessed";
    const std::string foreign = "Unsupported file type for this command";
    const std::string prompt = "(replace prompt)";
    struct Row {
        int action;
        const char* ext;      // a type the action takes
        std::string missing;  // a missing file of that type
        std::string other;    // an existing notes.zzz
        std::string bare;     // the bare name "bare", not existing
    };
    const std::string dwgRefusal = "File action failed: ";
    const Row rows[] = {
        {1, ".dxf", notFound, foreign, foreign},
        {2, ".ovbin", "Saved =", prompt, "Saved =.ovbin"},
        {3, ".svg", notFound, foreign, foreign},
        {4, ".svg", "Exported: =", prompt, "Exported: =.svg"},
        {5, ".3dm", notFound, foreign, foreign},
        {6, ".dwg", notFound, foreign, foreign},
        {7, ".dxf", notFound, foreign, foreign},
        {8, ".dxf", notFound, foreign, foreign},
        {9, ".dwg", notFound, foreign, foreign},
        {10, ".pdf", notFound, foreign, foreign},
        {11, ".ai", notFound, foreign, foreign},
        {12, ".pdf", "Exported: =", prompt, "Exported: =.pdf"},
        {13, ".pdf", "File action failed: No manual print boundary selected", prompt,
         "File action failed: No manual print boundary selected"},
        {14, ".csv", "File action failed: ", foreign, "File action failed: "},
        {15, ".dwg", dwgRefusal, foreign, dwgRefusal},
        {16, ".ctb", notFound, foreign, foreign},
        {17, ".ovplot", notFound, foreign, foreign},
        {18, ".ctb", "CTB save cancelled: no edited table", foreign, "CTB save cancelled: no edited table"},
        {19, ".3dm", notFound, foreign, foreign},
        {20, ".3dm", "", prompt, ""},
        {21, ".png", notFound, foreign, foreign},
    };
    drawLine();
    work.file("notes.zzz", "text");
    auto expect = [&](const std::string& wanted, const fs::path& path, PendingFileAction action) {
        if (wanted == prompt) {
            EXPECT_TRUE(app->flowsState.overwritePromptShown);
            EXPECT_EQ(app->flowsState.overwriteAction, action);
            app->flows.resolveOverwrite(false);
            return;
        }
        EXPECT_FALSE(app->flowsState.overwritePromptShown);
        if (wanted.empty()) return;  // the 3DM bridge's own answer
        const std::size_t mark = wanted.find('=');
        const std::string text =
            mark == std::string::npos ? wanted : wanted.substr(0, mark) + path.string() + wanted.substr(mark + 1);
        if (text == dwgRefusal)
            EXPECT_EQ(app->statusText.rfind(text, 0), 0u) << app->statusText;
        else
            EXPECT_EQ(app->statusText, text);
    };
    for (const Row& r : rows) {
        const auto action = static_cast<PendingFileAction>(r.action);
        SCOPED_TRACE(r.action);
        const fs::path missing = work / ("missing" + std::to_string(r.action) + r.ext);
        choose(action, missing);
        expect(r.missing, missing, action);
        choose(action, work / "notes.zzz");
        expect(r.other, work / "notes.zzz", action);
        fs::remove(work / ("bare" + std::to_string(r.action)));
        const fs::path bare = work / ("bare" + std::to_string(r.action));
        choose(action, bare);
        expect(r.bare, bare, action);
        // An existing file of the action's type: an output asks first, an input goes on to its reader.
        const fs::path existing = work.file("existing" + std::to_string(r.action) + r.ext, "old");
        choose(action, existing);
        if (ov::linux_ui::isOutputAction(action)) {
            EXPECT_TRUE(app->flowsState.overwritePromptShown);
            app->flows.resolveOverwrite(false);
            EXPECT_EQ(app->statusText, "File replacement cancelled");
            EXPECT_EQ(ov::testing::readWhole(existing), "old");
        } else {
            EXPECT_NE(app->statusText, notFound);
            EXPECT_NE(app->statusText, foreign);
        }
    }
    EXPECT_EQ(ov::testing::readWhole(work / "notes.zzz"), "text");
}

}  // namespace
}  // namespace ov::app_test

namespace ov::app_test {
namespace {

TEST_F(FlowsFileActions, LayerPropertiesOfADrawingWrittenByAnotherProgram) {
    // ezdxf writes the source: layers 0 and Defpoints of its own, A (red, dashed, 0.50 mm) and B, one line on
    // B.
    const fs::path source = work / "standards.dxf";
    int rc = -1;
    const std::string out = ov::testing::runTool({"/usr/bin/python3", "-c",
                                                  "import ezdxf,sys\n"
                                                  "d=ezdxf.new('R2010')\n"
                                                  "d.layers.add('A',color=1,linetype='DASHED',lineweight=50)\n"
                                                  "d.layers.add('B',color=5)\n"
                                                  "d.modelspace().add_line((0,0),(1,1),dxfattribs={'layer':'B'})\n"
                                                  "d.saveas(sys.argv[1])\n",
                                                  source.string()},
                                                 ov::testing::programEnvironment(work.path()), &rc);
    ASSERT_EQ(rc, 0) << out;
    const std::uint32_t a = *app->document.layers.create("a");
    const std::size_t entities = app->document.geometry.liveCount();
    const std::uint64_t steps = app->sessions.activeJournal()->currentSequence();

    choose(PendingFileAction::LayersKeep, source);
    EXPECT_EQ(app->statusText, "DWG layer properties imported: added=2 replaced=0 kept=2 renamed=0");
    EXPECT_GT(app->sessions.activeJournal()->currentSequence(), steps);
    EXPECT_EQ(app->document.geometry.liveCount(), entities);
    choose(PendingFileAction::LayersReplace, source);
    EXPECT_EQ(app->statusText, "DWG layer properties imported: added=0 replaced=4 kept=0 renamed=0");
    EXPECT_EQ(app->document.layers.view(a)->name, "A");  // the source's spelling, the same layer
    EXPECT_EQ(app->document.layers.view(a)->color, 0xFF0000u);
    EXPECT_EQ(app->document.layers.view(a)->linetype, "DASHED");
    EXPECT_EQ(app->document.layers.view(a)->sourceLineweight, 50);
    choose(PendingFileAction::LayersRename, source);
    EXPECT_EQ(app->statusText, "DWG layer properties imported: added=4 replaced=0 kept=0 renamed=4");
    EXPECT_TRUE(app->document.layers.find("B_IMPORTED_1").has_value());
    // The layer page shows them at once.
    EXPECT_EQ(app->document.layers.records().size(), 8u);

    // A typed path reaches the import's own refusal of the type.
    app->flows.handleFileAction(PendingFileAction::LayersKeep, work / "standards.txt");
    EXPECT_EQ(app->statusText, "LAYERIMPORT failed: Select a DWG or DXF file");
    // A file whose blocks expand past the import's budget: the busy task's failure, the window goes on.
    const fs::path bomb = work.file("bomb.dxf",
                                    "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n0\nLINE\n11\n1\n0\nENDBLK\n"
                                    "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nB\n70\n4000\n71\n4000\n"
                                    "0\nENDSEC\n0\nEOF\n");
    choose(PendingFileAction::LayersRename, bomb);
    EXPECT_EQ(app->statusText, "LAYERIMPORT failed: DXF block expansion exceeds the import budget");
    EXPECT_EQ(app->document.layers.records().size(), 8u);
}

}  // namespace
}  // namespace ov::app_test
