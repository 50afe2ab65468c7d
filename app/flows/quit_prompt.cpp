// The quit request and its prompt: unsaved drawings hold the quit back behind save, discard and cancel.

#include <algorithm>
#include <string>

#include "app/flows/flows.h"

using ov::app::Flows;

void Flows::requestQuit() {
    // A closing tab's save, a running CAD import, an inline text edit and an open save dialog hold the quit
    // back here once the file flows and the text editor are part of the window.
    flowsState.quitPromptTab = 0;
    canvas.cancelPointerGestures();
    canvas.closeInlineTextEdit(true);
    bool unsaved = false;
    for (const ov::DocumentTabRecord& record : host.sessions.tabs.records)
        if (record.modified()) unsaved = true;
    if (unsaved) {
        flowsState.quitPromptOpen = true;
        host.draw(false);
        return;
    }
    flowsState.quitRequested = true;
}

void Flows::respondQuit(int answer) {
    if (answer == 1) {
        host.statusText = "Saving is not available in this build.";
        host.draw(false);
        return;
    }
    flowsState.quitPromptOpen = false;
    if (answer == 2) {
        flowsState.quitRequested = true;
        return;
    }
    host.statusText = "Quit cancelled";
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
    std::size_t unsaved = 0;
    for (const ov::DocumentTabRecord& record : host.sessions.tabs.records)
        if (record.modified()) ++unsaved;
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
