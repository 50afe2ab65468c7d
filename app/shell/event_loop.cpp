// App construction, start-up, one turn of the event loop, event dispatch and shutdown.

#include "app/shell/app.h"

#include <poll.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <utility>

#include "app/kit/app_icon.h"
#include "app/kit/startup_trace.h"
#include "app/kit/ui_settings.h"
#include "app/panels/https_transfer.h"
#include "core/drawing/hatch_pattern_catalog.h"
#include "lisp/appload_folder.h"
#include "lisp/appload_resources.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kWindowTitle = "Orvaline Vantrelix v1.5.46r - Linux Native UI";

// The 22 chrome colours allocated before any theme applies, slot 1 first.
constexpr const char* kStartupColours[22] = {"#F6F3EB", "#FBF9F4", "#124337", "#245E50", "#4F9B84", "#232323",
                                             "#E8ECEA", "#6C7471", "#FCFAF5", "#F7F5EF", "#C8A35B", "#D8D4CB",
                                             "#FFFFFF", "#303030", "#686868", "#454545", "#505050", "#5A5A5A",
                                             "#3D3D3D", "#F2F0E9", "#C8C6C0", "#686868"};

bool envSet(const char* name) { return std::getenv(name) != nullptr; }

bool envOn(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

int clampInt(long long v, long long lo, long long hi) { return static_cast<int>(std::clamp(v, lo, hi)); }

}  // namespace

App::App() {
    stackSurfaces();
    // Each part's links to the parts above it.
    canvas.links.typedPathPending = [this] { return flows.typedPathPending(); };
    canvas.links.cancelTextPaste = [this] { input.cancelTextPaste(); };
    canvas.links.activeDocumentPath = [this]() -> const fs::path& { return flows.activeDocumentPath(); };
    runtime.settleCursor = [this] { canvas.settleHoverSnap(); };
    flows.links.rebuildLayerHits = [this] { panels.rebuildLayerHits(); };
    flows.links.filePlotSettings = [this](bool plotOutput, ov::PlotSettings& settings, std::string& error) {
        return print.filePlotSettings(plotOutput, settings, error);
    };
    flows.links.openPlotStyleIntoEditor = [this](const fs::path& path) { ctbEditor.openPlotStyleIntoEditor(path); };
    flows.links.saveEditedPlotStyle = [this](fs::path path) { ctbEditor.saveEditedPlotStyle(std::move(path)); };
    flows.links.continueVersionStoreInit = [this] { versions.continueInitAfterSave(); };
    commands.links.commitLayerRenameIfOpen = [this] { return panels.commitLayerRenameIfOpen(); };
    commands.links.showReport = [this](std::vector<std::string> lines, bool treeMode) {
        panels.showReport(std::move(lines), treeMode);
    };
    commands.links.rebuildLayerHits = [this] { panels.rebuildLayerHits(); };
    commands.links.startPrint = [this] { print.startPrintBoundary(); };
    commands.links.openAreaCsvPopup = [this] { areaCsvPopup.open(); };
    panels.links.dropPasteTarget = [this] { input.dropPasteTarget(); };
    chrome.links.toggleVersionStore = [this] { versions.toggleSidebar(false); };
}

App::~App() {
    // A CAD import still running is stopped, and its thread ends, before the members it reports to go.
    flows.endCadImport();
    endFeeds();
    // A compare load still importing on its worker ends before the members and the program's statics go.
    versionsState.compareLoader.cancel();
    versionsState.compareLoader.waitIdle();
}

int App::run(std::optional<fs::path> startupDrawing) {
    const int code = startUp(std::move(startupDrawing));
    if (code != 0) return code;
    while (!flowsState.quitRequested) loopTurn();
    shutDown();
    return 0;
}

void App::allocateChromeColours() {
    for (std::size_t i = 0; i < paintState.chromePixels.size(); ++i)
        paintState.chromePixels[i] = allocColor(display, colormap, kStartupColours[i]);
    // The light theme's roles over the start-up slots; the themes overwrite them when they apply a palette.
    paintState.windowPixel = paintState.chromePixels[0];
    paintState.panelPixel = paintState.chromePixels[1];
    paintState.textPixel = paintState.chromePixels[2];
    paintState.accentPixel = paintState.chromePixels[4];
    paintState.canvasPixel = paintState.chromePixels[5];
    paintState.mutedPixel = paintState.chromePixels[7];
    paintState.controlPixel = paintState.chromePixels[9];
    paintState.highlightPixel = paintState.chromePixels[10];
    paintState.surfacePixel = paintState.chromePixels[12];
}

void App::createWindow() {
    const Window root = RootWindow(display, screen);
    const int x = windowWidth < screenWidth ? 60 : 0;
    const int y = windowHeight < screenHeight ? 60 : 0;
    window = XCreateSimpleWindow(display, root, x, y, static_cast<unsigned>(windowWidth),
                                 static_cast<unsigned>(windowHeight), 0, paintState.chromePixels[2],
                                 paintState.chromePixels[0]);
    shownTitle = kWindowTitle;
    XStoreName(display, window, kWindowTitle);
    XClassHint classHint;
    classHint.res_name = const_cast<char*>("orvaline");
    classHint.res_class = const_cast<char*>("Orvaline");
    XSetClassHint(display, window, &classHint);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(display, window, &hints);
    const long pid = static_cast<long>(::getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    const Atom normal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&normal), 1);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kWindowTitle), static_cast<int>(std::strlen(kWindowTitle)));

    XSelectInput(display, window,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | LeaveWindowMask |
                     PointerMotionMask | ExposureMask | VisibilityChangeMask | StructureNotifyMask | FocusChangeMask |
                     PropertyChangeMask);
    Bool supported = False;
    inputState.detectableAutoRepeat = XkbSetDetectableAutoRepeat(display, True, &supported) && supported;

    inputState.wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &inputState.wmDeleteWindow, 1);

    inputState.xdndAware = XInternAtom(display, "XdndAware", False);
    inputState.xdndEnter = XInternAtom(display, "XdndEnter", False);
    inputState.xdndPosition = XInternAtom(display, "XdndPosition", False);
    inputState.xdndStatus = XInternAtom(display, "XdndStatus", False);
    inputState.xdndLeave = XInternAtom(display, "XdndLeave", False);
    inputState.xdndDrop = XInternAtom(display, "XdndDrop", False);
    inputState.xdndFinished = XInternAtom(display, "XdndFinished", False);
    inputState.xdndSelection = XInternAtom(display, "XdndSelection", False);
    inputState.xdndTypeList = XInternAtom(display, "XdndTypeList", False);
    inputState.xdndActionCopy = XInternAtom(display, "XdndActionCopy", False);
    inputState.uriListAtom = XInternAtom(display, "text/uri-list", False);
    inputState.dropProperty = XInternAtom(display, "_ORVALINE_XDND_URI_LIST", False);
    const Atom xdndVersion = 5;
    XChangeProperty(display, window, inputState.xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&xdndVersion), 1);

    // 64 × 64 then 32 × 32, each ARGB pixel widened to one CARDINAL (a long on the client side).
    std::vector<long> icon;
    icon.reserve(2 + ov::ui_common::kAppIconArgb64.size() + 2 + ov::ui_common::kAppIconArgb32.size());
    icon.push_back(64);
    icon.push_back(64);
    for (const std::uint32_t p : ov::ui_common::kAppIconArgb64) icon.push_back(static_cast<long>(p));
    icon.push_back(32);
    icon.push_back(32);
    for (const std::uint32_t p : ov::ui_common::kAppIconArgb32) icon.push_back(static_cast<long>(p));
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}

void App::openInputMethod() {
    XSetLocaleModifiers("");
    inputState.inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    if (!inputState.inputMethod) return;
    inputState.inputContext = XCreateIC(inputState.inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                        XNClientWindow, window, XNFocusWindow, window, nullptr);
    if (!inputState.inputContext) {
        XCloseIM(inputState.inputMethod);
        inputState.inputMethod = nullptr;
    }
}

int App::startUp(std::optional<fs::path> startupDrawing) {
    // The locale once, for the input method and before any worker runs. A DWG or DXF named at start is read
    // from here on, while the display and the window are made; it opens on the first idle turn as ever.
    std::setlocale(LC_CTYPE, "");
    if (startupDrawing) flows.readStartupCadImportAhead(*startupDrawing);

    // 1-2: the display.
    startupTrace("x11.open.begin");
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::cerr << "Orvaline: cannot open X11 display\n";
        std::cerr.flush();
        return 2;
    }
    startupTrace("x11.open.end");
    if (envSet("ORVALINE_STARTUP_TRACE")) {
        std::cerr << "[Orvaline window] display=" << DisplayString(display) << " vendor=" << ServerVendor(display)
                  << "\n";
        std::cerr.flush();
    }

    // 3: the screen.
    screen = DefaultScreen(display);
    colormap = DefaultColormap(display, screen);
    screenWidth = DisplayWidth(display, screen);
    screenHeight = DisplayHeight(display, screen);
    screenDpi = ov::linux_ui::detectX11Dpi(screenWidth, screenHeight, DisplayWidthMM(display, screen),
                                           DisplayHeightMM(display, screen));
    if (screenDpi > 1.0f && screenDpi < 4096.0f) runtime.displayDpi = screenDpi;

    // 4: display settings and the window size.
    paintState.displaySettings.renderScale = 1.0f;
    startupTrace("settings.begin");
    std::string settingsError;
    ov::linux_ui::loadUiSettings(paintState.displaySettings, &settingsError);
    if (paintState.displaySettings.autoDetect) {
        paintState.displaySettings.resolutionWidth = clampInt(screenWidth, 0, 65536);
        paintState.displaySettings.resolutionHeight = clampInt(screenHeight, 0, 65536);
    } else if (paintState.displaySettings.resolutionWidth > 639 && paintState.displaySettings.resolutionHeight > 479) {
        windowWidth = clampInt(paintState.displaySettings.resolutionWidth, 800, std::max(800, screenWidth));
        windowHeight = clampInt(paintState.displaySettings.resolutionHeight, 550, std::max(550, screenHeight));
    }

    // 5: colours and the stored theme, at rest on its palette; the saved ruler unit (mm when it does not parse).
    canvas.loadRulerUnit(
        ov::ui_common::parseRulerUnit(ov::linux_ui::loadRulerUnitName()).value_or(ov::ui_common::RulerUnit::Mm));
    allocateChromeColours();
    paintState.themeMode = ov::ui_common::themeFromName(ov::linux_ui::loadThemeName());
    paintState.themeSpring.snap(paintState.themeMode);
    paintState.palette = paintState.themeSpring.value();
    painter.applyCurrentTheme();
    startupTrace("settings.end");

    // 6: reduced motion, then the realtime theme.
    reducedMotion = envOn("ORVALINE_REDUCED_MOTION");
    paintState.realtimeThemeEnabled = ov::linux_ui::loadRealtimeThemeEnabled();
    painter.updateRealtimeTheme();

    // 7: the window.
    startupTrace("window.create.begin");
    createWindow();
    startupTrace("window.create.end");

    // 8: the input method.
    startupTrace("input-method.begin");
    openInputMethod();
    startupTrace("input-method.end");

    // 9: graphics context, layout, fonts, map.
    gc = XCreateGC(display, window, 0, nullptr);
    XSetGraphicsExposures(display, gc, False);
    rebuildLayout();
    startupTrace("ui-fonts.begin");
    painter.reloadFonts();
    startupTrace("ui-fonts.end");
    XMapWindow(display, window);
    XFlush(display);
    startupTrace("window.map.flushed");
    ensureBackBuffer();

    // 10: a settings file that could not be used.
    if (!settingsError.empty()) statusText = "UI settings fallback: " + settingsError;

    // 11: the first tab.
    startupTrace("document.begin");
    std::string sessionError;
    if (sessions.initialize(L"Untitled", {}, canvas.currentView(), &sessionError)) {
        if (!sessions.tabs.mruOrder.empty()) flows.titleTab(sessions.tabs.mruOrder.front(), "Untitled");
    } else {
        statusText = "Document session init failed: " + sessionError;
    }
    startupTrace("document.end");

    // 12: the first frame.
    startupTrace("first-frame.begin");
    draw(false);
    startupTrace("first-frame.flushed");
    traceWindowState("first-frame");
    captureStartupFrame();

    // 13: feeds, after the first frame so a slow network never delays the window: the HTTPS library once,
    // the update check (its version text "1.5.46r" keeps it disabled), then the notice feed when the user
    // named an accepted address.
    startupTrace("workers.begin");
    if (!httpsStarted) {
        ov::ui_common::https::initGlobal();
        httpsStarted = true;
    }
    std::string noticeAddress;
    if (const char* url = std::getenv("ORVALINE_NOTICES_URL"); url && ov::ui_common::live_notice::acceptedEndpoint(url))
        noticeAddress = url;
    panels.startFeeds(chromeState.updateTransport, chromeState.noticeTransport, noticeAddress);
    startupTrace("workers.end");

    // 14: the user's imported CAD fonts. 15: the recent drawings and the autosave manager. 16: the LISP
    // library.
    startupTrace("cad-fonts.begin");
    canvas.registerApprovedCadFonts();
    startupTrace("cad-fonts.end");
    startupTrace("recent-files.begin");
    flows.loadRecent();
    flows.startAutosave();
    startupTrace("recent-files.end");
    startupTrace("lisp-library.begin");
    commands.scanLispLibrary();
    startupTrace("lisp-library.end");

    // 17: line types and hatch patterns of the program folder.
    startupTrace("cad-patterns.begin");
    const std::size_t lineTypes = flows.loadBundledLineTypes();
    ov::pat::Catalog::instance().loadDirectory(flows.executableDirectory() / "assets" / "cad" / "hatches");
    // Linetypes approved from other CAD installations come back after the shipped ones.
    try {
        ov::appload::restoreApprovedLin(ov::appload::userResourceRoot());
    } catch (const std::exception&) {
        // No private resource folder: nothing was ever approved into one.
    }
    startupTrace("cad-patterns.end");
    if (lineTypes > 0) statusText = "Bundled CAD linetypes: " + std::to_string(lineTypes) + " definitions loaded";

    // 18: the drawing named on the command line opens on the first idle turn of the loop.
    if (startupDrawing) flows.openAtStartup(std::move(*startupDrawing));

    // 19: autosave backups are cleaned by the file flows.
    startupTrace("backup-cleanup.begin");
    startupTrace("backup-cleanup.end");

    // 20: the second full frame, and the loop is ready.
    paintState.realtimeThemeDeadline = Clock::now() + std::chrono::seconds(60);
    draw(false);
    startupTrace("event-loop.ready");
    twoSecondMark = Clock::now() + std::chrono::seconds(2);
    twoSecondTraced = false;
    return 0;
}

void App::showWindowTitle() {
    if (!display || window == 0) return;
    const std::string title = flows.activeTabTitle() + " - " + kWindowTitle;
    if (title == shownTitle) return;
    shownTitle = title;
    XStoreName(display, window, title.c_str());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

void App::loopTurn() {
    // The title follows the drawing in front, whichever turn brought it there.
    showWindowTitle();
    // 1-2: a finished file dialog's choice, then the background CAD import, whose finished batch lets the
    // start-up capture see its frame.
    flows.pollFileChooser();
    flows.pollCadReportViewer();
    if (flows.pollCadImport()) {
        // The capture shows the imported drawing, whose scene may still be painted between events.
        captureWithScene = canvas.scenePending();
        if (!captureWithScene) captureStartupFrame();
    }
    // A finished compare load (the turn before waited at most 80 ms for it).
    versions.takeCompareResult();

    // 3: the two-second window-state trace.
    const Clock::time_point now = Clock::now();
    if (!twoSecondTraced && now >= twoSecondMark) {
        traceWindowState("after-two-seconds");
        twoSecondTraced = true;
    }

    // 4: autosave: pruning, then the snapshots, each when due.
    runAutosave();

    // 5: the realtime theme's wash.
    if (paintState.realtimeThemeEnabled && now >= paintState.realtimeThemeDeadline) {
        painter.updateRealtimeTheme();
        draw(sceneCacheValid);
    }

    // 6: nothing queued: a snap marker the last frame left out, before the animation cycle takes the turn. A
    // scene being painted goes first: a change it is to show (a typed segment) would wait for the search.
    if (XPending(display) == 0 && !canvas.scenePending() && canvas.resolveDueSnapMarker()) {
        draw(true);
        return;
    }

    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    // 6: the animation cycle repaints over the cached scene.
    if ((animating || paintState.themeTransitionActive) && sceneCacheValid && XPending(display) == 0) {
        const int rc = ::poll(&fd, 1, 16);
        if (rc == 0) {
            if (paintState.themeTransitionActive) painter.updateThemeTransition();
            draw(true);
            return;
        }
        if (rc < 0) return;  // interrupted
    }

    // 7: nothing queued: the next slice of a scene painted between events, else wait, then the work of idle
    // turns.
    if (XPending(display) == 0 && canvas.scenePending()) {
        if (canvas.continueScene()) {
            draw(true);
            // More of a scene shown as it goes is not the scene.
            if (!canvas.scenePending()) {
                traceScene();
                if (std::exchange(captureWithScene, false)) captureStartupFrame();
            }
        }
        return;
    }
    // What an ended import freed goes back to the system first, so the index built next does not stack its
    // memory on top of the import's.
    if (XPending(display) == 0 && flows.returnCadImportMemory()) return;
    // The spatial index's cells, left out of the first paint of a drawing's whole extent, are built while
    // the X server still draws that frame, before a zoom needs them. Their pair lists were freed on the
    // workers' heaps, which are given back on the next turn.
    if (XPending(display) == 0 && document.geometry.prepareSpatialQueries()) {
        flowsState.cadImportMemoryHeld = true;
        return;
    }
    if (XPending(display) == 0 && flows.finishRecentPreviews()) return;
    if (XPending(display) == 0) {
        // busy: a long file task or a CAD import runs; an open file dialog's answer and a compare load's
        // result are looked for as often. A drawing named at start opens on the first idle turn, unwaited.
        int wait = flowsState.busy || flowsState.fileChooser.running() || versions.compareBusy() ? 80 : 450;
        if (flowsState.pendingStartupDrawing) wait = 0;
        // A CAD import that ends wakes the wait (the next turn takes its drawing).
        const int wakeFd = flowsState.loopWake ? flowsState.loopWake->fd() : -1;
        std::array<pollfd, 2> fds{fd, pollfd{wakeFd, POLLIN, 0}};
        const int rc = ::poll(fds.data(), wakeFd >= 0 ? 2 : 1, wait);
        if (rc < 0) return;
        if (wakeFd >= 0 && (fds[1].revents & POLLIN) && flowsState.loopWake->drain()) flowsState.cadImportWoken = true;
        flows.openPendingStartupDrawing();
        harvestFeeds();
        if (rc == 0 || fds[0].revents == 0) return;
    }

    // 8: one event. Readable data need not be a whole event; the next turn takes it then.
    if (XPending(display) == 0) return;
    XEvent event;
    XNextEvent(display, &event);
    dispatch(event);
}

void App::runAutosave() { flows.runDueAutosave(); }

void App::harvestFeeds() { panels.harvestFeeds(chromeState.updateTransport, chromeState.noticeTransport); }

void App::endFeeds() {
    // A fetch in flight is aborted, not waited for; its task then ends at once.
    if (httpsStarted) ov::ui_common::https::abortTransfers();
    panels.waitForFeeds();
    if (httpsStarted) ov::ui_common::https::releaseGlobal();
    httpsStarted = false;
}

void App::dispatchKeyPress(XEvent& event) {
    XKeyEvent& key = event.xkey;
    bool wasDown = false;
    if (key.keycode <= 255) {
        wasDown = inputState.keyDown[key.keycode];
        inputState.keyDown[key.keycode] = true;
    }
    const KeySym sym = XLookupKeysym(&key, 0);
    const bool enter = (sym & ~static_cast<KeySym>(0x80)) == 0xFF0D;
    const bool function = sym >= 0xFFBE && sym <= 0xFFC9;
    const bool control = (key.state & ControlMask) != 0;
    const bool space = sym == 0x20 && commandLineState.commandText.empty() && runtime.inputRole() != 2;
    if ((enter || function || control || space) && wasDown) return;  // these keys do not repeat
    input.onKey(event);
}

void App::dispatchKeyRelease(XEvent& event) {
    const unsigned code = event.xkey.keycode;
    if (!inputState.detectableAutoRepeat && XEventsQueued(display, QueuedAfterReading) > 0) {
        XEvent next;
        XPeekEvent(display, &next);
        if (next.type == KeyPress && next.xkey.keycode == code && next.xkey.time == event.xkey.time) return;
    }
    if (code <= 255) inputState.keyDown[code] = false;
}

void App::onMapNotify() {
    startupTrace("event.map-notify");
    traceWindowState("map-notify");
    if (focusRequested) return;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = 1;
    XSendEvent(display, RootWindow(display, screen), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
    XFlush(display);
    startupTrace("window.activation.requested");
    focusRequested = true;
}

void App::onConfigure(XEvent& event) {
    int width = event.xconfigure.width;
    int height = event.xconfigure.height;
    XEvent next;
    while (XCheckTypedWindowEvent(display, window, ConfigureNotify, &next)) {
        width = next.xconfigure.width;
        height = next.xconfigure.height;
    }
    width = std::max(1, width);
    height = std::max(1, height);
    if (width != windowWidth || height != windowHeight) {
        windowWidth = width;
        windowHeight = height;
        canvas.invalidateSnapState();
        rebuildLayout();
        destroyBackBuffer();
        ensureBackBuffer();
    }
    draw(false);
}

void App::dispatch(XEvent& event) {
    const bool input = event.type == KeyPress || event.type == ButtonPress;
    const std::uint64_t framesBefore = frameCounter;
    const Clock::time_point taken = Clock::now();
    dispatchEvent(event);
    if (input && frameCounter != framesBefore) traceFrame(event, taken);
}

void App::dispatchEvent(XEvent& event) {
    if (XFilterEvent(&event, window)) return;
    if (input.clipboardEvent(event)) return;
    // While a file dialog is open the window takes no keyboard or mouse input. Key releases still count:
    // a key let go meanwhile (the shortcut that opened the dialog) is no longer held, so its next press is
    // not taken for a repeat.
    if (flowsState.fileChooser.running() && (event.type == KeyPress || event.type == ButtonPress ||
                                             event.type == ButtonRelease || event.type == MotionNotify))
        return;
    switch (event.type) {
        case KeyPress: dispatchKeyPress(event); break;
        case KeyRelease: dispatchKeyRelease(event); break;
        case ButtonPress: input.onButtonPress(event); break;
        case ButtonRelease: input.onButtonRelease(event); break;
        case MotionNotify: {
            // Consecutive motion with the same state is merged into the latest.
            XEvent latest = event;
            while (XPending(display) > 0) {
                XEvent next;
                XPeekEvent(display, &next);
                if (next.type != MotionNotify || next.xmotion.window != latest.xmotion.window ||
                    next.xmotion.state != latest.xmotion.state)
                    break;
                XNextEvent(display, &latest);
            }
            lastPointerX = latest.xmotion.x;
            lastPointerY = latest.xmotion.y;
            pointerInside = true;
            input.onMotion(latest.xmotion.state);
            break;
        }
        case LeaveNotify:
            pointerInside = false;
            chrome.updateCardHover();  // the card flyout closes with the pointer gone
            interaction.hasLast = false;
            canvas.updateVantrelixCursor();
            canvas.invalidateSnapState();
            rebuildLayout();
            draw(true);
            break;
        case FocusIn:
            if (inputState.inputContext) XSetICFocus(inputState.inputContext);
            break;
        case FocusOut:
            if (inputState.inputContext) XUnsetICFocus(inputState.inputContext);
            if (event.xfocus.mode == NotifyNormal) canvas.cancelPointerGestures();
            inputState.keyDown.fill(false);
            break;
        case Expose: {
            XEvent more;
            while (XCheckTypedWindowEvent(display, window, Expose, &more)) {
            }
            draw(false);
            break;
        }
        case VisibilityNotify:
            if (envSet("ORVALINE_STARTUP_TRACE")) {
                std::cerr << "[Orvaline window] visibility=" << event.xvisibility.state
                          << " (0=unobscured,1=partial,2=fully-obscured)\n";
                std::cerr.flush();
            }
            break;
        case MapNotify: onMapNotify(); break;
        case ConfigureNotify: onConfigure(event); break;
        case ClientMessage:
            if (event.xclient.message_type == inputState.xdndEnter ||
                event.xclient.message_type == inputState.xdndPosition ||
                event.xclient.message_type == inputState.xdndLeave ||
                event.xclient.message_type == inputState.xdndDrop) {
                input.onDropMessage(event);
                break;
            }
            if (static_cast<Atom>(event.xclient.data.l[0]) == inputState.wmDeleteWindow) flows.requestQuit();
            break;
        default: break;
    }
}

void App::shutDown() {
    // A fetch in flight is given up at once and ends while the window goes; endFeeds then only collects it.
    if (httpsStarted) ov::ui_common::https::abortTransfers();
    if (!display) {
        endFeeds();
        return;
    }
    // Xft keeps closed fonts for reuse and frees their server glyphs only while the display closes, after
    // the render extension forgot it; a later connection at the same address then meets that stale entry.
    // With no font kept, closing the fonts frees their glyphs now, on the live connection.
    if (FcPattern* defaults = FcPatternCreate()) {
        FcPatternAddInteger(defaults, XFT_MAX_UNREF_FONTS, 0);
        if (!XftDefaultSet(display, defaults)) FcPatternDestroy(defaults);
    }
    painter.releaseFonts();
    painter.clearXftColors();
    if (inputState.inputContext) XDestroyIC(inputState.inputContext);
    inputState.inputContext = nullptr;
    if (inputState.inputMethod) XCloseIM(inputState.inputMethod);
    inputState.inputMethod = nullptr;
    // cairo's device holds server resources of its own; it lets them go before the connection closes too.
    cairo_device_t* chromeDevice =
        paintState.chromeSurface ? cairo_device_reference(cairo_surface_get_device(paintState.chromeSurface)) : nullptr;
    destroyBackBuffer();
    if (chromeDevice) {
        cairo_device_finish(chromeDevice);
        cairo_device_destroy(chromeDevice);
    }
    if (dragCursor) XFreeCursor(display, dragCursor);
    if (crosshairCursor) XFreeCursor(display, crosshairCursor);
    dragCursor = crosshairCursor = 0;
    if (gc) XFreeGC(display, gc);
    gc = nullptr;
    if (window) XDestroyWindow(display, window);
    window = 0;
    XCloseDisplay(display);
    display = nullptr;
    endFeeds();
}

void App::prepareDocumentTransition() {
    canvas.transitionStep();
    commands.transitionStep();
    input.transitionStep();
    panels.transitionStep();
    print.transitionStep();
    flows.cancelStep();
}

void App::refreshDerivedState() {
    if (display) {
        screenWidth = DisplayWidth(display, screen);
        screenHeight = DisplayHeight(display, screen);
        screenDpi = ov::linux_ui::detectX11Dpi(screenWidth, screenHeight, DisplayWidthMM(display, screen),
                                               DisplayHeightMM(display, screen));
    }
    const std::string error = painter.refreshStep();
    canvas.refreshStep();
    rebuildLayout();
    painter.reloadFonts();
    statusText = error.empty() ? "Refreshed native X11 DPI / UiMetrics / fonts / snap cache (legacy scaling bypassed)"
                               : "Refresh: " + error;
    draw(false);
}

void App::fullCancel() {
    input.cancelStep();
    runtime.cancel();
    commands.cancelStep();
    flows.cancelStep();
    flows.cancelCadImport();
    document.clearSelection();
    panels.cancelStep();
    statusText = "Cancelled";
    // What cancelling ends in the drawing (the selection, a drag given back) the scene pass repaints.
    canvas.markDrawingEdited();
    draw(false);
}
