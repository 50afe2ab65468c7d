// The document tabs: a new empty drawing, switching and cycling, closing with the question about unsaved
// changes, and the view a tab brings back when it comes to the front.

#include <algorithm>
#include <cmath>
#include <string>

#include "app/flows/flows.h"

using ov::app::Flows;

namespace {

// The view a tab starts with and the one assumed when the session hands back none.
constexpr ov::DocumentTabViewState kFreshView{1.0, ov::Vec2{0.0, 0.0}, false};

}  // namespace

// Opens an empty drawing in a tab of its own. The session takes both the view now on the canvas
// and the fresh one, so the call has to come before restoreTabView replaces the current view.
void Flows::newDocumentTab() {
    host.prepareDocumentTransition();
    std::string error;
    const std::uint64_t id =
        host.sessions.open(ov::Document{}, L"Untitled", {}, canvas.currentView(), kFreshView, "New drawing", &error);
    // Id 0 means the open failed. Title, path and view are still those of the current tab, because
    // they change only below this check.
    if (id == 0) {
        host.statusText = "NEW failed: " + error;
        host.draw(false);
        return;
    }
    // Titles follow the tab ids, not a count of untitled tabs.
    flowsState.tabTitles[id] = "Untitled " + std::to_string(id);
    // A new drawing has no file. No tabSavePaths entry is made either, so switching back here
    // later gives an empty path again.
    setActiveDocumentPath({});
    restoreTabView(kFreshView);
    host.statusText = "New drawing tab";
    host.draw(false);
}

void Flows::switchToTab(std::uint64_t id) {
    // Without this return, picking the tab already in front would cancel its command and clear its
    // selection through restoreTabView.
    if (id == host.activeTabId()) return;
    host.prepareDocumentTransition();
    ov::DocumentTabViewState view = kFreshView;
    std::string error;
    if (!host.sessions.switchTo(id, canvas.currentView(), &view, &error)) {
        host.statusText = "Tab switch failed: " + error;
        host.draw(false);
        return;
    }
    const auto saved = flowsState.tabSavePaths.find(id);
    // A tab without a saved path must set an empty one, or the path of the tab just left would
    // stay active.
    setActiveDocumentPath(saved != flowsState.tabSavePaths.end() ? saved->second : std::filesystem::path());
    restoreTabView(view);
    const auto title = flowsState.tabTitles.find(id);
    host.statusText = "Active tab: " + (title != flowsState.tabTitles.end() ? title->second : std::string());
    host.draw(false);
}

void Flows::cycleTab(int step) {
    const std::vector<ov::DocumentTabRecord>& records = host.sessions.tabs.records;
    const long long count = static_cast<long long>(records.size());
    if (count < 2) return;
    const std::uint64_t active = host.activeTabId();
    // If no record matches the active id, counting starts from the first tab.
    long long i = 0;
    for (long long k = 0; k < count; ++k)
        if (records[static_cast<std::size_t>(k)].id == active) i = k;
    // In C++ the remainder keeps the sign of the dividend, hence the second addition. With 3 tabs,
    // i = 0 and step = -1 give 2, the last tab; step = -5 gives -2, then 1.
    const long long next = ((count + i + step) % count + count) % count;
    switchToTab(records[static_cast<std::size_t>(next)].id);
}

void Flows::closeTabFromStrip(std::uint64_t id) {
    if (flowsState.cadImportActive) {
        host.statusText = "Finish the active import before closing a drawing";
        host.draw(false);
        return;
    }
    // Runs before the record is fetched, so modified() reflects whatever the transition did to the
    // document.
    if (id != 0 && id == host.activeTabId()) host.prepareDocumentTransition();
    const ov::DocumentTabRecord* record = host.sessions.tabs.record(id);
    if (!record) return;
    if (!record->modified()) return closeTabNow(id);
    // Only the question is opened here; the tab stays until it is answered.
    flowsState.quitPromptTab = id;
    flowsState.quitPromptOpen = true;
    host.draw(false);
}

void Flows::titleTab(std::uint64_t id, const std::string& title) { flowsState.tabTitles[id] = title; }

std::string Flows::activeTabTitle() const {
    const auto title = flowsState.tabTitles.find(host.activeTabId());
    return title != flowsState.tabTitles.end() ? title->second : std::string("Untitled");
}

// The per-tab entries go only after the session has closed the tab, so a refused close keeps
// title, path and bindings. The next id is dropped; closeTabNow asks for the active tab instead.
bool Flows::closeSessionTab(std::uint64_t id, ov::DocumentTabViewState& view, std::string& error) {
    std::uint64_t next = 0;
    if (!host.sessions.close(id, canvas.currentView(), &view, &next, &error)) return false;
    flowsState.tabTitles.erase(id);
    flowsState.tabSavePaths.erase(id);
    flowsState.tabFlowLinks.erase(id);
    flowsState.xrefTabs.erase(id);
    return true;
}

bool Flows::dropBackgroundTab(std::uint64_t id) {
    // The active tab is refused because this route restores neither path nor view for a successor.
    if (id == 0 || id == host.activeTabId() || !host.sessions.tabs.record(id)) return false;
    ov::DocumentTabViewState view = kFreshView;
    std::string error;
    return closeSessionTab(id, view, error);
}

void Flows::closeTabNow(std::uint64_t id) {
    if (!host.sessions.tabs.record(id)) return;
    // One tab always stays: the last one gives way to a new empty drawing.
    if (host.sessions.tabs.records.size() == 1) {
        newDocumentTab();
        // Still one tab means the replacement failed to open; the old drawing stays, with the
        // failure on the status line.
        if (host.sessions.tabs.records.size() == 1) return;
    }
    // Read after the replacement may have opened, since that can change which tab is active.
    const bool wasActive = id == host.activeTabId();
    if (wasActive) host.prepareDocumentTransition();
    ov::DocumentTabViewState view = kFreshView;
    std::string error;
    if (!closeSessionTab(id, view, error)) {
        host.statusText = "CLOSE failed: " + error;
        host.draw(false);
        return;
    }
    if (wasActive) {
        // After the close, the active id names the tab that came forward, not the closed one.
        const auto saved = flowsState.tabSavePaths.find(host.activeTabId());
        setActiveDocumentPath(saved != flowsState.tabSavePaths.end() ? saved->second : std::filesystem::path());
        restoreTabView(view);
    }
    host.statusText = "Tab closed";
    host.draw(false);
}

void Flows::completePendingTabClose(bool saved) {
    if (flowsState.pendingCloseTabId == 0) return;
    const std::uint64_t tab = flowsState.pendingCloseTabId;
    const std::uint64_t back = flowsState.returnTabId;
    // Cleared before any closing, so a repeated call stops at the check above.
    flowsState.pendingCloseTabId = flowsState.returnTabId = 0;
    const ov::DocumentTabRecord* record = host.sessions.tabs.record(tab);
    // A reported save is not enough: the record must also show no remaining changes.
    if (record && saved && !record->modified()) {
        closeTabNow(tab);
        if (back != tab && host.sessions.tabs.record(back)) switchToTab(back);
        return;
    }
    host.statusText = "Close cancelled: drawing was not saved";
    host.draw(false);
}

// Call this once the session has changed documents, since the selection cleared is that of
// host.document. It does not draw.
void Flows::restoreTabView(const ov::DocumentTabViewState& view) {
    // 1-2. One view again, both panes forgotten, and the tab's own view.
    canvas.showTabView(view);
    // 3. The cached scene shows the tab before.
    host.sceneCacheValid = false;
    // 4-5. Nothing of the tab before carries over: its command, snaps, gestures, block-edit views, selection.
    host.runtime.cancel();
    canvas.invalidateSnapState();
    canvas.cancelPointerGestures();
    canvas.forgetBlockEditViews();
    host.document.clearSelection();
    // 6.
    links.rebuildLayerHits();
}
