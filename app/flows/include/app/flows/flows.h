#pragma once
// The window's own flows: opening drawings by path and adopting them as tabs, creating, switching and
// closing tabs, saving, the tabs' titles and save paths, recent drawings, the autosave manager, a file action
// waiting for a typed path or a replace question, the quit request and its prompt, the busy runner of long
// file tasks, and the program folder's resources.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/canvas/canvas.h"
#include "app/flows/cad_import.h"
#include "app/flows/file_actions.h"
#include "app/flows/file_browser.h"
#include "app/flows/system_file_chooser.h"
#include "app/kit/desktop_open.h"
#include "app/kit/loop_wake.h"
#include "core/document/autosave.h"
#include "util/workers/beside.h"

// One entry of the recent drawings list: the tab it was recorded for (0: none), its title, its file
// (absolute and lexically normal; empty for a drawing without one) and its thumbnail.
struct RecentDrawing {
    // One box of the thumbnail in 0..1000 units of the drawing's bounds: x from their left edge, y from their
    // top edge downwards.
    struct PreviewBox {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const PreviewBox&, const PreviewBox&) = default;
    };
    std::uint64_t tabId = 0;
    std::string title;
    std::filesystem::path path;
    std::vector<PreviewBox> preview;
    // A large drawing's thumbnail is made once the window is idle with its tab in front (finishRecentPreviews):
    // finding its bounds walks every entity, which the first picture of an opened drawing would wait for.
    bool previewPending = false;
};

namespace ov {
class XrefRegistry;
struct PlotSettings;
}  // namespace ov

namespace ov::app {

// True when two review folders spell one folder on disk (relative or absolute, through a link): a drawing
// saved under a new name whose review folder stays the same has nothing to move.
bool sameReviewFolder(const std::filesystem::path& a, const std::filesystem::path& b);

// What a tab opened on the source drawing of an XREF is bound to: the registry, held weakly so that the tab
// never keeps its hosts' references alive, and the asset of that drawing there.
struct XrefTabBinding {
    std::weak_ptr<ov::XrefRegistry> registry;
    std::uint64_t assetId = 0;
};

struct FlowsState {
    // 24. Document tabs and autosave; the manager is built once at start-up.
    std::optional<ov::autosave::Manager> autosave;
    std::map<std::uint64_t, std::string> tabTitles;
    std::map<std::uint64_t, std::filesystem::path> tabSavePaths;
    std::map<std::uint64_t, std::uint64_t> tabFlowLinks;
    // The tabs that edit the source drawing of an XREF; a tab is one exactly when it is a key here.
    std::map<std::uint64_t, XrefTabBinding> xrefTabs;

    // 25. Recent drawings.
    std::vector<RecentDrawing> recentDrawings;
    std::vector<std::filesystem::path> recentPaths;

    // 26. Pending start-up drawing, and the empty tab the window opened with: once a drawing opens in a tab of
    // its own, that tab goes unless the user has drawn in it meanwhile.
    std::optional<std::filesystem::path> pendingStartupDrawing;
    std::uint64_t startupBlankTab = 0;

    // 27. A file action waiting for a typed path; 0 none.
    int pendingFileAction = 0;

    // The desktop's file dialog while it runs, and the folder of the last path it gave: the first start
    // folder of later dialogs.
    ov::linux_ui::SystemFileChooser fileChooser;
    std::filesystem::path lastFileDialogFolder;

    // 30. Quit. The save/discard/cancel question serves a tab close (quitPromptTab names the tab) and quitting
    // (quitPromptTab 0). A close answered with Save waits for the tab's save (pendingCloseTabId, with the tab
    // that was in front when it was asked, returnTabId); quitSavePending: the quit chain saves the changed
    // drawings one by one.
    bool quitRequested = false;
    bool quitPromptOpen = false;
    std::uint64_t quitPromptTab = 0;
    std::uint64_t pendingCloseTabId = 0;
    std::uint64_t returnTabId = 0;
    bool quitSavePending = false;
    // "Create / Open" of the version store found the drawing unsaved and asked for Save As: a native save
    // carries it on; any other end of that file action drops it.
    bool orvaGitInitAfterSave = false;

    // The quit prompt's last rectangles.
    Rect quitPromptRect;
    std::array<Rect, 3> quitPromptButtons{};  // save, discard, cancel

    // The question whether an existing file may be replaced: shown, the file action and the path it waits
    // on, and the box with its Replace and Cancel buttons as last painted (zero while not painted). Y only
    // answers once the prompt has been painted, so a prompt the user never saw replaces nothing.
    bool overwritePromptShown = false;
    ov::linux_ui::PendingFileAction overwriteAction = ov::linux_ui::PendingFileAction::NoAction;
    std::filesystem::path overwritePath;
    Rect overwritePromptRect;
    std::array<Rect, 2> overwriteButtons{};  // Replace, Cancel
    bool overwritePromptDrawn = false;

    // 28. The busy indicator switch of the long file tasks: on at every start, never saved. Off, a task runs
    // on the UI thread with no indicator.
    bool busyIndicatorEnabled = true;
    // A long file task or a CAD import runs.
    bool busy = false;
    // The running task stops once this is set (runBusyCancellable): Escape or the window's close sets it.
    std::atomic<bool> busyCancel{false};
    bool busyCancellable = false;

    // 29. The background CAD import: one DWG or DXF file at a time on a thread of its own, the rest queued
    // first in first out; imports that follow one another through the queue form a batch. The progress record
    // is shared with the running import; everything else is the UI thread's.
    bool cadImportActive = false;  // set only once the import's thread runs
    std::deque<std::filesystem::path> cadImportQueue;
    std::optional<std::filesystem::path> cadImportCurrent;
    bool cadBatchActive = false;
    std::uint64_t cadBatchFinished = 0;
    std::uint64_t cadBatchFailed = 0;
    std::filesystem::path cadLastFailureReport;
    std::string cadLastFailureText;  // file name, ": " and the failure
    std::shared_ptr<CadImportProgressState> cadImportProgress;
    std::future<CadImportResult> cadImportFuture;
    // Raised by the import's thread as it ends, so that the loop takes the drawing at once.
    std::shared_ptr<ov::linux_ui::LoopWake> loopWake = ov::linux_ui::LoopWake::make();
    bool cadImportWoken = false;  // the loop saw it raised since the import was last looked for
    // Memory an ended import freed and has not given back to the system yet, and the giving back under way.
    bool cadImportMemoryHeld = false;
    ov::Beside cadImportMemoryReturn;
    // The import of a DWG or DXF named on the command line, begun while the window is still being made; its
    // open on the first idle turn goes on with it instead of reading the file again.
    struct EarlyCadImport {
        std::filesystem::path path;
        std::filesystem::path reportPath;
        std::shared_ptr<CadImportProgressState> progress;
        std::future<CadImportResult> future;
    };
    std::optional<EarlyCadImport> earlyCadImport;
    std::int64_t cadProgressRepaintAt = 0;  // steady-clock nanoseconds of the last progress repaint; 0: none yet
    // The completion notice and the report its first button opens.
    bool cadNoticeVisible = false;
    bool cadNoticeSucceeded = false;
    std::filesystem::path cadNoticeReportPath;
    std::string cadNoticeText;
    std::string cadNoticeDetail;  // its second line: what the import left out
    std::vector<KeyEvent> cadNoticeHeldKeys;
    ov::linux_ui::DesktopOpenStatus cadReportViewer;  // the viewer "Open report" started, until its end is told
    std::filesystem::path cadReportViewerTarget;      // the report it was given  // typed while the notice was up, in
                                                      // order; sent on when it closes
    // Hit rectangles of the last painted frame; empty where nothing was painted.
    Rect cadClearQueueRect;
    Rect cadNoticeRect;
    Rect cadNoticeOpenRect;
    Rect cadNoticeCloseRect;

    // The layer the area table popup confirmed, which the area CSV file action exports.
    bool areaCsvLayerChosen = false;
    std::uint32_t areaCsvLayerId = 0;

    // 31. The built-in file browser; the rectangles of its last paint (kept while the window is too small to
    // paint it), rows in painting order; and the last clicked row's entry index with the time of that click.
    ov::linux_ui::NativeFileBrowser fileBrowser;
    struct FileBrowserHits {
        Rect panel, list, name, confirm, cancel, up;
        std::vector<Rect> rows;
    } fileBrowserHits;
    std::int64_t fileBrowserLastRow = -1;
    std::chrono::steady_clock::time_point fileBrowserLastClick{};
};

// The window's flows over the host, the parts below and their own state; the shell owns them all.
class Flows {
public:
    Flows(Host& host, Painter& painter, Canvas& canvas, FlowsState& flowsState)
        : host(host),
          painter(painter),
          paintState(painter.paintState),
          canvas(canvas),
          canvasState(canvas.state()),
          flowsState(flowsState) {
        registerWords();
        registerSurfaces();
    }
    Flows(const Flows&) = delete;
    Flows& operator=(const Flows&) = delete;

    // The word table's rows of the flows (flow_words.cpp): the tab and file words.
    void registerWords();
    // The flows' surfaces of the window (flows_surfaces.cpp): the quit prompt, the file browser and the CAD
    // import's progress and notice.
    void registerSurfaces();

    Host& host;
    Painter& painter;
    PaintState& paintState;
    Canvas& canvas;
    const CanvasState& canvasState;

    // The flows' state as the parts above read it; they change it through the methods below.
    const FlowsState& state() const { return flowsState; }
    // A file action waits for a typed path in the command line.
    bool typedPathPending() const { return flowsState.pendingFileAction != 0; }
    // The file of the drawing in front (empty: never saved, or imported from another format).
    const std::filesystem::path& activeDocumentPath() const { return documentPath; }
    void setActiveDocumentPath(std::filesystem::path path) { documentPath = std::move(path); }

    // What the flows ask of the parts above them; the shell fills it in.
    struct Links {
        // The layer page's rows and their hit rectangles again, after the layer table or the drawing changed.
        std::function<void()> rebuildLayerHits;
        // The page set-up of a PDF that a file action writes: plotOutput, the print setup with its placed
        // boundary (false with the reason when none is placed); else a fitted A4 sheet.
        std::function<bool(bool plotOutput, ov::PlotSettings& settings, std::string& error)> filePlotSettings;
        // The plot-style editor's file actions, answered by the print part that owns its working table: a
        // table file loaded into the editor, and the table its SAVE CTB handed over written to a file.
        std::function<void(const std::filesystem::path& path)> openPlotStyleIntoEditor;
        std::function<void(std::filesystem::path path)> saveEditedPlotStyle;
        // The version store's "Create / Open" carried on after the Save As it asked for wrote a native drawing.
        std::function<void()> continueVersionStoreInit;
    } links;

    // The flows' part of a cancel or of leaving the drawing: a file action waiting for a typed path ends.
    void cancelStep();
    // Program-folder resources.
    std::filesystem::path executableDirectory() const;
    std::size_t loadBundledLineTypes();

    // Documents and the window's own flows.
    void openDocumentPath(const std::filesystem::path& path);
    bool adoptDocument(ov::Document document, const std::filesystem::path& source, bool imported,
                       std::optional<ov::Aabb2> bounds);
    // A drawing opened into a tab or saved: first in the recent drawings list and, with a drawing path, in
    // the recent paths file.
    void rememberRecent(std::uint64_t tabId, const std::string& title, const std::filesystem::path& path);
    // The thumbnails left to make of drawings whose tab is in front; whether any was made.
    bool finishRecentPreviews();
    // The memory ended imports freed given back to the system beside the loop; whether any was held.
    bool returnCadImportMemory();
    // The recent paths file read into both lists (start-up).
    void loadRecent();

    // Autosave: the manager built once at start-up, then asked once per loop turn to write what is due.
    void startAutosave();
    void runDueAutosave();
    // The drawing named on the command line, opened on the first idle turn of the loop.
    void openAtStartup(std::filesystem::path path);
    void openPendingStartupDrawing();
    // The import of such a drawing, when it is a regular DWG or DXF file, started at once on its own thread;
    // the open takes it over (beginCadImport of the same path).
    void readStartupCadImportAhead(const std::filesystem::path& path);

    // Tabs. newDocumentTab opens an empty "Untitled N" drawing in front; switchToTab brings a tab forward (an
    // active one changes nothing); cycleTab(+1 or -1) moves through the tabs in strip order, wrapping;
    // closeTabFromStrip asks before a tab with unsaved changes goes, closeTabNow never asks and keeps one tab
    // open; completePendingTabClose ends a close that waited for its save.
    void newDocumentTab();
    void switchToTab(std::uint64_t id);
    void cycleTab(int step);
    void closeTabFromStrip(std::uint64_t id);
    void closeTabNow(std::uint64_t id);
    void titleTab(std::uint64_t id, const std::string& title);
    // The title of the drawing in front, as its tab shows it.
    std::string activeTabTitle() const;
    void completePendingTabClose(bool saved);
    // A tab's saved view back in front once it became the active tab: one view, the saved zoom, centre and
    // grid, no command, gesture, block-edit view or selection left from the tab before.
    void restoreTabView(const ov::DocumentTabViewState& view);
    // The drawing behind an XREF insert of the drawing in front, opened in a tab of its own on an independent
    // copy (or the tab already open on it brought forward); saving that tab publishes it through
    // publishXrefTab, which writes the file, gives every host the new drawing and marks the tab saved. False
    // with `error` (when not null) set when nothing was published.
    void openXrefSourceTab(std::uint64_t insertId);
    bool publishXrefTab(std::string* error);

    // Saving and quitting. save writes the drawing in front to its native file, else asks for a name;
    // respondQuit answers the save/discard/cancel question (0 cancel, 1 save, 2 discard); continueQuitSaving
    // saves the changed drawings one after the other, then asks to quit again.
    void save();
    void requestQuit();
    void respondQuit(int answer);
    void continueQuitSaving();
    void drawQuitPrompt();

    // The folder of the drawing in front's review captures: beside its file, "<stem>.reviews"; for a drawing
    // never saved "ReviewSnapshots/Untitled-<pid>-<tab id>" in the GUI state folder. Only a path: nothing is
    // created or checked.
    std::filesystem::path reviewArchiveRoot() const;

    // File actions: asking for a path, checking a chosen one (its folder, extension and existence, the
    // replace question), the replace answer, and the action on its path.
    void requestFileAction(ov::linux_ui::PendingFileAction action);
    void acceptFileSelection(ov::linux_ui::PendingFileAction action, const std::filesystem::path& path);
    void resolveOverwrite(bool replace);
    // The replace question's box and buttons as painted, or none when the window was too small to paint it.
    void overwritePromptPainted(const Rect& box, const std::array<Rect, 2>& buttons);
    void overwritePromptNotPainted();
    // The file action waiting for a typed path, no longer waiting (NoAction when none was).
    ov::linux_ui::PendingFileAction takePendingFileAction();
    // The layer the area CSV file action exports: chosen by the area table popup, dropped when it opens.
    void chooseAreaCsvLayer(std::uint32_t layerId);
    void dropAreaCsvLayer();
    // "Create / Open" of the version store goes on after the Save As about to be asked for, unless a
    // dialog already runs with an action of its own.
    void initVersionStoreAfterSave();
    void handleFileAction(ov::linux_ui::PendingFileAction action, std::filesystem::path path);
    // The folder a file dialog opens in: the last dialog's folder, the drawing's folder, ~/Documents or HOME,
    // else the working folder.
    std::filesystem::path fileActionStartFolder() const;
    // Once per loop turn: a finished file dialog's outcome is acted on; true when one was.
    bool pollFileChooser();

    // The built-in file browser. openFileBrowser opens it for the action in a start folder (a file's folder,
    // the working folder when empty); commitFileBrowser hands the name field's path to acceptFileSelection;
    // cancelFileBrowser closes it and ends a close or quit that waited for the choice. While it is open it
    // takes every press (the left one at time now, for double clicks) and every key that reaches it.
    void openFileBrowser(ov::linux_ui::PendingFileAction action, const std::filesystem::path& startFolder);
    void commitFileBrowser();
    void cancelFileBrowser();
    void drawFileBrowser();
    void fileBrowserPress(unsigned button, int x, int y, std::chrono::steady_clock::time_point now);
    void fileBrowserKey(std::uint64_t keysym, const std::string& text, bool control, bool alt);

    // The busy runner: the task runs on a thread of its own while the window shows the label under the busy
    // indicator over the last frame, handling no input; the call returns once the task has ended. With the
    // indicator switched off, without a back buffer or when no thread can be started, the task runs here on
    // the UI thread. An exception thrown by the task is caught: its text comes back, so the caller reports
    // the failure and every open drawing stays; nothing when the task ended normally.
    template <class Task>
    std::optional<std::string> runBusy(const std::string& label, Task&& task) {
        using Callable = std::remove_reference_t<Task>;
        return runBusyTask(
            label, [](void* t) { (*static_cast<Callable*>(t))(); }, static_cast<void*>(&task));
    }
    // One operation (bool(std::string* error)) through the runner: its result, and the exception's text as
    // its error when it threw.
    template <class Operation>
    bool runBusyOperation(const std::string& label, std::string& error, Operation&& operation) {
        bool ok = false;
        if (std::optional<std::string> thrown = runBusy(label, [&] { ok = operation(&error); })) {
            error = *thrown;
            return false;
        }
        return ok;
    }

    // As runBusyOperation, for an operation (bool(std::string* error, const std::atomic<bool>* cancel)) that
    // stops once the flag it is given is set: an Escape or a close of the window while it runs sets it (and
    // the close is then handled, as every other input, once it has ended).
    template <class Operation>
    bool runBusyCancellable(const std::string& label, std::string& error, Operation&& operation) {
        flowsState.busyCancel.store(false);
        flowsState.busyCancellable = true;
        const bool ok = runBusyOperation(
            label, error, [&](std::string* message) { return operation(message, &flowsState.busyCancel); });
        flowsState.busyCancellable = false;
        return ok;
    }

    // The busy indicator switched on or off; its new setting.
    bool toggleBusyIndicator();

    // The background CAD import. beginCadImport starts a DWG or DXF file's import, or queues it behind the
    // running one; pollCadImport, once per loop turn, repaints the progress at most every 200 ms, adopts a
    // finished drawing into a new tab, reports the outcome and starts the next queued file; true when an
    // import or batch has ended and its frame was painted. openCadImportReport shows the last report in the
    // desktop's viewer.
    void beginCadImport(const std::filesystem::path& path);
    bool pollCadImport();
    // Stops the running CAD import (its thread ends at the import's next look; the poll then reports "CAD
    // import cancelled: " and the file name) and drops the queued ones; false when none ran. endCadImport
    // does so and waits for the import's thread, for a window that is going.
    bool cancelCadImport();
    void endCadImport();
    void openCadImportReport();
    // The progress panel (lower left of the canvas) and the completion notice (lower right). The progress
    // panel's clear-queue button, shown while files wait, drops them; a left press on the notice works its
    // close and report buttons (the notice takes every press inside it), true when the press was its.
    void drawCadImportProgress();
    void drawCadImportNotice();
    bool overClearQueue(int x, int y) const;
    void clearCadQueue();
    bool cadNoticePress(int x, int y);
    void dismissCadNotice();
    // The user closed the notice (Escape or Close): it goes, and the keys typed meanwhile go on in order.
    void closeCadNotice();
    // Once the viewer that "Open report" started has ended without opening the report, the status says so;
    // called once per turn of the event loop.
    void pollCadReportViewer();

private:
    FlowsState& flowsState;
    std::filesystem::path documentPath;

    // A tab's session closed and its names, save path and bindings forgotten; false when the session refused.
    bool closeSessionTab(std::uint64_t id, ov::DocumentTabViewState& view, std::string& error);
    // Closes a tab that is not in front without a word; false when there is none such or the session refused.
    bool dropBackgroundTab(std::uint64_t id);

    std::optional<std::string> runBusyTask(const std::string& label, void (*call)(void*), void* task);
    // The changed drawings, in strip order.
    std::size_t unsavedTabCount() const;
    void saveAs(std::filesystem::path target);
    // After an import into the drawing in front: a "File import" revision, the success status (or the
    // journal's error), the derived caches, the view fitted to the drawing when fitView, and a repaint.
    void importEnding(const std::string& success, bool fitView);
    // The image file action: a picture placed at the cursor, on the selected closed boundary or as the fill of
    // the selected surface; false with the reason, the drawing and selection untouched.
    bool placeImage(const std::filesystem::path& image, std::string& error);
    // The rows the browser's list area shows, from its last paint (at least 1).
    std::uint64_t fileBrowserVisibleRows() const;
};

}  // namespace ov::app
