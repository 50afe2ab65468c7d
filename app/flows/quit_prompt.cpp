// The quit request and its prompt: unsaved drawings hold the quit back behind save, discard and cancel; the
// same question asks before a changed tab is closed.

#include <algorithm>
#include <string>

#include "app/flows/flows.h"

using ov::app::Flows;

void Flows::requestQuit() {
    if (flowsState.pendingCloseTabId != 0) {
        host.statusText = "Finish saving the closing drawing first";
        host.draw(false);
        return;
    }
    flowsState.quitPromptTab = 0;
    canvas.cancelPointerGestures();
    // The import's drawing has no tab yet, nothing of it is the user's to lose: closing the window stops it,
    // so a file that would take for ever to import never holds the window open.
    cancelCadImport();
    canvas.closeInlineTextEdit(true);  // its change counts as unsaved
    if (flowsState.quitSavePending || flowsState.overwritePromptShown) {
        host.statusText = "Finish the open save dialog before exiting";
        host.draw(false);
        return;
    }
    if (unsavedTabCount() > 0) {
        flowsState.quitPromptOpen = true;
        host.draw(false);
        return;
    }
    flowsState.quitRequested = true;
}

void Flows::respondQuit(int answer) {
    const std::uint64_t tab = flowsState.quitPromptTab;
    flowsState.quitPromptOpen = false;
    if (tab != 0) {
        // The question about one tab's close.
        flowsState.quitPromptTab = 0;
        if (answer == 2) return closeTabNow(tab);
        if (answer == 1) {
            flowsState.pendingCloseTabId = tab;
            flowsState.returnTabId = host.activeTabId();
            if (tab != host.activeTabId()) switchToTab(tab);
            if (tab == host.activeTabId()) return save();  // the save ends the close
            flowsState.pendingCloseTabId = flowsState.returnTabId = 0;
            host.draw(false);  // the switch's own message stays
            return;
        }
        host.statusText = "Close cancelled";
        host.draw(false);
        return;
    }
    if (answer == 2) {
        flowsState.quitRequested = true;  // the changes are dropped
        return;
    }
    if (answer == 1) {
        flowsState.quitSavePending = true;
        return continueQuitSaving();
    }
    flowsState.quitSavePending = false;
    host.statusText = "Exit cancelled";
    host.draw(false);
}

void Flows::drawQuitPrompt() {
    const float s = paintState.metrics.scale;
    auto R = [s](double k) { return scaled(k, s); };
    const int w = std::min(R(580), host.windowWidth - R(24));
    const int h = std::min(R(180), host.windowHeight - R(24));
    if (w < R(260) || h < R(132)) return;  // too small to paint; the last rectangles stay
    const int x = (host.windowWidth - w) / 2;
    const int y = (host.windowHeight - h) / 2;
    flowsState.quitPromptRect = Rect{x, y, w, h};
    painter.fill(flowsState.quitPromptRect, paintState.panelPixel);
    painter.stroke(flowsState.quitPromptRect, paintState.highlightPixel);
    painter.textRect(Rect{x + R(18), y + R(13), w - R(36), R(29)},
                     flowsState.quitPromptTab ? "Close drawing" : "Unsaved drawings", paintState.textPixel, false, 0,
                     0.0f, true);
    const std::size_t unsaved = unsavedTabCount();
    painter.textRect(Rect{x + R(18), y + R(49), w - R(36), R(38)},
                     flowsState.quitPromptTab
                         ? std::string("Save changes to this drawing before closing?")
                         : std::to_string(unsaved) + " document(s) have unsaved changes. Save all, discard, or stay?",
                     paintState.mutedPixel, true, 0, 0.0f);
    const int by = y + h - R(47);
    const int bw = std::max(R(68), (w - R(58)) / 3);
    const char* labels[3] = {flowsState.quitPromptTab ? "SAVE (S)" : "SAVE ALL (S)", "DISCARD (D)", "CANCEL (Esc)"};
    for (int i = 0; i < 3; ++i) {
        const Rect b{x + R(12) + i * (bw + R(7)), by, bw, R(32)};
        flowsState.quitPromptButtons[static_cast<std::size_t>(i)] = b;
        painter.fill(b, i == 1 ? paintState.controlPixel
                               : painter.rgbPixel(
                                     paintState.palette[ov::ui_common::slot(ov::ui_common::ThemeSlot::AccentSoft)]));
        painter.stroke(b, painter.borderColor());
        painter.textRect(b, labels[i], paintState.textPixel, true, 1, 0.0f);
    }
}
