// File actions once a path is chosen: the checks of the chosen path, the question before an existing file is
// replaced, and the actions themselves (opening a drawing, saving it under a new name) with the flows that
// wait for a save as: a tab's close and the quit chain.

#include <system_error>

#include "app/flows/flows.h"
#include "export/plot/drawing_save.h"

using ov::app::Flows;
using ov::linux_ui::PendingFileAction;

namespace fs = std::filesystem;

namespace {

// The type of the path with links followed: not_found when it does not exist, none when it cannot be asked.
fs::file_type typeOf(const fs::path& path) {
    std::error_code ec;
    return fs::status(path, ec).type();
}

}  // namespace

void Flows::requestFileAction(PendingFileAction action) {
    host.commandText.clear();
    flowsState.pendingFileAction = 0;
    // No system file chooser in this build: the built-in browser asks, beside the drawing in front (the
    // working folder for a drawing without a file).
    openFileBrowser(action, host.activeDocumentPath.parent_path());
    host.statusText = "System file dialog unavailable (no system file chooser in this build); built-in browser active";
    host.draw(false);
}

void Flows::acceptFileSelection(PendingFileAction action, const fs::path& chosen) {
    ov::linux_ui::NativeFileBrowser& browser = flowsState.fileBrowser;
    auto refuse = [this, &browser](const char* message) {
        host.statusText = message;
        // The open browser stays, showing why.
        if (browser.active) browser.message = message;
        host.draw(false);
    };
    // 1. Nothing chosen: a close that waited for this path ends; a waiting quit stays for the next choice.
    if (chosen.empty()) {
        flowsState.pendingCloseTabId = flowsState.returnTabId = 0;
        return refuse("No file selected");
    }
    // 2. A folder: the open browser enters it.
    if (typeOf(chosen) == fs::file_type::directory) {
        if (!browser.active) return refuse("Choose a file, not a directory");
        browser.navigate(chosen);
        browser.typedName.clear();
        host.draw(false);
        return;
    }
    const bool output = ov::linux_ui::isOutputAction(action);
    const bool listed = ov::linux_ui::fileVisible(action, chosen);
    const bool hasExtension = !ov::linux_ui::lowerFileExtension(chosen).empty();
    // 3. A file to read must be there.
    if (listed && !output && typeOf(chosen) != fs::file_type::regular)
        return refuse("Selected file does not exist or cannot be accessed");
    // 4. A type the action does not take; an output name without an extension gets the action's own.
    if (!listed && (hasExtension || !output)) return refuse("Unsupported file type for this command");
    fs::path path = chosen;
    if (!hasExtension) path += std::string(ov::linux_ui::defaultFileExtension(action));
    // 6. Whatever stands at an output's name is replaced only when the user says so.
    if (output) {
        const fs::file_type type = typeOf(path);
        if (type != fs::file_type::not_found && type != fs::file_type::none) {
            browser.close();
            flowsState.overwriteAction = action;
            flowsState.overwritePath = path;
            flowsState.overwritePromptShown = true;
            flowsState.overwritePromptDrawn = false;
            host.draw(false);
            return;
        }
    }
    // 7.
    browser.close();
    handleFileAction(action, path);
}

void Flows::resolveOverwrite(bool replace) {
    const PendingFileAction action = flowsState.overwriteAction;
    const fs::path path = flowsState.overwritePath;
    flowsState.overwritePromptShown = false;
    flowsState.overwritePromptDrawn = false;
    flowsState.overwritePromptRect = Rect{};
    flowsState.overwriteButtons = {};
    flowsState.overwriteAction = PendingFileAction::NoAction;
    flowsState.overwritePath.clear();
    if (replace) return handleFileAction(action, path);
    // A close or a quit that waited for this save ends with it.
    flowsState.pendingCloseTabId = flowsState.returnTabId = 0;
    flowsState.quitSavePending = false;
    host.statusText = "File replacement cancelled";
    host.draw(false);
}

void Flows::handleFileAction(PendingFileAction action, fs::path path) {
    switch (action) {
        case PendingFileAction::Open: return openDocumentPath(path);
        case PendingFileAction::SaveAs: return saveAs(std::move(path));
        default: break;
    }
    const std::string_view hint = ov::linux_ui::fileActionHint(action);
    // The imports, exports and plot files join with their file actions.
    host.statusText =
        hint.empty() ? std::string("File action failed: ") : std::string(hint) + " is not available in this build.";
    host.draw(false);
}

void Flows::saveAs(fs::path target) {
    // 1-2. The name decides the writer.
    if (ov::linux_ui::lowerFileExtension(target).empty()) target += ".ovbin";
    const ov::drawing_save::Format format = ov::drawing_save::formatFor(target);
    if (format == ov::drawing_save::Format::Unsupported) {
        // A waiting quit stays: a later save as may still carry it on.
        flowsState.pendingCloseTabId = flowsState.returnTabId = 0;
        host.statusText = "SAVEAS accepts .ovbin, .dxf, .dwg";
        host.draw(false);
        return;
    }
    // 3.
    std::string error;
    const bool ok = runBusyOperation("Saving CAD format...", error, [this, &target](std::string* message) {
        return ov::drawing_save::write(host.document, target, message);
    });
    const bool native = ok && format == ov::drawing_save::Format::Native;
    if (native) {
        // 5. The drawing lives in its new file now. Its review captures move with it once the review archive
        // is part of the window.
        const std::uint64_t tab = host.activeTabId();
        const std::string name = target.filename().string();
        host.activeDocumentPath = target;
        flowsState.tabSavePaths[tab] = target;
        host.sessions.markSaved(target, ov::DocumentSessionController::titleForPath(target, L""));
        flowsState.tabTitles[tab] = name;
        rememberRecent(tab, name, target);
        host.statusText = "Saved " + target.string();
    } else if (ok) {
        // 4. An interchange copy: the drawing keeps its own file, title and unsaved mark.
        host.statusText =
            "CAD interchange exported: " + target.string() + " | Keep .ovbin for native blocks/XREF/revisions";
    } else {
        host.statusText = "SAVEAS failed: " + error;
    }
    // 7. The one flow that waited for this save hears how it went.
    if (flowsState.pendingCloseTabId != 0) return completePendingTabClose(native);
    if (flowsState.quitSavePending) {
        if (native) return continueQuitSaving();
        flowsState.quitSavePending = false;
        host.statusText = "Exit cancelled: save each drawing as native .ovbin";
    }
    host.draw(false);
}
