#pragma once
// The drawing version store in the window: the sidebar with its six pages (repository, history, branches,
// compare, drawing binder, restore), the guide in the right panel, the binder panel over the canvas, the
// read-only compare of one drawing at two commits, and the GIT words of the command line. The store itself
// (ov::orvagit) does the work; this part chooses what to call and shows the answer on the status line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <filesystem>

#include "app/flows/flows.h"
#include "app/print/print.h"
#include "app/versions/binder_ui.h"
#include "app/versions/orvagit_ui.h"
#include "versions/binder.h"
#include "versions/compare.h"
#include "versions/repository.h"

namespace ov::app {

// The importers the compare hands the drawing types to that the store cannot read itself.
ov::orvagit::CompareLoaders compareLoaders();

struct VersionsState {
    // The sidebar (and the guide) show instead of the side panels; the canvas state's versionStoreMode
    // mirrors it for the parts below.
    bool orvaGitSidebarVisible = false;
    int orvaGitPage = 0;
    // The attached store and its binder (the binder refers to the repository, so it goes first).
    std::unique_ptr<ov::orvagit::Repository> orvaGitRepository;
    std::unique_ptr<ov::orvagit::Binder> orvaGitBinder;
    std::size_t orvaGitSelectedSheet = 0;
    std::size_t orvaGitFirstSheetRow = 0;
    // On the binder page the field holds "revision | title" and the main button seals.
    bool orvaGitSealArmed = false;
    std::string orvaGitText;
    bool orvaGitFieldFocused = false;
    // The guide's help button as last painted.
    Rect orvaGitHelpRect;
    // The page's status lines, read from the store once per full paint (hover repaints reuse them).
    std::vector<std::string> orvaGitStatusLines;
    std::optional<std::uint64_t> orvaGitStatusLinesPaint;
    // The comparison on show, and the loader that builds the next one on its worker (after the session, so
    // it goes first: the program's end cancels it and waits for its worker).
    std::unique_ptr<ov::orvagit::CompareSession> compareSession;
    ov::orvagit::AsyncCompareLoader compareLoader{compareLoaders()};
};

class Versions {
public:
    Versions(Host& host, Painter& painter, Canvas& canvas, Flows& flows, Print& print, VersionsState& versionsState)
        : host(host),
          painter(painter),
          paintState(painter.paintState),
          canvas(canvas),
          canvasState(canvas.state()),
          flows(flows),
          flowsState(flows.state()),
          print(print),
          printState(print.state()),
          versionsState(versionsState) {
        registerWords();
        registerSurfaces();
    }
    Versions(const Versions&) = delete;
    Versions& operator=(const Versions&) = delete;

    Host& host;
    Painter& painter;
    PaintState& paintState;
    Canvas& canvas;
    const CanvasState& canvasState;
    Flows& flows;
    const FlowsState& flowsState;
    Print& print;
    const PrintState& printState;

private:  // no part above reads it
    VersionsState& versionsState;

public:
    // The frame while the sidebar shows: on the compare and binder pages the canvas itself, painted with the
    // scene and kept in its cache (true when it painted); the workspace band around the canvas on every
    // frame; then the sidebar (with the binder panel on its page) and the guide.
    bool drawWorkspacePage();
    void drawWorkspaceBand();
    void drawOrvaGitSidebar();
    void drawOrvaGitGuide();
    void drawBinderPanel();

    // The lines under the navigation rows for the page shown.
    std::vector<std::string> statusLines() const;

    // The main button of the page shown.
    void orvaGitAction();
    // One binder panel control.
    void orvaGitBinderUiAction(ov::ui_common::orvagit::binder_ui::Control control);

    // The toggle: flips the sidebar; typed: by the ORVAGIT or GITPANEL word (its own opening message).
    void toggleSidebar(bool typed);
    // Attaches the store beside the drawing in front when one exists and none is attached; false when one
    // exists but could not be opened (the status line says why).
    bool restoreOrvaGitIfPresent();
    // The help document beside the program, in the desktop's viewer.
    void openOrvaGitHelp();
    // After a Save As that "Create / Open" asked for: the store is created beside the saved drawing.
    void continueInitAfterSave();

    // The compare view: a load started on the loader's worker (words: GITCOMPARE and its references), its
    // result taken once per turn of the event loop (true when there was one), a load in progress cancelled,
    // and the two versions painted side by side into the canvas.
    void startOrvaGitCompare(const std::vector<std::string>& words);
    bool takeCompareResult();
    bool compareBusy() const;
    void cancelCompare();
    void drawOrvaGitCompareScene();

    // The GIT words of the command line (the whole line as typed); true when the line was one. Each is a row
    // of the word table.
    void registerWords();
    bool submitWord(const std::string& line);
    bool orvaGitMaintenanceCommand(const std::string& line);
    bool orvaGitWorkflowCommand(const std::string& line);

    // Where the sidebar takes presses while it shows: the sidebar, its guide's help button, and the canvas
    // on the binder page and under a compare.
    bool overSidebar(int x, int y) const;
    // A press while the sidebar shows (X button number); true when it was taken.
    bool press(unsigned button, int x, int y);
    // The version store's surface of the window (sidebar.cpp): the sidebar, the guide, and the binder and
    // compare pages' presses over the canvas.
    void registerSurfaces();
    // A key while the sidebar's field has the focus; true when it was taken.
    bool fieldKey(std::uint64_t sym, const std::string& text, unsigned state);

private:
    void showStatus(std::string text);
    std::filesystem::path activeDrawingPath() const;
    void choosePage(int page);
    void attach(std::unique_ptr<ov::orvagit::Repository> repository);
    bool allDrawingsSaved() const;
    std::size_t sheetCount() const;
    std::size_t binderRows() const;
    void refitBinder();
    bool binderStep(const std::vector<std::string>& words);
    void drawGlyph(int page, int x, int y, int size);
    void outline(const Rect& r, unsigned long pixel);
    void embossed(const Rect& r, const std::string& text, bool large, int align);
};

}  // namespace ov::app
