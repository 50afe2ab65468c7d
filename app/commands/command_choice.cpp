// What a click on a control or a chosen command identifier runs: the window's own actions, else the command
// entered in the command line as if typed.

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "app/commands/command_alias_expansion.h"
#include "app/commands/command_index.h"
#include "app/commands/commands.h"
#include "core/commands/command_parser.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Commands;

namespace {

// The page where users report problems: ORVALINE_REPORT_URL when set (a site of one's own), else the product's.
std::string problemReportPage() {
    const char* url = std::getenv("ORVALINE_REPORT_URL");
    return url && *url ? std::string(url) : std::string("https://www.orvaline.com/support/report");
}

}  // namespace

void Commands::invoke(const std::string& rawId) {
    const std::string id = ov::expandCommandAlias(rawId);
    // The LISP words and the command words of switched-on scripts, as typed.
    if (handleLispCommand(id)) return host.draw(false);
    auto show = [this](std::string message, bool reuse) {
        host.statusText = std::move(message);
        host.draw(reuse && host.sceneCacheValid);
    };
    auto commit = [this](const char* label) {
        std::string error;
        if (!host.sessions.commitIfChanged(label, &error)) host.statusText = "Revision journal error: " + error;
    };
    if (id == "$RFA_IMPORT_PLANNED" || id == "$RFA_EXPORT_PLANNED")
        return show("Revit Family (.rfa/.rvt) import/export: planned, not implemented. No file conversion performed.",
                    true);
    if (handleParityShellCommand(id)) return;
    if (id == "CTBCREATE" || id == "CTBEDIT") return host.openCtbEditor(id == "CTBCREATE");
    using ov::linux_ui::PendingFileAction;
    if (id == "NEW") return flows.newDocumentTab();
    if (id == "CLOSE") return flows.closeTabFromStrip(host.activeTabId());
    if (id == "OPEN") return flows.requestFileAction(PendingFileAction::Open);
    if (id == "SAVEAS") return flows.requestFileAction(PendingFileAction::SaveAs);
    if (id == "IMPORTDWG") return flows.requestFileAction(PendingFileAction::DwgImport);
    if (id == "EXPORTDWG") return flows.requestFileAction(PendingFileAction::DwgExport);
    if (id == "$PLOTSCALE" || id == "$PLOTBOUNDARY") return chooseCommandEntry(id.substr(1));
    if (id == "$MULTIVIEW") {
        using ov::ui_common::MultiViewMode;
        return canvas.changeSplitMode(canvasState.splitMode != MultiViewMode::Single ? MultiViewMode::Single
                                                                                     : canvasState.rememberedSplitMode);
    }
    if (id == "$FILELOCATION") {
        if (host.activeDocumentPath.empty()) return show("Save the drawing before opening its folder", true);
        const std::filesystem::path folder = host.activeDocumentPath.parent_path();
        return show(openExternal(folder.empty() ? std::string(".") : folder.string()) ? "Opening saved drawing folder"
                                                                                      : "Could not launch file manager",
                    true);
    }
    if (id == "GUMBALL" || id == "GUMBALLSTEP" || id == "UISTATUS" || id == "UIRESET") {
        host.commandText = id;
        return submitInput();
    }
    if (host.invokePanel(id)) return;
    if (id == "$REPORT")
        return show(
            openExternal(problemReportPage()) ? "Opened Orvaline report page" : "Could not open Orvaline report page",
            true);
    if (id == "$REFRESH") return host.refreshDerivedState();
    if (id == "$SELECT") return canvas.enterSelectMode();
    if (id == "$TOPVIEW") {
        host.interaction.setWorkingPlane(ov::WorkingPlaneState{});
        host.statusText = "Top view / world plane";
        commit("TOPVIEW");
        host.sceneCacheValid = false;
        return host.draw(false);
    }
    if (id == "$RULER") {
        canvasState.rulerGuides.setEnabled(!canvasState.rulerGuides.enabled);
        host.rebuildLayout();
        host.sceneCacheValid = false;
        return show(canvasState.rulerGuides.enabled ? "RULER ON (F1) / drag from top or right ruler" : "RULER OFF (F1)",
                    false);
    }
    if (id == "$SNAP" || id == "$OSNAP" || id == "$ORTHO") {
        if (id == "$SNAP") {
            host.interaction.toggleSnapMaster();
            host.statusText = host.document.snapMaster ? "SNAP MASTER ON" : "SNAP MASTER OFF";
        } else if (id == "$OSNAP") {
            host.interaction.toggleObjectSnap();
        } else {
            host.interaction.toggleOrtho();
        }
        commit(id.c_str() + 1);
        canvas.invalidateSnapState();
        return host.draw(false);
    }
    if (id == "$THEME") return painter.setTheme(ov::ui_common::nextThemeInPickerOrder(paintState.themeMode));
    chooseCommandEntry(id);
}

void Commands::chooseCommandEntry(const std::string& command) {
    if (!host.runtime.activeCommand.empty() || host.runtime.inputRole() != 0 || flowsState.pendingFileAction != 0) {
        host.statusText = "Finish or cancel the current input before choosing another command";
        host.draw(true);
        return;
    }
    const std::vector<std::string> known = ov::ui_common::compiledIndexedCommands();
    if (command.empty() || command.find_first_of(" \t\n\r") != std::string::npos ||
        std::find(known.begin(), known.end(), ov::CommandParser::canonicalCommand(command)) == known.end()) {
        host.statusText = "This command is unavailable";
        host.draw(true);
        return;
    }
    commandLineState.lastChosenCommand = command;
    host.commandText = command;
    if (host.display && host.window) XSetInputFocus(host.display, host.window, RevertToParent, CurrentTime);
    submitInput();
}
