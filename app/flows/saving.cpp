// Saving the drawing in front to its native file (or publishing the source drawing of an XREF), and the quit
// chain that saves every changed drawing before the window closes.

#include <string>
#include <vector>

#include "app/flows/flows.h"
#include "core/document/binary_format.h"

using ov::app::Flows;
using ov::linux_ui::PendingFileAction;

namespace {

bool nativePath(const std::filesystem::path& path) {
    return !path.empty() && ov::linux_ui::lowerFileExtension(path) == ".ovbin";
}

}  // namespace

std::size_t Flows::unsavedTabCount() const {
    std::size_t n = 0;
    for (const ov::DocumentTabRecord& record : host.sessions.tabs.records)
        if (record.modified()) ++n;
    return n;
}

void Flows::save() {
    // A tab on the source drawing of an XREF writes that file in its own format and refreshes its hosts.
    if (flowsState.xrefTabs.contains(host.activeTabId())) {
        std::string error;
        const bool ok = runBusyOperation("Publishing XREF source...", error,
                                         [this](std::string* message) { return publishXrefTab(message); });
        host.statusText = ok ? "XREF source saved; linked hosts refreshed" : "XREF SAVE failed: " + error;
        if (flowsState.pendingCloseTabId != 0) return completePendingTabClose(ok);
        host.draw(false);
        return;
    }
    if (!nativePath(activeDocumentPath())) return requestFileAction(PendingFileAction::SaveAs);
    const std::filesystem::path path = activeDocumentPath();
    std::string error;
    const bool ok = runBusyOperation("Saving drawing...", error, [this, &path](std::string* message) {
        return ov::BinaryFormat::save(host.document, path, message);
    });
    if (ok) {
        const std::uint64_t tab = host.activeTabId();
        const std::string name = path.filename().string();
        flowsState.tabSavePaths[tab] = path;
        host.sessions.markSaved(path, ov::DocumentSessionController::titleForPath(path, L""));
        rememberRecent(tab, name, path);
        host.statusText = "Saved: " + path.string();
    } else {
        host.statusText = "Save failed: " + error;
    }
    if (flowsState.pendingCloseTabId != 0) return completePendingTabClose(ok);
    host.draw(false);
}

void Flows::continueQuitSaving() {
    if (!flowsState.quitSavePending) return;
    std::vector<std::uint64_t> changed;
    for (const ov::DocumentTabRecord& record : host.sessions.tabs.records)
        if (record.modified()) changed.push_back(record.id);
    auto stop = [this](const char* message) {
        flowsState.quitSavePending = false;
        host.statusText = message;
        host.draw(false);
    };
    for (const std::uint64_t tab : changed) {
        const ov::DocumentTabRecord* record = host.sessions.tabs.record(tab);
        if (!record || !record->modified()) continue;
        if (tab != host.activeTabId()) switchToTab(tab);
        if (tab != host.activeTabId()) return stop("Exit cancelled: could not switch drawing");
        if (!flowsState.xrefTabs.contains(tab) && !nativePath(activeDocumentPath())) {
            // A drawing without a native file asks for one; the save-as carries the chain on.
            return requestFileAction(PendingFileAction::SaveAs);
        }
        save();
        const ov::DocumentTabRecord* after = host.sessions.tabs.record(host.activeTabId());
        if (after && after->modified()) return stop("Exit cancelled: save failed");
    }
    flowsState.quitSavePending = false;
    requestQuit();
}
