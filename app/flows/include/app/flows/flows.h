#pragma once
// The window's own flows: opening drawings by path and adopting them as tabs, the tabs' titles and save
// paths, recent drawings, the autosave manager, a file action waiting for a typed path, the quit request
// and its prompt, and the program folder's resources.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/canvas/canvas.h"
#include "core/document/autosave.h"

// One entry of the recent drawings list: the tab it was recorded for (0: none), its title and its file
// (absolute and lexically normal; empty for a drawing without one).
struct RecentDrawing {
    std::uint64_t tabId = 0;
    std::string title;
    std::filesystem::path path;
};

namespace ov::app {

struct FlowsState {
    // 24. Document tabs and autosave; the manager is built once at start-up.
    std::optional<ov::autosave::Manager> autosave;
    std::map<std::uint64_t, std::string> tabTitles;
    std::map<std::uint64_t, std::filesystem::path> tabSavePaths;
    std::map<std::uint64_t, std::uint64_t> tabFlowLinks;

    // 25. Recent drawings.
    std::vector<RecentDrawing> recentDrawings;
    std::vector<std::filesystem::path> recentPaths;

    // 26. Pending start-up drawing.
    std::optional<std::filesystem::path> pendingStartupDrawing;

    // 27. A file action waiting for a typed path; 0 none.
    int pendingFileAction = 0;

    // 30. Quit.
    bool quitRequested = false;
    bool quitPromptOpen = false;
    std::uint64_t quitPromptTab = 0;

    // The quit prompt's last rectangles.
    Rect quitPromptRect;
    std::array<Rect, 3> quitPromptButtons{};  // save, discard, cancel
};

// The window's flows over the host, the parts below and their own state; the shell owns them all.
class Flows {
public:
    Flows(Host& host, Painter& painter, Canvas& canvas, FlowsState& flowsState)
        : host(host),
          painter(painter),
          paintState(painter.paintState),
          canvas(canvas),
          canvasState(canvas.canvasState),
          flowsState(flowsState) {}
    Flows(const Flows&) = delete;
    Flows& operator=(const Flows&) = delete;

    Host& host;
    Painter& painter;
    PaintState& paintState;
    Canvas& canvas;
    CanvasState& canvasState;
    FlowsState& flowsState;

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
    // The recent paths file read into both lists (start-up).
    void loadRecent();
    void requestQuit();
    void respondQuit(int answer);
    void drawQuitPrompt();
};

}  // namespace ov::app
