// The feeds' results taken into the panels: the update check and the notice feed, each once its task ended.

#include <chrono>

#include "app/kit/task_harvest.h"
#include "app/panels/panels.h"

using ov::app::Panels;

// Handles each feed in one of two ways per call: while inFlight is set it asks whether the task
// has ended, otherwise it starts a new fetch if nextRefresh has passed. A harvested feed is
// therefore fetched again at the next call at the earliest.
void Panels::harvestFeeds(const ov::ui_common::updates::Transport& updateTransport,
                          const ov::ui_common::live_notice::Transport& noticeTransport) {
    using ov::linux_ui::Harvest;
    namespace updates = ov::ui_common::updates;
    namespace live_notice = ov::ui_common::live_notice;

    // A task that ended in an exception (no memory, say) counts as a failed fetch instead of ending the loop.
    const auto now = std::chrono::steady_clock::now();
    if (panelsState.updateCheck.inFlight) {
        updates::TransportResult result;
        std::string error;
        const Harvest h = ov::linux_ui::harvestFinished(panelsState.updateCheck.pending, &result, &error);
        if (h != Harvest::Running) {
            // Must be cleared on failure too, since refresh() returns at once while it is set and
            // the feed would stop for good.
            panelsState.updateCheck.inFlight = false;
            updates::Release release;
            if (h == Harvest::Value && result.ok && updates::parse(result.body, release)) {
                const bool newer = release.version > panelsState.updateCheck.current;
                // Compared before the fields below are overwritten, as it needs the previous
                // answer. With 1.5.3 running, a first 1.6.0 announces, the same 1.6.0 six hours
                // later does not, and 1.6.1 announces again.
                if (newer &&
                    (!panelsState.updateCheck.available || panelsState.updateCheck.latestText != release.versionText))
                    panelsState.updateCheck.announce = true;
                panelsState.updateCheck.latest = release.version;
                panelsState.updateCheck.latestText = release.versionText;
                panelsState.updateCheck.notes = release.notes;
                panelsState.updateCheck.sha256 = release.sha256;
                panelsState.updateCheck.available = newer;
                panelsState.updateCheck.status = "Checked";
            } else {
                // Only the status changes here: available and latestText keep the last good
                // answer, so an update already found stays on show.
                panelsState.updateCheck.status = "Update server unavailable or invalid response";
            }
            if (panelsState.updateCheck.available) {
                // Repeated after every finished check, which is harmless: setSystemNotice ignores
                // a notice with unchanged text and priority, so it does not become unread again.
                panelsState.noticeFeed.setSystemNotice(
                    "update-ready", "Orvaline update available",
                    "Version " + panelsState.updateCheck.latestText +
                        " is available. Check the official website before installing. No "
                        "automatic download occurs.",
                    live_notice::Priority::Important);
                if (panelsState.updateCheck.announce) {
                    panelsState.noticePopupOpen = true;
                    panelsState.updateCheck.announce = false;
                }
            } else {
                panelsState.noticeFeed.clearSystemNotice("update-ready");
            }
            host.draw(true);
        }
    } else if (panelsState.updateCheck.enabled && now >= panelsState.updateCheck.nextRefresh) {
        panelsState.updateCheck.refresh(updateTransport);
    }

    if (panelsState.noticeFeed.inFlight) {
        live_notice::TransportResult result;
        std::string error;
        const Harvest h = ov::linux_ui::harvestFinished(panelsState.noticeFeed.pending, &result, &error);
        if (h != Harvest::Running) {
            panelsState.noticeFeed.inFlight = false;
            live_notice::Feed feed;
            if (h == Harvest::Value && result.ok && live_notice::parse(result.body, feed)) {
                // Has to come before the move below, which gives the old list away. An identical
                // feed leaves unread as it was.
                const bool differ = feed.notices != panelsState.noticeFeed.feedNotices;
                panelsState.noticeFeed.feedNotices = std::move(feed.notices);
                panelsState.noticeFeed.rebuildDisplay();
                if (differ) panelsState.noticeFeed.unread = true;
                panelsState.noticeFeed.status = "Connected";
            } else if (h == Harvest::Value && result.ok) {
                panelsState.noticeFeed.status = "Invalid notice feed";
            } else {
                panelsState.noticeFeed.status = "Notice feed unavailable";
            }
            // Looks at the whole display after failed fetches as well, so a critical notice opens
            // the popup at each harvest for as long as unread stays set.
            if (panelsState.noticeFeed.unread)
                for (const live_notice::Item& item : panelsState.noticeFeed.display)
                    if (item.priority == live_notice::Priority::Critical) panelsState.noticePopupOpen = true;
            host.draw(true);
        }
    } else if (!panelsState.noticeFeed.endpoint.empty() && now >= panelsState.noticeFeed.nextRefresh) {
        panelsState.noticeFeed.refresh(noticeTransport);
    }
}

// Starts the first fetches without waiting for harvestFeeds. An empty noticeAddress keeps the
// endpoint already set; a given one must be stored before refresh, which copies it into the task.
void Panels::startFeeds(const ov::ui_common::updates::Transport& updateTransport,
                        const ov::ui_common::live_notice::Transport& noticeTransport,
                        const std::string& noticeAddress) {
    panelsState.updateCheck.refresh(updateTransport);
    if (!noticeAddress.empty()) panelsState.noticeFeed.endpoint = noticeAddress;
    if (!panelsState.noticeFeed.endpoint.empty()) panelsState.noticeFeed.refresh(noticeTransport);
}

// Blocks until the running fetches end but takes no result: inFlight stays set and harvestFeeds
// can still collect. The valid() test covers a feed that has no task to wait for.
void Panels::waitForFeeds() {
    if (panelsState.updateCheck.pending.valid()) panelsState.updateCheck.pending.wait();
    if (panelsState.noticeFeed.pending.valid()) panelsState.noticeFeed.pending.wait();
}

// Fetches ahead of the timer. Does nothing while a fetch is running or the endpoint is empty;
// otherwise the next timed fetch moves to 300 seconds from now.
void Panels::refreshNoticeFeed(const ov::ui_common::live_notice::Transport& noticeTransport) {
    panelsState.noticeFeed.refresh(noticeTransport);
}
