// The command road: what Return in the command line does with the text, the GUI's own words, and what a
// reply of the command runtime does to the window.

#include "app/commands/commands.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "app/commands/cad_resources.h"
#include "app/commands/command_alias_expansion.h"
#include "app/flows/program_resources.h"
#include "app/kit/desktop_open.h"
#include "core/commands/command_parser.h"
#include "core/compute/solar_commands.h"
#include "core/document/view_fitting.h"
#include "core/geometry/ascii_text.h"
#include "lisp/appload_folder.h"
#include "text/shx/font_import.h"

using ov::app::Commands;

namespace {

// The product page ABOUT opens; a setting of the build.
constexpr const char* kProductPage = "https://www.orvaline.com/";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool oneOf(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

// The first words of the window's own words that take arguments on their line. These words never prompt for
// what follows, so Space after them types the blank between the word and its arguments; a runtime command
// (LINE, MOVE ...) is still submitted by Space and prompts for its input.
constexpr std::string_view kWordsWithArguments[] = {
    // Resource imports and the version store.
    "APPLOAD", "SHXSCAN", "GITCOMPARE", "GITCOMMIT", "GITBRANCH", "GITEXPORT", "GITBINDER", "GITRESTORE",
    // View and drafting aids, themes, the keymap.
    "RULERUNIT", "RULER", "SNAP", "GUMBALL", "GUMBALLSTEP", "THEME", "KEYBIND", "KEYUNBIND",
    // The print setup.
    "PLOTPRESET", "PLOTMARGIN", "PLOTDEVICE", "PLOTDUPLEX", "PLOTCOPIES", "PLOTPAPER", "PLOTORIENTATION", "PLOTFIT",
    "PLOTSCALE", "PLOTAUTOREDUCE", "PLOTBOUNDARY",
    // The GUI shell commands.
    "GRID", "GRIDSPACING", "SNAPSPACING", "LINETYPE", "LINLOAD", "MULTIVIEW", "SPLITVIEW", "SNAPSTATS", "OSNAPSTATS",
    "REALTIME", "UIBUTTON", "UIBUTTONSCALE", "UICHARSPACE", "UIPADDING", "UISPACING", "UITRACKING",
    // The LISP library and the sun study.
    "LISPRUN", "LISPLOAD", "LISPUNLOAD", "SUNLOCATION", "SUNTIME", "SETNORTH", "SHADOW", "SHADOWS"};

std::string fixed2(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

void Commands::appLoadCommand(const std::vector<std::string>& typed) {
    using ov::appload::Kind;
    const ov::appload::ShxFontOperations shx = ov::linux_ui::shxFontOperations();
    const std::string word = typed.size() > 1 ? ov::upperAscii(typed[1]) : "SCAN";
    if (word == "SCAN") {
        // The folder as typed (quotes group a path with blanks), else the known CAD installations.
        const std::vector<std::filesystem::path> roots =
            typed.size() >= 3 ? std::vector<std::filesystem::path>{typed[2]} : ov::appload::autoCadRoots(shx);
        commandLineState.appLoadScan = ov::appload::inspect(roots, 10000, 4096, shx);
        const ov::appload::Scan& s = commandLineState.appLoadScan;
        host.statusText =
            "APPLOAD preview: SHX " + std::to_string(s.count(Kind::Shx)) + " fonts " +
            std::to_string(s.count(Kind::TrueType) + s.count(Kind::OpenType) + s.count(Kind::TrueTypeCollection)) +
            " LIN " + std::to_string(s.count(Kind::Lin)) + " LSP " + std::to_string(s.count(Kind::Lisp)) +
            " FAS/VLX unsupported " + std::to_string(s.count(Kind::CompiledLisp)) +
            (s.truncated ? " [INCOMPLETE]" : "") + " | APPLOAD IMPORT to approve";
    } else if (word == "IMPORT" && typed.size() == 2) {
        try {
            const std::filesystem::path root = ov::appload::userResourceRoot();
            const ov::appload::ImportResult r =
                ov::appload::importApproved(commandLineState.appLoadScan, root, root / "lisp_library", shx);
            // Imported scripts and fonts are usable at once, as at the next start.
            scanLispLibrary();
            host.sceneCacheValid = false;
            canvas.registerApprovedCadFonts();
            host.statusText = "APPLOAD: SHX " + std::to_string(r.shxFonts) + " fonts " + std::to_string(r.fonts) +
                              " LIN " + std::to_string(r.linetypes) + " LSP " + std::to_string(r.lispFiles) +
                              " rejected " + std::to_string(r.rejected) + "; LSP activation requires LISPLIB";
        } catch (const std::exception& e) {
            host.statusText = std::string("APPLOAD: ") + e.what();
        }
    } else {
        host.statusText = "APPLOAD [SCAN [directory] | IMPORT]";
    }
    host.commandText.clear();
    host.draw(false);
}

void Commands::shxScanCommand() {
    // The folder as typed (quotes group a path with blanks), else the font folders of CAD installations.
    const std::vector<std::string> typed = ov::CommandParser::split(host.commandText);
    host.commandText.clear();
    const std::vector<std::filesystem::path> roots =
        typed.size() >= 2 ? std::vector<std::filesystem::path>{typed[1]} : ov::shx::autoCadFontRoots();
    commandLineState.shxScan = ov::shx::scan(roots, 4096);
    host.statusText = "AutoCAD SHX: " + std::to_string(commandLineState.shxScan.candidates.size()) +
                      " verified font(s), " + std::to_string(commandLineState.shxScan.rejected) +
                      " rejected. SHXIMPORT to approve local copy.";
    host.draw(false);
}

void Commands::shxImportCommand() {
    host.commandText.clear();
    if (commandLineState.shxScan.candidates.empty()) {
        host.statusText = "SHXSCAN first; no eligible SHX fonts confirmed";
    } else {
        const ov::shx::ImportResult r = ov::shx::importApproved(commandLineState.shxScan, ov::shx::userCacheRoot());
        host.statusText = "SHX copied: " + std::to_string(r.imported) + " / reused: " + std::to_string(r.reused) +
                          " / rejected: " + std::to_string(r.rejected) +
                          (r.indexed ? " [OrvaDB indexed]" : " [catalog indexed]") +
                          (r.message.empty() ? "" : " | " + r.message);
    }
    host.draw(false);
}

bool Commands::spaceTypesBlank(const std::string& line) const {
    if (!host.runtime.activeCommand.empty()) return false;
    const std::vector<std::string> words = ov::CommandParser::split(ov::expandCommandAlias(line));
    if (words.empty()) return false;
    const std::string first = ov::upperAscii(words.front());
    return std::find(std::begin(kWordsWithArguments), std::end(kWordsWithArguments), first) !=
           std::end(kWordsWithArguments);
}

bool Commands::openExternal(const std::string& target) { return ov::linux_ui::openWithDesktop(target); }

void Commands::runRuntimeLine(const std::string& line) {
    const ov::CommandReply reply = runCommandMutation([this, &line] { return host.runtime.submit(line); });
    apply(reply);
}

// Steps 5 to 11: the resource import words, then the words of the version store (its part above), the LISP
// words with the command words of scripts, and the GUI shell commands.
bool Commands::submitOwnedWord(const std::string& upper) {
    const std::vector<std::string> tokens = ov::CommandParser::split(upper);
    const std::string first = tokens.empty() ? std::string() : tokens.front();
    // Resource import.
    if (first == "APPLOAD") {
        appLoadCommand(ov::CommandParser::split(host.commandText));
        return true;
    }
    if (upper == "SHXSCAN" || startsWith(upper, "SHXSCAN ")) {
        shxScanCommand();
        return true;
    }
    if (upper == "SHXIMPORT") {
        shxImportCommand();
        return true;
    }
    // Version store: its words are answered by its own part.
    if (host.versionStoreWord(host.commandText)) return true;
    // The LISP words and the command words of switched-on scripts.
    if (handleLispCommand(host.commandText)) {
        host.commandText.clear();
        host.draw(false);
        return true;
    }
    // GUI shell commands.
    if (const std::string line = host.commandText; handleParityShellCommand(line)) {
        // Some shell words only set the status line: the cleared line and the status show in this frame.
        host.commandText.clear();
        host.draw(false);
        return true;
    }
    return false;
}

// The GUI's own words, tried in order; true when the line was one of them.
bool Commands::submitGuiWord(const std::string& upper) {
    const std::vector<std::string> tokens = ov::CommandParser::split(upper);
    const std::string first = tokens.empty() ? std::string() : tokens.front();
    auto report = [this](std::string text) {
        host.commandText.clear();
        host.statusText = std::move(text);
        host.draw(false);
    };

    // View and drafting aids.
    if (upper == "ALLEY") {
        canvasState.viewCenter = ov::Vec2{0.0, 0.0};
        host.sceneCacheValid = false;
        report("ALLEY -> World Origin 0,0,0");
        return true;
    }
    if (upper == "ZOOMEXTENTS") {
        host.commandText.clear();
        canvas.zoomExtents();
        return true;
    }
    if (oneOf(upper, {"CTBCREATE", "CTBEDIT"})) {
        host.commandText.clear();
        host.openCtbEditor(upper == "CTBCREATE");
        return true;
    }
    if (canvas.rulerCommand(upper)) return true;
    if (oneOf(upper, {"SNAP", "SNAP ON", "SNAP OFF"})) {
        host.document.snapMaster = upper == "SNAP" ? !host.document.snapMaster : upper == "SNAP ON";
        canvas.invalidateSnapState();
        std::string error;
        std::string text = host.document.snapMaster ? "SNAP MASTER ON" : "SNAP MASTER OFF";
        if (!host.sessions.commitIfChanged(upper, &error)) text = "Revision journal error: " + error;
        report(std::move(text));
        return true;
    }
    if (oneOf(upper, {"GUMBALL", "GUMBALL ON", "GUMBALL OFF"})) {
        const bool on = upper == "GUMBALL" ? !canvasState.gumballOn : upper == "GUMBALL ON";
        if (!on) canvas.endGumballDrag(false);
        canvasState.gumballOn = on;
        report(canvasState.gumballOn ? "GUMBALL ON (integer move)" : "GUMBALL OFF");
        return true;
    }
    if (upper == "GUMBALLSTEP") {
        report("GUMBALLSTEP <positive integer mm>");
        return true;
    }
    if (startsWith(upper, "GUMBALLSTEP ")) {
        const std::string rest = upper.substr(12);
        char* end = nullptr;
        const double v = rest.empty() ? NAN : std::strtod(rest.c_str(), &end);
        if (rest.empty() || end != rest.c_str() + rest.size() || !std::isfinite(v) || v < 1.0 || v > 1000000.0 ||
            v != std::floor(v)) {
            report("GUMBALLSTEP requires positive integer <= 1000000");
        } else {
            canvasState.gumballStep = static_cast<std::int32_t>(v);
            report("GUMBALL step: " + std::to_string(canvasState.gumballStep) + " mm");
        }
        return true;
    }

    // Display, theme and window.
    if (upper == "UISTATUS") {
        const ov::ui_common::DisplayUiSettings& s = paintState.displaySettings;
        report("UI size " + fixed2(s.uiSize) + " | button " + fixed2(s.buttonScale) + " | spacing " +
               fixed2(s.uiSpacing) + " | font " + fixed2(s.fontSize) + " | tracking " + fixed2(s.textTracking) +
               " DIP");
        return true;
    }
    if (upper == "UIRESET") {
        ov::ui_common::DisplayUiSettings s;
        s.resolutionWidth = std::clamp(host.screenWidth, 0, 65536);
        s.resolutionHeight = std::clamp(host.screenHeight, 0, 65536);
        paintState.displaySettings = s;
        std::string error;
        const bool saved = ov::linux_ui::saveUiSettings(paintState.displaySettings, &error);
        host.rebuildLayout();
        painter.reloadFonts();
        report(saved ? "UI metrics reset (native DPI)" : "UIRESET failed: " + error);
        return true;
    }
    if (upper == "UIFONT") {
        report("UI font: " + paintState.uiFontFamily +
               (paintState.uiFontIsHalden ? " [Halden Gothic]" : " [Fontconfig fallback]"));
        return true;
    }
    {
        using ov::ui_common::ThemeMode;
        std::optional<ThemeMode> theme;
        if (upper == "DARKMODE" || upper == "THEME DARK")
            theme = ThemeMode::Dark;
        else if (upper == "LIGHTMODE" || upper == "THEME LIGHT")
            theme = ThemeMode::Light;
        else if (upper == "THEME LAVENDER" || upper == "THEME LILAC")
            theme = ThemeMode::Lavender;
        else if (upper == "THEME CORAL")
            theme = ThemeMode::Coral;
        else if (upper == "THEME" || upper == "MODE")
            theme = ov::ui_common::nextThemeInPickerOrder(paintState.themeMode);
        if (theme) {
            // setTheme reports and repaints a change; choosing the current theme changes nothing to report.
            host.commandText.clear();
            const bool same = *theme == paintState.themeMode;
            painter.setTheme(*theme);
            if (same) host.draw(true);
            return true;
        }
    }
    if (oneOf(upper, {"NEW", "CLOSE", "CLOSETAB", "NEXTTAB", "PREVTAB", "OPEN", "SAVEAS"})) {
        using ov::linux_ui::PendingFileAction;
        host.commandText.clear();
        if (upper == "NEW")
            flows.newDocumentTab();
        else if (upper == "CLOSE" || upper == "CLOSETAB")
            flows.closeTabFromStrip(host.activeTabId());
        else if (host.sessions.tabs.records.size() < 2 && (upper == "NEXTTAB" || upper == "PREVTAB"))
            host.draw(true);  // one tab: nothing to cycle to, only the command line clears
        else if (upper == "NEXTTAB" || upper == "PREVTAB")
            flows.cycleTab(upper == "NEXTTAB" ? +1 : -1);
        else
            flows.requestFileAction(upper == "OPEN" ? PendingFileAction::Open : PendingFileAction::SaveAs);
        return true;
    }
    if (upper == "RECENT") {
        host.commandText.clear();
        host.invokePanel("RECENT");
        return true;
    }
    if (!first.empty() && host.runtime.inputRole() == 0) {
        const std::string canonical = ov::CommandParser::canonicalCommand(first);
        if (canonical == "IMPORTDWG" || canonical == "EXPORTDWG") {
            const auto action = canonical == "IMPORTDWG" ? ov::linux_ui::PendingFileAction::DwgImport
                                                         : ov::linux_ui::PendingFileAction::DwgExport;
            const std::vector<std::string> words = ov::CommandParser::split(host.commandText);
            if (words.size() == 1) {
                flows.requestFileAction(action);
            } else if (words.size() == 2) {
                host.commandText.clear();
                flows.acceptFileSelection(action, words[1]);
            } else {
                host.commandText.clear();
                host.statusText = "Usage: IMPORTDWG/EXPORTDWG \"file path\"";
                host.draw(false);
            }
            return true;
        }
    }
    if (upper == "ABOUT") {
        openExternal(kProductPage);
        report(
            "Orvaline Vantrelix 1.5.46r Linux Native by Orvaline: native .ovbin drawing processing with a DWG/DXF/XREF "
            "workflow; development notes in docs/legal/DEVELOPMENT_STORY_KO.md");
        return true;
    }
    if (const ov::ui_common::LegalDocument* doc = ov::ui_common::legalDocument(upper)) {
        openExternal(std::string(doc->defaultPage));
        report("Opening official Orvaline legal document");
        return true;
    }

    // The keymap words, then the print setup words (PRINT and PLOT are the print flow's shell words).
    if (keymapCommand(upper)) return true;
    return host.printSetupWord(host.commandText);
}

void Commands::submitInput() {
    // 1. An open layer rename takes the line first.
    if (host.commitLayerRenameIfOpen()) return;
    // 2. A file action waiting for a typed path takes the whole line as the path.
    if (flowsState.pendingFileAction != 0) {
        const auto action = static_cast<ov::linux_ui::PendingFileAction>(flowsState.pendingFileAction);
        flowsState.pendingFileAction = 0;
        const std::string path = host.commandText;
        host.commandText.clear();
        // A typed path is checked as a chosen one: its type, and the question before a file is replaced.
        if (!path.empty()) return flows.acceptFileSelection(action, path);
        host.statusText = "File path is required; action cancelled";
        host.draw(false);
        return;
    }
    // 3. Alias expansion while no command runs; a single word that scripts define (in collision or owned)
    // stays as typed, so that it reaches the LISP command handling unchanged.
    const bool active = !host.runtime.activeCommand.empty();
    if (!active) {
        const std::vector<std::string> typed = ov::CommandParser::split(host.commandText);
        const ov::lisp_conflicts::Policy& policy = commandLineState.lispConflicts;
        const bool scriptWord = typed.size() == 1 && (policy.conflict(ov::upperAscii(typed.front())) ||
                                                      policy.preferredScript(ov::upperAscii(typed.front())));
        if (!scriptWord) host.commandText = ov::expandCommandAlias(host.commandText);
    }
    // 4. A running command takes the line as its input.
    if (active) {
        const std::string line = host.commandText;
        host.commandText.clear();
        runRuntimeLine(line);
        return;
    }
    const std::string upper = ov::upperAscii(host.commandText);
    // 5-11.
    if (submitOwnedWord(upper)) return;
    // 12.
    if (upper == "REFRESH" || upper == "REGEN") {
        host.commandText.clear();
        host.refreshDerivedState();
        return;
    }
    // 13. The empty line repeats the last command.
    if (host.commandText.empty()) {
        runRuntimeLine(std::string());
        return;
    }
    // 14.
    if (submitGuiWord(upper)) return;
    // 15. Sun-study command lines.
    const std::vector<std::string> tokens = ov::CommandParser::split(upper);
    if (!tokens.empty() && ov::solar::isCommand(tokens.front())) {
        const std::string line = host.commandText;
        host.commandText.clear();
        solarCommand(line);
        return;
    }
    // 16. A new command of the runtime.
    const ov::CommandReply reply = runCommandMutation([this] { return host.runtime.submit(host.commandText); });
    host.commandText.clear();
    apply(reply);
}

void Commands::solarCommand(const std::string& line) {
    const ov::CommandReply reply = host.runtime.submit(line);
    host.statusText = reply.message;
    // The shadows on the canvas follow every accepted change while the 2.5D view is on.
    if (reply.ok && (host.runtime.solarMode || startsWith(ov::upperAscii(line), "SOLAR") ||
                     startsWith(ov::upperAscii(line), "SHADOW")))
        host.sceneCacheValid = false;
    host.draw(host.sceneCacheValid);
}

void Commands::apply(const ov::CommandReply& reply) {
    // 1. Entering and leaving block editing move the view; the edited XREF's source tab opens with the tabs.
    if (reply.ok && reply.changed) {
        const std::string& last = host.runtime.lastStartedCommand;
        if (last == "BLOCKEDIT") {
            canvasState.blockEditViews.push_back(CanvasState::SavedView{canvasState.viewCenter, canvasState.zoom});
            canvas.invalidateSnapState();
            const ov::BlockEditIsolationView view = ov::makeBlockEditIsolationView(host.document);
            const ov::Aabb2& box = view.worldBounds;
            if (view.instanceId != 0 && box.minX <= box.maxX && box.minY <= box.maxY) {
                const ov::ViewFit fit = ov::fitView(box, host.layout().canvas.width, host.layout().canvas.height, 0.78);
                if (fit.ok) {
                    canvasState.viewCenter = fit.center;
                    if (fit.scale > 0.0) canvasState.zoom = fit.scale;
                }
            }
            host.sceneCacheValid = false;
        } else if (last == "BCLOSE") {
            canvas.invalidateSnapState();
            if (!canvasState.blockEditViews.empty()) {
                canvasState.viewCenter = canvasState.blockEditViews.back().center;
                if (canvasState.blockEditViews.back().scale > 0.0)
                    canvasState.zoom = canvasState.blockEditViews.back().scale;
                canvasState.blockEditViews.pop_back();
            }
            host.sceneCacheValid = false;
        }
        // The source tab says itself what became of the request.
        if (last == "XREFEDIT" && host.document.pendingXrefSource != 0) {
            const std::uint64_t insert = host.document.pendingXrefSource;
            host.document.pendingXrefSource = 0;
            return flows.openXrefSourceTab(insert);
        }
    }
    // 2. The status line.
    host.statusText = !reply.message.empty() ? reply.message : (reply.ok ? "OK" : "Failed");
    // 3. The host work the reply asks for.
    const int action = static_cast<int>(reply.action);
    const std::string command =
        host.runtime.lastStartedCommand.empty() ? "Command action" : host.runtime.lastStartedCommand;
    if (action == 10) {
        // The plot action opens the print flow.
        host.plotWord("PLOT", {}, {});
        return;
    }
    if (action == 1) return host.openAreaCsvPopup();
    // The file dialog each file action of a reply asks for (0: none).
    static constexpr int kReplyFileActions[18] = {0, 0, 12, 15, 6, 7, 8, 9, 10, 11, 0, 16, 19, 20, 5, 3, 4, 21};
    if (action >= 1 && action <= 17 && kReplyFileActions[action] != 0)
        return flows.requestFileAction(static_cast<ov::linux_ui::PendingFileAction>(kReplyFileActions[action]));
    if (action >= 2 && action <= 17) {
        host.statusText = command + " is not available in this build.";
        host.draw(false);
        return;
    }
    if (action == 18) {
        captureRevisionCloud(reply.extra);
    } else if (action == 19) {
        openReviewArchive();
    } else if (action == 20) {
        std::vector<std::string> lines;
        std::string_view text = reply.extra;
        for (;;) {
            const std::size_t feed = text.find('\n');
            lines.emplace_back(text.substr(0, feed));
            if (feed == std::string_view::npos) break;
            text.remove_prefix(feed + 1);
        }
        host.showReport(std::move(lines), startsWith(reply.message, "BLOCKTREE"));
        if (startsWith(reply.message, "PATLIST"))
            host.statusText = "PATLIST · wheel to browse patterns";
        else if (startsWith(reply.message, "HATCHINFO"))
            host.statusText = "HATCHINFO · wheel to inspect selected hatches";
        else if (startsWith(reply.message, "CMDSTATS:"))
            host.statusText = "CMDSTATS · local timing samples / wheel to browse";
        else
            host.statusText = "BLOCKTREE / BT · wheel to browse hierarchy";
    }
    // 4. The layer panel rebuilds its rows here once it is part of the window.
    host.draw(false);
}

void Commands::cancelStep() { host.commandText.clear(); }

void Commands::transitionStep() {
    commandLineState.commandLineClicked = false;
    cancelStep();
}
