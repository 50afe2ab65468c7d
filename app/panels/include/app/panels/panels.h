#pragma once
// The panels: the right panel's pages and the layer page's rows, colour picker and in-place rename, the
// report panel's lines, the popups' open flags, and the update check and notice feed.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/panels/feeds.h"
#include "app/panels/right_panel.h"
#include "app/panels/sun_flyout.h"
#include "text/shx/font_discovery.h"

namespace ov::app {

struct PanelsState {
    struct LayerHitRow {
        std::uint32_t layerId = 0;
        Rect row, on, freeze, lock, color, name, plot;
    };
    std::vector<LayerHitRow> layerHits;
    // The tabs and the page controls as the right panel's painter laid them out last; presses test these.
    ov::ui_common::RightPanelGeometry rightPanelHits;
    int rightPanelPage = 0;  // 0 properties, 2 layers, 3 grid, 4 text, 5 options, 6 sun study
    int layerListFirst = 0;
    bool layerPickerOpen = false;
    std::uint32_t layerPickerLayer = 0;
    double layerPickerHue = 0.0;  // degrees

    // The in-place rename of a layer from the layer page (F2 over its row): the command line is its field while
    // layerRenameId is not 0; it belongs to the tab it began in.
    std::uint32_t layerRenameId = 0;
    std::uint64_t layerRenameTab = 0;

    // 27. The shortcut sheet over the lower canvas: shown or not, the height its grip was dragged open to,
    // the first row shown, a grip drag in progress (its anchor: pointer y minus the open height). Its content
    // is the report lines (the keymap guide, a command's report) or, without lines, the command browser.
    bool sheetVisible = false;
    int sheetOpenHeight = 0;
    int sheetScroll = 0;
    bool sheetDragging = false;
    int sheetDragAnchor = 0;
    std::vector<std::string> reportLines;
    std::uint64_t reportGeneration = 0;  // counts every replacement or clearing of the lines
    bool groupingAvailable = false;      // a BLOCKTREE report: similar rows can be folded
    bool groupingOn = false;
    std::vector<std::string> groupedLines;  // the folded rows of the generation below
    std::uint64_t groupedGeneration = 0;
    bool groupedValid = false;
    // The popups' open flags.
    bool displayPanelOpen = false;
    // The Display & UI panel: the slider being dragged (1 UI size .. 5 UI spacing, 0 none), the theme swatches as
    // last painted (picker order), the last SHX scan and how many fonts its import stored.
    int displaySliderDrag = 0;
    std::array<Rect, 4> themeSwatches{};
    ov::shx::ScanResult shxScan;
    std::uint64_t shxStored = 0;
    // The recent drawings panel over the canvas: open or not, its box as last painted, the first entry shown,
    // and each row painted last with the entry it shows; presses test these.
    struct RecentHitRow {
        std::uint64_t entry = 0;
        Rect row;
    };
    bool recentPanelOpen = false;
    Rect recentPanelRect;
    std::uint64_t recentScroll = 0;
    std::vector<RecentHitRow> recentHits;

    // 21. Feeds.
    ov::ui_common::live_notice::Controller noticeFeed;
    ov::ui_common::updates::Controller updateCheck{"1.5.46r"};
    bool noticePopupOpen = false;

    // 23. The sun-study flyout over the canvas, shown with the "Solar" tab.
    SunFlyoutState sunStudy;
};

// The panels over the host, the parts below and their own state; the shell owns them all.
class Panels {
public:
    Panels(Host& host, Painter& painter, Canvas& canvas, Commands& commands, PanelsState& panelsState)
        : host(host),
          painter(painter),
          paintState(painter.paintState),
          canvas(canvas),
          canvasState(canvas.state()),
          commands(commands),
          commandLineState(commands.state()),
          panelsState(panelsState),
          sunFlyout(host, painter, canvas, commands, panelsState, [this] { rebuildLayerHits(); }) {
        registerWords();
        registerSurfaces();
    }
    Panels(const Panels&) = delete;
    Panels& operator=(const Panels&) = delete;

    Host& host;
    Painter& painter;
    PaintState& paintState;
    Canvas& canvas;
    const CanvasState& canvasState;
    Commands& commands;
    const CommandLineState& commandLineState;

    // The panels' state as the parts above read it; they change it through the methods below.
    const PanelsState& state() const { return panelsState; }

private:
    PanelsState& panelsState;

public:
    SunFlyout sunFlyout;

    // The right panel: the tabs and the active page, laid out once per frame into rightPanelHits (the layer page
    // also rebuilds the layer hits). Not painted while the version store has the window.
    void drawRightPanel();
    // A left press inside the right panel, tested against what drawRightPanel painted last; false only on the
    // layer page when no row was hit and no colour picker is open.
    bool handleRightPanelClick(int x, int y);
    // The Display & UI panel over the whole window while it is open, and a left press while it is open
    // (state: the X modifier mask of the press).
    void drawDisplayPanel();
    void displayPanelPress(int x, int y, unsigned state);
    // The layer page's rows and their control rectangles, from the layer table and the first visible row.
    void rebuildLayerHits();
    // Commits a property change of the document as one undo step; the status tells when the journal fails.
    void commitDocumentProperty(const std::string& label);
    // F2 over a layer row of the layer page; false when F2 is not a rename here.
    bool startLayerRename();
    void commitLayerRename();
    void cancelLayerRename();
    void endLayerRename();  // clears the rename and its field, no status
    // A key during a rename (state: the X modifier mask): Escape cancels, Return commits, BackSpace erases and
    // typed text goes in; the rename takes every key that reaches it.
    void layerRenameKey(std::uint64_t sym, const std::string& text, unsigned state);
    // The panels' part of a cancel (the layer picker closes) and of leaving the drawing (a rename ends too).
    void cancelStep();
    void transitionStep();
    // Lines shown in the sheet (groupable: a BLOCKTREE report), which opens at least 300 pixels (scaled) high.
    void showReport(std::vector<std::string> lines, bool groupable);
    // F11 and the Opts page's button: the sheet opens compact as the command browser, or closes.
    void toggleShortcutHelp();
    bool commitLayerRenameIfOpen();
    // The recent drawings panel, centred over the canvas while it is open; a press while it is open (the wheel
    // scrolls, a left press closes it and acts on the row it hit).
    void drawRecentPanel();
    void recentPanelPress(unsigned button, int x, int y);
    // The word table's rows of the panels: RECENT and the Display & UI panel's button.
    void registerWords();
    // The panels' surfaces of the window (panels_surfaces.cpp): the recent drawings, the Display & UI panel and
    // its slider drags, the sun-study flyout and its dial drags, and the right panel.
    void registerSurfaces();
    // The update check and the notice feed: results taken only when their task has finished, and the next
    // fetch started through the given transports when its time has come.
    // The notice popup: the top dock's button toggles it (opened, its notices count as read); its close ends it.
    void toggleNoticePopup() {
        panelsState.noticePopupOpen = !panelsState.noticePopupOpen;
        if (panelsState.noticePopupOpen) panelsState.noticeFeed.unread = false;
    }
    void closeNoticePopup() { panelsState.noticePopupOpen = false; }
    // A release ends a drag of the Display & UI panel's sliders; false when none ran.
    bool endDisplaySliderDrag() {
        if (panelsState.displaySliderDrag == 0) return false;
        panelsState.displaySliderDrag = 0;
        return true;
    }
    void harvestFeeds(const ov::ui_common::updates::Transport& updateTransport,
                      const ov::ui_common::live_notice::Transport& noticeTransport);
    // Start-up: the first update check, and the notice feed's first fetch when an address is set (an empty
    // address keeps the built-in one); at shut-down the fetches still running are waited for.
    void startFeeds(const ov::ui_common::updates::Transport& updateTransport,
                    const ov::ui_common::live_notice::Transport& noticeTransport, const std::string& noticeAddress);
    void waitForFeeds();
    // The notice popup's Refresh.
    void refreshNoticeFeed(const ov::ui_common::live_notice::Transport& noticeTransport);

    // Ctrl+R and RECENT: the recent drawings panel opens or closes.
    void toggleRecentPanel();
    // The wheel over the layer page: three rows up or down, kept inside the list.
    void scrollLayerList(bool up);

    // The shortcut sheet. Typing a new search shows the command browser from its top (a report keeps its
    // place); the wheel scrolls by rows; the first row shown is kept within last when painted (returned).
    void browserSearchChanged();
    void scrollSheet(int rows);
    int fitSheetScroll(int last);
    // The report's lines as shown: folded when grouping is on (cached per generation of the lines).
    const std::vector<std::string>& shownReportLines();
    // The report's close button empties and closes the sheet; the group button folds or unfolds its rows
    // (returned: folded), shown from the top.
    void closeReportSheet();
    bool toggleReportGrouping();
    // A drag of the grip: begun at the pointer's y, the open height following it up to limit, ended.
    void beginSheetDrag(int y);
    void dragSheet(int y, int limit);
    void endSheetDrag();

    // What the panels ask of the parts above them; the shell fills it in.
    struct Links {
        // A text paste on its way lands nowhere (the paste itself goes on).
        std::function<void()> dropPasteTarget;
    } links;
};

}  // namespace ov::app
