#pragma once
// The window's own flows: opening drawings by path and adopting them as tabs, the tabs' titles and save
// paths, recent drawings, the autosave deadlines, a file action waiting for a typed path, the quit request
// and its prompt, and the program folder's resources.

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/canvas/canvas.h"

// One entry of the recent drawings list.
struct RecentDrawing {
    std::string displayName;
    std::filesystem::path path;
};

namespace ov::app {

struct FlowsState {
    // 24. Document tabs and autosave. The autosave manager (ov::autosave::Manager) joins with the file flows;
    // its two deadlines run from construction already.
    std::chrono::steady_clock::time_point nextAutosaveSnapshot =
        std::chrono::steady_clock::now() + std::chrono::seconds(1200);
    std::chrono::steady_clock::time_point nextAutosavePrune =
        std::chrono::steady_clock::now() + std::chrono::seconds(3600);
    std::int64_t constructionWallSeconds = static_cast<std::int64_t>(std::time(nullptr));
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
    void requestQuit();
    void respondQuit(int answer);
    void drawQuitPrompt();
};

}  // namespace ov::app
