// The event loop driven in process: the drawing named at start-up opens on the first idle turn, a feed
// task that ends in an exception counts as a failed fetch instead of ending the program, and the window's quit
// request.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <stdexcept>

#include "app_fixture.h"
#include "test_support/child_process.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {
namespace {

class EventLoop : public ::testing::Test {
protected:
    void SetUp() override { useOwnEnvironment(server.name(), config.path()); }
    ov::testing::XvfbServer server;
    ov::testing::TempDir config{"orv-app-config"};
    ov::testing::TempDir work{"orv-app-work"};
};

TEST_F(EventLoop, TheStartupDrawingOpensOnTheFirstIdleTurn) {
    // The drawing comes from the command-line shell; its name in capitals still reads as a native file.
    const std::filesystem::path input = work.file("input.txt", "LINE\n0,0\n40,20\n\nSAVE plan.ovbin\nQUIT\n");
    ov::testing::Child cli({ORVALINE_CLI_PATH}, {{"HOME", work.path().string()}}, input, work.path());
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    const std::filesystem::path file = work / "plan.OVBIN";
    std::filesystem::rename(work / "plan.ovbin", file);

    App app;
    ASSERT_EQ(app.startUp(file), 0);
    EXPECT_EQ(app.document.geometry.liveCount(), 0u);  // the "Untitled" tab until the loop is idle
    ASSERT_TRUE(app.flowsState.pendingStartupDrawing.has_value());
    int turns = 0;
    while (app.flowsState.pendingStartupDrawing && turns < 100) {
        app.loopTurn();
        ++turns;
    }
    EXPECT_FALSE(app.flowsState.pendingStartupDrawing.has_value());
    EXPECT_EQ(app.document.geometry.liveCount(), 1u);
    EXPECT_EQ(app.statusText, "Opened plan.OVBIN");
    EXPECT_EQ(app.sessions.tabs.records.size(), 1u);  // the empty start-up tab gave way to it
    EXPECT_EQ(app.flowsState.tabTitles[app.sessions.tabs.mruOrder.front()], "plan.OVBIN");
    EXPECT_EQ(app.flows.activeDocumentPath(), file);
    // The view is fitted to the drawing: its centre in the middle of the canvas.
    EXPECT_DOUBLE_EQ(app.canvasState.viewCenter.x, 20.0);
    EXPECT_DOUBLE_EQ(app.canvasState.viewCenter.y, 10.0);
    app.shutDown();
}

TEST_F(EventLoop, AStoredWindowSizeIsClampedToTheScreenAndASmallOneIgnored) {
    const struct {
        const char* settings;
        int width, height, x, y;
    } cases[] = {
        {"auto_detect=0\nresolution_width=2560\nresolution_height=1600\n", 1920, 1080, 0, 0},
        {"auto_detect=0\nresolution_width=1024\nresolution_height=700\n", 1024, 700, 60, 60},
        {"auto_detect=0\nresolution_width=639\nresolution_height=479\n", 1500, 920, 60, 60},
        {"resolution_width=1024\nresolution_height=700\n", 1500, 920, 60, 60},  // auto-detect keeps 1500 × 920
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        std::filesystem::create_directories(config / "orvaline");
        std::ofstream(config / "orvaline" / "ui_settings.ini") << c.settings;
        App app;
        ASSERT_EQ(app.startUp(std::nullopt), 0);
        EXPECT_EQ(app.windowWidth, c.width);
        EXPECT_EQ(app.windowHeight, c.height);
        XWindowAttributes a;
        XGetWindowAttributes(app.display, app.window, &a);
        EXPECT_EQ(a.x, c.x);
        EXPECT_EQ(a.y, c.y);
        EXPECT_EQ(app.statusText, "Ready");
        app.shutDown();
    }
}

TEST_F(EventLoop, AnUnusableSettingsFileIsReportedAtStartAndOnRefresh) {
    std::filesystem::create_directories(config / "orvaline" / "ui_settings.ini");
    App app;
    ASSERT_EQ(app.startUp(std::nullopt), 0);
    EXPECT_EQ(app.statusText, "UI settings fallback: Cannot open UI settings");
    app.layout().canvas = Rect{};
    app.commandLineState.commandText = "REFRESH";
    app.commands.submitInput();
    EXPECT_EQ(app.statusText, "Refresh: Cannot open UI settings");
    EXPECT_FALSE(app.layout().canvas.empty());  // the layout was rebuilt all the same
    // UIRESET writes a fresh file once the folder is gone.
    std::filesystem::remove(config / "orvaline" / "ui_settings.ini");
    app.paintState.displaySettings.uiSize = 1.4f;
    app.commandLineState.commandText = "UIRESET";
    app.commands.submitInput();
    EXPECT_EQ(app.statusText, "UI metrics reset (native DPI)");
    EXPECT_EQ(app.paintState.displaySettings.uiSize, 1.0f);
    EXPECT_TRUE(std::filesystem::is_regular_file(config / "orvaline" / "ui_settings.ini"));
    app.commandLineState.commandText = "UIFONT";
    app.commands.submitInput();
    EXPECT_EQ(app.statusText, "UI font: " + app.paintState.uiFontFamily + " [Fontconfig fallback]");
    app.shutDown();
}

TEST_F(EventLoop, OpeningReportsWhatItCannotOpen) {
    App app;
    ASSERT_EQ(app.startUp(std::nullopt), 0);
    const struct {
        std::filesystem::path path;
        std::string status;
    } cases[] = {
        {work / "missing.ovbin", "OPEN: source is not a regular file: " + (work / "missing.ovbin").string()},
        {work.path(), "OPEN: source is not a regular file: " + work.path().string()},
        {work.file("notes.txt", "x"), "OPEN supports DWG, DXF, OVBIN, 3DM, SVG, PDF and AI"},
        {work.file("backup.ovauto", "x"), "OPEN supports DWG, DXF, OVBIN, 3DM, SVG, PDF and AI"},
        {work.file("site.dwg", "x"), "DWG import running in background; source and current drawing remain untouched"},
        {work.file("broken.ovbin", "not a drawing"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        app.flows.openDocumentPath(c.path);
        if (c.status.empty())
            EXPECT_EQ(app.statusText.rfind("OPEN failed: ", 0), 0u) << app.statusText;
        else
            EXPECT_EQ(app.statusText, c.status);
    }
    EXPECT_EQ(app.sessions.tabs.records.size(), 1u);
    app.shutDown();
}

TEST_F(EventLoop, AFeedTaskThatThrowsCountsAsAFailedFetchAndTheLoopGoesOn) {
    App app;
    ASSERT_EQ(app.startUp(std::nullopt), 0);
    app.document.geometry.addLine({0, 0}, {1, 0}, app.document.currentEntityStyle());
    app.panelsState.noticeFeed.endpoint = "https://notices.orvaline.com/api/notices/v1";
    app.panelsState.noticeFeed.refresh([](const std::string&) -> ov::ui_common::live_notice::TransportResult {
        throw std::runtime_error("resolver crashed");
    });
    ASSERT_TRUE(app.panelsState.noticeFeed.inFlight);
    app.panelsState.noticeFeed.pending.wait();
    const std::string status = app.statusText;
    EXPECT_NO_THROW(app.harvestFeeds());
    EXPECT_FALSE(app.panelsState.noticeFeed.inFlight);
    EXPECT_EQ(app.panelsState.noticeFeed.status, "Notice feed unavailable");  // as any failed fetch
    EXPECT_EQ(app.statusText, status);
    // The update check's task the same way.
    app.panelsState.updateCheck.inFlight = true;
    app.panelsState.updateCheck.pending =
        std::async(std::launch::async,
                   []() -> ov::ui_common::updates::TransportResult { throw std::logic_error("metadata task broke"); });
    app.panelsState.updateCheck.pending.wait();
    // Harvests happen on turns that find the queue empty; the start-up's own events come first.
    for (int i = 0; i < 50 && app.panelsState.updateCheck.inFlight; ++i) EXPECT_NO_THROW(app.loopTurn());
    EXPECT_EQ(app.panelsState.updateCheck.status, "Update server unavailable or invalid response");
    // The drawing is untouched and the loop still runs.
    EXPECT_EQ(app.document.geometry.liveCount(), 1u);
    EXPECT_FALSE(app.flowsState.quitRequested);
    app.shutDown();
}

TEST_F(EventLoop, FinishedFeedsAreTakenWithoutWaiting) {
    App app;
    ASSERT_EQ(app.startUp(std::nullopt), 0);
    app.panelsState.noticeFeed.endpoint = "https://notices.orvaline.com/api/notices/v1";
    app.panelsState.noticeFeed.refresh([](const std::string&) {
        return ov::ui_common::live_notice::TransportResult{
            true, R"({"version":1,"notices":[{"id":"a","title":"T","body":"B","priority":"critical"}]})"};
    });
    app.panelsState.noticeFeed.pending.wait();
    app.harvestFeeds();
    EXPECT_EQ(app.panelsState.noticeFeed.status, "Connected");
    ASSERT_EQ(app.panelsState.noticeFeed.display.size(), 1u);
    EXPECT_TRUE(app.panelsState.noticeFeed.unread);
    EXPECT_TRUE(app.panelsState.noticePopupOpen);  // a critical notice opens the popup
    app.panelsState.noticeFeed.refresh(
        [](const std::string&) { return ov::ui_common::live_notice::TransportResult{}; });
    app.panelsState.noticeFeed.pending.wait();
    app.harvestFeeds();
    EXPECT_EQ(app.panelsState.noticeFeed.status, "Notice feed unavailable");
    EXPECT_EQ(app.panelsState.noticeFeed.display.size(), 1u);  // the last good feed stays shown
    app.shutDown();
}

TEST_F(EventLoop, TheCloseRequestEndsTheLoopOnlyWithoutUnsavedDrawings) {
    App app;
    ASSERT_EQ(app.startUp(std::nullopt), 0);
    XEvent close{};
    close.type = ClientMessage;
    close.xclient.display = app.display;
    close.xclient.window = app.window;
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(app.inputState.wmDeleteWindow);
    // An unsaved change opens the quit prompt instead.
    for (const char* line : {"LINE", "0,0", "5,5", ""}) {
        app.commandLineState.commandText = line;
        app.commands.submitInput();
    }
    app.dispatch(close);
    EXPECT_TRUE(app.flowsState.quitPromptOpen);
    EXPECT_FALSE(app.flowsState.quitRequested);
    app.shutDown();

    App clean;
    ASSERT_EQ(clean.startUp(std::nullopt), 0);
    close.xclient.display = clean.display;
    close.xclient.window = clean.window;
    close.xclient.data.l[0] = static_cast<long>(clean.inputState.wmDeleteWindow);
    clean.dispatch(close);
    EXPECT_TRUE(clean.flowsState.quitRequested);
    clean.shutDown();
}

}  // namespace
}  // namespace ov::app_test
